# The first half of a publication executable: the runtime package "ENG"
# (branch transform, LZMA, header with checksum, stored tail) and the
# launcher's new resource section (ENG, icon, version information,
# manifest); both read back for examination.
add_library(zr_builder_package STATIC
  ${CMAKE_CURRENT_LIST_DIR}/branch_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/default_icon.cpp)
target_link_libraries(zr_builder_package PUBLIC zr_common PRIVATE zr_builder_archive zr_lzma_dec)
zr_warnings(zr_builder_package)

target_sources(zrsfx PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cli/cmd_codec_package.cpp)
target_link_libraries(zrsfx PRIVATE zr_builder_package)
