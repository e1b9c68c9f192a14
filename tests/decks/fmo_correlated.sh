#!/usr/bin/env bash
# fmo_correlated.sh ROOT BUILD: FMO with MP2, coupled-cluster and Kohn-Sham fragments against
# identities with plain runs of the same atoms (6-31G, bohr, $SCF CONV=1.0E-09, default frozen
# core). No packaged program runs FMO, so every reference is korvid's own plain deck:
# - two waters in two fragments with RESDIM=0 (the pair has no environment): Ecorr(2) is the MP2
#   energy of the dimer, Euncorr(2) its RHF energy, Edelta(2) their difference (1e-8); the same
#   two waters with CCTYP=CCSD(T): Ecorr(2) and the FMO2-CCSD(T) line are the dimer's CCSD(T)
#   energy, the FMO2-CCSD and FMO2-MP2 lines its CCSD and MBPT(2) energies (1e-8), and on 4
#   processes (the distributed coupled cluster, run once per n-mer) the same (1e-9); with B3LYP
#   Euncorr(2) is the RKS energy of the dimer on the same grid (NRAD=32 NLEB=50, 1e-6), and the summary's
#   exchange-correlation energy and grid electron count are the dimer's (1e-6);
# - FMO3-MP2 of the water trimer with RESDIM=0 (the trimer has no environment): Ecorr(3) is the MP2
#   energy of the trimer, Euncorr(3) its RHF energy (1e-8), the trimer row of type C; the same on
#   4 processes in two groups (1e-9);
# - one water as one fragment: Ecorr(1) is its plain MP2 energy (1e-8);
# - a water trimer with MP2 and with B3LYP: every printed total is the same on 1 process, on 4
#   and on 4 in two groups (pairs dealt in turn) to 1e-9, although each process runs another
#   sequence of n-mers (the correlated steps run once per n-mer in one process), and so are the
#   B3LYP exchange-correlation energy and electron count of the summary (the B3LYP trimer on
#   NRAD=32 NLEB=50 on all three counts: a group's non-master processes keeping their pairs'
#   exchange-correlation terms showed, -67.73 against -22.58, on NRAD=48 NLEB=110 as on the
#   default: tens of hartree, whatever the grid);
# - two layers (layer 1 RHF, layer 2 MP2) with every fragment of the trimer in layer 2 give the
#   totals of the one-layer FMO2-MP2 run (1e-8); with only fragment 1 in layer 2 the pairs are
#   computed in layer 1 (type N), so Edelta(2) = Edelta(1), Euncorr(2) is the FMO2-RHF total of the
#   one-layer run (1e-8), the one-body table holds both layers' energies of fragment 1, and 4
#   processes in two groups give the same totals (1e-9);
# - an MCSCF fragment: CASSCF(2,2) water with a neon 37 bohr away (a separated pair) gives the
#   plain CASSCF energy of the water plus the RHF energy of the neon (1e-8) at both levels; with
#   RESDIM=0 the pair runs CASSCF (its core the water's and the neon's occupied orbitals) and
#   gives the same (1e-8), with the water as fragment 1 or 2;
# - H2 stretched to 2.4 bohr, CAS(2,2), and a helium 3.5 bohr off (NCORE=1) as one fragment beside
#   water B (RESDIM=0, ACURCY=1.0E-07): the pair runs with NCORE 6 (water B's occupied orbitals,
#   then the helium's) and its energy, E(2), is a CASSCF solution of the plain run of the same
#   atoms with NCORE=6 NACT=2: that run started from the pair's orbitals (the last $VEC of the FMO
#   run's punch; the pair lists fragment 2's atoms first) stays there (at most 3 iterations) at
#   E(2) (1e-8); 4 processes and 4 in two process groups give E(1) and E(2) of one process (1e-9);
# - (H2O)8 on a cube of edge 5.5 bohr with RESDIM=1.5 and RCORSD=1: the pairs beyond 1 are of
#   type N (S beyond 1.5, the separated ones), and their rows (E, EIJ-EI-EJ, dDIJ*VIJ) are those
#   of the RHF run with RESDIM=1.5, so they enter the correlated total with their RHF values (a
#   separated pair built on the correlated monomer energies counted their correlation twice);
#   the pairs within 1 are of type C and lie below their RHF values; the rows sum to
#   Ecorr(2) - Ecorr(1); Euncorr(2) is the RHF total;
# - FMO3-MP2 of the same (H2O)8 with RITRIM=1.1,1.1,1.1,0.9: the trimers kept whose second
#   distance exceeds 0.9 are of type N and their rows (E, deltaEIJK, dDIJK*VIJK) are those of the
#   FMO3-RHF run with RITRIM=1.1,1.1,1.1 (2e-8), their pairs taken without correlation; the
#   others are of type C and lie below; Euncorr(3) is the FMO3-RHF total (1e-8);
# - the lines after the fragments' start count the separated, SCF, correlated and MCSCF pairs and
#   the SCF and correlated trimers as the thresholds above choose them (from the distances);
# - RCORSD=0 in a correlated run stops ("Please set rcorsd to a nonzero value."), and so does a
#   RESDIM below RCORSD ("Invalid rcorsd and resdim");
# - coupled-cluster amplitudes that do not converge (MAXCC=2) leave the n-mers without energy:
#   the run ends, both levels report their diverged n-mers, and no total is handed on as valid.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/calc.sh"
deck_scratch fmocorr
fail=0

