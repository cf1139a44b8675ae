qv_windows_only()
# The decoder cores bound by ordinal, as the decoder filters bind them, under Wine: fixtures and
# ffmpeg's decodes of them are made at build time.
set(qv_dec_dir ${CMAKE_BINARY_DIR}/fixtures/decoder_cores)
add_custom_command(OUTPUT ${qv_dec_dir}/small.m2v ${qv_dec_dir}/small.yuv ${qv_dec_dir}/small.mp2
                          ${qv_dec_dir}/small.pcm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qv_dec_dir}
  COMMAND ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -t 1
          -c:v mpeg2video -b:v 2M -g 10 -bf 2 -flags +ilme+ildct ${qv_dec_dir}/small.m2v
  COMMAND ffmpeg -nostdin -v error -y -i ${qv_dec_dir}/small.m2v -f rawvideo -pix_fmt yuv420p
          ${qv_dec_dir}/small.yuv
  COMMAND ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 1
          -ac 2 -c:a mp2 -b:a 192k ${qv_dec_dir}/small.mp2
  COMMAND ffmpeg -nostdin -v error -y -c:a mp2float -i ${qv_dec_dir}/small.mp2 -f s16le
          ${qv_dec_dir}/small.pcm
  VERBATIM)
add_custom_target(decoder_core_fixtures DEPENDS ${qv_dec_dir}/small.m2v ${qv_dec_dir}/small.pcm)
qv_add_test(decoder_cores_dll_test SOURCES decoder_cores_dll_test.cpp TIMEOUT 120)
target_include_directories(decoder_cores_dll_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/solvane
                           ${CMAKE_CURRENT_LIST_DIR}/vimbrel)
target_compile_definitions(decoder_cores_dll_test PRIVATE QV_DECODER_FIXTURES="${qv_dec_dir}")
add_dependencies(decoder_cores_dll_test Solvane Vimbrel decoder_core_fixtures)
