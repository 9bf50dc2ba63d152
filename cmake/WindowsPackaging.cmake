# Installing and packaging for Windows.
#
# `cpack -G ZIP` in the Windows build folder makes quorlix-<version>-windows-x86_64.zip:
# one folder holding quorlix.exe (statically linked: nothing else to install), the manual
# as HTML (or as text where only groff is there to render it), the README and its pages
# (docs\), the licence and the example BBS. `cmake --install` puts the same files under
# the prefix.

# Windows has no man: the page is rendered at build time.
find_program(QUORLIX_MANDOC mandoc)
find_program(QUORLIX_GROFF groff)
if(QUORLIX_MANDOC)
  set(quorlix_manual ${PROJECT_BINARY_DIR}/quorlix.html)
  set(quorlix_renderer ${QUORLIX_MANDOC} -T html)
elseif(QUORLIX_GROFF)
  set(quorlix_manual ${PROJECT_BINARY_DIR}/quorlix.txt)
  # Plain ASCII without overstriking, which Notepad would show as junk.
  set(quorlix_renderer ${QUORLIX_GROFF} -t -man -T ascii -P -c -P -b -P -u)
else()
  message(FATAL_ERROR "the Windows package needs mandoc or groff to render the manual")
endif()
add_custom_command(
  OUTPUT ${quorlix_manual}
  COMMAND ${CMAKE_COMMAND} "-DRENDERER=${quorlix_renderer}"
          -DPAGE=${PROJECT_SOURCE_DIR}/man/quorlix.1 -DOUTPUT=${quorlix_manual}
          -P ${CMAKE_CURRENT_LIST_DIR}/RenderManual.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/man/quorlix.1 ${CMAKE_CURRENT_LIST_DIR}/RenderManual.cmake
  VERBATIM)
add_custom_target(manual ALL DEPENDS ${quorlix_manual})

install(FILES ${quorlix_manual} DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/examples/bbs/KWIX.DAT ${PROJECT_SOURCE_DIR}/examples/bbs/FILES.DAT
        DESTINATION example)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorlix)
set(CPACK_PACKAGE_VENDOR "The Quorlix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Top Downloaded bulletin generator for DOS BBS filebases")
set(CPACK_PACKAGE_FILE_NAME quorlix-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
