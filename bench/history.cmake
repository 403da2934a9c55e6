# The history window over 50,000 dictations (about 10 MB): opening it to its first rows, and the
# search's time per keystroke.
voxlet_bench(history_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp LIBS murmel_app)
