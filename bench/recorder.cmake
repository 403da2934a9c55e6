# Recorder: stop() after the blocks are taken (60 s and 600 s), and peak memory of a recording.
voxlet_bench(recorder_bench SOURCES recorder_bench.cpp LIBS murmel_recorder)
target_include_directories(recorder_bench PRIVATE "${CMAKE_SOURCE_DIR}")

add_executable(recorder_memory recorder_memory.cpp)
target_link_libraries(recorder_memory PRIVATE murmel_recorder)
target_include_directories(recorder_memory PRIVATE "${CMAKE_SOURCE_DIR}")

# Opening the microphone, in the process and through the audio helper (Linux; the virtual microphone).
if(NOT APPLE)
  voxlet_bench(audio_open_bench SOURCES audio_open_bench.cpp LIBS murmel_portaudio)
  target_include_directories(audio_open_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_definitions(audio_open_bench PRIVATE VOXLET_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOXLET_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(audio_open_bench voxlet-audio)
endif()
