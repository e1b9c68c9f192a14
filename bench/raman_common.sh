# The Raman benchmarks' shared pieces (raman_ff.sh, tdhfx_raman.sh): korvid's runs timed less the
# program's fixed closing pause, its Hessian and finite-field Raman runs, and nwchem's Raman task
# (Hartree-Fock as dft with xc hfexch 1.0). Sourced after scf_common.sh; the runs use $build.
pause=2.0

# korvid_run DIR NAME [NP]: runs DIR/NAME.inp on NP processes (1); ELAPSED gets the wall time less
# the pause.
korvid_run() {
  timed bash -c "cd '$1' && KORVID_NO_BUILD=1 KORVID_BUILD='$build' '$bench_root/korvid-run' '$2.inp' ${3:-1} >'$2.out' 2>'$2.err'"
  ELAPSED=$(awk -v t="$ELAPSED" -v p="$pause" 'BEGIN { printf "%.2f", t - p }')
}

# korvid_hessian_raman MOLFILE DIR [NP]: RUNTYP=HESSIAN (analytic) of the molecule, then
# RUNTYP=RAMAN on the $HESS it punched, in DIR on NP processes (1); kh and kr get their times as
# korvid_run gives them. False when the Raman run printed no intensities.
korvid_hessian_raman() {
  korvid_deck "$1" "RAMAN BENCHMARK" default huckel "" 200 |
    sed 's/RUNTYP=ENERGY/RUNTYP=HESSIAN/; s/^ \$GUESS/ $FORCE METHOD=ANALYTIC $END\n $GUESS/' >"$2/hess.inp"
  korvid_run "$2" hess "${3:-1}"
  kh=$ELAPSED
  { sed 's/RUNTYP=HESSIAN/RUNTYP=RAMAN/; /\$FORCE/d' "$2/hess.inp"; awk '/^ \$HESS/,/^ \$END/' "$2/hess.dat"; } >"$2/raman.inp"
  korvid_run "$2" raman "${3:-1}"
  kr=$ELAPSED
  grep -q "RAMAN INTENSITY:" "$2/raman.out"
}

nwchem_raman() {  # nwchem_raman MOLFILE: the input on standard output
  nwchem_631gs_start raman "$1"
  cat <<EON
dft
  xc hfexch 1.0
  convergence energy 1e-10 density 1e-8
end
property
  response 1 0.0
end
raman
end
task dft raman
EON
}
