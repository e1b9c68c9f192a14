# Direct Fock builds: per-quartet accumulation and density screening.
list(APPEND SCF_SOURCES dirfck.cpp)
