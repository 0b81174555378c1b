# The unit tier's sources: the core against the simulated platform. Built for Linux by
# tests/CMakeLists.txt and cross-built for the wine tier by cmake/windows.cmake.
set(TESSARIN_UNIT_TEST_SOURCES
  unit/value_forms_test.cpp
  unit/windows_1252_test.cpp
  unit/control_characters_test.cpp
  unit/file_paths_test.cpp
  unit/config_file_test.cpp
  unit/mainform_test.cpp
  unit/supervisor_tick_test.cpp
  unit/connection_watch_test.cpp
  unit/traffic_meter_test.cpp
  unit/socket_library_test.cpp
  unit/icmp_test.cpp
  unit/program_test.cpp
  unit/ping_bursts_test.cpp
  unit/statistic_report_test.cpp
  unit/publication_test.cpp
  unit/deferred_close_test.cpp
  unit/toolkit_base_test.cpp
  unit/event_log_test.cpp
  unit/command_line_test.cpp
  unit/record_recorder_test.cpp
  unit/record_readers_test.cpp
  unit/record_history_command_test.cpp
  unit/ip_helper_test.cpp
  unit/service_report_test.cpp
)
