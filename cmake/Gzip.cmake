# Files installed compressed, as Debian installs manual pages and changelogs: gzip -9 -n, so
# that no name or time stamp goes inside and the same file compresses to the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)

# shared_event_gzip(TARGET FILE): FILE.gz beside FILE (a path in the build tree), made by
# TARGET as part of the default build.
function(shared_event_gzip target file)
    add_custom_command(OUTPUT ${file}.gz
        COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${file}
        DEPENDS ${file}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()
