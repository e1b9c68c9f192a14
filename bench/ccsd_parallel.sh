#!/usr/bin/env bash
# ccsd_parallel.sh [options] [MOLECULE...]: frozen-core CCSD(T)/6-31G(d) on several processes:
# korvid's distributed CCSD(T) (korvid-run with NPROC processes) beside nwchem's TCE ccsd(t) on as
# many MPI processes and psi4 (ccenergy, cctriples) on as many threads, the same bohr geometry in C1
# and the same basis digits as bench/ccsd_t_vs_peers.sh (bench/cc_common.sh), Cartesian d, all on
# the system's OpenBLAS with one BLAS thread a process. The amplitudes converge to 1e-7 (korvid
# ICONV=7, psi4 r_convergence 1e-7, nwchem thresh 1e-7). Each cell is the whole run's wall time,
# the CCSD step's and the (T) step's: korvid from the end of the SCF to the end of the amplitude
# iterations and from there to the end of the triples; psi4 cctransort with ccenergy, and
# cctriples; nwchem its TCE transformation with the iterations, and the time after its triples.
# Then korvid's ratios to the faster peer (below 1: korvid ahead) for the CCSD and (T) steps, and
# korvid's speed-up over its own one-process run. korvid's SCF starts from the Huckel guess (from
# the core Hamiltonian the SCF of (H2O)6 does not converge).
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --mwords N     korvid MWORDS (default 250) and MEMPXJ (the same value)
#   --node N       korvid on more than one process with MWORDS=N instead (MEMPXJ as before): a
#                  value between the two of the memory report's explanation runs the node-based
#                  iterations; one process still runs the serial code with the MWORDS above
#   --procs LIST   process counts, comma-separated (default 1,4); 1 runs korvid's serial code
#   --keep DIR     keep inputs and outputs in DIR
#   --no-peers     time korvid alone
#   --no-nwchem    leave nwchem out
#   --no-psi4      leave psi4 out
# MOLECULE: names of bench/molecules/*.xyz with H, C and O only (default benzene: 102 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
build=$bench_root/build keep= peers=1 nwchem=1 psi4=1 mwords=250 procs=1,4 node=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2;;
    --mwords) mwords=$2; shift 2;;
    --node) node=$2; shift 2;;
    --procs) procs=$2; shift 2;;
    --keep) keep=$2; shift 2;;
    --no-peers) peers=0; shift;;
    --no-nwchem) nwchem=0; shift;;
    --no-psi4) psi4=0; shift;;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(benzene)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
source "$(dirname "$0")/cc_common.sh"

