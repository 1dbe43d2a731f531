# Finds the OpenVR SDK: OPENVR_ROOT in the SDK's own layout (headers/openvr.h, libopenvr_api.so in
# lib/ or bin/ under linux64 for x86-64 and linuxarm64 for aarch64, the target's CPU), or a
# distribution install (/usr/include/openvr and pkg-config "openvr").
# Defines OpenVR_FOUND, OpenVR_INCLUDE_DIR, OpenVR_LIBRARY and the targets OpenVR::OpenVR and
# OpenVR::Headers.
set(_openvr_hints)
if(OPENVR_ROOT)
  list(APPEND _openvr_hints ${OPENVR_ROOT})
endif()
if(DEFINED ENV{OPENVR_ROOT})
  list(APPEND _openvr_hints $ENV{OPENVR_ROOT})
endif()

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_OPENVR QUIET openvr)
endif()

find_path(OpenVR_INCLUDE_DIR openvr.h
  HINTS ${_openvr_hints} ${PC_OPENVR_INCLUDE_DIRS}
  PATH_SUFFIXES headers include/openvr openvr)
# Only the target CPU's folder: the other one's library would be found and fail at link time.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(_openvr_platform linuxarm64)
else()
  set(_openvr_platform linux64)
endif()
find_library(OpenVR_LIBRARY openvr_api
  HINTS ${_openvr_hints} ${PC_OPENVR_LIBRARY_DIRS}
  PATH_SUFFIXES lib/${_openvr_platform} bin/${_openvr_platform} lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenVR REQUIRED_VARS OpenVR_LIBRARY OpenVR_INCLUDE_DIR)
if(OpenVR_FOUND AND NOT TARGET OpenVR::OpenVR)
  # The SDK's libopenvr_api.so has no SONAME: linked by its path, the program would ask for the
  # library at the build machine's path. Linked as -lopenvr_api it asks for "libopenvr_api.so".
  add_library(OpenVR::OpenVR SHARED IMPORTED)
  set_target_properties(OpenVR::OpenVR PROPERTIES
    IMPORTED_LOCATION "${OpenVR_LIBRARY}"
    IMPORTED_NO_SONAME TRUE
    INTERFACE_INCLUDE_DIRECTORIES "${OpenVR_INCLUDE_DIR}")
  # The header alone, for code the SDK's library loads rather than links (the simulator's runtime module).
  add_library(OpenVR::Headers INTERFACE IMPORTED)
  set_target_properties(OpenVR::Headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${OpenVR_INCLUDE_DIR}")
endif()
mark_as_advanced(OpenVR_INCLUDE_DIR OpenVR_LIBRARY)
