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

# One version for the program's file properties and the MSI: the project's, as the three parts
# MAJOR.MINOR.BUILD that Windows Installer compares. A new release raises the project's version,
# and with it both.
set(TESSARIN_WIN_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0")
if(NOT PROJECT_VERSION_PATCH STREQUAL "")
  set(TESSARIN_WIN_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
endif()

# tessarin.exe (or a copy of it with another version) in FOLDER under the build folder: the .rc
# reads its version from the tessarin_version.h made there.
function(tessarin_program target folder version)
  string(REPLACE "." ";" parts "${version}")
  list(GET parts 0 TESSARIN_VERSION_MAJOR)
  list(GET parts 1 TESSARIN_VERSION_MINOR)
  list(GET parts 2 TESSARIN_VERSION_BUILD)
  set(dir ${CMAKE_BINARY_DIR}/${folder})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/tessarin_version.h.in ${dir}/version/tessarin_version.h @ONLY)
  add_executable(${target} WIN32 src/app/main_win32.cpp packaging/windows/tessarin.rc)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME tessarin RUNTIME_OUTPUT_DIRECTORY ${dir})
  target_include_directories(${target} PRIVATE ${dir}/version)
  target_link_libraries(${target} PRIVATE tessarin_win32 tessarin_core)
  target_link_options(${target} PRIVATE ${TESSARIN_WIN_STATIC} -s)
endfunction()
tessarin_program(tessarin . ${TESSARIN_WIN_VERSION})
# windres reports no dependencies: the resource is made again when what it embeds changes.
set_property(SOURCE packaging/windows/tessarin.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/packaging/windows/tessarin.ico ${CMAKE_SOURCE_DIR}/packaging/windows/tessarin.manifest
  ${CMAKE_BINARY_DIR}/version/tessarin_version.h)

# ---- the installer (make windows-installer) --------------------------------------------------
find_program(WIXL wixl)
find_program(MSIBUILD msibuild)
# The upgrade code names Tessarin to Windows Installer across all its versions; the product code
# of each version is made from the version under the namespace below, so that a package of the
# installed version is the installed product (tessarin.wxs says why). Never change either: the
# installed copies are found by the one, the codes of the released versions follow from the other.
set(TESSARIN_UPGRADE_CODE 6B2C5E0A-4D3F-4F1B-9C7E-2A8D1E5F3B90)
set(TESSARIN_PRODUCT_CODE_NAMESPACE 9E5B2C71-3A4D-4F86-B1E0-7C2D5A9F4E38)

# OUTPUT (an .msi in the build folder) from the tessarin.exe in EXE_FOLDER, for VERSION.
function(tessarin_msi output exe_target exe_folder version)
  string(UUID product_code NAMESPACE ${TESSARIN_PRODUCT_CODE_NAMESPACE} NAME "Tessarin ${version}" TYPE SHA1 UPPER)
  set(wxs ${CMAKE_SOURCE_DIR}/packaging/windows/tessarin.wxs)
  file(RELATIVE_PATH icon_dir ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/packaging/windows)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${output}
    # wixl finds the files by paths relative to where it runs (and misses absolute ones).
    COMMAND ${WIXL} -a x64 -o ${output} -D Version=${version} -D ProductCode=${product_code}
            -D UpgradeCode=${TESSARIN_UPGRADE_CODE}
            -D ExeDir=${exe_folder} -D IconDir=${icon_dir} ${wxs}
    # What wixl cannot write: the condition that turns the start at log-on on; the installed
    # version itself in the range an upgrade removes (tessarin.wxs says why); and the program's
    # file version, so that Windows Installer's file rules treat it as the versioned file it is
    # (a versioned file has no hash).
    COMMAND ${MSIBUILD} ${output} -i ${CMAKE_SOURCE_DIR}/packaging/windows/autostart-condition.idt
            -q "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
            -q "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('{${TESSARIN_UPGRADE_CODE}}', '${version}', 513, 'WIX_UPGRADE_DETECTED')"
            -q "UPDATE `File` SET `Version` = '${version}.0', `Language` = '1033' WHERE `File` = 'tessarin.exe'"
            -q "DELETE FROM `MsiFileHash` WHERE `File_` = 'tessarin.exe'"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${exe_target} ${wxs} ${CMAKE_SOURCE_DIR}/packaging/windows/tessarin.ico
            ${CMAKE_SOURCE_DIR}/packaging/windows/autostart-condition.idt
    VERBATIM)
endfunction()

if(WIXL AND MSIBUILD)
  tessarin_msi(tessarin.msi tessarin . ${TESSARIN_WIN_VERSION})
  set(installers ${CMAKE_BINARY_DIR}/tessarin.msi)
  if(BUILD_TESTING)
    # The same program one build up, in next/, and its package: what the wine-e2e tier upgrades
    # the installed copy with.
    string(REPLACE "." ";" parts "${TESSARIN_WIN_VERSION}")
    list(GET parts 2 build)
    math(EXPR build "${build} + 1")
    list(GET parts 0 major)
    list(GET parts 1 minor)
    tessarin_program(tessarin_next next ${major}.${minor}.${build})
    set_target_properties(tessarin_next PROPERTIES EXCLUDE_FROM_ALL ON)
    set_property(SOURCE packaging/windows/tessarin.rc APPEND PROPERTY OBJECT_DEPENDS
      ${CMAKE_BINARY_DIR}/next/version/tessarin_version.h)
    tessarin_msi(tessarin-next.msi tessarin_next next ${major}.${minor}.${build})
    list(APPEND installers ${CMAKE_BINARY_DIR}/tessarin-next.msi)
  endif()
  add_custom_target(installer DEPENDS ${installers})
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