korvid_ccsd_wall() {
  awk '/END OF RHF CALCULATION/ {rhf = 1} rhf && !s && /TOTAL WALL CLOCK TIME=/ {s = $5}
       /DONE WITH CC AMPLITUDE ITERATIONS/ {done = 1} done && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_t_wall() {
  awk '/DONE WITH CC AMPLITUDE ITERATIONS/ {a = 1} a && !s && /TOTAL WALL CLOCK TIME=/ {s = $5}
       /DONE WITH CC NON-ITERATIVE TRIPLES/ {b = 1} b && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_energy_t() { awk '/COUPLED-CLUSTER ENERGY E\(/ {print $NF; exit}' "$1"; }
psi4_t_wall() {
  awk '/Timers On/ {c = ""} $1 == "cctriples" && c == "" {c = $(NF - 2); sub(/w$/, "", c)} END {printf "%.1f", c}' \
    "$(dirname "$1")/timer.dat"
}
psi4_t_energy() { awk '/CCSD\(T\) total energy/ {e = $NF} END {print e}' "$1"; }
nwchem_ccsd_wall() {
  awk '/CCSD\(T\)/ {t = 1} !t && /Cpu & wall time \/ sec/ {s += $NF} /^ +[0-9]+ +[0-9.]+ +-[0-9.]+ +[0-9.]+ +[0-9.]+$/ {s += $NF}
       END {printf "%.1f", s}' "$1"
}
nwchem_t_wall() { awk '/CCSD\(T\) total energy/ {t = 1} t && /Cpu & wall time \/ sec/ {print $NF; exit}' "$1"; }
nwchem_t_energy() { awk 'index($0, "CCSD(T) total energy / hartree") == 2 {print $NF; exit}' "$1"; }
speedup() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || b == "" || a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b}'; }

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times in seconds: whole run / CCSD step / (T) step; ratio = korvid / faster peer (CCSD, (T)); x1 = korvid's 1-process CC time / this one"
printf '%-8s %4s %2s | %-20s | %-20s | %-20s | %-11s | %-5s | %s\n' molecule nbf np korvid "psi4" "nwchem tce" ratio x1 \
  "E(korvid)-E(psi4), E(korvid)-E(nwchem)"
IFS=',' read -ra plist <<<"$procs"
for name in "${mols[@]}"; do
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  kone=
  for np in "${plist[@]}"; do
    dir=$work/$name/np$np; mkdir -p "$dir"
    kmw=$mwords
    [ -n "$node" ] && [ "$np" -gt 1 ] && kmw=$node
    korvid_cc_deck "$mol" "$name CCSD(T)/6-31G(D)" "CCSD(T)" |
      sed "s/ \$SYSTEM MWORDS=$mwords \$END/ \$SYSTEM MWORDS=$kmw MEMPXJ=$mwords \$END/; s/GUESS=HCORE/GUESS=HUCKEL/; s/ \$SCF NCONV=8 \$END/ \$SCF NCONV=8 \$END\n \$CCINP ICONV=7 \$END/" >"$dir/cc.inp"
    (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" cc.inp "$np" >cc.out 2>cc.err
     echo "$ELAPSED" >k.time)
    krun=$(cat "$dir/k.time") kcc=$(korvid_ccsd_wall "$dir/cc.out") kt=$(korvid_t_wall "$dir/cc.out")
    ken=$(korvid_energy_t "$dir/cc.out") nbf=$(korvid_nbf "$dir/cc.out")
    row=$name
    grep -q "RUNNING NODE-BASED CCSD ITERATIONS" "$dir/cc.out" && row="$name node"
    ktot=$(awk -v a="$kcc" -v b="$kt" 'BEGIN {printf "%.1f", a + b}')
    [ "$np" = 1 ] && kone=$ktot
    prun=- pcc=- pt=- pen= nrun=- ncc=- nt=- nen=
    if [ "$peers" = 1 ] && [ "$psi4" = 1 ]; then
      psi4_cc_input "$mol" "ccsd(t)" | sed "s/set_num_threads(1)/set_num_threads($np)/" >"$dir/cc.psi4in"
      OMP_NUM_THREADS=$np OPENBLAS_NUM_THREADS=$np timed run_psi4 "$dir" cc.psi4in cc.psi4out "$np"; prun=$ELAPSED
      pcc=$(psi4_cc_wall "$dir/cc.psi4out") pt=$(psi4_t_wall "$dir/cc.psi4out") pen=$(psi4_t_energy "$dir/cc.psi4out")
    fi
    if [ "$peers" = 1 ] && [ "$nwchem" = 1 ]; then
      mkdir -p "$dir/nw"
      (cd "$dir/nw" && nwchem_cc_input "$mol" "$name" "ccsd(t)" >cc.nw &&
       timed mpirun --bind-to none -np "$np" nwchem cc.nw >cc.nwout 2>&1; echo "$ELAPSED" >n.time)
      nrun=$(cat "$dir/nw/n.time") ncc=$(nwchem_ccsd_wall "$dir/nw/cc.nwout") nt=$(nwchem_t_wall "$dir/nw/cc.nwout")
      nen=$(nwchem_t_energy "$dir/nw/cc.nwout")
    fi
    best_cc=$(min_pos "$pcc" "$ncc") best_t=$(min_pos "$pt" "$nt")
    printf '%-8s %4s %2s | %6s/%6s/%6s | %6s/%6s/%6s | %6s/%6s/%6s | %5s %5s | %5s | %s %s\n' "$row" "$nbf" "$np" \
      "$krun" "$kcc" "$kt" "$prun" "$pcc" "$pt" "$nrun" "$ncc" "$nt" "$(cell_ratio "$kcc" "$best_cc")" \
      "$(cell_ratio "$kt" "$best_t")" "$(speedup "$kone" "$ktot")" "$(ediff "$ken" "$pen")" "$(ediff "$ken" "$nen")"
  done
done
