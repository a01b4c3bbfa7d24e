# The resource store (portable): unscrambling, unpacking and the entry list.
add_library(zr_store STATIC
  ${CMAKE_CURRENT_LIST_DIR}/resource_store.cpp)
if(ZR_WIN32)
  # Names compare with the system's locale-aware, case-insensitive order.
  target_sources(zr_store PRIVATE ${CMAKE_CURRENT_LIST_DIR}/resource_store_compare_win32.cpp)
else()
  target_sources(zr_store PRIVATE ${CMAKE_CURRENT_LIST_DIR}/resource_store_compare_portable.cpp)
endif()
target_link_libraries(zr_store PUBLIC zr_common zr_qpacker)
zr_warnings(zr_store)
