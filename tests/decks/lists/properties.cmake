# The property step after the SCF: energy components, sigma/pi analysis, Mulliken and Loewdin
# populations of closed and open shells against psi4, and the switches that change what it prints.
list(APPEND KORVID_DECKS prop_water_631gd prop_nh3_631gd prop_ch2_uhf prop_ch2_rohf prop_oh_uhf prop_water_runprop
     prop_water_nprint prop_water_check prop_water_ispher0 prop_water_ispher1
     prop_water_stone prop_water_stone_uhfbuf)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA prop_water_631gd:4 prop_ch2_uhf:2 prop_nh3_631gd:2)
