#!/usr/bin/env bash
# References of the TDDFT gradient decks from nwchem 7.0.2: writes b3lyp_grad.nw and svwn_grad.nw
# into the current directory; run each with nwchem NAME.nw > NAME.out. Water at the decks' bohr
# geometry in C1, nwchem's 6-31G* library set (Cartesian; its digits are those of korvid's
# 6-31G(d)), grid huge, the SCF converged tightly (energy 1e-11, density 1e-9), tddft rpa singlets
# (notriplet, three roots, residual threshold 1e-7) and the analytic gradient of root 1 (task tddft
# gradient). The functionals as korvid defines them (see tddft_nwchem.sh): B3LYP with VWN5,
# SVWN as Slater + VWN5.
set -euo pipefail
mk() {
  local name=$1 xc=$2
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
  grid huge
  convergence energy 1e-11 density 1e-9
  direct
  tolerances acccoul 15 accAOfunc 20
  iterations 200
end
tddft
  rpa
  nroots 3
  notriplet
  target 1
  thresh 1e-7
  civecs
  maxvecs 400
  maxiter 200
  grad
    root 1
  end
end
task tddft gradient
EOT
}
mk b3lyp_grad "hfexch 0.2 slater 0.8 becke88 nonlocal 0.72 vwn_5 0.19 lyp 0.81"
mk svwn_grad "slater 1.0 vwn_5 1.0"
