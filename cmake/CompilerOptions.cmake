# shared_event_flags: what every target of the project's own is compiled and linked with,
# as an INTERFACE target that each of them links (PRIVATE), so that nothing else built here
# (GoogleTest from its sources) gets it, whatever the order of inclusion: warnings, the
# sanitizers, the hardening of optimised builds and the build-path maps (Hardening.cmake).
# Also here: position independence, and shared_event_link_choices() for the program's link
# (LinkChoices.cmake). The cl-style front ends (Windows) take options of their own.

add_library(shared_event_flags INTERFACE)

if(MSVC)
    include(${CMAKE_CURRENT_LIST_DIR}/CompilerOptionsMsvc.cmake)
    return()
endif()

target_compile_options(shared_event_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wcast-qual -Wformat=2
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    $<$<BOOL:${SHARED_EVENT_WERROR}>:-Werror>)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

if(SHARED_EVENT_SANITIZE)
    target_compile_options(shared_event_flags INTERFACE
        -fsanitize=${SHARED_EVENT_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer
        -O1 -g)
    target_link_options(shared_event_flags INTERFACE -fsanitize=${SHARED_EVENT_SANITIZE})
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Hardening.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LinkChoices.cmake)
