#!/usr/bin/env bash
# gui_test.sh ROOT BUILD: jobstacker's window on a virtual X display, driven as a user drives it
# (key presses and mouse clicks through xdotool), looked at through screenshots; then the batch
# file it wrote is run with sh and must run korvid on each deck.
set -uo pipefail
root=$1 build=$2
for tool in Xvfb xdotool xclip convert import csh; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "gui_test: $tool is missing (Debian packages xvfb, xdotool, xclip, imagemagick, tcsh; ./run-tests installs them)"
    exit 1
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-jobstacker.XXXXXX")
xpid="" apid=""
# JOBSTACKER_SHOTS=DIR keeps the screenshots there, to look at.
cleanup() {
  [ -n "${JOBSTACKER_SHOTS:-}" ] && mkdir -p "$JOBSTACKER_SHOTS" && cp "$work"/*.png "$JOBSTACKER_SHOTS/" 2>/dev/null
  [ -n "$apid" ] && kill "$apid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "gui_test: $*"
  mkdir -p "$build/Testing/jobstacker" && cp "$work"/*.png "$build/Testing/jobstacker/" 2>/dev/null &&
    echo "gui_test: screenshots kept in $build/Testing/jobstacker"
  exit 1
}

# A display of our own: the server takes the first number free on all of its sockets (a lock
# file here, the abstract socket another container may hold) and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xpid=$!
for _ in $(seq 300); do grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break; sleep 0.1; done
n=$(cat "$work/display" 2>/dev/null)
[ -n "$n" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$n"
# The loop's own answer counts: a second question after it once failed a run 0.8 s in, after the
# loop had seen the server answer; xdotool's own words go into the message.
up=0
for _ in $(seq 300); do
  xdotool getmouselocation >"$work/xdotool.log" 2>&1 && { up=1; break; }
  sleep 0.1
done
[ "$up" = 1 ] || fail "Xvfb did not answer on :$n: $(cat "$work/xdotool.log") $(cat "$work/xvfb.log")"

mkdir -p "$work/app" "$work/prog" "$work/decks"
cp "$build/bin/jobstacker" "$work/app/"
cp "$build/bin/runscript.csh" "$work/prog/"
printf '7.1\r\n%s\r\n%s\r\n' "$work/prog/" "$work/batch.sh" >"$work/app/jobstacker.ini"
deck=$root/tools/vecpare/tests/water_sto3g.inp
sed 's/$/\r/' "$deck" >"$work/decks/h2o.inp"        # CR LF line ends
cp "$deck" "$work/decks/a.b.inp"                    # LF only
cp "$work/decks/a.b.inp" "$work/a.b.orig"

# The suite runs many decks beside this test: every wait polls (up to 30 s) instead of sleeping
# a fixed time, so a loaded machine only makes the test slower.
# A window counts once it is mapped: keys sent before that go to the window under the pointer.
win_of() {  # window id of a title
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
gone() { for _ in $(seq 300); do xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0; sleep 0.1; done; return 1; }
shot() { import -window root "$work/$1.png"; }
# min and mean grey level of a screen rectangle W H X Y of a screenshot (0 black, 1 white)
levels() { convert "$work/$1.png" -crop "$2x$3+$4+$5" -colorspace gray -format '%[fx:minima] %[fx:mean]' info:; }
click() { xdotool mousemove "$((wx + $1))" "$((wy + $2))" click 1; sleep 0.2; }
clipboard_of() {  # the text of the control at window offset X Y, through select-all and copy
  click "$1" "$2"
  xdotool key ctrl+a ctrl+c
  sleep 0.2
  xclip -o -selection clipboard 2>/dev/null
}
until_true() {  # run a command until it succeeds, up to 30 s
  for _ in $(seq 150); do "$@" && return 0; sleep 0.2; done
  return 1
}
clip_is() { [ "$(clipboard_of "$1" "$2")" = "$3" ]; }
# Types TEXT (lines apart by Return) into the control at X Y in place of what it holds, until
# the control shows it: a loaded server can lose a key of a long path.
type_into() {
  local t
  for t in 1 2 3; do
    click "$1" "$2"
    xdotool key ctrl+a
    local line first=1
    while IFS= read -r line; do
      [ -n "$first" ] || xdotool key Return
      first=""
      xdotool type --delay 2 "$line"
    done <<<"$3"
    until_true clip_is "$1" "$2" "$3" && return 0
  done
  return 1
}

(cd "$work" && exec app/jobstacker) &
apid=$!
win=$(win_of "jobstacker for VANDRELIX") || fail "the window did not open"
# The form of 566 x 565 centred on the 1024 x 768 screen; its client area 558 x 531.
placed() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "$X,$Y,$WIDTH,$HEIGHT" = "229,101,558,531" ]
}
until_true placed || fail "window at $X,$Y size ${WIDTH}x$HEIGHT"
wx=$X wy=$Y
# Every control is drawn: the memo white, buttons and labels grey with dark lettering. Sets
# undrawn to what is not (yet) drawn.
drawn() {
  local r lo mean
  shot open
  read -r lo mean <<<"$(levels open 540 240 $((wx + 5)) $((wy + 30)))"
  awk -v m="$mean" 'BEGIN { exit !(m > 0.97) }' || { undrawn="Memo1 is not a white text area (mean $mean)"; return 1; }
  for r in "160 20 15 287 Clear_list" "160 20 199 287 Add_file" "160 20 380 287 Add_multiple" "120 16 8 327 version_label" \
           "150 16 8 355 location_label" "120 16 8 406 bat_label" "100 20 446 471 Save_changes" "200 20 40 505 Save_bat" \
           "200 20 320 505 Close"; do
    set -- $r
    read -r lo mean <<<"$(levels open "$1" "$2" $((wx + $3)) $((wy + $4)))"
    awk -v l="$lo" -v m="$mean" 'BEGIN { exit !(l < 0.3 && m > 0.5 && m < 0.97) }' ||
      { undrawn="control $5 not drawn (min $lo, mean $mean)"; return 1; }
  done
}
until_true drawn || fail "$undrawn"
# The three edits hold the settings file's lines.
until_true clip_is 200 337 "7.1" || fail "version edit: '$(clipboard_of 200 337)'"
until_true clip_is 300 389 "$work/prog/" || fail "location edit"
until_true clip_is 300 440 "$work/batch.sh" || fail "batch-file edit"

# Two decks typed into the list; "Save .bat file" asks about the carriage returns; Yes.
list=$(printf '%s\n%s' "$work/decks/h2o.inp" "$work/decks/a.b.inp")
type_into 300 100 "$list" || fail "the list shows '$(clipboard_of 300 100)'"
click 140 512
ask=$(win_of Warning) || fail "no carriage-return question"
shot question
xdotool key Return
gone Warning || fail "the question stayed open"
until_true test -f "$work/batch.sh"
grep -q $'\r' "$work/decks/h2o.inp" && fail "h2o.inp still holds carriage returns"
cmp -s "$work/decks/h2o.inp" "$deck" || fail "h2o.inp is not the deck with LF ends"
cmp -s "$work/decks/a.b.inp" "$work/a.b.orig" || fail "a.b.inp was changed"
[ -d "$work/prog/temp" ] && [ -d "$work/prog/scratch" ] || fail "temp/ and scratch/ were not made"
[ -f "$work/batch.sh" ] || fail "no batch file"
host=$(uname -n | cut -c1-15)   # the name gethostname gives
want=$(
  echo "set +v"
  echo "echo Korvid runs on $host using 1 CPU"
  for j in h2o a.b; do
    echo "echo Running $j.inp ..."
    echo "cd $work/prog/temp"
    echo "rm -f $j.*"
    echo "cd $work/prog/"
    echo "cp $work/decks/$j.inp $work/prog/scratch/$j.F05"
    echo "csh -f runscript.csh $j 7.1 1 $work/prog $host DATE TIME > $work/decks/$j.out"
    echo "echo Job $j.inp finished."
  done
  echo "set +v"
  echo "echo All jobs processed."
)
batch_is_want() {
  got=$(sed -E 's/^(csh -f runscript.csh [^ ]+ 7.1 1 [^ ]+ [^ ]+) [^ ]+ [^ ]+ >/\1 DATE TIME >/' "$work/batch.sh")
  [ "$got" = "$want" ]
}
until_true batch_is_want || { diff <(echo "$want") <(echo "$got"); fail "batch file differs"; }
[ "$(tail -c1 "$work/batch.sh" | od -An -c | tr -d ' ')" = '\n' ] || fail "batch file does not end with LF"
grep -q $'\r' "$work/batch.sh" && fail "batch file holds CR"

# The batch file runs korvid on each deck: the same end and energy as korvid-run itself.
(cd "$work" && KORVID_NO_BUILD=1 KORVID_BUILD=$build sh batch.sh >run.log 2>&1) || fail "sh batch.sh: $(cat "$work/run.log")"
grep -q "All jobs processed." "$work/run.log" || fail "batch file did not finish"
mkdir -p "$work/direct" && (cd "$work/direct" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$root/korvid-run" "$deck" >direct.out 2>&1)
e0=$(grep "FINAL RHF ENERGY IS" "$work/direct/direct.out")
[ -n "$e0" ] || fail "korvid-run of the deck gave no energy"
for j in h2o a.b; do
  grep -q "EXECUTION OF KORVID TERMINATED NORMALLY" "$work/decks/$j.out" || fail "$j.out has no normal end"
  [ "$(grep "FINAL RHF ENERGY IS" "$work/decks/$j.out")" = "$e0" ] || fail "$j.out energy differs from korvid-run's"
done

# "Add file to list" opens the dialog under its title; Cancel leaves the list as it was.
before=$list
until_true clip_is 300 100 "$before" || fail "the list before the dialog: '$(clipboard_of 300 100)'"
click 280 294
win_of "Press Cancel to finish the files list" >/dev/null || fail "no file dialog"
shot dialog
xdotool key Escape
gone "Press Cancel to finish the files list" || fail "the file dialog stayed open"
until_true clip_is 300 100 "$before" || fail "Cancel changed the list"

# "Save changes" writes the three edits with CR LF ends.
type_into 200 337 "7.2" || fail "version edit shows '$(clipboard_of 200 337)'"
click 496 478
ini_saved() {
  [ "$(od -An -c "$work/app/jobstacker.ini" | tr -d ' \n')" = "$(printf '7.2\r\n%s\r\n%s\r\n' "$work/prog/" "$work/batch.sh" | od -An -c | tr -d ' \n')" ]
}
until_true ini_saved ||
  fail "settings file: $(od -c "$work/app/jobstacker.ini" | head -3)"

# No still writes the batch file and makes the folders; the deck keeps its CR.
sed -i 's/$/\r/' "$work/decks/a.b.inp"
rm -rf "$work/batch.sh" "$work/prog/temp" "$work/prog/scratch"
click 140 512
ask=$(win_of Warning) || fail "no question for the CR deck"
eval "$(xdotool getwindowgeometry --shell "$ask")"
xdotool mousemove $((X + WIDTH - 30)) $((Y + HEIGHT - 24)) click 1
gone Warning || fail "No did not close the question"
until_true test -f "$work/batch.sh"
grep -q $'\r' "$work/decks/a.b.inp" || fail "No rewrote the deck"
[ -f "$work/batch.sh" ] && [ -d "$work/prog/temp" ] && [ -d "$work/prog/scratch" ] || fail "No wrote nothing"
grep -q "csh -f runscript.csh a.b 7.2 1" "$work/batch.sh" || fail "the batch file does not take the edited version"

# A line naming no readable file stops "Save .bat file" with a box naming it; nothing written.
type_into 300 100 "$list"$'\n'"$work/decks/missing.inp" || fail "the list with the missing deck"
rm -f "$work/batch.sh"
click 140 512
err=$(win_of jobstacker) || fail "no error box for the missing deck"
shot missing
xdotool key Escape
gone jobstacker || fail "the error box stayed open"
[ -f "$work/batch.sh" ] && fail "a batch file was written for a missing deck"

# "Clear list" empties the list: the batch file is head and tail, and nothing is asked.
click 90 294
click 140 512
empty_batch() { [ "$(cat "$work/batch.sh" 2>/dev/null)" = "$(printf 'set +v\necho Korvid runs on %s using 1 CPU\nset +v\necho All jobs processed.' "$host")" ]; }
until_true empty_batch
xdotool search --name "^Warning\$" >/dev/null 2>&1 && fail "a question for an empty list"
empty_batch ||
  fail "empty list batch: $(cat "$work/batch.sh")"

# "Close" ends the program with status 0.
click 417 512
wait "$apid"
status=$?
apid=""
[ "$status" = 0 ] || fail "jobstacker ended with status $status"
echo "gui_test: passed"
