qv_windows_only()
# Stand-ins of the outside components that the recording utility library calls.
add_executable(Vantrel WIN32 vantrel/vantrel.cpp)
add_library(Morlin SHARED morlin/morlin.cpp morlin/morlin.def)
add_library(MpegKov SHARED mpegkov/mpegkov.cpp mpegkov/mpegkov.def)
add_library(ZunWENC SHARED zunwenc/zunwenc.cpp zunwenc/zunwenc.def)
add_library(Tunvisk SHARED tunvisk/tunvisk.cpp tunvisk/tunvisk.def)
add_custom_command(TARGET Tunvisk POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/tunvisk/PresetTbl.ini
          ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/PresetTbl.ini)
qv_stand_in(Vantrel Morlin MpegKov ZunWENC Tunvisk PresetTbl.ini)
qv_add_test(outside_test SOURCES tests/outside_test.cpp TIMEOUT 60)
add_dependencies(outside_test Vantrel Morlin MpegKov ZunWENC Tunvisk)
