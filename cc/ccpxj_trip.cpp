// The (T) correction of the distributed CCSD(T): every process lays out the converged amplitudes
// and the integrals in the layouts of the serial triples, takes every nproc-th occupied triple,
// and the partial sums are added over the processes; the master forms the energies.
#include <algorithm>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccpxj.h"
#include "cc/ccrec.h"
#include "cc/cctriples.h"
#include "core/records/trfdms.h"
#include "pxj/pxj.h"

namespace korvid {

// Reorders amplitudes and integrals into the arrays b, t2, v3 and ve, of which every process holds
// a full copy, and passes them to t3_standard_share with nproc and me. What each process gathers
// in z and in three entries of CCRENO.reno is partial until the two global sums, so the singles
// tail and drsuma come after them. The broadcasts and sums are collective: all processes must call
// this together, each with s1, eo and ev already filled, since these are not broadcast here.
void ddcc_t_driver(int no, int nu, const double* s1, const double* eo, const double* ev) {
    int nproc = 1, me = 0;
    pxj_nproc(nproc, me);
    const bool master = me == 0;
    const int64_t o = no, u = nu, ou = o * u, amps = ou * ou, u2 = u * u, u3 = u2 * u;
    std::vector<double> t1(static_cast<size_t>(ou)), t(static_cast<size_t>(amps)), jv(static_cast<size_t>(amps));
    if (master) {
        ro1(1, no, nu, t1.data());
        ro2(1, no, nu, t.data());
    }
    pxj_bcast(101, 'F', t1.data(), ou, 0);
    pxj_bcast(102, 'F', t.data(), amps, 0);
    // The fetched matrix has (i,a) as row and (b,j) as column, both from 1, which in memory is the
    // same order as I4.
    pxj_get(CCPXJ.handle[1], 1, int(ou), 1, int(ou), jv.data());
    auto I4 = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return size_t(i + o * (a + u * (b + u * j))); };

    // B(x,y,p,q) = (xp|yq), T2(a,b,j,i) = t(ij,ab), V3(l,c,k,j) = (lj|kc), VE(x,y,z,m) = (xz|ym).
    std::vector<double> b(static_cast<size_t>(amps)), t2(static_cast<size_t>(amps)),
        v3(static_cast<size_t>(o * o * ou)), ve(static_cast<size_t>(u3 * o));
    for (int64_t q = 0; q < o; ++q)
        for (int64_t p = 0; p < o; ++p)
            for (int64_t y = 0; y < u; ++y)
                for (int64_t x = 0; x < u; ++x) {
                    b[size_t(x + u * (y + u * (p + o * q)))] = jv[I4(p, x, y, q)];
                    // The occupied indices change places here but not in b: t2 at (p,q) takes t
                    // with q first and p last.
                    t2[size_t(x + u * (y + u * (p + o * q)))] = t[I4(q, x, y, p)];
                }
    for (int64_t j = 0; j < o; ++j)
        for (int64_t k = 0; k < o; ++k)
            for (int64_t c = 0; c < u; ++c)
                for (int64_t l = 0; l < o; ++l)
                    v3[size_t(l + o * (c + u * (k + o * j)))] = s1[l + o * (j + o * (k + o * c))];
    {
        const int64_t nutri = u * (u + 1) / 2;
        std::vector<double> packed(static_cast<size_t>(nutri * u)), w0(static_cast<size_t>(u3));
        for (int64_t m = 0; m < o; ++m) {
            // Each occupied m owns nu consecutive columns of packed virtual pairs: with nu = 3, m
            // = 1 takes columns 4 to 6 of 6 rows each.
            pxj_get(TRFDMS.handle[5], 1, int(nutri), int(u * m + 1), int(u * (m + 1)), packed.data());
            ccsd_pxj_expand_vvvo(nu, packed.data(), w0.data());  // w0(b,c,a) = (bc|am)
            double* vm = ve.data() + u3 * m;
            for (int64_t z = 0; z < u; ++z)
                for (int64_t y = 0; y < u; ++y)
                    for (int64_t x = 0; x < u; ++x) vm[x + u * (y + u * z)] = w0[size_t(x + u * (z + u * y))];
        }
    }
    std::vector<double> z(static_cast<size_t>(ou)), w(static_cast<size_t>(u3)),
        s(static_cast<size_t>(std::max(u3, ou)));
    t3_standard_share(no, nu, z.data(), t2.data(), v3.data(), ve.data(), w.data(), s.data(), b.data(), t1.data(), eo,
                      ev, 0, nproc, me);
    auto& m = CCRENO.reno;
    // The three entries are not adjacent in reno, so they are gathered to travel in one sum.
    double sums[3] = {m[4], m[5], m[15]};
    pxj_gsumf(201, sums, 3);
    pxj_gsumf(202, z.data(), ou);
    m[4] = sums[0], m[5] = sums[1], m[15] = sums[2];
    if (master) {
        t3_singles_tail(no, nu, z.data(), s.data(), eo, ev);
        drsuma(no, nu, eo, ev, 3);
    }
}

}  // namespace korvid
