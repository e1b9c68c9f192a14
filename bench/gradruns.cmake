# The gradient step against psi4 and nwchem (a script; it runs the built korvid through korvid-run):
#   grad_vs_peers_run   RHF/6-31G(d) gradient step on 156 and 308 basis functions at 1 and 8 processes
add_custom_target(grad_vs_peers_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/grad_vs_peers.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
