# vkar_run(COMMAND...): runs the command, and stops the script that includes this, naming the
# command, when it fails. For the scripts cpack runs while it makes the Debian package.
function(vkar_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()
