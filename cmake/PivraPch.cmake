# Precompiled headers: the standard library, fmt and Qt headers that the
# sources include most, parsed once per set of compatible flags instead of
# once per source.
#
# GCC takes a precompiled header only where it was made with the same
# position-independence (-fPIC against the default PIE) and the same macros
# where its headers read them (FMT_SHARED, QT_NO_KEYWORDS, the QT_*_LIB of
# each Qt module). So every target gets a flavour, from what it
# links (its whole link closure), and each flavour has one small host target
# that precompiles the headers; the others reuse the host's (REUSE_FROM).
# A target whose flags change a header's meaning (OpenMP, hidden visibility of
# the modules) keeps parsing its headers itself; so does any target when
# PIVRA_PCH is off.
#
# ccache keeps hitting: the build passes it the sloppiness its manual asks
# for precompiled headers (cmake/Pivra.cmake), and a host's header, being
# made through ccache too, comes back byte for byte. A precompiled header
# holds the paths of the headers it read, and GCC takes a header's
# `#pragma once` as seen only where it is the one the precompiled header
# read: one made in another checkout (ccache hashes paths relative to the
# checkout) leaves the headers it holds to be read a second time, "multiple
# definition" of all they declare. So a host's header is cached for its own
# checkout (its folder of sources hashed as it is, only the build folder's
# paths made relative: the packagers' build folder beside it shares it), and
# the objects that take it hit as before.
#
# A header is precompiled in ccache's depend mode: its result is keyed by the
# contents of every header it read (from the compiler's dependency list).
# ccache's other mode keys it by the preprocessed text, which holds no macro
# definitions: a change to a macro alone (a record table's) matched the old
# text and handed back a header holding the old macros, which every source
# then saw defined twice. The namespace keeps the entries that fallback made
# out of reach.
set(PIVRA_PCH_LAUNCHER)
if(PIVRA_CCACHE)
  set(PIVRA_PCH_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_BINARY_DIR} CCACHE_NOHASHDIR=true
      CCACHE_DEPEND=true CCACHE_NAMESPACE=pch-by-headers
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${PIVRA_CCACHE})
endif()

# Each flavour's header takes 100-550 MB of disk, so the flavours are kept
# few: GoogleTest's header stays out (a test takes the flavour of what it
# tests, and GoogleTest's macros are not read by the headers precompiled),
# which halves their number and their size (5 GB in all before).
option(PIVRA_PCH "Precompile the standard library, fmt and Qt headers" ON)
# Found here, at the top, so that their targets are seen from every folder:
# the flavours are read from them, and the hosts link them.
if(PIVRA_PCH)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg DBus)
  find_package(OpenMP REQUIRED)
endif()

set(PIVRA_PCH_STD
  <algorithm> <array> <atomic> <charconv> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <expected> <filesystem> <fstream> <functional> <limits> <map>
  <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view> <system_error> <thread>
  <unordered_map> <utility> <variant> <vector>)
# What a target links, in the order they build on each other, and the headers
# of it that its sources include most (PIVRA_PCH_OF_<name as a C identifier>): each one linked adds its headers (and
# its name to the flavour). The project's own libraries come in only for those
# that build on them, never for the library itself, so that touching a header
# of a library rebuilds no more of the library than includes it; their headers
# are the framework's and the application state's, included nearly
# everywhere above them anyway.
set(PIVRA_PCH_LINKED fmt::fmt Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Svg Qt6::DBus pivra_gui pivra_ui_state)
set(PIVRA_PCH_OF_fmt__fmt <fmt/format.h>)
set(PIVRA_PCH_OF_Qt6__Core <QByteArray> <QString>)
set(PIVRA_PCH_OF_Qt6__Gui <QImage> <QPainter> <QGuiApplication>)
set(PIVRA_PCH_OF_Qt6__Widgets <QWidget>)
set(PIVRA_PCH_OF_pivra_gui [["json/record.h"]] [["i18n/manager.h"]] [["gui/element.h"]] [["gui/window.h"]] [["gui/app.h"]])
set(PIVRA_PCH_OF_pivra_ui_state [["model/settings/settings.h"]] [["ui/state/app_state.h"]])

