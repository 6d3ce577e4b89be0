# Runs gst-inspect-1.0 vobxdemosaic with only the built plugin on the path and compares
# its output, the plugin's file name left out, with the committed description.
set(ENV{GST_PLUGIN_SYSTEM_PATH_1_0} "")
set(ENV{GST_PLUGIN_PATH_1_0} "${PLUGIN_DIR}")
set(ENV{GST_REGISTRY_1_0} "${REGISTRY}")
set(ENV{GST_INSPECT_NO_COLORS} "1")
execute_process(COMMAND ${TOOL} vobxdemosaic
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gst-inspect-1.0 vobxdemosaic failed (${status}): ${errors}")
endif()
string(REGEX REPLACE "(  Filename +)[^\n]*" "\\1(the built module)" text "${text}")
file(WRITE "${ACTUAL}" "${text}")
file(READ "${GOLDEN}" golden)
if(NOT text STREQUAL golden)
    message(FATAL_ERROR "gst-inspect-1.0 vobxdemosaic differs from ${GOLDEN}; "
                        "see ${ACTUAL} (diff -u the two files)")
endif()
