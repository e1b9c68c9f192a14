# Open-shell SCF energies against psi4: UHF and ROHF of triplet methylene, the hydroxyl radical
# and the water cation, and a UHF hydrogen atom without beta electrons.
list(APPEND KORVID_DECKS uhf_ch2 uhf_rohf_ch2 uhf_oh uhf_rohf_oh uhf_h2op uhf_rohf_h2op uhf_h uhf_oh_direct
     uhf_rohf_ch2_direct)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA uhf_oh:2 uhf_rohf_h2op:2 uhf_oh_direct:2)
