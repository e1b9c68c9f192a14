#!/usr/bin/env bash
# g3mp2.sh [--build DIR] [--keep DIR] [--procs LIST] [--psi4-procs LIST] [MOLECULE...]: the whole
# G3(MP2) recipe (RUNTYP=G3MP2, HF-based variant) of each molecule, korvid at each process count of
# LIST (default "1 4"), beside psi4 1.3.2 running the same component list on as many threads:
#   hf     HF/6-31G(d) optimisation and frequencies (psi4: optimize('scf') and frequency('scf'))
#   mp2opt all-electron MP2/6-31G(d) optimisation (psi4: optimize('mp2'), mp2_type conv)
#   ccsdt  frozen-core CCSD(T)/6-31G(d) at the MP2 geometry (psi4: energy('ccsd(t)'))
#   large  frozen-core MP2 in the spherical G3MP2large basis (psi4: energy('mp2'), mp2_type conv)
# with this program's own basis digits on both sides (tests/decks/g3mp2_psi4.py writes psi4's
# input from the build's basis dumps), scf_type pk, SCF density 1e-7, optimisations to a largest
# gradient of about 1.5e-5 (korvid OPTTOL=1.5D-5, psi4 g_convergence gau_tight); korvid MWORDS=200
# (1.6 GB a process: the large-basis MP2 of benzene in one integral pass), psi4 memory 2 GB.
# korvid's step times are its own printed wall clock at each stage header of the run; psi4's are
# timed around each call inside its input. Wall seconds; ratio = korvid total / psi4 total (below
# 1 korvid is ahead); dE0 = korvid's E0 less its HLC, less psi4's components recomposed.
# --psi4-procs LIST limits the thread counts psi4 runs at (a count of LIST not in it prints "-" for
# psi4), for a machine where psi4 must stay small. korvid runs with KORVID_END_PAUSE=0.
# MOLECULE: names of bench/molecules/*.xyz with "#korvid-group" and "#korvid-unique" lines (default
# water_c2v ethane_c3v benzene_d2h: in D2h, an abelian group, the MP2 transformation uses symmetry).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/bench_common.sh"
build=$root/build keep="" procs="1 4" psi4_procs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--procs) bench_option "$@"; shift "$took";;
    --psi4-procs) [ $# -ge 2 ] || { echo "$1 needs a value" >&2; exit 2; }; psi4_procs=$2; shift 2;;
    -h|--help) sed -n '2,21p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -eq 0 ] && mols=(water_c2v ethane_c3v benzene_d2h)
psi4_procs=${psi4_procs:-$procs}
for exe in bin/korvid bin/pxjkick basis/basis_dump basis/basis_dump_named; do
  [ -x "$build/$exe" ] || { echo "no $build/$exe: build korvid pxjkick basis_dump basis_dump_named" >&2; exit 2; }
