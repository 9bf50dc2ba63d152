# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). CPack's archive
# writer turns each staged file's path into wide characters and back through the C
# library's locale, which it takes from the environment. In the POSIX locale, whose
# character set is ASCII (no LANG, LC_ALL or LC_CTYPE, as on a minimal system), a path
# past ASCII, such as a checkout in a user's folder named "Übung", turns into nothing,
# and the package fails with "Can't lstat". There cpack takes the UTF-8 locale that every
# glibc system has, which names any path a checkout can have on Linux; any other locale
# already names the bytes it has.
find_program(quorlix_locale_program locale)
if(quorlix_locale_program)
  execute_process(COMMAND ${quorlix_locale_program} charmap OUTPUT_VARIABLE quorlix_charmap
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(quorlix_charmap STREQUAL "ANSI_X3.4-1968")
    set(ENV{LC_ALL} C.UTF-8)
  endif()
endif()
