# How tests start the project's own programs as processes. In a cross build the programs run
# through CMAKE_CROSSCOMPILING_EMULATOR (qemu-aarch64); without binfmt_misc the kernel cannot exec
# them itself, so the tests get the path of a small script that hands them to the emulator.
# VELTRUN_EMULATOR: the emulator's program for tests that run an installed copy (empty natively).
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 VELTRUN_EMULATOR)
else()
  set(VELTRUN_EMULATOR "")
endif()

function(veltrun_run_path out target)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(wrapper ${PROJECT_BINARY_DIR}/emulated/${target})
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" emulator)
    file(GENERATE OUTPUT ${wrapper}
      CONTENT "#!/bin/sh\nexec '${emulator}' '$<TARGET_FILE:${target}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(${out} ${wrapper} PARENT_SCOPE)
  else()
    set(${out} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
  endif()
endfunction()
