// Prints the DZV, TZV, G3Large and polarization-consistent sets as the entries build them with
// NORMF=1 and no SCFAC (stored coefficients, run-time exponents), for check_named.py. G3Large
// normalises whatever NORMF says, so its lines carry the shell table's final coefficients.
#include <cstdio>

#include "basis/data/named.h"
#include "basis/tests/named_harness.h"

using namespace korvid;
using namespace korvid::basis_test;

namespace {
void print(const char* family, int z, int variant, const NamedCaller& c) {
    std::printf("SET %s %d %d\n", family, z, variant);
    for (int32_t k = 1; k <= NSHEL.nshell; ++k) {
        std::printf("SHELL %d %d\n", c.ityp[k - 1], NSHEL.kng[k]);
        for (int32_t p = NSHEL.kstart[k]; p < NSHEL.kstart[k] + NSHEL.kng[k]; ++p)
            std::printf("%.17g %.17g %.17g %.17g %.17g %.17g\n", NSHEL.ex[p], c.cs[p - 1], c.cp[p - 1], c.cd[p - 1],
                        c.cf[p - 1], c.cg[p - 1]);
    }
}
bool has(const basis_data::NamedSet* sets, int count, int z) { return basis_data::find_named(sets, count, z, 0); }
}  // namespace

int main() {
    std::FILE* quiet = std::fopen("/dev/null", "w");
    set_unit_stream(6, quiet);  // the trace lines of the PC entry
    for (int z = 1; z <= 36; ++z) {
        if (has(basis_data::dzv_sets, basis_data::dzv_set_count, z)) {
            NamedCaller c;
            OUTPUT.normf = 1;
            c.dzv(z);
            print("DZV", z, 0, c);
        }
        if (has(basis_data::tzv_sets, basis_data::tzv_set_count, z)) {
            NamedCaller c;
            OUTPUT.normf = 1;
            c.tzv(z);
            print("TZV", z, 0, c);
        }
        if (has(basis_data::g3l_sets, basis_data::g3l_set_count, z)) {
            NamedCaller c;
            OUTPUT.normf = 1;
            c.g3l(z, 1);
            print("G3L", z, 0, c);
        }
    }
    for (int z = 1; z <= 18; ++z)
        for (int code : {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}) {
            NamedCaller c;
            OUTPUT.normf = 1;
            c.pcn(z, code);
            print(code < 10 ? "PC" : "APC", z, code % 10, c);
        }
    return 0;
}
