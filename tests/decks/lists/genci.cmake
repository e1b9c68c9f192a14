# General CI over determinant lists: space products from $GCILST completed to whole spin families,
# the same products shuffled with their irreps printed, and the complete active space of one irrep
# against the full CI.
list(APPEND KORVID_DECKS genci_water_gcilst genci_water_gcilst_order genci_water_sacas)
