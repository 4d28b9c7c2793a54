# Flags for everything the project builds (GoogleTest from source is configured before
# this, so its own code keeps its own flags): warnings, position independence, the hardening
# of optimised builds (Hardening.cmake) and the program's link (LinkChoices.cmake). The
# cl-style front ends (Windows) take options of their own.

if(MSVC)
    include(${CMAKE_CURRENT_LIST_DIR}/CompilerOptionsMsvc.cmake)
    return()
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
                    -Wcast-qual -Wformat=2 $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(SHARED_EVENT_WERROR)
    add_compile_options(-Werror)
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

if(SHARED_EVENT_SANITIZE)
    add_compile_options(-fsanitize=${SHARED_EVENT_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -O1 -g)
    add_link_options(-fsanitize=${SHARED_EVENT_SANITIZE})
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Hardening.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LinkChoices.cmake)
