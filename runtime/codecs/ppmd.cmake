# PPMd variant G: model memory, range decoder, context model and the
# method-2 block decompressor.
add_library(zr_ppmd STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ppmd_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ppmd_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ppmd_decompressor.cpp)
target_link_libraries(zr_ppmd PUBLIC zr_common)
zr_warnings(zr_ppmd)
