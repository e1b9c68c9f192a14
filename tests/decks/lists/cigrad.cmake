# Analytic gradients of a GUGA CI on RHF orbitals: derivative integrals with the CI densities, the
# Z vector of the CI Lagrangian with the frozen-core multipliers, the relaxed CI density.
list(APPEND KORVID_DECKS cigrad_water_cisd_fc)
