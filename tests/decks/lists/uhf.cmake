# Open-shell SCF energies against psi4: UHF and ROHF of triplet methylene, the hydroxyl radical
# and the water cation with each converger, direct SCF, and a UHF hydrogen atom without beta
# electrons; damping with level shift of the hydroxyl radical ending on the ground state.
list(APPEND KORVID_DECKS uhf_ch2 uhf_rohf_ch2 uhf_oh uhf_rohf_oh uhf_h2op uhf_rohf_h2op uhf_h uhf_oh_direct
     uhf_rohf_ch2_direct uhf_ch2_diis uhf_rohf_oh_soscf uhf_rohf_oh_firstorder uhf_h2op_soscf uhf_ch2_shift
     uhf_rohf_ch2_dampshift uhf_oh_swdiis uhf_rohf_h2op_diis uhf_ch2_nos
     uhf_oh_check uhf_rohf_oh_maxit uhf_oh_dampshift rohf_cluster_direct_soscf)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA uhf_oh:2 uhf_rohf_h2op:2 uhf_oh_direct:2 uhf_ch2_diis:2 uhf_rohf_oh_soscf:2 rohf_cluster_direct_soscf:3)
