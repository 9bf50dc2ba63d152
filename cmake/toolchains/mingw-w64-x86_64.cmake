# Cross-compiling quorlix.exe for 64-bit Windows with Debian's mingw-w64 compilers
# (g++-mingw-w64-x86-64-posix: the POSIX thread model, which std::thread needs).
#
# The tests run under wine when it is installed: tools/run_under_wine.sh gives each build
# folder a wine prefix of its own and keeps a wine server running for the suite.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORLIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORLIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORLIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORLIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORLIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUORLIX_WINE wine)
if(QUORLIX_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(QUORLIX_TOOLCHAIN_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${QUORLIX_TOOLCHAIN_SOURCE_DIR}/tools/run_under_wine.sh ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
