# Launcher start-up benchmark (win32, run under Wine by bench/launcher.sh):
# the timing driver and the trivial peer program.
if(ZR_WIN32)
  add_executable(bench_launch ${CMAKE_CURRENT_LIST_DIR}/launcher_launch.cpp)
  add_executable(bench_trivial WIN32 ${CMAKE_CURRENT_LIST_DIR}/launcher_trivial.cpp)
  add_executable(bench_trivial_gui WIN32 ${CMAKE_CURRENT_LIST_DIR}/launcher_trivial.cpp)
  target_compile_definitions(bench_trivial_gui PRIVATE ZR_TRIVIAL_GUI)
  target_link_libraries(bench_trivial_gui PRIVATE comctl32)
  foreach(t bench_launch bench_trivial bench_trivial_gui)
    target_link_options(${t} PRIVATE -s)
    zr_warnings(${t})
  endforeach()
endif()
