#!/usr/bin/env bash
# scf_best_vs_peers.sh [options] [MOLECULE...]: whole-run RHF/6-31G(d) (Cartesian d, bohr) of
# korvid with its default integral engines (INTTYP=BEST), stored and direct, beside nwchem
# (semidirect and direct) and psi4 (scf_type pk and direct) in the same run of the script, at 1 and 8
# processes (korvid processes, nwchem MPI ranks, psi4 threads). Convergence 1e-8 in each program's
# own measure: korvid NCONV=8 (density), psi4 d_convergence 1e-8, nwchem thresh 1e-8 (orbital
# gradient). Prints wall times, iterations and ratios, then where korvid's time goes.
# nwchem's semidirect run keeps its integrals in memory when they fit (it prints the share as
# "#cached"; 100 % for benzene and (H2O)10 with 2000 MB), so it is a stored run after its first
# pass: korvid's direct run is set beside nwchem's direct run as well (column di/nwd).
#
# korvid ends every run with a fixed 2-second pause; its times are given with the pause counted
# out (column k_*), the pause listed beside (column pause).
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --procs "N.."  process counts (default "1 8")
#   --keep DIR     keep inputs and outputs in DIR
#   --no-peers     time korvid alone
#   --inttyp W     korvid's INTTYP (default BEST; RYSQUAD times the quadrature path alone)
#   --stored-only  korvid stored and nwchem semidirect alone (the target's cell; water24 at 8
#                  processes then takes about a minute instead of several)
# MOLECULE: names of bench/molecules/*.xyz (default benzene water10: 102 and 190 functions;
# water24, 456 functions, takes nwchem several minutes on one process).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= peers=1 inttyp=BEST modes="stored direct" all_peers=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-peers) bench_option "$@"; shift "$took";;
    --inttyp) inttyp=$2; shift 2;;
    --stored-only) modes=stored all_peers=0; shift;;
    -h|--help) sed -n '2,23p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(benzene water10)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
pause=2.0

# nwchem_input MOLFILE MODE: MODE semidirect or direct.
nwchem_input() {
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
 $2
 thresh 1e-8
 maxiter 200
end
task scf energy
EON
}
nwchem_iters() { awk '/^ +[0-9]+ +-?[0-9]+\.[0-9]+ +[0-9.D+-]+ +[0-9.D+-]+ +[0-9.]+$/ {n++} END {print n + 0}' "$1"; }
nwchem_energy() { awk '/Total SCF energy =/ {print $5; exit}' "$1"; }
nwchem_cached() { awk '/#cached =/ {v = $NF; sub(/^=/, "", v); print v; exit}' "$1"; }
mpi_root=; [ "$(id -u)" = 0 ] && mpi_root=--allow-run-as-root

# korvid_split OUTPUT: wall seconds from start-up to the end of the one-electron integrals, the
# stored integrals (or the Schwarz table of a direct run), and the SCF iterations, from the
# program's own wall-clock lines.
korvid_split() {
  # Each step's closing line is followed by the wall clock at its end.
  awk '/END OF ONE-ELECTRON INTEGRALS/ {step = "one"} /END OF TWO-ELECTRON INTEGRALS/ {step = "two"}
       /END OF RHF CALCULATION/ {step = "scf"}
       /TOTAL WALL CLOCK TIME=/ {if (step != "") t[step] = $5; step = ""}
       END {printf "%.1f %.1f %.1f", t["one"], t["two"] - t["one"], t["scf"] - t["two"]}' "$1"
}
less_pause() { awk -v a="$1" -v p="$pause" 'BEGIN {printf "%.2f", a - p}'; }
cell_ratio() { if [ "$1" = - ] || [ "$2" = - ]; then echo -; else ratio "$1" "$2"; fi; }
min_of() { printf '%s\n' "$@" | grep -v '^-$' | sort -g | head -n 1; }

echo "korvid: $build (INTTYP=$inttyp); psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %3s %4s | %8s %8s %5s | %8s %8s %8s %8s | %6s %6s %6s %6s %6s | %s\n' molecule np nbf \
  k_stored k_direct pause nw_semi nw_dir p_pk p_direct st/nw di/nw di/nwd st/best di/best iterations
