# Waveform lanes, snapshot view, meter bridges and delay strip.
set(views_a_env ${CMAKE_CURRENT_SOURCE_DIR}/../qt_environment.cpp ${CMAKE_CURRENT_SOURCE_DIR}/view_test_support.cpp)
foreach(t lanes snapshot_view meter_bridge delay_strip)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${t}_test.cpp)
    qv_add_gtest(view_${t}_test
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${t}_test.cpp ${views_a_env}
      LIBS qv_interface qv_analysis qv_audio qv_findings Qt6::Test
      QT)
  endif()
endforeach()
