# GVB against psi4 CASSCF(2,2) (script; runs the built korvid through korvid-run):
#   gvb_vs_psi4_run   one pair of naphthalene (166 basis functions) beside psi4, and four pairs alone
add_custom_target(gvb_vs_psi4_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/gvb_vs_psi4.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
