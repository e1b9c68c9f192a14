// Prints every built-in set as the entries build it with NORMF=1 and no SCFAC (stored
// coefficients, run-time exponents), for check_published.py to compare with the published files.
#include <cstdio>

#include "basis/tests/harness.h"

using namespace korvid;
using namespace korvid::basis_test;

namespace {
// Exponents are read from the shared shell table but coefficients from the caller's own arrays, so
// a set has to be printed before the next one is built. The table counts shells and primitives
// from 1 and the caller's arrays from 0, hence k - 1 and p - 1.
void print(const char* family, int z, int variant, const Caller& c) {
    std::printf("SET %s %d %d\n", family, z, variant);
    for (int32_t k = 1; k <= NSHEL.nshell; ++k) {
        std::printf("SHELL %d %d\n", c.ityp[k - 1], NSHEL.kng[k]);
        // Seventeen significant digits are enough for a reader to recover each double exactly.
        for (int32_t p = NSHEL.kstart[k]; p < NSHEL.kstart[k] + NSHEL.kng[k]; ++p)
            std::printf("%.17g %.17g %.17g %.17g %.17g\n", NSHEL.ex[p], c.cs[p - 1], c.cp[p - 1], c.cd[p - 1],
                        c.cf[p - 1]);
    }
}
}  // namespace

int main() {
    for (int z = 1; z <= 54; ++z)
        for (int n = 2; n <= 6; ++n) {
            Caller c;
            OUTPUT.normf = 1;
            c.sto(z, n);
            print("STO", z, n, c);
        }
    for (int z = 1; z <= 54; ++z)
        for (int v : {3, 6}) {
            // Variant 6 is built for Z=3 to 18 only; hydrogen, helium and Z=19 to 54 give just the
            // variant 3 block.
            if (v == 6 && (z < 3 || z > 18)) continue;
            Caller c;
            OUTPUT.normf = 1;
            int32_t ng = v;
            c.n21(z, ng);
            print("N21", z, v, c);
        }
    for (int z = 1; z <= 36; ++z)
        for (int v : {4, 6}) {
            // Variant 4 is left out for Z=11 to 14 and from 18 up, where only variant 6 is
            // printed.
            if (v == 4 && !((z >= 1 && z <= 10) || (z >= 15 && z <= 17))) continue;
            Caller c;
            OUTPUT.normf = 1;
            int32_t ng = v;
            c.n31(z, ng);
            print("N31", z, v, c);
        }
    for (int z = 1; z <= 10; ++z) {
        Caller c;
        OUTPUT.normf = 1;
        int32_t ng = 6;
        c.n311(z, ng);
        print("N311", z, 6, c);
    }
    for (int z = 1; z <= 20; ++z)
        for (int mode : {0, 1}) {
            Caller c;
            OUTPUT.normf = 1;
            c.huz(z, mode);
            print(mode == 0 ? "MINI" : "MIDI", z, mode, c);
        }
    return 0;
}
