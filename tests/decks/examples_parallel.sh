#!/usr/bin/env bash
# examples_parallel.sh ROOT BUILD NAME PROCS KIND TEXT [TOL]: one row of examples_parallel.table.
# examples/NAME.inp runs on the two process counts of PROCS ("1 2" for most), side by side.
#   same:    both runs end normally, and the last line holding TEXT carries the same number after
#            TEXT in both outputs (to TOL, default 1e-8).
#   refused: the run on the first count ends normally; the run on the second stops with the
#            program's own abnormal end and prints TEXT (a refusal, not a crash).
# Either way no run may lose its processes' collectives ("Global sum out of step") or die of a
# signal.
set -uo pipefail
root=$1 build=$2 name=$3 procs=$4 kind=$5 text=$6 tol=${7:-1e-8}
. "$root/tests/decks/lib/deck.sh"
deck_scratch "ex-$name"
read -r npa npb <<<"$procs"
deck=$root/examples/$name.inp
# An example naming an MCP-DZP, MCP-TZP or MCP-QZP library reads the converted files of the tree.
export MCPPATH=$root/mcp/data/mcppath
[ -r "$deck" ] || { echo "FAIL: no example $deck"; exit 1; }
for np in "$npa" "$npb"; do
  mkdir -p "np$np"
  ( cd "np$np" && "$root/korvid-run" "$deck" "$np" >out 2>err; echo $? >status ) &
done
wait
fail=0
show() {  # the end of a run that failed its check
  echo "---- $name on $1 processes (exit status $(cat "np$1/status")) ----"
  tail -25 "np$1/out"
  grep -v '^ *$' "np$1/err" | tail -5
}
crashed() {  # lost collectives or a fatal signal
  grep -qE 'out of step|Segmentation|SIGSEGV|SIGBUS|SIGFPE|core dumped|Aborted' "np$1/out" "np$1/err"
}
normal() {
  [ "$(cat "np$1/status")" = 0 ] && grep -q 'EXECUTION OF KORVID TERMINATED NORMALLY' "np$1/out" && ! crashed "$1"
}
# The number after TEXT on the last line holding it.
value() {
  grep -F -- "$text" "np$1/out" | tail -1 | awk -v lab="$text" '{
    s = substr($0, index($0, lab) + length(lab))
    if (match(s, /[-+]?[0-9]*\.[0-9]+([EeDd][-+]?[0-9]+)?/)) print substr(s, RSTART, RLENGTH) }'
}
for np in "$npa" "$npb"; do
  if crashed "$np"; then
    echo "FAIL: $name on $np processes crashed"
    show "$np"
    fail=1
  fi
done
case $kind in
  same)
    for np in "$npa" "$npb"; do
      if ! normal "$np"; then
        echo "FAIL: $name on $np processes did not end normally"
        show "$np"
        fail=1
      fi
    done
    if [ $fail = 0 ]; then
      a=$(value "$npa") b=$(value "$npb")
      if [ -z "$a" ] || [ -z "$b" ]; then
        echo "FAIL: $name: no number after [$text] ($npa: '$a', $npb: '$b')"
        fail=1
      elif ! awk -v a="$a" -v b="$b" -v t="$tol" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; then
        echo "FAIL: $name: [$text] $a on $npa processes, $b on $npb (tolerance $tol)"
        fail=1
      else
        echo "ok   $name: [$text] $a on $npa processes, $b on $npb"
      fi
    fi
    ;;
  refused)
    if ! normal "$npa"; then
      echo "FAIL: $name on $npa processes did not end normally"
      show "$npa"
      fail=1
    fi
    if [ "$(cat "np$npb/status")" = 0 ] || ! grep -q 'EXECUTION OF KORVID TERMINATED -ABNORMALLY-' "np$npb/out" ||
      ! grep -qF -- "$text" "np$npb/out"; then
      echo "FAIL: $name on $npb processes was not refused with [$text]"
      show "$npb"
      fail=1
    else
      echo "ok   $name: refused on $npb processes with [$text]"
    fi
    ;;
  *)
    echo "FAIL: unknown kind $kind"
    fail=1
    ;;
esac
exit $fail
