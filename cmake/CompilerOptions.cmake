# shared_event_flags: what every target of the project's own is compiled and linked with,
# as an INTERFACE target that each of them links (PRIVATE), so that nothing else built here
# (GoogleTest from its sources) gets it, whatever the order of inclusion: warnings, the
# sanitizers, the hardening of optimised builds and the build-path maps (Hardening.cmake).
# Also here: position independence, the one place that states it, and
# shared_event_link_choices() for the program's link (LinkChoices.cmake). The cl-style front
# ends (Windows) take options of their own.

add_library(shared_event_flags INTERFACE)

if(MSVC)
    include(${CMAKE_CURRENT_LIST_DIR}/CompilerOptionsMsvc.cmake)
    return()
endif()

target_compile_options(shared_event_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wcast-qual -Wformat=2
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    $<$<BOOL:${SHARED_EVENT_WERROR}>:-Werror>)

# Position independence, stated here alone: every object of the project's is compiled -fPIE and
# every executable linked -pie, for address space randomisation (-static-pie instead where
# LinkChoices.cmake links the program statically: it sets the target's SHARED_EVENT_STATIC_PIE).
# The libraries here are static and go into executables alone (there is no shared or module
# library), so their code is an executable's too: -fPIE, not the -fPIC that CMake's
# POSITION_INDEPENDENT_CODE would give them, which is left unset, and so adds nothing. That
# shows in the thread-local last error: under -fPIC it takes the general-dynamic TLS model, a
# call to __tls_get_addr that has the program need the dynamic loader itself and bind that
# call at every start; under -fPIE, an offset from the thread pointer.
target_compile_options(shared_event_flags INTERFACE -fPIE)
target_link_options(shared_event_flags INTERFACE
    -fPIE $<IF:$<BOOL:$<TARGET_PROPERTY:SHARED_EVENT_STATIC_PIE>>,-static-pie,-pie>)

if(SHARED_EVENT_SANITIZE)
    target_compile_options(shared_event_flags INTERFACE
        -fsanitize=${SHARED_EVENT_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer
        -O1 -g)
    target_link_options(shared_event_flags INTERFACE -fsanitize=${SHARED_EVENT_SANITIZE})
endif()

# The fuzz tree: everything built here (the layer's libraries and the fuzz targets) carries
# libFuzzer's coverage and AddressSanitizer with UndefinedBehaviorSanitizer; libFuzzer itself,
# -fsanitize=fuzzer, goes on the fuzz targets alone (tests/fuzz/). All of UBSan but its
# pointer-overflow check, which compares addresses: they differ from run to run (address space
# randomisation), libFuzzer's comparison tracing takes them as values to put in inputs, and a
# fixed run would then not be the same twice. ASan still catches any access out of bounds, and
# the asan preset's replay of the corpus keeps the check.
if(SHARED_EVENT_FUZZ)
    if(NOT CMAKE_C_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "SHARED_EVENT_FUZZ needs Clang, whose libFuzzer it uses "
                            "(the fuzz preset, or CC=clang CXX=clang++)")
    endif()
    foreach(_other SHARED_EVENT_BUILD_TESTS SHARED_EVENT_BUILD_BENCHMARKS SHARED_EVENT_STATIC_PIE)
        if(${_other})
            message(FATAL_ERROR "SHARED_EVENT_FUZZ builds the layer and its fuzz targets alone: "
                                "turn ${_other} off")
        endif()
    endforeach()
    if(SHARED_EVENT_SANITIZE)
        message(FATAL_ERROR "SHARED_EVENT_FUZZ chooses its own sanitizers (address,undefined): "
                            "leave SHARED_EVENT_SANITIZE empty")
    endif()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles([[
        #include <cstddef>
        #include <cstdint>
        extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }]]
        SHARED_EVENT_LIBFUZZER_LINKS)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_QUIET)
    if(NOT SHARED_EVENT_LIBFUZZER_LINKS)
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot link a program with -fsanitize=fuzzer: "
                            "libFuzzer is missing (Debian: apt-get install libclang-rt-14-dev, then "
                            "configure afresh)")
    endif()
    target_compile_options(shared_event_flags INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-sanitize=pointer-overflow -fno-omit-frame-pointer -O1 -g)
    target_link_options(shared_event_flags INTERFACE -fsanitize=address,undefined)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Hardening.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LinkChoices.cmake)
