# Test support: GoogleTest from Debian's googletest sources, one CTest test per executable.
enable_testing()

macro(qv_windows_only)
  if(QV_HOST)
    return()
  endif()
endmacro()

set(QV_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(EXISTS ${QV_GTEST_SRC}/googletest/src/gtest-all.cc AND NOT TARGET qv_gtest)
  add_library(qv_gtest STATIC
    ${QV_GTEST_SRC}/googletest/src/gtest-all.cc
    ${QV_GTEST_SRC}/googlemock/src/gmock-all.cc)
  target_include_directories(qv_gtest SYSTEM PUBLIC
    ${QV_GTEST_SRC}/googletest/include ${QV_GTEST_SRC}/googlemock/include)
  target_include_directories(qv_gtest PRIVATE
    ${QV_GTEST_SRC}/googletest ${QV_GTEST_SRC}/googlemock)
  target_compile_options(qv_gtest PRIVATE -w)
  find_package(Threads REQUIRED)
  target_link_libraries(qv_gtest PUBLIC Threads::Threads)
  add_library(qv_gtest_main STATIC ${CMAKE_CURRENT_LIST_DIR}/gtest_main.cpp)
  target_link_libraries(qv_gtest_main PUBLIC qv_gtest)
endif()

# qv_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [TIMEOUT s] [NO_MAIN])
# Builds one test executable and registers it as one CTest test; on Windows builds ctest
# runs it under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
function(qv_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE qv_gtest ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE qv_gtest_main ${T_LIBS})
  endif()
  if(QV_HOST)
    add_test(NAME host_${name} COMMAND ${name})
    set(tname host_${name})
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(tname ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${tname} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QV_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
