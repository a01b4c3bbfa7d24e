# Archive microbenchmarks (host, Google Benchmark): block reading, LZMA
# extraction and the chunk cipher. bench/archive.sh compares with xz.
if(benchmark_FOUND)
  add_executable(bench_archive ${CMAKE_CURRENT_LIST_DIR}/archive_bench.cpp)
  target_link_libraries(bench_archive PRIVATE zr_builder_archive benchmark::benchmark)
  zr_warnings(bench_archive)
endif()
