# Flags for the MSVC front ends (cl, and clang-cl on the Windows target). Warnings are spelled
# as cl spells them; /W4, not /Wall, which clang-cl takes as -Weverything. The GNU warning set
# and the Linux hardening and link choices have no meaning here.
if(SHARED_EVENT_SANITIZE)
    message(FATAL_ERROR "SHARED_EVENT_SANITIZE is for the Linux builds only")
endif()

add_compile_options(/W4)
if(SHARED_EVENT_WERROR)
    add_compile_options(/WX)
endif()

# The Linux link choices (cmake/LinkChoices.cmake) have no counterpart: the toolchain's own
# link defaults stand.
function(shared_event_link_choices target)
endfunction()
