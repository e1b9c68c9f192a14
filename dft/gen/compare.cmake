# Regenerates the Lebedev orbit tables into OUT and fails when they differ from the committed source.
execute_process(COMMAND ${PYTHON} ${SRC}/gen/lebedev.py ${DATA} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lebedev.py failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${SRC}/data/lebedev_rules.cpp RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "dft/data/lebedev_rules.cpp differs from what dft/gen/lebedev.py generates")
endif()
