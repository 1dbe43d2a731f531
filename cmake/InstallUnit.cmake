# Run by `cmake --install` (and cpack): writes the systemd user unit with the prefix of this
# install, which may differ from the configured one (`cmake --install --prefix P`). DESTDIR is not
# part of the paths, since the unit names the program where it will be run from.
foreach(_dir BINDIR DOCDIR DESTINATION)
  if(IS_ABSOLUTE "${VELTRUN_UNIT_${_dir}}")
    set(VELTRUN_UNIT_${_dir} "${VELTRUN_UNIT_${_dir}}")
  else()
    set(VELTRUN_UNIT_${_dir} "${CMAKE_INSTALL_PREFIX}/${VELTRUN_UNIT_${_dir}}")
  endif()
endforeach()
# Each install writes its own copy, so that installs of one build into other prefixes at the same
# time (the tests, cpack) never take each other's unit.
string(RANDOM LENGTH 12 _unit_id)
set(_unit_dir "${VELTRUN_UNIT_WORK}/unit-${_unit_id}")
configure_file("${VELTRUN_UNIT_TEMPLATE}" "${_unit_dir}/veltrun-panel.service" @ONLY)
file(INSTALL "${_unit_dir}/veltrun-panel.service" DESTINATION "${VELTRUN_UNIT_DESTINATION}")
file(REMOVE_RECURSE "${_unit_dir}")
