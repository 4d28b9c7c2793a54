# Flags for the MSVC front ends (cl, and clang-cl on the Windows target). Warnings are spelled
# as cl spells them; /W4, not /Wall, which clang-cl takes as -Weverything. The GNU warning set
# and the Linux hardening and link choices have no meaning here.
foreach(linux_only SHARED_EVENT_SANITIZE SHARED_EVENT_STATIC_PIE SHARED_EVENT_FUZZ)
    if(${linux_only})
        message(FATAL_ERROR "${linux_only} is for the Linux builds only")
    endif()
endforeach()

target_compile_options(shared_event_flags INTERFACE /W4 $<$<BOOL:${SHARED_EVENT_WERROR}>:/WX>)

# The Linux link choices (cmake/LinkChoices.cmake) have no counterpart: the toolchain's own
# link defaults stand.
function(shared_event_link_choices target)
endfunction()
