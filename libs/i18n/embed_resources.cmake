# Writes a C++ source holding the Fluent resources as byte arrays, so the
# program carries its texts without reading files at run time.
# Called as: cmake -DSOURCE_DIR=<resources/i18n> -DOUTPUT=<file.cpp> -DNAMES=a;b -P embed_resources.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/embed_bytes.cmake)

set(out "// Generated from resources/i18n by embed_resources.cmake; do not edit.\n")
string(APPEND out "#include \"i18n/resources.h\"\n\nnamespace pivra::i18n {\nnamespace {\n\n")
foreach(locale en-US zh-CN)
  string(MAKE_C_IDENTIFIER "${locale}" ident)
  foreach(name IN LISTS NAMES)
    pivra_embed_bytes("${SOURCE_DIR}/${locale}/${name}.ftl" ${ident}_${name} out)
  endforeach()
  string(APPEND out "const ResourceText ${ident}_set[] = {\n")
  foreach(name IN LISTS NAMES)
    string(APPEND out "    {\"${name}\", {reinterpret_cast<const char*>(${ident}_${name}), ${ident}_${name}_size}},\n")
  endforeach()
  string(APPEND out "};\n\n")
endforeach()
string(APPEND out "}  // namespace\n\n")
string(APPEND out "std::span<const ResourceText> en_us_resources() { return en_US_set; }\n")
string(APPEND out "std::span<const ResourceText> zh_cn_resources() { return zh_CN_set; }\n\n")
string(APPEND out "}  // namespace pivra::i18n\n")

pivra_write_if_changed("${OUTPUT}" "${out}")
