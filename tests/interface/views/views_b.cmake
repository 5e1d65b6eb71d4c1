# Timeline, counts, log list, header and round-trip panels.
foreach(t timeline counts_view log_list header_view round_trip_view)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${t}_test.cpp)
    qv_add_gtest(view_${t}_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}_test.cpp ${PROJECT_SOURCE_DIR}/tests/interface/qt_environment.cpp
              ${CMAKE_CURRENT_LIST_DIR}/view_test_support.cpp
      LIBS qv_interface qv_findings Qt6::Test
      QT)
  endif()
endforeach()
