# SQLite, for the line's record. On Linux: Debian's libsqlite3-dev. For the Windows build:
# Debian has no mingw build of it, so scripts/install-deps fetches Debian's sqlite3 source
# package and generates the amalgamation (sqlite3.c, sqlite3.h) into a cache folder outside
# the repository, and it is compiled here with the cross compiler. SQLite's sources are never
# part of this repository.
if(WIN32)
  enable_language(C)
  find_path(TESSARIN_SQLITE_SOURCE_DIR sqlite3.c
    HINTS $ENV{TESSARIN_SQLITE_CACHE} /var/cache/tessarin/sqlite3 $ENV{HOME}/.cache/tessarin/sqlite3
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TESSARIN_SQLITE_SOURCE_DIR)
    message(FATAL_ERROR "SQLite's sources for the Windows build are missing: run scripts/install-deps")
  endif()
  add_library(tessarin_sqlite3 STATIC ${TESSARIN_SQLITE_SOURCE_DIR}/sqlite3.c)
  target_include_directories(tessarin_sqlite3 SYSTEM PUBLIC ${TESSARIN_SQLITE_SOURCE_DIR})
  # One thread uses it; no extension is ever loaded.
  target_compile_definitions(tessarin_sqlite3 PRIVATE SQLITE_THREADSAFE=0 SQLITE_OMIT_LOAD_EXTENSION
    SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_DQS=0)
  # Its own code, not ours: no warnings, and optimised whatever the build type.
  target_compile_options(tessarin_sqlite3 PRIVATE -w -O2)
  add_library(SQLite::SQLite3 ALIAS tessarin_sqlite3)
else()
  find_package(SQLite3 REQUIRED)
endif()