# The targets of `dir` and its subfolders, into `out`.
function(_pivra_pch_targets_of dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _pivra_pch_targets_of(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Everything whose compile flags `target` takes: what it links, and what
# those link in their interfaces (not what they link only to be linked:
# $<LINK_ONLY:...>), imported targets included, into `out`.
function(_pivra_pch_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    get_target_property(type ${t} TYPE)
    set(links)
    if(t STREQUAL target AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links interface)
      if(l MATCHES "^\\$<|^-|NOTFOUND$" OR l IN_LIST seen)
        continue()
      endif()
      if(NOT TARGET ${l})
        # A package found in a folder below, whose flags cannot be read from
        # here (pkg-config's -pthread among them).
        if(l MATCHES "::")
          list(APPEND seen "unseen:${l}")
        endif()
        continue()
      endif()
      list(APPEND seen ${l})
      list(APPEND queue ${l})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Gives every target that compiles C++ the precompiled headers of its flavour.
# Called once, after every component (the top-level CMakeLists.txt).
function(pivra_precompile_headers)
  if(NOT PIVRA_PCH OR PIVRA_FUZZ)
    return()
  endif()
  _pivra_pch_targets_of(${PROJECT_SOURCE_DIR} targets)
  set(hosts)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()  # modules compile with hidden visibility; utilities compile nothing
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(sources ${t} SOURCES)
    if(own OR reused OR NOT sources MATCHES "\\.(cpp|cc)(;|$)")
      continue()
    endif()
    _pivra_pch_closure(${t} linked)
    set(key "")
    set(links)
    set(headers ${PIVRA_PCH_STD})
    # _OPENMP changes what the standard library's headers declare; the flags
    # of a package linked outside pivra_library, pivra_test and pivra_link are
    # not seen from here, and may too.
    if(linked MATCHES "OpenMP::|unseen:PkgConfig::")
      continue()
    endif()
    # What the packages add to every compile and the headers read (pkg-config's
    # -pthread and -D_REENTRANT, which both define _REENTRANT) is part of the
    # flavour.
    set(options)
    foreach(l IN LISTS linked)
      if(TARGET ${l})
        get_target_property(o ${l} INTERFACE_COMPILE_OPTIONS)
        if(o)
          list(APPEND options ${o})
        endif()
      endif()
    endforeach()
    list(FILTER options INCLUDE REGEX "^(-pthread|-D_REENTRANT)$")
    list(REMOVE_DUPLICATES options)
    if(options)
      string(APPEND key "_pthread")
    endif()
    get_target_property(pic ${t} POSITION_INDEPENDENT_CODE)
    # Qt compiles everything that links it with -fPIC, executables too; an
    # executable otherwise gets the compiler's default, as a library without
    # position-independent code does.
    if(linked MATCHES "Qt6::" OR (pic AND NOT type STREQUAL "EXECUTABLE"))
      string(APPEND key "_pic")
    endif()
    # Qt's headers define emit, signals and slots unless its keywords are off,
    # as they are only for the UI framework and what builds on it: elsewhere
    # they would break the headers that use those words (oneTBB's).
    set(keywords_off FALSE)
    if("pivra_gui" IN_LIST linked OR t STREQUAL "pivra_gui")
      set(keywords_off TRUE)
    endif()
    foreach(l IN LISTS PIVRA_PCH_LINKED)
      if(l IN_LIST linked)
        string(MAKE_C_IDENTIFIER "${l}" name)
        string(APPEND key "_${name}")
        list(APPEND links ${l})
        if(keywords_off OR NOT l MATCHES "^Qt6::")
          list(APPEND headers ${PIVRA_PCH_OF_${name}})
        endif()
      endif()
    endforeach()
    # The UI framework turns them off for all that builds on it.
    if(t STREQUAL "pivra_gui")
      string(APPEND key "_nokeywords")
    endif()
    # A library and its tests may name headers of their own below them that
    # nearly all their sources include (pivra_library's and pivra_test's PCH).
    get_target_property(own_headers ${t} PIVRA_PCH_HEADERS)
    if(own_headers)
      string(SHA1 digest "${own_headers}")
      string(SUBSTRING ${digest} 0 8 digest)
      string(APPEND key "_${digest}")
      list(APPEND headers ${own_headers})
      # The host compiles them with the target's flags: what it links that
      # is seen from here (a package found in the target's folder only adds
      # its include folders, which the headers here do not read).
      get_target_property(own_links ${t} LINK_LIBRARIES)
      foreach(l IN LISTS own_links)
        if(TARGET ${l})
          list(APPEND links ${l})
        endif()
      endforeach()
    endif()
    # The host takes the flags of the packages; of the project's libraries it
    # needs only their one folder of headers and the keywords' switch (their
    # only definition), so that it waits for none of them to be built.
    # GoogleTest's own are left out, so that a test and what it tests share
    # one host.
    set(packages)
    foreach(l IN LISTS links)
      get_target_property(imported ${l} IMPORTED)
      if(imported AND NOT l MATCHES "^GTest::")
        list(APPEND packages ${l})
      endif()
    endforeach()
    set(definitions)
    if(keywords_off)
      set(definitions QT_NO_KEYWORDS)
    endif()
    set(host pivra_pch${key})
    if(NOT host IN_LIST hosts)
      list(APPEND hosts ${host})
      set(stub ${PROJECT_BINARY_DIR}/pch/${host}.cpp)
      file(CONFIGURE OUTPUT ${stub} CONTENT "// The host of the precompiled headers of its flavour.\n")
      add_library(${host} OBJECT ${stub})
      target_link_libraries(${host} PRIVATE ${packages})
      target_include_directories(${host} PRIVATE ${PROJECT_SOURCE_DIR}/libs)
      target_compile_definitions(${host} PRIVATE ${definitions})
      target_compile_options(${host} PRIVATE ${options})
      if(key MATCHES "_pic")
        set_property(TARGET ${host} PROPERTY POSITION_INDEPENDENT_CODE ON)
      endif()
      target_precompile_headers(${host} PRIVATE ${headers})
      if(PIVRA_PCH_LAUNCHER)
        set_property(TARGET ${host} PROPERTY CXX_COMPILER_LAUNCHER ${PIVRA_PCH_LAUNCHER})
      endif()
    endif()
    target_precompile_headers(${t} REUSE_FROM ${host})
  endforeach()
endfunction()
