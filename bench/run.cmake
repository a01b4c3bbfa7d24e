# The whole run's benchmark (win32, run under Wine by bench/run.sh): the
# timing driver that starts a publication and reads when the stand-in
# browser started.
if(ZR_WIN32)
  add_executable(bench_run_timer ${CMAKE_CURRENT_LIST_DIR}/run_timer.cpp)
  target_link_options(bench_run_timer PRIVATE -s)
  zr_warnings(bench_run_timer)
endif()
