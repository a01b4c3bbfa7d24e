# Blowfish chunk cipher and the MD5 password digest (runtime and builder).
add_library(zr_cipher STATIC
  ${CMAKE_CURRENT_LIST_DIR}/blowfish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/md5.cpp)
target_link_libraries(zr_cipher PUBLIC zr_common)
zr_warnings(zr_cipher)
