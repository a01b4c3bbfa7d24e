# The runtime module DLLStub.dll: its entry, the publication driver, the
# browser choice and launch and the extraction step. The text rules of the
# browser, the folder-name check, the message-box text rule and the settings
# lines' contract are portable (tested natively too; the builder links them).
add_library(zr_run_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/browser_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_contract.cpp)
target_link_libraries(zr_run_rules PUBLIC zr_common)
zr_warnings(zr_run_rules)

if(NOT ZR_WIN32)
  return()
endif()

# The run's steps as a library, so that tests call them one by one.
add_library(zr_run STATIC
  ${CMAKE_CURRENT_LIST_DIR}/win32_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/publication_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extraction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_steps.cpp)
target_link_libraries(zr_run PUBLIC zr_run_rules zr_run_state zr_archive zr_store zr_ui zr_common
  comdlg32 shell32 advapi32 user32 gdi32 bcrypt)
zr_warnings(zr_run)

# The version information, compiled by the resource compiler into an object.
set(_zr_dllstub_res ${CMAKE_CURRENT_BINARY_DIR}/dllstub_version.o)
add_custom_command(OUTPUT ${_zr_dllstub_res}
  COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${CMAKE_CURRENT_LIST_DIR}/dllstub.rc -o ${_zr_dllstub_res}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dllstub.rc
  VERBATIM)

add_library(DLLStub SHARED
  ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DLLStub.def
  ${_zr_dllstub_res})
set_source_files_properties(${_zr_dllstub_res} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
set_target_properties(DLLStub PROPERTIES PREFIX "" OUTPUT_NAME DLLStub SUFFIX ".dll")
target_link_libraries(DLLStub PRIVATE zr_run)
# Static, stripped: the builder appends the resource block right after the
# last section, so nothing (no symbol table) may follow it.
target_link_options(DLLStub PRIVATE -static -s -Wl,--enable-stdcall-fixup)
zr_warnings(DLLStub)
