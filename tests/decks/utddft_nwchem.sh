#!/usr/bin/env bash
# References of the open-shell TDDFT decks from nwchem 7.0.2: writes ch2_tdhf.nw, ch2_b3lyp.nw and
# nh2_blyp.nw into the current directory; run each with nwchem NAME.nw > NAME.out. Triplet CH2 and
# the NH2 radical at the decks' bohr geometries in C1, nwchem's 6-31G* library set (Cartesian; its
# digits are those of korvid's 6-31G(d)), an unrestricted (odft) reference converged tightly
# (energy 1e-11, density 1e-9), tddft rpa with a residual threshold of 1e-6.
# (The OH radical is no reference here: in C1 the near-zero root between its two pi orbitals stops
# nwchem's solver as a negative excitation energy, and in C2v its SCF does not converge.) The functionals as
# korvid defines them: TDHF exact exchange alone; B3LYP with VWN5 (Slater 0.08 + B88 0.72 written
# as slater 0.8 + becke88 nonlocal 0.72, vwn_5 0.19, lyp 0.81, 20 % exact exchange); BLYP as
# becke88 + lyp. The DFT runs use grid huge.
set -euo pipefail
mk() {
  local name=$1 mult=$2 xc=$3 grid=$4 nroots=$5 geom=$6 sym=$7
  cat >"$name.nw" <<EOT
start $name
echo
geometry units bohr noautoz nocenter $sym
$geom
end
basis cartesian
  * library 6-31G*
end
dft
  odft
  mult $mult
  xc $xc
  $grid
  convergence energy 1e-11 density 1e-9
  direct
  tolerances acccoul 15 accAOfunc 20
  iterations 200
end
tddft
  rpa
  nroots $nroots
  thresh 1e-6
  maxvecs 400
  maxiter 200
end
task tddft energy
EOT
}
ch2="  C 0.0 0.0 0.0
  H 0.0  1.869619439483 0.794558026162
  H 0.0 -1.869619439483 0.794558026162"
nh2="  N 0.0 0.0 0.0
  H 0.0  1.548 1.079
  H 0.0 -1.548 1.079"
c1="noautosym
  symmetry c1"
mk ch2_tdhf 3 "hfexch 1.0" "" 5 "$ch2" "$c1"
mk ch2_b3lyp 3 "hfexch 0.2 slater 0.8 becke88 nonlocal 0.72 vwn_5 0.19 lyp 0.81" "grid huge" 5 "$ch2" "$c1"
mk nh2_blyp 2 "becke88 1.0 lyp 1.0" "grid huge" 5 "$nh2" "$c1"
