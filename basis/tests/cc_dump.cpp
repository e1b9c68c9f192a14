// Prints every correlation-consistent set that the entry builds, word by word and element by
// element, with NORMF=1 (the library's own coefficients), for cc_check_published.py.
#include <cstdio>
#include <vector>

#include "basis/cc.h"
#include "basis/tests/harness.h"

using namespace korvid;
using namespace korvid::basis_test;

namespace {
// Writes each available set to stdout as text records that another program can compare with the
// published data. The word list is crossed with the elements in main, held drops the pairs that
// would end the run, and ccnbas fills the global shell table and the caller's coefficient arrays,
// which are then printed shell by shell.
const char* const kWords[20] = {"CCD",  "CCT",  "CCQ",  "CC5",  "CC6",  "ACCD",  "ACCT",  "ACCQ",  "ACC5",  "ACC6",
                                "CCDC", "CCTC", "CCQC", "CC5C", "CC6C", "ACCDC", "ACCTC", "ACCQC", "ACC5C", "ACC6C"};

// The requests the library holds (the others stop the run).
bool held(int32_t z, int32_t code) {
    const bool cv = code > 100 && z > 2;
    const int32_t n = code % 10;
    // The ones digit is the level, so 5 is the six-zeta case, as in CC6C = 105.
    if (n == 5 && (z == 3 || z == 4 || z == 11 || z == 12 || z > 18)) return false;
    if (cv && (z == 4 || z > 18 || n == 5 || (n == 4 && (z < 5 || z > 10)))) return false;
    return true;
}
}  // namespace

int main() {
    // Library messages on unit 6 go to the null device, so stdout carries only the records.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    set_unit_stream(6, quiet);
    std::vector<int32_t> zs;
    for (int32_t z = 1; z <= 18; ++z) zs.push_back(z);
    zs.push_back(20);
    for (int32_t z = 31; z <= 36; ++z) zs.push_back(z);
    for (int32_t z : zs)
        for (const char* w : kWords) {
            const int32_t code = cc_request_code(w);
            if (!held(z, code)) continue;
            Caller c;
            std::vector<double> cg(MXGTOT);
            OUTPUT.normf = 1;
            ccnbas(z, c.cs.data(), c.cp.data(), c.cd.data(), c.cf.data(), cg.data(), c.ovfsh, c.ovfpr, c.ityp.data(),
                   NANGM, NBFS, MINF, MAXF, c.loc, c.nprim, c.ns.data(), code);
            const double* given[5] = {c.cs.data(), c.cp.data(), c.cd.data(), c.cf.data(), cg.data()};
            std::printf("SET %s %d\n", w, z);
            for (int32_t k = 1; k <= NSHEL.nshell; ++k) {
                const int l = c.ityp[k - 1] - 1;
                std::printf("SHELL %d %d\n", l, NSHEL.kng[k]);
                // The shell table counts primitives from 1 and the caller's arrays from 0, hence p
                // - 1.
                for (int32_t p = NSHEL.kstart[k]; p < NSHEL.kstart[k] + NSHEL.kng[k]; ++p)
                    std::printf("%.17g %.17g\n", NSHEL.ex[p], given[l][p - 1]);
            }
        }
    return 0;
}
