# 32-bit Linux (i686) with the native GCC in -m32 mode (Debian: gcc-multilib,
# g++-multilib). Its programs run on the build machine as they are.
#
#   cmake -S . -B build/linux32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-i686.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

find_program(CMAKE_C_COMPILER NAMES gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)

# -m32 here; -msse2 -mfpmath=sse come from the top-level CMakeLists.txt for
# every 32-bit x86 target. A CMAKE_CXX_FLAGS of one's own must keep -m32.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

