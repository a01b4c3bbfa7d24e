# The windows of a run. Portable pieces (host + win32): 24-bit pictures, the
# bitmap file reader and the windows' geometry (zr_ui_layout), JPEG decoding
# (zr_jpeg_picture); the builder checks the picture and the splash picture
# with the same two readers. Win32: system helpers, the window layer,
# splash, progress window and start-up dialogs (zr_ui).
add_library(zr_ui_layout STATIC
  ${CMAKE_CURRENT_LIST_DIR}/picture24.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmap_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_layout.cpp)
target_link_libraries(zr_ui_layout PUBLIC zr_common)
zr_warnings(zr_ui_layout)

if(TARGET zr_jpeg)
  add_library(zr_jpeg_picture STATIC ${CMAKE_CURRENT_LIST_DIR}/jpeg_picture.cpp)
  target_link_libraries(zr_jpeg_picture PUBLIC zr_ui_layout PRIVATE zr_jpeg)
  zr_warnings(zr_jpeg_picture)
endif()

if(ZR_WIN32)
  add_library(zr_ui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/system.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_base.cpp
    ${CMAKE_CURRENT_LIST_DIR}/splash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/progress_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run_windows.cpp)
  target_link_libraries(zr_ui PUBLIC zr_ui_layout zr_jpeg_picture zr_run_state zr_store zr_cipher
    comctl32 gdi32 ole32 user32)
  zr_warnings(zr_ui)
endif()
