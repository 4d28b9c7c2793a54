cmake_minimum_required(VERSION 3.25)
# The optional tools are optional: with strace, groff, lintian, dpkg-dev's programs,
# debhelper's and spin gone from PATH, the tests that need them skip and name what is missing,
# and the others still pass. Runs this build's own test commands (as CTest lists them) under a
# PATH without them.
# Usage: cmake -DCTEST=... -DBUILD=... -DCONFIG=... -P check_optional_tools.cmake

set(hidden strace groff lintian dpkg-deb dpkg-shlibdeps dpkg-parsechangelog dpkg-buildflags
           dpkg-buildpackage dh spin)
set(need_them "^packaging\\.(manual_page|debian_package|lintian|debhelper)$|^hardening\\.build_types$|SystemAudit")
string(APPEND need_them "|^model\\.")
set(need_none "^packaging\\.(install|no_static_package)$|^hardening\\.program$")

# A PATH of links to every program on the real one but the hidden ones.
set(bin ${BUILD}/optional-tools-path)
file(REMOVE_RECURSE ${bin})
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/path_without.sh ${bin} ${hidden}
                COMMAND_ERROR_IS_FATAL ANY)

include(${CMAKE_CURRENT_LIST_DIR}/test_listing.cmake)
shared_event_test_listing(${CTEST} ${BUILD} ${CONFIG} listing count)
set(ENV{PATH} ${bin})
set(failures 0)
set(seen 0)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${listing}" tests ${i} name)
    if(name MATCHES "${need_them}")
        set(expect skip)
    elseif(name MATCHES "${need_none}")
        set(expect pass)
    else()
        continue()
    endif()
    math(EXPR seen "${seen} + 1")
    shared_event_test_command("${listing}" ${i} command)
    execute_process(COMMAND ${command} WORKING_DIRECTORY ${BUILD}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(expect STREQUAL skip)
        # A script exits 77 and says SKIP; a GoogleTest test reports itself skipped.
        if((status EQUAL 77 AND out MATCHES "SKIP: [^\n]* not found") OR
           (status EQUAL 0 AND out MATCHES "\\[  SKIPPED \\]" AND out MATCHES "not found"))
            message(STATUS "ok: ${name} skips: it says why")
        else()
            message(STATUS "FAIL: ${name} did not skip (exit ${status}):\n${out}")
            math(EXPR failures "${failures} + 1")
        endif()
    elseif(status EQUAL 0)
        message(STATUS "ok: ${name} needs none of them, and passes")
    elseif(status EQUAL 77 AND NOT out MATCHES "not found")
        # Skipped for a reason of its own (an unoptimised build is not hardened).
        message(STATUS "ok: ${name} needs none of them, and skips for its own reason")
    else()
        message(STATUS "FAIL: ${name} needs none of them, and failed (exit ${status}):\n${out}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
file(REMOVE_RECURSE ${bin})
if(seen EQUAL 0)
    message(FATAL_ERROR "no test of this build needs an optional tool: nothing was checked")
endif()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} test(s) did not take the missing tools as they should")
endif()
