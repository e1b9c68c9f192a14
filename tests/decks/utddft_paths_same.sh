#!/usr/bin/env bash
# utddft_paths_same.sh ROOT BUILD: triplet CH2 UHF-based TDHF (6-31G(d), five states, CNVTOL=1E-11)
# along the solver's paths: C2v input on the integral list regenerated in C1 (utddft_ch2_tdhf), C1
# input (utddft_ch2_tdhf_c1), direct integrals (utddft_ch2_tdhf_direct) on one process and on four
# under the task counter. Every path converges the same five states: the total energies of the
# summary rows within 1e-9 hartree of the first path's, the oscillator strengths equal to their
# printed digits (1e-6).
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch utdpaths
# The state rows of the summary (number and total energy), then the strengths, one per line.
states() {
  awk '/SUMMARY OF TDDFT RESULTS, MULTIPLICITY=/ {s = 1; next}
       s && /^ +[1-9][0-9]* +-[0-9]/ {print "E" $1, $2; r = 1} s && r && NF == 0 {s = 0}' "$1"
  awk '/OSCILLATOR STRENGTH =/ {print "F" ++k, $NF}' "$1"
}
rc=0
runs="utddft_ch2_tdhf:1 utddft_ch2_tdhf_c1:1 utddft_ch2_tdhf_direct:1 utddft_ch2_tdhf_direct:4"
for run in $runs; do
  deck=${run%:*} np=${run#*:}
  "$root/korvid-run" "$decks/$deck.inp" "$np" >"$deck.$np.out" 2>&1 ||
    { echo "FAIL $deck on $np: the run failed"; tail -20 "$deck.$np.out"; exit 1; }
  grep -q 'TD-DFT/UHF -NONE     CALCULATION CONVERGED' "$deck.$np.out" ||
    { echo "FAIL $deck on $np: not converged"; rc=1; }
  states "$deck.$np.out" >"$deck.$np.st"
done
first=utddft_ch2_tdhf.1.st
if [ "$(grep -c '^E' "$first")" != 5 ] || [ "$(grep -c '^F' "$first")" != 5 ]; then
  echo "FAIL the C2v run printed no five states:"; cat "$first"; exit 1
fi
for run in ${runs#* }; do
  st=${run%:*}.${run#*:}.st
  if worst=$(paste "$first" "$st" | awk '$1 != $3 {bad = 1} {d = $2 - $4; if (d < 0) d = -d; tol = ($1 ~ /^E/) ? 1e-9 : 1e-6
             if (d > tol) bad = 1; if ($1 ~ /^E/ && d > m) m = d} END {printf "%.1e", m; exit bad}') &&
     [ "$(wc -l <"$st")" = "$(wc -l <"$first")" ]; then
    echo "ok   ${run%:*} on ${run#*:}: the states of the C2v run (energies within $worst)"
  else
    echo "FAIL ${run%:*} on ${run#*:} differs from the C2v run:"; paste "$first" "$st"; rc=1
  fi
done
exit $rc
