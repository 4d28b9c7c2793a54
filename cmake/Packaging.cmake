# The Debian package, made by CPack from the install rules: `cpack -G DEB` in a release build
# directory gives shared-event_<version>_<architecture>.deb with the program, its manual
# page, and the copyright file, changelog and lintian override of packaging/.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME shared-event)
set(CPACK_PACKAGE_VENDOR "shared-event maintainers")
set(CPACK_PACKAGE_CONTACT "${SHARED_EVENT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Wrapped as a Debian description is; the quotes and parentheses reach the control file as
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
for the platform's kernel services and runtime, linked into one static
executable.]=])
set(CPACK_STRIP_FILES ON)

# One package of the plain install's program and manual page (the unnamed component) and
# the package's own files (deb), without the plain install's licence file.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SHARED_EVENT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The program is linked statically: it depends on no other package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# CPack would take the host's architecture; a 32-bit build on an x86-64 host is i386.
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "i386-linux-gnu")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()

include(CPack)
