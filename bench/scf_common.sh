# Helpers of the whole-run SCF benchmarks (sourced by scf_vs_psi4.sh, scf_iterations.sh and
# scf_direct_scaling.sh). A molecule file of bench/molecules/ holds one atom a line (symbol,
# nuclear charge, x, y, z in bohr) and optional header lines:
#   #charge N                    molecular charge (default 0)
#   #korvid-basis KEYWORDS       the $BASIS keywords (default the 6-31G(d) set)
#   #psi4-basis NAME             psi4's name of the same basis (default 6-31g*)
#   #korvid-group LINE           point-group card of $DATA (default C1)
#   #korvid-unique N             with a group: the first N atoms are the symmetry-unique ones
# Both programs get the same geometry in bohr and Cartesian d functions.

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_molecules=$bench_root/bench/molecules

# bench_need_binaries BUILD: the korvid binaries of BUILD and psi4 must be there.
bench_need_binaries() {
  if [ ! -x "$1/bin/korvid" ]; then
    echo "no korvid binary in $1/bin: build first (cmake -DCMAKE_BUILD_TYPE=Release)" >&2
    return 1
  fi
  if ! command -v psi4 >/dev/null 2>&1; then
    echo "psi4 is not installed (apt-get install psi4)" >&2
    return 1
  fi
}

mol_header() { sed -n "s/^#$2 //p" "$1" | head -n 1; }
mol_atoms() { grep -v '^#' "$1" | grep -v '^[[:space:]]*$'; }

# korvid_deck MOLFILE TITLE CONV GUESS SCFEXTRA MWORDS: an RHF energy deck on standard output.
# CONV: noconv (Fock extrapolation and density damping only), diis, soscf, or default (the program's choice).
# GUESS: hcore or huckel.
korvid_deck() {
  local mol=$1 title=$2 conv=$3 guess=$4 extra=$5 mwords=$6
  local basis group unique charge scf
  basis=$(mol_header "$mol" korvid-basis); basis=${basis:-GBASIS=N31 NGAUSS=6 NDFUNC=1}
  group=$(mol_header "$mol" korvid-group); group=${group:-C1}
  unique=$(mol_header "$mol" korvid-unique)
  charge=$(mol_header "$mol" charge); charge=${charge:-0}
  case "$conv" in
    noconv) scf="NOCONV=.TRUE. DAMP=.TRUE.";;
    diis) scf="DIIS=.TRUE. SOSCF=.FALSE.";;
    soscf) scf="SOSCF=.TRUE. DIIS=.FALSE.";;
    default) scf="";;
    *) echo "unknown converger $conv" >&2; return 1;;
  esac
  echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICHARG=$charge MAXIT=200 \$END"
  echo " \$SYSTEM MWORDS=$mwords \$END"
  echo " \$BASIS $basis \$END"
  echo " \$GUESS GUESS=$(echo "$guess" | tr a-z A-Z) \$END"
  echo " \$SCF NCONV=8 $scf $extra \$END"
  echo " \$DATA"
  echo "$title"
  echo "$group"
  [ "$group" != C1 ] && echo ""
  if [ -n "$unique" ]; then
    mol_atoms "$mol" | head -n "$unique"
  else
    mol_atoms "$mol"
  fi | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}

# psi4_input MOLFILE SCFTYPE MEMORY_GB: the same RHF energy for psi4 on one thread.
psi4_input() {
  local mol=$1 scftype=$2 mem=$3 charge basis sym=
  charge=$(mol_header "$mol" charge); charge=${charge:-0}
  basis=$(mol_header "$mol" psi4-basis); basis=${basis:-6-31g*}
  # korvid runs in C1 unless the molecule file gives it a group; psi4 alike.
  [ -z "$(mol_header "$mol" korvid-group)" ] && sym="symmetry c1"
  cat <<EOP
memory $mem gb
set_num_threads(1)
molecule m {
units bohr
$sym
no_reorient
no_com
$charge 1
$(mol_atoms "$mol" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}')
}
set {
  basis $basis
  puream false
  scf_type $scftype
  reference rhf
  e_convergence 1e-10
  d_convergence 1e-8
  maxiter 200
}
energy('scf')
EOP
}

