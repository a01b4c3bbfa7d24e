# Writing side of the runtime module's resource store: the QPacker packer,
# the store image, the scrambler and the module tail.
add_library(zr_builder_store STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qpacker_packer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scrambler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_tail.cpp)
target_link_libraries(zr_builder_store PUBLIC zr_common zr_qpacker zr_store)
zr_warnings(zr_builder_store)

target_sources(zrsfx PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cli/cmd_codec_qpack.cpp)
target_link_libraries(zrsfx PRIVATE zr_builder_store)
