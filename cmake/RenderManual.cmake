# Renders the manual page for a system without man: run as
#   cmake -DRENDERER=<program;arguments> -DPAGE=<page> -DOUTPUT=<file> -P RenderManual.cmake
# The renderer writes to standard output; a failure or any warning fails the build.
execute_process(COMMAND ${RENDERER} ${PAGE} OUTPUT_FILE ${OUTPUT}.part ERROR_VARIABLE warnings
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "rendering ${PAGE} failed (${status}): ${warnings}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
