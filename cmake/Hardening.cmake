# Hardening, decided here and nowhere else, onto shared_event_flags.
#
# Who hardens. A packager who gives flags has chosen their hardening: the project then adds none
# of its own, and does not read theirs. They gave flags when, after project(), CMAKE_C_FLAGS,
# CMAKE_CXX_FLAGS or CMAKE_EXE_LINKER_FLAGS holds anything, or a configuration's own
# (CMAKE_<LANG>_FLAGS_<CONFIG>, CMAKE_EXE_LINKER_FLAGS_<CONFIG>) is not CMake's default for it
# (Fedora passes -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG). CMake fills the first three from CFLAGS,
# CXXFLAGS and LDFLAGS on a tree's first configure (never from CPPFLAGS, which debhelper merges
# into CFLAGS and CXXFLAGS), and -D sets any of them on any configure. It is decided anew on
# each configure, from what the cache holds then: -DCMAKE_CXX_FLAGS= on a later configure
# clears a CXXFLAGS that the first one read. SHARED_EVENT_HARDENING=ON adds the project's
# hardening whatever the flags, OFF never (and YES, TRUE, Y, 1, NO, FALSE, N, 0, in any case, as
# for CMake's own switches); AUTO, the default, or empty, decides as above. Configure says in
# one line which it took, and why.
#
# The project's hardening: at the link, in every configuration, full RELRO, immediate binding
# and a stack that is not executable; at the compile, in the configurations that optimise
# (Release, RelWithDebInfo, MinSizeRel, and None where a packager's flags are given, since its
# optimisation is theirs) unless it is a sanitizer build (or the fuzz tree, which is one), the
# strong stack protector, stack-clash protection, control-flow protection where the target has
# it, and _FORTIFY_SOURCE at least 2, which needs the optimiser: an unoptimised build is a
# developer's. A higher level that the compiler or the packager's flags define is kept.
# A compiler flag that the compiler refuses for the target (-fcf-protection but on x86,
# -mbranch-protection but on arm64) is left out.
#
# Whoever hardens, every build gets the build-path maps (-ffile-prefix-map), which keep the
# build's own paths out of the binary, for reproducible packages.
#
# Sets SHARED_EVENT_HARDENING_OF, a generator expression for the check of the built program
# (tests/hardening/): in each configuration, "project" (all of the project's hardening),
# "link" (its link's alone) or "given" (none of it: what the packager's flags ask for).

include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)

