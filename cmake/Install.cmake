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

configure_file(${PROJECT_SOURCE_DIR}/contrib/systemd/veltrun-panel.service.in
  ${PROJECT_BINARY_DIR}/install/veltrun-panel.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/veltrun-panel.service DESTINATION ${VELTRUN_INSTALL_USERUNITDIR})

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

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
    if(EXISTS ${_sdk_root}/LICENSE)
      install(FILES ${_sdk_root}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}/openvr)
    endif()
  endif()
endif()
