# Debian's mips64el: 64-bit little-endian MIPS, n64 ABI (g++-mips64el-linux-gnuabi64), run under qemu-mips64el.
set(debian_triplet mips64el-linux-gnuabi64)
set(debian_processor mips64)
set(debian_qemu mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
