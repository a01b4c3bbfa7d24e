# Method 2 of the archive reader: the PPMd decompressor (runtime/codecs).
target_link_libraries(zr_archive PUBLIC zr_ppmd)
