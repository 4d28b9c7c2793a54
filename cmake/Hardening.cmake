# Hardening, decided here and nowhere else, onto shared_event_flags. A configuration is
# hardened when it is not a sanitizer build (nor the fuzz tree, which is one) and its flags
# optimise (Release, RelWithDebInfo, MinSizeRel, or None with a packager's -O2):
# _FORTIFY_SOURCE needs the optimiser, and an unoptimised build is a developer's.
#
# The packager's flags are CMAKE_<LANG>_FLAGS with CMAKE_<LANG>_FLAGS_<CONFIG> for the
# compile and CMAKE_EXE_LINKER_FLAGS with CMAKE_EXE_LINKER_FLAGS_<CONFIG> for the link (CMake
# reads CFLAGS, CXXFLAGS and LDFLAGS into them on the first configure only, and CPPFLAGS
# never, which is why debhelper merges it into CFLAGS and CXXFLAGS). They come first on the
# command line and the project's after them, so the project adds a feature only where they do
# not mention it, either way and in any spelling: after an opt-out such as -fno-stack-protector,
# -U_FORTIFY_SOURCE or -Wl,-z,lazy, the project's flag would undo it, and beside a packager's
# _FORTIFY_SOURCE, a second one is a "redefined" error under -Werror (GCC hands every -D to the
# preprocessor before every -Wp,). A flag the compiler does not accept for the target is never
# passed; -D and the linker's -z keywords need no such check.
#
# Every build also gets the build-path maps (-ffile-prefix-map), which keep the build's own
# paths out of the binary, for reproducible packages; and, unless the packager's link flags
# say otherwise, full RELRO and a stack that is not executable.
#
# Sets SHARED_EVENT_HARDENED, a generator expression that is 1 in the hardened
# configurations and 0 in the others, for the checks of the built program.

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
# flags do not count. The check compiles with the packager's flags too, and its result is
# kept under their digest: another set of flags, on a later configure, is checked anew.
function(shared_event_accepts lang flag out)
    string(MD5 digest "${CMAKE_${lang}_COMPILER} ${CMAKE_${lang}_COMPILER_TARGET} \
${CMAKE_${lang}_FLAGS} ${CMAKE_${lang}_FLAGS_DEBUG}")
    string(SUBSTRING "${digest}" 0 12 digest)
    string(MAKE_C_IDENTIFIER "SHARED_EVENT_${lang}_TAKES${flag}_${digest}" known)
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

# shared_event_passed_on(FLAGS WRAPPER OUT): the arguments that a tool the driver runs gets
# from the driver's FLAGS: the driver's own words, and what the tool's -W lists (WRAPPER p
# for the preprocessor, l for the linker: -Wl,-z,relro,-z,now) and -X pairs (-Xlinker -znow)
# hand on to it.
function(shared_event_passed_on flags wrapper out)
    separate_arguments(words UNIX_COMMAND "${flags}")
    set(pair_option -Xpreprocessor)
    if(wrapper STREQUAL l)
        set(pair_option -Xlinker)
    endif()
    set(arguments "")
    set(next_is_argument FALSE)
    foreach(word IN LISTS words)
        if(next_is_argument)
            list(APPEND arguments "${word}")
            set(next_is_argument FALSE)
        elseif(word STREQUAL pair_option)
            set(next_is_argument TRUE)
        elseif(word MATCHES "^-W${wrapper},(.*)$")
            string(REPLACE "," ";" listed "${CMAKE_MATCH_1}")
            list(APPEND arguments ${listed})
        else()
            list(APPEND arguments "${word}")
        endif()
    endforeach()
    set(${out} ${arguments} PARENT_SCOPE)
endfunction()

