# The settings file reader of `zrsfx build`.
zr_add_fuzz_target(NAME fuzz_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  LIBS zr_builder_settings zr_builder_archive
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/settings)
