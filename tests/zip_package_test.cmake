# The Windows package as an operator gets it: `cpack -G ZIP` in the build folder makes one
# ZIP holding quorlix.exe, its manual, the README, the licence and the example BBS, and
# the program from the ZIP runs the example. Run by ctest on the build machine:
#   cmake -DBUILD_DIR=... -DCPACK=... [-DEMULATOR=...] -P zip_package_test.cmake
# EMULATOR starts a Windows program where the build machine is not Windows (wine).
set(work ${BUILD_DIR}/zip-package-test)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/out ${work}/unpacked ${work}/run)

execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${work}/out
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack -G ZIP failed:\n${output}")
endif()
# The ZIP is named from its own folder: `cmake -E tar` turns the archive's path into wide
# characters through the locale, and in the POSIX locale a path past ASCII (a build
# folder in a user's folder named "Übung") turns into nothing, which it reads as standard
# input, listing nothing without an error.
file(GLOB packages RELATIVE ${work}/out ${work}/out/*.zip)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one ZIP, found: ${packages}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${packages} WORKING_DIRECTORY ${work}/out
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
if(listing STREQUAL "")
  message(FATAL_ERROR "cmake -E tar listed nothing in ${work}/out/${packages}")
endif()
string(REGEX REPLACE "[^\n]*/" "" folder_less "${listing}")
foreach(entry IN ITEMS quorlix.exe README.md windows.md LICENSE.txt KWIX.DAT FILES.DAT)
  if(NOT folder_less MATCHES "(^|\n)${entry}\n")
    message(FATAL_ERROR "${entry} missing from the ZIP:\n${listing}")
  endif()
endforeach()
if(NOT listing MATCHES "/quorlix\\.(html|txt)\n")
  message(FATAL_ERROR "the manual is missing from the ZIP:\n${listing}")
endif()
# Everything in one folder, so that unpacking makes no mess.
string(REGEX MATCHALL "[^\n]+" entries "${listing}")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^quorlix-[0-9.]+-windows-x86_64/")
    message(FATAL_ERROR "${entry} lies outside the ZIP's one folder")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ../out/${packages}
                WORKING_DIRECTORY ${work}/unpacked COMMAND_ERROR_IS_FATAL ANY)
file(GLOB program ${work}/unpacked/*/quorlix.exe)
file(GLOB example ${work}/unpacked/*/example/*.DAT)
file(COPY ${example} DESTINATION ${work}/run)
execute_process(COMMAND ${EMULATOR} ${program} KWIX.DAT 20 ADLT WORKING_DIRECTORY ${work}/run
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "OK!\n\r$")
  message(FATAL_ERROR "the ZIP's quorlix.exe failed on the example (${status}):\n${output}${errors}")
endif()
file(READ ${work}/run/Pelmos plain)
if(NOT plain MATCHES "  20\\. ")
  message(FATAL_ERROR "the example's Pelmos lists fewer than 20 files")
endif()
file(REMOVE_RECURSE ${work})
message(STATUS "the ZIP holds: ${folder_less}")
