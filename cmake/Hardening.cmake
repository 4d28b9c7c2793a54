# Hardening, decided here and nowhere else. A configuration is hardened when it is not a
# sanitizer build and its flags optimise (Release, RelWithDebInfo, MinSizeRel, or None with a
# packager's -O2): _FORTIFY_SOURCE needs the optimiser, and an unoptimised build is a
# developer's.
#
# The packager's flags (CFLAGS and CXXFLAGS, with CPPFLAGS merged in as debhelper does, and
# LDFLAGS) come first on the command line and the project's after them, so the project adds
# a feature only when the packager's flags do not mention it at all: a flag after an opt-out
# such as -fno-stack-protector or -U_FORTIFY_SOURCE would undo it. A flag the compiler does
# not accept for the target is never passed.
#
# Every build also gets the build-path maps (-ffile-prefix-map), which keep the build's own
# paths out of the binary, for reproducible packages.
#
# Sets SHARED_EVENT_HARDENED, a generator expression that is 1 in the hardened
# configurations and 0 in the others, for the checks of the built program.

include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
# Clang only warns about a flag that means nothing for the target (-mbranch-protection on
# x86): a warning there is a refusal. Compiled, not linked, so the link's own warnings about
# compile-only flags do not count.
set(CMAKE_REQUIRED_FLAGS -Werror)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The configurations this build can make.
get_property(_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(_multi_config)
    set(_configs ${CMAKE_CONFIGURATION_TYPES})
else()
    set(_configs ${CMAKE_BUILD_TYPE})
endif()

# Each feature: a regular expression that finds the packager's own choice of it, either way,
# and the flag that turns it on. Control-flow protection exists only on x86 and branch
# protection only on arm64; the compiler check leaves out whichever the target lacks.
set(_features
    "-f(no-)?stack-protector" -fstack-protector-strong
    "-f(no-)?stack-clash-protection" -fstack-clash-protection
    "-f(no-)?cf-protection" -fcf-protection
    "-mbranch-protection=" -mbranch-protection=standard
    "-[DU] ?_FORTIFY_SOURCE" -D_FORTIFY_SOURCE=2)

# shared_event_accepts(LANG FLAG OUT): OUT is true if LANG's compiler takes FLAG.
function(shared_event_accepts lang flag out)
    string(MAKE_C_IDENTIFIER "SHARED_EVENT_${lang}_HAS${flag}" known)
    if(lang STREQUAL C)
        check_c_compiler_flag(${flag} ${known})
    else()
        check_cxx_compiler_flag(${flag} ${known})
    endif()
    set(${out} ${${known}} PARENT_SCOPE)
endfunction()

# Where a build type adds -g, the build's own paths would reach the binary; with link-time
# optimisation the link compiles too, so it is told the same.
set(_always -ffile-prefix-map=${PROJECT_BINARY_DIR}=. -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)

set(_hardened_configs "")
foreach(_lang C CXX)
    foreach(_flag ${_always})
        shared_event_accepts(${_lang} ${_flag} _accepted)
        if(_accepted)
            add_compile_options($<$<COMPILE_LANGUAGE:${_lang}>:${_flag}>)
            add_link_options($<$<LINK_LANGUAGE:${_lang}>:${_flag}>)
        endif()
    endforeach()
endforeach()

if(NOT SHARED_EVENT_SANITIZE)
    foreach(_config ${_configs})
        string(TOUPPER "${_config}" _upper)
        set(_optimises FALSE)
        foreach(_lang C CXX)
            set(_given " ${CMAKE_${_lang}_FLAGS} ${CMAKE_${_lang}_FLAGS_${_upper}} ")
            # The last -O option is the one that holds.
            set(_level "")
            string(REGEX MATCHALL " -O[^ ]*" _levels "${_given}")
            if(_levels)
                list(POP_BACK _levels _level)
            endif()
            if(_level MATCHES "^ -O([1-3sz]|fast|g)?$")
                set(_optimises TRUE)
            else()
                continue()
            endif()
            set(_left ${_features})
            while(_left)
                list(POP_FRONT _left _packagers _flag)
                if(_given MATCHES " ${_packagers}")
                    continue()
                endif()
                shared_event_accepts(${_lang} ${_flag} _accepted)
                if(_accepted)
                    add_compile_options(
                        $<$<AND:$<CONFIG:${_config}>,$<COMPILE_LANGUAGE:${_lang}>>:${_flag}>)
                endif()
            endwhile()
        endforeach()
        if(_optimises)
            list(APPEND _hardened_configs ${_config})
        endif()
    endforeach()
endif()

# Full RELRO and no executable stack for every build: the packager's LDFLAGS may say the
# same, which repeats nothing harmful, and nothing negates them.
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)

unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)

if(_hardened_configs)
    string(REPLACE ";" "," _list "${_hardened_configs}")
    set(SHARED_EVENT_HARDENED "$<CONFIG:${_list}>")
else()
    set(SHARED_EVENT_HARDENED 0)
endif()
