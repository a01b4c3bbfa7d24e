# The resource store's parsers: the QPacker depacker and the store loader,
# plus the packer round trip.
zr_add_fuzz_target(NAME fuzz_qpacker_depack
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qpacker_depack.cpp
  LIBS zr_qpacker
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/qpacker_depack)
zr_add_fuzz_target(NAME fuzz_store_load
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_load.cpp
  LIBS zr_store
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/store_load)
zr_add_fuzz_target(NAME fuzz_qpacker_roundtrip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qpacker_roundtrip.cpp
  LIBS zr_builder_store
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/qpacker_roundtrip)
