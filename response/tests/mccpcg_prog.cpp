// The conjugate-gradient solver of the coupled-perturbed MCSCF equations over several processes,
// started by pxjkick from mccpcg_test: every process holds one block of determinants of an
// explicit two-state system, forms the CI rows of its block and its partial orbital rows, and the
// solver completes the rest. Each process prints "SOL <slot> <value>" for the solution entries it
// owns (the master also the orbital and state parts) and "DONE <rank>" at the end.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "core/daf.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "pxj/pxj.h"
#include "response/cpmcscf.h"

using namespace korvid;
using namespace korvid::pxj_prog;

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR = Par{};
    PAR.me = me, PAR.nproc = np, PAR.parall = 1, PAR.maswrk = me == 0 ? 1 : 0;
    IOFILE = Iofile{};
    // The system: nrot rotations, two states of ndets determinants, one state pair; the matrix is
    // the same on every process.
    const int nrot = 9, nw = 2, ndets = 11, npair = 3, nresp = 3, ncoord = 4;
    const int n = nrot + nw * ndets + 1;  // the one live state slot last
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(size_t(n) * n, 0.0), b(size_t(n) * nresp);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) a[size_t(i) * n + j] = a[size_t(j) * n + i] = 0.6 * u(rng) / std::sqrt(double(n));
    for (int i = 0; i < n; ++i) a[size_t(i) * n + i] = 0.8 + 1.5 * i / n;
    for (double& v : b) v = u(rng);
    const ItemRange mine = block_range(ndets, np, me);
    McCpSizes s;
    s.nrot = nrot, s.nw = nw, s.npair = npair, s.nresp = nresp, s.ndets = ndets;
    s.first = mine.first, s.last = mine.last, s.ndloc = mine.largest;
    const int nloc = mine.last - mine.first + 1;
    auto ci_slot = [&](int w, int det) { return nrot + w * ndets + det; };  // det from 0
    const int state_slot = n - 1;
    auto full = [&](const McCpVec& p, const double* cifull, int k) {
        std::vector<double> v(static_cast<size_t>(n), 0.0);
        for (int i = 0; i < nrot; ++i) v[size_t(i)] = p.orb[size_t(k) + size_t(nresp) * i];
        for (int w = 0; w < nw; ++w)
            for (int d = 0; d < ndets; ++d)
                v[size_t(ci_slot(w, d))] = cifull[size_t(k) + size_t(nresp) * (size_t(w) * ndets + d)];
        v[size_t(state_slot)] = p.state[size_t(k)];
        return v;
    };
    McCpOps ops;
    ops.rhs = [&](McCpVec& v) {
        for (int k = 0; k < nresp; ++k) {
            for (int i = 0; i < nrot; ++i) v.orb[size_t(k) + size_t(nresp) * i] = b[size_t(k) * n + i];
            for (int w = 0; w < nw; ++w)
                for (int d = 0; d < nloc; ++d)
                    v.ci[size_t(k) + size_t(nresp) * (size_t(w) * s.ndloc + d)] =
                        b[size_t(k) * n + ci_slot(w, mine.first - 1 + d)];
            v.state[size_t(k)] = b[size_t(k) * n + state_slot];
        }
    };
    // Orbital rows: the orbital and state columns on the master, the CI columns of the own block
    // on every process; the solver sums the orbital part.
    ops.orbital = [&](const McCpVec& p, const double* cifull, McCpVec& hp) {
        for (int k = 0; k < nresp; ++k) {
            const auto v = full(p, cifull, k);
            for (int i = 0; i < nrot; ++i) {
                double h = 0;
                for (int j = 0; j < n; ++j) {
                    const bool ci = j >= nrot && j < state_slot;
                    const int det = ci ? (j - nrot) % ndets : -1;
                    const bool own = ci && det >= mine.first - 1 && det < mine.last;
                    if (ci ? own : me == 0) h += a[size_t(i) * n + j] * v[size_t(j)];
                }
                hp.orb[size_t(k) + size_t(nresp) * i] += h;
            }
        }
    };
    // CI rows of the own block and the replicated state row.
    ops.ci = [&](const McCpVec& p, const double* cifull, McCpVec& hp) {
        for (int k = 0; k < nresp; ++k) {
            const auto v = full(p, cifull, k);
            auto row = [&](int i) {
                double h = 0;
                for (int j = 0; j < n; ++j) h += a[size_t(i) * n + j] * v[size_t(j)];
                return h;
            };
            for (int w = 0; w < nw; ++w)
                for (int d = 0; d < nloc; ++d)
                    hp.ci[size_t(k) + size_t(nresp) * (size_t(w) * s.ndloc + d)] += row(ci_slot(w, mine.first - 1 + d));
            hp.state[size_t(k)] += row(state_slot);
        }
    };
    McCpVec diag;
    diag.orb.resize(size_t(nrot));
    for (int i = 0; i < nrot; ++i) diag.orb[size_t(i)] = a[size_t(i) * n + i];
    diag.ci.assign(size_t(nw) * s.ndloc, 1.0);
    for (int w = 0; w < nw; ++w)
        for (int d = 0; d < nloc; ++d)
            diag.ci[size_t(w) * s.ndloc + d] =
                a[size_t(ci_slot(w, mine.first - 1 + d)) * n + ci_slot(w, mine.first - 1 + d)];
    diag.state.assign(size_t(npair), 0.0);
    std::vector<int32_t> skip = {0, 1, 0, 0};
    McCpVec x;
    mccpcg(s, ops, diag, skip.data(), ncoord, x);
    std::fflush(stdout);
    for (int k = 0; k < nresp; ++k) {
        if (me == 0) {
            for (int i = 0; i < nrot; ++i)
                std::printf("SOL %d %.15e\n", k * n + i, x.orb[size_t(k) + size_t(nresp) * i]);
            std::printf("SOL %d %.15e\n", k * n + state_slot, x.state[size_t(k)]);
        }
        for (int w = 0; w < nw; ++w)
            for (int d = 0; d < nloc; ++d)
                std::printf("SOL %d %.15e\n", k * n + ci_slot(w, mine.first - 1 + d),
                            x.ci[size_t(k) + size_t(nresp) * (size_t(w) * s.ndloc + d)]);
    }
    check(skip == std::vector<int32_t>{0, 1, 0, 0}, "skip flags changed");
    return pxj_prog::done();
}
