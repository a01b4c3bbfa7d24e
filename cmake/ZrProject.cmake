# Helpers shared by every folder's CMakeLists.txt.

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

# zr_add_library(name [STATIC|SHARED] SOURCES ... [PUBLIC lib...] [PRIVATE lib...])
# One of the project's own libraries: its sources, what it links (PUBLIC:
# also whatever links it; PRIVATE: itself only) and the warnings above.
function(zr_add_library name)
  cmake_parse_arguments(L "STATIC;SHARED" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(L_UNPARSED_ARGUMENTS OR NOT L_SOURCES)
    message(FATAL_ERROR "zr_add_library(${name}): SOURCES are needed; not understood: ${L_UNPARSED_ARGUMENTS}")
  endif()
  set(_type "")
  if(L_STATIC)
    set(_type STATIC)
  elseif(L_SHARED)
    set(_type SHARED)
  endif()
  add_library(${name} ${_type} ${L_SOURCES})
  if(L_PUBLIC OR L_PRIVATE)
    target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  endif()
  zr_warnings(${name})
endfunction()

# Wine environment for tests that run Win32 programs. The harness fixture
# starts a private Xvfb and wineserver; scripts/wine-run reads its state.
set(ZR_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
set(ZR_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run)

# Every test that runs a Win32 program under Wine needs the harness:
# zr_add_unit_test and zr_add_fuzz_target call this for their tests, and a
# folder's own add_test() calls it for the others.
function(zr_test_properties test)
  if(ZR_WIN32)
    set_tests_properties(${test} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "ZR_WINE_STATE=${ZR_WINE_STATE}")
  endif()
endfunction()

# Resource locks of the Win32 tests. Each names one thing of the shared
# Wine prefix that some tests change or watch, so that ctest never runs two
# of those tests at once; these functions are the only place that spells
# the lock names. They append to RESOURCE_LOCK, so a test may hold several.
function(_zr_lock_tests lock)
  if(ZR_WIN32 AND ARGN)
    set_property(TEST ${ARGN} APPEND PROPERTY RESOURCE_LOCK ${lock})
  endif()
endfunction()

# Win32 tests that show windows or watch the prefix's shared temporary
# folder run one at a time, since a window of one test would take the focus
# from another, and one test's live files would count as left behind by
# another. The last line of each such test folder's CMakeLists.txt (win32,
# ui, launcher, run, e2e) calls this: it gives every test of the folder
# that uses the harness the desktop lock, after the folder's own property
# settings (a later set_tests_properties(... RESOURCE_LOCK ...) would
# replace it).
function(zr_lock_desktop_tests)
  if(NOT ZR_WIN32)
    return()
  endif()
  get_property(_tests DIRECTORY PROPERTY TESTS)
  set(_harnessed "")
  foreach(_t IN LISTS _tests)
    get_test_property(${_t} FIXTURES_REQUIRED _fixtures)
    if(_fixtures MATCHES "wine")
      list(APPEND _harnessed ${_t})
    endif()
  endforeach()
  _zr_lock_tests(wine_desktop ${_harnessed})
endfunction()

# zr_lock_browser_registry_tests(test...): tests that change the registry
# values every run reads to find its browser (the HTTP open command, the
# remembered browser); they put them back afterwards, but a run in between
# would see them.
function(zr_lock_browser_registry_tests)
  _zr_lock_tests(zr_browser_registry ${ARGN})
endfunction()

# zr_lock_wine_user_temp_tests(test...): tests that make, record and
# remove folders in the Wine user's own temporary folder, and count what is
# left there.
function(zr_lock_wine_user_temp_tests)
  _zr_lock_tests(zr_wine_user_temp ${ARGN})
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
