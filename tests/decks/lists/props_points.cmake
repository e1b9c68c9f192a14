# Property requests at points: the input stops now; the values once the property step runs.
list(APPEND KORVID_DECKS props_points_err_101 props_points_err_elmom_grid props_points_err_nopoints
     props_points_err_collinear props_points_err_iefld3 props_points_err_morb props_points_err_gridsize
     props_points_err_where)
list(APPEND KORVID_PARALLEL_DECKS_EXTRA props_points_err_101:2 props_points_err_nopoints:2)
# Values at points after an SCF, against psi4 and nwchem; they need the property step.
if(EXISTS ${PROJECT_SOURCE_DIR}/properties/propty.cpp)
  list(APPEND KORVID_DECKS props_points_water_dipole props_points_nh3_dipole props_points_water_moments
       props_points_water_efg props_points_water_field props_points_water_density props_points_water_morb
       props_points_water_grid props_points_water_100)
  list(APPEND KORVID_PARALLEL_DECKS_EXTRA props_points_water_dipole:4 props_points_water_moments:4
       props_points_water_efg:4 props_points_water_field:4 props_points_water_density:4 props_points_water_morb:4
       props_points_water_grid:4 props_points_water_100:4)
endif()
