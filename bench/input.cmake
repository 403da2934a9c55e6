# Key-event latency and paste round trip on a private virtual display (needs the test helpers).
if(TARGET voxlet_test_support AND NOT APPLE)
  voxlet_bench(input_bench SOURCES input_bench.cpp
    LIBS murmel_hotkey murmel_paster voxlet_test_support Qt6::Gui PkgConfig::X11DEPS)
  add_dependencies(input_bench paste_target)
endif()
