# PPMd variant G decoder over arbitrary streams.
zr_add_fuzz_target(NAME fuzz_ppmd SOURCES ${CMAKE_CURRENT_LIST_DIR}/ppmd.cpp LIBS zr_ppmd
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/ppmd)
