# The publication archive's reading side: file table, block reader, LZMA
# blocks, archive reader and the stored-name check.
add_library(zr_archive STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lzma_decompressor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ppmd_block_decompressor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/methods.cpp)
target_link_libraries(zr_archive PUBLIC zr_cipher zr_lzma_dec zr_common)
zr_warnings(zr_archive)
