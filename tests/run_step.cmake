# run_step(what command...): runs the command in WORK_DIR; a failure stops the calling test
# script with the command's output. Sets `output` to what it printed, stripped.
function(run_step what)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc
        OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc)
        message(FATAL_ERROR "${what} failed: ${rc}\n${out}")
    endif()
    string(STRIP "${out}" out)
    set(output "${out}" PARENT_SCOPE)
endfunction()
