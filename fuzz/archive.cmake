# The publication archive's parsers: the file table, the block reader, the
# whole archive reader, and the writer -> reader round trip.
zr_add_fuzz_target(NAME fuzz_archive_file_table
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_file_table.cpp
  LIBS zr_archive
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/archive_file_table)
zr_add_fuzz_target(NAME fuzz_archive_block_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_block_reader.cpp
  LIBS zr_archive
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/archive_block_reader)
zr_add_fuzz_target(NAME fuzz_archive_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_reader.cpp
  LIBS zr_archive
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/archive_reader)
zr_add_fuzz_target(NAME fuzz_archive_roundtrip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_roundtrip.cpp
  LIBS zr_builder_archive
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/archive_roundtrip)
