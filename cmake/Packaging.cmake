# Installing and packaging.
#
# `cmake --install` puts the program in bin/, its manual page in share/man/man1/ and the
# licence (as "copyright"), the README and its pages in share/doc/quorlix/ under the prefix. `cpack -G
# DEB` in the build folder makes a Debian package of the same files under /usr, with the
# manual page compressed as Debian tools have it, and the C++ runtime as a dependency.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackaging.cmake)
  return()
endif()
include(GNUInstallDirs)

# Installing and packaging take what is built and build nothing themselves: cpack would
# otherwise build the whole tree, test suite included, for a package that holds one
# program. The `deb` workflow builds that program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(FILES ${PROJECT_SOURCE_DIR}/man/quorlix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's longer pages and pictures, which it links as docs/.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(QUORLIX_PACKAGE_MAINTAINER "The Quorlix developers <quorlix@example.org>"
    CACHE STRING "Maintainer field of the Debian package: a name and an address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlix)
set(CPACK_PACKAGE_VENDOR "The Quorlix developers")
set(CPACK_PACKAGE_CONTACT "${QUORLIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Top Downloaded bulletin generator for DOS BBS filebases")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorlix reads the main configuration file and the filebase of a DOS
bulletin-board system, ranks the files by download count in one pass and
writes two bulletins of the most downloaded files for the callers: Pelmos,
plain text with code page 437 box drawing, and PelmosG, the same with ANSI
colour. It is made to run nightly beside a running BBS: it only reads the
BBS's files and takes no lock on them.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORLIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The runtime dependencies come from the binary itself where dpkg-dev's dpkg-shlibdeps
# (and file, which CPack needs to find the binaries) are installed; otherwise they are
# named here, without versions.
find_program(QUORLIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(QUORLIX_FILE file)
set(quorlix_read_depends ${QUORLIX_DPKG_SHLIBDEPS})
if(QUORLIX_FILE AND CMAKE_CROSSCOMPILING AND NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/CrossDebianPackage.cmake)
endif()
if(quorlix_read_depends AND QUORLIX_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
# quorlix-image reaches the disk image of an emulated BBS through mtools, which a host
# that keeps its BBS in folders never needs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS mtools)

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake)
# A build folder whose path goes past ASCII packages in any locale.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingLocale.cmake)

# The maintainer scripts that a package with systemd units has: removing the package
# stops and disables the instances of the nightly run that the operator enabled, which
# would otherwise go on starting a service whose program is gone.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/systemd/debian/postinst
      ${PROJECT_SOURCE_DIR}/systemd/debian/prerm ${PROJECT_SOURCE_DIR}/systemd/debian/postrm)
endif()

include(CPack)
