# 32-bit x86 (i386), the host's target, built on an x86-64 Debian 12 with g++-multilib and Debian's
# i386 packages (dpkg --add-architecture i386; the libraries the tool and the exporter link, as
# scripts/test.sh installs them), or natively on a 32-bit x86 machine.
#
# The compiler's own -m32 mode: CMake sees a native build, so that finding packages, the tests and
# the install behave as in any other build. Libraries are looked up, and installed, under Debian's
# i386 multiarch folder; the host's copies of libplinth and libtarnctl are found through
# CMAKE_PREFIX_PATH (docs/deploy.md). Programs the build runs (the tests, the tool writing its
# manual page) run under qemu-i386, which also serves where the kernel cannot run 32-bit code.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu CACHE STRING "Debian's multiarch folder of the libraries")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 CACHE STRING "Runs the build's 32-bit programs")
# pkg-config finds the i386 packages' .pc files, not the build machine's.
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
endif()
