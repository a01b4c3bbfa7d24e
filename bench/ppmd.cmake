# PPMd variant G throughput (host only): one long stream and method-2 pieces.
# bench/ppmd.sh compares the decoder with 7-Zip's PPMd on 16 MiB of text.
if(benchmark_FOUND)
  add_executable(bench_ppmd ${CMAKE_CURRENT_LIST_DIR}/ppmd_bench.cpp)
  target_link_libraries(bench_ppmd PRIVATE zr_builder_ppmd zr_ppmd zr_archive benchmark::benchmark)
  zr_warnings(bench_ppmd)
endif()
