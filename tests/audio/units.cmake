# Devices, device watcher, output and input units.
qv_add_gtest(audio_units_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/units_basic_test.cpp
  LIBS qv_audio)

# Against the test server, through the loopback cable.
qv_add_gtest(audio_units_jack_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/units_jack_test.cpp
  LIBS qv_audio qv_analysis qv_cable
  LABELS jack
  ENV JACK_DEFAULT_SERVER=quorvadel-test
  THREADS
  TIMEOUT 300)

# The whole road: generator, output, cable, input, pipe, analysis thread, analysis.
qv_add_gtest(audio_units_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/units_e2e_test.cpp
  LIBS qv_audio qv_analysis qv_cable
  LABELS jack
  ENV JACK_DEFAULT_SERVER=quorvadel-test
  THREADS
  TIMEOUT 300)

# The same programs' tests that stall a callback past its period: not under
# the thread sanitizer (JACK lets the other clients run while the late one
# still touches its buffers, a race by design of the fault).
qv_add_gtest(audio_units_stall_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/units_jack_test.cpp ${CMAKE_CURRENT_LIST_DIR}/units_e2e_test.cpp
  LIBS qv_audio qv_analysis qv_cable
  LABELS jack
  ENV JACK_DEFAULT_SERVER=quorvadel-test
  TIMEOUT 300)
target_compile_definitions(audio_units_stall_tests PRIVATE QV_STALL_TESTS=1)
