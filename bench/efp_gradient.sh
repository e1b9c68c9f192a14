#!/usr/bin/env bash
# efp_gradient.sh [options]: the RHF/6-31G(d) gradient (Cartesian d) of a QM water among 8 and 32
# built-in H2ORHF fragment waters (w8, w32: NOPOL NOEXREP, the damped multipoles to octupoles; w8r,
# w32r: NOPOL, the fitted repulsive potential too; w8p, w32p: the whole potential, the induced
# dipoles polarising the molecule and each other; POSITION=OPTIMIZE, so the forces and torques
# are made too), on 1 and 4 processes, beside the same gradient without fragments. No peer program
# has fragments. The gradient steps of this small molecule take hundredths of a second, below the
# 0.1 s of the printed wall clock: each case runs REPS times and the master's CPU seconds of the
# one-electron gradient step (where the fragment terms are made) and of the two-electron step
# (STEP CPU TIME, 0.01 s) are averaged, and so is the RHF step of the gradient run and of the
# energy run: a gradient run makes the fragment-fragment derivatives with the energy, in that
# step. Columns: mean whole-run wall seconds, the mean 1e and 2e step CPU seconds, the RHF step's
# CPU seconds of the gradient and the energy run, the fragment share
#   (1e step with fragments - 1e step without + RHF step of the gradient - that of the energy)
#   / (1e + 2e steps without),
# the master's whole-run CPU seconds (user + system, as the run prints them to the microsecond) of
# the gradient and of the same deck with RUNTYP=ENERGY, their ratio, the energy, and the load
# average at the end.
#   --build DIR   korvid build directory (default ./build; a Release build is what counts)
#   --procs LIST  process counts (default "1 4")
#   --reps N      runs of each case (default 10)
#   --keep DIR    keep inputs and outputs in DIR
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
build=$bench_root/build keep= procs="1 4" reps=10
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--procs) bench_option "$@"; shift "$took";;
    --reps) [ $# -ge 2 ] || { echo "--reps needs a value" >&2; exit 2; }; reps=$2; shift 2;;
    -h|--help) sed -n '2,22p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build

# The waters on a shell 6 to 11 angstrom from the QM oxygen, each turned, at least 2.8 angstrom
# apart (a fixed sequence, so every run draws the same ones).
python3 - "$bench_root" <<'PY'
import math, sys
sys.path.insert(0, sys.argv[1] + '/tests/decks')
from efp_cluster import W_ATOMS, BOHR
state = [2024]
def rnd():
    state[0] = (1103515245 * state[0] + 12345) % 2147483648
    return state[0] / 2147483648.0
