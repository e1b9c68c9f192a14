#!/usr/bin/env bash
# tdhf.sh [options] [MOLECULE...]: RUNTYP=TDHF of RHF/6-31G(d) (Cartesian d, bohr) with stored and
# with direct integrals at each process count, beside nwchem's TDHF polarizability of the same
# molecule. Rows, one per molecule, integrals and count:
#   korvid all:    INIB=2 INIG=1, the static tensors and one frequency: wall seconds of the whole
#                  run (as for every run, from start to exit), of the response part (from the TDHF title to the end) and of its alpha,
#                  beta and gamma steps (each solver's step from the clock lines it prints)
#   korvid alpha:  the polarizability alone (INIB=0 INIG=0) at zero and at the frequency (every
#                  pass at a frequency starts from the static responses, so the static pass runs)
#   nwchem:        dft with xc hfexch 1.0, the SCF converged as korvid's, property response 1 w
#                  with cphf:thresh the ATOL of korvid's runs, mpirun -np NP; direct rows give dft
#                  direct, stored rows nwchem's default integral handling. Whole run and the
#                  property task.
# ATOL and BTOL are 1E-5 (korvid's default); EXTRAH=.TRUE. with --extrah.
#   --build DIR      korvid build directory (default ./build; a Release build is what counts)
#   --procs "1 8"    process counts (default "1 8")
#   --freq W         the photon energy in hartree (default 0.0773)
#   --extrah         korvid's decks extrapolate the response Fock-like matrices
#   --keep DIR       keep inputs and outputs in DIR
#   --no-nwchem      leave the peer out
#   --no-all         leave out korvid's beta and gamma run
# MOLECULE: names of bench/molecules/*.xyz (default benzene octane: 102 and 156 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build procs="1 8" keep= nwchem=1 all=1 freq=0.0773 extrah=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-nwchem) bench_option "$@"; shift "$took";;
    --freq) freq=$2; shift 2;;
    --extrah) extrah=" EXTRAH=.TRUE."; shift;;
    --no-all) all=0; shift;;
    -h|--help) sed -n '2,22p' "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- benzene octane
bench_need_binaries "$build" || exit 2
if [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then echo "nwchem is not installed" >&2; exit 2; fi
bench_workdir "$keep"

# korvid_tdhf MOLFILE KIND INTS: the TDHF deck; KIND all or alpha; INTS stored or direct.
korvid_tdhf() {
  local extra="" tdhf
  [ "$3" = direct ] && extra="DIRSCF=.TRUE."
  case "$2" in
    all) tdhf=" \$TDHF INIB=2 INIG=1 NFREQ=2 FREQ(1)=0.0,$freq$extrah \$END";;
    alpha) tdhf=" \$TDHF NFREQ=2 FREQ(1)=0.0,$freq$extrah \$END";;
  esac
  korvid_deck "$1" "TDHF BENCHMARK" diis huckel "$extra" 400 |
    sed "s/SCFTYP=RHF RUNTYP=ENERGY/SCFTYP=RHF RUNTYP=TDHF/; s/^ \\\$GUESS/$tdhf\n \$GUESS/"
}

nwchem_tdhf() {
  local ints=""
  [ "$2" = direct ] && ints="  direct"
  nwchem_631gs_start tdhf "$1"
  cat <<EON
dft
  xc hfexch 1.0
  convergence energy 1e-10 density 1e-8
$ints
end
task dft energy
set cphf:thresh 1.0d-5
property
  response 1 $freq
end
task dft property
EON
}

# korvid_steps OUTPUT: wall seconds of the run by its own clock, of the response part and of its
# alpha, beta and gamma steps. Each solver ends with its completion line and the clock lines of its step.
korvid_steps() {
  awk '/TOTAL WALL CLOCK TIME=/ {w = $5; if (pend != "") {s[pend] += w - last; pend = ""} last = w}
       /TIME-DEPENDENT HARTREE-FOCK NLO PROPERTIES/ {t0 = last; on = 1}
       on && /DONE WITH POLARIZABILITY/ {pend = "a"}
       on && /2ND HYPERPOLARIZABILITY/ {pend = "g"}
       on && /DONE WITH .* HYPERPOLARIZABILITY/ && !/2ND/ {pend = "b"}
       END {printf "%.1f %.1f %.1f %.1f %.1f", last, last - t0, s["a"], s["b"], s["g"]}' "$1"
}
nwchem_task_wall() { awk '/Task  times  cpu:/ {w = $(NF)} END {sub("s", "", w); print w}' "$1"; }
run_korvid() {
  timed bash -c "cd '$1' && KORVID_NO_BUILD=1 KORVID_BUILD='$build' '$bench_root/korvid-run' '$2.inp' $3 >'$2.out' 2>'$2.err'"
}

echo "korvid: $build; nwchem $(dpkg-query -W -f '${Version}' nwchem 2>/dev/null); w = $freq a.u.${extrah:+; EXTRAH}"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %-7s %3s | %-31s | %-15s | %-15s | %-11s %5s\n' "" "" "" "korvid INIB=2 INIG=1" "korvid alpha" \
  "nwchem alpha(w)" "alpha/nwchem" ""
printf '%-9s %-7s %3s | %6s %6s %5s %5s %5s | %7s %7s | %7s %7s | %5s %5s %5s\n' molecule ints np run resp \
  alpha beta gamma run resp run prop run resp load
for name in "$@"; do
  mol=$bench_root/bench/molecules/$name.xyz
  for ints in stored direct; do
    for np in $procs; do
      dir=$work/$name-$ints-$np
      mkdir -p "$dir"
      a=(- - - - -)
      if [ "$all" = 1 ]; then
        korvid_tdhf "$mol" all "$ints" >"$dir/all.inp"
        run_korvid "$dir" all "$np"
        read -r -a a <<<"$(korvid_steps "$dir/all.out")"
        a[0]=$ELAPSED
      fi
      korvid_tdhf "$mol" alpha "$ints" >"$dir/alpha.inp"
      run_korvid "$dir" alpha "$np"
      read -r -a p <<<"$(korvid_steps "$dir/alpha.out")"
      p[0]=$ELAPSED
      nt=- np_t=-
      if [ "$nwchem" = 1 ]; then
        nwchem_tdhf "$mol" "$ints" >"$dir/$name.nw"
        timed bash -c "cd '$dir' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --oversubscribe --bind-to none -np $np nwchem '$name.nw' >'$name.nwout' 2>'$name.nwerr'"
        nt=$ELAPSED
        np_t=$(nwchem_task_wall "$dir/$name.nwout")
      fi
      printf '%-9s %-7s %3s | %6s %6s %5s %5s %5s | %7s %7s | %7s %7s | %5s %5s %5s\n' "$name" "$ints" "$np" \
        "${a[0]}" "${a[1]}" "${a[2]}" "${a[3]}" "${a[4]}" "${p[0]}" "${p[1]}" "$nt" "$np_t" \
        "$(ratio "${p[0]}" "$nt")" "$(ratio "${p[1]}" "$np_t")" "$(cut -d' ' -f1 /proc/loadavg)"
    done
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
