# The Debian package of the installed tree: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr. cmake/DebianStage.cmake finishes the staged tree the way Debian
# wants it (below); a build against the simulated SteamVR is refused unless VELTRUN_PACKAGE_SIMULATOR
# asks for it, since such a program never sees the real SteamVR.
option(VELTRUN_PACKAGE_SIMULATOR
  "Let cpack pack a build against the simulated SteamVR (only to check the packaging)" OFF)
set(VELTRUN_PACKAGE_CONTACT "veltrun-panel authors <quennix@users.noreply.github.com>" CACHE STRING
  "Maintainer of the packages: a name and an e-mail address in <>")

set(CPACK_PACKAGE_NAME veltrun-panel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control panel of the veltrun eye-tracking sender on the SteamVR dashboard")
set(CPACK_PACKAGE_DESCRIPTION
  "The SteamVR dashboard overlay Eye: the eye-tracking sender's status,\nits settings, a guided eye fit with sound cues, autostart with SteamVR\nand updates.")
set(CPACK_PACKAGE_CONTACT "${VELTRUN_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# The libraries come from dpkg-shlibdeps; the fonts are opened by path, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mesa-vulkan-drivers | vulkan-icd, systemd")
# Without one of these players the eye fit's cues are silent.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire-bin | pulseaudio-utils | alsa-utils")
if(VELTRUN_BUNDLE_OPENVR)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${VELTRUN_INSTALL_PKGDIR}/lib")
endif()

# What the staging script needs to know (CPack passes on the CPACK_ variables).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStage.cmake)
if(VELTRUN_HAVE_OPENVR)
  set(CPACK_VELTRUN_SIMULATOR_BUILD OFF)
else()
  set(CPACK_VELTRUN_SIMULATOR_BUILD ON)
endif()
set(CPACK_VELTRUN_PACKAGE_SIMULATOR ${VELTRUN_PACKAGE_SIMULATOR})
set(CPACK_VELTRUN_STRIP "${CMAKE_STRIP}")
set(CPACK_VELTRUN_PROGRAM "${VELTRUN_INSTALL_FULL_PKGDIR}/bin/veltrun-panel")
set(CPACK_VELTRUN_CARRIED_OPENVR "")
if(VELTRUN_BUNDLE_OPENVR)
  set(CPACK_VELTRUN_CARRIED_OPENVR "${VELTRUN_INSTALL_FULL_PKGDIR}/lib/libopenvr_api.so")
endif()
set(CPACK_VELTRUN_DOCDIR "${CMAKE_INSTALL_FULL_DOCDIR}")
set(CPACK_VELTRUN_LICENSEDIR "")
if(VELTRUN_INSTALL_LICENSEDIR)
  if(IS_ABSOLUTE "${VELTRUN_INSTALL_LICENSEDIR}")
    set(CPACK_VELTRUN_LICENSEDIR "${VELTRUN_INSTALL_LICENSEDIR}")
  else()
    set(CPACK_VELTRUN_LICENSEDIR "${CMAKE_INSTALL_PREFIX}/${VELTRUN_INSTALL_LICENSEDIR}")
  endif()
endif()
set(CPACK_VELTRUN_CHANGELOG_TEMPLATE "${PROJECT_SOURCE_DIR}/contrib/debian/changelog.in")
set(CPACK_VELTRUN_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/contrib/debian/lintian-overrides")

include(CPack)
