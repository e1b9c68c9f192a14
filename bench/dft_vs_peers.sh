#!/usr/bin/env bash
# dft_vs_peers.sh [options] [MOLECULE...]: RKS B3LYP/6-31G(d) against RHF of the same molecule in
# korvid, psi4 and nwchem, so that each program's DFT share (its B3LYP wall time minus its RHF wall
# time) can be compared. korvid uses its default grid (96 radial shells x 302 Lebedev points, coarse
# 24 x 110 first), psi4 96 x 302 (scf_type pk), nwchem its Lebedev grid "medium" (49 x 434 for
# first-row atoms; similar point count). Same geometry (bohr) and Cartesian 6-31G(d) basis. The
# peers' B3LYP takes VWN1-RPA local correlation where korvid's takes VWN5, so the energies differ
# (0.15 hartree for benzene); the table compares times only.
# Columns: wall seconds of each program's RHF and functional runs and their difference, the DFT
# share; for korvid also its master's CPU seconds of both runs and their difference (kc_dft: on a
# loaded machine the figure to judge by). Below each row the grid point counts: korvid NAT x NRAD
# x NLEB (before the light points are dropped), psi4 its "Total Points", nwchem the sum over atoms
# of radial x angular points of its grid table (before its pruning).
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --procs "N.."  process counts (default "1 8"): korvid processes, psi4 threads, nwchem MPI ranks
#   --keep DIR     keep inputs and outputs in DIR
#   --no-peers     time korvid alone
#   --no-psi4      leave psi4 out (nwchem still runs)
#   --guess G      korvid's initial orbitals, huckel (default: korvid's own default guess, as nwchem
#                  starts from its own default, the atomic superposition) or hcore (the bare-nucleus
#                  guess of the cells before 2026-12-19 17:00)
#   --extra "F.."  further korvid DFTTYP words timed on the same grid, each DFT share printed with its
#                  ratio to korvid's share of the main functional (default "PBE0 LCBLYP"; "" for none)
#   --functional F B3LYP (default) or M06-2X (korvid DFTTYP=M06-2X, psi4 m06-2x, nwchem xc m06-2x)
# MOLECULE: names of bench/molecules/*.xyz (default benzene water10_rings: 102 and 190 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= peers=1 psi4=1 guess=huckel extra="PBE0 LCBLYP" func=B3LYP
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-peers|--no-psi4) bench_option "$@"; shift "$took";;
    --guess) guess=$2; shift 2;;
    --extra) extra=$2; shift 2;;
    --functional) func=$2; shift 2;;
    -h|--help) sed -n '2,26p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
case "$guess" in huckel|hcore) ;; *) echo "unknown guess $guess (huckel or hcore)" >&2; exit 2;; esac
case "$func" in
  B3LYP) psi4_func=b3lyp nw_xc=b3lyp;;
  M06-2X) psi4_func=m06-2x nw_xc=m06-2x;;
  *) echo "unknown functional $func (B3LYP or M06-2X)" >&2; exit 2;;
esac
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(benzene water10_rings)
bench_need_binaries "$build" || exit 2
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

