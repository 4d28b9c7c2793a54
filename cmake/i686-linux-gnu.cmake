# 32-bit x86 on an x86-64 Debian host, with g++-multilib: the compilers' -m32 default,
# Debian's i386 baseline, so the program runs on any processor Debian's i386 port runs on.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
