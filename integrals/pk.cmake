# P/K supermatrix writer of the stored run and the ordering of the stored integrals.
list(APPEND INTEGRALS_SOURCES pkfile.cpp ordint.cpp)
