# The Debian package, made by CPack from the install rules: `cpack -G DEB` in a build
# directory gives shared-event_<version>_<architecture>.deb with the program, its manual
# page, and the copyright file and changelog of packaging/. packaging/cpack_project.cmake.in
# holds what CPack decides when it runs: time stamps and the dependencies' look-up.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME shared-event)
set(CPACK_PACKAGE_VENDOR "shared-event maintainers")
set(CPACK_PACKAGE_CONTACT "${SHARED_EVENT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The package's description has its home here: the debhelper fixture's debian/control gives
# the same, which packaging.debhelper compares. Wrapped as a Debian description is; the quotes and parentheses reach the control file as
# they stand only when CPack is told to pass its variables verbatim.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_DESCRIPTION [=[
shared-event obtains the process's one shared event object through the
platform's one-time initialization and prints a line on standard output for
each platform call it makes: "CreateEvent() is OK" and then
"InitOnceExecuteOnce() is OK...", or, if the event cannot be created, two
failure lines with the platform's last-error codes. It reads no argument,
environment variable, file or setting, and its exit status is always 0.

The program is written for Windows; this build runs it on a small stand-in
for the platform's kernel services and runtime, built into the program.]=])
set(CPACK_STRIP_FILES ON)
# The package's folders get Debian's 0755 whatever the umask cpack runs under (the install's
# own default for them, CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS, is cut down by it); the
# files have their modes from the install rules.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/staging_modes.cmake)

# One package of the plain install's program and manual page (the unnamed component) and
# the package's own files (deb), without the plain install's licence file.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SHARED_EVENT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends, from the libraries the program loads (dpkg-shlibdeps). Without dpkg-shlibdeps,
# CPack says only that it uses no dependencies of its own, and the package's Depends is empty.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(NOT DPKG_SHLIBDEPS_PROGRAM AND NOT SHARED_EVENT_STATIC_PIE)
    message(WARNING "dpkg-shlibdeps not found (apt-get install dpkg-dev): a Debian package made "
                    "by cpack here would have no Depends")
endif()

# The package's architecture is the program's, not the build machine's: Debian's name for
# the toolchain's target triplet. Worked out here alone: the package checks are given it. A
# native build may take the build machine's (dpkg --print-architecture) where the triplet
# gives none; a cross build that has none gets no package: cpack refuses rather than label it
# with the build machine's.
find_program(DPKG_ARCHITECTURE_PROGRAM dpkg-architecture)
find_program(DPKG_PROGRAM dpkg)
set(SHARED_EVENT_DEB_ARCH "")
set(SHARED_EVENT_BUILD_DEB_ARCH "")
if(DPKG_PROGRAM)
    execute_process(COMMAND ${DPKG_PROGRAM} --print-architecture
                    OUTPUT_VARIABLE SHARED_EVENT_BUILD_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
endif()
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    set(deb_arch_unknown "the toolchain names no target triplet (CMAKE_LIBRARY_ARCHITECTURE)")
elseif(NOT DPKG_ARCHITECTURE_PROGRAM)
    set(deb_arch_unknown "dpkg-architecture not found (apt-get install dpkg-dev)")
else()
    execute_process(COMMAND ${DPKG_ARCHITECTURE_PROGRAM} -t${CMAKE_LIBRARY_ARCHITECTURE}
                            -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE SHARED_EVENT_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_VARIABLE refusal RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT SHARED_EVENT_DEB_ARCH MATCHES "^[a-z0-9][a-z0-9-]*$")
        # Its first line, without what would end a quoted string in cpack_project.cmake.in.
        string(REGEX REPLACE "\n.*" "" refusal "${refusal}")
        string(REGEX REPLACE "[\"\\$@;]" "'" refusal "${refusal}")
        set(deb_arch_unknown
            "dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} gives none (${status}: ${refusal})")
        set(SHARED_EVENT_DEB_ARCH "")
    endif()
endif()
if(NOT SHARED_EVENT_DEB_ARCH AND NOT CMAKE_CROSSCOMPILING AND SHARED_EVENT_BUILD_DEB_ARCH)
    message(STATUS "shared-event package: architecture ${SHARED_EVENT_BUILD_DEB_ARCH}, the "
                   "build machine's, for this native build: ${deb_arch_unknown}")
    set(SHARED_EVENT_DEB_ARCH ${SHARED_EVENT_BUILD_DEB_ARCH})
elseif(NOT SHARED_EVENT_DEB_ARCH)
    message(STATUS "shared-event package: no Debian architecture for the program: "
                   "${deb_arch_unknown}; cpack will refuse to make a package")
endif()
# Why there is none, for the checks that need it (common.sh's architecture_known).
set(SHARED_EVENT_NO_DEB_ARCH "")
if(NOT SHARED_EVENT_DEB_ARCH)
    set(SHARED_EVENT_NO_DEB_ARCH "${deb_arch_unknown}")
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${SHARED_EVENT_DEB_ARCH}")

# Where cpack finds the program it packages, for the cross Depends (cpack_project.cmake.in).
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CMakeFiles/shared-event-program-$<CONFIG>.txt
     CONTENT "$<TARGET_FILE:shared-event>")

configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack_project.cmake.in
               ${PROJECT_BINARY_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)

# No source package: CPack's would gather the whole source folder, build trees and packages
# included. A release tarball is `git archive` of a tag (docs/packaging.md).
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CMakeFiles/CPackSourceConfig.unused)

include(CPack)
