# Runs gst-inspect-1.0 vobxdemosaic with only the built plugin on the path and compares
# its output, the plugin's file name left out, with the committed description. PRELOAD:
# the sanitizer runtimes a sanitizer build of the module needs, or empty. The registry is
# made afresh, so that an earlier scan that failed cannot have blacklisted the module.
set(ENV{GST_PLUGIN_SYSTEM_PATH_1_0} "")
set(ENV{GST_PLUGIN_PATH_1_0} "${PLUGIN_DIR}")
set(ENV{GST_REGISTRY_1_0} "${REGISTRY}")
set(ENV{GST_INSPECT_NO_COLORS} "1")
file(REMOVE "${REGISTRY}")
if(PRELOAD)
    set(ENV{LD_PRELOAD} "${PRELOAD}")
    set(ENV{ASAN_OPTIONS} "detect_leaks=0")
    # The scan runs in the tool's process, which has the runtimes; a helper would not.
    set(ENV{GST_REGISTRY_FORK} "no")
endif()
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
