# Semi-empirical MNDO, AM1 and PM3: heats of formation, charges, dipoles and a gradient against
# MOPAC 7.01; identities, optimisation and Hessian runs; the stops of the set-up.
foreach(mol water nh3 h2co ch3)
  foreach(method mndo am1 pm3)
    list(APPEND KORVID_DECKS semi_${mol}_${method})
  endforeach()
endforeach()
list(APPEND KORVID_DECKS semi_h2co_pm3_grad)
