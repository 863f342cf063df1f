# The page that bench/report.py writes: its summaries, verdicts and text (no timing).
if(KELVO_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME BenchReport.Test
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v report_test
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(BenchReport.Test PROPERTIES TIMEOUT 60)
  add_test(NAME BenchReport.BundlesTest
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v report_bundles_test
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(BenchReport.BundlesTest PROPERTIES TIMEOUT 60)
endif()
