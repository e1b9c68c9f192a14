#!/usr/bin/env bash
# cc_scaling.sh [options] [CASE...]: how the cost of closed-shell CCSD, EOM-CCSD and CCSD(T) grows
# with the basis, korvid beside psi4 (and nwchem for the cases named below), one process and one
# thread each, all on the system's OpenBLAS, exact integrals, conventional CC in psi4, the same bohr
# geometry, Cartesian functions, frozen core. korvid and psi4 run in alternating pairs; each cell is
# the median over the pairs of the whole process's wall time, with korvid's user and system time
# and each program's peak resident memory (/usr/bin/time). Ground states to 1e-7 (korvid ICONV=7,
# psi4 r_convergence 1e-7), excited states to 1e-6 (korvid CVGEOM=1.0E-6, psi4 cceom
# r_convergence 1e-6). Then korvid / psi4, the CPU time (user + system, medians) of both and its
# ratio, and the largest difference of the energies; when a method's cc-pVDZ case runs with its
# larger ones, the CPU ratio of what each larger case costs beyond the cc-pVDZ one (psi4's
# cc-pVDZ run is mostly its fixed start, which hides the growth).
#
# CASE (default all, in this order):
#   eom-dz eom-tz eom-qz     water (C2v) EOM-CCSD/cc-pVXZ, one root per representation
#   ccsd-dz ccsd-tz ccsd-qz  water (C2v) CCSD/cc-pVXZ
#   ccsdt-w3                 three waters (bench/molecules/water3.xyz, C1) CCSD(T)/cc-pVDZ
#
#   --build DIR   korvid build directory (default ./build, a Release build)
#   --keep DIR    keep inputs and outputs in DIR
#   --pairs N     korvid/psi4 pairs per case (default 3)
#   --mwords N    korvid MWORDS (default 500)
#   --nwchem      also one nwchem (TCE) run of the cc-pVDZ cases and of ccsdt-w3
#   --pause       keep korvid's fixed closing pause (2 s a run); by default the runs set
#                 KORVID_END_PAUSE=0, the program's own setting for it, so that the compute
#                 times are compared (the header line says which)
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= pairs=3 mwords=500 nwchem=0 pause=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--mwords) bench_option "$@"; shift "$took";;
    --pairs) [ $# -ge 2 ] || { echo "--pairs needs a value" >&2; exit 2; }; pairs=$2; shift 2;;
    --nwchem) nwchem=1; shift;;
    --pause) pause=1; shift;;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(eom-dz eom-tz eom-qz ccsd-dz ccsd-tz ccsd-qz ccsdt-w3)
bench_need_binaries "$build" || exit 2
command -v psi4 >/dev/null 2>&1 || { echo "psi4 is not installed (apt-get install psi4)" >&2; exit 2; }
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 2; }
bench_workdir "$keep"
[ -n "$work" ] && [ -d "$work" ] || { echo "no working directory" >&2; exit 2; }
work=$(cd "$work" && pwd)
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1
if [ "$pause" = 1 ]; then unset KORVID_END_PAUSE; else export KORVID_END_PAUSE=0; fi
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

water_atoms() {  # the water of bench/molecules/water.xyz: symbol x y z, bohr
  grep -v '^#' "$bench_molecules/water.xyz" | awk 'NF {print $1, $3, $4, $5}'
}
trimer_atoms() { grep -v '^#' "$bench_molecules/water3.xyz" | awk 'NF {print $1, $3, $4, $5}'; }
charge_of() { case "$1" in H) echo 1;; O) echo 8;; esac; }

# CASE -> method, basis letter, molecule
case_method() { case "$1" in eom-*) echo eom;; ccsd-*) echo ccsd;; ccsdt-*) echo ccsdt;; esac; }
case_basis() { case "$1" in *-dz|ccsdt-w3) echo D;; *-tz) echo T;; *-qz) echo Q;; esac; }

