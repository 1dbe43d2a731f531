# CPack's last step before the Debian package is made from the staged tree: refuse a build against
# the simulated SteamVR unless VELTRUN_PACKAGE_SIMULATOR asks for one, then finish the tree the
# way Debian wants it: the licences live in the copyright file (share/licenses is Arch's place),
# a changelog, manual pages compressed, the carried OpenVR library stripped, and the override for
# what that library embeds.
if(CPACK_VELTRUN_SIMULATOR_BUILD AND NOT CPACK_VELTRUN_PACKAGE_SIMULATOR)
  message(FATAL_ERROR "This build talks to the simulated SteamVR, not to SteamVR: on a headset it would "
    "never find SteamVR. Build against OpenVR (-DVELTRUN_OPENVR=ON -DOPENVR_ROOT=<SDK>) to package it, "
    "or configure with -DVELTRUN_PACKAGE_SIMULATOR=ON to pack it only to check the packaging.")
endif()
if(CPACK_VELTRUN_SIMULATOR_BUILD)
  message(STATUS "Packing a build against the simulated SteamVR (VELTRUN_PACKAGE_SIMULATOR=ON): not for a headset")
endif()
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(_root "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_VELTRUN_LICENSEDIR)
  file(REMOVE_RECURSE "${_root}${CPACK_VELTRUN_LICENSEDIR}")
  get_filename_component(_licenses "${_root}${CPACK_VELTRUN_LICENSEDIR}" DIRECTORY)
  file(GLOB _left "${_licenses}/*")
  if(NOT _left)
    file(REMOVE_RECURSE "${_licenses}")
  endif()
endif()

# Stripped as Debian's own tools strip: CPack leaves the compiler's notes in the program and does
# not touch a library that is not one of the project's targets.
foreach(_file "${CPACK_VELTRUN_PROGRAM}" "${CPACK_VELTRUN_CARRIED_OPENVR}")
  if(_file AND EXISTS "${_root}${_file}")
    execute_process(COMMAND "${CPACK_VELTRUN_STRIP}" --strip-unneeded --remove-section=.comment
      --remove-section=.note "${_root}${_file}" RESULT_VARIABLE _stripped)
    if(NOT _stripped EQUAL 0)
      message(FATAL_ERROR "could not strip ${_file}")
    endif()
  endif()
endforeach()
if(CPACK_VELTRUN_CARRIED_OPENVR AND EXISTS "${_root}${CPACK_VELTRUN_CARRIED_OPENVR}")
  configure_file("${CPACK_VELTRUN_LINTIAN_OVERRIDES}" "${_root}/usr/share/lintian/overrides/veltrun-panel" COPYONLY)
endif()

# Manual pages compressed, as Debian keeps them (makepkg compresses them by itself).
file(GLOB_RECURSE _pages "${_root}/usr/share/man/*.[1-9]")
foreach(_page IN LISTS _pages)
  execute_process(COMMAND gzip -9nf "${_page}" RESULT_VARIABLE _zipped)
  if(NOT _zipped EQUAL 0)
    message(FATAL_ERROR "could not compress ${_page}")
  endif()
endforeach()

# The changelog's date: SOURCE_DATE_EPOCH when set, so that a rebuild gives the same package.
string(TIMESTAMP VELTRUN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${CPACK_VELTRUN_CHANGELOG_TEMPLATE}" "${_root}${CPACK_VELTRUN_DOCDIR}/changelog" @ONLY)
execute_process(COMMAND gzip -9nf "${_root}${CPACK_VELTRUN_DOCDIR}/changelog" RESULT_VARIABLE _zipped)
if(NOT _zipped EQUAL 0)
  message(FATAL_ERROR "could not compress the changelog")
endif()
