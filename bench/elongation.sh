#!/usr/bin/env bash
# bench/elongation.sh [--build DIR] [--keep DIR] [--no-psi4] [--from N] [--to M] [--nct K]
#                     [--basis N31|STO] [--i2ea]: a polyethylene chain H-(C2H4)n-H at 6-31G (or STO-3G)
# grown by the elongation method from N units (default 4) to M (12), each step timed (wall
# seconds of the whole run), beside the conventional korvid RHF of every chain and psi4 RHF
# (scf_type pk) of the last one. With --nct K (K > 0) the same chain is grown a second time with
# NCT=K in a scratch directory of its own: once a step has cut units off, the next decks leave
# out the atoms cut so far (ICHARG the charge they leave behind, NATM lowered by as many), and its
# energy is the whole chain's ("ELONGATION RHF TOTAL ENERGY" of the cut-off block) where printed.
# Prints a table: units, step times, conventional time, the energies and their differences to
# the conventional one. Not part of the test suite. psi4 needs 19 GB of free disk for its PK
# scratch of 12 units; --no-psi4 skips it. A step on a cut chain keeps its coupling integrals in
# the EGINTA file of its scratch directory, 16 bytes an integral (30 MB in the 9-unit STO-3G
# step).
# With --i2ea the later steps of the uncut chain take up the previous step's integral file
# (I2EA=1) and compute only the integrals of the shells added since.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/bench_common.sh"
build=$root/build keep="" psi4=1 from=4 to=12 nct=0 basis=N31 i2ea=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-psi4) bench_option "$@"; shift "$took";;
    --from) from=$2; shift 2;;
    --to) to=$2; shift 2;;
    --nct) nct=$2; shift 2;;
    --basis) basis=$2; shift 2;;
    --i2ea) i2ea=1; shift;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_SCRATCH=$work/scr
mkdir -p "$KORVID_SCRATCH" conv cut/scr
secs() {  # secs OUT COMMAND...: wall seconds of COMMAND, its output to OUT
  local out=$1 t0 t1
  shift
  t0=$(date +%s.%N)
  "$@" >"$out" 2>&1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", b - a}'
}
final() { awk '/FINAL RHF ENERGY IS/ {e = $5} END {print e}' "$1"; }
whole() { awk '/TOTAL ENERGY INCLUDING CUT OFF FRAGMENT/ {on = 1} on && /ELONGATION RHF TOTAL ENERGY:/ {e = $5} END {print e}' "$1"; }
# The atoms and electrons cut off so far, from the last fragment table of a step that cut.
cutinfo() { awk '/INFORMATION ABOUT CURRENTLY CUT-OFF FRAGMENT|TOTAL CUT-OFF INFORMATION/ {t = NR}
                 t && NR == t + 4 {a = $1; e = $3} END {if (a) print a, e}' "$1"; }
diff_to() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "") print "-"; else printf "%.2e", a - b }'; }
# deck_cut UNITS MODE NATM CUTATOMS CUTELECTRONS: the deck of a step with NCT, the atoms cut so far
# left out.
deck_cut() {
  python3 "$root/tests/decks/elg_polyethylene.py" $1 $2 $(($3 - $4)) $basis |
    awk -v nct="$nct" -v na="$4" -v ne="$5" '
      /^ \$CONTRL/ && na > 0 { sub(/ \$END/, " ICHARG=@ $END") }
      /^ \$ELG/ { sub(/ \$END/, " NCT=" nct " $END") }
      atoms && /^ \$END/ { atoms = 0 }
      atoms && ++k <= na { p += $2; next }
      /^C1$/ { atoms = 1 }
      { lines[++nl] = $0 }
      END { for (i = 1; i <= nl; i++) { l = lines[i]; sub(/@/, ne - p, l); print l } }'
}
if [ "$nct" -gt 0 ]; then
  printf '%6s %10s %10s %10s %18s %18s %18s %10s %10s\n' units elg_s cut_s conv_s E_elongation E_cut E_conventional diff diff_cut
else
  printf '%6s %10s %10s %18s %18s %10s\n' units elg_s conv_s E_elongation E_conventional difference
fi
cuta=0 cute=0
for ((n = from; n <= to; n++)); do
  mode=3
  [ $n = "$from" ] && mode=2
  natm=$((1 + 6 * (n - from + 1)))
  python3 "$root/tests/decks/elg_polyethylene.py" $n $mode $natm $basis | sed "s/NTMLB=1/NTMLB=1 I2EA=$i2ea/" >chain.inp
  python3 "$root/tests/decks/elg_polyethylene.py" $n 0 0 $basis >conv/c$n.inp
  te=$(secs step$n.out "$root/korvid-run" chain.inp 1)
  if [ "$nct" -gt 0 ]; then
    deck_cut $n $mode $natm $cuta $cute >cut/chain.inp
    tx=$(cd cut && KORVID_SCRATCH=$work/cut/scr secs step$n.out "$root/korvid-run" chain.inp 1)
    read -r a e < <(cutinfo cut/step$n.out)
    [ -n "${a:-}" ] && cuta=$a cute=$e
  fi
  tc=$(cd conv && KORVID_SCRATCH='' secs c$n.out "$root/korvid-run" c$n.inp 1)
  ee=$(final step$n.out) ec=$(final conv/c$n.out)
  if [ "$nct" -gt 0 ]; then
    ex=$(whole cut/step$n.out)
    [ -n "$ex" ] || ex=$(final cut/step$n.out)
    printf '%6d %10s %10s %10s %18s %18s %18s %10s %10s\n' $n "$te" "$tx" "$tc" "${ee:-failed}" "${ex:-failed}" \
      "${ec:-failed}" "$(diff_to "$ee" "$ec")" "$(diff_to "$ex" "$ec")"
  else
    printf '%6d %10s %10s %18s %18s %10s\n' $n "$te" "$tc" "${ee:-failed}" "${ec:-failed}" "$(diff_to "$ee" "$ec")"
  fi
done
if [ "$psi4" = 1 ]; then
  { echo "import psi4, time"; echo "psi4.set_memory('2 GB'); psi4.set_num_threads(2)"
    echo "psi4.core.set_output_file('psi4.log', False)"
    echo "psi4.core.IOManager.shared_object().set_default_path('$work/psi4scr')"
    echo "psi4.set_options({'basis': '6-31g', 'scf_type': 'pk', 'puream': False, 'e_convergence': 1e-9, 'd_convergence': 1e-7})"
    echo "m = psi4.geometry('''"
    python3 "$root/tests/decks/elg_polyethylene.py" $to psi4
    echo "''')"
    echo "t = time.time(); e = psi4.energy('scf'); print('PSI4RESULT %.1f %.10f' % (time.time() - t, e))"; } >psi4_chain.py
  # The PK supermatrices of 12 units (316 functions) take 19 GB of scratch: in the bench's own
  # directory, removed at once.
  mkdir -p "$work/psi4scr"
  read -r _ tp ep < <(PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_chain.py 2>/dev/null | grep '^PSI4RESULT')
  rm -rf "$work/psi4scr"
  echo "psi4 1.3.2 RHF (scf_type pk, 2 threads) of $to units: ${tp:-failed} s, E = ${ep:-failed}"
fi
