# GoogleTest for the unit suites. Debian's packaged libgtest is built for
# 64-bit Linux only, so 32-bit and cross builds compile it from its sources
# (Debian: googletest, in /usr/src/googletest) with this build's own flags.
#
# Defines GTest::gtest and GTest::gtest_main either way.
if(TARGET GTest::gtest)
  return()
endif()

set(_astrada_gtest_default OFF)
if(CMAKE_CROSSCOMPILING OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_astrada_gtest_default ON)
endif()
option(ASTRADA_GTEST_FROM_SOURCE "Build GoogleTest from its sources instead of using the installed one"
  ${_astrada_gtest_default})
set(ASTRADA_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's source tree")

if(NOT ASTRADA_GTEST_FROM_SOURCE)
  find_package(GTest REQUIRED)
  return()
endif()

if(NOT EXISTS "${ASTRADA_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${ASTRADA_GTEST_SOURCE_DIR} "
    "(Debian: apt-get install googletest), or set ASTRADA_GTEST_SOURCE_DIR")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest goes into the test programs statically, whatever the library is.
set(_astrada_shared ${BUILD_SHARED_LIBS})
set(BUILD_SHARED_LIBS OFF)
add_subdirectory("${ASTRADA_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
set(BUILD_SHARED_LIBS ${_astrada_shared})
# Another project's warnings are not ours to make errors of (ASTRADA_WERROR).
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)
add_library(GTest::gtest ALIAS gtest)
add_library(GTest::gtest_main ALIAS gtest_main)
