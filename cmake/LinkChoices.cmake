# How the program (and the floor it is measured against) is linked:
#   default  a dynamically linked PIE, as distributions require, so the C library's fixes
#            reach it without a rebuild. It loads the C library alone (and, where the stack
#            guard is the loader's, the loader: tests/hardening/check_hardening.sh lists
#            each architecture's). It needs no unwinder (src/platform/kernel32/init_once_guard.c
#            says why) except on 32-bit ARM, where -static-libgcc links it in: loading
#            libgcc_s costs a run more than the rest of the program does (bench/README.md).
#   SHARED_EVENT_STATIC_PIE
#            a static PIE: no dynamic loader at start-up, address randomisation kept; for
#            users who want the fastest start and accept rebuilding for C library fixes.
# Sanitizer runtimes are linked dynamically by their compilers, so neither choice applies.

if(SHARED_EVENT_STATIC_PIE)
    if(SHARED_EVENT_SANITIZE)
        message(FATAL_ERROR "SHARED_EVENT_STATIC_PIE: sanitizer runtimes cannot be linked "
                            "statically; configure one or the other")
    endif()
    include(CheckCSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_c_source_compiles("int main(void) { return 0; }" SHARED_EVENT_CAN_LINK_STATIC_PIE)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT SHARED_EVENT_CAN_LINK_STATIC_PIE)
        message(FATAL_ERROR "SHARED_EVENT_STATIC_PIE: ${CMAKE_C_COMPILER} cannot link a static "
                            "PIE for this target (its C library has no rcrt1.o). Configure "
                            "without it for the default dynamic program.")
    endif()
endif()

function(shared_event_link_choices target)
    if(SHARED_EVENT_SANITIZE)
        return()
    endif()

    if(SHARED_EVENT_STATIC_PIE)
        # -static-pie in place of -pie (CompilerOptions.cmake).
        set_property(TARGET ${target} PROPERTY SHARED_EVENT_STATIC_PIE ON)
    else()
        # --as-needed: the program uses nothing of libstdc++ or libm, which Clang's driver
        # would otherwise have every run load.
        # --exclude-libs,ALL: nothing that the static libraries define is exported. The
        # linker exports an executable's definition of any symbol that a shared library in
        # the link defines too, so that it stands for that symbol in the whole process: the
        # runtime's wprintf and __wprintf_chk, which are the C library's names, would replace
        # the C library's for every library the process loads. They are the program's own;
        # its code still calls them, directly.
        target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--exclude-libs,ALL)
        # The unwinder linked in on 32-bit ARM, the one target where the program needs it
        # (src/platform/kernel32/init_once_guard.c says why); elsewhere the option would
        # change nothing.
        if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
            target_link_options(${target} PRIVATE -static-libgcc)
        endif()
    endif()
endfunction()
