# The Debian package of the installed tree: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr, since the unit names the program by its installed path.
set(CPACK_PACKAGE_NAME veltrun-panel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control panel of the veltrun eye-tracking sender on the SteamVR dashboard")
set(CPACK_PACKAGE_DESCRIPTION
  "The SteamVR dashboard overlay Eye: the sender's status, its settings, a guided eye fit,\nautostart with the graphical session and updates.")
set(CPACK_PACKAGE_CONTACT "veltrun-panel developers" CACHE STRING "Maintainer field of the packages")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_SECTION games)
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
if(VELTRUN_BUNDLE_OPENVR)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${VELTRUN_INSTALL_PKGDIR}/lib")
endif()

include(CPack)