# shared_event_option_values(ARGUMENTS OPTION OUT): the values that the one-letter OPTION
# takes in ARGUMENTS, joined (-znow) or apart (-z now).
function(shared_event_option_values arguments option out)
    set(values "")
    set(next_is_value FALSE)
    foreach(argument IN LISTS arguments)
        if(next_is_value)
            list(APPEND values "${argument}")
            set(next_is_value FALSE)
        elseif(argument STREQUAL option)
            set(next_is_value TRUE)
        elseif(argument MATCHES "^${option}(.+)$")
            list(APPEND values "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${out} ${values} PARENT_SCOPE)
endfunction()

# shared_event_defines(FLAGS NAME OUT): OUT is true if compiler FLAGS define or undefine the
# macro NAME for the preprocessor, in any spelling (-DNAME=1, -U NAME,
# -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3, -Xpreprocessor -DNAME).
function(shared_event_defines flags name out)
    shared_event_passed_on("${flags}" p arguments)
    shared_event_option_values("${arguments}" -D defined)
    shared_event_option_values("${arguments}" -U undefined)
    list(TRANSFORM defined REPLACE "=.*$" "")
    set(${out} FALSE PARENT_SCOPE)
    if(name IN_LIST defined OR name IN_LIST undefined)
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# Each compiler feature: a regular expression that finds the packager's own choice of it,
# either way, in their flags, and the flag that turns it on. Control-flow protection exists
# only on x86 and branch protection only on arm64; the compiler check leaves out whichever
# the target lacks. _FORTIFY_SOURCE is judged by shared_event_defines, not by a pattern.
set(_features
    "^-f(no-)?stack-protector" -fstack-protector-strong
    "^-f(no-)?stack-clash-protection$" -fstack-clash-protection
    "^-f(no-)?cf-protection" -fcf-protection
    "^-mbranch-protection=" -mbranch-protection=standard)
# Each link feature: the -z keywords that are the packager's choice of it, either way, and
# the keyword the project adds where they give neither.
set(_link_features
    "relro|norelro" relro
    "now|lazy" now
    "execstack|noexecstack" noexecstack)

# Where a build type adds -g, the build's own paths would reach the binary; with link-time
# optimisation the link compiles too, so it is told the same.
set(_always -ffile-prefix-map=${PROJECT_BINARY_DIR}=. -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
foreach(_lang C CXX)
    foreach(_flag ${_always})
        shared_event_accepts(${_lang} ${_flag} _accepted)
        if(_accepted)
            target_compile_options(shared_event_flags INTERFACE
                $<$<COMPILE_LANGUAGE:${_lang}>:${_flag}>)
            target_link_options(shared_event_flags INTERFACE
                $<$<LINK_LANGUAGE:${_lang}>:${_flag}>)
        endif()
    endforeach()
endforeach()

set(_hardened_configs "")
foreach(_config ${_configs})
    string(TOUPPER "${_config}" _upper)
    set(_in_config $<CONFIG:${_config}>)

    shared_event_passed_on("${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${_upper}}" l
        _arguments)
    shared_event_option_values("${_arguments}" -z _keywords)
    set(_left ${_link_features})
    while(_left)
        list(POP_FRONT _left _packagers _keyword)
        set(_mentions ${_keywords})
        list(FILTER _mentions INCLUDE REGEX "^(${_packagers})$")
        if(NOT _mentions)
            target_link_options(shared_event_flags INTERFACE
                $<${_in_config}:-Wl,-z,${_keyword}>)
        endif()
    endwhile()

    if(SHARED_EVENT_SANITIZE OR SHARED_EVENT_FUZZ)
        continue()
    endif()
    set(_optimises FALSE)
    foreach(_lang C CXX)
        set(_given "${CMAKE_${_lang}_FLAGS} ${CMAKE_${_lang}_FLAGS_${_upper}}")
        separate_arguments(_words UNIX_COMMAND "${_given}")
        # The last -O option is the one that holds.
        set(_levels ${_words})
        list(FILTER _levels INCLUDE REGEX "^-O")
        set(_level "")
        if(_levels)
            list(POP_BACK _levels _level)
        endif()
        if(NOT _level MATCHES "^-O([1-3sz]|fast|g)?$")
            continue()
        endif()
        set(_optimises TRUE)
        set(_here $<AND:${_in_config},$<COMPILE_LANGUAGE:${_lang}>>)

        set(_left ${_features})
        while(_left)
            list(POP_FRONT _left _packagers _flag)
            set(_mentions ${_words})
            list(FILTER _mentions INCLUDE REGEX "${_packagers}")
            if(_mentions)
                continue()
            endif()
            shared_event_accepts(${_lang} ${_flag} _accepted)
            if(_accepted)
                target_compile_options(shared_event_flags INTERFACE $<${_here}:${_flag}>)
            endif()
        endwhile()

        shared_event_defines("${_given}" _FORTIFY_SOURCE _defined)
        if(NOT _defined)
            target_compile_options(shared_event_flags INTERFACE $<${_here}:-D_FORTIFY_SOURCE=2>)
        endif()
    endforeach()
    if(_optimises)
        list(APPEND _hardened_configs ${_config})
    endif()
endforeach()

if(_hardened_configs)
    string(REPLACE ";" "," _list "${_hardened_configs}")
    set(SHARED_EVENT_HARDENED "$<CONFIG:${_list}>")
else()
    set(SHARED_EVENT_HARDENED 0)
endif()
