# QPacker depacker: unpacks the runtime module's resource store.
add_library(zr_qpacker STATIC ${CMAKE_CURRENT_LIST_DIR}/qpacker.cpp)
target_link_libraries(zr_qpacker PUBLIC zr_common)
zr_warnings(zr_qpacker)
