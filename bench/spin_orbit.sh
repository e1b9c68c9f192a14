#!/usr/bin/env bash
# spin_orbit.sh [--build DIR] [--procs "1 8"] [--keep DIR] [--cases "ch2 naphthalene"]: the phases
# of the spin-orbit CI (OPERAT=HSO1 and HSO2) beside the GUGA CI of the same states:
#   ch2          CH2 6-31G(d) (Cartesian, 25 functions), C2v, blocks 1A1, 1B1 and 3B1 (multiplicities in increasing order), two states
#                each, CAS(6,6) over the RHF orbitals of 1A1 (C 1s frozen);
#   naphthalene  C10H8 6-31G(d) (Cartesian, 166 functions, ideal hexagons), C1, a singlet and a
#                triplet block, two states each, CAS(4,4) over the RHF orbitals (32 frozen, all
#                of them in the core terms of HSO2);
#   naphthalene_pi  the same molecule and basis with the full pi space: CAS(10,10) over the five
#                occupied and the five lowest virtual pi orbitals of the RHF (moved behind the 29
#                sigma orbitals, which are frozen and form the core of HSO2), a singlet and a
#                triplet block, three states each (19404 and 29700 CSFs).
# No program here computes spin-orbit matrices, so the reference is the CI of the run itself.
# Each case runs the RHF once (its orbitals become $VEC1), then the transition run per operator
# and process count. A row gives the wall seconds of the GUGA CI (every block: from the clock line
# before its DRT to the one after its diagonalisation), of the spin-orbit integrals (to "DONE
# WITH SPIN-ORBIT INTEGRALS"), of the two-electron transformations (the steps after each
# "4-INDEX TRANSFORMATION" heading) and of the CSF-pair loops with the Wigner-Eckart expansion
# (the rest up to the clock line after the dimension line, which closes the step of the pair
# loops), and each phase over the CI time (target: at most 1).
# The one-minute load average ends the row (the machine may be shared).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build procs="1 8" keep="" cases="ch2 naphthalene"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2;;
    --procs) procs=$2; shift 2;;
    --keep) keep=$2; shift 2;;
    --cases) cases=$2; shift 2;;
    *) sed -n '2,21p' "$0"; exit 2;;
  esac
done
work=${keep:-$(mktemp -d "${TMPDIR:-/tmp}/korvid-sobench.XXXXXX")}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
export KORVID_NO_BUILD=1 KORVID_BUILD=$build

