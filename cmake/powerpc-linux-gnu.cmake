# Debian's powerpc port: 32-bit big-endian POWER (g++-powerpc-linux-gnu), run under qemu-ppc.
set(debian_triplet powerpc-linux-gnu)
set(debian_processor ppc)
set(debian_qemu ppc)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