water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
water_c="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
w8="O 8 0.0000 0.0000 0.0000
H 1 1.4300 1.1070 0.0000
H 1 -1.4300 1.1070 0.0000
O 8 0.0000 0.0000 5.5000
H 1 0.0000 -1.1070 6.9300
H 1 0.0000 -1.1070 4.0700
O 8 0.0000 5.5000 0.0000
H 1 0.0000 4.3930 1.4300
H 1 0.0000 4.3930 -1.4300
O 8 0.0000 5.5000 5.5000
H 1 1.4300 6.6070 5.5000
H 1 -1.4300 6.6070 5.5000
O 8 5.5000 0.0000 0.0000
H 1 5.5000 -1.1070 1.4300
H 1 5.5000 -1.1070 -1.4300
O 8 5.5000 0.0000 5.5000
H 1 6.9300 1.1070 5.5000
H 1 4.0700 1.1070 5.5000
O 8 5.5000 5.5000 0.0000
H 1 6.9300 6.6070 0.0000
H 1 4.0700 6.6070 0.0000
O 8 5.5000 5.5000 5.5000
H 1 5.5000 4.3930 6.9300
H 1 5.5000 4.3930 4.0700"

top() {  # top CONTRL-WORDS
  echo " \$CONTRL RUNTYP=ENERGY UNITS=BOHR NPRINT=-5 $1 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
}
plain() {  # plain NAME CONTRL-WORDS ATOMS...
  local name=$1 contrl=$2; shift 2
  { top "$contrl"; echo " \$DATA"; echo "$name"; echo "C1"; printf '%s\n' "$@"; echo " \$END"; } >"$name.inp"
}
fmo() {  # fmo NAME CONTRL-WORDS FMO-WORDS INDAT ATOMS...
  local name=$1 contrl=$2 words=$3 indat=$4; shift 4
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    top "$contrl"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat"
    echo "   $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME [NPROC] [may_stop]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1
  fi
}
last() { awk -v t="$2" 'index($0, t) {sub(/.*=/, ""); print $1}' "$1.out" | tail -1; }
total() { last "$1" "E$2(${3:-2})="; }   # total NAME LABEL LEVEL: a total-energy line
ccline() { awk -v t="FMO2-$2" 'index($0, t) {print $NF}' "$1.out" | tail -1; }
same() {
  # In awk: a python3 start costs a quarter of a CPU-second, and the checks are many. A value that
  # is not a decimal number (an empty one included) fails.
  if ! awk -v a="${2:-nan}" -v b="${3:-nan}" -v t="$4" '
      function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }
      BEGIN { if (!num(a) || !num(b) || !num(t)) exit 1; d = a - b; if (d < 0) d = -d; exit !(d <= t + 0) }'; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}
