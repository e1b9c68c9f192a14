# vscf_records.awk: compares two sorted lists of $VIBSCF point records (three lines of a record
# joined by "|", the lists pasted side by side with "#"). Each point starts its SCF from the
# orbitals of the point computed before it, so two runs that visit the points in another order
# (process groups, a restart) agree to the SCF convergence (NCONV=9) only: the same mode and grid
# labels, values within 1e-9 hartree and dipole components within 5e-7 (-0.0 and 0.0 alike; the
# dipole is first order in the density's error, and group runs on a loaded machine, whose points
# start from other orbitals, were seen 1.1e-7 apart from the one-process run).
# Exit status 0 when every pair agrees and the lists are not empty.
BEGIN { FS = "#" }
function num(s) { gsub(/ /, "", s); return s + 0 }
function off(a, b) { d = a - b; return d < 0 ? -d : d }
function show() { if (!shown++) print "first record apart: " $1 "  against  " $2 > "/dev/stderr" }
{
  n++
  split($1, a, "|"); split($2, b, "|")
  if (a[1] != b[1] || a[2] != b[2]) { bad = 1; next }
  # line 3: "   KIND= value KIND2= dx dy dz"
  split(a[3], x, "="); split(b[3], y, "=")
  vx = x[2]; sub(/[A-Z].*$/, "", vx); vy = y[2]; sub(/[A-Z].*$/, "", vy)
  if (off(num(vx), num(vy)) > 1e-9) { bad = 1; show() }
  nx = split(x[3], dx, " "); ny = split(y[3], dy, " ")
  if (nx != 3 || ny != 3) { bad = 1; next }
  for (k = 1; k <= 3; k++) if (off(dx[k] + 0, dy[k] + 0) > 5e-7) { bad = 1; show() }
}
END { exit bad || n == 0 }
