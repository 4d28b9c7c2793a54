if(MSVC)
    include(${CMAKE_CURRENT_LIST_DIR}/CompilerOptionsMsvc.cmake)
    return()
endif()

# Flags for everything the project builds (GoogleTest from source is configured before
# this, so its own code keeps its own flags).

add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
                    -Wcast-qual -Wformat=2 $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(SHARED_EVENT_WERROR)
    add_compile_options(-Werror)
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

if(SHARED_EVENT_SANITIZE)
    add_compile_options(-fsanitize=${SHARED_EVENT_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -O1 -g)
    add_link_options(-fsanitize=${SHARED_EVENT_SANITIZE})
else()
    # Hardening for the release build.
    add_compile_options(
        $<$<CONFIG:Release>:-fstack-protector-strong>
        $<$<CONFIG:Release>:-fstack-clash-protection>
        $<$<CONFIG:Release>:-fcf-protection>
        $<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)

# The program itself: a release build links it as a static position-independent
# executable, so start-up runs no dynamic loader and address randomization stays.
# Sanitizer runtimes cannot be linked statically.
function(shared_event_link_choices target)
    if(NOT SHARED_EVENT_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Release")
        # Unset, not OFF: CMake would add its own -pie (or -no-pie) after -static-pie.
        set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE)
        target_compile_options(${target} PRIVATE -fPIE)
        target_link_options(${target} PRIVATE -static-pie)
    endif()
endfunction()
