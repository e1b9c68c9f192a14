// The diagonal of H-bar over single and double excitations, the preconditioner of the Davidson
// solvers: one vector of N1 + N2 words, singles D1(i,a) then doubles D2(i,a,b,j), record 1 of
// EOMDG12.
#include <cstdint>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccladder.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"

namespace korvid {

void extib(int no, int nu, const double* eo, const double* ev) {
    const int64_t o = no, u = nu, ou = o * u, n2 = ou * ou, u3 = u * u * u;
    std::vector<double> foo(static_cast<size_t>(o * o)), fvv(static_cast<size_t>(u * u));
    std::vector<double> h4(static_cast<size_t>(o * o * o * o)), w6(static_cast<size_t>(n2)),
        w7(static_cast<size_t>(n2)), vv(static_cast<size_t>(u * u)), rec(static_cast<size_t>(u3));
    rccfl(EOMFIL.unit[5], 1, o * o, foo.data());
    rccfl(EOMFIL.unit[5], 2, u * u, fvv.data());
    rccfl(EOMFIL.unit[5], 3, o * o * o * o, h4.data());
    ro2(6, no, nu, w6.data());
    ro2(7, no, nu, w7.data());
    // (aa|bb): the record of b holds (bx|yz) at (x,y,z).
    if (const VvvvMatrix* m = cc_vvvv_matrix(no, nu)) {
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) vv[size_t(a + u * b)] = m->at(b * (b + 1) / 2 + b, a * (a + 1) / 2 + a);
    } else {
        for (int64_t b = 0; b < u; ++b) {
            rdvvvv(no, nu, int(b), rec.data());
            for (int64_t a = 0; a < u; ++a) vv[size_t(a + u * b)] = rec[size_t(b + u * (a + u * a))];
        }
    }
    // One-body part and the particle-hole diagonal of each single excitation (i,a).
    std::vector<double> d(static_cast<size_t>(ou + n2)), s(static_cast<size_t>(ou)), w7ab(static_cast<size_t>(ou));
    for (int64_t a = 0; a < u; ++a)
        for (int64_t i = 0; i < o; ++i) {
            const size_t ia = size_t(i + o * a), iaai = size_t(i + o * (a + u * (a + u * i)));
            s[ia] = ev[a] - eo[i] + fvv[size_t(a + u * a)] - foo[size_t(i + o * i)];
            d[ia] = s[ia] + w6[iaai] - w7[iaai];
            w7ab[ia] = w7[iaai];
        }
    double* d2 = d.data() + ou;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    const size_t ia = size_t(i + o * a), jb = size_t(j + o * b), ib = size_t(i + o * b),
                                 ja = size_t(j + o * a);
                    d2[ia + size_t(ou * (b + u * j))] = d[ia] + d[jb] + h4[size_t(i + o * (j + o * (i + o * j)))] +
                                                        vv[size_t(a + u * b)] - w7ab[ib] - w7ab[ja];
                }
    wccfl(EOMFIL.unit[9], 1, ou + n2, d.data());
}

}  // namespace korvid
