# Effective core potentials: built-in and $ECP potentials, the core removal, and SCF energies
# against nwchem; symmetric against C1 input and one against four processes.
list(APPEND KORVID_DECKS ecp_nacl_sbkjc ecp_nacl_gbasis ecp_kbr_sbkjc ecp_kbr_sbkjc_c4v ecp_sicl4_sbkjc
     ecp_sicl4_sbkjc_td ecp_zncl2_sbkjc ecp_zncl2_sbkjc_dnh ecp_zncl2_sbkjc_loop
     ecp_nacl_hw ecp_i2_hw ecp_sncl4_hw ecp_sncl4_hw_td
     ecp_read_mixed ecp_geh3_uhf_hw ecp_geh3_uhf_hw_c3v
     ecp_check_nacl ecp_err_h2_sbkjc ecp_err_water_hw ecp_err_k_hw ecp_err_read_nogroup ecp_err_read_end
     ecp_err_read_type ecp_err_read_power ecp_err_read_lmax ecp_err_read_401 ecp_err_read_h_sbkjc ecp_err_read_o_hw ecp_err_hshell
     ecp_kcl_sbkjc_huckel ecp_err_huckel_kbr)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA ecp_nacl_sbkjc:4 ecp_zncl2_sbkjc:4 ecp_zncl2_sbkjc_loop:4 ecp_sicl4_sbkjc_td:4 ecp_sncl4_hw_td:4 ecp_i2_hw:4 ecp_geh3_uhf_hw_c3v:4 ecp_read_mixed:4 ecp_err_read_type:4 ecp_err_k_hw:4 ecp_kcl_sbkjc_huckel:4)
