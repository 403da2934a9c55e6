# The FLAC upload: encode time and size for 60 s of speech.
voxlet_bench(flac_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/flac_bench.cpp LIBS murmel_recorder)
