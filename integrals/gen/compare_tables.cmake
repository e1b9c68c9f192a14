# Refits the special-function tables into OUT and fails when they differ from the committed source.
execute_process(COMMAND ${PYTHON} ${SRC}/gen/ecp_tables.py ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ecp_tables.py failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${SRC}/data/ecp_tables.cpp RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "integrals/data/ecp_tables.cpp differs from what integrals/gen/ecp_tables.py generates")
endif()
