# Shared by the MCSCF benchmarks (sourced).

# pi_order OUTPUT NOCC NORB [NPI]: the orbital order with the NPI (default 3) occupied and the NPI
# lowest virtual pi orbitals of the RHF eigenvectors printed in OUTPUT moved to
# NOCC-NPI+1..NOCC+NPI, as a list of NORB 1-based indices.
pi_order() {
  python3 - "$1" "$2" "$3" "${4:-3}" <<'PY'
import re, sys
out, nocc, norb, npi = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
lines = open(out).read().split('\n')
start = max(i for i, l in enumerate(lines) if 'EIGENVECTORS' in l)
cols, w = {}, {}
for l in lines[start:]:
    if 'END OF RHF' in l or 'DENSITY MATRIX' in l:
        break
    t = l.split()
    if t and all(x.isdigit() for x in t) and len(t) <= 5:
        cur = [int(x) for x in t]
        continue
    m = re.match(r'\s*\d+\s+[A-Z]+\s+\d+\s+([A-Z]+)\s+(.*)', l)
    if m and cur:
        pi = m.group(1) in ('Z', 'XZ', 'YZ')
        for k, v in zip(cur, m.group(2).split()):
            w[k] = w.get(k, 0.0) + (float(v) ** 2 if pi else 0.0)
            cols[k] = cols.get(k, 0.0) + float(v) ** 2
frac = {k: w[k] / cols[k] for k in cols}
occ = sorted([k for k in frac if k <= nocc and frac[k] > 0.99])
vir = sorted([k for k in frac if k > nocc and frac[k] > 0.99])[:npi]
assert len(occ) == npi and len(vir) == npi, (occ, vir)
rest = [k for k in range(1, norb + 1) if k not in occ + vir]
order = [k for k in rest if k <= nocc] + occ + vir + [k for k in rest if k > nocc]
print(','.join(map(str, order)))
PY
}
