# What CTest says of a build's tests, for the checks that run them again themselves
# (check_optional_tools.cmake, check_self_build_label.cmake): its JSON listing, and each
# test's name, command and properties from it.

# shared_event_test_listing(CTEST BUILD CONFIG OUT_LISTING OUT_COUNT)
function(shared_event_test_listing ctest build config out_listing out_count)
    execute_process(COMMAND ${ctest} --test-dir ${build} -C ${config} --show-only=json-v1
                    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    string(JSON count LENGTH "${listing}" tests)
    set(${out_listing} "${listing}" PARENT_SCOPE)
    set(${out_count} ${count} PARENT_SCOPE)
endfunction()

# shared_event_test_command(LISTING INDEX OUT): test INDEX's command, a list of its words.
function(shared_event_test_command listing index out)
    string(JSON words LENGTH "${listing}" tests ${index} command)
    math(EXPR last "${words} - 1")
    set(command "")
    foreach(w RANGE ${last})
        string(JSON word GET "${listing}" tests ${index} command ${w})
        list(APPEND command "${word}")
    endforeach()
    set(${out} "${command}" PARENT_SCOPE)
endfunction()

# shared_event_test_property(LISTING INDEX PROPERTY OUT): the value of test INDEX's PROPERTY
# (a list, for LABELS), or empty where it has none.
function(shared_event_test_property listing index property out)
    set(value "")
    string(JSON properties ERROR_VARIABLE none LENGTH "${listing}" tests ${index} properties)
    if(NOT none)
        math(EXPR last "${properties} - 1")
        foreach(p RANGE ${last})
            string(JSON name GET "${listing}" tests ${index} properties ${p} name)
            if(NOT name STREQUAL property)
                continue()
            endif()
            string(JSON type TYPE "${listing}" tests ${index} properties ${p} value)
            if(type STREQUAL ARRAY)
                string(JSON items LENGTH "${listing}" tests ${index} properties ${p} value)
                math(EXPR last_item "${items} - 1")
                foreach(item RANGE ${last_item})
                    string(JSON entry GET "${listing}" tests ${index} properties ${p} value ${item})
                    list(APPEND value "${entry}")
                endforeach()
            else()
                string(JSON value GET "${listing}" tests ${index} properties ${p} value)
            endif()
        endforeach()
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
