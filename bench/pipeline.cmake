# Recognition pipeline: cleaning, the correction prompt, one history append.
voxlet_bench(pipeline_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp LIBS murmel_pipeline)
