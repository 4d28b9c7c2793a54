# Run by cpack once it has installed the package's files into its staging folder
# (CPACK_PRE_BUILD_SCRIPTS): every folder there gets Debian's 0755. The install makes the
# folders it needs with mkdir, whose mode the caller's umask cuts down even where
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS is set (under umask 0027, drwxr-x---); the files
# have their modes from the install rules, whatever the umask.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(folders "")
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        list(APPEND folders "${entry}")
    endif()
endforeach()
if(folders)
    file(CHMOD ${folders} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