has() { grep -qF -- "$2" "$1.out" || { echo "FAIL: $1 does not print [$2]"; fail=1; }; }

plain dimer_mp2 "MPLEVL=2" "$water_a" "$water_b"
plain dimer_cc "CCTYP=CCSD(T)" "$water_a" "$water_b"
plain dimer_b3 "DFTTYP=B3LYP" "$water_a" "$water_b"
plain water_mp2 "MPLEVL=2" "$water_a"
fmo f_mp2 "MPLEVL=2" "RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
fmo f_cc "CCTYP=CCSD(T)" "RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
sed -i 's/^ \$SCF/ $SYSTEM MEMPXJ=5 $END\n $SCF/' f_cc.inp
cp f_cc.inp f_cc_np4.inp
fmo f_b3 "DFTTYP=B3LYP" "RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
fmo f_one "MPLEVL=2" "" "1,1,1" "$water_a"
# The B3LYP dimer on a coarse grid, both sides (on the default grid the FMO run was its dearest).
sed -i 's/^ \$SCF/ $DFT NRAD=32 NLEB=50 $END\n $SCF/' dimer_b3.inp f_b3.inp
for m in mp2 b3; do
  words=$([ $m = mp2 ] && echo MPLEVL=2 || echo DFTTYP=B3LYP)
  fmo tri_$m "$words" "" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
  [ $m = b3 ] && sed -i 's/^ \$SCF/ $DFT NRAD=32 NLEB=50 $END\n $SCF/' tri_b3.inp
  cp tri_$m.inp tri_${m}_np4.inp
  sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' tri_$m.inp >tri_${m}_groups.inp