done
psi4_python=/usr/bin/python3
psi4_path=/usr/lib/x86_64-linux-gnu
PYTHONPATH=$psi4_path $psi4_python -c 'import psi4' 2>/dev/null || { echo "psi4 is not installed (apt-get install psi4)" >&2; exit 2; }
command -v psi4 >/dev/null || { echo "no psi4 command" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
mol_header() { sed -n "s/^#$2 //p" "$1" | head -n 1; }
mol_atoms() { grep -v '^#' "$1" | grep -v '^[[:space:]]*$'; }

# korvid's stage times from its printed wall clock: the last "TOTAL WALL CLOCK TIME" before each
# stage header closes the stage before it; the last one of the run closes the large-basis MP2.
korvid_steps() {
  awk '/TOTAL WALL CLOCK TIME=/ { w = $5 }
       /G3\(MP2\) MP2 OPTIMIZATION/ { a = w }
       /G3\(MP2\) CCSD\(T\)\/6-31G\(D\)/ { b = w }
       /SWAPPING BASIS SET TO/ { c = w }
       END { if (a == "" || b == "" || c == "") print "- - - - -";
             else printf "%.1f %.1f %.1f %.1f %.1f\n", a, b - a, c - b, w - c, w }' "$1"
}
psi4_steps() {
  awk '/^STEP / { t[$2] = $3 }
       END { if (length(t) < 4) print "- - - - -";
             else printf "%.1f %.1f %.1f %.1f %.1f\n", t["hf"], t["mp2opt"], t["ccsdt"], t["large"],
                    t["hf"] + t["mp2opt"] + t["ccsdt"] + t["large"] }' "$1"
}

# The psi4 input: the reference writer's component list with its extra all-electron MP2 energy
# left out, bench convergence, and a timer around each step.
psi4_input() {
  local geo=$1
  $psi4_python "$root/tests/decks/g3mp2_psi4.py" "$build" molecule "$geo" | $psi4_python -c '
import sys
s = sys.stdin.read()
def sub(old, new):
    global s
    assert old in s, old
    s = s.replace(old, new, 1)
sub("set e_convergence 1e-11\nset d_convergence 1e-10\nset r_convergence 1e-9\nset g_convergence gau_verytight",
    "set e_convergence 1e-9\nset d_convergence 1e-7\nset r_convergence 1e-7\nset g_convergence gau_tight")
sub("optimize(\x27scf\x27)", "import time\n_t = time.time()\noptimize(\x27scf\x27)")
sub("print_out(\x27REF hf_631gd", "print_out(\x27STEP hf %.2f\\n\x27 % (time.time() - _t))\nprint_out(\x27REF hf_631gd")
sub("optimize(\x27mp2\x27)", "_t = time.time()\noptimize(\x27mp2\x27)\nprint_out(\x27STEP mp2opt %.2f\\n\x27 % (time.time() - _t))")
sub("set freeze_core false\ne = energy(\x27mp2\x27)\nprint_out(\x27REF mp2_full_631gd %.12f\\n\x27 % e)\n", "")
sub("e = energy(\x27ccsd(t)\x27)", "_t = time.time()\ne = energy(\x27ccsd(t)\x27)\nprint_out(\x27STEP ccsdt %.2f\\n\x27 % (time.time() - _t))")
sub("set freeze_core true\ne = energy(\x27mp2\x27)", "set freeze_core true\n_t = time.time()\ne = energy(\x27mp2\x27)\nprint_out(\x27STEP large %.2f\\n\x27 % (time.time() - _t))")
sys.stdout.write(s)'
}

echo "korvid: $build; psi4 $(PYTHONPATH=$psi4_path $psi4_python -c 'import psi4; print(psi4.__version__)' 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wall seconds: hf = HF opt + frequencies, mp2opt, ccsdt, large = MP2/G3MP2large; ratio = korvid / psi4 total"
printf '%-12s %3s | %7s %7s %7s %7s %8s | %7s %7s %7s %7s %8s | %6s | %s\n' molecule np hf mp2opt ccsdt large korvid \
  hf mp2opt ccsdt large psi4 ratio "dE0 (korvid - psi4)"
for name in "${mols[@]}"; do
  mol=$here/molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  group=$(mol_header "$mol" korvid-group); group=${group:-C1}
  unique=$(mol_header "$mol" korvid-unique)
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=G3MP2 UNITS=BOHR \$END"
    echo " \$SYSTEM MWORDS=200 MEMPXJ=100 \$END"
    echo " \$SCF CONV=1.0D-7 \$END"
    echo " \$STATPT OPTTOL=1.5D-5 NSTEP=50 \$END"
    echo " \$DATA"
    echo "$name G3(MP2)"
    echo "$group"
    [ "$group" != C1 ] && echo ""
    if [ -n "$unique" ]; then mol_atoms "$mol" | head -n "$unique"; else mol_atoms "$mol"; fi |
      awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
    echo " \$END"
  } >"$name.inp"
  geo=$(mol_atoms "$mol" | awk '{printf "%s %s %s %s; ", $1, $3, $4, $5}')
  psi4_input "$geo" >"$name.psi4in" || { echo "cannot write the psi4 input for $name" >&2; exit 2; }
  for np in $procs; do
    KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0 "$root/korvid-run" "$name.inp" "$np" >"$name.$np.log" 2>&1 ||
      { echo "korvid failed on $name at $np processes"; tail "$name.$np.log"; }
    read -r kh km kc kl kt <<<"$(korvid_steps "$name.$np.log")"
    ke=$(awk '/E\(G3\(MP2\)\) @ 0K =/ { print $5; exit }' "$name.$np.log")
    ph=- pm=- pc=- pl=- pt=- pe=
    case " $psi4_procs " in
      *" $np "*)
        OMP_NUM_THREADS=$np psi4 -n "$np" "$name.psi4in" "$name.$np.psi4out" >"$name.$np.psi4log" 2>&1 ||
          { echo "psi4 failed on $name at $np threads"; tail "$name.$np.psi4log"; }
        read -r ph pm pc pl pt <<<"$(psi4_steps "$name.$np.psi4out")"
        # psi4's E0 recomposed from its components as the run composes korvid's.
        pe=$(awk '$1 == "REF" && NF == 3 { r[$2] = $3 }
                  END { if (!("mp2_fc_g3large" in r)) exit
                        printf "%.12f", r["ccsd(t)_fc_631gd"] + r["mp2_fc_g3large"] - r["mp2_fc_631gd"] + 0.8929 * r["ZPVE"] }' \
               "$name.$np.psi4out")
        ;;
    esac
    ratio=$(awk -v a="$kt" -v b="$pt" 'BEGIN { if (a == "-" || b == "-" || b <= 0) print "-"; else printf "%.2f", a / b }')
    # korvid's E0 without its higher-level correction against psi4's components recomposed.
    hlc=$(awk '/^ *HLC *=/ { print $3; exit }' "$name.$np.log")
    de=$(awk -v k="$ke" -v p="$pe" -v h="$hlc" 'BEGIN { if (k == "" || p == "" || h == "") print "-"; else printf "%.1e", k - h - p }')
    printf '%-12s %3d | %7s %7s %7s %7s %8s | %7s %7s %7s %7s %8s | %6s | %s\n' "$name" "$np" "$kh" "$km" "$kc" "$kl" "$kt" \
      "$ph" "$pm" "$pc" "$pl" "$pt" "$ratio" "$de"
  done
done
