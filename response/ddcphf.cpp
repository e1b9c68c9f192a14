// The two steps of the AO response that need Fock-like matrices of many densities, with the
// densities and matrices in distributed arrays: the two-electron terms of the overlap-derivative
// right-hand sides, and the Hessian products of the solver. Every process forms every density
// and stores the columns its own data server keeps; the processes share the per-density work
// item by item and sum.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "response/response_internal.h"

namespace korvid {

namespace {

// Items c = 1, 2, ... go to the rank r with (r + c - 1) mod NPROC = 0.
bool mine(int c) { return !PAR.goparr() || (PAR.me + c - 1) % PAR.nproc == 0; }

// One-based position in a packed lower triangle, symmetric in its arguments: tri(3, 2) and tri(2,
// 3) both give 5. Callers subtract 1 to index an array.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

}  // namespace

// Turns each active trial vector into a symmetric AO density, has dd_fock_build contract them all
// in one pass, then projects each matrix back on the occupied-virtual block. Returns the number of
// densities built; nbuild accumulates over calls, while nint and nskip restart.
int dd_aocpcl(const CpOrbitals& o, const double* b, const double* x, double* out0, double* outc, const int32_t* skip,
              int mode, int nresp, int64_t& nbuild, int64_t& nint, int64_t& nskip) {
    (void)b;
    (void)out0;
    const int num = o.num, nocc = o.nocc, nvir = o.nvir;
    const int64_t nrot = o.nrot();
    std::vector<int> col(size_t(nresp), -1), act;
    int width = 0;
    // A response with skip 1 has no column in outc; other nonzero values keep a column but get no
    // density. With skip = {0, 1, 2, 0}, col becomes {0, -1, 1, 2}, act {0, 3} and width 3.
    for (int r = 0; r < nresp; ++r) {
        if (skip[r] != 1) col[size_t(r)] = width++;
        if (skip[r] == 0) act.push_back(r);
    }
    const int ndens = int(act.size());
    nbuild += ndens;
    nint = nskip = 0;
    if (ndens == 0) return 0;
    const double* cocc = o.c;
    const double* cvir = o.c + size_t(num) * nocc;
    std::vector<std::vector<double>> dens(static_cast<size_t>(ndens));
    std::vector<double> t(size_t(nocc) * num), p(size_t(num) * num);
    std::vector<int> wanted;
    for (int k = 0; k < ndens; ++k) {
        const int r = act[size_t(k)];
        // In mode 2 the vectors in x are packed like the columns of outc; otherwise x has one per
        // response, skipped ones included.
        const double* xr = mode == 2 ? x + size_t(col[size_t(r)]) * nrot : x + size_t(r) * nrot;
        dgemm('N', 'T', nocc, num, nvir, xr, nocc, cvir, num, t.data(), nocc);
        dgemm('N', 'N', num, num, nocc, cocc, num, t.data(), nocc, p.data(), num);
        std::vector<double>& d = dens[size_t(k)];
        d.resize(size_t(num) * num);
        // P = Cocc X Cvir^T is not symmetric, so its transpose is added.
        for (int mu = 0; mu < num; ++mu)
            for (int nu = 0; nu < num; ++nu) d[size_t(nu) * num + mu] = p[size_t(nu) * num + mu] + p[size_t(mu) * num + nu];
        if (mine(k + 1)) wanted.push_back(k);
    }
    std::vector<std::vector<double>> fock;
    // Collective: a process with nothing in wanted must still call it, since it creates the shared
    // arrays and synchronizes. Only the wanted entries of fock are filled.
    dd_fock_build(dens, num, fock, wanted, nint, nskip);
    // Each process writes only its own columns, so the others must hold zero before the global
    // sum.
    if (PAR.goparr()) std::fill(outc, outc + size_t(width) * nrot, 0.0);
    std::vector<double> fc(size_t(num) * nvir), z(size_t(nocc) * nvir);
    for (int k : wanted) {
        const int r = act[size_t(k)];
        dgemm('N', 'N', num, nvir, num, fock[size_t(k)].data(), num, cvir, num, fc.data(), num);
        dgemm('T', 'N', nocc, nvir, num, cocc, num, fc.data(), num, z.data(), nocc);
        const double* xr = mode == 2 ? x + size_t(col[size_t(r)]) * nrot : x + size_t(r) * nrot;
        double* out = outc + size_t(col[size_t(r)]) * nrot;
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i) {
                const size_t q = size_t(a) * nocc + i;
                // The orbital-energy difference is the diagonal part of the product, added to the
                // transformed two-electron part z.
                out[q] = 8.0 * z[q] + 4.0 * (o.e[nocc + a] - o.e[i]) * xr[q];
            }
    }
    if (PAR.goparr()) pxj_gsumf(2420, outc, int64_t(width) * nrot);
    return ndens;
}

