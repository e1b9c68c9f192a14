# fd4 H P1 M1 P2 M2: a derivative from the energies at x + h, x - h, x + 2h and x - 2h (h = H):
# the central differences at h and 2h extrapolated, (4 D(h) - D(2h)) / 3, so that no h^2 term
# is left. With energies printed to 1e-10 and h = 2e-3 their rounding moves it by 4e-8 at most.
# Prints nothing when a value is missing.
fd4() {
  [ -n "$2" ] && [ -n "$3" ] && [ -n "$4" ] && [ -n "$5" ] || return 0
  awk -v h="$1" -v p1="$2" -v m1="$3" -v p2="$4" -v m2="$5" \
    'BEGIN { d1 = (p1 - m1) / (2 * h); d2 = (p2 - m2) / (4 * h); printf "%.10f\n", (4 * d1 - d2) / 3 }'
}
