# Debian's ppc64el: 64-bit little-endian POWER8 (g++-powerpc64le-linux-gnu), run under qemu-ppc64le.
set(debian_triplet powerpc64le-linux-gnu)
set(debian_processor ppc64le)
set(debian_qemu ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
