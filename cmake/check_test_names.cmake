# Index: the rules, the check.
#
# Run with cmake -P: fails when a test file could clash with another one in its
# unity batch. FILES lists the test files, separated by "|"; STAMP names the file
# written when all of them pass.

# [SECTION] the rules
#
# The files of a batch are compiled as one translation unit, so what one file
# declares at file level is seen by the files after it. Each file therefore keeps
# its own names in a namespace named after it (base64_test.cpp: base64_test),
# and has none of the things that file-level names would otherwise rest on: an
# anonymous namespace (one shared by the whole batch), a file-level static (the
# same), or a macro of its own (it outlives the file).

# Returns in `out` the line number of byte `offset` of `text`.
function(quorvil_line_of text offset out)
  string(SUBSTRING "${text}" 0 ${offset} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# Appends to the variable named `out` a message when `text` (the file `file`)
# matches `regex`.
function(quorvil_forbid file text regex why out)
  string(REGEX MATCH "${regex}" found "${text}")
  if(found STREQUAL "")
    return()
  endif()
  string(FIND "${text}" "${found}" offset)
  quorvil_line_of("${text}" ${offset} line)
  string(STRIP "${found}" shown)
  set(${out} "${${out}}  ${file}:${line}: ${shown}: ${why}\n" PARENT_SCOPE)
endfunction()

# [SECTION] the check
string(REPLACE "|" ";" files "${FILES}")
set(problems "")
foreach(file ${files})
  file(READ "${file}" text)
  get_filename_component(stem "${file}" NAME_WE)
  quorvil_forbid("${file}" "${text}" "(^|\n)[ \t]*namespace[ \t]*{"
                 "an anonymous namespace is shared by the whole batch; use namespace ${stem}" problems)
  quorvil_forbid("${file}" "${text}" "(^|\n)((inline|constexpr|const)[ \t]+)*static[ \t]"
                 "a file-level static is seen by the whole batch; put it in namespace ${stem}" problems)
  quorvil_forbid("${file}" "${text}" "(^|\n)[ \t]*#[ \t]*define[ \t]"
                 "a macro outlives its file in a batch; define it for the test program" problems)
  if(NOT text MATCHES "(^|\n)namespace ([A-Za-z_0-9]+::)*${stem}[ \t]*{")
    set(problems "${problems}  ${file}: its names belong in a namespace ${stem}\n")
  endif()
endforeach()
# Each problem on a line of its own that starts with a space, which CMake leaves
# unwrapped: a long path must not push the reason onto a line of its own.
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "Test files whose names could clash in a unity batch:\n${problems}")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