# korvid: the RHF deck of the SCF benchmarks with DIIS, plus DFTTYP for the Kohn-Sham run.
korvid_dft_deck() {
  korvid_deck "$1" "$2" diis "$guess" "" 200 | sed "s/MAXIT=200 \\\$END/MAXIT=200\\n $3 \\\$END/"
}
psi4_dft_input() {
  psi4_input "$1" pk 4 | sed -e "s/set_num_threads(1)/set_num_threads($2)/" \
    -e "s/^energy('scf')/energy('$3')/" -e "s/^  maxiter 200/  maxiter 200\n  dft_radial_points 96\n  dft_spherical_points 302/"
}
nwchem_input() {
  local mol=$1 task=$2
  cat <<EON
start bench
memory 2000 mb
geometry units bohr noautoz nocenter noautosym
$(mol_atoms "$mol" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}')
end
basis cartesian
 * library 6-31G*
end
EON
  if [ "$task" = dft ]; then
    printf 'dft\n xc %s\n grid medium lebedev\n convergence energy 1e-8 density 1e-6\nend\ntask dft energy\n' "$nw_xc"
  else
    printf 'scf\n thresh 1e-6\nend\ntask scf energy\n'
  fi
}
# Open MPI refuses to start as root unless told.
mpi_root=; [ "$(id -u)" = 0 ] && mpi_root=--allow-run-as-root
dft_share() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "-" || b == "-" || a == "" || b == "") print "-"; else printf "%.2f", a - b}'; }
# korvid's master CPU seconds of a whole run (its last TOTAL CPU TIME line).
korvid_cpu() { awk '/TOTAL CPU TIME *=/ {sub(/.*TOTAL CPU TIME *= */, ""); t = $1} END {print (t == "" ? "-" : t)}' "$1"; }
# Grid points: korvid NAT x NRAD x NLEB of its option print; psi4 its Total Points; nwchem the sum over
# the atoms of the radial x angular points of its grid table's row for the atom's tag.
korvid_points() {
  awk '/NRAD  =.*NLEB  =/ && !r {r = $3; l = $6} /TOTAL NUMBER OF ATOMS/ && !n {n = $NF}
       END {if (r && l && n) print n * r * l; else print "-"}' "$1"
}
# SCF iterations: korvid's final energy line; nwchem's DFT iteration lines ("d= ...").
korvid_iterations() { awk '/ENERGY IS .* AFTER +[0-9]+ ITERATIONS/ {n = $(NF-1)} END {print (n == "" ? "-" : n)}' "$1"; }
nwchem_iterations() { [ -r "$1" ] && awk '/^ d= *[0-9]/ {n++} END {print (n ? n : "-")}' "$1" || echo -; }
psi4_points() { awk '/Total Points *=/ {p = $NF} END {print (p == "" ? "-" : p)}' "$1" 2>/dev/null || echo -; }
nwchem_points() {
  local mol=$1 out=$2
  [ -r "$out" ] || { echo -; return; }
  awk 'NR == FNR {n[$1]++; next}
       /Tag +B.-S. Rad. +Rad. Pts./ {on = 1; next}
       on && /^ *-+/ {next}
       on && NF == 5 {pts[$1] = $3 * $5; next}
       on {on = 0}
       END {t = 0; for (e in n) {if (!(e in pts)) {print "-"; exit} t += n[e] * pts[e]} print t}' \
    <(mol_atoms "$mol") "$out"
}

