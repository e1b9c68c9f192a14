# Checks on rows of numbers (gradient components, one atom a row) shared by the deck scripts, in
# awk: a check is a few dozen numbers, less work than starting an interpreter. A value that is not
# a plain decimal number fails. Sourced after deck.sh (fail is set on a failed check).

compare() {  # compare WHAT TOL FILE-A FILE-B: the same rows, every component within TOL
  if ! awk -v tol="$2" -v num='^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$' '
    NF == 0 { next }
    { for (i = 1; i <= NF; i++) if ($i !~ num) { print "not a number: " $i; bad = 1 } }
    !second { na++; nfa[na] = NF; for (i = 1; i <= NF; i++) a[na, i] = $i + 0; next }
    { nb++; nfb[nb] = NF; for (i = 1; i <= NF; i++) b[nb, i] = $i + 0 }
    END {
      if (bad) exit 1
      if (na == 0 || na != nb) { printf "rows: %d against %d\n", na, nb; exit 1 }
      w = 0
      for (r = 1; r <= na; r++) {
        n = nfa[r] < nfb[r] ? nfa[r] : nfb[r]
        for (i = 1; i <= n; i++) { d = a[r, i] - b[r, i]; if (d < 0) d = -d; if (d > w) w = d }
      }
      if (w > tol + 0) { printf "largest difference %.3e\n", w; exit 1 }
    }' "$3" second=1 "$4"
  then echo "FAIL: $1 (tolerance $2)"; fail=1; fi
}
balanced() {  # balanced WHAT FILE: each column sums to zero (1e-8)
  if ! awk -v num='^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$' '
    NF == 0 { next }
    { n++; if (NF < 3) bad = 1; for (i = 1; i <= NF; i++) if ($i !~ num) bad = 1; for (k = 1; k <= 3; k++) s[k] += $k }
    END {
      if (bad || n == 0) exit 1
      for (k = 1; k <= 3; k++) if ((s[k] < 0 ? -s[k] : s[k]) > 1e-8) exit 1
    }' "$2"
  then echo "FAIL: $1: the gradient does not sum to zero"; fail=1; fi
}