# The configurations this build can make.
get_property(_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(_multi_config)
    set(_configs ${CMAKE_CONFIGURATION_TYPES})
else()
    set(_configs ${CMAKE_BUILD_TYPE})
endif()

# shared_event_accepts(LANG FLAG OUT): OUT is true if LANG's compiler takes FLAG. Clang only
# warns about a flag that means nothing for the target (-mbranch-protection on x86), so a
# warning is a refusal; compiled, not linked, so the link's own warnings about compile-only
# flags do not count.
function(shared_event_accepts lang flag out)
    string(MAKE_C_IDENTIFIER "SHARED_EVENT_${lang}_TAKES${flag}" known)
    set(CMAKE_REQUIRED_FLAGS -Werror)
    set(CMAKE_REQUIRED_QUIET ON)
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
    if(lang STREQUAL C)
        check_c_compiler_flag(${flag} ${known})
    else()
        check_cxx_compiler_flag(${flag} ${known})
    endif()
    set(${out} ${${known}} PARENT_SCOPE)
endfunction()

# Where a build type adds -g, the build's own paths would reach the binary; with link-time
# optimisation the link compiles too, so it is told the same.
set(_maps -ffile-prefix-map=${PROJECT_BINARY_DIR}=. -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
foreach(_lang C CXX)
    foreach(_flag ${_maps})
        shared_event_accepts(${_lang} ${_flag} _accepted)
        if(_accepted)
            target_compile_options(shared_event_flags INTERFACE
                $<$<COMPILE_LANGUAGE:${_lang}>:${_flag}>)
            target_link_options(shared_event_flags INTERFACE
                $<$<LINK_LANGUAGE:${_lang}>:${_flag}>)
        endif()
    endforeach()
endforeach()

# The packager's flags, each as NAME=VALUE.
set(_given "")
foreach(_variable CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS)
    string(STRIP "${${_variable}}" _value)
    if(NOT _value STREQUAL "")
        list(APPEND _given "${_variable}=${_value}")
    endif()
endforeach()
foreach(_config ${_configs})
    string(TOUPPER "${_config}" _upper)
    foreach(_variable CMAKE_C_FLAGS_${_upper} CMAKE_CXX_FLAGS_${_upper}
                      CMAKE_EXE_LINKER_FLAGS_${_upper})
        string(STRIP "${${_variable}_INIT}" _default)
        if(NOT "${${_variable}}" STREQUAL _default)
            list(APPEND _given "${_variable}=${${_variable}}")
        endif()
    endforeach()
endforeach()
if(_given)
    list(POP_FRONT _given _shown)
    list(TRANSFORM _given REPLACE "=.*$" "")
    list(PREPEND _given "${_shown}")
    list(JOIN _given ", " _shown)
endif()

# The option: AUTO, or a boolean as CMake names one (not IGNORE, NOTFOUND or another number),
# in any case; empty is AUTO, the default, as for a packager's
# -DSHARED_EVENT_HARDENING=$(UNSET_VARIABLE).
string(TOUPPER "${SHARED_EVENT_HARDENING}" _choice)
if(_choice MATCHES "^(AUTO|)$")
    set(_choice AUTO)
elseif(_choice MATCHES "^(ON|YES|TRUE|Y|1)$")
    set(_choice ON)
elseif(_choice MATCHES "^(OFF|NO|FALSE|N|0)$")
    set(_choice OFF)
else()
    message(FATAL_ERROR "SHARED_EVENT_HARDENING is AUTO (or empty, the same), or a boolean as "
                        "CMake spells one (ON/OFF, YES/NO, TRUE/FALSE, Y/N, 1/0, in any case), not "
                        "'${SHARED_EVENT_HARDENING}'")
endif()
set(_auto "")
if(SHARED_EVENT_HARDENING STREQUAL "")
    set(_auto "SHARED_EVENT_HARDENING empty, so AUTO: ")
endif()
if(_choice STREQUAL AUTO AND _given)
    set(_taken OFF)
    set(_why "${_auto}the packager gave flags (${_shown}); -DSHARED_EVENT_HARDENING=ON to add the \
project's own")
elseif(_choice STREQUAL AUTO)
    set(_taken ON)
    set(_why "${_auto}no packager flags given; -DSHARED_EVENT_HARDENING=OFF for none of it")
else()
    set(_taken ${_choice})
    set(_why "SHARED_EVENT_HARDENING=${SHARED_EVENT_HARDENING}")
    if(_given)
        string(APPEND _why ", beside the packager's flags (${_shown})")
    endif()
endif()

set(_compile_features -fstack-protector-strong -fstack-clash-protection -fcf-protection
                      -mbranch-protection=standard)
set(_link_features relro now noexecstack)
# _FORTIFY_SOURCE at least 2, by a header included before each source: it sees the level that the
# compiler and the command line define, and raises a lower one alone, so that a toolchain's
# default of 3 or a packager's -D_FORTIFY_SOURCE=3 beside SHARED_EVENT_HARDENING=ON holds.
set(_fortify ${CMAKE_CURRENT_LIST_DIR}/FortifySource.h)
set(_project_configs "")
set(_link_configs "")
if(_taken)
    foreach(_config ${_configs})
        set(_in_config $<CONFIG:${_config}>)
        foreach(_keyword ${_link_features})
            target_link_options(shared_event_flags INTERFACE $<${_in_config}:-Wl,-z,${_keyword}>)
        endforeach()
        string(TOUPPER "${_config}" _upper)
        if(SHARED_EVENT_SANITIZE OR SHARED_EVENT_FUZZ
           OR NOT (_upper MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$"
                   OR (_upper STREQUAL NONE AND _given)))
            list(APPEND _link_configs ${_config})
            continue()
        endif()
        list(APPEND _project_configs ${_config})
        foreach(_lang C CXX)
            set(_here $<AND:${_in_config},$<COMPILE_LANGUAGE:${_lang}>>)
            foreach(_flag ${_compile_features})
                shared_event_accepts(${_lang} ${_flag} _accepted)
                if(_accepted)
                    target_compile_options(shared_event_flags INTERFACE $<${_here}:${_flag}>)
                endif()
            endforeach()
            target_compile_options(shared_event_flags INTERFACE
                "$<${_here}:SHELL:-include \"${_fortify}\">")
        endforeach()
    endforeach()
endif()

# The line configure prints.
set(_what off)
if(_taken)
    set(_what on)
endif()
if(_link_configs)
    list(JOIN _link_configs ", " _list)
    if(SHARED_EVENT_SANITIZE OR SHARED_EVENT_FUZZ)
        string(APPEND _what " (at the link alone: a sanitizer build)")
    else()
        string(APPEND _what " (at the link alone in ${_list}: it does not optimise)")
    endif()
endif()
message(STATUS "shared-event hardening: ${_what}: ${_why}")

# $<CONFIG:> of an empty list would hold for an empty build type.
set(_project 0)
set(_link 0)
if(_project_configs)
    string(REPLACE ";" "," _project_configs "${_project_configs}")
    set(_project $<CONFIG:${_project_configs}>)
endif()
if(_link_configs)
    string(REPLACE ";" "," _link_configs "${_link_configs}")
    set(_link $<CONFIG:${_link_configs}>)
endif()
set(SHARED_EVENT_HARDENING_OF "$<IF:${_project},project,$<IF:${_link},link,given>>")
