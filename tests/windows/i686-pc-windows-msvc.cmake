# 32-bit x86 Windows, the program's real target, with Clang's cl front end: for compiling the
# program's own code (src/driver/, src/shared_event/) on its WIN32 branch. There is no SDK
# here: the platform's headers are the stand-ins in include/ beside this file, and nothing is
# linked, so CMake's compiler checks build static libraries rather than programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

# One LLVM, never a mix: the highest version N that has a clang-cl, as clang-cl-N on PATH or
# /usr/lib/llvm-N/bin/clang-cl (Debian's clang-tools-N: Debian 12 has no unsuffixed
# clang-cl), with that N's llvm-lib, llvm-rc and llvm-nm (llvm-N).
set(llvm_versions "")
file(GLOB found /usr/lib/llvm-*/bin/clang-cl)
string(REPLACE ":" ";" path_dirs "$ENV{PATH}")
foreach(dir IN LISTS path_dirs)
    file(GLOB in_dir "${dir}/clang-cl-[0-9]*")
    list(APPEND found ${in_dir})
endforeach()
foreach(candidate IN LISTS found)
    if(candidate MATCHES "/llvm-([0-9]+)/bin/clang-cl$" OR candidate MATCHES "/clang-cl-([0-9]+)$")
        list(APPEND llvm_versions ${CMAKE_MATCH_1})
    endif()
endforeach()
if(NOT llvm_versions)
    message(FATAL_ERROR "no clang-cl-N on PATH nor /usr/lib/llvm-N/bin/clang-cl: install "
                        "clang-tools-N and llvm-N (Debian 12: clang-tools-14 llvm-14)")
endif()
list(SORT llvm_versions COMPARE NATURAL ORDER DESCENDING)
list(GET llvm_versions 0 llvm_version)
foreach(tool clang-cl llvm-lib llvm-rc llvm-nm)
    find_program(found_tool NAMES ${tool}-${llvm_version} NO_CACHE)
    if(NOT found_tool)
        find_program(found_tool NAMES ${tool} PATHS /usr/lib/llvm-${llvm_version}/bin
                     NO_DEFAULT_PATH NO_CACHE)
    endif()
    if(NOT found_tool)
        message(FATAL_ERROR "no ${tool} of LLVM ${llvm_version}, the highest with a clang-cl: "
                            "install clang-tools-${llvm_version} and llvm-${llvm_version}")
    endif()
    string(REPLACE "-" "_" name ${tool})
    set(llvm_${name} ${found_tool})
    unset(found_tool)
endforeach()

set(CMAKE_C_COMPILER ${llvm_clang_cl})
set(CMAKE_CXX_COMPILER ${llvm_clang_cl})
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_AR ${llvm_llvm_lib})
set(CMAKE_RC_COMPILER ${llvm_llvm_rc})
set(CMAKE_NM ${llvm_llvm_nm})
# For check_windows_build.sh, which reads the objects with the same LLVM: no option.
set(SHARED_EVENT_WINDOWS_NM ${llvm_llvm_nm} CACHE INTERNAL "llvm-nm of the LLVM that compiles")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# /X: no headers from the environment (INCLUDE, an installed toolchain); the stand-ins are
# searched as the platform's system headers would be.
set(windows_headers "${CMAKE_CURRENT_LIST_DIR}/include")
set(CMAKE_C_FLAGS_INIT "/X /imsvc ${windows_headers}")
set(CMAKE_CXX_FLAGS_INIT "/X /imsvc ${windows_headers}")
