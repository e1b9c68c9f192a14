// The right-hand sides of the coupled-perturbed MCSCF equations as the solver takes them: the
// orbital part from the derivative matrices of FOCKDER (shared), the CI part from each process's
// WORK19 records less their projections on the averaged states, the state-rotation part from the
// Hamiltonian-derivative elements between the states.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/files.h"
#include "core/run.h"
#include "response/cpmcscf.h"

namespace korvid {

void fmrhs(const McCpSizes& s, const McRhsData& d, const int32_t* skip, McCpVec& b) {
    const int nr = s.nresp, num = d.num, nw = s.nw, nloc = s.last - s.first + 1;
    b.resize(s);
    const int32_t dsk = PAR.dskwrk;
    // Orbital part.
    PAR.dskwrk = 0;
    seqrew(d.fockder);
    std::vector<double> f(size_t(num) * num);
    int k = -1;
    for (int x = 0; x < d.ncoord; ++x) {
        int64_t len = int64_t(num) * num;
        sqread(d.fockder, f.data(), len);
        if (skip[x] == 1) continue;
        ++k;
        for (int j = 1; j <= d.norb; ++j)
            for (int i = 1; i <= num; ++i) {
                const int32_t n = d.irot[size_t(i - 1) + size_t(num) * (j - 1)];
                if (n == 0) continue;
                b.orb[size_t(k) + size_t(nr) * (std::abs(n) - 1)] +=
                    (n > 0 ? 1.0 : -1.0) * f[size_t(i - 1) + size_t(num) * (j - 1)];
            }
    }
    for (double& v : b.orb) v *= 2;
    // CI part.
    PAR.dskwrk = 1;
    seqrew(d.work19);
    std::vector<double> rec(size_t(nw) * s.ndloc);
    auto pair = [](int a, int c) { return a >= c ? a * (a - 1) / 2 + c : c * (c - 1) / 2 + a; };
    k = -1;
    for (int x = 0; x < d.ncoord; ++x) {
        int64_t len = int64_t(rec.size());
        sqread(d.work19, rec.data(), len);
        if (skip[x] == 1) continue;
        ++k;
        for (int w = 0; w < nw; ++w)
            for (int i = 0; i < nloc; ++i) {
                double v = rec[size_t(w) * s.ndloc + i];
                for (int u = 0; u < nw; ++u)
                    v -= d.hvw[size_t(x) + size_t(d.ncoord) * (pair(u + 1, w + 1) - 1)] *
                         d.c[size_t(s.first - 1 + i) + size_t(s.ndets) * u];
                b.ci[size_t(k) + size_t(nr) * (size_t(w) * s.ndloc + i)] = 2 * d.w[w] * v;
            }
        // State part.
        for (int p = 2; p <= nw; ++p)
            for (int n = 1; n < p; ++n)
                b.state[size_t(k) + size_t(nr) * ((p - 1) * (p - 2) / 2 + n - 1)] =
                    d.hvw[size_t(x) + size_t(d.ncoord) * (pair(p, n) - 1)] * 2 * (d.w[n - 1] - d.w[p - 1]);
    }
    PAR.dskwrk = dsk;
}

}  // namespace korvid
