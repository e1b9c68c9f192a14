# The MP2 energy against psi4 and nwchem (a script; it runs the built korvid through korvid-run):
#   mp2_energy_vs_peers_run   frozen-core RHF-MP2/6-31G(d) of (H2O)10 and hexadecane at 1 and 8 processes
add_custom_target(mp2_energy_vs_peers_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/mp2_energy_vs_peers.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