def turn(a, b, c):
    ca, sa, cb, sb, cc, sc = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(c), math.sin(c)
    rx = [[1, 0, 0], [0, ca, -sa], [0, sa, ca]]; ry = [[cb, 0, sb], [0, 1, 0], [-sb, 0, cb]]
    rz = [[cc, -sc, 0], [sc, cc, 0], [0, 0, 1]]
    m = lambda p, q: [[sum(p[i][k] * q[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    return m(rz, m(ry, rx))
centres = []
while len(centres) < 32:
    u, v, r = 2 * rnd() - 1, 2 * math.pi * rnd(), 6.0 + 5.0 * rnd()
    p = [r * math.sqrt(1 - u * u) * math.cos(v), r * math.sqrt(1 - u * u) * math.sin(v), r * u]
    if all(math.dist(p, q) > 2.8 for q in centres):
        centres.append(p)
head = (' $CONTRL SCFTYP=RHF RUNTYP=GRADIENT $END\n $SYSTEM MWORDS=50 $END\n'
        ' $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n $SCF NCONV=8 $END\n $DATA\nQM WATER\nC1\n'
        'O 8.0 0.0 0.0 -0.0685\nH 1.0 0.0 -0.7906 0.5437\nH 1.0 0.0 0.7906 0.5437\n $END\n')
open('gas.inp', 'w').write(head)
for n in (8, 32):
    cards = []
    for p in centres[:n]:
        r = turn(6.3 * rnd(), 6.3 * rnd(), 6.3 * rnd())
        cards.append('FRAGNAME=H2ORHF\n' + '\n'.join(' %s %s' % (name, ' '.join(
            '%.8f' % (p[i] + sum(r[i][k] * x[k] for k in range(3)) / BOHR) for i in range(3))) for name, x, _ in W_ATOMS))
    open('w%d.inp' % n, 'w').write(head + ' $EFRAG\nCOORD=CART NOPOL NOEXREP POSITION=OPTIMIZE\n' + '\n'.join(cards) + '\n $END\n')
    open('w%dr.inp' % n, 'w').write(head + ' $EFRAG\nCOORD=CART NOPOL POSITION=OPTIMIZE\n' + '\n'.join(cards) + '\n $END\n')
    open('w%dp.inp' % n, 'w').write(head + ' $EFRAG\nCOORD=CART POSITION=OPTIMIZE\n' + '\n'.join(cards) + '\n $END\n')
PY
for c in gas w8 w32 w8r w32r w8p w32p; do sed 's/RUNTYP=GRADIENT/RUNTYP=ENERGY/' $c.inp >${c}_e.inp; done

# The master's CPU seconds of the one- and two-electron gradient steps (the step line after each).
steps() {
  # One process prints "STEP CPU TIME =", several "ON NODE 0 STEP CPU TIME=".
  awk 'function cpu(  s) { s = substr($0, index($0, "STEP CPU TIME") + 13); sub(/^ *= */, "", s); return s + 0 }
       /END OF 1-ELECTRON GRADIENT/ {a=1} a==1 && /STEP CPU TIME/ {one=cpu(); a=2}
       /END OF 2-ELECTRON GRADIENT/ {b=1} b==1 && /STEP CPU TIME/ {two=cpu(); b=2}
       END {printf "%.3f %.3f\n", one, two}' "$1"
}
# The master's CPU seconds of the RHF step.
scf_step() {
  awk '/END OF RHF CALCULATION/ {a=1} a==1 && /STEP CPU TIME/ {s = substr($0, index($0, "STEP CPU TIME") + 13);
       sub(/^ *= */, "", s); print s + 0; exit} END {if (!a) print 0}' "$1"
}
# The master's CPU seconds of the whole run, from the closing table of all processes.
master_cpu() { awk '/CPU timing information for all processes/ {on=1} on && /^ *0:/ {print $NF; exit}' "$1"; }
printf '| case | processes | wall s | 1e step CPU s | 2e step CPU s | RHF step CPU s grad / energy | fragment share | gradient CPU s | energy CPU s | gradient/energy | FINAL RHF ENERGY | load |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for np in $procs; do
  for c in gas w8 w32 w8r w32r w8p w32p; do
    sw=0 s1=0 s2=0 cg=0 ce=0 fg=0 fe=0
    # Gradient and energy runs alternate, so a change of the machine's load falls on both.
    for r in $(seq 1 "$reps"); do
      start=$(date +%s.%N)
      "$bench_root/korvid-run" $c.inp "$np" >"$c.np$np.out" 2>&1
      sw=$(echo "$sw + $(date +%s.%N) - $start" | bc -l)
      read -r one two < <(steps "$c.np$np.out")
      s1=$(echo "$s1 + $one" | bc -l) s2=$(echo "$s2 + $two" | bc -l)
      cg=$(echo "$cg + $(master_cpu "$c.np$np.out")" | bc -l)
      fg=$(echo "$fg + $(scf_step "$c.np$np.out")" | bc -l)
      "$bench_root/korvid-run" ${c}_e.inp "$np" >"${c}_e.np$np.out" 2>&1
      ce=$(echo "$ce + $(master_cpu "${c}_e.np$np.out")" | bc -l)
      fe=$(echo "$fe + $(scf_step "${c}_e.np$np.out")" | bc -l)
    done
    wall=$(echo "$sw / $reps" | bc -l) one=$(echo "$s1 / $reps" | bc -l) two=$(echo "$s2 / $reps" | bc -l)
    cg=$(echo "$cg / $reps" | bc -l) ce=$(echo "$ce / $reps" | bc -l)
    fg=$(echo "$fg / $reps" | bc -l) fe=$(echo "$fe / $reps" | bc -l)
    e=$(grep -o 'FINAL RHF ENERGY IS *-*[0-9.]*' "$c.np$np.out" | awk '{print $NF}')
    # The steps of the gas run can all read 0.00 s (few reps): then there is no share to give.
    if [ $c = gas ]; then base_one=$one base_qm=$(echo "$one + $two" | bc -l); share=-
    elif [ "$(echo "$base_qm > 0" | bc -l)" = 1 ]; then
      share=$(printf '%.1f %%' "$(echo "100 * ($one - $base_one + $fg - $fe) / $base_qm" | bc -l)")
    else share=-; fi
    printf '| %s | %s | %.2f | %.3f | %.3f | %.3f / %.3f | %s | %.3f | %.3f | %.2f | %s | %s |\n' $c $np "$wall" "$one" "$two" "$fg" "$fe" "$share" \
      "$cg" "$ce" "$(echo "$cg / $ce" | bc -l)" "$e" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
