# The run's text rules: the browser command line, the page-path formatter,
# the long-name expansion and the folder-name check over outside text.
zr_add_fuzz_target(NAME fuzz_run_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_rules.cpp
  LIBS zr_run_rules
  CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/run_rules)
