#!/usr/bin/env python3
"""Reference for intc_c3h8_dlc_631gd: psi4 1.3.2 optking minimum of propane RHF/6-31G(d) from the
deck's Z-matrix, with this program's own 6-31G(d) digits (the carbon and hydrogen sets of
basis/data/n31.cpp, six Gaussians in the core, valence exponents times the squared scale factors
1.0 and 1.04 for C, 1.2 and 1.15 for H, carbon d exponent 0.8). Run by hand in a scratch
directory: PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 intc_c3h8_631gd_psi4.py ROOT
where ROOT is the korvid source tree."""
import re
import sys

import psi4

KIND = {1: "S", 8: "SP"}
# Valence scale factors (inner, outer shell) applied to the stored expansions.
SCALE = {1: (1.2, 1.15), 6: (1.0, 1.04)}


def sets(root):
    text = open(root + "/basis/data/n31.cpp").read()
    out = {}
    pat = r"\{(\d+), 6, (\d+), (\d+),\s*\{([^}]*)\}, \{([^}]*)\},\s*\{([^}]*)\},\s*\{([^}]*)\},\s*\{([^}]*)\}"
    for m in re.finditer(pat, text):
        z = int(m.group(1))
        if z not in (1, 6):
            continue
        kinds = [int(v) for v in m.group(4).split(",")]
        counts = [int(v) for v in m.group(5).split(",")]
        exps = [float(v) for v in m.group(6).split(",")]
        cs = [float(v) for v in m.group(7).split(",")]
        cp = [float(v) for v in m.group(8).split(",")]
        lines, k = [], 0
        for shell, (kind, n) in enumerate(zip(kinds, counts)):
            f = {len(kinds) - 1: SCALE[z][1] ** 2, len(kinds) - 2: SCALE[z][0] ** 2}.get(shell, 1.0)
            lines.append("%s %d 1.00" % (KIND[kind], n))
            for i in range(k, k + n):
                coef = "%.15e" % cs[i] + ("  %.15e" % cp[i] if kind == 8 else "")
                lines.append("  %.15e  %s" % (exps[i] * f, coef))
            k += n
        out[z] = lines
    return out


def main():
    s = sets(sys.argv[1])
    carbon = s[6] + ["D 1 1.00", "  %.15e  1.0" % 0.8]
    gbs = "\n".join(["cartesian", "****", "C 0"] + carbon + ["****", "H 0"] + s[1] + ["****"])

    # A basis file in the working directory, so that every later point finds it by name.
    with open("korvid631gd.gbs", "w") as f:
        f.write(gbs + "\n")
    psi4.set_memory("2 GB")
    psi4.core.set_output_file("intc_c3h8_631gd_psi4.log", False)
    psi4.geometry("""0 1
C
C 1 1.56
C 2 1.52 1 110.0
H 1 1.10 2 110.0 3 180.0
H 1 1.09 2 111.0 3 60.0
H 1 1.11 2 109.0 3 -60.0
H 2 1.10 1 109.5 3 121.0
H 2 1.09 1 108.5 3 -122.0
H 3 1.10 2 110.5 1 178.0
H 3 1.09 2 111.5 1 58.0
H 3 1.10 2 110.0 1 -61.0
symmetry c1
""")
    psi4.set_options({"basis": "korvid631gd", "scf_type": "pk", "puream": False, "e_convergence": 1e-12,
                      "d_convergence": 1e-10, "g_convergence": "gau_verytight", "geom_maxiter": 100})
    e = psi4.optimize("scf")
    print("final energy %.12f" % e)


main()
