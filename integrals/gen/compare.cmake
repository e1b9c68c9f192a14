# Regenerates the Rys fits into OUT and fails when they differ from the committed source.
execute_process(COMMAND ${PYTHON} ${SRC}/gen/rys_fit.py ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "rys_fit.py failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${SRC}/data/rys_fit.cpp RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "integrals/data/rys_fit.cpp differs from what integrals/gen/rys_fit.py generates")
endif()
