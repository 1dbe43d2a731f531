# Run by `cmake --install` (and cpack): writes the systemd user unit with the prefix of this
# install, which may differ from the configured one (`cmake --install --prefix P`). DESTDIR is not
# part of the paths, since the unit names the program where it will be run from.
foreach(_dir BINDIR DOCDIR)
  if(IS_ABSOLUTE "${VELTRUN_UNIT_${_dir}}")
    set(VELTRUN_UNIT_${_dir} "${VELTRUN_UNIT_${_dir}}")
  else()
    set(VELTRUN_UNIT_${_dir} "${CMAKE_INSTALL_PREFIX}/${VELTRUN_UNIT_${_dir}}")
  endif()
endforeach()
configure_file("${VELTRUN_UNIT_TEMPLATE}" "${VELTRUN_UNIT_OUTPUT}" @ONLY)
