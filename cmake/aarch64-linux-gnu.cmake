# Debian's arm64: 64-bit ARM (g++-aarch64-linux-gnu), run under qemu-aarch64.
set(debian_triplet aarch64-linux-gnu)
set(debian_processor aarch64)
set(debian_qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
