# The Windows program: the Win32 platform layer, tessarin.exe, the tests that run under Wine
# and the installer. Included by the top-level CMakeLists.txt when cross-compiling.
enable_language(RC)

# One file that runs on a bare Windows 10 or 11: no libstdc++, libgcc or winpthread DLL.
# (Without -static a missing DLL makes the program end silently, exit code 53.)
set(TESSARIN_WIN_STATIC -static -static-libgcc -static-libstdc++)

add_library(tessarin_win32 STATIC
  src/platform/win32/win32_kernel.cpp
  src/platform/win32/win32_files.cpp
  src/platform/win32/win32_internet.cpp
  src/platform/win32/win32_ip_helper.cpp
  src/platform/win32/win32_sockets.cpp
  src/platform/win32/win32_icmp_library.cpp
  src/platform/win32/pumping_wait.cpp
  src/platform/win32/win32_toolkit.cpp
  src/platform/win32/win32_main_window.cpp
  src/platform/win32/win32_file_viewer.cpp
)
target_compile_definitions(tessarin_win32 PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(tessarin_win32 PUBLIC tessarin_core
  wininet iphlpapi ws2_32 comctl32 uxtheme shell32 advapi32 user32 gdi32 kernel32)

add_executable(tessarin WIN32 src/app/main_win32.cpp packaging/windows/tessarin.rc)
target_link_libraries(tessarin PRIVATE tessarin_win32 tessarin_core)
target_link_options(tessarin PRIVATE ${TESSARIN_WIN_STATIC} -s)

# ---- the installer (make windows-installer) --------------------------------------------------
find_program(WIXL wixl)
if(WIXL)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tessarin.msi
    # wixl finds the files by paths relative to where it runs.
    COMMAND ${WIXL} -a x64 -o tessarin.msi -D ExeDir=. ${CMAKE_SOURCE_DIR}/packaging/windows/tessarin.wxs
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS tessarin ${CMAKE_SOURCE_DIR}/packaging/windows/tessarin.wxs
    VERBATIM)
  add_custom_target(installer DEPENDS ${CMAKE_BINARY_DIR}/tessarin.msi)
endif()

# ---- tests under Wine --------------------------------------------------------------------------
if(BUILD_TESTING)
  # Debian ships googletest as sources: build them with the cross compiler.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  include(tests/unit/sources.cmake)
  list(TRANSFORM TESSARIN_UNIT_TEST_SOURCES PREPEND tests/)
  add_executable(wine_unit_tests ${TESSARIN_UNIT_TEST_SOURCES})
  target_link_libraries(wine_unit_tests PRIVATE tessarin_sim tessarin_core gtest_main)
  target_link_options(wine_unit_tests PRIVATE ${TESSARIN_WIN_STATIC})

  # The Win32 layer's tests, one file per source of src/platform/win32.
  add_executable(win32_layer_tests
    tests/wine/win32_kernel_test.cpp
    tests/wine/win32_files_test.cpp
    tests/wine/win32_internet_test.cpp
    tests/wine/win32_ip_helper_test.cpp
    tests/wine/win32_sockets_test.cpp
    tests/wine/win32_icmp_library_test.cpp
    tests/wine/pumping_wait_test.cpp
    tests/wine/win32_toolkit_test.cpp
    tests/wine/win32_main_window_test.cpp
  )
  target_link_libraries(win32_layer_tests PRIVATE tessarin_win32 tessarin_sim tessarin_core gtest_main)
  target_link_options(win32_layer_tests PRIVATE ${TESSARIN_WIN_STATIC})

  # Reads the running program's window back, as a second Wine process.
  add_executable(window_reader tests/wine/window_reader.cpp)
  target_include_directories(window_reader PRIVATE src)
  target_link_libraries(window_reader PRIVATE comctl32 user32)
  target_link_options(window_reader PRIVATE ${TESSARIN_WIN_STATIC})

  # The windows the footprint under Wine is measured against: a bare one with a one-second
  # timer, and one with the program's controls doing its tick's updates.
  add_executable(bare_window WIN32 bench/bare_win32_window.cpp)
  target_link_libraries(bare_window PRIVATE wininet iphlpapi comctl32 uxtheme user32 gdi32)
  target_link_options(bare_window PRIVATE ${TESSARIN_WIN_STATIC} -s)
endif()
