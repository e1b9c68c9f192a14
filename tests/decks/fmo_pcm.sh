#!/usr/bin/env bash
# fmo_pcm.sh ROOT BUILD: FMO in a continuum (FMO/PCM[1], C-PCM water by the iterative solver,
# IEF=-10) against korvid's own plain continuum run (6-31G, bohr, $SCF CONV=1.0E-09):
# - one water as the only fragment (FMO1, $FMOPRP CONV=1.0E-10): the total energy equals the plain
#   C-PCM "FINAL RHF ENERGY" of the same water (1e-8), the "Free" and "Internal" energies in
#   solvent the plain run's free and internal energies in solvent (1e-8), and the fragment's Ges
#   the plain "ELECTROSTATIC INTERACTION" (in kcal/mol at 627.51, the printed F9.3: 6e-4); the
#   charges are solved between the sweeps, so the run takes several sweeps, not one;
# - with B3LYP (NRAD=32 NLEB=50 on both sides) the
#   total and internal energies equal the plain run's (1e-8; found 2e-9), with MPLEVL=2 the
#   "Free correlated" energy equals the plain run's E(MP2) in solvent (1e-8; found 2e-9); with
#   ICOMP=2 (electronic and nuclear charges scaled to Gauss's law apart) the total and internal
#   energies equal the plain ICOMP=2 run's (1e-8; found 2e-9) and the charges sum to 0 (the print);
#   with ICOMP=1 (the area correction) and with the iterative IEF-PCM solver (IEF=-3) the total and
#   internal energies equal the plain runs' with the stored matrix (IEF=10 ICOMP=1 and IEF=3: 1e-8;
#   found 6e-10 and 5e-10);
# - ICAV=1 IDISP=1 (the cavitation, dispersion and repulsion free energies of the whole system):
#   the free energy in solvent equals the plain run's total free energy with the same terms (1e-8;
#   found 1.5e-9) and the printed cavitation term its Pierotti energy (in kcal/mol, 1e-3);
# - PCMOFF=1.0E-3: the first sweeps run without the continuum ("PCM is swithed off!") until the
#   energies change less than that, and the run ends at the same total (1e-8);
# - two waters (FMO1, NBODY=1) on 1 process and on 4 processes in two groups: the same total,
#   internal energy and Ges table (the potentials of the monomers computed by different groups
#   meet in one charge solve);
# - FMO2/PCM[1] of the two waters: the pair's Ges and dGes, "Total Ges(2)="; the total lies within
#   1e-3 of the plain C-PCM energy of the dimer (PCM[1] takes the charges from the monomer
#   densities, not the pair's: found 4.4e-4 off; the gas-phase energy is 2.3e-2 away); moved 7 bohr further apart with
#   RESDIM=1.0 the pair is separated, has no solvent energy of its own (dGes 0.000) and
#   "Total Ges(2)=" is "Total Ges(1)=";
# - FMO2/PCM[2] of the two waters (RESDIM=0, CNVPCM=1.0E-10): the passes repeat until the charges
#   answer the pair's own density, so the total, the internal energy in solvent and the pair's Ges
#   equal the plain C-PCM run of the dimer (1e-8; found 1e-9; Ges 6e-4 kcal/mol), the first pass
#   is the PCM[1] run's total, the passes are printed, later passes start from the orbitals the
#   pass before left (the last pass has fewer sweeps than the second), and 4 processes in two groups give the same
#   total (1e-9); with B3LYP (NRAD=32 NLEB=50 on both sides) the total and internal energy, with
#   MPLEVL=2 the correlated energy in solvent, equal the plain C-PCM dimer's (1e-8; found 0,
#   1.4e-9 and 1.5e-9);
# - FMO2/PCM[2] of ethane cut at its C-C bond into two methyls (hybrid orbitals, RESDIM=0): the pair
#   is the whole molecule, so the total and internal energies equal the plain C-PCM ethane's (1e-8;
#   found 4e-10 and 1e-10);
# - NPCMIT=2 (PCM[1(2)]): two passes only, "The FMO2/PCM[1(2)] finished.", the second pass's total
#   that of the second pass of the PCM[2] run (1e-8); with MPLEVL=2 the first pass runs without
#   correlation ("Turning off correlation..."), so the second pass's uncorrelated total is the
#   same (1e-8) and its correlated total is printed beside it;
# - FMO3/PCM[3] of three waters in STO-3G (RESDIM=0, RITRIM 0,0,0,0: every pair and the trimer
#   computed): the total, the internal energy and Total Ges(3) equal the plain C-PCM run of the
#   trimer (1e-8; found 3e-9; Ges 6e-4 kcal/mol; in 6-31G by hand: 4e-9 and 6e-9), the trimer row carries its dGes; 4 processes in two
#   groups give the same total (1e-9);
# - the same PCM[3] run in two layers of one method (layers 1,2,2, the trimer of layer 1 with its
#   pair 3,2 computed in layer 1 too) on 1 process and on 4 in two groups: the one-layer run's total and
#   internal energy (1e-8) and Total Ges(3) (the printed F10.3 of kcal/mol, 2e-3), a trimer row;
# - PCM[2] of the three waters with NBODY=3 (IFMO below NBODY): the passes run at NBODY=2 (the
#   charges answer monomers and pairs only) and one last pass at NBODY=3 adds the trimer, so the
#   trimer is computed once, the pair total of the last pass is that of the converged passes
#   (1e-9: the charges are kept, not solved again in its sweeps) and the last pass prints no
#   "PCM iteration"; the total was the same as with the trimer in every pass (by hand, 1e-9);
# - several layers (the passes repeat all layers; the charges are solved in layer 1 of the first
#   pass and then after each pass, from every fragment's density of its own layer): the two waters
#   with the second in layer 2 of the same method, FMO2/PCM[1] on 4 processes in two groups, give
#   the one-layer run's total and internal energy (1e-9; found equal to the printed 1e-9) and its
#   solvent summary word for word; with PCM[2] the total is the plain C-PCM dimer's (1e-8) and the
#   one-layer PCM[2] run's (1e-9), Total Ges(2) likewise, and layer 1 of a later pass starts from
#   its orbitals of the pass before (the last pass has fewer sweeps than the second); one water alone in layer 2 in 6-31G over
#   an STO-3G layer 1 ends, after several passes, at the plain 6-31G C-PCM energy (1e-8; found
#   1.7e-9), with the one-layer run's internal energy and Ges;
# - free monomers (FMO0) in a continuum, on 4 processes in two groups (each group computes its
#   free monomers in its own scope): each water sits in the cavity of the whole system, and its
#   energy equals the plain C-PCM run of that water with the whole system's spheres given in
#   $PCMCAV, its own first (1e-8; found 1.7e-9 and 7e-10), Euncorr(0) their sum; with ICOMP=2 the
#   charges are scaled to the free monomer's own electrons (1 process; against the plain ICOMP=2
#   runs in that cavity 1e-8, found 2.4e-9 and 1.5e-9; scaled to the whole system's the energies
#   were 1.4e-2 lower);
# - the counterpoise correction (NBSSE=2) of a pair 20 bohr apart in a continuum vanishes (1e-7;
#   found 1.7e-8; with the pair's nuclear term left in each monomer's energy it was 5.9e-2);
# - the free-monomer counterpoise correction (NBSSE=3) in a continuum: its free monomers and its
#   monomers in the pair's basis are computed in vacuum, so the correction is the gas-phase run's
#   (1e-8; found 1e-9), and the total started from the free monomers is the PCM[1] pairs' (1e-8;
#   found equal: the free-monomer SCF once read the continuum's matrix it never had, and stopped);
# - the stops: the pair analysis in a continuum ("PIEDA has to be run as gas phase"), IREST=3 ("FMO-PCM restarts not
#   supported."), IFMO above NBODY, and RUNTYP=GRADIENT and OPTIMIZE ("FMO-PCM gradient is not available.").
# Cost: fifty runs of about 2.5 to 6 s wall each (launcher), under 3.5 CPU-s of korvid each,
# four to six at a time (about 20 s wall in all).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmopcm
fail=0

