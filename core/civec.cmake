# CI vector print and state-symmetry pieces; symmetry species of rotations and translations.
list(APPEND CORE_SOURCES civec.cpp lrirrep.cpp serep.cpp)
