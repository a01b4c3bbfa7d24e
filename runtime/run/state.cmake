# The run state: portable, used by the windows and the runtime module.
add_library(zr_run_state STATIC ${CMAKE_CURRENT_LIST_DIR}/run_state.cpp)
target_link_libraries(zr_run_state PUBLIC zr_run_rules zr_common zr_store)
zr_warnings(zr_run_state)
