# QPacker pack/depack throughput (host only). The ratio against xz -9 is
# printed by bench/store.sh.
if(benchmark_FOUND)
  add_executable(bench_store ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp)
  target_link_libraries(bench_store PRIVATE zr_builder_store zr_qpacker benchmark::benchmark)
  zr_warnings(bench_store)
endif()
