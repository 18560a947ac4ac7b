# Shared build rules of every component.

find_program(PIVRA_CCACHE ccache)
if(PIVRA_CCACHE)
  # Paths relative to the checkout and the build folder left out of the hash:
  # a second build folder of the same checkout (scripts/test's build without
  # tests) and a fresh clone elsewhere hit the objects already compiled. The
  # price is that a hit may carry another folder's name in its debug info.
  # The sloppiness is what ccache's manual asks for precompiled headers
  # (cmake/PivraPch.cmake): the header is newer than the compile that made it,
  # and the macros and time stamps it holds are its own.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${PIVRA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
endif()

# A switch over an enum names every value, so that a new value without a
# case fails the build rather than falling into a catch-all.
add_compile_options(-Wall -Wextra -Werror=switch)
if(PIVRA_WERROR)
  add_compile_options(-Werror)
endif()

# What the build leaves on disk. Every executable and test holds a static copy
# of the libraries it links, debug line tables included (140 MB for the
# application, 155 executables in all): what is linked gets its debug sections
# compressed (a third of the size; gdb and addr2line read them as they are), and
# the static libraries are thin, naming their objects rather than copying them.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,--compress-debug-sections=zstd" PIVRA_LINKER_ZSTD)
if(PIVRA_LINKER_ZSTD)
  add_link_options(-Wl,--compress-debug-sections=zstd)
endif()
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
if(PIVRA_SANITIZE)
  # Without the vptr check: it needs the type information of every class it
  # sees, and the interfaces that the modules loaded at run time implement
  # (cobrune-pipewire.so's stream) have theirs only in the module.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()
# Every test's time limit times one factor: the sanitizers' build runs each
# several times slower, and its limits stretch with it rather than one by one.
# set_tests_properties is wrapped (the arguments passed on one by one, so that
# lists such as LABELS "unit;keyring" stay whole).
if(PIVRA_SANITIZE)
  set(pivra_timeout_scale_default 4)
else()
  set(pivra_timeout_scale_default 1)
endif()
set(PIVRA_TEST_TIMEOUT_SCALE ${pivra_timeout_scale_default} CACHE STRING "Factor on every test's time limit")
if(NOT PIVRA_TEST_TIMEOUT_SCALE EQUAL 1)
  function(set_tests_properties)
    set(call)
    set(scale_next FALSE)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE ${last})
      set(arg "${ARGV${i}}")
      if(scale_next)
        math(EXPR arg "${arg} * ${PIVRA_TEST_TIMEOUT_SCALE}")
        set(scale_next FALSE)
      elseif(arg STREQUAL "TIMEOUT")
        set(scale_next TRUE)
      endif()
      string(APPEND call " [==[${arg}]==]")
    endforeach()
    cmake_language(EVAL CODE "_set_tests_properties(${call})")
  endfunction()
endif()
if(PIVRA_FUZZ)
  # Every library the fuzz targets call gives libFuzzer its coverage; any
  # undefined behaviour ends the run as a crash does.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(fmt REQUIRED)
find_package(Threads REQUIRED)
if(PIVRA_TESTS)
  find_package(GTest REQUIRED)
endif()

# Where the build puts the application's modules (base/native_module.h): as
# installed ones lie from bin/cobrune.
set(PIVRA_MODULE_DIR ${PROJECT_BINARY_DIR}/lib/cobrune)
# The libraries whose work runs in a module, and that module: whatever links
# one of them may load the module, so it is built first.
set(PIVRA_MODULE_FACES pivra_media pivra_recognize pivra_net pivra_audio pivra_capture_wayland)
set(PIVRA_MODULE_OF_pivra_media cobrune_media)
set(PIVRA_MODULE_OF_pivra_recognize cobrune_ocr)
set(PIVRA_MODULE_OF_pivra_net cobrune_net)
set(PIVRA_MODULE_OF_pivra_audio cobrune_audio)
set(PIVRA_MODULE_OF_pivra_capture_wayland cobrune_pipewire)

