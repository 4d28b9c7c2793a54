# Debian's armhf: 32-bit ARMv7 with hardware floating point (g++-arm-linux-gnueabihf), run under qemu-arm.
set(debian_triplet arm-linux-gnueabihf)
set(debian_processor armv7l)
set(debian_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
