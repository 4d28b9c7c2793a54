# Debian's armel: 32-bit ARMv5T, soft floating point (g++-arm-linux-gnueabi), run under qemu-arm.
set(debian_triplet arm-linux-gnueabi)
set(debian_processor armv5tel)
set(debian_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
