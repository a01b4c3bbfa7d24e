# The runtime package reader (and writer round trip) and the PE resource
# reader/writer.
if(TARGET zr_builder_package)
  zr_add_fuzz_target(NAME fuzz_runtime_package
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_package.cpp
    LIBS zr_builder_package
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/runtime_package)
  zr_add_fuzz_target(NAME fuzz_pe_resources
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_resources.cpp
    LIBS zr_builder_package
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/pe_resources)
endif()
