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
# Builds one test executable, linked with the test kit (testkit/), and registers it as one CTest
# test; on Windows builds ctest runs it under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
# The test writes its outputs to its own folder build/<tree>/test-out/<name>/ (QV_TEST_OUT),
# never beside the deliverables in bin/ (QV_BIN_DIR, where it finds them).
function(qv_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE qv_gtest ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE qv_gtest_main ${T_LIBS})
  endif()
  target_link_libraries(${name} PRIVATE qv_testkit)
  target_compile_options(${name} PRIVATE -Wno-error)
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
    ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;WINEPATH=${QV_BIN_DIR_WINDOWS};QV_TEST_OUT=${CMAKE_BINARY_DIR}/test-out/${name};QV_TEST_CACHE=${CMAKE_BINARY_DIR}/test-cache")
  qv_weigh_test_later(${tname})
endfunction()

# qv_add_test_run(name test [TIMEOUT s] [ARGS a...] [ENV VAR=value...]): one more CTest run of
# the test program `test` (made by qv_add_test) with other arguments and settings, and an output
# folder of its own.
function(qv_add_test_run name test)
  cmake_parse_arguments(R "" "TIMEOUT" "ARGS;ENV" ${ARGN})
  if(QV_HOST)
    set(name host_${name})
  endif()
  add_test(NAME ${name} COMMAND ${test} ${R_ARGS})
  if(NOT R_TIMEOUT)
    set(R_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${R_TIMEOUT}
    ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;WINEPATH=${QV_BIN_DIR_WINDOWS};QV_TEST_OUT=${CMAKE_BINARY_DIR}/test-out/${name};QV_TEST_CACHE=${CMAKE_BINARY_DIR}/test-cache;${R_ENV}")
  qv_weigh_test_later(${name})
endfunction()

# Tests that run in real time (recordings through the simulated card, sound through the null
# sink, the viewer driving a recording, graphs that play in real time) starve each other under
# Wine when too many run at once; the others may run many at a time. Each test gets the label
# "realtime" or "quick" and a share of the "cpu" resource that test.sh hands out (3 slots for a
# real-time test, 1 otherwise), once the folder's CMakeLists.txt has set the test's locks. A folder marks a real-time test that holds
# none of these locks with the label "realtime" itself.
# Windows tests also take one "prefix" resource: a shard of test.sh with its own Wine prefix,
# display and sound server, running one test at a time. The locks that guard state inside a
# prefix (registry, named objects, windows, the simulated board, the sound sink) are then not
# needed and are dropped, so that such tests run side by side in different shards; only the locks
# of files outside the prefix (QV_FILE_LOCKS: fixture folders in the build tree) stay.
set(QV_REALTIME_LOCKS zorbin_board_table pulse_null_sink halyard_viewer playback_graph)
set(QV_FILE_LOCKS dvk_fixtures dvd_fixture)
option(QV_WINE_SHARDS "Windows tests run in test.sh's shards (one Wine prefix each)" ON)
function(qv_weigh_test_later test)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_weigh_test [[${test}]])")
endfunction()
function(qv_weigh_test test)
  get_test_property(${test} RESOURCE_LOCK locks)
  get_test_property(${test} LABELS labels)
  if(NOT labels)
    set(labels "")
  endif()
  set(realtime OFF)
  if("realtime" IN_LIST labels)
    set(realtime ON)
  endif()
  foreach(lock ${QV_REALTIME_LOCKS})
    if(locks AND lock IN_LIST locks)
      set(realtime ON)
    endif()
  endforeach()
  if(realtime)
    list(APPEND labels realtime)
    set(share 3)
  else()
    list(APPEND labels quick)
    set(share 1)
  endif()
  list(REMOVE_DUPLICATES labels)
  if(QV_HOST OR NOT QV_WINE_SHARDS)
    set_tests_properties(${test} PROPERTIES LABELS "${labels}" RESOURCE_GROUPS "cpu:${share}")
    return()
  endif()
  set(kept "")
  foreach(lock ${locks})
    if(lock IN_LIST QV_FILE_LOCKS)
      list(APPEND kept ${lock})
    endif()
  endforeach()
  set_tests_properties(${test} PROPERTIES LABELS "${labels}" RESOURCE_LOCK "${kept}"
    RESOURCE_GROUPS "prefix:1,cpu:${share}")
endfunction()

# qv_deliverable(target...): a DLL or EXE the suite ships. qv_stand_in(target...): a stand-in
# for an outside component, built beside the deliverables so that they run. Both lists are
# written to build/<tree>/deliverables.txt and stand-ins.txt (run.sh prints them). Only these
# two kinds are built into bin/; every other program or DLL (tests, fakes, peer programs) goes to
# build/<tree>/tests/, and the tests find bin/ through QV_BIN_DIR and, under Wine, WINEPATH.
function(qv_deliverable)
  set_property(GLOBAL APPEND PROPERTY QV_DELIVERABLES ${ARGN})
endfunction()
function(qv_stand_in)
  set_property(GLOBAL APPEND PROPERTY QV_STAND_INS ${ARGN})
endfunction()
# The Windows form of bin/ for WINEPATH (drive Z: is the Unix root under Wine).
string(REPLACE "/" "\\" QV_BIN_DIR_WINDOWS "Z:${CMAKE_BINARY_DIR}/bin")

# Every executable or DLL target below dir, recursively.
function(qv_collect_binaries dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qv_collect_binaries(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called once at the end of the top CMakeLists.txt.
function(qv_write_deliverable_lists)
  get_property(shipped GLOBAL PROPERTY QV_DELIVERABLES)
  get_property(stand_ins GLOBAL PROPERTY QV_STAND_INS)
  list(APPEND shipped ${stand_ins})
  get_property(test_modules GLOBAL PROPERTY QV_TEST_MODULES)
  foreach(t ${test_modules})
    if(t IN_LIST shipped)
      message(FATAL_ERROR "${t} is a test module and also shipped")
    endif()
  endforeach()
  qv_collect_binaries(${PROJECT_SOURCE_DIR} binaries)
  foreach(t ${binaries})
    if(NOT t IN_LIST shipped)
      set_target_properties(${t} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    endif()
  endforeach()
  foreach(kind DELIVERABLES STAND_INS)
    get_property(targets GLOBAL PROPERTY QV_${kind})
    set(names "")
    foreach(t ${targets})
      if(TARGET ${t})
        list(APPEND names "$<TARGET_FILE_NAME:${t}>")
      else()
        list(APPEND names "${t}")  # a data file that ships beside the binaries
      endif()
    endforeach()
    string(TOLOWER ${kind} file)
    string(REPLACE "_" "-" file ${file})
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/${file}.txt CONTENT "$<JOIN:${names},\n>\n")
  endforeach()
endfunction()


# qv_test_module(target...): names a fake, peer program or other module that only tests use.
# Such targets land in build/<tree>/tests/ like every target that is not shipped; naming one here
# also stops the configure if it is listed as a deliverable or stand-in by mistake.
function(qv_test_module)
  set_property(GLOBAL APPEND PROPERTY QV_TEST_MODULES ${ARGN})
endfunction()
