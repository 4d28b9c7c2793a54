# Shared by the toolchain files: Debian's cross toolchain for the triplet they name, its
# binutils and the libraries under /usr/<triplet>. Set before including:
#   debian_triplet    the GNU triplet, as Debian's cross packages name it
#   debian_processor  CMAKE_SYSTEM_PROCESSOR for it
#   debian_qemu       qemu-user's name for it, or empty where the host runs its programs
#   debian_multiarch  (optional) the multiarch tuple of its library folders, where it is not
#                     the triplet
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${debian_processor})
set(CMAKE_C_COMPILER /usr/bin/${debian_triplet}-gcc)
set(CMAKE_CXX_COMPILER /usr/bin/${debian_triplet}-g++)
if(NOT debian_multiarch)
    set(debian_multiarch ${debian_triplet})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${debian_multiarch})
# The target's binutils: the host's objdump cannot read another architecture's code.
set(CMAKE_AR /usr/bin/${debian_triplet}-ar)
set(CMAKE_RANLIB /usr/bin/${debian_triplet}-ranlib)
set(CMAKE_OBJDUMP /usr/bin/${debian_triplet}-objdump)
set(CMAKE_READELF /usr/bin/${debian_triplet}-readelf)
set(CMAKE_STRIP /usr/bin/${debian_triplet}-strip)
set(CMAKE_NM /usr/bin/${debian_triplet}-nm)

# Libraries and packages come from the target's tree only, never the host's; programs
# (strace, gzip, lintian) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${debian_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user runs the target's programs without the host's binfmt registration; -L gives it
# the target's dynamic loader and libraries.
if(debian_qemu)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${debian_qemu}-static -L /usr/${debian_triplet})
endif()
