include(GoogleTest)

# velmo_add_test_suite(<name> SOURCES ... LIBRARIES ...): one test binary per library under test.
function(velmo_add_test_suite name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main velmo_warnings)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# velmo_add_benchmark(<name> <sources>...): a program that measures speed or memory, run by hand
# and never by the tests. The test command does not build it; the target "benchmarks" builds all.
function(velmo_add_benchmark name)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARGN})
    add_dependencies(benchmarks ${name})
endfunction()
