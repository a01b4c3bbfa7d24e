# Method 2 of the archive writer: PPMd content (builder/ppmd.cmake).
target_link_libraries(zr_builder_archive PUBLIC zr_builder_ppmd)
