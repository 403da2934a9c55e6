# The upload over an emulated 50 ms round trip to the HTTPS fake service (needs the test helpers).
if(TARGET voxlet_fake_service)
  voxlet_bench(network_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/latency_relay.cpp LIBS murmel_pipeline voxlet_fake_service)
endif()
