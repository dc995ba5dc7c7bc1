# ostrevane_module(<name> [DEPS ...] [TEST_DEPS ...])
#
# One static library per deliverable, named after it, from every .cpp of the calling
# folder and its subfolders (a deliverable grown past a few dozen files is cut into
# subfolders by concept; a subfolder carries no CMakeLists.txt of its own). Files ending in
# _test.cpp become <name>_tests, discovered by CTest.
# host_entries.cpp defines `void <name>::register_host_entries(common::Registry&)`, which
# the host calls so every public function is reachable from the command line.
function(ostrevane_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(entries ${CMAKE_CURRENT_SOURCE_DIR}/host_entries.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  list(REMOVE_ITEM sources ${entries})

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC common ${M_DEPS})

  if(EXISTS ${entries})
    add_library(${name}_entries STATIC ${entries})
    target_link_libraries(${name}_entries PUBLIC ${name})
    set_property(GLOBAL APPEND PROPERTY OSTREVANE_ENTRY_MODULES ${name})
  endif()

  if(OSTREVANE_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} testing ${M_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  endif()
endfunction()
