# Scalar relativistic Hamiltonians: p.V.p integrals, RESC and Douglas-Kroll, extended precision.
list(APPEND INTEGRALS_SOURCES pvpint.cpp relativistic.cpp relquad.cpp)
korvid_add_test(integrals_relativistic_test SOURCES tests/relativistic_test.cpp DEPS korvid_integrals LABELS unit)
