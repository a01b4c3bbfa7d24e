# PPMd variant G encoder: the range encoder over the runtime's context model,
# and the method-2 block content.
add_library(zr_builder_ppmd STATIC ${CMAKE_CURRENT_LIST_DIR}/ppmd_encoder.cpp)
target_link_libraries(zr_builder_ppmd PUBLIC zr_common zr_ppmd)
zr_warnings(zr_builder_ppmd)

target_sources(zrsfx PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cli/cmd_codec_ppmd.cpp)
target_link_libraries(zrsfx PRIVATE zr_builder_ppmd)
