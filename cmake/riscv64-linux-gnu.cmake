# Debian's riscv64: 64-bit RISC-V (g++-riscv64-linux-gnu), run under qemu-riscv64.
set(debian_triplet riscv64-linux-gnu)
set(debian_processor riscv64)
set(debian_qemu riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