done
layers() {  # layers NAME LAYER-LIST: the MP2 trimer with layer 1 RHF and layer 2 MP2
  fmo "$1" "" "NLAYER=2 LAYER(1)=$2 MPLEVL(1)=0,2" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
  sed -i 's/^O 8$/O 8\nH-2 1\nO-2 8/' "$1.inp"
}
layers two_layers "2,2,2"
layers mixed_layers "2,1,1"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' mixed_layers.inp >mixed_layers_groups.inp
mcscf() {  # mcscf NAME ATOMS...: water 1 CASSCF(2,2), the rest RHF
  local name=$1; shift
  fmo "$name" "SCFTYP=MCSCF" "SCFFRG(1)=MCSCF,RHF" "1,1,1,2$([ $# -gt 2 ] && echo ,2,2)" "$@"
  sed -i 's/^ \$SCF.*/&\n $DET NCORE=4 NACT=2 NELS=2 $END\n $MCSCF ACURCY=1.0E-09 $END\n $FMOPRP MODORB=3 $END/' "$name.inp"
  sed -i 's/^O 8$/O 8\nNE 10/' "$name.inp"
}
mcscf mc_far "$water_a" "NE 10 0.0 0.0 37.0"
mcscf mc_near "$water_a" "NE 10 0.0 0.0 37.0"
sed -i 's/SCFFRG(1)=MCSCF,RHF/& RESDIM=0/' mc_near.inp
sed 's/SCFFRG(1)=MCSCF,RHF/SCFFRG(1)=RHF,MCSCF/; s/INDAT(1)=1,1,1,2/INDAT(1)=1,2,2,2/' mc_near.inp >mc_near2.inp
sed -i '/^ \$FMOXYZ/,/^ \$END/{/^NE 10/d; s/^ \$FMOXYZ/&\nNE 10 0.0 0.0 37.0/}' mc_near2.inp
# H2 stretched to 2.4 bohr, CAS(2,2), with a helium (its core) beside water B: a pair whose
# CASSCF has one clear minimum. (A water's CAS(2,2) of the HOMO and LUMO is a saddle once a
# neighbour breaks its symmetry: such a pair's CASSCF climbs off it after some iterations, or
# not, by the rounding of its start.)
h2="H 1 0.0 1.2 0.0
H 1 0.0 -1.2 0.0"
he="HE 2 3.5 0.0 0.0"
mcscf mc_hw "$h2" "$he" "$water_b"
sed -i 's/SCFFRG(1)=MCSCF,RHF/& RESDIM=0/; s/ACURCY=1.0E-09/ACURCY=1.0E-07/; s/NCORE=4/NCORE=1/; s/^O 8$/O 8\nHE 2/' mc_hw.inp
cp mc_hw.inp mc_hw_np4.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' mc_hw.inp >mc_hw_groups.inp
plain water_cas "SCFTYP=MCSCF" "$water_a"
sed -i 's/^ \$SCF.*/&\n $DET NCORE=4 NACT=2 NELS=2 $END\n $MCSCF ACURCY=1.0E-09 $END/' water_cas.inp
plain neon "" "NE 10 0.0 0.0 37.0"
plain trimer_mp2 "MPLEVL=2" "$water_a" "$water_b" "$water_c"
fmo fmo3_mp2 "MPLEVL=2" "NBODY=3 RESDIM=0" "1,1,1,2,2,2,3,3,3" "$water_a" "$water_b" "$water_c"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' fmo3_mp2.inp >fmo3_mp2_groups.inp
oct_indat="1,1,1,2,2,2,3,3,3,4,4,4,5,5,5,6,6,6,7,7,7,8,8,8"
fmo oct_mp2 "MPLEVL=2" "RESDIM=1.5 RCORSD=1" "$oct_indat" "$w8"
fmo oct_rhf "" "RESDIM=1.5" "$oct_indat" "$w8"
fmo oct3_mp2 "MPLEVL=2" "NBODY=3 RITRIM(1)=1.1,1.1,1.1,0.9" "$oct_indat" "$w8"
fmo oct3_rhf "" "NBODY=3 RITRIM(1)=1.1,1.1,1.1" "$oct_indat" "$w8"
fmo rcorsd0 "MPLEVL=2" "RESDIM=2 RCORSD=0" "1,1,1,2,2,2" "$water_a" "$water_b"
fmo resdim1 "MPLEVL=2" "RESDIM=1 RCORSD=2" "1,1,1,2,2,2" "$water_a" "$water_b"
fmo cc_fails "CCTYP=CCSD" "RESDIM=0" "1,1,1,2,2,2" "$water_a" "$water_b"
sed -i 's/^ \$SCF/ $CCINP MAXCC=2 $END\n $SCF/' cc_fails.inp

for d in dimer_mp2 dimer_cc dimer_b3 water_mp2 f_mp2 f_cc f_b3 f_one tri_mp2 tri_b3 oct_rhf two_layers \
         mixed_layers mc_far water_cas neon trimer_mp2 fmo3_mp2 oct3_mp2; do
  deck_bg run $d 1
done
deck_wait
# The (H2O)8 pairs compare oct_mp2 on 4 processes with oct_rhf on one, the trimers oct3_mp2 on one
# with oct3_rhf on 4: each selection rule is seen across process counts, and the FMO3-MP2 run, the
# dearest, costs half the CPU on one process (4.7 against 10.3 CPU-s).
for d in tri_mp2_np4 tri_mp2_groups tri_b3_np4 tri_b3_groups mixed_layers_groups f_cc_np4 fmo3_mp2_groups oct_mp2 oct3_rhf; do run $d 4; done
deck_bg run rcorsd0 1 may_stop
deck_bg run resdim1 1 may_stop
deck_bg run cc_fails 1
deck_bg run mc_near 1; deck_bg run mc_near2 1; deck_bg run mc_hw 1
deck_wait
deck_bg run mc_hw_np4 4; deck_bg run mc_hw_groups 4
deck_wait
# The plain CASSCF of the pair's atoms from the orbitals the FMO pair ended with.
lastvec() { awk '/^ \$VEC/ {v = ""; on = 1} on {v = v $0 "\n"} on && /^ \$END/ {on = 0; last = v} END {printf "%s", last}' "$1"; }
plain hw_cas "SCFTYP=MCSCF" "$water_b" "$h2" "$he"
sed -i 's/^ \$SCF.*/&\n $DET NCORE=6 NACT=2 NELS=2 $END\n $MCSCF ACURCY=1.0E-07 $END\n $GUESS GUESS=MOREAD NORB=19 $END/' hw_cas.inp
lastvec mc_hw.dat >>hw_cas.inp
run hw_cas 1