water_a="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
water_b="O 8 0.0 -5.45 0.3
H 1 0.0 -3.62 0.15
H 1 0.0 -5.95 2.05"
top() {  # top RUNTYP [PCM-WORDS]
  echo " \$CONTRL RUNTYP=$1 UNITS=BOHR NPRINT=-5 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
  echo " \$PCM SOLVNT=WATER IEF=-10 ${2:-} \$END"
}
{ top ENERGY; echo " \$DATA"; echo "plain"; echo "C1"; echo "$water_a"; echo " \$END"; } >plain.inp
sed -i 's/NPRINT=-5 //' plain.inp
fmo() {  # fmo NAME FMO-WORDS FMOPRP-WORDS PCM-WORDS ATOMS...
  local name=$1 words=$2 prp=$3 pcm=$4; shift 4
  {
    top ENERGY "$pcm"
    echo " \$FMOPRP CONV=1.0E-10 $prp \$END"
    echo " \$FMO $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\n'
    # The library atoms of layer 2 (the same basis).
    case $words in *NLAYER=2*) printf 'H-2 1\nO-2 8\n' ;; esac
    echo " \$END"
  } >"$name.inp"
}
fmo one "NFRAG=1 NBODY=1 INDAT(1)=1,1,1" "" "IFMO=1" "$water_a"
for m in "dft DFTTYP=B3LYP" "mp2 MPLEVL=2"; do
  set -- $m
  sed "s/RUNTYP=ENERGY/RUNTYP=ENERGY $2/" one.inp >one_$1.inp
  sed "s/RUNTYP=ENERGY/RUNTYP=ENERGY $2/" plain.inp >plain_$1.inp
done
sed 's/IEF=-10/IEF=-10 ICOMP=2/' one.inp >one_icomp2.inp
sed 's/\$FMOPRP CONV=1.0E-10/$FMOPRP CONV=1.0E-10 PCMOFF=1.0E-3/' one.inp >one_pcmoff.inp
sed 's/IEF=-10/IEF=-10 ICAV=1 IDISP=1/' one.inp >one_nonel.inp
sed 's/IEF=-10/IEF=-10 ICAV=1 IDISP=1/' plain.inp >plain_nonel.inp
sed 's/IEF=-10/IEF=-10 ICOMP=2/' plain.inp >plain_icomp2.inp
# ICOMP=1 (the charges corrected in proportion to the tessera areas) and the iterative IEF-PCM
# solver (IEF=-3), each against the plain run with the stored matrix (the plain iterative solver
# refuses ICOMP=1).
sed 's/IEF=-10/IEF=-10 ICOMP=1/' one.inp >one_icomp1.inp
sed 's/IEF=-10/IEF=10 ICOMP=1/' plain.inp >plain_icomp1.inp
sed 's/IEF=-10/IEF=-3/' one.inp >one_ief3.inp
sed 's/IEF=-10/IEF=3/' plain.inp >plain_ief3.inp
fmo two "NFRAG=2 NBODY=1 INDAT(1)=1,1,1,2,2,2" "" "IFMO=1" "$water_a" "$water_b"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' two.inp >two_groups.inp
fmo pairs "NFRAG=2 NBODY=2 INDAT(1)=1,1,1,2,2,2" "" "IFMO=1" "$water_a" "$water_b"
{ top ENERGY; echo " \$DATA"; echo "dimer"; echo "C1"; echo "$water_a"; echo "$water_b"; echo " \$END"; } >dimer.inp
water_c="O 8 5.2 -2.6 -0.4
H 1 3.85 -3.85 -0.2
H 1 5.9 -2.7 -2.1"
{ top ENERGY; echo " \$DATA"; echo "trimer"; echo "C1"; echo "$water_a"; echo "$water_b"; echo "$water_c"; echo " \$END"; } >trimer.inp
fmo pcm3 "NFRAG=3 NBODY=3 INDAT(1)=1,1,1,2,2,2,3,3,3 RESDIM=0 RITRIM(1)=0,0,0,0" "CNVPCM=1.0E-10" "IFMO=3" \
  "$water_a" "$water_b" "$water_c"