# psi4_scf_frame MOLFILE THREADS BASIS SYMMETRY [OPTION...]: the start of the derivative benches'
# psi4 inputs: 8 GB, THREADS threads, the molecule in bohr in the file's own frame ("symmetry
# SYMMETRY", none with -), and the set block (BASIS Cartesian, pk integrals, energy to 1e-10 and
# density to 1e-8, then each OPTION a line).
psi4_scf_frame() {
  local mol=$1 np=$2 basis=$3 sym=$4 opt
  shift 4
  echo "memory 8 gb"
  echo "set_num_threads($np)"
  echo "molecule m {"
  echo "units bohr"
  [ "$sym" != - ] && echo "symmetry $sym"
  echo "no_reorient"
  echo "no_com"
  echo "0 1"
  mol_atoms "$mol" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}'
  echo "}"
  echo "set {"
  echo "  basis $basis"
  echo "  puream false"
  echo "  scf_type pk"
  echo "  e_convergence 1e-10"
  echo "  d_convergence 1e-8"
  for opt in "$@"; do echo "  $opt"; done
  echo "}"
}
# nwchem_scf_frame MOLFILE BASIS GEOMETRY: the start of the derivative benches' nwchem inputs, the
# geometry in bohr (GEOMETRY: its flags) and nwchem's library BASIS, Cartesian.
nwchem_scf_frame() {
  echo "start job"
  echo "memory 2000 mb"
  echo "geometry units bohr $3"
  mol_atoms "$1" | awk '{printf " %s %s %s %s\n", $1, $3, $4, $5}'
  echo "end"
  echo "basis cartesian"
  echo " * library $2"
  echo "end"
}

# run_psi4 DIR INPUT OUTPUT THREADS: psi4 with its scratch files in DIR (its integral files can be
# tens of GB; they go when DIR goes).
run_psi4() {
  (cd "$1" && PSI_SCRATCH=$1 psi4 -n "$4" -i "$2" -o "$3" >"$3.stderr" 2>&1)
}

# timed COMMAND...: runs it and leaves the wall time in seconds in ELAPSED.
timed() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  local rc=$?
  t1=$(date +%s.%N)
  ELAPSED=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", b - a}')
  return $rc
}

korvid_energy() { awk '/FINAL RHF ENERGY IS/ {print $5; exit}' "$1"; }
korvid_iters() { awk '/FINAL RHF ENERGY IS/ {print $7; exit}' "$1"; }
korvid_nbf() { awk '/NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS/ {print $NF; exit}' "$1"; }
korvid_converged() { grep -q 'SCF IS UNCONVERGED' "$1" && echo NO || echo yes; }
psi4_energy() { awk '/Total Energy =/ {e = $4} END {print e}' "$1"; }
psi4_iters() { grep -cE '@[RU]?[A-Z]*HF iter +[0-9]+:' "$1"; }

# korvid_gradient_wall OUTPUT: wall seconds of the gradient step (from the clock line before
# "BEGINNING ONE ELECTRON GRADIENT" to the one after "END OF 2-ELECTRON GRADIENT").
korvid_gradient_wall() {
  awk '/BEGINNING ONE ELECTRON GRADIENT/ {start = last} /TOTAL WALL CLOCK TIME=/ {last = $5; if (done) {print last - start; exit}}
       /END OF 2-ELECTRON GRADIENT/ {done = 1}' "$1"
}
# nwchem_mp2_input MOLFILE CORE TASK: nwchem's RHF-MP2/6-31G(d) deck (Cartesian, bohr, the file's
# geometry as it stands); CORE fc freezes the 1s cores ("freeze atomic"), all correlates every
# orbital; TASK is energy or gradient.
nwchem_mp2_input() {
  cat <<EON
start bench
memory 2000 mb
geometry units bohr noautoz nocenter noautosym
$(mol_atoms "$1" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}')
end
basis cartesian
 * library 6-31G*
end
scf
 thresh 1e-8
end
mp2
$([ "$2" = fc ] && echo " freeze atomic")
end
task mp2 $3
EON
}
# nwchem_gradient_wall OUTPUT: 1-e plus 2-e wall seconds of nwchem's gradient timing table.
nwchem_gradient_wall() { awk '/\|  WALL  \|/ {print $4 + $6; exit}' "$1"; }

# ratio A B: A/B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }
# ediff A B: A-B in scientific notation.
ediff() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || b == "") print "-"; else printf "%.1e", a - b}'; }
