# Debian's mipsel: 32-bit little-endian MIPS, o32 ABI (g++-mipsel-linux-gnu), run under qemu-mipsel.
set(debian_triplet mipsel-linux-gnu)
set(debian_processor mips)
set(debian_qemu mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
