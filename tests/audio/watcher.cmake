# The device watcher against a server of its own, whose buffer size another
# client changes. Not under the thread sanitizer: see the platform's server tests.
qv_add_gtest(audio_watcher_server_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_server_test.cpp
  LIBS qv_audio
  LABELS jack
  TIMEOUT 120)
