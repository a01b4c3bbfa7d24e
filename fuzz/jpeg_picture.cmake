# The splash picture's JPEG decoding (libjpeg behind our error handling).
if(TARGET zr_jpeg_picture)
  zr_add_fuzz_target(NAME fuzz_jpeg_picture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg_picture.cpp
    LIBS zr_jpeg_picture
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/jpeg_picture)
endif()
