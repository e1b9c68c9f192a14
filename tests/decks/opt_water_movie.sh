#!/usr/bin/env bash
# opt_water_movie.sh ROOT BUILD CHECKER: a search with MOVIE=.TRUE. writes one trajectory frame per
# point on IRCDATA. Reads the frames back and fails unless there is exactly one frame for every
# search point, each in the frame layout (atom count, then label and X, Y, Z in angstrom), the
# first equal to the input bohr coordinates times 0.52917724924, and every frame equal to the
# coordinates the output prints for that point.
set -uo pipefail
root=$1 build=$2 checker=$3
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch optmovie
export KORVID_SCRATCH=$work/scr
"$root/korvid-run" "$decks/opt_water_movie.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$decks/opt_water_movie.expect" output.txt opt_water_movie.dat "$status" || {
  cat output.txt stderr.txt; exit 1; }
frames=scr/opt_water_movie.irc
[ -s "$frames" ] || { echo "no IRCDATA file written"; exit 1; }
# The coordinate table printed after each "BEGINNING GEOMETRY SEARCH POINT" line.
awk '/BEGINNING GEOMETRY SEARCH POINT/ {want = 1; next}
     want && /COORDINATES OF ALL ATOMS ARE \(ANGS\)/ {take = 3; skip = 2; want = 0; next}
     take && skip {skip--; next}
     take {print $1, $3, $4, $5; take--}' output.txt >printed.txt
npoint=$(grep -c "BEGINNING GEOMETRY SEARCH POINT" output.txt)
# Frames: a count line followed by that many atom lines.
awk -v npoint="$npoint" -v printed=printed.txt '
  BEGIN {
    bohr = 0.52917724924
    x0[1] = 0; y0[1] = 0; z0[1] = 0
    x0[2] = 0; y0[2] = 1.430522676972; z0[2] = 1.109269235644
    x0[3] = 0; y0[3] = -1.430522676972; z0[3] = 1.109269235644
    lab[1] = "O"; lab[2] = "H"; lab[3] = "H"
    n = 0
    while ((getline line < printed) > 0) { split(line, f, " "); n++; pl[n] = f[1]; px[n] = f[2]; py[n] = f[3]; pz[n] = f[4] }
    if (n != 3 * npoint) { print "expected " npoint " printed tables of 3 atoms, found " n " rows"; bad = 1 }
    frame = 0; atom = 3
  }
  function fail(msg) { print "frame " frame ": " msg; bad = 1 }
  function absd(a) { return a < 0 ? -a : a }
  atom == 3 {
    if ($0 != "  3") { fail("count line is \"" $0 "\", not \"  3\""); exit }
    frame++; atom = 0; next
  }
  {
    atom++
    if ($0 !~ /^ [A-Z][A-Z ]+ +-?[0-9]+\.[0-9]+ +-?[0-9]+\.[0-9]+ +-?[0-9]+\.[0-9]+$/ || length($0) != 61)
      fail("line not in the frame layout (1X,A8,7X,3F15.10): " $0)
    k = 3 * (frame - 1) + atom
    if ($1 != lab[atom]) fail("atom " atom " is " $1)
    if (absd($2 - px[k]) > 2e-10 || absd($3 - py[k]) > 2e-10 || absd($4 - pz[k]) > 2e-10)
      fail("atom " atom ": " $2 " " $3 " " $4 " differs from the printed " px[k] " " py[k] " " pz[k])
    if (frame == 1 && (absd($2 - x0[atom] * bohr) > 1e-9 || absd($3 - y0[atom] * bohr) > 1e-9 || absd($4 - z0[atom] * bohr) > 1e-9))
      fail("atom " atom " is not the input geometry in angstrom")
  }
  END {
    if (atom != 3) fail("incomplete last frame")
    if (frame != npoint) { print frame " frames for " npoint " search points"; bad = 1 }
    exit bad
  }' "$frames"
rc=$?
[ $rc -ne 0 ] && { echo "--- IRCDATA"; cat "$frames"; }
exit $rc
