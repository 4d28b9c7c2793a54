cmake_minimum_required(VERSION 3.25)
# The self-build label is on exactly the tests that build or package the project anew (a
# CMake tree of their own, a cpack run, a Debian package build). Each test of this
# build runs with stand-ins for cmake, cpack and dpkg-buildpackage that record a configure, a
# build, a cpack run or a package build and refuse it, so a self-build stops at its first
# step: a test that tries one must carry the label, and one that carries it must try one (or
# skip). The GoogleTest suites are left out: they start the program and the fault launcher,
# nothing else; so are the model's searches (label model), which run Spin alone.
# Usage: cmake -DCTEST=... -DCMAKE=... -DCPACK=... -DBUILD=... -DCONFIG=... -DLABEL=...
#              -DSELF=<this test's name> -P check_self_build_label.cmake

set(dir ${BUILD}/self-build-label)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir}/bin)
# cmake's script mode (-P), its commands (-E) and installs build nothing, and go through.
file(CONFIGURE OUTPUT ${dir}/bin/cmake @ONLY CONTENT [=[#!/bin/sh
for arg in "$@"; do
    [ "$arg" != -P ] || exec "@CMAKE@" "$@"
done
case ${1-} in -E | --install) exec "@CMAKE@" "$@" ;; esac
echo "cmake $*" >>"${SHARED_EVENT_SELF_BUILD_LOG:?}"
exit 1
]=])
foreach(tool cpack dpkg-buildpackage)
    file(CONFIGURE OUTPUT ${dir}/bin/${tool} @ONLY CONTENT [=[#!/bin/sh
echo "@tool@ $*" >>"${SHARED_EVENT_SELF_BUILD_LOG:?}"
exit 1
]=])
endforeach()
file(CHMOD ${dir}/bin/cmake ${dir}/bin/cpack ${dir}/bin/dpkg-buildpackage
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)

include(${CMAKE_CURRENT_LIST_DIR}/test_listing.cmake)
shared_event_test_listing(${CTEST} ${BUILD} ${CONFIG} listing count)
# Found by name on PATH, or given by path in a test's command.
set(ENV{PATH} "${dir}/bin:$ENV{PATH}")
set(failures 0)
set(seen 0)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${listing}" tests ${i} name)
    if(name STREQUAL SELF)
        continue()
    endif()
    shared_event_test_command("${listing}" ${i} words)
    if(words MATCHES "(^|;)--gtest_filter=")
        continue()
    endif()
    set(command "")
    foreach(word IN LISTS words)
        if(word STREQUAL CMAKE)
            set(word ${dir}/bin/cmake)
        elseif(word STREQUAL CPACK)
            set(word ${dir}/bin/cpack)
        endif()
        list(APPEND command "${word}")
    endforeach()

    shared_event_test_property("${listing}" ${i} LABELS labels)
    shared_event_test_property("${listing}" ${i} WORKING_DIRECTORY where)
    if(NOT where)
        set(where ${BUILD})
    endif()
    set(labelled FALSE)
    if(LABEL IN_LIST labels)
        set(labelled TRUE)
    endif()
    set(spin_model FALSE)
    if("model" IN_LIST labels)
        set(spin_model TRUE)
    endif()

    # Spin's searches of the model: seconds each, and they build nothing of the project.
    if(spin_model AND NOT labelled)
        message(STATUS "none: ${name} runs Spin on the model alone: not run here")
        continue()
    endif()
    math(EXPR seen "${seen} + 1")
    set(log ${dir}/${i}.log)
    set(ENV{SHARED_EVENT_SELF_BUILD_LOG} ${log})
    execute_process(COMMAND ${command} WORKING_DIRECTORY ${where} TIMEOUT 120
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(built FALSE)
    if(EXISTS ${log})
        set(built TRUE)
        file(STRINGS ${log} tried LIMIT_COUNT 1)
    endif()
    if(labelled AND built)
        message(STATUS "ok: ${name} builds or packages the project, and carries ${LABEL}")
    elseif(built)
        message(STATUS "FAIL: ${name} builds or packages the project, without the label ${LABEL}: ${tried}")
        math(EXPR failures "${failures} + 1")
    elseif(labelled AND status EQUAL 77)
        message(STATUS "none: ${name} carries ${LABEL} and skipped here: not judged")
    elseif(labelled)
        message(STATUS "FAIL: ${name} carries ${LABEL} but neither builds nor packages (exit ${status}):\n${out}")
        math(EXPR failures "${failures} + 1")
    else()
        message(STATUS "ok: ${name} neither builds nor packages, and does not carry ${LABEL}")
    endif()
endforeach()
file(REMOVE_RECURSE ${dir})
if(seen EQUAL 0)
    message(FATAL_ERROR "no test of this build but the GoogleTest suites': nothing was checked")
endif()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} test(s) with the label ${LABEL} where they should not, or without it")
endif()