rhf=$(awk '/FINAL RHF ENERGY IS/ {print $5}' dimer_mp2.out | tail -1)
mp2=$(last dimer_mp2 "E(MP2)=")
same "MP2 dimer Ecorr(2)" "$(total f_mp2 'corr  ')" "$mp2" 1e-8
same "MP2 dimer Euncorr(2)" "$(total f_mp2 uncorr)" "$rhf" 1e-8
same "MP2 dimer Edelta(2)" "$(total f_mp2 'delta ')" "$(calc "a - b" "$mp2" "$rhf")" 1e-8
same "MP2 one fragment Ecorr(1)" "$(total f_one 'corr  ' 1)" "$(last water_mp2 "E(MP2)=")" 1e-8
ccsdt=$(awk '/CCSD\(T\) ENERGY:/ {print $3}' dimer_cc.out | tail -1)
ccsd=$(awk '/CCSD    ENERGY:/ {print $3}' dimer_cc.out | tail -1)
mbpt=$(awk '/MBPT\(2\) ENERGY:/ {print $3}' dimer_cc.out | tail -1)
same "CCSD(T) dimer Ecorr(2)" "$(total f_cc 'corr  ')" "$ccsdt" 1e-8
same "CCSD(T) dimer FMO2-CCSD(T) line" "$(ccline f_cc 'CCSD(T),')" "$ccsdt" 1e-8
same "CCSD(T) dimer FMO2-CCSD line" "$(ccline f_cc 'CCSD, ')" "$ccsd" 1e-8
same "CCSD(T) dimer FMO2-MP2 line" "$(ccline f_cc 'MP2, ')" "$mbpt" 1e-8
has f_cc " FMO1-CCSD(T),      corr. energy="
has f_cc 'For FMO-CC all values labelled "correlated" are for the highest CC level.'
has f_mp2 "Both uncorrelated and correlated energies are printed."
! grep -q "Both uncorrelated" oct_rhf.out || { echo "FAIL: the RHF run prints the correlated notes"; fail=1; }
# On 4 processes every n-mer runs the distributed CCSD(T), its arrays made anew for each size.
same "CCSD(T) dimer on 4 processes Ecorr(1)" "$(total f_cc_np4 'corr  ' 1)" "$(total f_cc 'corr  ' 1)" 1e-9
same "CCSD(T) dimer on 4 processes Ecorr(2)" "$(total f_cc_np4 'corr  ')" "$(total f_cc 'corr  ')" 1e-9
same "CCSD(T) dimer on 4 processes FMO2-CCSD line" "$(ccline f_cc_np4 'CCSD, ')" "$(ccline f_cc 'CCSD, ')" 1e-9
xc() { awk -v t="$2" 'index($0, t) {print $NF}' "$1.out" | tail -1; }
same "B3LYP dimer exchange-correlation energy" "$(xc f_b3 "DFT exchange+correlation energy=")" \
  "$(xc dimer_b3 "DFT EXCHANGE + CORRELATION ENERGY =")" 1e-6
same "B3LYP dimer electron count" "$(xc f_b3 "Total electron number          =")" \
  "$(xc dimer_b3 "TOTAL ELECTRON NUMBER             =")" 1e-6
for v in np4 groups; do
  for t in "DFT exchange+correlation energy=" "Total electron number          ="; do
    same "B3LYP trimer $v [$t]" "$(xc tri_b3_$v "$t")" "$(xc tri_b3 "$t")" 1e-9
  done
