# What `cmake --install` puts where. The program lives in a folder of its own, <pkgdir>/bin, because
# --probe-switch-away finds its icon at <program dir>/../contrib/icons; a link on the search path
# points at it. Beside them: the systemd user unit that "Start with SteamVR" enables, the README,
# and, for a build against an OpenVR SDK folder, the SDK's client library with its licence.
include(GNUInstallDirs)

set(VELTRUN_INSTALL_PKGDIR "${CMAKE_INSTALL_LIBEXECDIR}/veltrun-panel" CACHE STRING
  "Folder of the program and its icon (relative to the prefix)")
set(VELTRUN_INSTALL_USERUNITDIR "lib/systemd/user" CACHE STRING
  "Folder of the systemd user unit (relative to the prefix)")

foreach(_dir PKGDIR USERUNITDIR)
  if(IS_ABSOLUTE "${VELTRUN_INSTALL_${_dir}}")
    set(VELTRUN_INSTALL_FULL_${_dir} "${VELTRUN_INSTALL_${_dir}}")
  else()
    set(VELTRUN_INSTALL_FULL_${_dir} "${CMAKE_INSTALL_PREFIX}/${VELTRUN_INSTALL_${_dir}}")
  endif()
endforeach()
set(VELTRUN_INSTALL_FULL_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}")
set(VELTRUN_INSTALL_FULL_DOCDIR "${CMAKE_INSTALL_FULL_DOCDIR}")

install(TARGETS veltrun-panel RUNTIME DESTINATION ${VELTRUN_INSTALL_PKGDIR}/bin)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/icons/veltrun-panel-256.png
  DESTINATION ${VELTRUN_INSTALL_PKGDIR}/contrib/icons)

# A relative link, so that the tree also works under DESTDIR or a prefix given at install time.
file(RELATIVE_PATH _link_target "${VELTRUN_INSTALL_FULL_BINDIR}"
  "${VELTRUN_INSTALL_FULL_PKGDIR}/bin/veltrun-panel")
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install)
file(CREATE_LINK ${_link_target} ${PROJECT_BINARY_DIR}/install/veltrun-panel SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/install/veltrun-panel DESTINATION ${CMAKE_INSTALL_BINDIR})

# The unit is written and installed at install time, with the prefix that install is given.
install(CODE "set(VELTRUN_UNIT_TEMPLATE \"${PROJECT_SOURCE_DIR}/contrib/systemd/veltrun-panel.service.in\")
  set(VELTRUN_UNIT_WORK \"${PROJECT_BINARY_DIR}/install\")
  set(VELTRUN_UNIT_DESTINATION \"${VELTRUN_INSTALL_USERUNITDIR}\")
  set(VELTRUN_UNIT_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(VELTRUN_UNIT_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallUnit.cmake)

# The documents: the README, the documents and pictures it links to, and the pictures of the
# wearer's guide, at the same relative paths so that the links work in the installed copy.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(_docs)
foreach(_page README.md docs/guide.md)
  file(READ ${PROJECT_SOURCE_DIR}/${_page} _text)
  get_filename_component(_dir "${_page}" DIRECTORY)
  # Relative links to documents and pictures: (docs/guide.md), (screens/basic-en.png).
  string(REGEX MATCHALL "\\([-a-z0-9_/.]+\\.(md|png)\\)" _links "${_text}")
  foreach(_link IN LISTS _links)
    string(REGEX REPLACE "^\\((.*)\\)$" "\\1" _target "${_link}")
    if(_dir)
      set(_target "${_dir}/${_target}")
    endif()
    list(APPEND _docs "${_target}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _docs)
foreach(_doc IN LISTS _docs)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${_doc})
    message(FATAL_ERROR "${_doc}, linked from the documents, does not exist")
  endif()
  get_filename_component(_dir "${_doc}" DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${_doc} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${_dir})
endforeach()

# The manual page veltrun-panel(1), with the version of this build.
configure_file(${PROJECT_SOURCE_DIR}/contrib/man/veltrun-panel.1.in ${PROJECT_BINARY_DIR}/man/veltrun-panel.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/man/veltrun-panel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The licence where each distribution looks for it: LICENSE in share/licenses/<name> (Arch,
# freedesktop), and the machine-readable copyright file in the documents (Debian), which also
# names the carried OpenVR library's licence (below). An empty folder leaves LICENSE out.
set(VELTRUN_INSTALL_LICENSEDIR "${CMAKE_INSTALL_DATAROOTDIR}/licenses/veltrun-panel" CACHE STRING
  "Folder of LICENSE (relative to the prefix; empty: not installed)")
if(VELTRUN_INSTALL_LICENSEDIR)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VELTRUN_INSTALL_LICENSEDIR})
endif()
set(VELTRUN_COPYRIGHT_OPENVR_FILES "")
set(VELTRUN_COPYRIGHT_OPENVR_LICENSE "")

# The SDK's libopenvr_api.so is not installed anywhere the loader looks (no distribution ships it
# for Debian), so a build against an SDK folder carries it beside the program, as OpenVR
# applications do, with the SDK's licence. A distribution's library is used where it is.
if(VELTRUN_HAVE_OPENVR)
  if(OpenVR_LIBRARY MATCHES "/(lib|bin)/linux(arm)?64/[^/]*$")
    set(_bundle_default ON)
  else()
    set(_bundle_default OFF)
  endif()
  option(VELTRUN_BUNDLE_OPENVR "Install the OpenVR SDK's client library beside the program" ${_bundle_default})
  if(VELTRUN_BUNDLE_OPENVR)
    install(FILES ${OpenVR_LIBRARY} DESTINATION ${VELTRUN_INSTALL_PKGDIR}/lib)
    set_target_properties(veltrun-panel PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
    get_filename_component(_sdk_root "${OpenVR_INCLUDE_DIR}" DIRECTORY)
    if(NOT EXISTS ${_sdk_root}/LICENSE)
      message(FATAL_ERROR "VELTRUN_BUNDLE_OPENVR: no LICENSE in ${_sdk_root}; the library cannot be carried without it")
    endif()
    if(VELTRUN_INSTALL_LICENSEDIR)
      install(FILES ${_sdk_root}/LICENSE DESTINATION ${VELTRUN_INSTALL_LICENSEDIR} RENAME LICENSE.openvr)
    endif()
    # The SDK's licence (BSD-3-Clause) as a copyright paragraph: its notice line, then its text
    # indented by one space with "." for an empty line.
    file(READ ${_sdk_root}/LICENSE _text)
    string(REPLACE "\r" "" _text "${_text}")
    string(REGEX REPLACE "\n+$" "" _text "${_text}")
    string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _notice "${_text}")
    set(_holder "${CMAKE_MATCH_1}")
    if(NOT _holder)
      set(_holder "Valve Corporation")
    endif()
    string(REPLACE "\n\n" "\n.\n" _text "${_text}")
    string(REPLACE "\n\n" "\n.\n" _text "${_text}")
    string(REPLACE "\n" "\n " _text "${_text}")
    string(REGEX REPLACE "^/+" "" _carried "${VELTRUN_INSTALL_FULL_PKGDIR}/lib/libopenvr_api.so")
    set(VELTRUN_COPYRIGHT_OPENVR_FILES
      "\nFiles: ${_carried}\nCopyright: ${_holder}\nLicense: BSD-3-clause\n")
    set(VELTRUN_COPYRIGHT_OPENVR_LICENSE "\nLicense: BSD-3-clause\n ${_text}\n")
  endif()
endif()

configure_file(${PROJECT_SOURCE_DIR}/contrib/debian/copyright.in ${PROJECT_BINARY_DIR}/install/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