korvid_deck() {  # CASE
  local m b cctyp
  m=$(case_method "$1") b=$(case_basis "$1")
  case $m in eom) cctyp=EOM-CCSD;; ccsd) cctyp=CCSD;; ccsdt) cctyp="CCSD(T)";; esac
  echo " \$CONTRL SCFTYP=RHF CCTYP=$cctyp RUNTYP=ENERGY UNITS=BOHR \$END"
  echo " \$SYSTEM MWORDS=$mwords \$END"
  echo " \$BASIS GBASIS=CC$b \$END"
  echo " \$GUESS GUESS=HCORE \$END"
  echo " \$SCF NCONV=8 \$END"
  echo " \$CCINP ICONV=7 \$END"
  [ $m = eom ] && echo " \$EOMINP NSTATE(1)=1,1,1,1 CVGEOM=1.0E-6 \$END"
  echo " \$DATA"
  echo "$1 cc-pV${b}Z"
  if [ $m = ccsdt ]; then
    echo "C1"
    trimer_atoms | while read -r s x y z; do echo "$s $(charge_of "$s").0 $x $y $z"; done
  else
    # C2v with the C2 axis along z; the unique atoms O and one H.
    echo "CNV 2"
    echo
    water_atoms | head -n 2 | while read -r s x y z; do echo "$s $(charge_of "$s").0 $x $y $z"; done
  fi
  echo " \$END"
}
psi4_input() {  # CASE
  local m b atoms sym run
  m=$(case_method "$1") b=$(case_basis "$1")
  if [ $m = ccsdt ]; then atoms=$(trimer_atoms) sym=c1; else atoms=$(water_atoms) sym=c2v; fi
  case $m in eom) run="energy('eom-ccsd')";; ccsd) run="energy('ccsd')";; ccsdt) run="energy('ccsd(t)')";; esac
  cat <<EOP
memory 8 gb
set_num_threads(1)
molecule m {
units bohr
symmetry $sym
no_reorient
no_com
0 1
$atoms
}
set {
  basis cc-pv${b,,}z
  puream false
  scf_type pk
  cc_type conv
  reference rhf
  freeze_core true
  e_convergence 1e-10
  d_convergence 1e-8
  r_convergence 1e-7
  maxiter 100
EOP
  [ $m = eom ] && echo "  roots_per_irrep [1, 1, 1, 1]"
  echo "}"
  [ $m = eom ] && echo "set cceom r_convergence 1e-6"
  echo "$run"
}
nwchem_input() {  # CASE NAME
  local m b atoms task
  m=$(case_method "$1") b=$(case_basis "$1")
  if [ $m = ccsdt ]; then atoms=$(trimer_atoms); else atoms=$(water_atoms); fi
  case $m in eom) task="ccsd\n  nroots 1";; ccsd) task=ccsd;; ccsdt) task="ccsd(t)";; esac
  printf 'start %s\npermanent_dir %s\nscratch_dir %s\nmemory 3000 mb\n' "$2" "$PWD" "$PWD"
  if [ $m = ccsdt ]; then
    printf 'geometry units bohr noautoz nocenter noautosym\n%s\nsymmetry c1\nend\n' "$atoms"
  else
    printf 'geometry units bohr noautoz nocenter\n%s\nend\n' "$atoms"
  fi
  printf 'basis cartesian\n* library cc-pv%sz\nend\n' "${b,,}"
  printf 'tce\n  freeze atomic\n  %b\n  thresh %s\n  maxiter 100\n  2eorb\nend\ntask tce energy\n' "$task" \
    "$([ $m = eom ] && echo 1e-6 || echo 1e-7)"
}

# Energies, one a line: the CC energy, then the excitation energies sorted.
korvid_energies() {
  awk '/^ *CCSD    ENERGY:/ {e = $3; print $3} /^ *CCSD\(T\) ENERGY:/ {print $3}
       /THE TOTAL ENERGY OF ROOT/ {printf "%.10f\n", $NF - e}' "$1" | sort -g
}
psi4_energies() {
  awk '/CCSD total energy/ && !c {print $NF; c = 1} /CCSD\(T\) total energy/ {print $NF}
       /^EOM State [0-9]+/ {printf "%.10f\n", $6}' "$1" | sort -g
}
max_diff() {
  local a b
  a=$(echo "$1" | wc -w) b=$(echo "$2" | wc -w)
  if [ -z "$2" ] || [ "$a" != "$b" ]; then echo -; return; fi
  paste <(echo "$1") <(echo "$2") | awk '{d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d} END {printf "%.1e", m}'
}
median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# timed_run OUT.time COMMAND...: wall, user, system seconds and peak kB into OUT.time.
timed_run() { local f=$1; shift; /usr/bin/time -o "$f" -f "%e %U %S %M" "$@"; }
# korvid's processes start under the launcher, outside what /usr/bin/time sees of korvid-run: a
# binary folder whose korvid times itself into $KORVID_TIMES (one line per process).
kbin=$work/bin
mkdir -p "$kbin"
ln -sf "$build/bin/pxjkick" "$kbin/pxjkick"
cat >"$kbin/korvid" <<EOW
#!/bin/sh
exec /usr/bin/time -a -o "\$KORVID_TIMES" -f "%e %U %S %M" "$build/bin/korvid" "\$@"
EOW
chmod +x "$kbin/korvid"
# korvid_run DIR K: run K of the deck; DIR/kK.time gets the whole run's wall time and the summed
# user and system times and the largest peak of its processes.
korvid_run() {
  local wall
  rm -f "$1/k$2.procs"
  (cd "$1" && KORVID_TIMES=$1/k$2.procs KORVID_NO_BUILD=1 KORVID_BIN=$kbin timed_run "k$2.whole" \
    "$bench_root/korvid-run" k.inp 1 >k.out 2>k.err)
  wall=$(awk '{print $1}' "$1/k$2.whole")
  awk -v w="$wall" '{u += $2; s += $3; if ($4 > m) m = $4} END {printf "%s %.2f %.2f %d\n", w, u, s, m}' "$1/k$2.procs" >"$1/k$2.time"
}

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); $pairs pairs, medians"
if [ "$pause" = 1 ]; then
  echo "korvid with its closing pause (2 s a run, in its wall times)"
