# 32-bit Windows (i686) with the mingw-w64 cross compiler, posix thread
# variant: the win32 variant lacks parts of the C++ standard library (threads)
# that GoogleTest needs.
#
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
#
# Tests run under wine through CMAKE_CROSSCOMPILING_EMULATOR when wine is
# installed (Debian: wine, wine32:i386).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_astrada_triple i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_astrada_triple}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_astrada_triple}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_astrada_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_astrada_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The top-level CMakeLists.txt adds -msse2 -mfpmath=sse for every 32-bit x86
# target, whatever CMAKE_CXX_FLAGS a caller passes.

# The GCC run-time, libstdc++ and winpthread are linked in, so the DLL and the
# programs need only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ASTRADA_WINE NAMES wine)
  if(ASTRADA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ASTRADA_WINE})
  endif()
endif()
