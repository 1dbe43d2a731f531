# Cross build for the headset's aarch64 CPU with Debian's g++-aarch64-linux-gnu and the arm64 -dev
# packages installed through multiarch (dpkg --add-architecture arm64), so there is no sysroot: the
# arm64 libraries sit in /usr/lib/aarch64-linux-gnu beside the build machine's own.
#   cmake -S . -B build/aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config must see only the arm64 .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test executables (and GoogleTest's discovery) run through the user-mode emulator; the arm64
# loader and libraries come from the multiarch packages, so qemu needs no -L.
find_program(VELTRUN_QEMU_AARCH64 qemu-aarch64)
if(VELTRUN_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTRUN_QEMU_AARCH64})
endif()
