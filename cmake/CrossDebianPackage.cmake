# The Debian package of a cross build, included by Packaging.cmake.
#
# CPack names the package after the host's architecture (amd64) whatever the binaries
# are; a cross build's package takes the target's, as dpkg-architecture spells it for the
# compiler's GNU type (aarch64-linux-gnu: arm64).
#
# dpkg-shlibdeps reads the Depends from the runtime libraries the binary was linked
# against, found among the files of installed packages. The cross compiler's copies in
# /usr/<triplet>/lib belong to packages such as libgcc-s1-arm64-cross that no target
# system has, so they must not be used: the target's own packages, installed beside the
# host's (`dpkg --add-architecture arm64`, then libc6:arm64, libgcc-s1:arm64 and
# libstdc++6:arm64), put them in /lib/<multiarch> and /usr/lib/<multiarch>. Without them
# the Depends are named, without versions, and quorlix_read_depends is cleared. (With
# them, qemu must run the tests without -L /usr/aarch64-linux-gnu: that loader would
# load the host's newer arm64 C library, and the two do not mix.)
find_program(QUORLIX_DPKG_ARCHITECTURE dpkg-architecture)
set(quorlix_target_gnu_type "")
if(QUORLIX_DPKG_ARCHITECTURE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE quorlix_target_gnu_type OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  execute_process(COMMAND ${QUORLIX_DPKG_ARCHITECTURE} -t${quorlix_target_gnu_type}
                          -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE quorlix_target_architecture OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE quorlix_architecture_failed ERROR_QUIET)
  execute_process(COMMAND ${QUORLIX_DPKG_ARCHITECTURE} -t${quorlix_target_gnu_type}
                          -qDEB_HOST_MULTIARCH
                  OUTPUT_VARIABLE quorlix_target_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
if(NOT QUORLIX_DPKG_ARCHITECTURE OR quorlix_architecture_failed)
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(WARNING "No Debian architecture for the target ${quorlix_target_gnu_type} "
                    "(dpkg-architecture, from dpkg-dev, gives it): set "
                    "CPACK_DEBIAN_PACKAGE_ARCHITECTURE, or the package is named for the host")
  endif()
  set(quorlix_read_depends "")
  return()
endif()
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${quorlix_target_architecture})
endif()

set(quorlix_target_library_dirs /lib/${quorlix_target_multiarch}
                                /usr/lib/${quorlix_target_multiarch})
foreach(library IN ITEMS libc.so.6 libgcc_s.so.1 libstdc++.so.6)
  if(NOT EXISTS /lib/${quorlix_target_multiarch}/${library} AND
     NOT EXISTS /usr/lib/${quorlix_target_multiarch}/${library})
    message(STATUS "No ${quorlix_target_architecture} runtime libraries installed (no "
                   "${library} in /usr/lib/${quorlix_target_multiarch}): the package's "
                   "Depends are named without versions")
    set(quorlix_read_depends "")
    return()
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${quorlix_target_library_dirs})
