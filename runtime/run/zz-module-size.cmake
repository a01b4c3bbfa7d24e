# The size of DLLStub.dll, which every publication carries (bench/module_size.sh
# shows where its bytes go). Included after the other runtime fragments, once
# every library of the module is defined.
if(NOT ZR_WIN32)
  return()
endif()

# The codecs (PPMd, Blowfish) stay at the build's optimisation: -Os makes
# them measurably slower (bench_ppmd, bench_archive). The rest of the module
# is user interface, settings and file handling, where size is what shows.
zr_compact_code(zr_ppmd zr_cipher
  SMALL zr_common zr_archive zr_qpacker zr_store zr_ui_layout zr_jpeg_picture zr_run_rules
    zr_run_state zr_run zr_ui DLLStub
  SINGLE_THREAD zr_run_state zr_run zr_ui DLLStub)

# The module's own terminate handler and static guards (see the file).
target_sources(DLLStub PRIVATE ${CMAKE_CURRENT_LIST_DIR}/module_runtime.cpp)
target_link_options(DLLStub PRIVATE -Wl,--gc-sections)