done
same "B3LYP dimer E(2)" "$(total f_b3 uncorr)" "$(awk '/FINAL R-B3LYP ENERGY IS/ {print $5}' dimer_b3.out | tail -1)" 1e-6

# Every total of the trimer runs, by its label, on every count of processes and groups (in groups
# both group masters print the summary: every copy must hold the same numbers).
for m in mp2 b3; do
  for v in np4 groups; do
    if ! python3 - tri_$m.out tri_${m}_$v.out <<'EOF'
import re, sys
def totals(path):
    t = {}
    for line in open(path):
        m = re.search(r"Total energy of the molecule: (E.{6}\(\d\))= *(\S+)", line)
        if m:
            t.setdefault(m.group(1), []).append(float(m.group(2)))
    return t
ref, got = totals(sys.argv[1]), totals(sys.argv[2])
bad = [k for k in ref if k not in got or any(abs(v - ref[k][0]) > 1e-9 for v in got[k])]
if len(ref) < 2 or bad or set(got) != set(ref):
    print(ref, got)
    sys.exit(1)
EOF
    then
      echo "FAIL: tri_${m}_$v totals differ from one process"; fail=1
    fi
  done
done
has tri_mp2 "-Monomer SCF converging: one extra iteration to do correlation or properties.-"

for l in 'corr  ' uncorr 'delta '; do
  for n in 1 2; do
    same "two layers E$l($n)" "$(total two_layers "$l" $n)" "$(total tri_mp2 "$l" $n)" 1e-8
    same "mixed layers in groups E$l($n)" "$(total mixed_layers_groups "$l" $n)" "$(total mixed_layers "$l" $n)" 1e-9
  done
done
same "mixed layers Edelta(2)" "$(total mixed_layers 'delta ' 2)" "$(total mixed_layers 'delta ' 1)" 1e-9
same "mixed layers Euncorr(2)" "$(total mixed_layers uncorr 2)" "$(total tri_mp2 uncorr 2)" 1e-8
has mixed_layers "    1(frg00001,L2)"
has mixed_layers "    2    1 N1  0"
has two_layers "    2    1 C2  0"

same "FMO3-MP2 trimer Ecorr(3)" "$(total fmo3_mp2 'corr  ' 3)" "$(last trimer_mp2 "E(MP2)=")" 1e-8
same "FMO3-MP2 trimer Euncorr(3)" "$(total fmo3_mp2 uncorr 3)" \
  "$(awk '/FINAL RHF ENERGY IS/ {print $5}' trimer_mp2.out | tail -1)" 1e-8
for l in 'corr  ' uncorr 'delta '; do
  same "FMO3-MP2 in groups E$l(3)" "$(total fmo3_mp2_groups "$l" 3)" "$(total fmo3_mp2 "$l" 3)" 1e-9
done
has fmo3_mp2 "    3   2   1 C1"
cas=$(awk '/FINAL MCSCF ENERGY IS/ {print $5}' water_cas.out | tail -1)
ne=$(awk '/FINAL RHF ENERGY IS/ {print $5}' neon.out | tail -1)
for n in 1 2; do
  same "MCSCF water and far neon E($n)" "$(total mc_far uncorr $n)" "$(calc "a + b" "$cas" "$ne")" 1e-8
done
for n in 1 2; do
  for d in mc_near mc_near2; do
    same "$d E($n)" "$(total $d uncorr $n)" "$(calc "a + b" "$cas" "$ne")" 1e-8
  done
done
has mc_near "MCSCF    dimer    2    1"
has mc_near "    2    1 M1"
it=$(awk '/FINAL MCSCF ENERGY IS/ {print $7}' hw_cas.out | tail -1)
[ -n "$it" ] && [ "$it" -le 3 ] || { echo "FAIL: the plain hw_cas CASSCF moved from the pair's orbitals ($it iterations)"; fail=1; }
has mc_hw "    2    1 M1"
has mc_hw "NUMBER OF CORE ORBITALS          =    6"
same "MCSCF pair H2 + water E(2)" "$(total mc_hw uncorr 2)" \
     "$(awk '/FINAL MCSCF ENERGY IS/ {print $5}' hw_cas.out | tail -1)" 1e-8
