# Runs a generator into OUT (GENERATOR, a ;-list of the command and its arguments before OUT) and
# fails when OUT differs from the committed file REF. With RTOL (and PYTHON) the numbers of the two
# files need only agree to RTOL relative (compare_numbers.py); the other words must be equal.
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed")
endif()
if(DEFINED RTOL)
  get_filename_component(here ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
  execute_process(COMMAND ${PYTHON} ${here}/compare_numbers.py ${OUT} ${REF} ${RTOL} RESULT_VARIABLE diff)
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${REF} RESULT_VARIABLE diff)
endif()
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${REF} differs from what ${GENERATOR} writes")
endif()