# The trimers in STO-3G, to keep the deck cheap.
sed -i 's/GBASIS=N31 NGAUSS=6/GBASIS=STO NGAUSS=3/' trimer.inp pcm3.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' pcm3.inp >pcm3_groups.inp
sed 's/IFMO=3/IFMO=2/' pcm3.inp >pcm23.inp
# The same trimer in two layers of one method: the trimer, of layer 1, takes its pair 3,2 of layer 1 too.
sed 's/RITRIM(1)=0,0,0,0/&\n   NLAYER=2 LAYER(1)=1,2,2/; s/^O 8$/O 8\nH-2 1\nO-2 8/' pcm3.inp >pcm3_lay.inp
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' pcm3_lay.inp >pcm3_lay_groups.inp
water_far=$(sed 's/-5\.45/-12.45/; s/-3\.62/-10.62/; s/-5\.95/-12.95/' <<<"$water_b")
fmo far "NFRAG=2 NBODY=2 INDAT(1)=1,1,1,2,2,2 RESDIM=1.0" "" "IFMO=1" "$water_a" "$water_far"
fmo pcm2 "NFRAG=2 NBODY=2 INDAT(1)=1,1,1,2,2,2 RESDIM=0" "CNVPCM=1.0E-10" "IFMO=2" "$water_a" "$water_b"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' pcm2.inp >pcm2_groups.inp
sed 's/CNVPCM=1.0E-10/CNVPCM=1.0E-10 NPCMIT=2/' pcm2.inp >npcmit2.inp
for m in "dft DFTTYP=B3LYP" "mp2 MPLEVL=2"; do
  set -- $m
  sed "s/RUNTYP=ENERGY/RUNTYP=ENERGY $2/" pcm2.inp >pcm2_$1.inp
  sed "s/RUNTYP=ENERGY/RUNTYP=ENERGY $2/" dimer.inp >dimer_$1.inp
done
sed 's/RUNTYP=ENERGY/RUNTYP=ENERGY MPLEVL=2/' npcmit2.inp >npcmit2_mp2.inp
# B3LYP on a coarse grid, both sides of each check (on the default grid the PCM[2] pair took 20
# CPU-s of the deck's 50).
sed -i 's/^ \$SCF/ $DFT NRAD=32 NLEB=50 $END\n $SCF/' one_dft.inp plain_dft.inp pcm2_dft.inp dimer_dft.inp
fmo pieda "NFRAG=2 NBODY=2 INDAT(1)=1,1,1,2,2,2" "IPIEDA=1" "IFMO=1" "$water_a" "$water_b"
# The free-monomer counterpoise correction (NBSSE=3) measures the basis in vacuum, in a continuum
# too: the gas-phase run's correction.
fmo cp3 "NFRAG=2 NBODY=2 INDAT(1)=1,1,1,2,2,2 NBSSE=3" "" "IFMO=1" "$water_a" "$water_b"
sed '/^ \$PCM/d' cp3.inp >cp3_gas.inp
# The counterpoise correction of a pair 20 bohr apart (computed by SCF: RESDIM=0).
water_cpfar=$(sed 's/-5\.45/-25.45/; s/-3\.62/-23.62/; s/-5\.95/-25.95/' <<<"$water_b")
fmo cpfar "NFRAG=2 NBODY=2 INDAT(1)=1,1,1,2,2,2 NBSSE=2 RESDIM=0" "" "IFMO=1" "$water_a" "$water_cpfar"
fmo restart "NFRAG=2 NBODY=2 INDAT(1)=1,1,1,2,2,2" "IREST=3" "IFMO=1" "$water_a" "$water_b"
fmo above "NFRAG=2 NBODY=1 INDAT(1)=1,1,1,2,2,2" "" "IFMO=2" "$water_a" "$water_b"
# Forces in a continuum are refused before any fragment is computed.
for r in gradient optimize; do sed "s/RUNTYP=ENERGY/RUNTYP=${r^^}/" pairs.inp >$r.inp; done
# Several layers: one method in both (the second water in layer 2) on 4 processes in two groups,
# PCM[2] of the same, and one water alone in layer 2 in 6-31G over an STO-3G layer 1.
fmo layers_groups "NFRAG=2 NBODY=2 INDAT(1)=1,1,1,2,2,2
   NLAYER=2 LAYER(1)=1,2" "" "IFMO=1" "$water_a" "$water_b"
sed -i 's/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' layers_groups.inp
fmo layers_pcm2 "NFRAG=2 NBODY=2 INDAT(1)=1,1,1,2,2,2 RESDIM=0
   NLAYER=2 LAYER(1)=1,2" "CNVPCM=1.0E-10" "IFMO=2" "$water_a" "$water_b"