for v in np4 groups; do
  for n in 1 2; do
    same "MCSCF pair H2 + water $v E($n)" "$(total mc_hw_$v uncorr $n)" "$(total mc_hw uncorr $n)" 1e-9
  done
done

# RCORSD: the pair rows of the correlated run against those of the RHF run.
rows() { awk '/^ +I +J DL/ {on=1; next} on && /^ -+$/ {next} on && NF == 0 {exit} on {print}' "$1.out"; }
if ! python3 - "$(rows oct_mp2)" "$(rows oct_rhf)" "$(total oct_mp2 'corr  ' 1)" "$(total oct_mp2 'corr  ')" <<'EOF'
import sys
mp2 = [l.split() for l in sys.argv[1].splitlines()]
rhf = {(r[0], r[1]): r for r in (l.split() for l in sys.argv[2].splitlines())}
e1, e2 = float(sys.argv[3]), float(sys.argv[4])
bad, n, c, s = [], 0, 0, 0.0
for r in mp2:
    i, j, dl, R = r[0], r[1], r[2], float(r[4])
    e, de, d = map(float, r[6:9])
    s += de + d
    ref = rhf[(i, j)]
    if R > 1.0:
        n += 1
        if dl != ("S1" if R > 1.5 else "N1") or any(abs(float(a) - float(b)) > 2e-8 for a, b in zip(r[6:9], ref[6:9])):
            bad.append("far pair %s-%s %s not the RHF row %s" % (i, j, r, ref))
    else:
        c += 1
        if dl != "C1" or not e < float(ref[6]) - 0.1:
            bad.append("near pair %s-%s %s not correlated" % (i, j, r))
if len(mp2) != 28 or n == 0 or c == 0 or not any(r[2] == "S1" for r in mp2):
    bad.append("%d rows, %d far, %d near" % (len(mp2), n, c))
if abs(s - (e2 - e1)) > 1e-6:
    bad.append("rows sum to %.9f, totals differ by %.9f" % (s, e2 - e1))
print("\n".join(bad))
sys.exit(1 if bad else 0)
EOF
then
  echo "FAIL: RCORSD pairs of (H2O)8"; fail=1
fi
# RITRIM(4): the trimer rows of the correlated run against those of the RHF run.
rows3() { awk '/^ +I +J +K DL/ {on=1; next} on && /^ -+$/ {next} on && NF == 0 {exit} on {print}' "$1.out"; }
if ! python3 - "$(rows3 oct3_mp2)" "$(rows3 oct3_rhf)" <<'EOF'
import sys
mp2 = [l.split() for l in sys.argv[1].splitlines()]
rhf = {tuple(r[:3]): r for r in (l.split() for l in sys.argv[2].splitlines())}
bad, n, c = [], 0, 0
for r in mp2:
    ref = rhf.get(tuple(r[:3]))
    if ref is None:
        bad.append("trimer %s not in the RHF run" % r[:3]); continue
    if float(r[5]) > 0.9:
        n += 1
        if r[3] != "N1" or any(abs(float(a) - float(b)) > 2e-8 for a, b in zip(r[6:8] + r[9:10], ref[6:8] + ref[9:10])):
            bad.append("far trimer %s not the RHF row %s" % (r, ref))
    else:
        c += 1
        if r[3] != "C1" or not float(r[6]) < float(ref[6]) - 0.1:
            bad.append("near trimer %s not correlated" % r)
if len(mp2) != len(rhf) or n == 0 or c == 0:
    bad.append("%d rows (RHF %d), %d far, %d near" % (len(mp2), len(rhf), n, c))
print("\n".join(bad))
sys.exit(1 if bad else 0)
EOF
then
  echo "FAIL: RITRIM(4) trimers of (H2O)8"; fail=1
