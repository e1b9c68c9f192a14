#!/usr/bin/env python3
"""Writes (NaCl)n rock-salt blocks for korvid and nwchem: n = 4 (2x2x2), 16 (2x4x4), 32 (4x4x4).

usage: make_nacl.py OUTDIR [NWCHEM_BASIS_AND_ECP_FILE]
Nearest-neighbour distance 5.3 bohr, PP=SBKJC with GBASIS=SBKJC, RHF, bare-nucleus guess.
"""
import os
import sys

D = 5.3
SHAPES = {4: (2, 2, 2), 16: (2, 4, 4), 32: (4, 4, 4)}


def atoms(n):
    nx, ny, nz = SHAPES[n]
    out = []
    for i in range(nx):
        for j in range(ny):
            for k in range(nz):
                na = (i + j + k) % 2 == 0
                out.append(("NA" if na else "CL", 11.0 if na else 17.0, i * D, j * D, k * D))
    return out


def main():
    outdir = sys.argv[1]
    tail = open(sys.argv[2]).read() if len(sys.argv) > 2 else ""
    for n in SHAPES:
        a = atoms(n)
        with open(os.path.join(outdir, f"nacl{n}.inp"), "w") as f:
            f.write(" $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR PP=SBKJC $END\n $BASIS GBASIS=SBKJC $END\n"
                    " $GUESS GUESS=HCORE $END\n $SCF NCONV=6 DIIS=.TRUE. $END\n $SYSTEM MWORDS=50 $END\n $DATA\n"
                    f"(NACL){n} ROCK-SALT BLOCK\nC1\n")
            for s, z, x, y, zz in a:
                f.write(f"{s} {z} {x:.4f} {y:.4f} {zz:.4f}\n")
            f.write(" $END\n")
        if tail:
            with open(os.path.join(outdir, f"nacl{n}.nw"), "w") as f:
                f.write(f"start nacl{n}\ngeometry units bohr noautosym noautoz nocenter\n")
                for s, z, x, y, zz in a:
                    f.write(f" {s.capitalize()} {x:.4f} {y:.4f} {zz:.4f}\n")
                f.write("end\n" + tail)


if __name__ == "__main__":
    main()
