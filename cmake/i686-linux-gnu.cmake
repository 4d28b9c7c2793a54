# Debian's i386: 32-bit x86 (g++-i686-linux-gnu), its baseline processor, so the program runs
# on any processor Debian's i386 port runs on. An x86-64 host runs its programs itself, with
# libc6-i386 (and lib32stdc++6 for the tests), so no emulator.
set(debian_triplet i686-linux-gnu)
set(debian_processor i686)
set(debian_qemu "")
set(debian_multiarch i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
