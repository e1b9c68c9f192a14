# Bond orders, valences and spin densities at the nuclei after RHF, UHF and ROHF runs, against
# psi4; the same values on one and on four processes. They need the property step that calls them.
if(EXISTS ${PROJECT_SOURCE_DIR}/properties/propty.cpp)
  list(APPEND KORVID_DECKS props_bonds_water props_bonds_nh3 props_bonds_ch2 props_bonds_oh props_bonds_ch2_rohf
       props_bonds_oh_rohf)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA props_bonds_water:4 props_bonds_ch2:4 props_bonds_oh_rohf:4)
endif()
