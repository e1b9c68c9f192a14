# Initial orbitals: the open-shell finishing step.
list(APPEND KORVID_DECKS guess_uhf_hcore guess_rohf_hcore guess_uhf_hatom)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA guess_uhf_hcore:2)