declare -A split
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.$np; mkdir -p "$dir"
    declare -A t=() it=()
    t[direct]=- it[direct]=-
    for mode in $modes; do
      extra=; [ $mode = direct ] && extra="DIRSCF=.TRUE."
      korvid_deck "$mol" "$name RHF/6-31G(D)" default huckel "$extra" 200 |
        sed "s/RUNTYP=ENERGY/RUNTYP=ENERGY INTTYP=$inttyp/" >"$dir/$mode.inp"
      (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$mode.inp" "$np" \
         >"$mode.out" 2>"$mode.err"; echo "$ELAPSED" >"k_$mode.time")
      t[$mode]=$(less_pause "$(cat "$dir/k_$mode.time")")
      it[$mode]=$(korvid_iters "$dir/$mode.out")
      [ "$(korvid_converged "$dir/$mode.out")" = NO ] && it[$mode]="${it[$mode]}*"
      split[$name.$np.$mode]=$(korvid_split "$dir/$mode.out")
    done
    t[nw]=- t[nd]=- t[pk]=- t[pd]=- it[nw]=- it[nd]=- it[pk]=- it[pd]=-
    if [ "$peers" = 1 ]; then
      nwchem_input "$mol" semidirect >"$dir/scf.nw"
      (cd "$dir" && timed env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun $mpi_root --oversubscribe -np "$np" nwchem scf.nw >scf.nwout 2>&1; echo "$ELAPSED" >n.time)
      t[nw]=$(cat "$dir/n.time"); it[nw]=$(nwchem_iters "$dir/scf.nwout")
    fi
    if [ "$peers" = 1 ] && [ "$all_peers" = 1 ]; then
      nwchem_input "$mol" direct | sed 's/^start bench/start benchdir/' >"$dir/dir.nw"
      (cd "$dir" && timed env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun $mpi_root --oversubscribe -np "$np" nwchem dir.nw >dir.nwout 2>&1; echo "$ELAPSED" >nd.time)
      t[nd]=$(cat "$dir/nd.time"); it[nd]=$(nwchem_iters "$dir/dir.nwout")
      for st in pk direct; do
        psi4_input "$mol" $st 4 | sed -e "s/set_num_threads(1)/set_num_threads($np)/" \
          -e "s/e_convergence 1e-10/e_convergence 1e-8/" >"$dir/$st.psi4in"
        timed run_psi4 "$dir" "$st.psi4in" "$st.psi4out" "$np"
        key=pd; [ $st = pk ] && key=pk
        t[$key]=$ELAPSED; it[$key]=$(psi4_iters "$dir/$st.psi4out")
      done
    fi
    best=$(min_of "${t[nw]}" "${t[nd]}" "${t[pk]}" "${t[pd]}")
    printf '%-9s %3s %4s | %8s %8s %5s | %8s %8s %8s %8s | %6s %6s %6s %6s %6s | k %s/%s nw %s/%s psi4 %s/%s\n' \
      "$name" "$np" "$(korvid_nbf "$dir/stored.out")" "${t[stored]}" "${t[direct]}" "$pause" "${t[nw]}" "${t[nd]}" \
      "${t[pk]}" "${t[pd]}" "$(cell_ratio "${t[stored]}" "${t[nw]}")" "$(cell_ratio "${t[direct]}" "${t[nw]}")" \
      "$(cell_ratio "${t[direct]}" "${t[nd]}")" "$(cell_ratio "${t[stored]}" "${best:--}")" "$(cell_ratio "${t[direct]}" "${best:--}")" \
      "${it[stored]}" "${it[direct]}" "${it[nw]}" "${it[nd]}" "${it[pk]}" "${it[pd]}"
    ek=$(korvid_energy "$dir/stored.out") ed=$([ -r "$dir/direct.out" ] && korvid_energy "$dir/direct.out")
    en=$([ "$peers" = 1 ] && nwchem_energy "$dir/scf.nwout")
    ep=$([ "$peers" = 1 ] && [ "$all_peers" = 1 ] && psi4_energy "$dir/pk.psi4out")
    cached=$([ "$peers" = 1 ] && nwchem_cached "$dir/scf.nwout")
    printf '%-9s %3s      energies: korvid stored %s direct %s, nwchem %s, psi4 %s; nwchem semidirect cached %s\n' \
      "$name" "$np" "${ek:--}" "${ed:--}" "${en:--}" "${ep:--}" "${cached:--}"
    unset t it
  done
done
echo "(k_* = korvid wall seconds less the ${pause} s pause; st/nw, di/nw = korvid stored, direct over nwchem;"
echo " di/nwd = korvid direct over nwchem direct; st/best, di/best = over the fastest peer cell;"
echo " iterations korvid stored/direct, nwchem semidirect/direct, psi4 pk/direct;"
echo " * = korvid's SCF did not converge)"
echo
echo "where korvid's time goes (wall seconds: start-up with one-electron integrals | guess and two-electron"
echo "integrals, or the Schwarz table when direct | SCF iterations with their Fock builds)"
for key in $(printf '%s\n' "${!split[@]}" | sort -t. -k1,1 -k2,2n -k3,3); do
  printf '  %-22s %s\n' "$key" "${split[$key]}"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
