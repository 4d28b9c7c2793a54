# 32-bit x86 Windows, the program's real target, with Clang's cl front end: for compiling the
# program's own code (src/driver/, src/shared_event/) on its WIN32 branch. There is no SDK
# here: the platform's headers are the stand-ins under tests/windows/include, and nothing is
# linked, so CMake's compiler checks build static libraries rather than programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_CXX_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_AR llvm-lib-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# /X: no headers from the environment (INCLUDE, an installed toolchain); the stand-ins are
# searched as the platform's system headers would be.
set(windows_headers "${CMAKE_CURRENT_LIST_DIR}/../tests/windows/include")
set(CMAKE_C_FLAGS_INIT "/X /imsvc ${windows_headers}")
set(CMAKE_CXX_FLAGS_INIT "/X /imsvc ${windows_headers}")
