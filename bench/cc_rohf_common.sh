# The open-shell CC benchmarks' shared pieces (ccsd_rohf.sh, cr_cc23_rohf.sh): korvid's ROHF deck
# and nwchem's TCE input of a molecule file, and the MOLECULE:BASIS case of the command line.
# Sourced after scf_common.sh and cc_common.sh; the decks take MWORDS from $mwords.

spin_name() { case "$1" in 1) echo singlet;; 2) echo doublet;; 3) echo triplet;; 4) echo quartet;; *) echo "mult $1";; esac; }

# korvid_rohf_cc_deck MOLFILE TITLE MULT BASIS CCTYP [CCINP WORDS]: 631gd gives the decks'
# 6-31G(d) digits as $DATA cards, ccpvtz korvid's own library.
korvid_rohf_cc_deck() {
  echo " \$CONTRL SCFTYP=ROHF MULT=$3 CCTYP=$5 RUNTYP=ENERGY UNITS=BOHR MAXIT=200 \$END"
  echo " \$SYSTEM MWORDS=$mwords \$END"
  [ "$4" = ccpvtz ] && echo " \$BASIS GBASIS=CCT \$END"
  echo " \$SCF NCONV=8 \$END"
  echo " \$CCINP ICONV=7${6:+ $6} \$END"
  korvid_cc_data "$1" "$2" "$4"
}

# nwchem_rohf_cc_input MOLFILE NAME MULT BASIS METHOD: frozen-core TCE METHOD (ccsd, ccsd(2)_t)
# on nwchem's ROHF, amplitudes to 1e-7.
nwchem_rohf_cc_input() {
  nwchem_cc_frame "$1" "$2" "$4"
  cat <<EON
scf
  rohf
  $(spin_name "$3")
  thresh 1e-8
  tol2e 1e-12
end
EON
  nwchem_tce_task "$5"
}

# rohf_case MOLECULE[:BASIS]: name, basis (631gd when not given), the molecule file mol, its
# multiplicity mult and the case's directory dir (made, under $work); the script ends (2) on a
# basis other than 631gd and ccpvtz, a missing molecule file or one without a "#mult" line.
rohf_case() {
  name=${1%%:*} basis=${1#*:}
  [ "$basis" = "$1" ] && basis=631gd
  case "$basis" in 631gd|ccpvtz) ;; *) echo "unknown basis $basis (631gd or ccpvtz)" >&2; exit 2;; esac
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  mult=$(mol_header "$mol" mult)
  [ -n "$mult" ] || { echo "$mol has no #mult line" >&2; exit 2; }
  dir=$work/$name-$basis; mkdir -p "$dir"
}
