# GoogleTest: Debian's installed build, or, for another architecture, built here from the
# sources Debian's googletest package installs.
if(SHARED_EVENT_GTEST_FROM_SOURCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # GCC 12 reports a false -Wrestrict inside GoogleTest's own sources at -O3.
    target_compile_options(gtest PRIVATE -Wno-restrict)
    if(NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)
