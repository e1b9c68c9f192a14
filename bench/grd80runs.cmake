# The two-electron gradient of s, p and L quartets on the rotated-axis kernels against Rys
# quadrature and the peers (a script; it runs the built korvid through korvid-run):
#   grd80_vs_rys_run   RHF gradient step of hexadecane/6-31G and octane/6-31G(d), GRDTYP=BEST and
#                      RYSQUAD, psi4 and nwchem, at 1 and 8 processes
add_custom_target(grd80_vs_rys_run
  COMMAND ${PROJECT_SOURCE_DIR}/bench/grd80_vs_rys.sh --build ${PROJECT_BINARY_DIR}
  DEPENDS korvid pxjkick
  USES_TERMINAL)
