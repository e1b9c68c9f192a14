#!/usr/bin/env python3
"""compare_numbers.py OUT REF RTOL: OUT and REF hold the same lines and words, and every word that
is a number agrees within RTOL of the larger of the two in magnitude.

The fits of a generated table go through the C library's exp, pow and erf, whose last bit differs
between library builds and processors; a table that differs from the committed one only there is
the same table."""
import sys


def number(word):
    try:
        return float(word.replace('D', 'E'))
    except ValueError:
        return None


def main():
    out_path, ref_path, rtol = sys.argv[1], sys.argv[2], float(sys.argv[3])
    with open(out_path) as f:
        out = f.read().split('\n')
    with open(ref_path) as f:
        ref = f.read().split('\n')
    if len(out) != len(ref):
        print(f"{ref_path}: {len(ref)} lines, the generator writes {len(out)}")
        return 1
    worst = 0.0
    for n, (a, b) in enumerate(zip(out, ref), 1):
        wa, wb = a.split(), b.split()
        if len(wa) != len(wb):
            print(f"{ref_path}:{n}: [{b}] but the generator writes [{a}]")
            return 1
        for x, y in zip(wa, wb):
            u, v = number(x), number(y)
            if u is None or v is None:
                if x != y:
                    print(f"{ref_path}:{n}: [{b}] but the generator writes [{a}]")
                    return 1
                continue
            scale = max(abs(u), abs(v))
            if scale == 0.0:
                continue
            rel = abs(u - v) / scale
            worst = max(worst, rel)
            if rel > rtol:
                print(f"{ref_path}:{n}: {y} but the generator writes {x} (relative {rel:.1e} > {rtol:g})")
                return 1
    print(f"largest relative difference {worst:.1e}")
    return 0


if __name__ == '__main__':
    sys.exit(main())
