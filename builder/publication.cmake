# `zrsfx build`, `init` and `info`: the settings model, the publication
# assembly and the search for the runtime files.

# The settings model stands alone (TOML reading, the 32 lines, the key
# prefix), so it builds and is tested before the writers it feeds exist.
add_library(zr_builder_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/publication_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_lines.cpp)
if(ZR_WIN32)
  target_sources(zr_builder_settings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/secure_random_win32.cpp)
  target_link_libraries(zr_builder_settings PRIVATE bcrypt)
else()
  target_sources(zr_builder_settings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/secure_random.cpp)
endif()
# The folder-name rule and the "MESSAGES" entry's names and defaults are the
# runtime's own (zr_run_rules).
target_link_libraries(zr_builder_settings PUBLIC zr_common zr_run_rules PRIVATE zr_cli_headers)
zr_warnings(zr_builder_settings)

# The assembly needs every writer and reader of the other modules. Their
# fragments may come later in name order, so the check runs once the whole
# builder folder has been read.
function(zr_publication_targets)
  set(dir ${PROJECT_SOURCE_DIR}/builder)
  set(needed ${ZR_PUBLICATION_DEPS})
  foreach(dep IN LISTS needed)
    if(NOT TARGET ${dep})
      message(STATUS "zrsfx build/info: not built yet, ${dep} is missing")
      return()
    endif()
  endforeach()
  add_library(zr_builder_publication STATIC
    ${dir}/publication_builder.cpp
    ${dir}/publication_info.cpp
    ${dir}/runtime_files.cpp
    ${dir}/picture_check.cpp
    ${dir}/build_progress.cpp)
  target_link_libraries(zr_builder_publication PUBLIC zr_builder_settings ${needed} PRIVATE zr_builder_output)
  if(ZR_WIN32)
    target_sources(zr_builder_publication PRIVATE ${dir}/runtime_files_win32.cpp)
  endif()
  target_compile_definitions(zr_builder_publication PRIVATE ZR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  zr_warnings(zr_builder_publication)
  target_sources(zrsfx PRIVATE ${dir}/cli/cmd_build.cpp ${dir}/cli/cmd_info.cpp ${dir}/cli/password_key.cpp
    ${dir}/cli/password_file.cpp)
  target_link_libraries(zrsfx PRIVATE zr_builder_publication)
endfunction()
# The picture checks are the runtime's own readers (zr_ui_layout's bitmap
# file, zr_jpeg_picture).
set(ZR_PUBLICATION_DEPS zr_builder_archive zr_builder_ppmd zr_builder_store zr_builder_package zr_archive zr_store
  zr_cipher zr_ui_layout zr_jpeg_picture)
cmake_language(DEFER CALL zr_publication_targets)
