# Inputs of the coupled-cluster benchmarks: the 6-31G(d) digits of H, C and O (those of the test
# decks' $DATA cards) and the korvid deck, psi4 input and nwchem input of one molecule, Cartesian d,
# bohr geometry in C1, frozen core, one thread. Sourced by ccsd_vs_peers.sh and ccsd_t_vs_peers.sh,
# which set mwords, and by ccsd_rohf.sh for the basis digits and the peers' timings (it defines its
# own open-shell inputs).
# The 6-31G(d) shells of H, C and O: type, then exponent and coefficient(s) a line.
basis_of() {
  case "$1" in
    H) cat <<'B'
S 18.7311370 0.03349460
S 2.8253937 0.23472695
S 0.6401217 0.81375733
S- 0.1612778 1.0
B
    ;;
    C) cat <<'B'
S 3047.5249000 0.0018347
S 457.3695100 0.0140373
S 103.9486900 0.0688426
S 29.2101550 0.2321844
S 9.2866630 0.4679413
S 3.1639270 0.3623120
L 7.8682724 -0.1193324 0.0689991
L 1.8812885 -0.1608542 0.3164240
L 0.5442493 1.1434564 0.7443083
L- 0.1687144 1.0 1.0
D- 0.8 1.0
B
    ;;
    O) cat <<'B'
S 5484.6717000 0.0018311
S 825.2349500 0.0139501
S 188.0469600 0.0684451
S 52.9645000 0.2327143
S 16.8975700 0.4701930
S 5.7996353 0.3585209
L 15.5396160 -0.1107775 0.0708743
L 3.5999336 -0.1480263 0.3397528
L 1.0137618 1.1307670 0.7271586
L- 0.2700058 1.0 1.0
D- 0.8 1.0
B
    ;;
    *) echo "no basis digits for element $1" >&2; return 1;;
  esac
}
# Shells as groups of lines: a type ending in - closes its own one-primitive shell; consecutive
# lines of one type (without -) form one contracted shell.
shells() {  # shells ELEMENT: "TYPE N" headers followed by their primitives
  basis_of "$1" | awk '
    function flush() { if (n > 0) { print type, n; for (k = 1; k <= n; ++k) print p[k]; n = 0 } }
    { t = $1; single = sub(/-$/, "", t); $1 = ""; line = substr($0, 2)
      if (single || t != type) flush(); type = t; p[++n] = line; if (single) { flush(); type = "" } }
    END { flush() }'
}
# korvid_cc_data MOLFILE TITLE [BASIS]: the $DATA group of the molecule in C1, each atom with the
# 6-31G(d) digits as cards (BASIS 631gd, the default) or alone (a library basis named in $BASIS).
korvid_cc_data() {
  echo " \$DATA"
  echo "$2"
  echo "C1"
  mol_atoms "$1" | while read -r sym z x y zc; do
    echo "$sym $z.0 $x $y $zc"
    if [ "${3:-631gd}" = 631gd ]; then
      shells "$sym" | awk '/^[SLPD] [0-9]+$/ {print; k = 0; next} {printf " %d %s\n", ++k, $0}'
      echo
    fi
  done
  echo " \$END"
}
korvid_cc_deck() {  # MOLFILE TITLE [CCTYP, default CCSD]
  echo " \$CONTRL SCFTYP=RHF CCTYP=${3:-CCSD} RUNTYP=ENERGY UNITS=BOHR \$END"
  echo " \$SYSTEM MWORDS=$mwords \$END"
  echo " \$GUESS GUESS=HCORE \$END"
  echo " \$SCF NCONV=8 \$END"
  korvid_cc_data "$1" "$2"
}
# psi4_cc_job MOLFILE MULT BASIS REFERENCE METHOD: psi4's frozen-core METHOD on a REFERENCE (rhf,
# rohf) SCF of the molecule with multiplicity MULT, in korvid's 6-31G(d) digits (BASIS 631gd) or
# psi4's cc-pVTZ library (ccpvtz).
psi4_cc_job() {
  cat <<EOP
memory 4 gb
set_num_threads(1)
molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 $2
$(mol_atoms "$1" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}')
}
EOP
  if [ "$3" = 631gd ]; then
    cat <<EOP
