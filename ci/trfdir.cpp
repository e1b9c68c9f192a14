// The direct transformation hook: every shell quartet is computed on the calling process and its
// significant integrals, in the labels and scaling of the AO integral file, are handed buffer by
// buffer to a first-quarter kernel instead of being written to disk.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/daf.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/quartet_walk.h"
#include "integrals/rys2e.h"

namespace korvid {

namespace {

// The buffer consumer of dirtrn: the kernel of I2CASE, or a caller's own sink.
const std::function<void(const double*, const int32_t*, int64_t)>* SINK = nullptr;

void hand_on(const double* buf, const int32_t* ix, int64_t n) {
    if (SINK)
        (*SINK)(buf, ix, n);
    else
        oneidx(buf, ix, n);
}

}  // namespace

void dirtrn(double* buf, int32_t* ix, int64_t nintmx, const double* block, int64_t& nint, int64_t& count) {
    for_unique_integrals(block, SHLT.cutoff, [&](double val, int i, int j, int k, int l) {
        ++count;
        if (i < j) std::swap(i, j);
        if (k < l) std::swap(k, l);
        if (i < k || (i == k && j < l)) {
            std::swap(i, k);
            std::swap(j, l);
        }
        if (SHLT.out) intout(i, j, k, l, SHLNOS.qq4, 0, val);
        if (i == j) val *= 0.5;
        if (k == l) val *= 0.5;
        if (i == k && j == l) val *= 0.5;
        buf[nint] = val;
        pack_label(ix, nint, i, j, k, l);
        if (++nint == nintmx) {
            hand_on(buf, ix, nint);
            nint = 0;
        }
    });
}

void schwarz_table(std::vector<double>& xints) {
    const int nsh = NSHEL.nshell;
    set_quartet_layout();
    const int n = SHLEXC.nangm;
    std::vector<double> block(size_t(n) * n * n * n);
    xints.assign(size_t(nsh) * (nsh + 1) / 2, 0.0);
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j) {
            // The quartet fills only its own elements of the block: clear what an earlier, larger
            // one left, or the bound is that quartet's.
            std::fill(block.begin(), block.end(), 0.0);
            shellquart(i, j, i, j, block.data());
            double m = 0;
            for (double x : block) m = std::max(m, std::fabs(x));
            xints[size_t(i) * (i - 1) / 2 + j - 1] = std::sqrt(m);
        }
}

void schwarz_table_kept(std::vector<double>& xints) {
    // What the bounds depend on: every shell's place, type, functions and primitives, and the
    // coordinates of its atom.
    std::vector<double> key;
    const int nsh = NSHEL.nshell;
    key.push_back(nsh);
    for (int s = 1; s <= nsh; ++s) {
        const int a = NSHEL.katom[s], p0 = NSHEL.kstart[s];
        key.insert(key.end(), {double(a), double(NSHEL.ktype[s]), double(NSHEL.kng[s]), double(NSHEL.kloc[s]),
                               double(NSHEL.kmin[s]), double(NSHEL.kmax[s]), INFOA.c[a][0], INFOA.c[a][1],
                               INFOA.c[a][2]});
        for (int p = p0; p < p0 + NSHEL.kng[s]; ++p)
            key.insert(key.end(), {NSHEL.ex[p], NSHEL.cs[p], NSHEL.cp[p], NSHEL.cd[p], NSHEL.cf[p], NSHEL.cg[p],
                                   NSHEL.ch[p], NSHEL.ci[p]});
    }
    static std::vector<double> kept_key, kept;
    if (key != kept_key || kept.empty()) {
        schwarz_table(kept);
        kept_key = std::move(key);
    }
    xints = kept;
}