geometry() {
  case "$1" in
    ch2) printf '%s\n' "CNV 2" "" "C 6.0 0.0 0.0 0.0" "H 1.0 0.0 1.644 1.251";;
    naphthalene|naphthalene_pi) printf '%s\n' "C1" \
                   "C 6.0 2.2911 2.6456 0.0" \
                   "C 6.0 4.5822 1.3228 0.0" \
                   "H 1.0 2.2911 4.6865 0.0" \
                   "H 1.0 6.3498 2.3433 0.0" \
                   "C 6.0 2.2911 -2.6456 0.0" \
                   "C 6.0 4.5822 -1.3228 0.0" \
                   "H 1.0 2.2911 -4.6865 0.0" \
                   "H 1.0 6.3498 -2.3433 0.0" \
                   "C 6.0 -2.2911 2.6456 0.0" \
                   "C 6.0 -4.5822 1.3228 0.0" \
                   "H 1.0 -2.2911 4.6865 0.0" \
                   "H 1.0 -6.3498 2.3433 0.0" \
                   "C 6.0 -2.2911 -2.6456 0.0" \
                   "C 6.0 -4.5822 -1.3228 0.0" \
                   "H 1.0 -2.2911 -4.6865 0.0" \
                   "H 1.0 -6.3498 -2.3433 0.0" \
                   "C 6.0 0.0000 1.3228 0.0" \
                   "C 6.0 0.0000 -1.3228 0.0";;
  esac
}
# name | charge-free RHF groups | $TRANST | DRT groups
rhf_deck() {
  local name=$1
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICUT=11 \$END"
    echo " \$SYSTEM MWORDS=200 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
    echo " \$SCF NCONV=8 \$END"
    echo " \$DATA"; echo "$name"; geometry "$name"; echo " \$END"
  } >"$work/${name}_rhf.inp"
}
so_deck() {  # name operator
  local name=$1 op=$2 transt drts
  case "$name" in
    ch2)
      transt=" \$TRANST OPERAT=$op NFZC=1 NOCC=7 NUMCI=3 IROOTS(1)=2,2,2 NSTATE(1)=2,2,2 \$END"
      drts=" \$DRT1 GROUP=C2V FORS=.TRUE. NFZC=1 NDOC=3 NVAL=3 ISTSYM=1 \$END
 \$DRT2 GROUP=C2V FORS=.TRUE. NFZC=1 NDOC=3 NVAL=3 ISTSYM=3 \$END
 \$DRT3 GROUP=C2V FORS=.TRUE. NFZC=1 NDOC=2 NALP=2 NVAL=2 ISTSYM=3 \$END";;
    naphthalene)
      transt=" \$TRANST OPERAT=$op NFZC=32 NOCC=36 NUMCI=2 IROOTS(1)=2,2 NSTATE(1)=2,2 \$END"
      drts=" \$DRT1 GROUP=C1 FORS=.TRUE. NFZC=32 NDOC=2 NVAL=2 \$END
 \$DRT2 GROUP=C1 FORS=.TRUE. NFZC=32 NDOC=1 NALP=2 NVAL=1 \$END";;
    naphthalene_pi)
      transt=" \$TRANST OPERAT=$op NFZC=29 NOCC=39 NUMCI=2 IROOTS(1)=3,3 NSTATE(1)=3,3 \$END"
      drts=" \$DRT1 GROUP=C1 FORS=.TRUE. NFZC=29 NDOC=5 NVAL=5 \$END
 \$DRT2 GROUP=C1 FORS=.TRUE. NFZC=29 NDOC=4 NALP=2 NVAL=4 \$END";;
  esac
  {
    echo " \$CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR ICUT=11 \$END"
    echo " \$SYSTEM MWORDS=200 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
    echo "$transt"
    echo "$drts"
    echo " \$GUGDIA CVGTOL=1.0E-6 \$END"
    echo " \$DATA"; echo "$name"; geometry "$name"; echo " \$END"
    if [ "$name" = naphthalene_pi ]; then
      pi_first "$work/${name}_rhf.out" "$work/${name}_rhf.dat" 34 5
    else
      sed -n '/^ \$VEC/,/^ \$END/p' "$work/${name}_rhf.dat"
    fi | sed '1s/\$VEC */$VEC1/'
  } >"$work/${name}_$op.inp"
}
# The RHF orbitals of a planar molecule (z = 0) reordered: the occupied sigma orbitals, the
# occupied pi orbitals, the nvir lowest virtual pi orbitals, then the other virtuals. An orbital
# is pi when most of its weight lies on the functions odd in z (Z, XZ, YZ), whose rows the
# first eigenvector print labels.
pi_first() {  # rhf-output punch nocc nvir
  awk -v nocc="$3" -v nvir="$4" '
    FNR == NR {
      if (/EIGENVECTORS/) ev++
      if (ev == 1 && !done && $0 ~ /^ +[0-9]+ +[A-Z][a-z]? +[0-9]+ +[A-Z]+ +-?[0-9]/) {
        n = $1 + 0
        if (n in odd) { done = 1; next }
        l = $4; odd[n] = gsub(/Z/, "", l) % 2; nbf = n > nbf ? n : nbf
      }
      next
    }
    /^ \$VEC/ { invec = 1; next }
    invec && /^ \$END/ { invec = 0; next }
    invec { line[++nl] = substr($0, 6) }
    END {
      per = int((nbf + 4) / 5); norb = int(nl / per)
      for (k = 1; k <= norb; ++k) {
        pi = all = 0
        for (m = 1; m <= nbf; ++m) {
          v = substr(line[(k - 1) * per + int((m - 1) / 5) + 1], 15 * ((m - 1) % 5) + 1, 15) + 0
          all += v * v; if (odd[m]) pi += v * v
        }
        ispi[k] = pi > 0.5 * all
      }
      for (k = 1; k <= nocc; ++k) if (!ispi[k]) order[++no] = k
      for (k = 1; k <= nocc; ++k) if (ispi[k]) order[++no] = k
      for (k = nocc + 1; k <= norb; ++k) if (ispi[k] && nv < nvir) { order[++no] = k; ++nv; used[k] = 1 }
      for (k = nocc + 1; k <= norb; ++k) if (!used[k]) order[++no] = k
      print " $VEC"
      for (k = 1; k <= norb; ++k)
        for (j = 1; j <= per; ++j) printf "%2d%3d%s\n", k % 100, j, line[(order[k] - 1) * per + j]
      print " $END"
    }' "$1" "$2"
}
# The wall clock of every "TOTAL WALL CLOCK TIME=" line, and the phases between markers.
phases() {  # output
  awk '
    function wall(l) { sub(/.*TIME= */, "", l); sub(/ SECONDS.*/, "", l); return l + 0 }
    /DISTINCT ROW TABLE|-DRT- GENERATION/ && !indrt { indrt = 1; start = last }
    /END OF CI-MATRIX DIAGONALIZATION/ { inci = 1 }
    /DONE WITH SPIN-ORBIT INTEGRALS/ { inint = 1 }
    /4-INDEX TRANSFORMATION AO->MO 2E SO INTEGRALS/ { intr = 1; trstart = last }
    /DIMENSION OF HSO MATRIX/ { indim = 1 }
    /TOTAL WALL CLOCK TIME=/ {
      t = wall($0)
      if (indim) { loop += t - lastmark; indim = 0 }
      if (inci) { ci += t - start; inci = 0; indrt = 0 }
      if (inint) { ints = t - last; inint = 0; lastmark = t }
      if (intr) { tr += t - trstart; intr = 0; loop -= t - trstart }
      last = t
    }
    END { printf "%.2f %.2f %.2f %.2f\n", ci, ints, tr, loop }' "$1"
}
printf '%-15s %-6s %5s %9s %9s %9s %9s %7s %7s %7s %6s\n' case op procs ci_s ints_s trans_s loop_s ints/ci trans/ci loop/ci load
for name in $cases; do
  rhf_deck "$name"
  (cd "$work" && KORVID_SCRATCH=$work/scr_$name "$root/korvid-run" "${name}_rhf.inp" 1 >"${name}_rhf.out" 2>&1) ||
    { echo "$name: the RHF run failed ($work/${name}_rhf.out)"; continue; }
  for op in HSO1 HSO2; do
    so_deck "$name" "$op"
    for p in $procs; do
      out=$work/${name}_${op}_$p.out
      rm -rf "$work/scr_so"
      (cd "$work" && KORVID_SCRATCH=$work/scr_so taskset -c 2-14 "$root/korvid-run" "${name}_$op.inp" "$p" >"$out" 2>&1) ||
        { echo "$name $op $p: the run failed ($out)"; continue; }
      read -r ci ints tr loop < <(phases "$out")
      load=$(cut -d' ' -f1 /proc/loadavg)
      awk -v n="$name" -v o="$op" -v p="$p" -v ci="$ci" -v i="$ints" -v t="$tr" -v l="$loop" -v ld="$load" 'BEGIN {
        # With the CI below the tenth of a second the clock shows, no ratio is printed.
        printf "%-15s %-6s %5d %9.2f %9.2f %9.2f %9.2f %7s %7s %7s %6s\n", n, o, p, ci, i, t, l, q(i, ci), q(t, ci), q(l, ci), ld }
      function q(x, c) { return c > 0 ? sprintf("%.2f", x / c) : "-" }'
    done
  done
done
