# Options, the deck and the timing reader of the continuum-model benchmarks (pcm_energy.sh and
# pcm_ief.sh). The caller sets help_lines (the last line of its usage comment) and sources this
# after scf_common.sh; the molecule names are left in "$@".
build=$bench_root/build procs="1 4" keep=
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep) bench_option "$@"; shift "$took";;
    -h|--help) sed -n "2,${help_lines}p" "$0"; exit 0;;
    --*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ $# -eq 0 ] && set -- water glycine alaalagly
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"

# pcm_deck MOLFILE IEF [SYSTEM WORDS]: the deck on standard output.
pcm_deck() {
  echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR MAXIT=200 \$END"
  echo " \$SYSTEM ${3:-MWORDS=50} \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
  echo " \$SCF NCONV=8 \$END"
  echo " \$PCM SOLVNT=WATER IEF=$2 \$END"
  echo " \$DATA"
  echo "$(basename "$1" .xyz) IN WATER"
  echo "C1"
  mol_atoms "$1" | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
  echo " \$END"
}

# times OUTPUT: gas-SCF wall, gas iterations, cavity wall, tesserae, set-up wall, solvent-SCF wall,
# solvent iterations. The wall clock is the running total of each step's timing line.
times() {
  awk '
    /TOTAL WALL CLOCK TIME=/ { w = $5 + 0 }
    /RHF SCF CALCULATION/ { start[++nscf] = w }
    /END OF RHF CALCULATION/ { stop[nscf] = -1 }
    stop[nscf] == -1 && /TOTAL WALL CLOCK TIME=/ { stop[nscf] = w }
    /FINAL RHF ENERGY IS/ { it[nscf] = $(NF - 1) }
    /---- POLARISABLE CONTINUUM MODEL ----/ { cav0 = w }
    /DONE GENERATING CAVITY/ { cavdone = 1 }
    cavdone == 1 && /TOTAL WALL CLOCK TIME=/ { cav1 = w; cavdone = 2 }
    /TOTAL NUMBER OF TESSERAE=/ { nts = $NF }
    END { printf "%.1f %d %.1f %d %.1f %.1f %d\n", stop[1] - start[1], it[1], cav1 - cav0, nts,
                 start[2] - cav1, stop[2] - start[2], it[2] }' "$1"
}

print_header() {
  printf "%-10s %-8s %3s %8s %4s %8s %6s %8s %8s %4s %8s %6s %5s\n" molecule solver np gas it cavity nts setup \
    solv it pcm/it ratio load
}

# print_row NAME SOLVER NP "TIMES": one table row from the figures of times().
print_row() {
  local gas git cav nts setup solv sit
  read -r gas git cav nts setup solv sit <<<"$4"
  awk -v n="$1" -v s="$2" -v np="$3" -v g="$gas" -v gi="$git" -v c="$cav" -v t="$nts" -v u="$setup" \
      -v v="$solv" -v vi="$sit" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
    per = (vi > 0 && gi > 0) ? v / vi - g / gi : 0
    r = g > 0 ? v / g : 0
    printf "%-10s %-8s %3d %8.1f %4d %8.1f %6d %8.1f %8.1f %4d %8.2f %6.2f %5s\n", n, s,
           np, g, gi, c, t, u, v, vi, per, r, load }'
}
