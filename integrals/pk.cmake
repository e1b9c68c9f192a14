# P/K supermatrix writer of the stored run.
list(APPEND INTEGRALS_SOURCES pkfile.cpp)
