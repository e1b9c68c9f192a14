#!/usr/bin/env bash
# hosts_scf.sh [BUILD] [REPEATS]: what the mesh between hosts costs. The direct RHF/6-31G(d) of
# (H2O)10 (tests/hosts/water10_direct.inp) on 1 host x 4 processes, 2 hosts x 2 and 4 hosts x 1,
# the hosts made of network namespaces on this machine (tests/hosts/lib.sh; they share its cores,
# so the three should take the same time). Prints the wall time of each run (the whole run less
# the program's 2-second closing pause, and the SCF's own "TIME TO FORM FOCK OPERATORS") and the
# ratio to the one-host run, then the wall time of one ssh session start between two hosts (best of
# the repeats): the processes of other hosts start through ssh, so a run across hosts carries about
# that much more wall time than the Fock build alone explains. Needs root.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
repeats=${2:-3}
source "$root/tests/hosts/lib.sh"
hosts_up 4
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
deck=$root/tests/hosts/water10_direct.inp
work=$HOSTS_DIR/bench
mkdir -p "$work"
cd "$work" || exit 2
printf '%-12s %10s %10s %8s\n' layout "wall s" "Fock s" ratio
base=""
for layout in 1 2 4; do
  list=""
  for k in $(seq 1 "$layout"); do list="$list ${HOST_ADDR[$k]}"; done
  best=""
  fock=""
  for _ in $(seq "$repeats"); do
    s=$(date +%s.%N)
    if [ "$layout" = 1 ]; then
      on_host 1 env -u PXJ_HOSTS "$root/korvid-run" "$deck" 4 >out.txt 2>err.txt
    else
      on_host 1 env PXJ_HOSTS="$list" "$root/korvid-run" "$deck" 4 >out.txt 2>err.txt
    fi
    st=$?
    e=$(date +%s.%N)
    [ "$st" = 0 ] || { echo "run failed ($layout hosts): $(tail -3 err.txt)"; exit 1; }
    t=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.2f", b - a - 2 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
      fock=$(awk '/TIME TO FORM FOCK OPERATORS=/ {print $6}' out.txt)
    fi
  done
  [ -z "$base" ] && base=$best
  printf '%-12s %10s %10s %8s\n' "$layout x $((4 / layout))" "$best" "$fock" \
    "$(awk -v a="$best" -v b="$base" 'BEGIN { printf "%.3f", a / b }')"
done
best=""
for _ in $(seq "$repeats"); do
  s=$(date +%s.%N)
  on_host 1 ssh -F "$PXJ_SSH_CONFIG" "${HOST_ADDR[2]}" true || { echo "ssh from host 1 to host 2 failed"; exit 1; }
  e=$(date +%s.%N)
  t=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.2f", b - a }')
  if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
done
printf '%-12s %10s\n' "ssh start" "$best"