fmo alone_l2 "NFRAG=1 NBODY=1 INDAT(1)=1,1,1
   NLAYER=2 LAYER(1)=2" "CNVPCM=1.0E-10" "IFMO=1" "$water_a"
sed -i '/GBASIS=/d; s/^\([HO]\)\( [18]\)$/\1\2\n STO 3\n/; s/^\([HO]-2 [18]\)$/\1\n N31 6\n/' alone_l2.inp
# Ethane cut at its C-C bond (the Boys-localized methane hybrid orbitals of fmo_energies.sh): its
# pair is the whole molecule, so FMO2/PCM[2] is the plain C-PCM run of ethane.
ethane="C 6 0.0000000000 0.0000000000 0.0000000000
H 1 0.0000000000 1.9402194670 0.6859705339
H 1 1.6802782087 -0.9701097335 0.6859705339
H 1 -1.6802782087 -0.9701097335 0.6859705339
C 6 0.0000000000 0.0000000000 -2.9101780224
H 1 0.0000000000 -1.9402194670 -3.5961485563
H 1 -1.6802782087 0.9701097335 -3.5961485563
H 1 1.6802782087 0.9701097335 -3.5961485563"
{
  top ENERGY "IFMO=2"
  echo " \$FMOPRP CONV=1.0E-10 CNVPCM=1.0E-10 \$END"
  echo " \$FMO NFRAG=2 RESDIM=0 INDAT(1)=1,1,1,1,2,2,2,2 \$END"
  echo " \$FMOXYZ"; echo "$ethane"; echo " \$END"
  cat <<'HYB'
 $FMOHYB
 C631 9 5
 1 0  -0.069673   0.187252  -0.000000  -0.000000
       0.378348   0.191016  -0.000000  -0.000000   0.192055
 0 1   1.005848   0.003937   0.000000  -0.000000
      -0.000000  -0.038595   0.000000  -0.000000  -0.000000
 0 1  -0.069673   0.187252  -0.178355   0.308919
      -0.126116   0.191016  -0.090536   0.156812  -0.064018
 0 1  -0.069673   0.187252   0.356709   0.000000
      -0.126116   0.191016   0.181071   0.000000  -0.064018
 0 1  -0.069673   0.187252  -0.178355  -0.308919
      -0.126116   0.191016  -0.090536  -0.156812  -0.064018
 $END
 $FMOBND
 -1 5 C631 C631
 $END
HYB
  printf ' $DATA\nethane_cut\nC1\nH 1\nC 6\n $END\n'
} >ethane_cut.inp
{ top ENERGY; echo " \$DATA"; echo "ethane"; echo "C1"; echo "$ethane"; echo " \$END"; } >ethane.inp
# Free monomers (FMO0) in a continuum, on 4 processes in two groups: each water in the cavity of
# the whole system; the plain references give that cavity's spheres in $PCMCAV (the water's own
# first, in angstrom from the bohr coordinates, the default radii O 1.5, H 1.2).
fmo free0 "NFRAG=2 INDAT(1)=1,1,1,2,2,2" "" "IFMO=1" "$water_a" "$water_b"
sed -i 's/RUNTYP=ENERGY/RUNTYP=FMO0/; s/^ \$SCF/ $GPXJ NGROUP=2 $END\n $SCF/' free0.inp
cavity() {  # cavity ATOMS...: the $PCMCAV group of the atoms' spheres, in their order
  python3 - "$@" <<'EOP'
import sys
at = [l.split() for a in sys.argv[1:] for l in a.splitlines()]
# Three values a line: input lines end at column 80.
rows = lambda v: ",\n     ".join(",".join(v[k:k + 3]) for k in range(0, len(v), 3))
f = lambda k: rows([repr(round(float(a[k]) * 0.52917724924, 12)) for a in at])
print(" $PCMCAV XE(1)=%s\n   YE(1)=%s\n   ZE(1)=%s\n   RIN(1)=%s $END" % (f(2), f(3), f(4),
      rows(["1.5" if a[1] == "8" else "1.2" for a in at])))
EOP
}
for w in a b; do
  if [ $w = a ]; then own=$water_a other=$water_b; else own=$water_b other=$water_a; fi
  { top ENERGY "NESFP=6"; cavity "$own" "$other"; echo " \$DATA"; echo "cav_$w"; echo "C1"; echo "$own"; echo " \$END"; } >cav_$w.inp
  sed 's/NESFP=6/NESFP=6 ICOMP=2/' cav_$w.inp >cav_${w}_icomp2.inp
done
# ICOMP=2 scales the charges to the free monomer's own electrons and nuclei.
sed 's/IEF=-10/IEF=-10 ICOMP=2/; /GPXJ/d' free0.inp >free0_icomp2.inp

