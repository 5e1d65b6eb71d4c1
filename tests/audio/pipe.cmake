# Capture pipe, analysis thread and demo source.
qv_add_gtest(audio_pipe_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_pipe_test.cpp
  LIBS qv_audio qv_analysis
  THREADS)
qv_add_gtest(audio_analysis_thread_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis_thread_test.cpp
  LIBS qv_audio qv_analysis
  THREADS)
qv_add_gtest(audio_demo_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_source_test.cpp
  LIBS qv_audio
  THREADS)
qv_add_gtest(audio_demo_analysis_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_analysis_test.cpp
  LIBS qv_audio qv_analysis)
qv_add_gtest(platform_serial_queue_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_queue_test.cpp
  LIBS qv_platform
  THREADS)
