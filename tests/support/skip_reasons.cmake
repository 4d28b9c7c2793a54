# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): names each test that skipped and says
# why, from what it printed, since ctest's own summary says only "(Skipped)". The scripts say
# "SKIP: why"; GoogleTest says "FILE:LINE: Skipped" and then why.
# Usage: cmake -DLOG=<tree>/Testing/Temporary/LastTest.log -P skip_reasons.cmake
# While ctest runs, this run's log is LOG.tmp, renamed to LOG only after this has run: LOG
# itself is then the run before's.
if(EXISTS "${LOG}.tmp")
    set(LOG "${LOG}.tmp")
elseif(NOT EXISTS "${LOG}")
    return()
endif()
file(STRINGS "${LOG}" lines)
set(test "")
set(reasons "")
set(gtest_reason_next FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9]+/[0-9]+ Testing: (.*)$")
        set(test "${CMAKE_MATCH_1}")
        set(gtest_reason_next FALSE)
    elseif(gtest_reason_next)
        list(APPEND reasons "  ${test}: ${line}")
        set(gtest_reason_next FALSE)
    elseif(line MATCHES "^SKIP: (.*)$")
        list(APPEND reasons "  ${test}: ${CMAKE_MATCH_1}")
    elseif(line MATCHES ":[0-9]+: Skipped$")
        set(gtest_reason_next TRUE)
    endif()
endforeach()
if(reasons)
    list(REMOVE_DUPLICATES reasons)
    list(JOIN reasons "\n" reasons)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "Why the skipped tests skipped:\n${reasons}")
endif()