fi
same "(H2O)8 FMO3 Euncorr(3) with RITRIM(4)" "$(total oct3_mp2 uncorr 3)" "$(total oct3_rhf uncorr 3)" 1e-8
same "(H2O)8 Euncorr(2) with RCORSD=1" "$(total oct_mp2 uncorr)" "$(total oct_rhf uncorr)" 1e-8

# The pair and triple counts after the fragments' start, from the (H2O)8 distances (the smallest
# O-H, O-O or H-H distance of two waters over the sum of the radii, O 1.4 and H 1.2 angstrom):
# RESDIM=1.5 leaves the pairs beyond it separated and RCORSD=1 correlates the SCF pairs within
# 1 (every SCF pair with the default 2); the FMO3 run keeps the trimers of RITRIM 1.1,1.1,1.1
# (both smaller distances beyond 1.1, or the second beyond 1.1, leave one out) and correlates
# those whose second distance is within RITRIM(4)=0.9. With RESDIM=0 the waters' three pairs and
# their trimer are SCF and correlated; the MCSCF water's pair with the neon is an MCSCF one
# within RESDIM=0 and separated beyond 37 bohr.
counts=$(python3 - "$w8" <<'PY'
import itertools, math, sys
at = [l.split() for l in sys.argv[1].splitlines() if l.strip()]
vdw = {"1": 1.2, "8": 1.4}
xyz = [tuple(map(float, a[2:5])) for a in at]
rad = [vdw[a[1]] * 1.8897259877218677 for a in at]
def r(f, g):
    return min(math.dist(xyz[a], xyz[b]) / (rad[a] + rad[b]) for a in range(3 * f - 3, 3 * f) for b in range(3 * g - 3, 3 * g))
pairs = [r(i, j) for i in range(2, 9) for j in range(1, i)]
nsep = sum(d > 1.5 for d in pairs)
fmt = " There are%8d separated and%7d SCF (%6d of them correlated) dimers."
print(fmt % (nsep, 28 - nsep, sum(d <= 1.0 for d in pairs)))
print(fmt % (0, 28, 28))
kept = cor = 0
for i, j, k in itertools.combinations(range(1, 9), 3):
    d = sorted([r(i, j), r(i, k), r(j, k)])
    if (d[0] > 1.1 and d[1] > 1.1) or d[1] > 1.1: continue
    kept += 1
    cor += d[1] <= 0.9
print(" There are%7d SCF (%6d of them correlated) trimers." % (kept, cor))
PY
)
counted() {  # counted NAME LINE: LINE is in NAME.out exactly once
  [ "$(grep -cxF -- "$2" "$1.out")" = 1 ] || { echo "FAIL: $1 has no single line [$2]"; grep "There are" "$1.out"; fail=1; }
}
counted oct_mp2 "$(sed -n 1p <<<"$counts")"
counted oct3_mp2 "$(sed -n 2p <<<"$counts")"
counted oct3_mp2 "$(sed -n 3p <<<"$counts")"
for d in fmo3_mp2 fmo3_mp2_groups; do
  counted $d " There are       0 separated and      3 SCF (     3 of them correlated) dimers."
  counted $d " There are      1 SCF (     1 of them correlated) trimers."
done
for d in mc_near mc_hw_groups; do counted $d " There are       0 separated and      1 SCF (     1 of them MCSCF) dimers."; done
counted mc_far " There are       1 separated and      0 SCF (     0 of them correlated) dimers."

has rcorsd0 "Please set rcorsd to a nonzero value."
has resdim1 "Invalid rcorsd and resdim"
for d in rcorsd0 resdim1; do
  grep -qF "Total energy of the molecule" $d.out && { echo "FAIL: $d computes"; fail=1; }
done
has cc_fails "AMPLITUDE ITERATIONS DID NOT CONVERGE"
has cc_fails "     2 of 1-body energies diverged!!! The total properties are not meaningful."
has cc_fails "     1 of 2-body energies diverged!!! The total properties are not meaningful."
has cc_fails " Successfully finished FMO calculation."

[ $fail -eq 0 ] && echo "fmo_correlated: all checks passed"
exit $fail
