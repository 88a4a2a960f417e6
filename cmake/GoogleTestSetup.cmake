# Finds GoogleTest for the tests. Sets NG2ORV_TESTS_BUILT to ON when the tests
# can be built, and says in one line which way it went: without GoogleTest the
# build goes on with the program alone.
#
# A native build uses the installed GoogleTest (on Debian: libgtest-dev). A
# cross build cannot, since that one is built for the build machine: it builds
# GoogleTest from source (on Debian: googletest, in /usr/src/googletest).
set(NG2ORV_TESTS_BUILT OFF)
if(NOT NG2ORV_TESTS)
  message(STATUS "Tests: not built (NG2ORV_TESTS=OFF)")
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  set(NG2ORV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
  if(NOT EXISTS ${NG2ORV_GTEST_SOURCE}/CMakeLists.txt)
    message(STATUS "Tests: not built, no GoogleTest sources in ${NG2ORV_GTEST_SOURCE} "
                   "(Debian: apt-get install googletest; or -DNG2ORV_TESTS=OFF)")
    return()
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${NG2ORV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Built with its own flags, not with the project's warnings.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  message(STATUS "Tests: built, with GoogleTest from ${NG2ORV_GTEST_SOURCE}")
else()
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(STATUS "Tests: not built, GoogleTest not found "
                   "(Debian: apt-get install libgtest-dev; or -DNG2ORV_TESTS=OFF)")
    return()
  endif()
  message(STATUS "Tests: built, with GoogleTest ${GTest_VERSION}")
endif()
set(NG2ORV_TESTS_BUILT ON)
