# The analytic Hessian against psi4 and nwchem (a script; it runs the built korvid through korvid-run):
#   hess_vs_peers_run   RHF/6-31G(d) Hessian of benzene and octane (102 and 156 functions) at 1 and 8 processes
add_custom_target(hess_vs_peers_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/hess_vs_peers.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
