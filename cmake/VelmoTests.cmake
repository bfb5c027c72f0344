include(GoogleTest)

# The libraries under test keep the build's optimisation; the test code itself, mostly set-up and
# checks that run once, is optimised less: a batch of tests compiles in about two thirds of the
# time at -O1 in a release build, and in half the time at -O0 in a sanitizer build (where both
# sanitizers instrument it and see more unoptimised), while the suites run about a tenth longer.
function(velmo_optimise_test_code target)
    if(VELMO_SANITIZERS)
        target_compile_options(${target} PRIVATE -O0)
    else()
        target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
        set_target_properties(${target} PROPERTIES VELMO_LESS_OPTIMISED TRUE)
    endif()
endfunction()

# velmo_add_test_suite(<name> SOURCES ... LIBRARIES ...): one test binary per library under test.
function(velmo_add_test_suite name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main velmo_warnings)
    velmo_optimise_test_code(${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# velmo_add_benchmark(<name> <sources>...): a program that measures speed or memory, run by hand
# and never by the tests. The test command does not build it; the target "benchmarks" builds all.
function(velmo_add_benchmark name)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARGN})
    add_dependencies(benchmarks ${name})
endfunction()
