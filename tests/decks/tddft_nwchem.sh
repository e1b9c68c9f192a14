#!/usr/bin/env bash
# References of the TDDFT decks from nwchem 7.0.2: writes tdhf.nw, b3lyp.nw, svwn.nw and lcblyp.nw
# into the current directory; run each with nwchem NAME.nw > NAME.out. Water at the decks' bohr
# geometry in C1, nwchem's 6-31G* library set (Cartesian; its digits are those of korvid's
# 6-31G(d)), the SCF converged tightly (energy 1e-11, density 1e-9), tddft rpa with six roots of
# each multiplicity (singlets and triplets) and a residual threshold of 1e-6. The functionals as
# korvid defines them: TDHF exact exchange alone; B3LYP with VWN5 (Slater 0.08 + B88 0.72 written
# as slater 0.8 + becke88 nonlocal 0.72, vwn_5 0.19, lyp 0.81, 20 % exact exchange; nwchem's own
# b3lyp takes VWN1-RPA); SVWN as Slater + VWN5; LC-BLYP as xcamb88 with the attenuation mu = 0.33
# (cam_alpha 0, cam_beta 1) and LYP. The DFT runs use grid huge (300 radial shells, 1454 angular
# points on O and 1202 on H, pruned).
set -euo pipefail
mk() {
  local name=$1 xc=$2 grid=$3 extra=$4
  cat >"$name.nw" <<EOT
start $name
echo
geometry units bohr noautoz nocenter noautosym
  symmetry c1
  O 0.0 0.0 0.0
  H 0.0  1.430522676972 1.109269235644
  H 0.0 -1.430522676972 1.109269235644
end
basis cartesian
  * library 6-31G*
end
dft
  xc $xc
  $extra
  $grid
  convergence energy 1e-11 density 1e-9
  direct
  tolerances acccoul 15 accAOfunc 20
  iterations 200
end
tddft
  rpa
  nroots 6
  thresh 1e-6
  maxvecs 400
  maxiter 200
end
task tddft energy
EOT
}
mk tdhf "hfexch 1.0" "" ""
mk b3lyp "hfexch 0.2 slater 0.8 becke88 nonlocal 0.72 vwn_5 0.19 lyp 0.81" "grid huge" ""
mk svwn "slater 1.0 vwn_5 1.0" "grid huge" ""
mk lcblyp "xcamb88 1.0 lyp 1.0 hfexch 1.0" "grid huge" "cam 0.33 cam_alpha 0.0 cam_beta 1.0"
