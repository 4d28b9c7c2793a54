# Debian's s390x: 64-bit big-endian IBM Z (g++-s390x-linux-gnu), run under qemu-s390x.
set(debian_triplet s390x-linux-gnu)
set(debian_processor s390x)
set(debian_qemu s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
