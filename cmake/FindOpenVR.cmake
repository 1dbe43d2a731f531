# Finds the OpenVR SDK: OPENVR_ROOT in the SDK's own layout (headers/openvr.h,
# lib/linux64 or bin/linux64 libopenvr_api.so), or a distribution install
# (/usr/include/openvr and pkg-config "openvr").
# Defines OpenVR_FOUND, OpenVR_INCLUDE_DIR, OpenVR_LIBRARY and the target OpenVR::OpenVR.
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
find_library(OpenVR_LIBRARY openvr_api
  HINTS ${_openvr_hints} ${PC_OPENVR_LIBRARY_DIRS}
  PATH_SUFFIXES lib/linux64 bin/linux64 lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenVR REQUIRED_VARS OpenVR_LIBRARY OpenVR_INCLUDE_DIR)
if(OpenVR_FOUND AND NOT TARGET OpenVR::OpenVR)
  add_library(OpenVR::OpenVR UNKNOWN IMPORTED)
  set_target_properties(OpenVR::OpenVR PROPERTIES
    IMPORTED_LOCATION "${OpenVR_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${OpenVR_INCLUDE_DIR}")
endif()
mark_as_advanced(OpenVR_INCLUDE_DIR OpenVR_LIBRARY)
