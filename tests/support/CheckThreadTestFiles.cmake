# Fails when the unit test program PROGRAM holds a test named for threads that is
# defined in none of FILES, the files the ThreadSanitizer build compiles.
cmake_minimum_required(VERSION 3.22)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_filter=*Thread*"
                OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${PROGRAM} could not list its tests")
endif()

set(defined "")
foreach(file IN LISTS FILES)
    file(STRINGS "${file}" lines REGEX "^(TEST|TEST_F) *\\(")
    foreach(line IN LISTS lines)
        if(line MATCHES "^(TEST|TEST_F) *\\( *([A-Za-z0-9_]+) *, *([A-Za-z0-9_]+) *\\)")
            list(APPEND defined "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
        endif()
    endforeach()
endforeach()

string(REPLACE "\n" ";" listed "${listed}")
set(suite "")
set(missing "")
set(count 0)
foreach(line IN LISTS listed)
    if(line MATCHES "^([A-Za-z0-9_]+)\\.")
        set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([A-Za-z0-9_]+)")
        math(EXPR count "${count} + 1")
        if(NOT "${suite}.${CMAKE_MATCH_1}" IN_LIST defined)
            list(APPEND missing "${suite}.${CMAKE_MATCH_1}")
        endif()
    endif()
endforeach()

if(missing)
    string(REPLACE ";" "\n  " missing "${missing}")
    message(FATAL_ERROR "Tests named for threads that the ThreadSanitizer build leaves out "
                        "(write their TEST line as the others):\n  ${missing}")
endif()
if(count EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} lists no test named for threads")
endif()
message(STATUS "${count} tests named for threads, all in the ThreadSanitizer build")
