# One static library per layer. A layer lists the layers and libraries it may
# use; the linker then enforces the architecture (the model never sees the GUI).
# EXCLUDE names files of the folder that belong to a program, not the library.
function(quorvil_layer name)
  cmake_parse_arguments(L "" "" "DEPENDS;EXCLUDE" ${ARGN})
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
endfunction()

# Tests of one layer: every tests/<layer>/*_test.cpp in one executable.
function(quorvil_layer_tests name)
  cmake_parse_arguments(T "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*_test.cpp)
  if(NOT srcs OR NOT TARGET quorvil_${name})
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_link_libraries(${name}_tests PRIVATE quorvil_${name} ${T_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
