# Run by CPack on its staging folder before a package is made: compresses the manual
# pages with gzip -9n (no name or time stamp, so the same page gives the same bytes), as
# Debian's packages carry them. A plain `cmake --install` leaves them as they are.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/man/man[1-9]/[^/]+\\.[1-9]$")
find_program(gzip_program gzip)
if(gzip_program)
  foreach(page IN LISTS files)
    execute_process(COMMAND ${gzip_program} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
