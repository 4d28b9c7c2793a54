cmake_minimum_required(VERSION 3.25)
# The self-build label is on exactly the tests that build the project anew. Each test of this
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

execute_process(COMMAND ${CTEST} --test-dir ${BUILD} -C ${CONFIG} --show-only=json-v1
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
# Found by name on PATH, or given by path in a test's command.
set(ENV{PATH} "${dir}/bin:$ENV{PATH}")
set(failures 0)
set(seen 0)
string(JSON count LENGTH "${listing}" tests)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${listing}" tests ${i} name)
    if(name STREQUAL SELF)
        continue()
    endif()
    string(JSON words LENGTH "${listing}" tests ${i} command)
    math(EXPR last_word "${words} - 1")
    set(command "")
    set(gtest FALSE)
    foreach(w RANGE ${last_word})
        string(JSON word GET "${listing}" tests ${i} command ${w})
        if(word MATCHES "^--gtest_filter=")
            set(gtest TRUE)
        elseif(word STREQUAL CMAKE)
            set(word ${dir}/bin/cmake)
        elseif(word STREQUAL CPACK)
            set(word ${dir}/bin/cpack)
        endif()
        list(APPEND command "${word}")
    endforeach()
    if(gtest)
        continue()
    endif()

    set(labelled FALSE)
    set(spin_model FALSE)
    set(where ${BUILD})
    string(JSON properties ERROR_VARIABLE none LENGTH "${listing}" tests ${i} properties)
    if(NOT none)
        math(EXPR last_property "${properties} - 1")
        foreach(p RANGE ${last_property})
            string(JSON property GET "${listing}" tests ${i} properties ${p} name)
            if(property STREQUAL LABELS)
                string(JSON labels LENGTH "${listing}" tests ${i} properties ${p} value)
                math(EXPR last_label "${labels} - 1")
                foreach(l RANGE ${last_label})
                    string(JSON label GET "${listing}" tests ${i} properties ${p} value ${l})
                    if(label STREQUAL LABEL)
                        set(labelled TRUE)
                    elseif(label STREQUAL "model")
                        set(spin_model TRUE)
                    endif()
                endforeach()
            elseif(property STREQUAL WORKING_DIRECTORY)
                string(JSON where GET "${listing}" tests ${i} properties ${p} value)
            endif()
        endforeach()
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
        message(STATUS "ok: ${name} builds the project anew, and carries ${LABEL}")
    elseif(built)
        message(STATUS "FAIL: ${name} builds the project anew, without the label ${LABEL}: ${tried}")
        math(EXPR failures "${failures} + 1")
    elseif(labelled AND status EQUAL 77)
        message(STATUS "none: ${name} carries ${LABEL} and skipped here: not judged")
    elseif(labelled)
        message(STATUS "FAIL: ${name} carries ${LABEL} but built nothing (exit ${status}):\n${out}")
        math(EXPR failures "${failures} + 1")
    else()
        message(STATUS "ok: ${name} builds nothing, and does not carry ${LABEL}")
    endif()
endforeach()
file(REMOVE_RECURSE ${dir})
if(seen EQUAL 0)
    message(FATAL_ERROR "no test of this build but the GoogleTest suites': nothing was checked")
endif()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} test(s) with the label ${LABEL} where they should not, or without it")
endif()
