# Tone grid, test signals, generator and the IO timing records.
qv_add_gtest(audio_signal_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tone_test.cpp ${CMAKE_CURRENT_LIST_DIR}/generator_test.cpp
  LIBS qv_audio)
qv_add_gtest(audio_io_records_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/io_records_test.cpp
  LIBS qv_audio
  THREADS)
