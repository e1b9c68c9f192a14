# Closed-shell CCSD against psi4 and nwchem (a script; it runs the built korvid through korvid-run):
#   ccsd_vs_peers_run   frozen-core CCSD/6-31G(d) of (H2O)3 and benzene, one process and thread each
add_custom_target(ccsd_vs_peers_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/ccsd_vs_peers.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