run() {  # run NAME NPROC [may_stop]
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1; return 1
  fi
}
# waitall PID...: waits for each run; one that failed sets fail (a wait on several pids at once
# gives the status of the last of them only).
waitall() { local p; for p; do wait "$p" || fail=1; done; }
run plain 1 & p1=$!
run one 1 & p2=$!
run two 1 & p3=$!
run two_groups 4 & p4=$!
waitall $p1 $p2 $p3 $p4
run pairs 1 & p1=$!
run dimer 1 & p2=$!
run layers_pcm2 1 & p5=$!
run cpfar 1 & p8=$!
run cp3 1 & p9=$!
run cp3_gas 1 & p10=$!
waitall $p1 $p2 $p5 $p8 $p9 $p10
run far 1 & p1=$!
run restart 1 may_stop & p3=$!
run above 1 may_stop & p4=$!
run gradient 1 may_stop & p11=$!
run optimize 1 may_stop & p12=$!
run cav_a_icomp2 1 & p6=$!
run cav_b_icomp2 1 & p7=$!
waitall $p1 $p3 $p4 $p6 $p7
waitall $p11 $p12
run pieda 1 may_stop & p1=$!
run pcm2 1 & p2=$!
run pcm2_groups 4 & p3=$!
run one_dft 1 & p4=$!
waitall $p2 $p3 $p4
waitall $p1
run plain_dft 1 & p1=$!
run one_mp2 1 & p2=$!
run plain_mp2 1 & p3=$!
run trimer 1 & p4=$!
waitall $p1 $p2 $p3 $p4
run pcm3 1 & p1=$!
run pcm3_groups 4 & p2=$!
run one_icomp2 1 & p3=$!
run plain_icomp2 1 & p4=$!
waitall $p1 $p2 $p3 $p4
run npcmit2 1 & p1=$!
run npcmit2_mp2 1 & p2=$!
run one_pcmoff 1 & p3=$!
run one_nonel 1 & p4=$!
waitall $p1 $p2 $p3 $p4
run plain_nonel 1 & p1=$!
run pcm23 1 & p2=$!
run layers_groups 4 & p3=$!
run alone_l2 1 & p4=$!
waitall $p1 $p2 $p3 $p4
run pcm3_lay 1 & p1=$!
run pcm3_lay_groups 4 & p2=$!
waitall $p1 $p2
run free0 4 & p1=$!
run cav_a 1 & p2=$!
run cav_b 1 & p3=$!
run free0_icomp2 1 & p4=$!
waitall $p1 $p2 $p3 $p4
run ethane_cut 1 & p5=$!
run ethane 1 & p6=$!
run pcm2_dft 1 & p1=$!
run dimer_dft 1 & p2=$!
run pcm2_mp2 1 & p3=$!
run dimer_mp2 1 & p4=$!
waitall $p1 $p2 $p3 $p4 $p5 $p6
run one_icomp1 1 & p1=$!
run plain_icomp1 1 & p2=$!
run one_ief3 1 & p3=$!
run plain_ief3 1 & p4=$!
waitall $p1 $p2 $p3 $p4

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
# The arithmetic in awk as well: calc EXPR A [B] prints EXPR of a and b with all digits, holds
# EXPR A [B] is its truth; where a value is not a number calc prints nothing and holds is false.
num_awk='function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }'
calc() {
  awk -v n=$# -v a="$2" -v b="${3:-}" "$num_awk"'
    BEGIN { if (!num(a) || (n > 2 && !num(b))) exit 1; printf "%.17g\n", '"$1"' }'
}
holds() {
  awk -v n=$# -v a="$2" -v b="${3:-}" "$num_awk"'
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { if (!num(a) || (n > 2 && !num(b))) exit 1; exit !('"$1"') }'
}
after() { awk -v t="$2" 'index($0, t) {sub(/.*=/, ""); v = $1} END {print v}' "$1.out"; }
total1() { after "$1" "Euncorr(1)="; }
free() { after "$1" "Free  uncorrelated energy in solvent="; }
internal() { after "$1" "Internal  uncorrelated energy in solvent="; }
ges() { awk -v i="$2" '/I +Ges +Gcav/ {on = 1; next} on && $1 == i && $2 ~ /^\(/ {print $3; exit}' "$1.out"; }
# The other group's master writes its own closing lines (timings, the closing message and blank
# lines around it) into the same output whenever it gets there, in a group run sometimes inside
# a table: those lines are left out on both sides.
others() { grep -v -E "ON NODE|WALL CLOCK|Successfully finished FMO calculation|^ *$"; }
table() { sed -n '/FMO-PCM properties\./,/TOTAL INTERACTION/p' "$1.out" | others; }

