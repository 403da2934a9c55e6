# Recorder: stop() after the blocks are taken (60 s and 600 s), and peak memory of a recording.
voxlet_bench(recorder_bench SOURCES recorder_bench.cpp LIBS murmel_recorder)
target_include_directories(recorder_bench PRIVATE "${CMAKE_SOURCE_DIR}")

add_executable(recorder_memory recorder_memory.cpp)
target_link_libraries(recorder_memory PRIVATE murmel_recorder)
target_include_directories(recorder_memory PRIVATE "${CMAKE_SOURCE_DIR}")
