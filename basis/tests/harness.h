// A caller of the basis entries as the atom set-up is one: code tables, input-coefficient arrays,
// running counts, and a clean shell table.
#pragma once
#include <cmath>
#include <cstdio>
#include <vector>

#include <sys/wait.h>

#include "basis/basis.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid::basis_test {

// The caller's shell-type tables for family codes 1 to 27.
extern const int32_t NANGM[27], NBFS[27], MINF[27], MAXF[27];

struct Caller {
    std::vector<double> cs = std::vector<double>(MXGTOT), cp = std::vector<double>(MXGTOT),
                        cd = std::vector<double>(MXGTOT), cf = std::vector<double>(MXGTOT);
    std::vector<int32_t> ityp = std::vector<int32_t>(MXSH);
    std::vector<int32_t> ns = std::vector<int32_t>(MXATM);
    int32_t ovfsh = 0, ovfpr = 0, loc = 0, nprim = 0;
    double scfac[4] = {0, 0, 0, 0};

    Caller();  // clears NSHEL, INFOA (one atom), NORMF
    void next_atom() { INFOA.nat += 1; }

    void sto(int32_t z, int32_t ng);
    void n21(int32_t z, int32_t& ng);
    void n31(int32_t z, int32_t& ng);
    void n311(int32_t z, int32_t& ng);
    void huz(int32_t z, int32_t mode);
};

// Self-overlap of contracted shell k's angular part l (0 s, 1 p, 2 d xx, 3 f xxx) from the
// NSHEL coefficients, by the closed-form Gaussian integrals.
double self_overlap(int32_t k, int l);

// Runs `body` in a child whose unit 6 writes to stderr, so the death-test matcher sees the output.
#define KORVID_EXPECT_STOP(body, pattern)                                 \
    EXPECT_EXIT(                                                          \
        {                                                                 \
            ENDPAUSE = 0;                                                 \
            set_unit_stream(6, stderr);                                   \
            body;                                                         \
            std::fflush(stderr);                                          \
            std::_Exit(0);                                                \
        },                                                                \
        ::korvid::basis_test::stopped_abnormally, pattern)

// The abnormal stop ends the process with a nonzero status (911 through the launcher).
inline bool stopped_abnormally(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

}  // namespace korvid::basis_test