basis {
assign korvid631gd
[korvid631gd]
cartesian
$(for e in H C O; do echo "****"; echo "$e 0"; shells "$e" | awk '/^[SLD] [0-9]+$/ {t = $1 == "L" ? "SP" : $1; print t, $2, "1.00"; next} {print}'; done; echo "****")
}
EOP
  else
    echo "set basis cc-pvtz"
  fi
  cat <<EOP
set {
  puream false
  scf_type pk
  reference $4
  freeze_core true
  e_convergence 1e-10
  d_convergence 1e-8
  r_convergence 1e-7
  maxiter 100
}
energy('$5')
EOP
}
psi4_cc_input() {  # MOLFILE [METHOD, default ccsd]
  psi4_cc_job "$1" 1 631gd rhf "${2:-ccsd}"
}
# nwchem_cc_frame MOLFILE NAME [BASIS]: the start, geometry and basis blocks of an nwchem CC input
# (korvid's 6-31G(d) digits, or nwchem's cc-pVTZ library with BASIS ccpvtz).
nwchem_cc_frame() {
  cat <<EON
start $2
permanent_dir $PWD
scratch_dir $PWD
memory 3000 mb
geometry units bohr noautosym noautoz nocenter
$(mol_atoms "$1" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}')
symmetry c1
end
basis cartesian
$(if [ "${3:-631gd}" = 631gd ]; then for e in H C O; do shells "$e" | awk -v e="$e" '/^[SLD] [0-9]+$/ {t = $1 == "L" ? "SP" : $1; print e, t; next} {print}'; done; else echo "* library cc-pvtz"; fi)
end
EON
}
# nwchem_tce_task METHOD: the frozen-core TCE block, amplitudes to 1e-7, and the task line.
nwchem_tce_task() {
  cat <<EON
tce
  freeze atomic
  $1
  thresh 1e-7
  maxiter 100
  2eorb
end
task tce energy
EON
}
nwchem_cc_input() {  # MOLFILE NAME [METHOD, default ccsd]
  nwchem_cc_frame "$1" "$2"
  cat <<EON
scf
  thresh 1e-8
  tol2e 1e-12
end
EON
  nwchem_tce_task "${3:-ccsd}"
}
# Peer CC step times, iteration counts and energies; min_pos and cell_ratio fill the ratio cells.
# psi4: the module time of cctransort (whole seconds, the second module of the run) and the wall
# time of ccenergy from the last block of timer.dat, which psi4 appends to in its working folder.
psi4_cc_wall() {
  local sort cc
  sort=$(awk '/Module time:/ {m++; next} m == 2 && /total time/ {print $4; exit}' "$1")
  cc=$(awk '/Timers On/ {c = ""} $1 == "ccenergy" && c == "" {c = $(NF - 2); sub(/w$/, "", c)} END {print c}' "$(dirname "$1")/timer.dat")
  awk -v a="${sort:-0}" -v b="${cc:-0}" 'BEGIN {printf "%.1f", a + b}'
}
psi4_cc_iters() { awk '/Solving CC Amplitude Equations/ {on = 1} on && /^ +[0-9]+ +-?[0-9.]+ +[0-9.e+-]+/ {n = $1} /Iterations converged/ {on = 0} END {print n}' "$1"; }
psi4_cc_energy() { awk '/CCSD total energy/ {e = $NF} END {print e}' "$1"; }
nwchem_cc_wall() {
  awk '/Cpu & wall time \/ sec/ {s += $NF} /^ +[0-9]+ +[0-9.]+ +-[0-9.]+ +[0-9.]+ +[0-9.]+$/ {s += $NF} END {printf "%.1f", s}' "$1"
}
nwchem_cc_iters() { awk '/^ +[0-9]+ +[0-9.]+ +-[0-9.]+ +[0-9.]+ +[0-9.]+$/ {n = $1} END {print n}' "$1"; }
nwchem_cc_energy() { awk '/CCSD total energy \/ hartree/ {print $NF; exit}' "$1"; }
min_pos() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || a == "-") print b; else if (b == "" || b == "-") print a; else print (a + 0 < b + 0) ? a : b}'; }
cell_ratio() { if [ -z "$1" ] || [ "$1" = - ] || [ -z "$2" ] || [ "$2" = - ]; then echo -; else ratio "$1" "$2"; fi; }