else
  echo "korvid with KORVID_END_PAUSE=0: no closing pause (--pause keeps it, 2 s a run)"
fi
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %4s | %-29s | %-14s | %-14s | %-6s | %-21s | %s\n' case nbf "korvid wall (user/sys) MB" "psi4 wall MB" \
  "nwchem wall MB" ratio "CPU korvid/psi4 ratio" "max |dE| vs psi4"
# CPU seconds (user + system, medians) of each program by case, for the growth beyond cc-pVDZ.
declare -A kcpu pcpu
for c in "${cases[@]}"; do
  [ -n "$(case_method "$c")" ] || { echo "unknown case $c" >&2; exit 2; }
  dir=$work/$c; mkdir -p "$dir"
  korvid_deck "$c" >"$dir/k.inp"
  psi4_input "$c" >"$dir/p.in"
  for ((k = 1; k <= pairs; ++k)); do
    korvid_run "$dir" "$k"
    (cd "$dir" && PSI_SCRATCH=$dir timed_run "p$k.time" psi4 -n 1 -i p.in -o p.out >p.stderr 2>&1)
  done
  kw=$(cat "$dir"/k[0-9]*.time | awk '{print $1}' | median) ku=$(cat "$dir"/k[0-9]*.time | awk '{print $2}' | median)
  ks=$(cat "$dir"/k[0-9]*.time | awk '{print $3}' | median) km=$(cat "$dir"/k[0-9]*.time | awk '{print $4}' | sort -g | tail -1)
  pw=$(cat "$dir"/p[0-9]*.time | awk '{print $1}' | median) pm=$(cat "$dir"/p[0-9]*.time | awk '{print $4}' | sort -g | tail -1)
  # A shared machine stretches the wall time (psi4 waits on its scratch files): the CPU time
  # of the two programs is compared beside it.
  kc=$(cat "$dir"/k[0-9]*.time | awk '{print $2 + $3}' | median) pc=$(cat "$dir"/p[0-9]*.time | awk '{print $2 + $3}' | median)
  kcpu[$c]=$kc pcpu[$c]=$pc
  nw=- nm=-
  if [ "$nwchem" = 1 ] && [ "$(case_basis "$c")" = D ]; then
    mkdir -p "$dir/nw"
    (cd "$dir/nw" && nwchem_input "$c" "$c" >n.nw && timed_run n.time nwchem n.nw >n.out 2>&1)
    read -r nw _ _ nm <"$dir/nw/n.time"
    nm=$((nm / 1024))
  fi
  nbf=$(korvid_nbf "$dir/k.out")
  ratio=$(awk -v a="$kw" -v b="$pw" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')
  printf '%-9s %4s | %6s (%5s/%5s) %6d MB | %6s %6d MB | %6s %6s MB | %-6s | %6s/%6s s %5s | %s\n' "$c" "$nbf" \
    "$kw" "$ku" "$ks" $((km / 1024)) "$pw" $((pm / 1024)) "$nw" "$nm" "$ratio" "$kc" "$pc" "$(ratio "$kc" "$pc")" \
    "$(max_diff "$(korvid_energies "$dir/k.out")" "$(psi4_energies "$dir/p.out")")"
done
# How the cost grows: the CPU time beyond that of the cc-pVDZ case of the same method (most of
# psi4's cc-pVDZ run is its fixed start), when both were run.
for m in eom ccsd; do
  [ -n "${kcpu[$m-dz]:-}" ] || continue
  for b in tz qz; do
    [ -n "${kcpu[$m-$b]:-}" ] || continue
    kd=$(awk -v a="${kcpu[$m-$b]}" -v b="${kcpu[$m-dz]}" 'BEGIN {printf "%.2f", a - b}')
    pd=$(awk -v a="${pcpu[$m-$b]}" -v b="${pcpu[$m-dz]}" 'BEGIN {printf "%.2f", a - b}')
    echo "$m-$b CPU beyond $m-dz: korvid $kd s, psi4 $pd s, ratio $(ratio "$kd" "$pd")"
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
