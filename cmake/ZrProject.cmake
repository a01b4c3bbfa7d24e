# Helpers shared by every module's CMakeLists.

macro(zr_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# Warnings for the project's own targets (third-party code keeps its own).
function(zr_warnings target)
  target_compile_options(${target} PRIVATE ${ZR_WARNINGS})
  if(ZR_WERROR)
    # GCC 12's flow-based checks report false positives inside libstdc++'s
    # inlined string and vector code at -O3; they stay warnings.
    target_compile_options(${target} PRIVATE -Werror
      $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict -Wno-error=stringop-overread
        -Wno-error=stringop-overflow -Wno-error=array-bounds -Wno-error=maybe-uninitialized>)
  endif()
endfunction()

# Wine environment for tests that run Win32 programs. The harness fixture
# starts a private Xvfb and wineserver; scripts/wine-run reads its state.
set(ZR_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
set(ZR_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run)

# Win32 tests in these folders show windows or watch the prefix's shared
# temporary folder: they run one at a time, since a window of one test would
# take the focus from another, and one test's live files would count as
# left behind by another.
set(ZR_DESKTOP_TEST_DIRS win32 ui launcher run e2e)

function(zr_test_properties test)
  if(ZR_WIN32)
    set_tests_properties(${test} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "ZR_WINE_STATE=${ZR_WINE_STATE}")
    get_filename_component(_dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    get_property(_deferred DIRECTORY PROPERTY ZR_DESKTOP_LOCK_DEFERRED)
    if(_dir IN_LIST ZR_DESKTOP_TEST_DIRS AND NOT _deferred)
      # At the end of the folder, after its own property settings.
      set_property(DIRECTORY PROPERTY ZR_DESKTOP_LOCK_DEFERRED ON)
      cmake_language(DEFER CALL zr_lock_desktop_tests)
    endif()
  endif()
endfunction()

function(zr_lock_desktop_tests)
  get_property(_tests DIRECTORY PROPERTY TESTS)
  foreach(_t IN LISTS _tests)
    get_test_property(${_t} FIXTURES_REQUIRED _fixtures)
    if(_fixtures MATCHES "wine")
      set_property(TEST ${_t} APPEND PROPERTY RESOURCE_LOCK wine_desktop)
    endif()
  endforeach()
endfunction()

# zr_add_unit_test(NAME n SOURCES ... LIBS ... [WIN32_ONLY] [HOST_ONLY])
# One GoogleTest executable per module, registered as one ctest test.
# Portable tests run in both builds (natively and under Wine).
function(zr_add_unit_test)
  cmake_parse_arguments(T "WIN32_ONLY;HOST_ONLY" "NAME;TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  if(T_WIN32_ONLY AND NOT ZR_WIN32)
    return()
  endif()
  if(T_HOST_ONLY AND ZR_WIN32)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    ZR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  zr_warnings(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  zr_test_properties(${T_NAME})
  if(T_TIMEOUT)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# Modules shared by several people are split into fragments: every
# `*.cmake` file beside the module's CMakeLists.txt is included in name
# order. A fragment defines its own library target(s) and tests.
macro(zr_include_fragments)
  file(GLOB _zr_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _zr_fragments)
  foreach(_f IN LISTS _zr_fragments)
    include(${_f})
  endforeach()
endmacro()

# Every subfolder that has a CMakeLists.txt, in name order.
macro(zr_add_all_subdirectories)
  file(GLOB _zr_subdirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _zr_subdirs)
  foreach(_d IN LISTS _zr_subdirs)
    if(IS_DIRECTORY ${_d} AND EXISTS ${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()

# zr_add_fuzz_target(NAME n SOURCES ... LIBS ... CORPUS dir)
# With ZR_FUZZ (clang) it links libFuzzer; otherwise a replay driver runs
# the target over every file of its corpus as an ordinary test.
function(zr_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  zr_warnings(${F_NAME})
  if(ZR_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} ${F_CORPUS})
    zr_test_properties(${F_NAME}_replay)
  endif()
endfunction()

# zr_compact_code(target... [SMALL target...] [SINGLE_THREAD target...])
# For the code of a module that ships inside every publication (Win32
# builds only; host builds keep their flags). Every target listed gets one
# section per function and datum, so a link with --gc-sections drops what
# the module never reaches; SMALL ones are also optimised for size (code
# whose speed does not show, unlike the codecs'); SINGLE_THREAD ones drop
# the thread-safe guards of function-local statics (code that only ever
# runs on the module's one thread).
function(zr_compact_code)
  if(NOT ZR_WIN32)
    return()
  endif()
  cmake_parse_arguments(C "" "" "SMALL;SINGLE_THREAD" ${ARGN})
  foreach(_t IN LISTS C_UNPARSED_ARGUMENTS C_SMALL C_SINGLE_THREAD)
    if(TARGET ${_t})
      get_target_property(_done ${_t} ZR_COMPACT_SECTIONS)
      if(NOT _done)
        target_compile_options(${_t} PRIVATE -ffunction-sections -fdata-sections)
        set_property(TARGET ${_t} PROPERTY ZR_COMPACT_SECTIONS ON)
      endif()
    endif()
  endforeach()
  foreach(_t IN LISTS C_SMALL)
    if(TARGET ${_t})
      target_compile_options(${_t} PRIVATE -Os)
    endif()
  endforeach()
  foreach(_t IN LISTS C_SINGLE_THREAD)
    if(TARGET ${_t})
      target_compile_options(${_t} PRIVATE -fno-threadsafe-statics)
    endif()
  endforeach()
endfunction()
