# Reads every #include "folder/header.h" of the registered libraries and tests
# and fails when the header belongs to a library that the includer does not
# link (directly or through its links). The owner of a header is the library
# whose sources sit in the header's folder, else in the nearest folder above.
# Run by the build: cmake -DDATA=<build>/include_graph.cmake -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
include(${DATA})

# Owner of every folder that holds a library's sources.
foreach(t IN LISTS PIVRA_TARGETS)
  if(PIVRA_KIND_${t} STREQUAL "LIBRARY")
    foreach(d IN LISTS PIVRA_DIRS_${t})
      string(MAKE_C_IDENTIFIER "${d}" key)
      list(APPEND owner_${key} ${t})
    endforeach()
  endif()
endforeach()

set(failures "")
foreach(t IN LISTS PIVRA_TARGETS)
  set(allowed ${t} ${PIVRA_LINKS_${t}})
  foreach(f IN LISTS PIVRA_FILES_${t})
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      set(path "${PIVRA_LIBS_ROOT}/${header}")
      if(NOT header MATCHES "/" OR NOT EXISTS "${path}")
        continue()  # a header beside the file, or not one of ours
      endif()
      cmake_path(GET path PARENT_PATH d)
      set(owners "")
      while(NOT owners AND NOT d STREQUAL PIVRA_LIBS_ROOT)
        string(MAKE_C_IDENTIFIER "${d}" key)
        set(owners ${owner_${key}})
        cmake_path(GET d PARENT_PATH d)
      endwhile()
      if(NOT owners)
        continue()
      endif()
      set(ok FALSE)
      foreach(o IN LISTS owners)
        if(o IN_LIST allowed)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH rel "${PIVRA_LIBS_ROOT}/.." "${f}")
        string(REPLACE ";" " or " owners_text "${owners}")
        string(APPEND failures "  ${rel} (${t}) includes \"${header}\" of ${owners_text}, which ${t} does not link\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes that break the library graph:\n${failures}"
    "Link the library (DEPS of pivra_library or pivra_test), or move the code to a library below.")
endif()
