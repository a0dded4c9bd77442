include(GoogleTest)
find_package(GTest REQUIRED)

# tarnsim_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...])
#   A GoogleTest program whose cases run as separate CTest tests (each in a
#   fresh process, so the runtime singleton starts clean). In a build with
#   TARNSIM_ONLY_THREAD_TESTS only programs labelled "thread" are registered.
function(tarnsim_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    if(TARNSIM_ONLY_THREAD_TESTS AND NOT "thread" IN_LIST ARG_LABELS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                               ${PROJECT_SOURCE_DIR}/src
                                               ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}"
                         DISCOVERY_TIMEOUT 60)
endfunction()
