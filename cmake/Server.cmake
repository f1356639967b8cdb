# Build conventions shared by every layout folder.

# server_library(<name> [LINKS <targets>...])
# One static library from every source file of the calling folder but main.cpp.
function(server_library name)
    cmake_parse_arguments(arg "" "" "LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
    target_link_libraries(${name} PUBLIC ${arg_LINKS})
endfunction()

# server_tests(<name> [LINKS <targets>...])
# One GoogleTest executable from every source file of the calling test folder.
# Each test runs through tests/isolate, in private mount and network namespaces.
function(server_tests name)
    cmake_parse_arguments(arg "" "" "LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${arg_LINKS} GTest::gmock GTest::gtest_main)
    set_target_properties(${name} PROPERTIES
        CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/isolate")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 300)
endfunction()

# server_fuzzer(<name> SOURCES <files>... [LINKS <targets>...] CORPUS <dir> [SECONDS <n>])
# A libFuzzer target, built only when SERVER_FUZZ is ON. SOURCES are compiled with the
# fuzzer's coverage instrumentation, so the code to explore belongs there; LINKS supply
# the rest. The test runs the fuzzer for SECONDS (default 20) through tests/isolate,
# starting from the seed inputs in CORPUS; what it finds stays in the build tree.
function(server_fuzzer name)
    if(NOT SERVER_FUZZ)
        return()
    endif()
    cmake_parse_arguments(arg "" "CORPUS;SECONDS" "SOURCES;LINKS" ${ARGN})
    if(NOT arg_SECONDS)
        set(arg_SECONDS 20)
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${arg_LINKS})
    set(found "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
    set(artifacts "${CMAKE_CURRENT_BINARY_DIR}/${name}-artifacts")
    file(MAKE_DIRECTORY "${found}" "${artifacts}")
    add_test(NAME ${name}
        COMMAND "${PROJECT_SOURCE_DIR}/tests/isolate" $<TARGET_FILE:${name}>
            -max_total_time=${arg_SECONDS} -timeout=10 -rss_limit_mb=1024
            -malloc_limit_mb=64 -print_final_stats=1 "-artifact_prefix=${artifacts}/"
            "${found}" "${arg_CORPUS}")
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
