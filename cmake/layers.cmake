# Index: precompiled headers, quorvil_layer, unity batches, quorvil_layer_tests.

# [SECTION] precompiled headers
#
# The third-party headers that cost the engine's files most to parse. They are
# compiled once per build tree, by the first layer (and the first test program)
# that asks for them, and reused by the others: every layer and test program
# is compiled with the same flags, which a shared precompiled header needs.
# Layers opt in with PCH: the user interface's layers must not get Asio this way.
set(QUORVIL_PCH_ENGINE
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <deque> <functional> <map>
  <memory> <mutex> <optional> <set> <shared_mutex> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/deferred.hpp> <boost/asio/experimental/parallel_group.hpp>
  <boost/asio/io_context.hpp> <boost/asio/post.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/strand.hpp> <boost/asio/this_coro.hpp> <boost/asio/thread_pool.hpp>
  <boost/asio/use_awaitable.hpp>
  <fmt/format.h> <nlohmann/json.hpp> <spdlog/spdlog.h>)
set(QUORVIL_PCH_TESTS ${QUORVIL_PCH_ENGINE} <gtest/gtest.h> <gmock/gmock.h>)
# The window's layers: the engine's headers they see, without Asio.
set(QUORVIL_PCH_UI
  <algorithm> <chrono> <cstdint> <functional> <map> <memory> <optional> <string>
  <string_view> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp> <spdlog/spdlog.h> <imgui.h>)

# Gives `target` the precompiled header `kind` (ENGINE, TESTS or UI): the first
# target of a kind compiles it, the later ones reuse that one.
function(quorvil_use_pch target kind)
  if(NOT QUORVIL_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY QUORVIL_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${QUORVIL_PCH_${kind}})
    set_property(GLOBAL PROPERTY QUORVIL_PCH_OWNER_${kind} ${target})
  endif()
endfunction()

# [SECTION] quorvil_layer
#
# One static library per layer. A layer lists the layers and libraries it may
# use; the linker then enforces the architecture (the model never sees the GUI).
# EXCLUDE names files of the folder that belong to a program, not the library.
function(quorvil_layer name)
  cmake_parse_arguments(L "PCH;UI_PCH" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  foreach(excluded ${L_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${name}/${excluded})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(quorvil_${name} STATIC ${srcs})
  target_include_directories(quorvil_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quorvil_${name} PUBLIC ${L_DEPENDS})
  set_target_properties(quorvil_${name} PROPERTIES LINKER_LANGUAGE CXX)
  if(L_PCH)
    quorvil_use_pch(quorvil_${name} ENGINE)
  elseif(L_UI_PCH)
    quorvil_use_pch(quorvil_${name} UI)
  endif()
endfunction()

# [SECTION] unity batches
#
# Compiles the test files of `target` in batches of at most
# QUORVIL_UNITY_BATCH_SIZE files of one folder: a folder's files test one part
# and share its headers. A batch is one translation unit, so a test file keeps
# its names in a namespace of its own (see check_test_names.cmake), and adding
# a file cannot break another.
function(quorvil_unity_batches target srcs)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(src ${srcs})
    file(RELATIVE_PATH rel ${dir} ${src})
    get_filename_component(folder ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${QUORVIL_UNITY_BATCH_SIZE}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${key}_${batch})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # In a batch the test files are included files, so GCC reports the coroutine frames
  # that hold their lambdas and function-local types as if a header declared them.
  # Those types have no linkage in any namespace, and only this batch sees them.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# Fails the build of `target` when one of its test files `srcs` declares a name
# outside its own namespace (cmake/check_test_names.cmake), whether or not the
# batches are on: a file that passes alone must also pass in a batch. Two files
# of one program with the same name would share that namespace.
set(QUORVIL_CHECK_TEST_NAMES ${CMAKE_CURRENT_LIST_DIR}/check_test_names.cmake)
function(quorvil_check_test_names target srcs)
  set(seen "")
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    if(stem IN_LIST seen)
      message(FATAL_ERROR "${target}: two test files named ${stem}.cpp would share namespace ${stem}")
    endif()
    list(APPEND seen ${stem})
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_names.stamp)
  string(REPLACE ";" "|" files "${srcs}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFILES=${files} -DSTAMP=${stamp} -P ${QUORVIL_CHECK_TEST_NAMES}
    DEPENDS ${srcs} ${QUORVIL_CHECK_TEST_NAMES}
    COMMENT "Checking the names of the ${target} files"
    VERBATIM)
  add_custom_target(${target}_names DEPENDS ${stamp})
  add_dependencies(${target} ${target}_names)
endfunction()

# [SECTION] quorvil_layer_tests
#
# Tests of one layer: every tests/<layer>/*_test.cpp in one executable, built
# in unity batches (QUORVIL_UNITY_TESTS) since the test files share most of
# their headers and templates. SINGLE_THREADED lists the files (relative to tests/<layer>/)
# whose tests start no thread and no task; with QUORVIL_TESTS_SCOPE=threads
# (the ThreadSanitizer preset) they are left out, every other preset builds and
# runs them. A file is in the threads scope unless it is listed here. The test
# programs see tests/ itself, for the helpers of tests/support.
function(quorvil_layer_tests name)
  cmake_parse_arguments(T "" "" "DEPENDS;SINGLE_THREADED" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*_test.cpp)
  if(QUORVIL_TESTS_SCOPE STREQUAL "threads")
    foreach(f ${T_SINGLE_THREADED})
      list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${name}/${f})
    endforeach()
  endif()
  if(NOT srcs OR NOT TARGET quorvil_${name})
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_tests PRIVATE quorvil_${name} ${T_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  quorvil_check_test_names(${name}_tests "${srcs}")
  if(QUORVIL_UNITY_TESTS)
    quorvil_unity_batches(${name}_tests "${srcs}")
  endif()
  quorvil_use_pch(${name}_tests TESTS)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