# The modules that `target` may load, built before it.
function(pivra_depend_on_modules target)
  _pivra_link_closure(${target} linked)
  list(APPEND linked ${ARGN})
  foreach(face IN LISTS PIVRA_MODULE_FACES)
    if(face IN_LIST linked)
      add_dependencies(${target} ${PIVRA_MODULE_OF_${face}})
    endif()
  endforeach()
endfunction()

# pivra_module(<target> FILE <file name> SOURCES ... LINKS ...)
# A module loaded with dlopen on first use. Its static libraries are linked
# in with their symbols kept local (--exclude-libs): it holds a copy of each,
# and only its entries (PIVRA_MODULE_ENTRY) are exported. The build folder
# keeps it where an installed one lies from the executable.
function(pivra_module target)
  cmake_parse_arguments(ARG "" "FILE" "SOURCES;LINKS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  string(REGEX REPLACE "\\.so$" "" name ${ARG_FILE})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${PIVRA_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ${ARG_LINKS})
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  # Every symbol it needs is in it or its libraries (the sanitizers' runtimes
  # come from the executable, so their builds leave this check out).
  if(NOT PIVRA_SANITIZE AND NOT PIVRA_FUZZ)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
  pivra_register_for_include_check(${target} LIBRARY ${ARG_LINKS})
  # What goes into a shared object is compiled position-independent.
  _pivra_link_closure(${target} linked)
  foreach(t IN LISTS linked)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      set_property(TARGET ${t} PROPERTY POSITION_INDEPENDENT_CODE ON)
    endif()
  endforeach()
  install(TARGETS ${target} LIBRARY DESTINATION lib/cobrune)
endfunction()

# What the program loads at run time beyond what it links: libraries it
# opens with dlopen itself, and plugins that the libraries it links load from
# folders of their own. dpkg-shlibdeps sees neither, so scripts/package names
# the packages that hold them, from the list the configure writes into the
# build folder (loaded-at-run-time.txt, one "<relation> <file>" a line).
#
# pivra_dlopened(<target> <macro> <library>): `target` opens lib<library>
# with dlopen. Its soname (libzip.so.4), read from the library the build
# finds, reaches the code as the compile definition <macro> (and the caller
# as the variable <macro>); the package depends on it.
function(pivra_dlopened target macro library)
  find_library(PIVRA_DLOPENED_${library} NAMES ${library} REQUIRED)
  get_filename_component(real ${PIVRA_DLOPENED_${library}} REALPATH)
  get_filename_component(real_name ${real} NAME)
  string(REGEX MATCH "^lib${library}\\.so\\.[0-9]+" soname "${real_name}")
  if(NOT soname)
    message(FATAL_ERROR "the soname of lib${library} could not be found from ${real}")
  endif()
  target_compile_definitions(${target} PRIVATE ${macro}="${soname}")
  set(${macro} ${soname} PARENT_SCOPE)
  pivra_loaded_at_run_time(depends ${soname})
endfunction()

# pivra_loaded_at_run_time(depends|recommends <file>): a library (by its
# soname) or a plugin (by its path on this system) that the package depends
# on, or recommends where the program does without it.
function(pivra_loaded_at_run_time relation file)
  if(NOT relation MATCHES "^(depends|recommends)$")
    message(FATAL_ERROR "pivra_loaded_at_run_time: depends or recommends, not ${relation}")
  endif()
  set_property(GLOBAL APPEND PROPERTY PIVRA_LOADED_AT_RUN_TIME "${relation} ${file}")
endfunction()

# Writes the list, once every component has added to it.
function(pivra_write_loaded_at_run_time)
  get_property(lines GLOBAL PROPERTY PIVRA_LOADED_AT_RUN_TIME)
  list(REMOVE_DUPLICATES lines)
  list(JOIN lines "\n" text)
  file(WRITE ${PROJECT_BINARY_DIR}/loaded-at-run-time.txt "${text}\n")
endfunction()

# pivra_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [PCH ...])
# A component library: headers beside sources, included as "<folder>/<header>.h"
# from the libs/ root, so `#include "json/reader.h"`. PCH: headers of the
# libraries below it that nearly all its sources include, precompiled for it
# beside the standard ones (cmake/PivraPch.cmake), as "folder/header.h".
function(pivra_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  _pivra_own_precompiled_headers(${target} ${ARG_PCH})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  pivra_register_for_include_check(${target} LIBRARY ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
endfunction()

# The pkg-config packages a target links, found in its own folder, made
# visible from every folder, so that the precompiled headers' flavours read
# their flags (cmake/PivraPch.cmake). Packages found through their own CMake
# files keep to their folder: those find their whole export set again.
function(_pivra_share_imported)
  foreach(l IN LISTS ARGN)
    if(NOT l MATCHES "^PkgConfig::" OR NOT TARGET ${l})
      continue()
    endif()
    get_target_property(imported ${l} IMPORTED)
    get_target_property(global ${l} IMPORTED_GLOBAL)
    get_target_property(where ${l} SOURCE_DIR)
    if(imported AND NOT global AND where STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      set_property(TARGET ${l} PROPERTY IMPORTED_GLOBAL TRUE)
    endif()
  endforeach()
endfunction()

# Every library and test tells the include check (cmake/check_includes.cmake)
# what it links; the check then refuses an include of a library it does not.
function(pivra_register_for_include_check target kind)
  _pivra_share_imported(${ARGN})
  set_property(GLOBAL APPEND PROPERTY PIVRA_CHECKED_TARGETS ${target})
  set_property(GLOBAL PROPERTY PIVRA_KIND_${target} ${kind})
  set_property(GLOBAL APPEND PROPERTY PIVRA_LINKS_${target} ${ARGN})
endfunction()

# For links added after pivra_library (target_link_libraries on a library).
function(pivra_link target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  _pivra_share_imported(${ARG_PUBLIC} ${ARG_PRIVATE})
  set_property(GLOBAL APPEND PROPERTY PIVRA_LINKS_${target} ${ARG_PUBLIC} ${ARG_PRIVATE})
endfunction()

# A target's own headers to precompile, as "folder/header.h" from libs/.
function(_pivra_own_precompiled_headers target)
  set(headers)
  foreach(h IN LISTS ARGN)
    list(APPEND headers "\"${h}\"")
  endforeach()
  if(headers)
    set_property(TARGET ${target} PROPERTY PIVRA_PCH_HEADERS ${headers})
  endif()
endfunction()

# pivra_test(<target> LABELS unit|x11|audio|e2e SOURCES ... [DEPS ...] [ENV ...] [DATA] [PCH ...])
# One ctest entry per test executable; the label tells scripts/test which
# services (Xvfb, PulseAudio) the run needs. DATA: the test reads files beside
# its sources, under the folder that PIVRA_TEST_DATA names (compiled in, so
# that the binary finds them however it is started). PCH as for pivra_library.
function(pivra_test target)
  if(NOT PIVRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "DATA" "TIMEOUT" "LABELS;SOURCES;DEPS;ENV;PCH" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  _pivra_own_precompiled_headers(${target} ${ARG_PCH})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_DATA)
    target_compile_definitions(${target} PRIVATE PIVRA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  # The tests of the window libraries check every frame they draw for texts
  # too faint to read (libs/ui/toolkit/testing/contrast_check.cpp).
  if(TARGET pivra_contrast_check AND ARG_DEPS MATCHES "(^|;)pivra_ui_")
    target_link_libraries(${target} PRIVATE pivra_contrast_check)
  endif()
  # The same tests on a screen of the run's choice ($PIVRA_TEST_SCREEN).
  if(TARGET pivra_test_screen AND ARG_DEPS MATCHES "(^|;)pivra_(ui_|gui)")
    target_link_libraries(${target} PRIVATE pivra_test_screen)
  endif()
  pivra_register_for_include_check(${target} TEST ${ARG_DEPS})
  # A test that reaches the media layer or the recognisers may load their modules.
  pivra_depend_on_modules(${target})
  add_test(NAME ${target} COMMAND ${target})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Windows open inside the work area of their screen: the offscreen
  # platform's screen is one large enough for any window a test opens (its
  # own is 800 x 600), so that a window keeps the size its test gives it.
  list(TRANSFORM ARG_ENV REPLACE "^QT_QPA_PLATFORM=offscreen$"
       "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/cmake/offscreen_screen.json")
  set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${ARG_ENV}")
  # The test display has one pointer, one focus and one clipboard, and the
  # test sound server one mix (a capture of every application hears the other
  # tests' tones): their tests take turns, while unit tests run beside them.
  set(locks)
  if("x11" IN_LIST ARG_LABELS OR "e2e" IN_LIST ARG_LABELS)
    list(APPEND locks test_display)
  endif()
  if("audio" IN_LIST ARG_LABELS OR "e2e" IN_LIST ARG_LABELS)
    list(APPEND locks test_sound)
  endif()
  if(locks)
    set_tests_properties(${target} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

# Transitive closure of the registered links of `target`, into `out`.
function(_pivra_link_closure target out)
  get_property(known GLOBAL PROPERTY PIVRA_CHECKED_TARGETS)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    get_property(links GLOBAL PROPERTY PIVRA_LINKS_${t})
    foreach(l IN LISTS links)
      if(l IN_LIST known AND NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Writes what each registered library and test owns and may include, and adds
# a build step that reads every include of theirs against it
# (cmake/check_includes.cmake): a library whose header is included must be
# among the includer's links, and a library includes only those above it in
# the layout table of docs/architecture.md.
function(pivra_check_include_graph)
  get_property(targets GLOBAL PROPERTY PIVRA_CHECKED_TARGETS)
  set(data "")
  set(all_files)
  foreach(t IN LISTS targets)
    get_property(kind GLOBAL PROPERTY PIVRA_KIND_${t})
    get_target_property(sources ${t} SOURCES)
    get_target_property(source_dir ${t} SOURCE_DIR)
    set(dirs)
    foreach(s IN LISTS sources)
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE abs)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${abs}" generated)
      if(NOT generated)
        cmake_path(GET abs PARENT_PATH d)
        list(APPEND dirs "${d}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES dirs)
    # A library answers for every file of its folders; a test for its own
    # sources and the headers beside them.
    set(files)
    foreach(d IN LISTS dirs)
      if(kind STREQUAL "LIBRARY")
        file(GLOB found LIST_DIRECTORIES false "${d}/*.h" "${d}/*.cpp")
      else()
        file(GLOB found LIST_DIRECTORIES false "${d}/*.h")
      endif()
      list(APPEND files ${found})
    endforeach()
    if(NOT kind STREQUAL "LIBRARY")
      foreach(s IN LISTS sources)
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE abs)
        list(APPEND files "${abs}")
      endforeach()
    endif()
    list(APPEND all_files ${files})
    _pivra_link_closure(${t} links)
    string(APPEND data "list(APPEND PIVRA_TARGETS ${t})\n"
                       "set(PIVRA_KIND_${t} ${kind})\n"
                       "set(PIVRA_DIRS_${t} \"${dirs}\")\n"
                       "set(PIVRA_FILES_${t} \"${files}\")\n"
                       "set(PIVRA_LINKS_${t} \"${links}\")\n")
  endforeach()
  set(data_file ${PROJECT_BINARY_DIR}/include_graph.cmake)
  file(WRITE ${data_file} "set(PIVRA_LIBS_ROOT \"${PROJECT_SOURCE_DIR}/libs\")\n"
                          "set(PIVRA_LAYOUT \"${PROJECT_SOURCE_DIR}/docs/architecture.md\")\n${data}")
  list(REMOVE_DUPLICATES all_files)
  set(stamp ${PROJECT_BINARY_DIR}/include_graph.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DDATA=${data_file} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${all_files} ${data_file} ${PROJECT_SOURCE_DIR}/docs/architecture.md ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking that every library includes only the libraries it builds on"
    VERBATIM)
  add_custom_target(pivra_include_check ALL DEPENDS ${stamp})
endfunction()