echo "functional: $func (the b3lyp columns below hold its times)"
echo "initial orbitals: korvid GUESS=${guess^^}, nwchem its default (atomic superposition), psi4 its default (SAD);"
echo "  convergence: korvid largest density change 1.0E-08 (NCONV=8), nwchem energy 1e-8 and RMS density 1e-6"
echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "grid points per atom: korvid 96 x 302 = 28992 (coarse 24 x 110 first); psi4 96 x 302 = 28992;"
echo "  nwchem medium lebedev (49 x 434 = 21266 for first-row atoms)"
printf '%-9s %4s %5s | %8s %8s %8s | %8s %8s %8s | %8s %8s %8s | %8s %8s %8s\n' molecule np nbf k_rhf k_b3lyp k_dft \
  kc_rhf kc_b3lyp kc_dft p_rhf p_b3lyp p_dft n_rhf n_b3lyp n_dft
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  for np in $procs; do
    dir=$work/$name.$np; mkdir -p "$dir"
    korvid_deck "$mol" "$name RHF/6-31G(D)" diis "$guess" "" 200 >"$dir/rhf.inp"
    korvid_dft_deck "$mol" "$name $func/6-31G(D)" "DFTTYP=$func" >"$dir/b3lyp.inp"
    declare -A t=()
    for job in rhf b3lyp; do
      (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$job.inp" "$np" \
         >"$job.out" 2>"$job.err"; echo "$ELAPSED" >"k_$job.time")
      t[k_$job]=$(cat "$dir/k_$job.time")
      if [ "$peers" = 1 ]; then
        if [ "$psi4" = 1 ]; then
          if [ $job = rhf ]; then psi4_input "$mol" pk 4 | sed "s/set_num_threads(1)/set_num_threads($np)/" >"$dir/$job.psi4in"
          else psi4_dft_input "$mol" "$np" "$psi4_func" >"$dir/$job.psi4in"; fi
          timed run_psi4 "$dir" "$job.psi4in" "$job.psi4out" "$np"; t[p_$job]=$ELAPSED
        else
          t[p_$job]=-
        fi
        nwchem_input "$mol" "$([ $job = rhf ] && echo scf || echo dft)" >"$dir/$job.nw"
        (cd "$dir" && timed env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 mpirun $mpi_root --oversubscribe -np "$np" nwchem "$job.nw" >"$job.nwout" 2>&1; echo "$ELAPSED" >"n_$job.time")
        t[n_$job]=$(cat "$dir/n_$job.time")
      else
        t[p_$job]=- t[n_$job]=-
      fi
    done
    nbf=$(korvid_nbf "$dir/rhf.out")
    kc_rhf=$(korvid_cpu "$dir/rhf.out") kc_b3=$(korvid_cpu "$dir/b3lyp.out")
    printf '%-9s %4s %5s | %8s %8s %8s | %8s %8s %8s | %8s %8s %8s | %8s %8s %8s\n' "$name" "$np" "$nbf" \
      "${t[k_rhf]}" "${t[k_b3lyp]}" "$(dft_share "${t[k_b3lyp]}" "${t[k_rhf]}")" \
      "$kc_rhf" "$kc_b3" "$(dft_share "$kc_b3" "$kc_rhf")" \
      "${t[p_rhf]}" "${t[p_b3lyp]}" "$(dft_share "${t[p_b3lyp]}" "${t[p_rhf]}")" \
      "${t[n_rhf]}" "${t[n_b3lyp]}" "$(dft_share "${t[n_b3lyp]}" "${t[n_rhf]}")"
    pp=- np_=-
    if [ "$peers" = 1 ]; then
      [ "$psi4" = 1 ] && pp=$(psi4_points "$dir/b3lyp.psi4out")
      np_=$(nwchem_points "$mol" "$dir/b3lyp.nwout")
    fi
    printf '%-9s %4s %5s | grid points: korvid %s, psi4 %s, nwchem %s (before pruning)\n' "$name" "$np" "$nbf" \
      "$(korvid_points "$dir/b3lyp.out")" "$pp" "$np_"
    nw_it=-; [ "$peers" = 1 ] && nw_it=$(nwchem_iterations "$dir/b3lyp.nwout")
    printf '%-9s %4s %5s | SCF iterations: korvid RHF %s, %s %s; nwchem %s %s\n' "$name" "$np" "$nbf" \
      "$(korvid_iterations "$dir/rhf.out")" "$func" "$(korvid_iterations "$dir/b3lyp.out")" "$func" "$nw_it"
    for f in $extra; do
      korvid_dft_deck "$mol" "$name $f/6-31G(D)" "DFTTYP=$f" >"$dir/$f.inp"
      (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$f.inp" "$np" \
         >"$f.out" 2>"$f.err"; echo "$ELAPSED" >"k_$f.time")
      share=$(dft_share "$(cat "$dir/k_$f.time")" "${t[k_rhf]}")
      b3=$(dft_share "${t[k_b3lyp]}" "${t[k_rhf]}")
      kc_f=$(korvid_cpu "$dir/$f.out")
      cshare=$(dft_share "$kc_f" "$kc_rhf") cb3=$(dft_share "$kc_b3" "$kc_rhf")
      printf "%-9s %4s %5s | korvid %-7s %8s s, DFT share %8s s = %s x $func; CPU %8s s, share %8s s = %s x $func\n" \
        "$name" "$np" "$nbf" "$f" "$(cat "$dir/k_$f.time")" "$share" "$(ratio "$share" "$b3")" \
        "$kc_f" "$cshare" "$(ratio "$cshare" "$cb3")"
    done
    unset t
  done
done
