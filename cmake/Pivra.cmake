# Shared build rules of every component.

find_program(PIVRA_CCACHE ccache)
if(PIVRA_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${PIVRA_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER "${PIVRA_CCACHE}")
endif()

add_compile_options(-Wall -Wextra)
if(PIVRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(fmt REQUIRED)
find_package(Threads REQUIRED)
if(PIVRA_TESTS)
  find_package(GTest REQUIRED)
endif()

# pivra_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A component library: headers beside sources, included as "<folder>/<header>.h"
# from the libs/ root, so `#include "json/reader.h"`.
function(pivra_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# pivra_test(<target> LABELS unit|x11|audio|e2e SOURCES ... [DEPS ...] [ENV ...])
# One ctest entry per test executable; the label tells scripts/test which
# services (Xvfb, PulseAudio) the run needs.
function(pivra_test target)
  if(NOT PIVRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${target})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "PIVRA_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR};${ARG_ENV}")
endfunction()
