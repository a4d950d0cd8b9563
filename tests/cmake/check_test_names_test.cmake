# Index: cases, run.
#
# Run with cmake -P (ctest: check_test_names): the test-file names check passes
# the files that keep their names to themselves and stops each way a file could
# clash with another in its unity batch. CHECK is the check script, WORK a
# scratch folder.

# [SECTION] cases
#
# Each case: a name, whether the check passes, and the file's text (as
# sample_test.cpp). "@" stands for a line break, "~" for a semicolon (which
# would split the list).
set(cases
  "own namespace|PASS|namespace quorvil {@namespace sample_test {@int helper() { return 1~ }@}  // namespace sample_test@}  // namespace quorvil@"
  "own namespace nested in one line|PASS|namespace quorvil::ui::sample_test {@int helper() { return 1~ }@}  // namespace quorvil::ui::sample_test@"
  "statics inside functions and classes, static_assert|PASS|namespace sample_test {@struct S {@  static int n~@}~@int f() {@  static int calls = 0~@  return ++calls~@}@static_assert(sizeof(int) >= 4)~@}  // namespace sample_test@"
  "anonymous namespace|FAIL|namespace quorvil {@namespace sample_test {}@namespace {@int helper() { return 1~ }@}  // namespace@}  // namespace quorvil@"
  "anonymous namespace without a space|FAIL|namespace sample_test {}@namespace{@int helper() { return 1~ }@}@"
  "file-level static|FAIL|namespace sample_test {}@static int helper() { return 1~ }@"
  "file-level constexpr static|FAIL|namespace sample_test {}@constexpr static int kLimit = 3~@"
  "macro|FAIL|#define IMGUI_DEFINE_MATH_OPERATORS@namespace sample_test {}@"
  "names straight in the project's namespace|FAIL|namespace quorvil {@int helper() { return 1~ }@}  // namespace quorvil@"
  "namespace of another file|FAIL|namespace quorvil {@namespace other_test {@int helper() { return 1~ }@}  // namespace other_test@}  // namespace quorvil@")

# [SECTION] run
string(ASCII 59 semicolon)
set(failures "")
foreach(c ${cases})
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" _ "${c}")
  set(name "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  string(REPLACE "@" "\n" text "${CMAKE_MATCH_3}")
  string(REPLACE "~" "${semicolon}" text "${text}")
  file(REMOVE_RECURSE "${WORK}")
  file(WRITE "${WORK}/sample_test.cpp" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DFILES=${WORK}/sample_test.cpp" -P "${CHECK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    set(got PASS)
  else()
    set(got FAIL)
  endif()
  if(NOT got STREQUAL expected)
    string(APPEND failures "${name}: expected ${expected}, got ${got}\n${out}\n")
  elseif(got STREQUAL "FAIL" AND NOT out MATCHES "\n *${WORK}/sample_test\\.cpp[:0-9]*: ")
    string(APPEND failures "${name}: no line of the message starts with the file\n${out}\n")
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
