# The B3LYP TDDFT benchmarks' shared pieces (tddft.sh, tddft_gradient.sh): korvid's deck and
# nwchem's input of a molecule, and the table of runs. Sourced after scf_common.sh and
# bench_common.sh.

# korvid_tddft_deck MOLFILE TITLE RUNTYP NSTATE INTS: B3LYP with 96 x 302 grids for the SCF and the
# response, NSTATE states to CNVTOL=1E-8, INTS stored or direct.
korvid_tddft_deck() {
  local extra=""
  [ "$5" = direct ] && extra="DIRSCF=.TRUE."
  korvid_deck "$1" "$2" default huckel "$extra" 60 |
    sed "s/SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR/DFTTYP=B3LYP TDDFT=EXCITE\n   SCFTYP=RHF RUNTYP=$3 UNITS=BOHR/;
         s/^ \\\$GUESS/ \$DFT NRAD=96 NLEB=302 \$END\n \$TDDFT NSTATE=$4 NRAD=96 NLEB=302 CNVTOL=1.0E-8 \$END\n \$GUESS/"
}

# nwchem_tddft_input MOLFILE INTS NROOTS TASK [LINE...]: the same functional written out, grid
# lebedev 96 11, the SCF to a density change of 1e-8, NROOTS random-phase singlets to 1e-4 and
# then each LINE in the tddft block; task tddft TASK.
nwchem_tddft_input() {
  local ints="" task=$4 line
  [ "$2" = direct ] && ints="  direct"
  nwchem_631gs_start tddft "$1"
  cat <<EON
dft
  xc hfexch 0.2 slater 0.8 becke88 nonlocal 0.72 vwn_5 0.19 lyp 0.81
  grid lebedev 96 11
  convergence energy 1e-10 density 1e-8
$ints
end
tddft
  rpa
  nroots $3
  notriplet
  thresh 1e-4
EON
  shift 4
  for line in "$@"; do echo "$line"; done
  echo "end"
  echo "task tddft $task"
}

# tddft_table LAST INTKINDS MOLECULE...: for each molecule, integral kind of INTKINDS and process
# count of $procs, korvid's run of the deck korvid_tddft MOLFILE INTS writes and nwchem's of
# nwchem_tddft MOLFILE INTS (unless nwchem=0), in a folder under $work; a row of the wall seconds,
# korvid's ratio, the load and, in the column LAST, tddft_share of korvid's output.
tddft_table() {
  local last=$1 kinds=$2 name mol ints np dir kt nt
  shift 2
  echo "korvid: $build; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null)"
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-10s %-7s %4s %10s %10s %8s %6s %9s\n' molecule ints np korvid_s nwchem_s k/nwchem load "$last"
  for name in "$@"; do
    mol=$bench_root/bench/molecules/$name.xyz
    for ints in $kinds; do
      for np in $procs; do
        dir=$work/$name-$ints-$np
        mkdir -p "$dir"
        korvid_tddft "$mol" "$ints" >"$dir/$name.inp"
        timed bash -c "cd '$dir' && KORVID_NO_BUILD=1 KORVID_BUILD='$build' '$bench_root/korvid-run' '$name.inp' $np >'$name.out' 2>'$name.err'"
        kt=$ELAPSED
        nt=-
        if [ "$nwchem" = 1 ]; then
          nwchem_tddft "$mol" "$ints" >"$dir/$name.nw"
          timed bash -c "cd '$dir' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --oversubscribe --bind-to none -np $np nwchem '$name.nw' >'$name.nwout' 2>'$name.nwerr'"
          nt=$ELAPSED
        fi
        printf '%-10s %-7s %4s %10s %10s %8s %6s %9s\n' "$name" "$ints" "$np" "$kt" "$nt" "$(ratio "$kt" "$nt")" \
          "$(cut -d' ' -f1 /proc/loadavg)" "$(tddft_share "$dir/$name.out")"
      done
    done
  done
  echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
}
