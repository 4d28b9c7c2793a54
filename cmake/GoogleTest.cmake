# GoogleTest: Debian's installed build, or, for another architecture, built here from the
# sources Debian's googletest package installs (SHARED_EVENT_GTEST_SOURCE_DIR). Built from
# source, it keeps its own flags: shared_event_flags is the project's own targets' alone.
if(SHARED_EVENT_GTEST_FROM_SOURCE)
    if(NOT EXISTS ${SHARED_EVENT_GTEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "SHARED_EVENT_GTEST_FROM_SOURCE: no GoogleTest sources in "
                            "${SHARED_EVENT_GTEST_SOURCE_DIR} (apt-get install googletest, or "
                            "set SHARED_EVENT_GTEST_SOURCE_DIR)")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${SHARED_EVENT_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                     EXCLUDE_FROM_ALL SYSTEM)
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
