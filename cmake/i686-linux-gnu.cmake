# 32-bit x86 on an x86-64 Debian host, with g++-multilib. SSE2, as the platform's own
# compiler assumes for 32-bit x86 by default: the start-up's widening of the environment
# runs in vector registers then (bench/README.md has the figures).
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
