# The include check (cmake/check_includes.cmake) on small library trees: each
# case plants headers, a layout table in docs/architecture.md and the link
# data the build writes, runs the check and compares its verdict.
#   cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch folder> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failed "")

# check_case(<name> <expected: "pass" or a regex of the failure>
#   ROWS <folder>=<target>... (the table, top to bottom)
#   LIBS <target>=<folder>[=<link>,<link>...]...
#   INCLUDES <file under libs/>=<included header>...)
function(check_case name expected)
  cmake_parse_arguments(C "" "" "ROWS;LIBS;INCLUDES" ${ARGN})
  set(root "${WORK}/${name}")
  file(REMOVE_RECURSE "${root}")
  set(map "# Fixture\n\n## Layout\n\n| folder | target | holds |\n|---|---|---|\n")
  foreach(r IN LISTS C_ROWS)
    string(REPLACE "=" ";" r "${r}")
    list(GET r 0 folder)
    list(GET r 1 target)
    string(APPEND map "| `libs/${folder}/` | `${target}` | things; more things |\n")
  endforeach()
  string(APPEND map "| `bin/` | `app` | the executable |\n\n## Tests\n\n| `libs/late/` | `late` | not a layout row |\n")
  file(WRITE "${root}/docs/architecture.md" "${map}")
  foreach(i IN LISTS C_INCLUDES)
    string(REPLACE "=" ";" i "${i}")
    list(GET i 0 file)
    list(GET i 1 header)
    file(APPEND "${root}/libs/${file}" "#include \"${header}\"\n")
  endforeach()
  set(data "set(PIVRA_LIBS_ROOT \"${root}/libs\")\nset(PIVRA_LAYOUT \"${root}/docs/architecture.md\")\n")
  foreach(l IN LISTS C_LIBS)
    string(REPLACE "=" ";" l "${l}")
    list(GET l 0 target)
    list(GET l 1 folder)
    set(links "")
    list(LENGTH l n)
    if(n GREATER 2)
      list(GET l 2 links)
      string(REPLACE "," ";" links "${links}")
    endif()
    file(GLOB files "${root}/libs/${folder}/*.h")
    file(APPEND "${root}/libs/${folder}/${target}.cpp" "")
    list(APPEND files "${root}/libs/${folder}/${target}.cpp")
    string(APPEND data "list(APPEND PIVRA_TARGETS ${target})\nset(PIVRA_KIND_${target} LIBRARY)\n"
                       "set(PIVRA_DIRS_${target} \"${root}/libs/${folder}\")\n"
                       "set(PIVRA_FILES_${target} \"${files}\")\nset(PIVRA_LINKS_${target} \"${links}\")\n")
  endforeach()
  file(WRITE "${root}/graph.cmake" "${data}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DDATA=${root}/graph.cmake -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  if(expected STREQUAL "pass")
    if(NOT rc EQUAL 0)
      set(failed "${failed}  ${name}: refused, expected to pass: ${out}\n" PARENT_SCOPE)
    endif()
  elseif(rc EQUAL 0)
    set(failed "${failed}  ${name}: passed, expected a refusal matching '${expected}'\n" PARENT_SCOPE)
  elseif(NOT out MATCHES "${expected}")
    set(failed "${failed}  ${name}: refused, but not with '${expected}': ${out}\n" PARENT_SCOPE)
  endif()
endfunction()

# Two folders, the upper one building on the lower.
set(two_rows ROWS low=low high=high)
set(two_libs low=low high=high=low)

check_case(downward_include pass ${two_rows}
  LIBS ${two_libs} INCLUDES high/a.h=low/b.h low/b.h=low/c.h)
check_case(unlinked_include "low/b.h \\(low\\) includes \"high/a.h\" of high, which low does not link"
  ${two_rows} LIBS ${two_libs} INCLUDES high/a.h=low/c.h low/b.h=high/a.h)
# Linked both ways, so only the table's order can tell.
check_case(upward_include "low/b.h \\(low\\) includes \"high/a.h\" of high, whose row .* comes below that of low"
  ${two_rows} LIBS low=low=high high=high=low INCLUDES high/a.h=low/b.h low/b.h=high/a.h)
# A window kept inside the engine's folder, without a row of its own, sits
# where the engine does.
check_case(nested_library_takes_its_folders_row "low/ui/w.h \\(low_ui\\) includes \"high/a.h\" of high, whose row"
  ${two_rows} LIBS ${two_libs} low_ui=low/ui=high,low INCLUDES high/a.h=low/b.h low/ui/w.h=high/a.h)
# Given a row of its own above high's it is still refused, and below high's
# it splits the rows of its folder: low and high would depend on each other.
check_case(nested_library_with_its_own_row "low/ui/w.h \\(low_ui\\) includes \"high/a.h\" of high, whose row"
  ROWS low=low low/ui=low_ui high=high LIBS ${two_libs} low_ui=low/ui=high,low
  INCLUDES high/a.h=low/b.h low/ui/w.h=high/a.h)
check_case(folder_rows_split "the rows of libs/low/ .* are split by those of libs/high/"
  ROWS low=low high=high low/ui=low_ui LIBS ${two_libs} low_ui=low/ui=high,low
  INCLUDES high/a.h=low/b.h low/ui/w.h=high/a.h)
check_case(nested_library_below_its_folders_rows pass
  ROWS low=low low/ui=low_ui high=high LIBS low=low high=high=low_ui,low low_ui=low/ui=low
  INCLUDES high/a.h=low/ui/w.h low/ui/w.h=low/b.h)
check_case(library_without_row "stray \\(libs/stray\\) has no row in the layout table of docs/architecture.md"
  ${two_rows} LIBS ${two_libs} stray=stray=high INCLUDES stray/s.h=high/a.h high/a.h=low/b.h)
# Rows after the layout section do not count.
check_case(rows_outside_the_layout_section "late \\(libs/late\\) has no row"
  ${two_rows} LIBS ${two_libs} late=late=high INCLUDES late/l.h=high/a.h)

if(failed)
  message(FATAL_ERROR "include check cases failed:\n${failed}")
endif()
message(STATUS "include check: all cases as expected")
