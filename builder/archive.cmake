# The publication archive's writing side: content encoders, blocks, the file
# table, the archive with its PE helper, code-page conversion of names, and
# the list/extract/verify/archive-create commands.
add_library(zr_builder_archive STATIC
  ${CMAKE_CURRENT_LIST_DIR}/lzma_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/method_encoders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_table_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codepage.cpp)
target_link_libraries(zr_builder_archive PUBLIC zr_archive zr_cipher zr_lzma_enc zr_common)
zr_warnings(zr_builder_archive)

target_sources(zrsfx PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cli/cmd_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/archive_key.cpp)
target_link_libraries(zrsfx PRIVATE zr_builder_archive)