# One fragment against the plain continuum run.
plain_e=$(awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' plain.out)
same "one fragment: total against the plain C-PCM energy" "$(total1 one)" "$plain_e" 1e-8
same "one fragment: free energy in solvent" "$(free one)" "$(after plain "TOTAL FREE ENERGY IN SOLVENT   ")" 1e-8
same "one fragment: internal energy in solvent" "$(internal one)" \
     "$(awk '/INTERNAL ENERGY IN SOLVENT = <PSI/ {v = $NF; if (v == "A.U.") v = $(NF-1)} END {print v}' plain.out)" 1e-8
es=$(awk '/^ ELECTROSTATIC INTERACTION +=.*A\.U\./ {v = $(NF-1)} END {print v}' plain.out)
same "one fragment: Ges against the plain electrostatic interaction" "$(ges one 1)" \
     "$(calc "a * 627.51" "$es")" 6e-4
has one "Total Ges(1)="
has one "Calculating apparent surface charges..."
nsweep=$(grep -c "^ FMO iter" one.out)
[ "$nsweep" -ge 3 ] || { echo "FAIL: one: $nsweep sweeps, the charges were not iterated"; fail=1; }

same "one fragment, B3LYP: total" "$(free one_dft)" "$(awk '/FINAL R-B3LYP ENERGY IS/ {v = $5} END {print v}' plain_dft.out)" 1e-8
same "one fragment, B3LYP: internal energy" "$(internal one_dft)" \
     "$(awk '/INTERNAL ENERGY IN SOLVENT = <PSI/ {v = $NF; if (v == "A.U.") v = $(NF-1)} END {print v}' plain_dft.out)" 1e-8
same "one fragment, MP2: correlated energy in solvent" "$(after one_mp2 "Free    correlated energy in solvent=")" \
     "$(awk '/E\(MP2\)=/ {v = $2} END {print v}' plain_mp2.out)" 1e-8

same "one fragment, ICOMP=2: total" "$(free one_icomp2)" \
     "$(awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' plain_icomp2.out)" 1e-8
same "one fragment, ICOMP=2: internal energy" "$(internal one_icomp2)" \
     "$(awk '/INTERNAL ENERGY IN SOLVENT = <PSI/ {v = $NF; if (v == "A.U.") v = $(NF-1)} END {print v}' plain_icomp2.out)" 1e-8
same "one fragment, ICOMP=2: the normalised charge" "$(awk '/PCM ASC=.*normalised to=/ {v = $NF} END {print v}' one_icomp2.out)" 0 1e-9
for v in icomp1 ief3; do
  same "one fragment, $v: total" "$(free one_$v)" "$(awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' plain_$v.out)" 1e-8
  same "one fragment, $v: internal energy" "$(internal one_$v)" \
       "$(awk '/INTERNAL ENERGY IN SOLVENT = <PSI/ {v = $NF; if (v == "A.U.") v = $(NF-1)} END {print v}' plain_$v.out)" 1e-8
done

same "one fragment, ICAV=1 IDISP=1: free energy in solvent" "$(free one_nonel)" \
     "$(after plain_nonel "TOTAL FREE ENERGY IN SOLVENT   ")" 1e-8
same "one fragment, ICAV=1 IDISP=1: cavitation" \
     "$(awk '/PIEROTTI CAVITATION ENERGY =/ {v = $(NF-1)} END {print v}' one_nonel.out)" \
     "$(calc "a * 627.51" "$(awk '/PIEROTTI CAVITATION ENERGY +=.*A\.U\./ {v = $(NF-1)} END {print v}' plain_nonel.out)")" 1e-3
has one_pcmoff "PCM is swithed off!"
same "one fragment, PCMOFF: total" "$(total1 one_pcmoff)" "$(total1 one)" 1e-8
grep -q "Calculating apparent surface charges" one_pcmoff.out ||
  { echo "FAIL: one_pcmoff: the continuum never came on"; fail=1; }

# Two fragments: groups against one process.
same "two fragments: 4 processes in two groups, total" "$(total1 two_groups)" "$(total1 two)" 1e-9
same "two fragments: 4 processes in two groups, internal" "$(internal two_groups)" "$(internal two)" 1e-9
for i in 1 2; do
  g=$(ges two $i)
  holds "abs(a) > 1" "${g:-0}" ||
    { echo "FAIL: two: fragment $i has Ges [$g]"; fail=1; }
  same "two fragments: Ges of fragment $i on 4 processes" "$(ges two_groups $i)" "$g" 1e-3
done
[ -n "$(table two)" ] && [ "$(table two)" = "$(table two_groups)" ] ||
  { echo "FAIL: two: the solvent summary differs on 4 processes in two groups"; diff <(table two) <(table two_groups) | head; fail=1; }

# Pairs.
total2() { after "$1" "Euncorr(2)="; }
dges() { awk '/I +J +Ges, +dGes/ {on = 1; next} on && NF == 4 && $1 == 2 && $2 == 1 {print $4; exit}' "$1.out"; }
gtotal() { after "$1" "Total Ges($2)="; }
has pairs "Total Ges(2)="
holds "abs(a) >= 0.05" "$(dges pairs)" ||
  { echo "FAIL: pairs: dGes of the pair is [$(dges pairs)]"; fail=1; }
dimer_e=$(awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' dimer.out)
same "pairs: total against the plain C-PCM dimer (the PCM[1] bound)" "$(total2 pairs)" "$dimer_e" 1e-3
same "far pair: dGes" "$(dges far)" 0 1e-9
same "far pair: Total Ges(2) = Total Ges(1)" "$(gtotal far 2)" "$(gtotal far 1)" 1e-9
holds "abs(a) > 1" "$(gtotal far 1)" ||
  { echo "FAIL: far: Total Ges(1) is [$(gtotal far 1)]"; fail=1; }

# PCM[2]: the pair's charges, passed until they hold still.
pcm2_e=$(after pcm2 "Free  uncorrelated energy in solvent=")
same "PCM[2]: total against the plain C-PCM dimer" "$pcm2_e" "$dimer_e" 1e-8
same "PCM[2]: Euncorr(2) of the last pass" "$(total2 pcm2)" "$dimer_e" 1e-8
same "PCM[2]: internal energy against the plain dimer" "$(internal pcm2)" \
     "$(awk '/INTERNAL ENERGY IN SOLVENT = <PSI/ {v = $NF; if (v == "A.U.") v = $(NF-1)} END {print v}' dimer.out)" 1e-8
des=$(awk '/^ ELECTROSTATIC INTERACTION +=.*A\.U\./ {v = $(NF-1)} END {print v}' dimer.out)
same "PCM[2]: Total Ges(2) against the plain electrostatic interaction" "$(gtotal pcm2 2)" \
     "$(calc "a * 627.51" "$des")" 6e-4
same "PCM[2]: the first pass is PCM[1]" "$(grep -m1 "Euncorr(2)=" pcm2.out | sed 's/.*=//')" "$(total2 pairs)" 1e-8
has pcm2 "PCM iteration   2, convergence="
# A later pass starts from the orbitals of the pass before: as the charges settle, its sweeps
# become fewer (from the guess every pass after the first takes the same number).
sweeps=$(awk '/Layer 1 converged in/ {printf "%s ", $5}' pcm2.out)
set -- $sweeps
[ $# -ge 4 ] && [ "${!#}" -lt "$2" ] ||
  { echo "FAIL: pcm2: the later passes do not start from the orbitals before (sweeps per pass: $sweeps)"; fail=1; }
same "PCM[2]: 4 processes in two groups" "$(after pcm2_groups "Free  uncorrelated energy in solvent=")" "$pcm2_e" 1e-9
same "PCM[2], B3LYP: total against the plain C-PCM dimer" "$(free pcm2_dft)" \
     "$(awk '/FINAL R-B3LYP ENERGY IS/ {v = $5} END {print v}' dimer_dft.out)" 1e-8
same "PCM[2], B3LYP: internal energy against the plain dimer" "$(internal pcm2_dft)" \
     "$(awk '/INTERNAL ENERGY IN SOLVENT = <PSI/ {v = $NF; if (v == "A.U.") v = $(NF-1)} END {print v}' dimer_dft.out)" 1e-8
same "PCM[2], MP2: correlated energy in solvent against the plain dimer's E(MP2)" \
     "$(after pcm2_mp2 "Free    correlated energy in solvent=")" "$(awk '/E\(MP2\)=/ {v = $2} END {print v}' dimer_mp2.out)" 1e-8

# Across a cut bond.
same "PCM[2] of ethane cut at its C-C bond: total against the plain C-PCM ethane" "$(free ethane_cut)" \
     "$(awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' ethane.out)" 1e-8
same "PCM[2] of ethane cut at its C-C bond: internal energy" "$(internal ethane_cut)" \
     "$(awk '/INTERNAL ENERGY IN SOLVENT = <PSI/ {v = $NF; if (v == "A.U.") v = $(NF-1)} END {print v}' ethane.out)" 1e-8

# Several layers: the passes repeat the layers, the charges solved after each from every
# fragment's density of its own layer (and the pairs' of theirs).
lasttable() { awk '/FMO-PCM properties\./ {b = ""; on = 1} on {b = b $0 "\n"} /TOTAL INTERACTION/ {on = 0} END {printf "%s", b}' "$1.out" | others; }
same "two layers of one method on 4 processes in two groups: total" "$(total2 layers_groups)" "$(total2 pairs)" 1e-9
same "two layers of one method on 4 processes in two groups: internal" "$(internal layers_groups)" "$(internal pairs)" 1e-9
[ -n "$(lasttable pairs)" ] && [ "$(lasttable pairs)" = "$(lasttable layers_groups)" ] ||
  { echo "FAIL: layers_groups: the solvent summary is not that of one layer"; diff <(lasttable pairs) <(lasttable layers_groups) | head; fail=1; }
same "two layers, PCM[2]: total against the plain C-PCM dimer" "$(free layers_pcm2)" "$dimer_e" 1e-8
same "two layers, PCM[2]: total against one layer's" "$(free layers_pcm2)" "$pcm2_e" 1e-9
same "two layers, PCM[2]: Total Ges(2) against one layer's" "$(gtotal layers_pcm2 2)" "$(gtotal pcm2 2)" 1e-9
sweeps=$(awk '/Layer 1 converged in/ {printf "%s ", $5}' layers_pcm2.out)
set -- $sweeps
[ $# -ge 4 ] && [ "${!#}" -lt "$2" ] ||
  { echo "FAIL: layers_pcm2: the later passes do not start layer 1 from its orbitals before (sweeps per pass: $sweeps)"; fail=1; }
same "one water in layer 2: total against the plain C-PCM run in its basis" "$(free alone_l2)" "$plain_e" 1e-8
same "one water in layer 2: internal energy" "$(internal alone_l2)" "$(internal one)" 1e-8
same "one water in layer 2: Ges" "$(gtotal alone_l2 1)" "$(gtotal one 1)" 1e-9
has alone_l2 "PCM iteration   3, convergence="

# Free monomers in the whole system's cavity.
row0() {  # row0 NAME I: the energy of fragment I in the zero-body table
  awk -v i="$2" '/Zero-body FMO properties\./ {on = 1; next} on && $1 ~ ("^" i "\\(") {print $2; exit}' "$1.out"
}
cav_a=$(awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' cav_a.out)
cav_b=$(awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' cav_b.out)
same "FMO0 in a continuum: free water 1 against the plain run in the whole cavity" "$(row0 free0 1)" "$cav_a" 1e-8
same "FMO0 in a continuum: free water 2 against the plain run in the whole cavity" "$(row0 free0 2)" "$cav_b" 1e-8
same "FMO0 in a continuum: Euncorr(0) the sum" "$(after free0 "Euncorr(0)=")" \
     "$(calc "a + b" "$cav_a" "$cav_b")" 1e-8
for w in a b; do
  i=1; [ $w = b ] && i=2
  same "FMO0 in a continuum, ICOMP=2: free water $i against the plain run in the whole cavity" "$(row0 free0_icomp2 $i)" \
       "$(awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' cav_${w}_icomp2.out)" 1e-8
done
holds "abs(a - b) > 1e-4" "$cav_a" "$plain_e" ||
  { echo "FAIL: cav_a: the whole cavity does not change the energy of water 1 ($cav_a)"; fail=1; }

# Counterpoise: each monomer in the pair's basis meets the charges with its own nuclei only.
bsse() { awk -v t="$2" 'index($0, t) {v = $NF} END {print v}' "$1.out"; }
same "counterpoise in a continuum: a far pair's correction vanishes" \
     "$(bsse cpfar "with    BSSE correction:")" "$(bsse cpfar "Euncorr(2) without BSSE correction:")" 1e-7
correction() { calc "a - b" "$(bsse "$1" "with    BSSE correction:")" "$(bsse "$1" "Euncorr(2) without BSSE correction:")"; }
same "NBSSE=3 in a continuum: the gas-phase correction" "$(correction cp3)" "$(correction cp3_gas)" 1e-8
same "NBSSE=3 in a continuum: the uncorrected total, started from the free monomers" \
     "$(bsse cp3 "Euncorr(2) without BSSE correction:")" "$(total2 pairs)" 1e-8

# NPCMIT=2.
nth() { grep -F "$2" "$1.out" | sed -n "$3p" | sed 's/.*=//; s/ //g'; }
has npcmit2 "The FMO2/PCM[1(2)] finished."
[ "$(grep -c "PCM iteration" npcmit2.out)" = 2 ] || { echo "FAIL: npcmit2: not two passes"; fail=1; }
same "NPCMIT=2: the second pass" "$(after npcmit2 "Free  uncorrelated energy in solvent=")" \
     "$(nth pcm2 "Free  uncorrelated energy in solvent=" 2)" 1e-8
has npcmit2_mp2 "Turning off correlation..."
has npcmit2_mp2 "The FMO2/PCM[1(2)] finished."
same "NPCMIT=2 with MP2: the uncorrelated total of the second pass" \
     "$(after npcmit2_mp2 "Free  uncorrelated energy in solvent=")" "$(after npcmit2 "Free  uncorrelated energy in solvent=")" 1e-8
[ "$(grep -c "Free    correlated energy in solvent=" npcmit2_mp2.out)" = 1 ] ||
  { echo "FAIL: npcmit2_mp2: the correlated total is not printed once (by the second pass)"; fail=1; }

# PCM[3]: the trimer's own charges.
trimer_e=$(awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' trimer.out)
pcm3_e=$(after pcm3 "Free  uncorrelated energy in solvent=")
same "PCM[3]: total against the plain C-PCM trimer" "$pcm3_e" "$trimer_e" 1e-8
same "PCM[3]: Euncorr(3) of the last pass" "$(after pcm3 "Euncorr(3)=")" "$trimer_e" 1e-8
same "PCM[3]: internal energy against the plain trimer" "$(internal pcm3)" \
     "$(awk '/INTERNAL ENERGY IN SOLVENT = <PSI/ {v = $NF; if (v == "A.U.") v = $(NF-1)} END {print v}' trimer.out)" 1e-8
tes=$(awk '/^ ELECTROSTATIC INTERACTION +=.*A\.U\./ {v = $(NF-1)} END {print v}' trimer.out)
same "PCM[3]: Total Ges(3) against the plain electrostatic interaction" "$(gtotal pcm3 3)" \
     "$(calc "a * 627.51" "$tes")" 6e-4
awk '/I +J +K +Ges, +dGes/ {on = 1; next} on && NF == 5 && $1 == 3 && $2 == 2 && $3 == 1 {f = 1} END {exit !f}' pcm3.out ||
  { echo "FAIL: pcm3: no trimer row in the solvent summary"; fail=1; }
same "PCM[3]: 4 processes in two groups" "$(after pcm3_groups "Free  uncorrelated energy in solvent=")" "$pcm3_e" 1e-9
# PCM[3] in two layers of one method: the one-layer run's total, internal energy and Total Ges(3),
# so the plain trimer's; the trimer row (of layer 1, with its pair 3,2 of layer 1) in the summary.
for d in pcm3_lay pcm3_lay_groups; do
  same "$d: total against the one-layer PCM[3] run" "$(after $d "Free  uncorrelated energy in solvent=")" "$pcm3_e" 1e-8
  same "$d: internal energy against the one-layer run" "$(internal $d)" "$(internal pcm3)" 1e-8
  same "$d: Total Ges(3) against the one-layer run" "$(gtotal $d 3)" "$(gtotal pcm3 3)" 2e-3
done
awk '/I +J +K +Ges, +dGes/ {on = 1; next} on && NF == 5 && $1 == 3 && $2 == 2 && $3 == 1 {f = 1} END {exit !f}' pcm3_lay.out ||
  { echo "FAIL: pcm3_lay: no trimer row in the solvent summary"; fail=1; }

# PCM[2] in an FMO3 run: the passes without the trimer, the trimer once at the end.
[ "$(grep -c "Euncorr(3)=" pcm23.out)" = 1 ] || { echo "FAIL: pcm23: the trimer is not computed in the last pass only"; fail=1; }
awk '/I +J +K +Ges, +dGes/ {on = 1; next} on && NF == 5 && $1 == 3 && $2 == 2 && $3 == 1 {f = 1} END {exit !f}' pcm23.out ||
  { echo "FAIL: pcm23: no trimer row in the solvent summary"; fail=1; }
n2=$(grep -c "Euncorr(2)=" pcm23.out)
[ "$n2" -ge 3 ] && [ "$(grep -c "PCM iteration" pcm23.out)" = $((n2 - 1)) ] ||
  { echo "FAIL: pcm23: $n2 passes, the last one printed as an iteration or too few passes"; fail=1; }
same "PCM[2] with NBODY=3: the pairs of the last pass are those of the converged passes" \
     "$(nth pcm23 "Euncorr(2)=" "$n2")" "$(nth pcm23 "Euncorr(2)=" "$((n2 - 1))")" 1e-9
holds "abs(a - b) > 1e-6" "$(after pcm23 "Euncorr(3)=")" "$(nth pcm23 "Euncorr(2)=" "$n2")" ||
  { echo "FAIL: pcm23: the trimer adds nothing to the total"; fail=1; }

# The stops.
has pieda "PIEDA has to be run as gas phase RUNTYP=ENERGY,"
has restart "FMO-PCM restarts not supported."
has above "IFMO in \$PCM should not be exceed NBODY in \$FMO."
has gradient "FMO-PCM gradient is not available."
has optimize "FMO-PCM gradient is not available."
for d in pieda restart above gradient optimize; do
  if grep -q "Euncorr" "$d.out"; then echo "FAIL: $d ran on past its stop"; fail=1; fi
done

exit $fail
