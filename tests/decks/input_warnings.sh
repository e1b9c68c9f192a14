#!/usr/bin/env bash
# input_warnings.sh ROOT BUILD: what a deck with a slip in it tells its user, one case a row of the
# table below, each run through korvid-run: text past column 80, groups no reader takes, a $DATA
# group without its $END, an unknown basis name (the launcher's line on standard error names the
# program's error stop, not a lost connection), a charge-free atom card without a name (a ghost
# atom with no shells, listed), and the extended response package's trace lines, which go to
# standard error beside a normal end. Each row gives the
# process count, the status, lines the output must hold in order (';;'-separated; a leading ! is a
# text no line may hold) and the same for standard error ("-" for none; "EMPTY" when it must be
# empty).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch warn

water() {  # $1: the $CONTRL words; the rest: more groups; water in STO-3G
  printf ' $CONTRL SCFTYP=RHF %s $END\n' "$1"
  shift
  for g in "$@"; do printf ' %s\n' "$g"; done
  printf ' $DATA\nWATER\nC1\nO 8.0 0.0 0.0 0.0\nH 1.0 0.0 0.757 0.587\nH 1.0 0.0 -0.757 0.587\n $END\n'
}

water "" '$BASIS GBASIS=STO NGAUSS=3 $END' >plain.inp
# The $CONTRL card runs to column 102: its $END is lost, so the scan of the group runs into $BASIS.
{
  printf '%-80s MAXIT=30 ICUT=11 $END\n' ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY'
  sed 1d plain.inp
} >long_card.inp
# Blanks past column 80 say nothing.
sed "1s/\$/$(printf '%100s' '')/" plain.inp >blank_tail.inp
water "" '$BASIS GBASIS=STO NGAUSS=3 $END' '$CONTROL CCTYP=CCSD(T) $END' '$TDDF NSTATE=5 $END' >misspelt.inp
sed '$d' plain.inp >no_end.inp
water "" '$BASIS GBASIS=NOSUCH $END' >bad_basis.inp
sed 's/^ \$END$/ 0.0 0.0 0.0 0.0 1.2\n $END/' plain.inp >ghost.inp
cp "$root/examples/water_tdhfx.inp" tdhfx.inp

# name | processes | status | output lines | standard error lines
cases=(
"long_card|1|143| *** WARNING: LINE     1 OF THE INPUT HAS TEXT PAST COLUMN 80, WHICH IS NOT READ:;;     MAXIT=30 ICUT=11 \$END;; **** ERROR READING INPUT GROUP \$CONTRL   *****|korvid stopped on an error; the reason is at the end of the output.;;!lost its connection"
"blank_tail|1|0|!PAST COLUMN 80;;!IS NOT A GROUP THIS PROGRAM READS;; EXECUTION OF KORVID TERMINATED NORMALLY|EMPTY"
"misspelt|1|0| \$CONTROL IS NOT A GROUP THIS PROGRAM READS; IT WAS IGNORED.;; \$TDDF IS NOT A GROUP THIS PROGRAM READS; IT WAS IGNORED.;;!\$CONTRL IS NOT;;!\$BASIS IS NOT;;!\$DATA IS NOT;; ..... DONE SETTING UP THE RUN .....;; EXECUTION OF KORVID TERMINATED NORMALLY|EMPTY"
"misspelt|2|0| \$CONTROL IS NOT A GROUP THIS PROGRAM READS; IT WAS IGNORED.;; \$TDDF IS NOT A GROUP THIS PROGRAM READS; IT WAS IGNORED.;; EXECUTION OF KORVID TERMINATED NORMALLY|EMPTY"
"no_end|1|143| *** ERROR: THE INPUT ENDED INSIDE THE \$DATA GROUP; ITS \$END CARD IS MISSING.;; EXECUTION OF KORVID TERMINATED -ABNORMALLY-|korvid stopped on an error; the reason is at the end of the output."
"bad_basis|1|143| PLEASE CHOOSE A BASIS THAT EXISTS FOR THIS ELEMENT.;; EXECUTION OF KORVID TERMINATED -ABNORMALLY-|korvid stopped on an error; the reason is at the end of the output.;;!lost its connection"
"bad_basis|2|143| PLEASE CHOOSE A BASIS THAT EXISTS FOR THIS ELEMENT.;; EXECUTION OF KORVID TERMINATED -ABNORMALLY-|korvid stopped on an error; the reason is at the end of the output.;;!lost its connection"
"ghost|1|0| 0.0         0.0     0.0000000000        0.0000000000        2.2676711853;; TOTAL NUMBER OF BASIS SET SHELLS             =    4;; TOTAL NUMBER OF ATOMS                        =    4;; EXECUTION OF KORVID TERMINATED NORMALLY|EMPTY"
"tdhfx|1|0| EXECUTION OF KORVID TERMINATED NORMALLY|TDXIO:SetSlot(;;!korvid stopped on an error;;!lost its connection"
)

# in_order FILE LINES: each entry of LINES (';;'-separated) on a line of FILE, in order; !TEXT on none.
in_order() {
  local file=$1 lines=$2 at=0 w n
  IFS=$'\n' read -r -d '' -a want < <(printf '%s' "$lines" | sed 's/;;/\n/g'; printf '\0')
  for w in "${want[@]}"; do
    case $w in
      '!'*) grep -qF -- "${w#!}" "$file" && echo "a line holds [${w#!}]" ;;
      EMPTY) [ -s "$file" ] && echo "it is not empty" ;;
      -) ;;
      *)
        n=$(tail -n +$((at + 1)) "$file" | grep -nF -m1 -- "$w" | cut -d: -f1)
        if [ -z "$n" ]; then echo "no line holding [$w] after line $at"; else at=$((at + n)); fi ;;
    esac
  done
}

run() {
  IFS='|' read -r name nproc status out err <<<"$1"
  local tag=${name}_np$nproc
  mkdir -p "$tag" && cd "$tag" || exit 2
  cp "../$name.inp" .
  "$root/korvid-run" "$name.inp" "$nproc" >out.txt 2>err.txt
  local got=$? why=""
  [ "$got" = "$status" ] || why="status $got, expected $status; "
  why+=$(in_order out.txt "$out" | sed 's/^/output: /; s/$/; /' | tr -d '\n')
  why+=$(in_order err.txt "$err" | sed 's/^/standard error: /; s/$/; /' | tr -d '\n')
  if [ -n "$why" ]; then
    echo "FAIL $tag: $why"
    echo "---- standard error ----"; cat err.txt
    echo "---- output (last lines) ----"; tail -15 out.txt
    fail=1
  else
    echo "ok   $tag"
  fi
}

fail=0
runs "${cases[@]}"
exit $fail
