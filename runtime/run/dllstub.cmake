# The runtime module DLLStub.dll: its entry, the publication driver, the
# browser choice and launch and the extraction step. The text rules of the
# browser and the folder-name check are portable (tested natively too).
add_library(zr_run_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/browser_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_name.cpp)
target_link_libraries(zr_run_rules PUBLIC zr_common)
zr_warnings(zr_run_rules)
