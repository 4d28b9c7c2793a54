# shared_event_release_date(FORMAT OUT): the release's date (SHARED_EVENT_RELEASE_EPOCH) in
# string(TIMESTAMP)'s FORMAT, in UTC, for the manual page and the changelog. string(TIMESTAMP)
# reads SOURCE_DATE_EPOCH, so the release's own epoch is set for the call alone (the
# environment is the whole configure's, not the function's).
function(shared_event_release_date format out)
    set(caller_has_epoch FALSE)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(caller_has_epoch TRUE)
        set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${SHARED_EVENT_RELEASE_EPOCH})
    string(TIMESTAMP date "${format}" UTC)
    if(caller_has_epoch)
        set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
    else()
        unset(ENV{SOURCE_DATE_EPOCH})
    endif()
    set(${out} "${date}" PARENT_SCOPE)
endfunction()