// Adds the two-electron terms of ncoord occupied-occupied densities, given as packed triangles in
// ta, to what wax and aa already hold.
void dd_cpfck(double* wax, double* aa, const double* ta, const double* c, int num, int nocc, int nvir, int ncoord,
              int npt) {
    const int64_t nrot = int64_t(nocc) * nvir, notri = int64_t(nocc) * (nocc + 1) / 2;
    std::vector<std::vector<double>> dens(static_cast<size_t>(ncoord));
    std::vector<double> t(size_t(nocc) * nocc), ct(size_t(num) * std::max(nocc, 1)), p(size_t(num) * num);
    std::vector<int> wanted;
    for (int k = 0; k < ncoord; ++k) {
        const double* tk = ta + size_t(k) * notri;
        // Unpacks the triangle to a full square, as dgemm needs both halves.
        for (int i = 1; i <= nocc; ++i)
            for (int j = 1; j <= nocc; ++j) t[size_t(j - 1) * nocc + i - 1] = tk[tri(i, j) - 1];
        dgemm('N', 'N', num, nocc, nocc, c, num, t.data(), nocc, ct.data(), num);
        dgemm('N', 'T', num, num, nocc, ct.data(), num, c, num, p.data(), num);
        std::vector<double>& d = dens[size_t(k)];
        d.resize(size_t(num) * num);
        for (int mu = 0; mu < num; ++mu)
            for (int nu = 0; nu < num; ++nu) d[size_t(nu) * num + mu] = p[size_t(nu) * num + mu] + p[size_t(mu) * num + nu];
        if (mine(k + 1)) wanted.push_back(k);
    }
    std::vector<std::vector<double>> fock;
    int64_t nint = 0, nskip = 0;
    dd_fock_build(dens, num, fock, wanted, nint, nskip);
    if (PAR.goparr()) {
        // The global sums below also add up the prior contents, which every process is taken to
        // hold alike. With four processes 2.0 becomes 0.5 on each and sums back to 2.0, so the
        // scaling must precede the new terms.
        const double s = 1.0 / PAR.nproc;
        for (int64_t q = 0; q < nrot * npt; ++q) wax[q] *= s;
        for (int64_t q = 0; q < notri * ncoord; ++q) aa[q] *= s;
    }
    std::vector<double> y(size_t(num) * std::max(nocc, 1)), z(size_t(num) * std::max(nocc, 1));
    for (int k : wanted) {
        dgemm('N', 'N', num, nocc, num, fock[size_t(k)].data(), num, c, num, y.data(), num);
        // One product over all orbitals serves both targets: the first nocc rows of z go to aa,
        // the nvir rows after them to wax.
        dgemm('T', 'N', nocc + nvir, nocc, num, c, num, y.data(), num, z.data(), num);
        double* ak = aa + size_t(k) * notri;
        for (int i = 1; i <= nocc; ++i)
            for (int j = 1; j <= i; ++j) ak[tri(i, j) - 1] += 4.0 * z[size_t(j - 1) * num + i - 1];
        double* w = wax + size_t(k) * nrot;
        for (int a = 1; a <= nvir; ++a)
            for (int i = 1; i <= nocc; ++i) w[size_t(a - 1) * nocc + i - 1] += 8.0 * z[size_t(i - 1) * num + nocc + a - 1];
    }
    if (PAR.goparr()) {
        // Covers all npt columns, not just the ncoord updated here, because all of them were
        // scaled.
        pxj_gsumf(2421, wax, nrot * npt);
        pxj_gsumf(2422, aa, notri * ncoord);
    }
}

}  // namespace korvid
