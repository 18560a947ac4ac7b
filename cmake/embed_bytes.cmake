# Byte arrays for generated C++ sources, so the program carries data files
# without reading them at run time. Included by the generator scripts
# (cmake -P) of the components that embed files.

# pivra_embed_bytes(<file> <identifier> <out>): appends to the variable <out>
# `constexpr unsigned char <identifier>[]` holding the file's bytes and a
# closing NUL, and `constexpr std::size_t <identifier>_size` (without the NUL).
function(pivra_embed_bytes _embed_file _embed_identifier _embed_out)
  file(READ "${_embed_file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  set(${_embed_out} "${${_embed_out}}constexpr unsigned char ${_embed_identifier}[] = {\n${bytes}0};\nconstexpr std::size_t ${_embed_identifier}_size = ${size};\n\n" PARENT_SCOPE)
endfunction()

# pivra_write_if_changed(<file> <text>): an unchanged output rebuilds nothing.
function(pivra_write_if_changed _write_file _write_text)
  if(EXISTS "${_write_file}")
    file(READ "${_write_file}" old)
    if(old STREQUAL _write_text)
      return()
    endif()
  endif()
  file(WRITE "${_write_file}" "${_write_text}")
endfunction()
