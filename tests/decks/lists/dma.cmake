# The distributed multipole analysis: water at its atoms and bond midpoints (1 and 4 processes),
# the diffuse products on the cell grid, and the reader's refusals.
list(APPEND KORVID_DECKS dma_water dma_water_bigexp dma_err_end dma_err_bigexp dma_err_nrad dma_err_nang
     dma_err_smooth dma_err_smrad dma_err_type dma_err_atom)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA dma_water:4)