int64_t held_pairs(const std::vector<double>& xints, std::vector<int64_t>& at) {
    const int nsh = NSHEL.nshell;
    const int64_t nao = INFOA.num, t = nao * (nao + 1) / 2;
    double top = 0;
    for (const double x : xints) top = std::max(top, x);
    at.assign(size_t(t) + 1, -1);
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j) {
            // quartet_loop's test with the largest partner bound: no quartet of this pair passes it.
            if (xints[size_t(i) * (i - 1) / 2 + j - 1] * top < SHLT.cutoff) continue;
            for (int p = NSHEL.kloc[i]; p <= NSHEL.kloc[i] + NSHEL.kmax[i] - NSHEL.kmin[i]; ++p)
                for (int q = NSHEL.kloc[j]; q <= NSHEL.kloc[j] + NSHEL.kmax[j] - NSHEL.kmin[j]; ++q) {
                    const int64_t a = std::max(p, q), b = std::min(p, q);
                    at[size_t(a * (a - 1) / 2 + b)] = 0;
                }
        }
    int64_t held = 0;
    for (int64_t pq = 1; pq <= t; ++pq)
        if (at[size_t(pq)] == 0) at[size_t(pq)] = held++;
    return held;
}

void schwarz_bounds(std::vector<double>& xints, bool recompute) {
    // The integral step leaves the bounds in record 54 when it screened with them; reading them
    // back saves a pass over every shell pair.
    const int64_t nsh2 = int64_t(NSHEL.nshell) * (NSHEL.nshell + 1) / 2;
    const bool have54 = INTOPT.schwrz != 0 && IOFILE.dir()[53] != -1 && DAIOLN.ifilen[54] >= nsh2;
    if (recompute || !have54) {
        schwarz_table(xints);
        return;
    }
    xints.assign(size_t(nsh2), 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), xints.data(), nsh2, 54, 0);
}

namespace {

// The shell-quartet loop of the direct passes: every quartet I >= J, K <= I, L <= (K == I ? J : K)
// that passes the Schwarz (and, with dmax, the density) test is computed into `block` and handed
// to `each`; ERIOUT describes the block. `before` sees the four shells of each such quartet
// before it is computed.
template <class Before, class Each>
void quartet_loop(bool share, const std::vector<double>& xints, const std::vector<double>* dmax, double* block,
                  Before&& before, Each&& each) {
    const int nsh = NSHEL.nshell;
    const bool split = share && PAR.goparr();
    const double cutoff = SHLT.cutoff;
    int64_t turn = -1;
    auto x = [&](int p, int q) { return xints[size_t(p) * (p - 1) / 2 + q - 1]; };
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j) {
            if (split && ++turn % PAR.nproc != PAR.me) continue;
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    const double bound = x(i, j) * x(k, l);
                    if (bound < cutoff) continue;
                    if (dmax != nullptr) {
                        auto d = [&](int p, int q) {
                            return p >= q ? (*dmax)[size_t(p) * (p - 1) / 2 + q - 1] : (*dmax)[size_t(q) * (q - 1) / 2 + p - 1];
                        };
                        if (bound * std::max({d(i, j), d(k, l), d(i, k), d(i, l), d(j, k), d(j, l)}) < cutoff) continue;
                    }
                    before(i, j, k, l);
                    shellquart(i, j, k, l, block);
                    each();
                }
        }
}

void quartet_setup(std::vector<double>& block) {
    set_quartet_layout();
    const int n = SHLEXC.nangm;
    block.assign(size_t(n) * n * n * n, 0.0);
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
}

}  // namespace

void direct_stream(bool share, const std::vector<double>& xints,
                   const std::function<void(const double*, const int32_t*, int64_t)>* sink,
                   const std::vector<double>* dmax) {
    std::vector<double> block;
    quartet_setup(block);
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(2 * nintmx));
    SINK = sink;
    int64_t nint = 0, count = 0;
    quartet_loop(share, xints, dmax, block.data(), [](int, int, int, int) {},
                 [&] { dirtrn(buf.data(), ix.data(), nintmx, block.data(), nint, count); });
    if (nint > 0) hand_on(buf.data(), ix.data(), nint);
    SINK = nullptr;
}

void direct_quartets(bool share, const std::vector<double>& xints, const std::vector<double>* dmax,
                     const std::function<void(const double*)>& each) {
    std::vector<double> block;
    quartet_setup(block);
    quartet_loop(share, xints, dmax, block.data(), [](int, int, int, int) {}, [&] { each(block.data()); });
}

void direct_quartets_ahead(bool share, const std::vector<double>& xints,
                           const std::function<void(int, int, int, int)>& before,
                           const std::function<void(const double*)>& each) {
    std::vector<double> block;
    quartet_setup(block);
    quartet_loop(share, xints, nullptr, block.data(), before, [&] { each(block.data()); });
}

}  // namespace korvid
