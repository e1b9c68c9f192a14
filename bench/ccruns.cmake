# Closed-shell CCSD against psi4 and nwchem (a script; it runs the built korvid through korvid-run):
#   ccsd_vs_peers_run   frozen-core CCSD/6-31G(d) of (H2O)3 and benzene, one process and thread each
add_custom_target(ccsd_vs_peers_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/ccsd_vs_peers.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
#   ccsd_t_vs_peers_run frozen-core CCSD(T) and CR-CC/6-31G(d) of (H2O)3 and benzene beside psi4 and nwchem
add_custom_target(ccsd_t_vs_peers_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/ccsd_t_vs_peers.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
# Open-shell CCSD on an ROHF reference against psi4 and nwchem:
#   ccsd_rohf_run       frozen-core ROHF-CCSD of the phenyl radical (6-31G(d)) and triplet CH2 (cc-pVTZ)
add_custom_target(ccsd_rohf_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/ccsd_rohf.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
# Open-shell CR-CC(2,3) with the left equations, korvid's three triples codes against nwchem TCE:
#   cr_cc23_rohf_run    frozen-core ROHF CR-CC(2,3) of the phenyl radical (6-31G(d))
add_custom_target(cr_cc23_rohf_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/cr_cc23_rohf.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
# EOM-CCSD excitation energies against psi4 and nwchem:
#   eom_ccsd_run        frozen-core EOM-CCSD/6-31G(d) of formaldehyde (C2v) and the water dimer (Cs), one state per representation
add_custom_target(eom_ccsd_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/eom_ccsd.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
# The distributed CCSD(T) beside nwchem and psi4 at the same process count:
#   ccsd_parallel_run   frozen-core CCSD(T)/6-31G(d) of benzene on 1 and 4 processes
add_custom_target(ccsd_parallel_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/ccsd_parallel.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
