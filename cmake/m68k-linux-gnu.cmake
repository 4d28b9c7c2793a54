# Debian's m68k port: 32-bit big-endian Motorola 68020+ (g++-m68k-linux-gnu), run under
# qemu-m68k. Its ABI aligns a pointer, and a 32-bit int, to 2 bytes only.
set(debian_triplet m68k-linux-gnu)
set(debian_processor m68k)
set(debian_qemu m68k)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
