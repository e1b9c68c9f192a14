// The coupled-perturbed MCSCF pieces: the determinant string utilities against brute-force
// enumeration, the rotation index, the process ranges, the state selection, the two-particle
// density file, and the conjugate-gradient solver against a direct solution of explicit systems.
#include "response/cpmcscf.h"
#include "response/cpmcorm.h"
#include "response/response.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/ormas.h"
#include "ci/ormas_internal.h"
#include "core/daf.h"
#include "core/ecp.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/lu.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/integrals.h"

using namespace korvid;

namespace {

int64_t binom(int n, int k) {
    if (k < 0 || k > n) return 0;
    int64_t c = 1;
    for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
    return c;
}

std::vector<int32_t> weights(int norb, int nel) {
    std::vector<int32_t> w(size_t(norb + 1) * (nel + 1), 0);
    for (int m = 0; m <= norb; ++m)
        for (int j = 0; j <= nel; ++j) w[size_t(m) + size_t(norb + 1) * j] = int32_t(binom(m, j));
    return w;
}

// Every string of nel electrons in norb orbitals in lexical order, by sorting the subsets.
std::vector<std::vector<int32_t>> all_strings(int norb, int nel) {
    std::vector<std::vector<int32_t>> s;
    for (unsigned mask = 0; mask < (1u << norb); ++mask) {
        if (__builtin_popcount(mask) != nel) continue;
        std::vector<int32_t> v;
        for (int o = 1; o <= norb; ++o)
            if (mask & (1u << (o - 1))) v.push_back(o);
        s.push_back(v);
    }
    std::sort(s.begin(), s.end());
    return s;
}

}  // namespace

// The successor and the address walk the lexical order of every string space up to 7 orbitals.
TEST(CpmcStrings, SuccessorAndAddressFollowTheLexicalOrder) {
    for (int norb = 1; norb <= 7; ++norb)
        for (int nel = 1; nel <= norb; ++nel) {
            const auto ref = all_strings(norb, nel);
            const auto w = weights(norb, nel);
            std::vector<int32_t> str = ref.front();
            for (size_t a = 0; a < ref.size(); ++a) {
                ASSERT_EQ(str, ref[a]) << norb << " " << nel << " " << a;
                EXPECT_EQ(poscp(norb, nel, str.data(), w.data()), int32_t(a + 1));
                advncp(str.data(), nel, norb);
            }
            // Past the last string the last entry is the end mark.
            std::vector<int32_t> end = ref.back();
            end.back() = norb + 1;
            EXPECT_EQ(str, end) << norb << " " << nel;
        }
    std::vector<int32_t> s = {1, 2, 5};
    advncp(s.data(), 3, 5);
    EXPECT_EQ(s, (std::vector<int32_t>{1, 3, 4}));
    const auto w = weights(4, 0);
    EXPECT_EQ(poscp(4, 0, nullptr, w.data()), 1);
}

// Every single replacement of every string: the result is the sorted string and the count the
// number of electrons strictly between the two orbitals.
TEST(CpmcStrings, SingleReplacementsGiveTheSortedStringAndItsSign) {
    for (int norb = 2; norb <= 6; ++norb)
        for (int nel = 1; nel < norb; ++nel)
            for (const auto& old : all_strings(norb, nel))
                for (int k = 1; k <= nel; ++k)
                    for (int l = 1; l <= norb; ++l) {
                        if (std::count(old.begin(), old.end(), l)) continue;
                        const int o = old[size_t(k - 1)];
                        int m = 1, between = 0;
                        for (int32_t e : old) {
                            if (e < l) ++m;
                            if (e > std::min(o, l) && e < std::max(o, l)) ++between;
                        }
                        std::vector<int32_t> want = old, got(static_cast<size_t>(nel));
                        want[size_t(k - 1)] = l;
                        std::sort(want.begin(), want.end());
                        int32_t nperm = -1;
                        ret1cp(old.data(), got.data(), nel, k, l, 0, m, nperm);
                        EXPECT_EQ(got, want);
                        EXPECT_EQ(nperm, between);
                    }
    // A prefix of ioff entries is skipped and subtracted.
    const std::vector<int32_t> old = {1, 2, 4, 5, 7};
    std::vector<int32_t> got(3);
    int32_t nperm = -1;
    ret1cp(old.data(), got.data(), 3, 3, 6, 2, 3, nperm);  // (4,5,7) with 4 -> 6
    EXPECT_EQ(got, (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(nperm, 1);
}

// The sorts order the keys and carry every companion with its entry.
TEST(CpmcStrings, HeapSortsCarryTheCompanions) {
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 10, 57}) {
        std::vector<int32_t> key(static_cast<size_t>(n));
        for (auto& k : key) k = int32_t(rng() % 9) - 4;
        const std::vector<int32_t> key0 = key;
        std::vector<std::vector<int32_t>> c(6, std::vector<int32_t>(size_t(n)));
        for (int e = 0; e < n; ++e)
            for (int q = 0; q < 6; ++q) c[size_t(q)][size_t(e)] = 100 * q + e;
        auto c3 = c;
        auto key3 = key;
        fcpsrt2(c[0].data(), c[1].data(), c[2].data(), c[3].data(), key.data(), n, c[4].data(), c[5].data());
        fcpsrt3(c3[0].data(), c3[1].data(), c3[2].data(), key3.data(), n, c3[3].data(), c3[4].data());
        for (const auto* kv : {&key, &key3}) EXPECT_TRUE(std::is_sorted(kv->begin(), kv->end()));
        std::set<int32_t> seen;
        for (int e = 0; e < n; ++e) {
            const int32_t from = c[0][size_t(e)];
            seen.insert(from);
            EXPECT_EQ(key[size_t(e)], key0[size_t(from)]);
            for (int q = 1; q < 6; ++q) EXPECT_EQ(c[size_t(q)][size_t(e)], 100 * q + from);
            const int32_t from3 = c3[0][size_t(e)];
            EXPECT_EQ(key3[size_t(e)], key0[size_t(from3)]);
            for (int q = 1; q < 5; ++q) EXPECT_EQ(c3[size_t(q)][size_t(e)], 100 * q + from3);
        }
        EXPECT_EQ(int(seen.size()), n);
    }
}

// The gather equals the plain sum of the four index positions of every integral.
TEST(CpmcStrings, IntegralChangeGatherSumsTheFourPositions) {
    const int n = 3, m = 4, npair = n * (n + 1) / 2;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> y(size_t(m) * n * n * npair);
    for (double& v : y) v = u(rng);
    auto col = [&](int p, int q, int rs) {
        return &y[size_t(m) * ((q - 1) * n + p - 1) + size_t(m) * n * n * (rs - 1)];
    };
    auto pr = [](int a, int b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; };
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= n; ++l) {
                    const int ij = pr(i, j), kl = pr(k, l);
                    std::vector<double> x(static_cast<size_t>(m), 0.5), want(size_t(m), 0.5);
                    hsmltn(x.data(), y.data(), i, j, k, l, ij, kl, n, m, -1.0);
                    for (int v = 0; v < m; ++v)
                        want[size_t(v)] -= col(i, j, kl)[v] + col(j, i, kl)[v] + col(k, l, ij)[v] + col(l, k, ij)[v];
                    for (int v = 0; v < m; ++v) EXPECT_NEAR(x[size_t(v)], want[size_t(v)], 1e-14);
                }
}

// Active-core rotations first, then virtual-occupied; p above q is +n, the mirror -n.
TEST(CpmcSetup, RotationIndexNumbersTheNonRedundantPairs) {
    const int num = 9, ncore = 2, nact = 3, nqmt = 8;
    std::vector<int32_t> irot;
    const int nrot = fmpair(irot, num, ncore, nact, nqmt);
    EXPECT_EQ(nrot, nact * ncore + (nqmt - ncore - nact) * (ncore + nact));
    auto at = [&](int p, int q) { return irot[size_t(p - 1) + size_t(num) * (q - 1)]; };
    EXPECT_EQ(at(3, 1), 1);
    EXPECT_EQ(at(3, 2), 2);
    EXPECT_EQ(at(4, 1), 3);
    EXPECT_EQ(at(6, 1), 7);
    EXPECT_EQ(at(8, 5), nrot);
    std::set<int32_t> seen;
    for (int p = 1; p <= num; ++p)
        for (int q = 1; q <= num; ++q) {
            EXPECT_EQ(at(p, q), -at(q, p));
            if (at(p, q) > 0) seen.insert(at(p, q));
            const bool core_core = p <= ncore && q <= ncore, act_act = p > ncore && p <= 5 && q > ncore && q <= 5;
            const bool beyond = p > nqmt || q > nqmt || (p > 5 && q > 5);
            if (core_core || act_act || beyond) {
                EXPECT_EQ(at(p, q), 0) << p << " " << q;
            }
        }
    EXPECT_EQ(int(seen.size()), nrot);
}

// The blocks of all ranks tile 1..n in rank order, the first n mod P one longer.
TEST(CpmcSetup, BlockRangesTileTheItems) {
    for (int n : {0, 1, 7, 36, 100})
        for (int p : {1, 2, 3, 4, 8}) {
            int next = 1;
            for (int r = 0; r < p; ++r) {
                const ItemRange g = block_range(n, p, r);
                EXPECT_EQ(g.first, next);
                EXPECT_EQ(g.last - g.first + 1, n / p + (r < n % p ? 1 : 0));
                EXPECT_EQ(g.largest, n / p + (n % p ? 1 : 0));
                next = g.last + 1;
            }
            EXPECT_EQ(next, n + 1);
        }
}

// Which roots take part, with which weights, and where IROOT lands among them.
TEST(CpmcSetup, StateSelection) {
    struct Case {
        const char* what;
        bool pures;
        std::vector<double> w, spin;
        int iroot;
        std::vector<int> roots;
        std::vector<double> weights;
        int pos;
    };
    const std::vector<Case> cases = {
        {"ground state", false, {1, 0, 0}, {0, 0, 0}, 1, {1}, {1}, 1},
        {"one weight on root 2", false, {0, 1, 0}, {0, 1, 0}, 2, {2}, {1}, 1},
        {"two weights", false, {0.5, 0.5, 0}, {0, 0, 0}, 1, {1, 2}, {0.5, 0.5}, 1},
        // The triplet between two singlets takes no weight: the second weight goes to root 3.
        {"pure spin skips a triplet", true, {0.5, 0.5, 0}, {0, 1, 0}, 2, {1, 3}, {0.5, 0.5}, 2},
        {"iroot not selected", false, {1, 0, 0}, {0, 0, 0}, 2, {1}, {1}, 0},
    };
    for (const Case& c : cases) {
        const StateSelection s = select_states(3, c.iroot, c.pures, c.w.data(), c.spin.data(), 0.0);
        EXPECT_EQ(s.roots, c.roots) << c.what;
        EXPECT_EQ(s.weights, c.weights) << c.what;
        EXPECT_EQ(s.iroot_pos, c.pos) << c.what;
    }
}

namespace {

class CpmcFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        PAR = Par{};
        out_ = dir_ + "/out";
        log_ = std::fopen(out_.c_str(), "w");
        set_unit_stream(6, log_);
        IOFILE.iw = 6;
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        std::fclose(log_);
    }
    std::string printed() {
        std::fflush(log_);
        std::FILE* f = std::fopen(out_.c_str(), "r");
        std::string s;
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
        std::fclose(f);
        return s;
    }
    testing_util::ScratchDir scratch_{"cpmc"};
    std::string dir_, out_;
    std::FILE* log_ = nullptr;
};

}  // namespace

// The density values land at the packed position of their four labels, in both label sizes;
// a record count above NINTMX names the unit and the counts before the stop.
TEST_F(CpmcFiles, TwoParticleDensityFile) {
    const int nact = 3, nintmx = 4;
    const int nact2 = nact * (nact + 1) / 2, nact4 = nact2 * (nact2 + 1) / 2;
    auto pr = [](int a, int b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; };
    struct V {
        int i, j, k, l;
        double v;
    };
    const std::vector<V> vals = {{1, 1, 1, 1, 0.9},  {2, 1, 1, 1, -0.1}, {2, 2, 1, 1, 0.3},
                                 {3, 2, 2, 1, 0.05}, {3, 3, 3, 3, 0.2},  {3, 1, 2, 2, -0.07}};
    for (int labsiz : {1, 2}) {
        FILELINKS.labsiz = PCKLAB.labsiz = labsiz;
        setenv("WORK15", (dir_ + "/work15").c_str(), 1);
        seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        seqrew(15);
        std::vector<double> vb(nintmx);
        std::vector<int32_t> lb(size_t(label_count(labsiz, nintmx, 2)));
        int32_t cnt = 0;
        for (size_t e = 0; e < vals.size(); ++e) {
            vb[size_t(cnt)] = vals[e].v;
            if (labsiz == 1)
                lb[size_t(cnt)] = (vals[e].i << 24) | (vals[e].j << 16) | (vals[e].k << 8) | vals[e].l;
            else
                lb[size_t(2 * cnt)] = (vals[e].i << 16) | vals[e].j,
                              lb[size_t(2 * cnt + 1)] = (vals[e].k << 16) | vals[e].l;
            ++cnt;
            const bool last = e + 1 == vals.size();
            if (cnt == nintmx || last) {
                pwrit(15, vb.data(), lb.data(), last ? -cnt : cnt, nintmx);
                cnt = 0;
            }
        }
        // The labels as the integral codes unpack them.
        for (size_t e = 0; e < 2; ++e) {
            int i, j, k, l;
            unpack_label(lb.data(), int64_t(e), labsiz, i, j, k, l);
            EXPECT_EQ(i, vals[4 + e].i);
            EXPECT_EQ(l, vals[4 + e].l);
        }
        std::vector<double> gam(static_cast<size_t>(nact4), 7.0);
        gttpdm(15, nact, nintmx, labsiz, gam.data());
        std::vector<double> want(static_cast<size_t>(nact4), 0.0);
        for (const V& v : vals) want[size_t(pr(pr(v.i, v.j), pr(v.k, v.l)) - 1)] = v.v;
        EXPECT_EQ(gam, want) << labsiz;
        seqclo(15, "DELETE");
    }
    FILELINKS.labsiz = PCKLAB.labsiz = 1;
    {
        set_unit_stream(6, stderr);
        setenv("WORK15", (dir_ + "/work15").c_str(), 1);
        seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        std::vector<double> vb(nintmx, 0.0);
        std::vector<int32_t> lb(size_t(label_count(1, nintmx, 2)), 0x01010101);
        pwrit(15, vb.data(), lb.data(), -(nintmx + 3), nintmx);
        std::vector<double> gam(static_cast<size_t>(nact4));
        EXPECT_EXIT(gttpdm(15, nact, nintmx, 1, gam.data()), ::testing::ExitedWithCode(911 & 255),
                    "GTTPDM: A RECORD OF THE TWO-PARTICLE DENSITY FILE ON UNIT  15 HOLDS           7 VALUES, MORE "
                    "THAN NINTMX =         4");
        seqclo(15, "DELETE");
    }
}

namespace {

// An explicit CP-MCSCF system: the symmetric matrix a over the orbital rotations, the CI
// coefficients of the nw states and the npair state slots (in that order), and the right-hand
// sides of nresp perturbations.
struct Explicit {
    McCpSizes s;
    int n = 0;
    std::vector<double> a, b;  // a: n x n; b: n x nresp, perturbation slowest
    int rhs_calls = 0;
    double drift = 0;  // added to the second perturbation's rebuilt right-hand side
    int index_ci(int w, int det) const { return s.nrot + w * s.ndets + det; }
    int index_state(int slot) const { return s.nrot + s.nw * s.ndets + slot; }

    Explicit(int nrot, int nw, int ndets, int nresp, unsigned seed, double coupling,
             std::vector<double> spectrum = {}) {
        s.nrot = nrot, s.nw = nw, s.npair = nw * (nw + 1) / 2, s.nresp = nresp, s.ndets = ndets;
        s.first = 1, s.last = ndets, s.ndloc = ndets;
        n = nrot + nw * ndets + s.npair;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        a.assign(size_t(n) * n, 0.0);
        // The live slots: every orbital and CI entry and the state pairs (P, m), m < P.
        std::vector<char> live(static_cast<size_t>(n), 1);
        for (int slot = nw - 1; slot < s.npair; ++slot) live[size_t(index_state(slot))] = 0;
        if (spectrum.empty()) {
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j)
                    if (live[size_t(i)] && live[size_t(j)])
                        a[size_t(i) * n + j] = a[size_t(j) * n + i] = coupling * u(rng) / std::sqrt(double(n));
            for (int i = 0; i < n; ++i)
                if (live[size_t(i)]) a[size_t(i) * n + i] = 0.5 + 2.0 * i / n;
        } else {
            // Q diag(spectrum) Q^T with a random orthogonal Q over the orbital block.
            std::vector<double> q(size_t(nrot) * nrot);
            for (double& v : q) v = u(rng);
            for (int c = 0; c < nrot; ++c) {
                double* qc = &q[size_t(c) * nrot];
                for (int c2 = 0; c2 < c; ++c2) {
                    const double* q2 = &q[size_t(c2) * nrot];
                    double d = 0;
                    for (int i = 0; i < nrot; ++i) d += qc[i] * q2[i];
                    for (int i = 0; i < nrot; ++i) qc[i] -= d * q2[i];
                }
                double nn = 0;
                for (int i = 0; i < nrot; ++i) nn += qc[i] * qc[i];
                for (int i = 0; i < nrot; ++i) qc[i] /= std::sqrt(nn);
            }
            for (int i = 0; i < nrot; ++i)
                for (int j = 0; j < nrot; ++j) {
                    double v = 0;
                    for (int c = 0; c < nrot; ++c)
                        v += q[size_t(c) * nrot + i] * spectrum[size_t(c)] * q[size_t(c) * nrot + j];
                    a[size_t(i) * n + j] = v;
                }
            for (int i = nrot; i < n; ++i)
                if (live[size_t(i)]) a[size_t(i) * n + i] = 1.0;
        }
        b.assign(size_t(n) * nresp, 0.0);
        for (int k = 0; k < nresp; ++k)
            for (int i = 0; i < n; ++i)
                if (live[size_t(i)]) b[size_t(k) * n + i] = u(rng);
    }
    double& at(std::vector<double>& v, int k, int i) const { return v[size_t(k) * n + i]; }

    McCpOps ops() {
        McCpOps o;
        o.rhs = [this](McCpVec& v) {
            ++rhs_calls;
            for (int k = 0; k < s.nresp; ++k) {
                const double extra = rhs_calls > 1 && k == 1 ? drift : 0.0;
                for (int i = 0; i < s.nrot; ++i) v.orb[size_t(k) + size_t(s.nresp) * i] = at(b, k, i) + extra;
                for (int w = 0; w < s.nw; ++w)
                    for (int d = 0; d < s.ndets; ++d)
                        v.ci[size_t(k) + size_t(s.nresp) * (size_t(w) * s.ndloc + d)] = at(b, k, index_ci(w, d));
                for (int p = 0; p < s.npair; ++p) v.state[size_t(k) + size_t(s.nresp) * p] = at(b, k, index_state(p));
            }
        };
        // The full vector of perturbation k from the solver's pieces.
        auto full = [this](const McCpVec& p, const double* cifull, int k) {
            std::vector<double> v(static_cast<size_t>(n));
            for (int i = 0; i < s.nrot; ++i) v[size_t(i)] = p.orb[size_t(k) + size_t(s.nresp) * i];
            for (int w = 0; w < s.nw; ++w)
                for (int d = 0; d < s.ndets; ++d)
                    v[size_t(index_ci(w, d))] = cifull[size_t(k) + size_t(s.nresp) * (size_t(w) * s.ndets + d)];
            for (int q = 0; q < s.npair; ++q) v[size_t(index_state(q))] = p.state[size_t(k) + size_t(s.nresp) * q];
            return v;
        };
        auto row = [this](const std::vector<double>& v, int i) {
            double h = 0;
            for (int j = 0; j < n; ++j) h += a[size_t(i) * n + j] * v[size_t(j)];
            return h;
        };
        o.orbital = [this, full, row](const McCpVec& p, const double* cifull, McCpVec& hp) {
            for (int k = 0; k < s.nresp; ++k) {
                const auto v = full(p, cifull, k);
                for (int i = 0; i < s.nrot; ++i) hp.orb[size_t(k) + size_t(s.nresp) * i] += row(v, i);
            }
        };
        o.ci = [this, full, row](const McCpVec& p, const double* cifull, McCpVec& hp) {
            for (int k = 0; k < s.nresp; ++k) {
                const auto v = full(p, cifull, k);
                for (int w = 0; w < s.nw; ++w)
                    for (int d = 0; d < s.ndets; ++d)
                        hp.ci[size_t(k) + size_t(s.nresp) * (size_t(w) * s.ndloc + d)] += row(v, index_ci(w, d));
                for (int q = 0; q < s.npair; ++q) hp.state[size_t(k) + size_t(s.nresp) * q] += row(v, index_state(q));
            }
        };
        return o;
    }
    McCpVec diagonal() const {
        McCpVec d;
        d.orb.resize(size_t(s.nrot));
        d.ci.resize(size_t(s.nw) * s.ndloc);
        d.state.assign(size_t(s.npair), 0.0);
        for (int i = 0; i < s.nrot; ++i) d.orb[size_t(i)] = a[size_t(i) * n + i];
        for (int w = 0; w < s.nw; ++w)
            for (int dd = 0; dd < s.ndets; ++dd)
                d.ci[size_t(w) * s.ndloc + dd] = a[size_t(index_ci(w, dd)) * n + index_ci(w, dd)];
        return d;
    }
    // 2 A x = -b for perturbation k by elimination with partial pivoting over the live slots.
    std::vector<double> reference(int k) const {
        std::vector<int> idx;
        for (int i = 0; i < n; ++i)
            if (a[size_t(i) * n + i] != 0.0) idx.push_back(i);
        const int m = int(idx.size());
        std::vector<double> g(size_t(m) * (m + 1));
        for (int r = 0; r < m; ++r) {
            for (int c = 0; c < m; ++c) g[size_t(r) * (m + 1) + c] = 2 * a[size_t(idx[size_t(r)]) * n + idx[size_t(c)]];
            g[size_t(r) * (m + 1) + m] = -b[size_t(k) * n + idx[size_t(r)]];
        }
        for (int c = 0; c < m; ++c) {
            int piv = c;
            for (int r = c + 1; r < m; ++r)
                if (std::fabs(g[size_t(r) * (m + 1) + c]) > std::fabs(g[size_t(piv) * (m + 1) + c])) piv = r;
            for (int e = 0; e <= m; ++e) std::swap(g[size_t(c) * (m + 1) + e], g[size_t(piv) * (m + 1) + e]);
            for (int r = 0; r < m; ++r) {
                if (r == c) continue;
                const double f = g[size_t(r) * (m + 1) + c] / g[size_t(c) * (m + 1) + c];
                for (int e = c; e <= m; ++e) g[size_t(r) * (m + 1) + e] -= f * g[size_t(c) * (m + 1) + e];
            }
        }
        std::vector<double> x(static_cast<size_t>(n), 0.0);
        for (int r = 0; r < m; ++r) x[size_t(idx[size_t(r)])] = g[size_t(r) * (m + 1) + m] / g[size_t(r) * (m + 1) + r];
        return x;
    }
    // The solution of perturbation k as one vector.
    std::vector<double> solution(const McCpVec& x, int k) const {
        std::vector<double> v(static_cast<size_t>(n), 0.0);
        for (int i = 0; i < s.nrot; ++i) v[size_t(i)] = x.orb[size_t(k) + size_t(s.nresp) * i];
        for (int w = 0; w < s.nw; ++w)
            for (int d = 0; d < s.ndets; ++d)
                v[size_t(index_ci(w, d))] = x.ci[size_t(k) + size_t(s.nresp) * (size_t(w) * s.ndloc + d)];
        for (int q = 0; q < s.npair; ++q) v[size_t(index_state(q))] = x.state[size_t(k) + size_t(s.nresp) * q];
        return v;
    }
};

double maxrel(const std::vector<double>& x, const std::vector<double>& y) {
    double d = 0, m = 0;
    for (size_t i = 0; i < x.size(); ++i) d = std::max(d, std::fabs(x[i] - y[i])), m = std::max(m, std::fabs(y[i]));
    return d / std::max(m, 1e-300);
}

}  // namespace

// Coupled systems of one and of two averaged states converge to the direct solution; skipped
// coordinates keep their flag and the solved ones are set back to 0.
TEST_F(CpmcFiles, SolverConvergesToTheDirectSolution) {
    struct Case {
        const char* what;
        int nrot, nw, ndets;
    };
    for (const Case& c : {Case{"one state", 12, 1, 9}, Case{"two states", 7, 2, 6}}) {
        Explicit e(c.nrot, c.nw, c.ndets, 3, 11, 0.9);
        std::vector<int32_t> skip = {1, 0, 0, 1, 1, 0};
        McCpVec x;
        const int it = mccpcg(e.s, e.ops(), e.diagonal(), skip.data(), 6, x);
        EXPECT_GT(it, 2) << c.what;
        EXPECT_EQ(skip, (std::vector<int32_t>{1, 0, 0, 1, 1, 0})) << c.what;
        for (int k = 0; k < 3; ++k) EXPECT_LT(maxrel(e.solution(x, k), e.reference(k)), 1e-5) << c.what << " " << k;
        const std::string out = printed();
        EXPECT_NE(out.find(" PRECONDITIONED CONJUGATE GRADIENT SOLVER     CONV. TOLERANCE=1.00E-06\n ITER   RESPONSE "
                           "ERROR    IMPROVED     ORB-ORB     CI-ORB\n   1"),
                  std::string::npos)
            << out;
        char line[80];
        std::snprintf(line, sizeof line, " THE CPMCHF HAS CONVERGED AFTER%4d ITERATIONS.", it);
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

// A right-hand side of norm below 1.0e-6 is judged by its absolute residual: the start vector
// of a coupled system already meets it.
TEST_F(CpmcFiles, SolverJudgesTinyRightHandSidesAbsolutely) {
    Explicit e(10, 1, 5, 2, 5, 0.9);
    for (double& v : e.b) v *= 1e-8;
    std::vector<int32_t> skip = {0, 0};
    McCpVec x;
    EXPECT_EQ(mccpcg(e.s, e.ops(), e.diagonal(), skip.data(), 2, x), 1);
    EXPECT_NE(printed().find(" THE CPMCHF HAS CONVERGED AFTER   1 ITERATIONS."), std::string::npos) << printed();
    // The same system scaled up needs iterations.
    Explicit big(10, 1, 5, 2, 5, 0.9);
    McCpVec y;
    EXPECT_GT(mccpcg(big.s, big.ops(), big.diagonal(), skip.data(), 2, y), 1);
}

// A slowly converging system raises the tolerance every 50 iterations: one that then meets the
// raised tolerance ends with the caution, one that misses it after 300 iterations stops.
TEST_F(CpmcFiles, SolverRaisesTheToleranceOfSlowSystems) {
    auto slow = [](double decades) {
        std::vector<double> spectrum;
        const int nrot = 400;
        for (int c = 0; c < nrot; ++c) spectrum.push_back(std::pow(10.0, decades * c / (nrot - 1)));
        return Explicit(nrot, 1, 2, 1, 9, 0.0, spectrum);
    };
    Explicit e = slow(3.0);
    std::vector<int32_t> skip = {0};
    McCpVec x;
    const int it = mccpcg(e.s, e.ops(), e.diagonal(), skip.data(), 1, x);
    EXPECT_GT(it, 50);
    EXPECT_LT(it, 300);
    const std::string out = printed();
    EXPECT_NE(out.find(" DUE TO SLOW CONVERGENCE, TOLERANCE HAS BEEN RAISED TO 3.00E-06"), std::string::npos) << out;
    EXPECT_NE(out.find(" *** CAUTION! *** \n RESPONSES CONVERGED AFTER"), std::string::npos) << out;
    EXPECT_EQ(out.find("THE CPMCHF HAS CONVERGED"), std::string::npos);

    set_unit_stream(6, stderr);
    Explicit hard = slow(4.0);
    EXPECT_EXIT(mccpcg(hard.s, hard.ops(), hard.diagonal(), skip.data(), 1, x), ::testing::ExitedWithCode(911 & 255),
                "RAISED TO 7.29E-04\n(.|\n)*INCORRECT SOLUTION VECTOR: IUNIQ=  1(.|\n)*CPMCHF SOLUTIONS ARE JUNK");
}

// Solutions that do not satisfy the rebuilt equations are listed and stop the run.
TEST_F(CpmcFiles, SolverStopsOnJunkSolutions) {
    set_unit_stream(6, stderr);
    Explicit e(8, 1, 4, 3, 2, 0.5);
    e.drift = 0.5;
    std::vector<int32_t> skip = {0, 0, 0};
    McCpVec x;
    EXPECT_EXIT(mccpcg(e.s, e.ops(), e.diagonal(), skip.data(), 3, x), ::testing::ExitedWithCode(911 & 255),
                " INCORRECT SOLUTION VECTOR: IUNIQ=  2     ERR=  0.[0-9]+E\\+00\n CPMCHF SOLUTIONS ARE JUNK...SORRY");
}

namespace {

// A random MCSCF fixture over nq orbitals: symmetric h, integrals with the eightfold symmetry,
// the active densities, the full densities over the occupied orbitals, and the energy's second
// derivative along a rotation direction from the series of exp(sK).
struct OrbFixture {
    int nc, na, nq, norb, nvir;
    std::vector<double> h, g, d1, g2, D, d, lag;
    std::vector<double> oooo, vooo, vvoo, vovo;
    std::vector<int32_t> irot;
    int nrot = 0;

    size_t i2(int p, int q) const { return size_t(p) + size_t(nq) * q; }
    size_t i4(int p, int q, int r, int s) const {
        return size_t(p) + size_t(nq) * (q + size_t(nq) * (r + size_t(nq) * s));
    }
    static int64_t pr(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

    OrbFixture(int ncore, int nact, int nvirt, unsigned seed) : nc(ncore), na(nact), nq(ncore + nact + nvirt) {
        norb = nc + na, nvir = nq - norb;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        h.assign(size_t(nq) * nq, 0.0);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q <= p; ++q) h[i2(p, q)] = h[i2(q, p)] = u(rng);
        g.assign(size_t(nq) * nq * nq * nq, 0.0);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q <= p; ++q)
                for (int r = 0; r < nq; ++r)
                    for (int s = 0; s <= r; ++s) {
                        if (pr(p + 1, q + 1) < pr(r + 1, s + 1)) continue;
                        const double v = 0.3 * u(rng);
                        for (auto [a, b, c, e] :
                             {std::array<int, 4>{p, q, r, s}, {q, p, r, s}, {p, q, s, r}, {q, p, s, r}})
                            g[i4(a, b, c, e)] = g[i4(c, e, a, b)] = v;
                    }
        const int n2 = na * (na + 1) / 2;
        d1.resize(size_t(n2));
        for (double& v : d1) v = u(rng);
        g2.resize(size_t(n2) * (n2 + 1) / 2);
        for (double& v : g2) v = u(rng);
        refresh();
        nrot = fmpair(irot, nq, nc, na, nq);
    }
    // The full densities, the generalised Fock matrix and the integral classes from h, g, d1, g2.
    void refresh() {
        // Densities over all orbitals, zero outside the occupied ones.
        D.assign(size_t(nq) * nq, 0.0);
        for (int p = 0; p < norb; ++p)
            for (int q = 0; q < norb; ++q) {
                if (p < nc || q < nc)
                    D[i2(p, q)] = p == q ? 2.0 : 0.0;
                else
                    D[i2(p, q)] = d1[size_t(pr(p - nc + 1, q - nc + 1) - 1)];
            }
        d.assign(g.size(), 0.0);
        for (int p = 0; p < norb; ++p)
            for (int q = 0; q < norb; ++q)
                for (int r = 0; r < norb; ++r)
                    for (int s = 0; s < norb; ++s) {
                        if (p >= nc && q >= nc && r >= nc && s >= nc)
                            d[i4(p, q, r, s)] =
                                g2[size_t(pr(pr(p - nc + 1, q - nc + 1), pr(r - nc + 1, s - nc + 1)) - 1)];
                        else
                            d[i4(p, q, r, s)] = D[i2(p, q)] * D[i2(r, s)] - 0.5 * D[i2(p, s)] * D[i2(r, q)];
                    }
        // The generalised Fock matrix F(p,q) = sum_r h(p,r) D(q,r) + sum_rst (pr|st) d(q,r,s,t).
        lag.assign(size_t(nq) * nq, 0.0);
        for (int q = 0; q < norb; ++q)
            for (int p = 0; p < nq; ++p) {
                double f = 0;
                for (int r = 0; r < nq; ++r) f += h[i2(p, r)] * D[i2(q, r)];
                for (int r = 0; r < norb; ++r)
                    for (int s = 0; s < norb; ++s)
                        for (int t = 0; t < norb; ++t) f += g[i4(p, r, s, t)] * d[i4(q, r, s, t)];
                lag[i2(p, q)] = f;
            }
        // The integral classes.
        const int no2 = norb * (norb + 1) / 2, nv2 = nvir * (nvir + 1) / 2;
        oooo.assign(size_t(no2) * no2, 0.0);
        vooo.assign(size_t(nvir) * no2 * norb, 0.0);
        vvoo.assign(size_t(nv2) * no2, 0.0);
        vovo.assign(size_t(nvir) * nvir * no2, 0.0);
        for (int i = 1; i <= norb; ++i)
            for (int j = 1; j <= i; ++j) {
                const size_t c = size_t(pr(i, j) - 1);
                for (int k = 1; k <= norb; ++k)
                    for (int l = 1; l <= k; ++l)
                        oooo[size_t(pr(k, l) - 1) + no2 * c] = g[i4(k - 1, l - 1, i - 1, j - 1)];
                for (int m = 1; m <= norb; ++m)
                    for (int a = 1; a <= nvir; ++a)
                        vooo[size_t(a - 1) + size_t(nvir) * (c * norb + m - 1)] =
                            g[i4(norb + a - 1, m - 1, i - 1, j - 1)];
                for (int a = 1; a <= nvir; ++a)
                    for (int b = 1; b <= a; ++b)
                        vvoo[size_t(pr(a, b) - 1) + nv2 * c] = g[i4(norb + a - 1, norb + b - 1, i - 1, j - 1)];
                for (int b = 1; b <= nvir; ++b)
                    for (int a = 1; a <= nvir; ++a)
                        vovo[size_t(a - 1) + size_t(nvir) * (b - 1) + size_t(nvir) * nvir * c] =
                            g[i4(norb + a - 1, i - 1, norb + b - 1, j - 1)];
            }
    }
    // K from the rotation vector x: K(p,q) = x_n, K(q,p) = -x_n for rotation n of upper p, lower q.
    std::vector<double> generator(const std::vector<double>& x) const {
        std::vector<double> k(size_t(nq) * nq, 0.0);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q < nq; ++q) {
                const int32_t r = irot[i2(p, q)];
                if (r > 0) k[i2(p, q)] = x[size_t(r - 1)], k[i2(q, p)] = -x[size_t(r - 1)];
            }
        return k;
    }
    // One index by M: (M.g)(a,q,r,s) = sum_p M(p,a) g(p,q,r,s), at position pos.
    std::vector<double> apply(const std::vector<double>& t, const std::vector<double>& m, int pos) const {
        std::vector<double> out(t.size(), 0.0);
        int idx[4];
        for (idx[3] = 0; idx[3] < nq; ++idx[3])
            for (idx[2] = 0; idx[2] < nq; ++idx[2])
                for (idx[1] = 0; idx[1] < nq; ++idx[1])
                    for (idx[0] = 0; idx[0] < nq; ++idx[0]) {
                        int j[4] = {idx[0], idx[1], idx[2], idx[3]};
                        double v = 0;
                        for (int p = 0; p < nq; ++p) {
                            j[pos] = p;
                            v += m[i2(p, idx[pos])] * t[i4(j[0], j[1], j[2], j[3])];
                        }
                        out[i4(idx[0], idx[1], idx[2], idx[3])] = v;
                    }
        return out;
    }
    // d^2/ds^2 E(exp(sK)) at s = 0, E = sum h'D + 1/2 sum g'd with h' = U^T h U.
    double second(const std::vector<double>& x) const {
        const auto k = generator(x);
        std::vector<double> k2(k.size(), 0.0);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q < nq; ++q)
                for (int r = 0; r < nq; ++r) k2[i2(p, q)] += k[i2(p, r)] * k[i2(r, q)];
        double e = 0;
        for (int a = 0; a < nq; ++a)
            for (int b = 0; b < nq; ++b) {
                double v = 0;
                for (int p = 0; p < nq; ++p) {
                    v += k2[i2(p, a)] * h[i2(p, b)] + h[i2(a, p)] * k2[i2(p, b)];
                    for (int q = 0; q < nq; ++q) v += 2 * k[i2(p, a)] * h[i2(p, q)] * k[i2(q, b)];
                }
                e += v * D[i2(a, b)];
            }
        double e2 = 0;
        auto contract = [&](const std::vector<double>& t, double w) {
            for (size_t i = 0; i < t.size(); ++i) e2 += w * t[i] * d[i];
        };
        for (int pos = 0; pos < 4; ++pos) contract(apply(g, k2, pos), 1.0);
        for (int p1 = 0; p1 < 4; ++p1) {
            const auto once = apply(g, k, p1);
            for (int p2 = p1 + 1; p2 < 4; ++p2) contract(apply(once, k, p2), 2.0);
        }
        return e + 0.5 * e2;
    }
    // The coefficient of s t in E(exp(sB) exp(tA)), B and A the generators of xb and xa: the
    // derivative along xa of the gradient along xb taken in the rotated orbitals.
    double mixed(const std::vector<double>& xb, const std::vector<double>& xa) const {
        const auto b = generator(xb), a = generator(xa);
        std::vector<double> ba(b.size(), 0.0);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q < nq; ++q)
                for (int r = 0; r < nq; ++r) ba[i2(p, q)] += b[i2(p, r)] * a[i2(r, q)];
        double e = 0;
        for (int x = 0; x < nq; ++x)
            for (int y = 0; y < nq; ++y) {
                double v = 0;
                for (int p = 0; p < nq; ++p) {
                    v += ba[i2(p, x)] * h[i2(p, y)] + h[i2(x, p)] * ba[i2(p, y)];
                    for (int q = 0; q < nq; ++q)
                        v += (b[i2(p, x)] * a[i2(q, y)] + a[i2(p, x)] * b[i2(q, y)]) * h[i2(p, q)];
                }
                e += v * D[i2(x, y)];
            }
        double e2 = 0;
        auto contract = [&](const std::vector<double>& t) {
            for (size_t i = 0; i < t.size(); ++i) e2 += t[i] * d[i];
        };
        for (int pos = 0; pos < 4; ++pos) contract(apply(g, ba, pos));
        for (int p1 = 0; p1 < 4; ++p1) {
            const auto once = apply(g, b, p1);
            for (int p2 = 0; p2 < 4; ++p2)
                if (p2 != p1) contract(apply(once, a, p2));
        }
        return e + 0.5 * e2;
    }
    McOrbHessian hessian() const {
        McOrbHessian t;
        t.ncore = nc, t.nact = na, t.nqmt = nq, t.num = nq, t.nrot = nrot;
        t.irot = irot.data();
        static thread_local std::vector<double> hp;
        hp.assign(size_t(nq) * (nq + 1) / 2, 0.0);
        for (int p = 1; p <= nq; ++p)
            for (int q = 1; q <= p; ++q) hp[size_t(pr(p, q) - 1)] = h[i2(p - 1, q - 1)];
        t.h = hp.data();
        t.lag = lag.data();
        t.d1 = d1.data();
        t.g2 = g2.data();
        t.ints.norb = norb, t.ints.nvir = nvir;
        t.ints.oooo = oooo.data(), t.ints.vooo = vooo.data(), t.ints.vvoo = vvoo.data(), t.ints.vovo = vovo.data();
        return t;
    }
};

}  // namespace

// The product with the orbital Hessian: row r is half the mixed second derivative of
// E(exp(sB_r) exp(tA)) in s and t, B_r the generator of rotation r and A that of the trial vector
// (the derivative of the gradient taken in the rotated orbitals; its symmetric part is the
// energy's second derivative), with and without core and virtual orbitals.
TEST(CpmcKernels, OrbitalHessianProductIsTheSecondDerivative) {
    struct Case {
        int nc, na, nv;
    };
    for (const Case& c : {Case{1, 2, 3}, Case{2, 3, 1}, Case{0, 3, 2}, Case{1, 3, 0}}) {
        OrbFixture f(c.nc, c.na, c.nv, 17);
        const int nr = f.nrot, nv = 2;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> trial(size_t(nv) * nr);
        for (double& v : trial) v = u(rng);
        std::vector<double> prod(size_t(nv) * nr, 9.0);
        hsmltp(f.hessian(), trial.data(), prod.data(), nv);
        double scale = 0, dmax = 0;
        for (int e = 0; e < nv; ++e) {
            std::vector<double> v(static_cast<size_t>(nr));
            for (int r = 0; r < nr; ++r) v[size_t(r)] = trial[size_t(e) + size_t(nv) * r];
            for (int r = 0; r < nr; ++r) {
                std::vector<double> unit(static_cast<size_t>(nr), 0.0);
                unit[size_t(r)] = 1;
                const double want = 0.5 * f.mixed(unit, v), got = prod[size_t(e) + size_t(nv) * r];
                scale = std::max(scale, std::fabs(want));
                dmax = std::max(dmax, std::fabs(got - want));
            }
        }
        EXPECT_LT(dmax, 1e-12 * std::max(scale, 1.0)) << c.nc << " " << c.na << " " << c.nv;
        // Without the one-electron part only the two-electron couplings are left.
        std::vector<double> part(prod.size());
        hsmltp(f.hessian(), trial.data(), part.data(), nv, false);
        double moved = 0;
        for (size_t i = 0; i < part.size(); ++i) moved = std::max(moved, std::fabs(part[i] - prod[i]));
        EXPECT_GT(moved, 1e-3);
        // Three processes over the shared counters, each owning a block of the columns of every
        // class, taking its own columns first and then the others' that are left: their shares
        // (the one-electron part on the master only) add up to the product.
        {
            constexpr int np = 3;
            const McOrbHessian t = f.hessian();
            const McColumnSweep mem = memory_sweep(t.ints);
            std::array<int, 5> ncol{};
            for (int k = 1; k <= 4; ++k) {
                int lo = 0, hi = 0;
                mem.range(k, 0, lo, hi);
                ncol[size_t(k)] = hi;
            }
            std::array<std::array<std::atomic<int64_t>, np>, 5> taken{};
            std::array<std::vector<double>, np> share;
            std::vector<std::thread> threads;
            for (int me = 0; me < np; ++me)
                threads.emplace_back([&, me] {
                    McColumnSweep sw = mem;
                    sw.nproc = np, sw.me = me, sw.master = me == 0;
                    sw.range = [&](int k, int owner, int& jlo, int& jhi) {
                        const ItemRange r = block_range(ncol[size_t(k)], np, owner);
                        jlo = r.first, jhi = r.last;
                    };
                    sw.next = [&](int k, int owner) { return taken[size_t(k)][size_t(owner)]++; };
                    share[size_t(me)].assign(prod.size(), 5.0);
                    hsmltp(t, sw, trial.data(), share[size_t(me)].data(), nv, me == 0);
                });
            for (std::thread& th : threads) th.join();
            double apart = 0;
            for (size_t i = 0; i < prod.size(); ++i) {
                double sum = 0;
                for (const auto& sh : share) sum += sh[i];
                apart = std::max(apart, std::fabs(sum - prod[i]) / std::max(1.0, std::fabs(prod[i])));
            }
            EXPECT_LT(apart, 1e-13);
            // Without virtual orbitals the three classes with virtual rows are empty: none taken.
            for (int k = 1; k <= (c.nv > 0 ? 4 : 1); ++k)
                for (int r = 0; r < np; ++r) {
                    const ItemRange own = block_range(ncol[size_t(k)], np, r);
                    EXPECT_GE(taken[size_t(k)][size_t(r)].load(), own.last - own.first + 1) << "class " << k;
                }
        }
        // One table for many products: the row blocks of three processes, each formed from the
        // same table and zero outside its rows, add up to the product.
        {
            const McOrbProduct op(f.hessian());
            std::vector<double> sum(prod.size(), 0.0), blockp(prod.size(), 7.0);
            for (int me = 0; me < 3; ++me) {
                const ItemRange rows = block_range(nr, 3, me);
                op.apply(trial.data(), blockp.data(), nv, true, rows.first, rows.last);
                for (int r = 1; r <= nr; ++r)
                    for (int e = 0; e < nv; ++e) {
                        const double v = blockp[size_t(e) + size_t(nv) * (r - 1)];
                        if (r < rows.first || r > rows.last) { EXPECT_EQ(v, 0.0); }
                        sum[size_t(e) + size_t(nv) * (r - 1)] += v;
                    }
            }
            for (size_t i = 0; i < sum.size(); ++i) EXPECT_NEAR(sum[i], prod[i], 1e-13 * std::max(1.0, std::fabs(prod[i])));
        }
        // The diagonal is the product's on unit vectors.
        std::vector<double> diag(static_cast<size_t>(nr)), unit(static_cast<size_t>(nr)), col(static_cast<size_t>(nr));
        orbital_diagonal(f.hessian(), diag.data());
        for (int r = 0; r < nr; ++r) {
            std::fill(unit.begin(), unit.end(), 0.0);
            unit[size_t(r)] = 1;
            hsmltp(f.hessian(), unit.data(), col.data(), 1);
            EXPECT_NEAR(diag[size_t(r)], col[size_t(r)], 1e-13 * std::max(1.0, std::fabs(col[size_t(r)])));
        }
    }
}

// With rotations between active orbitals (the rotations between the spaces of an ORMAS wave
// function, here every active pair of the spaces given by their first orbitals), the product and
// its diagonal are still the exact second derivative.
TEST(CpmcKernels, OrbitalHessianProductWithActiveActiveRotations) {
    struct Case {
        int nc, nv;
        std::vector<int> mstart;
    };
    for (const Case& c : {Case{1, 2, {1, 3, 5}}, Case{2, 1, {1, 2, 4}}, Case{0, 2, {1, 2, 3, 4}}, Case{1, 0, {1, 3, 4}}}) {
        const int na = c.mstart.back() - 1;
        SCOPED_TRACE(testing::Message() << c.nc << " core, " << na << " active, " << c.nv << " virtual");
        OrbFixture f(c.nc, na, c.nv, 23);
        auto space = [&](int t) {
            int s = 0;
            while (t >= c.mstart[size_t(s + 1)]) ++s;
            return s;
        };
        for (int p = 2; p <= na; ++p)
            for (int q = 1; q < p; ++q)
                if (space(p) != space(q)) {
                    ++f.nrot;
                    f.irot[f.i2(c.nc + p - 1, c.nc + q - 1)] = f.nrot;
                    f.irot[f.i2(c.nc + q - 1, c.nc + p - 1)] = -f.nrot;
                }
        const int nr = f.nrot, nv = 2;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> trial(size_t(nv) * nr);
        for (double& v : trial) v = u(rng);
        std::vector<double> prod(size_t(nv) * nr, 9.0), diag(static_cast<size_t>(nr));
        hsmltp(f.hessian(), trial.data(), prod.data(), nv);
        orbital_diagonal(f.hessian(), diag.data());
        for (int r = 0; r < nr; ++r) {
            std::vector<double> unit(static_cast<size_t>(nr), 0.0);
            unit[size_t(r)] = 1;
            for (int e = 0; e < nv; ++e) {
                std::vector<double> v(static_cast<size_t>(nr));
                for (int q = 0; q < nr; ++q) v[size_t(q)] = trial[size_t(e) + size_t(nv) * q];
                EXPECT_NEAR(prod[size_t(e) + size_t(nv) * r], 0.5 * f.mixed(unit, v), 1e-11) << "rotation " << r;
            }
            EXPECT_NEAR(diag[size_t(r)], 0.5 * f.mixed(unit, unit), 1e-11) << "diagonal " << r;
        }
    }
}

// Determinant counts and the string-table words of the determinant CASSCF spaces.
TEST(CpmcSetup, DeterminantCountsAndWorkWords) {
    struct Case {
        const char* what;
        int num, nact, na, nb, nirred;
        int64_t nstra, nstrb, ndets, iwrk;
    };
    // iwrk = NB + 3 NSTRA + H^2 + 3 NA + 5 SA + NIRRED (NIRRED + SA + 6) + NSTRB (SB + 4) + 45.
    const std::vector<Case> cases = {
        {"water CAS(4,4)", 19, 4, 2, 2, 1, 6, 6, 36, 2 + 18 + 361 + 6 + 20 + 11 + 48 + 45},
        {"triplet CH2 CAS(6,6)", 19, 6, 4, 2, 4, 15, 15, 225, 2 + 45 + 441 + 12 + 40 + 4 * 18 + 15 * 12 + 45},
        {"CAS(2,2), pairs above NUM", 2, 2, 1, 1, 2, 2, 2, 4, 1 + 6 + 9 + 3 + 5 + 2 * 9 + 2 * 5 + 45},
    };
    for (const Case& c : cases) {
        const DetCounts d = matmc2(c.num, c.nact, c.na, c.nb, c.nirred);
        EXPECT_EQ(d.nstra, c.nstra) << c.what;
        EXPECT_EQ(d.nstrb, c.nstrb) << c.what;
        EXPECT_EQ(d.ndets, c.ndets) << c.what;
        EXPECT_EQ(d.iwrk, c.iwrk) << c.what;
    }
}

// The check-run tables: constant and scalable words for 1 to 16 processes.
TEST_F(CpmcFiles, CheckRunMemoryTables) {
    cpchk1(5000000, 1, 9, 36);
    cpchk2(3000000, 1, 6, 9, 36, 20);
    const std::string out = printed();
    EXPECT_NE(out.find("\n SETTING UP RIGHT-HAND SIDE OF CPMCHF EQUATIONS.\n FOLLOWING TABLE ILLUSTRATES MEMORY "
                       "REQUIREMENTS.\n\n           CONSTANT       SCALABLE      TOTAL\n # CPUS   REPLICATED     "
                       "REPLICATED     MWORDS\n ------   ----------     ----------     ------\n"
                       "    1        4999604            396        5\n"
                       "    2        4999604            198        5\n"
                       "    4        4999604             99        5\n"
                       "    8        4999604             55        5\n"
                       "   16        4999604             33        5\n"),
              std::string::npos)
        << out;
    // Above L3 local words the solver holds one more vector per response set.
    EXPECT_NE(out.find("\n SOLVING CPMCHF EQUATIONS USING CG ALGORITHM.\n FOLLOWING TABLE ILLUSTRATES MEMORY "
                       "REQUIREMENTS.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    1        2999172            828        3\n"
                       "    2        2999208            396        3\n"
                       "    4        2999208            198        3\n"),
              std::string::npos)
        << out;
}

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

namespace {

// The active Hamiltonian over a determinant space from h1 (packed over active pairs) and h2
// (packed over pairs of pairs), element by element from the Slater rules of the determinant CI.
std::vector<double> det_matrix(const DetSpace& sp, const std::vector<double>& h1, const std::vector<double>& h2) {
    const int na = sp.nact, nd = sp.ndet;
    std::vector<double> m(size_t(nd) * nd, 0.0);
    auto strings = [&](int nel, int nstr) {
        std::vector<std::vector<int32_t>> s;
        std::vector<int32_t> cur(static_cast<size_t>(nel));
        for (int k = 0; k < nel; ++k) cur[size_t(k)] = k + 1;
        for (int i = 0; i < nstr; ++i) {
            s.push_back(cur);
            if (nel > 0) advncp(cur.data(), nel, na);
        }
        return s;
    };
    const auto as = strings(sp.na, sp.nstra), bs = strings(sp.nb, sp.nstrb);
    for (int ia = 1; ia <= sp.nstra; ++ia)
        for (int ib = 1; ib <= sp.nstrb; ++ib)
            for (int ja = 1; ja <= sp.nstra; ++ja)
                for (int jb = 1; jb <= sp.nstrb; ++jb) {
                    const int64_t i = sp.at(ia, ib), j = sp.at(ja, jb);
                    double e = 0;
                    int kind, pair, sign;
                    helem(h1.data(), h2.data(), na, sp.na, sp.nb, as[size_t(ia - 1)].data(), bs[size_t(ib - 1)].data(),
                          as[size_t(ja - 1)].data(), bs[size_t(jb - 1)].data(), 0, int(i), int(j), nullptr, e, kind,
                          pair, sign);
                    m[size_t(i) + size_t(nd) * j] = e;
                }
    return m;
}

// The CAS Hamiltonian of a fixture as an explicit determinant matrix: the core energy, the core
// Fock operator over the active orbitals and the active integrals, all formed from full integral
// tensors (h nq x nq, g nq^4), so that the same code gives the first-order change of the matrix
// from the first-order change of the tensors.
struct CasMatrix {
    const OrbFixture& f;
    DetSpaceStore st;
    std::vector<int32_t> orbsym;
    int nea, neb;
    CasMatrix(const OrbFixture& fx, int na_el, int nb_el) : f(fx), nea(na_el), neb(nb_el) {
        orbsym.assign(size_t(f.na), 1);
        make_detspace(st, orbsym.data(), f.na, nea, neb, 0, 1);
    }
    std::vector<double> build(const std::vector<double>& h, const std::vector<double>& g) const {
        const DetSpace& sp = st.sp;
        const int nc = f.nc, na = f.na, nq = f.nq;
        auto H = [&](int p, int q) { return h[f.i2(p, q)]; };
        auto G = [&](int p, int q, int r, int s) { return g[f.i4(p, q, r, s)]; };
        double ecore = 0;
        for (int c = 0; c < nc; ++c) {
            ecore += 2 * H(c, c);
            for (int e = 0; e < nc; ++e) ecore += 2 * G(c, c, e, e) - G(c, e, e, c);
        }
        const int n2 = na * (na + 1) / 2;
        std::vector<double> h1(static_cast<size_t>(n2)), h2(size_t(n2) * (n2 + 1) / 2);
        for (int t = 1; t <= na; ++t)
            for (int u = 1; u <= t; ++u) {
                double v = H(nc + t - 1, nc + u - 1);
                for (int c = 0; c < nc; ++c) v += 2 * G(nc + t - 1, nc + u - 1, c, c) - G(nc + t - 1, c, c, nc + u - 1);
                h1[size_t(OrbFixture::pr(t, u) - 1)] = v;
                for (int v2 = 1; v2 <= na; ++v2)
                    for (int w = 1; w <= v2; ++w)
                        if (OrbFixture::pr(t, u) >= OrbFixture::pr(v2, w))
                            h2[size_t(OrbFixture::pr(OrbFixture::pr(t, u), OrbFixture::pr(v2, w)) - 1)] =
                                G(nc + t - 1, nc + u - 1, nc + v2 - 1, nc + w - 1);
            }
        (void)nq;
        auto m = det_matrix(sp, h1, h2);
        for (int i = 0; i < sp.ndet; ++i) m[size_t(i) + size_t(sp.ndet) * i] += ecore;
        return m;
    }
    // The first-order change of h and g under the generator K of x.
    void change(const std::vector<double>& x, std::vector<double>& dh, std::vector<double>& dg) const {
        const int nq = f.nq;
        const auto k = f.generator(x);
        dh.assign(f.h.size(), 0.0);
        for (int a = 0; a < nq; ++a)
            for (int b = 0; b < nq; ++b)
                for (int p = 0; p < nq; ++p)
                    dh[f.i2(a, b)] += k[f.i2(p, a)] * f.h[f.i2(p, b)] + f.h[f.i2(a, p)] * k[f.i2(p, b)];
        dg.assign(f.g.size(), 0.0);
        for (int pos = 0; pos < 4; ++pos) {
            const auto one = f.apply(f.g, k, pos);
            for (size_t e = 0; e < dg.size(); ++e) dg[e] += one[e];
        }
    }
};

std::vector<double> times(const std::vector<double>& m, const std::vector<double>& v) {
    const size_t n = v.size();
    std::vector<double> out(n, 0.0);
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i) out[i] += m[i + n * j] * v[j];
    return out;
}

}  // namespace

// The CI blocks of the Hessian product against the explicit determinant matrices: the CI-CI
// block (H - E) X + 0.5 <c0|X> c0, the CI-orbital coupling dH/dkappa c0 and the orbital-CI
// coupling <X|dH/dkappa_n|c0>, for equal and unequal alpha and beta counts.
TEST(CpmcKernels, CiHessianProductMatchesTheDeterminantMatrices) {
    struct Case {
        int nc, na, nv, nea, neb;
    };
    for (const Case& c : {Case{1, 2, 2, 1, 1}, Case{1, 3, 2, 2, 1}, Case{0, 3, 1, 2, 2}, Case{2, 3, 0, 2, 1}}) {
        OrbFixture f(c.nc, c.na, c.nv, 29);
        CasMatrix cm(f, c.nea, c.neb);
        const DetSpace& sp = cm.st.sp;
        const int nd = sp.ndet, nr = f.nrot, nresp = 2;
        std::vector<double> hm = cm.build(f.h, f.g), vec = hm, w(static_cast<size_t>(nd));
        int lwork = 4 * nd + 8, info = 0;
        std::vector<double> work(static_cast<size_t>(lwork));
        dsyev_("V", "L", &nd, vec.data(), &nd, w.data(), work.data(), &lwork, &info);
        ASSERT_EQ(info, 0);
        std::vector<double> c0(vec.begin(), vec.begin() + nd);
        const double e0 = w[0];
        // The spin-flip parity of the reference, given to the trial vectors as well.
        int spin = 0;
        if (c.nea == c.neb)
            for (int ia = 1; ia <= sp.nstra; ++ia)
                for (int ib = 1; ib < ia; ++ib)
                    if (std::fabs(c0[size_t(sp.at(ia, ib))] + c0[size_t(sp.at(ib, ia))]) < 1e-8 &&
                        std::fabs(c0[size_t(sp.at(ia, ib))]) > 1e-6)
                        spin = 1;
        std::mt19937 rng(41);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> kap(size_t(nresp) * nr), x(size_t(nresp) * nd);
        for (double& v : kap) v = u(rng);
        for (double& v : x) v = u(rng);
        if (c.nea == c.neb)
            for (int r = 0; r < nresp; ++r)
                for (int ia = 1; ia <= sp.nstra; ++ia)
                    for (int ib = 1; ib <= ia; ++ib) {
                        double& a = x[size_t(r) + size_t(nresp) * sp.at(ia, ib)];
                        double& b = x[size_t(r) + size_t(nresp) * sp.at(ib, ia)];
                        const double s = spin ? -1.0 : 1.0, m = 0.5 * (a + s * b);
                        a = m, b = s * m;
                    }
        McCiHessian t;
        t.sp = &sp, t.c0 = c0.data(), t.spin = spin;
        // ecore_minus_e carries the core energy of the matrix's diagonal, less E.
        std::vector<double> zero_h(f.h.size(), 0.0), zero_g(f.g.size(), 0.0);
        double ecore = 0;
        for (int k = 0; k < f.nc; ++k) {
            ecore += 2 * f.h[f.i2(k, k)];
            for (int l = 0; l < f.nc; ++l) ecore += 2 * f.g[f.i4(k, k, l, l)] - f.g[f.i4(k, l, l, k)];
        }
        t.ecore_minus_e = ecore - e0;
        t.orb = f.hessian();
        std::vector<double> sigma(size_t(nresp) * nd, 7.0), orb(size_t(nresp) * nr, 0.0);
        hsmltc(t, kap.data(), x.data(), sigma.data(), orb.data(), nresp);
        double dmax = 0, scale = 1;
        for (int r = 0; r < nresp; ++r) {
            std::vector<double> xr(static_cast<size_t>(nd)), kr(static_cast<size_t>(nr));
            for (int d = 0; d < nd; ++d) xr[size_t(d)] = x[size_t(r) + size_t(nresp) * d];
            for (int n = 0; n < nr; ++n) kr[size_t(n)] = kap[size_t(r) + size_t(nresp) * n];
            std::vector<double> dh, dg;
            cm.change(kr, dh, dg);
            const auto dhm = cm.build(dh, dg);
            // The core energy of dh, dg sits on the diagonal of dhm already.
            const auto hx = times(hm, xr), dc = times(dhm, c0);
            double ov = 0;
            for (int d = 0; d < nd; ++d) ov += c0[size_t(d)] * xr[size_t(d)];
            for (int d = 0; d < nd; ++d) {
                const double want = hx[size_t(d)] - e0 * xr[size_t(d)] + 0.5 * ov * c0[size_t(d)] + dc[size_t(d)];
                dmax = std::max(dmax, std::fabs(sigma[size_t(r) + size_t(nresp) * d] - want));
                scale = std::max(scale, std::fabs(want));
            }
            for (int n = 0; n < nr; ++n) {
                std::vector<double> unit(static_cast<size_t>(nr), 0.0);
                unit[size_t(n)] = 1;
                cm.change(unit, dh, dg);
                const auto dn = times(cm.build(dh, dg), c0);
                double want = 0;
                for (int d = 0; d < nd; ++d) want += xr[size_t(d)] * dn[size_t(d)];
                dmax = std::max(dmax, std::fabs(orb[size_t(r) + size_t(nresp) * n] - want));
                scale = std::max(scale, std::fabs(want));
            }
        }
        EXPECT_LT(dmax, 1e-11 * scale) << c.nc << " " << c.na << " " << c.nv << " " << c.nea << " " << c.neb;
    }
}

// The same CI blocks over ORMAS spaces of the active orbitals, with the rotations between the
// spaces added to the rotation index, against the Hamiltonian matrices of the ORMAS determinants
// from the Slater rules: every CI-CI, CI-orbital and orbital-CI element, also of the
// inter-space rotations.
TEST(CpmcKernels, OrmasCiHessianProductMatchesTheOrmasMatrices) {
    struct Case {
        const char* what;
        int nc, nv, nea, neb;
        std::vector<int32_t> mstart, mine, maxe;
    };
    const Case cases[] = {
        {"three spaces, 2+2 in 6", 1, 1, 2, 2, {1, 3, 5, 7}, {2, 1, 0}, {4, 3, 1}},
        {"two spaces, 3+2 in 5", 1, 2, 3, 2, {1, 3, 6}, {3, 0}, {4, 2}},
        {"three spaces, no core, 2+1 in 6", 0, 1, 2, 1, {1, 2, 4, 7}, {1, 1, 0}, {2, 2, 1}},
        {"one space, 2+2 in 4", 1, 1, 2, 2, {1, 5}, {4}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int na = c.mstart.back() - 1, ns = int(c.mine.size());
        OrbFixture f(c.nc, na, c.nv, 53);
        // The rotations between active orbitals of different spaces.
        auto space = [&](int t) {
            int s = 0;
            while (t >= c.mstart[size_t(s + 1)]) ++s;
            return s;
        };
        for (int p = 2; p <= na; ++p)
            for (int q = 1; q < p; ++q)
                if (space(p) != space(q)) {
                    ++f.nrot;
                    f.irot[f.i2(c.nc + p - 1, c.nc + q - 1)] = f.nrot;
                    f.irot[f.i2(c.nc + q - 1, c.nc + p - 1)] = -f.nrot;
                }
        OrTables tab;
        {
            const size_t m = static_cast<size_t>(ns);
            std::vector<int32_t> norb(m), mine = c.mine, maxe = c.maxe, mina(m), maxa(m), minb(m), maxb(m),
                orbsym(static_cast<size_t>(na), 1);
            for (int i = 0; i < ns; ++i) norb[size_t(i)] = c.mstart[size_t(i + 1)] - c.mstart[size_t(i)];
            fccheck(6, false, ns, norb.data(), mine.data(), maxe.data(), mina.data(), maxa.data(), minb.data(),
                    maxb.data(), c.nea, c.neb);
            maktabs(6, false, ns, c.nea, c.neb, c.mstart.data(), mina.data(), maxa.data(), minb.data(), maxb.data(),
                    mine.data(), maxe.data(), orbsym.data(), na, 0, 1, false, tab);
        }
        OrSpace sp(tab);
        const int nd = int(sp.ndet()), nr = f.nrot, nresp = 2;
        // The ORMAS Hamiltonian of full tensors h, g: core energy, core Fock operator, integrals.
        auto matrix = [&](const std::vector<double>& h, const std::vector<double>& g) {
            auto H = [&](int p, int q) { return h[f.i2(p, q)]; };
            auto G = [&](int p, int q, int r, int s) { return g[f.i4(p, q, r, s)]; };
            double ecore = 0;
            for (int k = 0; k < c.nc; ++k) {
                ecore += 2 * H(k, k);
                for (int l = 0; l < c.nc; ++l) ecore += 2 * G(k, k, l, l) - G(k, l, l, k);
            }
            const int n2 = na * (na + 1) / 2;
            std::vector<double> h1(static_cast<size_t>(n2)), h2(size_t(n2) * (n2 + 1) / 2);
            for (int t = 1; t <= na; ++t)
                for (int u = 1; u <= t; ++u) {
                    const int T = c.nc + t - 1, U = c.nc + u - 1;
                    double v = H(T, U);
                    for (int k = 0; k < c.nc; ++k) v += 2 * G(T, U, k, k) - G(T, k, k, U);
                    h1[size_t(OrbFixture::pr(t, u) - 1)] = v;
                    for (int v2 = 1; v2 <= na; ++v2)
                        for (int w = 1; w <= v2; ++w)
                            if (OrbFixture::pr(t, u) >= OrbFixture::pr(v2, w))
                                h2[size_t(OrbFixture::pr(OrbFixture::pr(t, u), OrbFixture::pr(v2, w)) - 1)] =
                                    G(T, U, c.nc + v2 - 1, c.nc + w - 1);
                }
            std::vector<double> m(size_t(nd) * nd);
            std::vector<int32_t> ai(size_t(c.nea) + 1), bi(size_t(c.neb) + 1), aj(ai.size()), bj(bi.size());
            for (int i = 0; i < nd; ++i) {
                sp.strings_of(i, ai.data(), bi.data());
                for (int j = 0; j < nd; ++j) {
                    sp.strings_of(j, aj.data(), bj.data());
                    double e = 0;
                    int kind, pair, sign;
                    helem(h1.data(), h2.data(), na, c.nea, c.neb, ai.data(), bi.data(), aj.data(), bj.data(), 0, i, j,
                          nullptr, e, kind, pair, sign);
                    m[size_t(i) + size_t(nd) * j] = e + (i == j ? ecore : 0.0);
                }
            }
            return m;
        };
        auto change = [&](const std::vector<double>& x, std::vector<double>& dh, std::vector<double>& dg) {
            const int nq = f.nq;
            const auto k = f.generator(x);
            dh.assign(f.h.size(), 0.0);
            for (int a = 0; a < nq; ++a)
                for (int b = 0; b < nq; ++b)
                    for (int p = 0; p < nq; ++p)
                        dh[f.i2(a, b)] += k[f.i2(p, a)] * f.h[f.i2(p, b)] + f.h[f.i2(a, p)] * k[f.i2(p, b)];
            dg.assign(f.g.size(), 0.0);
            for (int pos = 0; pos < 4; ++pos) {
                const auto one = f.apply(f.g, k, pos);
                for (size_t e = 0; e < dg.size(); ++e) dg[e] += one[e];
            }
        };
        std::vector<double> hm = matrix(f.h, f.g), vec = hm, w(static_cast<size_t>(nd));
        int lwork = 4 * nd + 8, info = 0;
        std::vector<double> work(static_cast<size_t>(lwork));
        dsyev_("V", "L", &nd, vec.data(), &nd, w.data(), work.data(), &lwork, &info);
        ASSERT_EQ(info, 0);
        std::vector<double> c0(vec.begin(), vec.begin() + nd);
        const double e0 = w[0];
        std::mt19937 rng(43);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> kap(size_t(nresp) * nr), x(size_t(nresp) * nd);
        for (double& v : kap) v = u(rng);
        for (double& v : x) v = u(rng);
        double ecore = 0;
        for (int k = 0; k < f.nc; ++k) {
            ecore += 2 * f.h[f.i2(k, k)];
            for (int l = 0; l < f.nc; ++l) ecore += 2 * f.g[f.i4(k, k, l, l)] - f.g[f.i4(k, l, l, k)];
        }
        McOrCiHessian t;
        t.sp = &sp, t.c0 = c0.data(), t.ecore_minus_e = ecore - e0;
        t.orb = f.hessian();
        std::vector<double> sigma(size_t(nresp) * nd, 7.0), orb(size_t(nresp) * nr, 0.5);
        hsscx1(t, kap.data(), x.data(), sigma.data(), orb.data(), nresp);
        for (int r = 0; r < nresp; ++r) {
            std::vector<double> xr(static_cast<size_t>(nd)), kr(static_cast<size_t>(nr));
            for (int d = 0; d < nd; ++d) xr[size_t(d)] = x[size_t(r) + size_t(nresp) * d];
            for (int n = 0; n < nr; ++n) kr[size_t(n)] = kap[size_t(r) + size_t(nresp) * n];
            std::vector<double> dh, dg;
            change(kr, dh, dg);
            const auto hx = times(hm, xr), dc = times(matrix(dh, dg), c0);
            double ov = 0;
            for (int d = 0; d < nd; ++d) ov += c0[size_t(d)] * xr[size_t(d)];
            for (int d = 0; d < nd; ++d)
                EXPECT_NEAR(sigma[size_t(r) + size_t(nresp) * d],
                            hx[size_t(d)] - e0 * xr[size_t(d)] + 0.5 * ov * c0[size_t(d)] + dc[size_t(d)], 1e-11)
                    << "response " << r << " determinant " << d;
            for (int n = 0; n < nr; ++n) {
                std::vector<double> unit(static_cast<size_t>(nr), 0.0);
                unit[size_t(n)] = 1;
                change(unit, dh, dg);
                const auto dn = times(matrix(dh, dg), c0);
                double want = 0.5;
                for (int d = 0; d < nd; ++d) want += xr[size_t(d)] * dn[size_t(d)];
                EXPECT_NEAR(orb[size_t(r) + size_t(nresp) * n], want, 1e-11) << "response " << r << " rotation " << n;
            }
        }
    }
}

namespace {

// Lowest eigenvectors of a symmetric matrix, and the spin-flip parity of a vector of a space with
// equal alpha and beta counts (1 when c(ib,ia) = -c(ia,ib)).
void lowest(std::vector<double> m, int n, std::vector<double>& vec, std::vector<double>& val) {
    val.assign(static_cast<size_t>(n), 0.0);
    int lwork = 4 * n + 8, info = 0;
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("V", "L", &n, m.data(), &n, val.data(), work.data(), &lwork, &info);
    vec = m;
}
int parity(const DetSpace& sp, const double* c) {
    for (int ia = 1; ia <= sp.nstra; ++ia)
        for (int ib = 1; ib < ia; ++ib)
            if (std::fabs(c[sp.at(ia, ib)]) > 1e-6) return c[sp.at(ia, ib)] * c[sp.at(ib, ia)] < 0 ? 1 : 0;
    return 0;
}

}  // namespace

// The CI right-hand sides of two averaged states over a range of own determinants against the
// explicit perturbed matrices, with the diagonal, the state-pair couplings and the projections.
TEST(CpmcKernels, DeterminantRightHandSidesAreThePerturbedHamiltonianOnTheStates) {
    struct Case {
        int nact, na, nb;
    };
    for (const Case& c : {Case{3, 2, 1}, Case{3, 1, 1}, Case{4, 2, 2}}) {
        std::vector<int32_t> orbsym(static_cast<size_t>(c.nact), 1);
        DetSpaceStore st;
        make_detspace(st, orbsym.data(), c.nact, c.na, c.nb, 0, 1);
        const DetSpace& sp = st.sp;
        const int nd = sp.ndet, n2 = c.nact * (c.nact + 1) / 2, n4 = n2 * (n2 + 1) / 2, ncoord = 3, nw = 2;
        std::mt19937 rng(13);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> h1(static_cast<size_t>(n2)), h2(static_cast<size_t>(n4));
        std::vector<double> h1x(size_t(ncoord) * n2), h2x(size_t(ncoord) * n4), ecx(static_cast<size_t>(ncoord));
        for (auto* v : {&h1, &h2, &h1x, &h2x, &ecx})
            for (double& e : *v) e = u(rng);
        const double ecore = -3.5;
        std::vector<double> vec, val;
        lowest(det_matrix(sp, h1, h2), nd, vec, val);
        const std::vector<double> cv(vec.begin(), vec.begin() + size_t(nd) * nw);
        const double w[2] = {0.75, 0.25}, e[2] = {val[0] + ecore, val[1] + ecore};
        const int spin[2] = {parity(sp, cv.data()), parity(sp, cv.data() + nd)};
        CiRhsInput in;
        in.sp = &sp, in.ncoord = ncoord, in.nw = nw, in.first = 2, in.last = nd - 1;
        in.h1x = h1x.data(), in.h2x = h2x.data(), in.ecorex = ecx.data(), in.h1 = h1.data(), in.h2 = h2.data();
        in.ecore = ecore, in.c = cv.data(), in.w = w, in.e = e, in.spin = spin;
        const int nloc = in.last - in.first + 1;
        std::vector<double> rhs(size_t(ncoord) * nloc * nw), diag(size_t(nloc) * nw), pairs(3, 9.0),
            proj(size_t(ncoord) * 3);
        jcpdet(in, rhs.data(), diag.data(), pairs.data(), proj.data());
        const auto hm = det_matrix(sp, h1, h2);
        for (int x = 0; x < ncoord; ++x) {
            std::vector<double> a(static_cast<size_t>(n2)), b(static_cast<size_t>(n4));
            for (int p = 0; p < n2; ++p) a[size_t(p)] = h1x[size_t(x) + size_t(ncoord) * p];
            for (int p = 0; p < n4; ++p) b[size_t(p)] = h2x[size_t(x) + size_t(ncoord) * p];
            const auto hx = det_matrix(sp, a, b);
            std::vector<double> full(size_t(nd) * nw);
            for (int k = 0; k < nw; ++k) {
                const std::vector<double> ck(cv.begin() + size_t(nd) * k, cv.begin() + size_t(nd) * (k + 1));
                const auto want = times(hx, ck);
                for (int d = 0; d < nd; ++d)
                    full[size_t(d) + size_t(nd) * k] = want[size_t(d)] + ck[size_t(d)] * ecx[size_t(x)];
                for (int i = 0; i < nloc; ++i)
                    EXPECT_NEAR(rhs[size_t(x) + size_t(ncoord) * (size_t(i) + size_t(nloc) * k)],
                                full[size_t(in.first - 1 + i) + size_t(nd) * k], 1e-12)
                        << c.nact << c.na << c.nb << " x=" << x << " k=" << k << " i=" << i;
            }
            for (int k = 0; k < nw; ++k)
                for (int l = 0; l <= k; ++l) {
                    double want = 0;
                    for (int i = in.first - 1; i < in.last; ++i)
                        want += cv[size_t(i) + size_t(nd) * l] * full[size_t(i) + size_t(nd) * k];
                    EXPECT_NEAR(proj[size_t(x) + size_t(ncoord) * (size_t(k) * (k + 1) / 2 + l)], want, 1e-12);
                }
        }
        for (int k = 0; k < nw; ++k)
            for (int i = 0; i < nloc; ++i) {
                const int d = in.first - 1 + i;
                const double ck = cv[size_t(d) + size_t(nd) * k];
                const double want =
                    hm[size_t(d) + size_t(nd) * d] + ecore - e[k] + (std::fabs(ck) >= 1e-9 ? 0.5 * ck * ck : 0.0);
                EXPECT_NEAR(diag[size_t(i) + size_t(nloc) * k], want, 1e-12);
            }
        EXPECT_NEAR(pairs[0], (w[1] - w[0]) * (e[0] - e[1]), 1e-14);
        EXPECT_EQ(pairs[1], 0.0);
        EXPECT_EQ(pairs[2], 0.0);
    }
}

namespace {

// A CASSCF stationary point on random integrals: the reference is the lowest root of the CAS
// matrix, the densities are its own, and the core-active and occupied-virtual blocks of h (which
// the CAS matrix does not see) are chosen so that the generalised Fock matrix is symmetric over
// every rotation.
struct Stationary {
    OrbFixture f;
    CasMatrix cm;
    std::vector<double> c0;
    double e0 = 0, ecore = 0;
    int spin = 0;
    Stationary(int nc, int na, int nv, int nea, int neb, unsigned seed) : f(nc, na, nv, seed), cm(f, nea, neb) {
        const DetSpace& sp = cm.st.sp;
        const int nd = sp.ndet;
        std::vector<double> vec, val;
        lowest(cm.build(f.h, f.g), nd, vec, val);
        c0.assign(vec.begin(), vec.begin() + nd);
        e0 = val[0];
        if (nea == neb) spin = parity(sp, c0.data());
        densities(f, sp, c0.data());
        make_stationary(f);
        for (int k = 0; k < f.nc; ++k) {
            ecore += 2 * f.h[f.i2(k, k)];
            for (int l = 0; l < f.nc; ++l) ecore += 2 * f.g[f.i4(k, k, l, l)] - f.g[f.i4(k, l, l, k)];
        }
    }
    // Moves the one-electron integrals that the CAS Hamiltonian does not see (virtual-occupied and
    // core-active) so that the generalised Fock matrix of the present densities is symmetric.
    static void make_stationary(OrbFixture& f) {
        f.refresh();
        const int norb = f.norb, na = f.na;
        // Occupied-virtual: F(a,q) = sum_r h(a,r) D(q,r) + e2(a,q) = 0 for every occupied q.
        for (int a = norb; a < f.nq; ++a) {
            std::vector<double> m(size_t(norb) * norb), rhs(static_cast<size_t>(norb));
            for (int q = 0; q < norb; ++q) {
                double one_e = 0;
                for (int r = 0; r < norb; ++r) one_e += f.h[f.i2(a, r)] * f.D[f.i2(q, r)];
                rhs[size_t(q)] = -(f.lag[f.i2(a, q)] - one_e);
                for (int r = 0; r < norb; ++r) m[size_t(q) + size_t(norb) * r] = f.D[f.i2(q, r)];
            }
            solve(m, rhs, norb);
            for (int r = 0; r < norb; ++r) f.h[f.i2(a, r)] = f.h[f.i2(r, a)] = rhs[size_t(r)];
        }
        // Core-active: 2 h(t,c) - sum_u D(t,u) h(c,u) = e2(c,t) - e2(t,c).
        for (int c = 0; c < f.nc; ++c) {
            std::vector<double> m(size_t(na) * na), rhs(static_cast<size_t>(na));
            for (int t = 0; t < na; ++t) {
                const int T = f.nc + t;
                double ftc = 2 * f.h[f.i2(T, c)], fct = 0;
                for (int u = 0; u < na; ++u) fct += f.h[f.i2(c, f.nc + u)] * f.D[f.i2(T, f.nc + u)];
                rhs[size_t(t)] = (f.lag[f.i2(c, T)] - fct) - (f.lag[f.i2(T, c)] - ftc);
                for (int u = 0; u < na; ++u)
                    m[size_t(t) + size_t(na) * u] = (t == u ? 2.0 : 0.0) - f.D[f.i2(T, f.nc + u)];
            }
            solve(m, rhs, na);
            for (int t = 0; t < na; ++t) f.h[f.i2(f.nc + t, c)] = f.h[f.i2(c, f.nc + t)] = rhs[size_t(t)];
        }
        f.refresh();
    }
    // The active densities of the vector c (nv vectors averaged with weights w) in the fixture's
    // packed forms.
    static void densities(OrbFixture& f, const DetSpace& sp, const double* c, int nv = 1, const double* w = nullptr) {
        const int na = f.na;
        const int n = na, n2 = n * n;
        std::vector<double> gam(static_cast<size_t>(n2)), g2(size_t(n2) * n2);
        const double one = 1.0;
        det_two_density(sp, c, nv, w ? w : &one, gam.data(), g2.data());
        auto G = [&](int i, int j, int k, int l) {
            double x = g2[size_t((j - 1) * n + i - 1) * n2 + size_t((k - 1) * n + l - 1)];
            if (j == k) x -= gam[size_t((i - 1) * n + l - 1)];
            return x;
        };
        for (int t = 1; t <= n; ++t)
            for (int u = 1; u <= t; ++u) {
                f.d1[size_t(OrbFixture::pr(t, u) - 1)] = gam[size_t((t - 1) * n + u - 1)];
                for (int v = 1; v <= n; ++v)
                    for (int w = 1; w <= v; ++w)
                        if (OrbFixture::pr(t, u) >= OrbFixture::pr(v, w))
                            f.g2[size_t(OrbFixture::pr(OrbFixture::pr(t, u), OrbFixture::pr(v, w)) - 1)] =
                                (G(t, u, v, w) + G(u, t, v, w) + G(t, u, w, v) + G(u, t, w, v) + G(v, w, t, u) +
                                 G(w, v, t, u) + G(v, w, u, t) + G(w, v, u, t)) /
                                8.0;
            }
    }
    // m x = rhs by elimination (m n x n, column-major), rhs replaced.
    static void solve(std::vector<double> m, std::vector<double>& rhs, int n) {
        for (int c = 0; c < n; ++c) {
            int piv = c;
            for (int r = c + 1; r < n; ++r)
                if (std::fabs(m[size_t(r) + size_t(n) * c]) > std::fabs(m[size_t(piv) + size_t(n) * c])) piv = r;
            for (int e = 0; e < n; ++e) std::swap(m[size_t(c) + size_t(n) * e], m[size_t(piv) + size_t(n) * e]);
            std::swap(rhs[size_t(c)], rhs[size_t(piv)]);
            for (int r = 0; r < n; ++r) {
                if (r == c) continue;
                const double q = m[size_t(r) + size_t(n) * c] / m[size_t(c) + size_t(n) * c];
                for (int e = 0; e < n; ++e) m[size_t(r) + size_t(n) * e] -= q * m[size_t(c) + size_t(n) * e];
                rhs[size_t(r)] -= q * rhs[size_t(c)];
            }
        }
        for (int r = 0; r < n; ++r) rhs[size_t(r)] /= m[size_t(r) + size_t(n) * r];
    }
    McCiHessian ci() const {
        McCiHessian t;
        t.sp = &cm.st.sp, t.c0 = c0.data(), t.spin = spin, t.ecore_minus_e = ecore - e0;
        t.orb = f.hessian();
        return t;
    }
};

}  // namespace

namespace {

// An orthonormal basis of the CI vectors of spin-flip parity `spin` (all of them when the alpha
// and beta counts differ).
std::vector<std::vector<double>> spin_basis(const DetSpace& sp, int spin) {
    const int nd = sp.ndet;
    std::vector<std::vector<double>> basis;
    if (sp.na != sp.nb) {
        for (int i = 0; i < nd; ++i) {
            basis.emplace_back(static_cast<size_t>(nd), 0.0);
            basis.back()[size_t(i)] = 1;
        }
        return basis;
    }
    const double sgn = spin ? -1.0 : 1.0;
    for (int ia = 1; ia <= sp.nstra; ++ia)
        for (int ib = 1; ib <= ia; ++ib) {
            if (ia == ib && spin) continue;
            basis.emplace_back(static_cast<size_t>(nd), 0.0);
            if (ia == ib) {
                basis.back()[size_t(sp.at(ia, ib))] = 1;
            } else {
                basis.back()[size_t(sp.at(ia, ib))] = std::sqrt(0.5);
                basis.back()[size_t(sp.at(ib, ia))] = sgn * std::sqrt(0.5);
            }
        }
    return basis;
}

// The Hessian over the rotations and the CI basis, column by column from the products.
std::vector<double> full_hessian(const McCiHessian& t, const std::vector<std::vector<double>>& basis) {
    const int nr = t.orb.nrot, nd = int(t.sp->ndet), nb = int(basis.size()), n = nr + nb;
    std::vector<double> m(size_t(n) * n);
    for (int j = 0; j < n; ++j) {
        std::vector<double> kap(static_cast<size_t>(nr), 0.0), x(static_cast<size_t>(nd), 0.0);
        if (j < nr)
            kap[size_t(j)] = 1.0;
        else
            x = basis[size_t(j - nr)];
        std::vector<double> po(static_cast<size_t>(nr)), sg(static_cast<size_t>(nd));
        hsmltp(t.orb, kap.data(), po.data(), 1);
        hsmltc(t, kap.data(), x.data(), sg.data(), po.data(), 1);
        for (int i = 0; i < nr; ++i) m[size_t(i) + size_t(n) * j] = po[size_t(i)];
        for (int i = 0; i < nb; ++i) {
            double v = 0;
            for (int d = 0; d < nd; ++d) v += basis[size_t(i)][size_t(d)] * sg[size_t(d)];
            m[size_t(nr + i) + size_t(n) * j] = v;
        }
    }
    return m;
}

}  // namespace

// At a stationary point the orbital and CI blocks form one symmetric Hessian, and the solver's
// responses over the three products equal the direct solution of the assembled system.
TEST(CpmcKernels, StationaryHessianIsSymmetricAndSolved) {
    struct Case {
        int nc, na, nv, nea, neb;
    };
    for (const Case& c : {Case{1, 2, 2, 1, 1}, Case{1, 3, 2, 2, 1}}) {
        Stationary st(c.nc, c.na, c.nv, c.nea, c.neb, 61);
        const OrbFixture& f = st.f;
        const DetSpace& sp = st.cm.st.sp;
        const int nr = f.nrot, nd = sp.ndet;
        const auto basis = spin_basis(sp, st.spin);
        const int nb = int(basis.size()), n = nr + nb;
        // No orbital gradient is left.
        for (int p = 0; p < f.nq; ++p)
            for (int q = 0; q < f.nq; ++q)
                if (f.irot[f.i2(p, q)] > 0) {
                    EXPECT_NEAR(f.lag[f.i2(p, q)] - (p < f.norb ? f.lag[f.i2(q, p)] : 0.0), 0.0, 1e-10)
                        << p << " " << q;
                }
        const McCiHessian t = st.ci();
        const auto m = full_hessian(t, basis);
        double asym = 0, scale = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                asym = std::max(asym, std::fabs(m[size_t(i) + size_t(n) * j] - m[size_t(j) + size_t(n) * i]));
                scale = std::max(scale, std::fabs(m[size_t(i) + size_t(n) * j]));
            }
        EXPECT_LT(asym, 1e-10 * scale) << c.nc << c.na << c.nv;
        // Two perturbations through the solver.
        const int nresp = 2;
        McCpSizes s;
        s.nrot = nr, s.nw = 1, s.npair = 1, s.nresp = nresp, s.ndets = nd, s.first = 1, s.last = nd, s.ndloc = nd;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-1, 1);
        // Right-hand sides inside the space of the basis: b (n x nresp) over the basis, bd over the
        // determinants.
        std::vector<double> b(size_t(n) * nresp), bd(size_t(nd) * nresp, 0.0);
        for (double& v : b) v = u(rng);
        for (int k = 0; k < nresp; ++k)
            for (int i = 0; i < nb; ++i)
                for (int d = 0; d < nd; ++d)
                    bd[size_t(d) + size_t(nd) * k] += basis[size_t(i)][size_t(d)] * b[size_t(nr + i) + size_t(n) * k];
        McCpOps ops;
        ops.rhs = [&](McCpVec& v) {
            for (int k = 0; k < nresp; ++k) {
                for (int i = 0; i < nr; ++i) v.orb[size_t(k) + size_t(nresp) * i] = b[size_t(i) + size_t(n) * k];
                for (int i = 0; i < nd; ++i) v.ci[size_t(k) + size_t(nresp) * i] = bd[size_t(i) + size_t(nd) * k];
            }
        };
        ops.orbital = [&](const McCpVec& p, const double*, McCpVec& hp) {
            hsmltp(t.orb, p.orb.data(), hp.orb.data(), nresp);
        };
        ops.ci = [&](const McCpVec& p, const double* cifull, McCpVec& hp) {
            std::vector<double> po(hp.orb.size());
            hsmltc(t, p.orb.data(), cifull, hp.ci.data(), po.data(), nresp);
            for (size_t i = 0; i < po.size(); ++i) hp.orb[i] += po[i];
        };
        McCpVec diag;
        diag.orb.resize(static_cast<size_t>(nr));
        orbital_diagonal(t.orb, diag.orb.data());
        diag.ci.resize(static_cast<size_t>(nd));
        {
            // The determinant diagonal H_II - E + c0(I)^2 / 2.
            const auto hm = st.cm.build(f.h, f.g);
            for (int i = 0; i < nd; ++i)
                diag.ci[size_t(i)] = hm[size_t(i) + size_t(nd) * i] - st.e0 + 0.5 * st.c0[size_t(i)] * st.c0[size_t(i)];
        }
        diag.state.assign(1, 0.0);
        std::vector<int32_t> skip(static_cast<size_t>(nresp), 0);
        McCpVec x;
        set_unit_stream(6, stderr);
        IOFILE.iw = 6;
        mccpcg(s, ops, diag, skip.data(), nresp, x);
        set_unit_stream(6, stdout);
        for (int k = 0; k < nresp; ++k) {
            std::vector<double> a(size_t(n) * n), rhs(static_cast<size_t>(n));
            for (size_t e = 0; e < a.size(); ++e) a[e] = 2 * m[e];
            for (int i = 0; i < n; ++i) rhs[size_t(i)] = -b[size_t(i) + size_t(n) * k];
            Stationary::solve(a, rhs, n);
            double d = 0, sc = 0;
            for (int i = 0; i < nr; ++i)
                d = std::max(d, std::fabs(x.orb[size_t(k) + size_t(nresp) * i] - rhs[size_t(i)]));
            for (int dd = 0; dd < nd; ++dd) {
                double want = 0;
                for (int i = 0; i < nb; ++i) want += basis[size_t(i)][size_t(dd)] * rhs[size_t(nr + i)];
                d = std::max(d, std::fabs(x.ci[size_t(k) + size_t(nresp) * dd] - want));
            }
            for (double v : rhs) sc = std::max(sc, std::fabs(v));
            EXPECT_LT(d, 1e-5 * sc) << c.nc << c.na << c.nv << " k=" << k;
        }
    }
}

namespace {

// exp(K) of a small antisymmetric matrix by its series.
std::vector<double> expm(const std::vector<double>& k, int n) {
    std::vector<double> u(size_t(n) * n, 0.0), term(size_t(n) * n, 0.0), next(term.size());
    for (int i = 0; i < n; ++i) u[size_t(i) * (n + 1)] = term[size_t(i) * (n + 1)] = 1.0;
    for (int order = 1; order < 40; ++order) {
        std::fill(next.begin(), next.end(), 0.0);
        for (int j = 0; j < n; ++j)
            for (int l = 0; l < n; ++l)
                for (int i = 0; i < n; ++i)
                    next[size_t(i) + size_t(n) * j] +=
                        term[size_t(i) + size_t(n) * l] * k[size_t(l) + size_t(n) * j] / order;
        term = next;
        for (size_t e = 0; e < u.size(); ++e) u[e] += term[e];
    }
    return u;
}

// The stationary CASSCF energy of h0 + lambda V over the orbitals, from the orbitals of the fixture:
// the CI re-solved at every step, the orbitals moved by Newton steps on the orbital Hessian.
double stationary_energy(const Stationary& st, const std::vector<double>& hl, const std::vector<double>& gl) {
    OrbFixture f = st.f;
    const int nq = f.nq;
    std::vector<double> u(size_t(nq) * nq, 0.0);
    for (int i = 0; i < nq; ++i) u[size_t(i) * (nq + 1)] = 1;
    double e = 0;
    for (int it = 0; it < 60; ++it) {
        // Integrals over the rotated orbitals.
        for (int a = 0; a < nq; ++a)
            for (int b = 0; b < nq; ++b) {
                double x = 0;
                for (int p = 0; p < nq; ++p)
                    for (int q = 0; q < nq; ++q) x += u[f.i2(p, a)] * hl[f.i2(p, q)] * u[f.i2(q, b)];
                f.h[f.i2(a, b)] = x;
            }
        f.g = gl;
        for (int pos = 0; pos < 4; ++pos) f.g = f.apply(f.g, u, pos);
        CasMatrix cm(f, st.cm.nea, st.cm.neb);
        const DetSpace& sp = cm.st.sp;
        std::vector<double> vec, val;
        lowest(cm.build(f.h, f.g), sp.ndet, vec, val);
        e = val[0];
        // The reference's densities and the orbital gradient 2 (F(p,q) - F(q,p)).
        Stationary::densities(f, sp, vec.data());
        f.refresh();
        std::vector<double> grad(static_cast<size_t>(f.nrot), 0.0);
        double gmax = 0;
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q < nq; ++q) {
                const int32_t n = f.irot[f.i2(p, q)];
                if (n <= 0) continue;
                grad[size_t(n - 1)] = 2 * (f.lag[f.i2(p, q)] - (p < f.norb ? f.lag[f.i2(q, p)] : 0.0));
                gmax = std::max(gmax, std::fabs(grad[size_t(n - 1)]));
            }
        if (gmax < 1e-11) break;
        // Newton step on the energy with the CI relaxed: (2 S) step = -grad, S the Schur complement
        // of the CI block in the Hessian.
        const int nr = f.nrot;
        McCiHessian t;
        t.sp = &sp, t.c0 = vec.data(), t.spin = cm.nea == cm.neb ? parity(sp, vec.data()) : 0;
        double ecore = 0;
        for (int k = 0; k < f.nc; ++k) {
            ecore += 2 * f.h[f.i2(k, k)];
            for (int l = 0; l < f.nc; ++l) ecore += 2 * f.g[f.i4(k, k, l, l)] - f.g[f.i4(k, l, l, k)];
        }
        t.ecore_minus_e = ecore - e;
        t.orb = f.hessian();
        const auto basis = spin_basis(sp, t.spin);
        const auto full = full_hessian(t, basis);
        const int nb = int(basis.size()), n = nr + nb;
        std::vector<double> m(size_t(nr) * nr);
        for (int j = 0; j < nr; ++j) {
            std::vector<double> cc(static_cast<size_t>(nb) * nb), rhs(static_cast<size_t>(nb));
            for (int a2 = 0; a2 < nb; ++a2) {
                rhs[size_t(a2)] = full[size_t(nr + a2) + size_t(n) * j];
                for (int b2 = 0; b2 < nb; ++b2)
                    cc[size_t(a2) + size_t(nb) * b2] = full[size_t(nr + a2) + size_t(n) * (nr + b2)];
            }
            Stationary::solve(cc, rhs, nb);
            for (int i = 0; i < nr; ++i) {
                double v = full[size_t(i) + size_t(n) * j];
                for (int a2 = 0; a2 < nb; ++a2) v -= full[size_t(i) + size_t(n) * (nr + a2)] * rhs[size_t(a2)];
                m[size_t(i) + size_t(nr) * j] = 2 * v;
            }
        }
        for (double& x : grad) x = -x;
        Stationary::solve(m, grad, nr);
        const auto k = f.generator(grad);
        const auto step = expm(k, nq);
        std::vector<double> un(u.size(), 0.0);
        for (int j = 0; j < nq; ++j)
            for (int l = 0; l < nq; ++l)
                for (int i = 0; i < nq; ++i)
                    un[size_t(i) + size_t(nq) * j] += u[size_t(i) + size_t(nq) * l] * step[size_t(l) + size_t(nq) * j];
        u = un;
    }
    return e;
}

// The same for h0 + lambda V.
double stationary_energy(const Stationary& st, const std::vector<double>& v, double lambda) {
    std::vector<double> hl = st.f.h;
    for (size_t e = 0; e < hl.size(); ++e) hl[e] += lambda * v[e];
    return stationary_energy(st, hl, st.f.g);
}

}  // namespace

// The second derivative of the stationary CASSCF energy under a one-electron perturbation V: the
// responses of the solver over the Hessian products, with the right-hand sides 2 (F - F^T) over
// the rotations and 2 (V - <V>) c0 over the determinants, give b.x, and central differences of
// energies re-optimised by Newton steps (CI relaxed through the Schur complement of the same
// Hessian) give the same number.
TEST(CpmcKernels, ResponsesGiveTheSecondDerivativeOfTheOptimisedEnergy) {
    struct Case {
        int nc, na, nv, nea, neb;
    };
    for (const Case& c : {Case{1, 2, 2, 1, 1}, Case{1, 3, 1, 2, 1}}) {
        Stationary st(c.nc, c.na, c.nv, c.nea, c.neb, 61);
        const OrbFixture& f = st.f;
        const DetSpace& sp = st.cm.st.sp;
        const int nr = f.nrot, nd = sp.ndet, nq = f.nq;
        std::mt19937 rng(8);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> v(size_t(nq) * nq);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q <= p; ++q) v[f.i2(p, q)] = v[f.i2(q, p)] = 0.3 * u(rng);
        // Right-hand sides of the perturbation.
        std::vector<double> borb(static_cast<size_t>(nr), 0.0);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q < nq; ++q) {
                const int32_t n = f.irot[f.i2(p, q)];
                if (n <= 0) continue;
                double fpq = 0, fqp = 0;
                for (int r = 0; r < nq; ++r)
                    fpq += v[f.i2(p, r)] * f.D[f.i2(q, r)], fqp += v[f.i2(q, r)] * f.D[f.i2(p, r)];
                borb[size_t(n - 1)] = 2 * (fpq - fqp);
            }
        const std::vector<double> zero_g(f.g.size(), 0.0);
        const auto vc = times(st.cm.build(v, zero_g), st.c0);
        double vav = 0;
        for (int d = 0; d < nd; ++d) vav += st.c0[size_t(d)] * vc[size_t(d)];
        std::vector<double> bci(static_cast<size_t>(nd));
        for (int d = 0; d < nd; ++d) bci[size_t(d)] = 2 * (vc[size_t(d)] - vav * st.c0[size_t(d)]);
        // One perturbation through the solver.
        const McCiHessian t = st.ci();
        McCpSizes s;
        s.nrot = nr, s.nw = 1, s.npair = 1, s.nresp = 1, s.ndets = nd, s.first = 1, s.last = nd, s.ndloc = nd;
        McCpOps ops;
        ops.rhs = [&](McCpVec& b) { b.orb = borb, b.ci = bci; };
        ops.orbital = [&](const McCpVec& p, const double*, McCpVec& hp) {
            hsmltp(t.orb, p.orb.data(), hp.orb.data(), 1);
        };
        ops.ci = [&](const McCpVec& p, const double* cifull, McCpVec& hp) {
            std::vector<double> po(hp.orb.size());
            hsmltc(t, p.orb.data(), cifull, hp.ci.data(), po.data(), 1);
            for (size_t i = 0; i < po.size(); ++i) hp.orb[i] += po[i];
        };
        McCpVec diag;
        diag.orb.resize(static_cast<size_t>(nr));
        orbital_diagonal(t.orb, diag.orb.data());
        const auto hm = st.cm.build(f.h, f.g);
        diag.ci.resize(static_cast<size_t>(nd));
        for (int i = 0; i < nd; ++i)
            diag.ci[size_t(i)] = hm[size_t(i) * (nd + 1)] - st.e0 + 0.5 * st.c0[size_t(i)] * st.c0[size_t(i)];
        diag.state.assign(1, 0.0);
        std::vector<int32_t> skip = {0};
        McCpVec x;
        set_unit_stream(6, stderr);
        IOFILE.iw = 6;
        mccpcg(s, ops, diag, skip.data(), 1, x);
        set_unit_stream(6, stdout);
        double second = 0;
        for (int i = 0; i < nr; ++i) second += borb[size_t(i)] * x.orb[size_t(i)];
        for (int d = 0; d < nd; ++d) second += bci[size_t(d)] * x.ci[size_t(d)];
        // Central differences at h and h/2, extrapolated: the h^2 error cancels.
        auto central = [&](double h) {
            return (stationary_energy(st, v, h) - 2 * stationary_energy(st, v, 0.0) + stationary_energy(st, v, -h)) /
                   (h * h);
        };
        const double fd = (4 * central(1e-3) - central(2e-3)) / 3;
        EXPECT_NEAR(second, fd, 2e-5 * std::max(0.1, std::fabs(fd))) << c.nc << c.na << c.nv;
        EXPECT_GT(std::fabs(fd), 1e-3);
    }
}

namespace {

// An ORMAS partition of a fixture's active orbitals: its tables and space, the Hamiltonian
// matrix of the space from full tensors (core energy on the diagonal), and the densities of a
// vector in the fixture's packed forms.
struct OrPart {
    int nc, na, nea, neb;
    std::vector<int32_t> mstart;
    OrTables tab;
    std::unique_ptr<OrSpace> sp;
    OrPart(int ncore, int nea_, int neb_, std::vector<int32_t> ms, std::vector<int32_t> mine, std::vector<int32_t> maxe)
        : nc(ncore), na(ms.back() - 1), nea(nea_), neb(neb_), mstart(std::move(ms)) {
        const int ns = int(mine.size());
        const size_t m = static_cast<size_t>(ns);
        std::vector<int32_t> norb(m), mina(m), maxa(m), minb(m), maxb(m), orbsym(static_cast<size_t>(na), 1);
        for (int i = 0; i < ns; ++i) norb[size_t(i)] = mstart[size_t(i + 1)] - mstart[size_t(i)];
        fccheck(6, false, ns, norb.data(), mine.data(), maxe.data(), mina.data(), maxa.data(), minb.data(), maxb.data(),
                nea, neb);
        maktabs(6, false, ns, nea, neb, mstart.data(), mina.data(), maxa.data(), minb.data(), maxb.data(), mine.data(),
                maxe.data(), orbsym.data(), na, 0, 1, false, tab);
        sp = std::make_unique<OrSpace>(tab);
    }
    int ndet() const { return int(sp->ndet()); }
    std::vector<double> build(const OrbFixture& f, const std::vector<double>& h, const std::vector<double>& g) const {
        auto H = [&](int p, int q) { return h[f.i2(p, q)]; };
        auto G = [&](int p, int q, int r, int s2) { return g[f.i4(p, q, r, s2)]; };
        double ecore = 0;
        for (int k = 0; k < nc; ++k) {
            ecore += 2 * H(k, k);
            for (int l = 0; l < nc; ++l) ecore += 2 * G(k, k, l, l) - G(k, l, l, k);
        }
        const int n2 = na * (na + 1) / 2, nd = ndet();
        std::vector<double> h1(static_cast<size_t>(n2)), h2(size_t(n2) * (n2 + 1) / 2);
        for (int t = 1; t <= na; ++t)
            for (int u = 1; u <= t; ++u) {
                const int T = nc + t - 1, U = nc + u - 1;
                double v = H(T, U);
                for (int k = 0; k < nc; ++k) v += 2 * G(T, U, k, k) - G(T, k, k, U);
                h1[size_t(OrbFixture::pr(t, u) - 1)] = v;
                for (int v2 = 1; v2 <= na; ++v2)
                    for (int w = 1; w <= v2; ++w)
                        if (OrbFixture::pr(t, u) >= OrbFixture::pr(v2, w))
                            h2[size_t(OrbFixture::pr(OrbFixture::pr(t, u), OrbFixture::pr(v2, w)) - 1)] =
                                G(T, U, nc + v2 - 1, nc + w - 1);
            }
        std::vector<double> m(size_t(nd) * nd);
        std::vector<int32_t> ai(size_t(nea) + 1), bi(size_t(neb) + 1), aj(ai.size()), bj(bi.size());
        for (int i = 0; i < nd; ++i) {
            sp->strings_of(i, ai.data(), bi.data());
            for (int j = 0; j < nd; ++j) {
                sp->strings_of(j, aj.data(), bj.data());
                double e = 0;
                int kind, pair, sign;
                helem(h1.data(), h2.data(), na, nea, neb, ai.data(), bi.data(), aj.data(), bj.data(), 0, i, j, nullptr, e,
                      kind, pair, sign);
                m[size_t(i) + size_t(nd) * j] = e + (i == j ? ecore : 0.0);
            }
        }
        return m;
    }
    void densities(OrbFixture& f, const double* c) const {
        const int n = na, n2 = n * n;
        std::vector<double> gam(static_cast<size_t>(n2)), g2(size_t(n2) * n2);
        const double one = 1.0;
        ormas_two_density(*sp, c, 1, &one, gam.data(), g2.data());
        auto G = [&](int i, int j, int k, int l) {
            double x = g2[size_t((j - 1) * n + i - 1) * n2 + size_t((k - 1) * n + l - 1)];
            if (j == k) x -= gam[size_t((i - 1) * n + l - 1)];
            return x;
        };
        for (int t = 1; t <= n; ++t)
            for (int u = 1; u <= t; ++u) {
                f.d1[size_t(OrbFixture::pr(t, u) - 1)] = gam[size_t((t - 1) * n + u - 1)];
                for (int v = 1; v <= n; ++v)
                    for (int w = 1; w <= v; ++w)
                        if (OrbFixture::pr(t, u) >= OrbFixture::pr(v, w))
                            f.g2[size_t(OrbFixture::pr(OrbFixture::pr(t, u), OrbFixture::pr(v, w)) - 1)] =
                                (G(t, u, v, w) + G(u, t, v, w) + G(t, u, w, v) + G(u, t, w, v) + G(v, w, t, u) +
                                 G(w, v, t, u) + G(v, w, u, t) + G(w, v, u, t)) /
                                8.0;
            }
    }
    double ecore(const OrbFixture& f) const {
        double e = 0;
        for (int k = 0; k < nc; ++k) {
            e += 2 * f.h[f.i2(k, k)];
            for (int l = 0; l < nc; ++l) e += 2 * f.g[f.i4(k, k, l, l)] - f.g[f.i4(k, l, l, k)];
        }
        return e;
    }
};

// The rotations between the spaces of op added to the fixture's rotation index.
void add_interspace(OrbFixture& f, const OrPart& op) {
    auto space = [&](int t) {
        int s2 = 0;
        while (t >= op.mstart[size_t(s2 + 1)]) ++s2;
        return s2;
    };
    for (int p = 2; p <= op.na; ++p)
        for (int q = 1; q < p; ++q)
            if (space(p) != space(q)) {
                ++f.nrot;
                f.irot[f.i2(op.nc + p - 1, op.nc + q - 1)] = f.nrot;
                f.irot[f.i2(op.nc + q - 1, op.nc + p - 1)] = -f.nrot;
            }
}

// The stationary ORMAS energy of the tensors hl, gl over the orbitals, from the orbitals of f:
// the CI re-solved at every step, the orbitals (inter-space rotations included) moved by Newton
// steps on the Schur complement of the CI block. With `out` the fixture at the stationary
// orbitals (tensors, densities, classes) and its lowest vector.
double ormas_stationary(const OrPart& op, OrbFixture f, const std::vector<double>& hl, const std::vector<double>& gl,
                        OrbFixture* out = nullptr, std::vector<double>* cout = nullptr) {
    const int nq = f.nq, nd = op.ndet();
    std::vector<double> u(size_t(nq) * nq, 0.0);
    for (int i = 0; i < nq; ++i) u[size_t(i) * (nq + 1)] = 1;
    double e = 0, gmax = 1;
    for (int it = 0; it < 200 && gmax >= 1e-11; ++it) {
        for (int a = 0; a < nq; ++a)
            for (int b = 0; b < nq; ++b) {
                double x = 0;
                for (int p = 0; p < nq; ++p)
                    for (int q = 0; q < nq; ++q) x += u[f.i2(p, a)] * hl[f.i2(p, q)] * u[f.i2(q, b)];
                f.h[f.i2(a, b)] = x;
            }
        f.g = gl;
        for (int pos = 0; pos < 4; ++pos) f.g = f.apply(f.g, u, pos);
        std::vector<double> vec, val;
        lowest(op.build(f, f.h, f.g), nd, vec, val);
        e = val[0];
        op.densities(f, vec.data());
        f.refresh();
        if (out) *out = f;
        if (cout) cout->assign(vec.begin(), vec.begin() + nd);
        const int nr = f.nrot;
        std::vector<double> grad(static_cast<size_t>(nr), 0.0);
        gmax = 0;
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q < nq; ++q) {
                const int32_t n = f.irot[f.i2(p, q)];
                if (n <= 0) continue;
                grad[size_t(n - 1)] = 2 * (f.lag[f.i2(p, q)] - (p < f.norb ? f.lag[f.i2(q, p)] : 0.0));
                gmax = std::max(gmax, std::fabs(grad[size_t(n - 1)]));
            }
        if (gmax < 1e-11) break;
        McOrCiHessian t;
        t.sp = op.sp.get(), t.c0 = vec.data(), t.ecore_minus_e = op.ecore(f) - e;
        t.orb = f.hessian();
        const int n = nr + nd;
        std::vector<double> full(size_t(n) * n);
        for (int j = 0; j < n; ++j) {
            std::vector<double> kap(static_cast<size_t>(nr), 0.0), x(static_cast<size_t>(nd), 0.0);
            (j < nr ? kap[size_t(j)] : x[size_t(j - nr)]) = 1.0;
            std::vector<double> po(static_cast<size_t>(nr)), sg(static_cast<size_t>(nd));
            hsmltp(t.orb, kap.data(), po.data(), 1);
            hsscx1(t, kap.data(), x.data(), sg.data(), po.data(), 1);
            for (int i = 0; i < nr; ++i) full[size_t(i) + size_t(n) * j] = po[size_t(i)];
            for (int i = 0; i < nd; ++i) full[size_t(nr + i) + size_t(n) * j] = sg[size_t(i)];
        }
        std::vector<double> m(size_t(nr) * nr);
        for (int j = 0; j < nr; ++j) {
            std::vector<double> cc(size_t(nd) * nd), rhs(static_cast<size_t>(nd));
            for (int a2 = 0; a2 < nd; ++a2) {
                rhs[size_t(a2)] = full[size_t(nr + a2) + size_t(n) * j];
                for (int b2 = 0; b2 < nd; ++b2) cc[size_t(a2) + size_t(nd) * b2] = full[size_t(nr + a2) + size_t(n) * (nr + b2)];
            }
            Stationary::solve(cc, rhs, nd);
            for (int i = 0; i < nr; ++i) {
                double v = full[size_t(i) + size_t(n) * j];
                for (int a2 = 0; a2 < nd; ++a2) v -= full[size_t(i) + size_t(n) * (nr + a2)] * rhs[size_t(a2)];
                m[size_t(i) + size_t(nr) * j] = 2 * v;
            }
        }
        for (double& x : grad) x = -x;
        Stationary::solve(m, grad, nr);
        // Steps longer than 0.2 are shortened to that length.
        double len = 0;
        for (double x : grad) len += x * x;
        len = std::sqrt(len);
        if (len > 0.2)
            for (double& x : grad) x *= 0.2 / len;
        const auto step = expm(f.generator(grad), nq);
        std::vector<double> un(u.size(), 0.0);
        for (int j = 0; j < nq; ++j)
            for (int l = 0; l < nq; ++l)
                for (int i = 0; i < nq; ++i)
                    un[size_t(i) + size_t(nq) * j] += u[size_t(i) + size_t(nq) * l] * step[size_t(l) + size_t(nq) * j];
        u = un;
    }
    EXPECT_LT(gmax, 1e-9) << "the ORMAS orbitals did not converge";
    return e;
}

// Integrals of orbitals with the irreps irr (labels 0..3 of a group whose product is the
// exclusive or): the elements that symmetry forbids are removed, so that the lowest ORMAS root
// has one irrep and the rotations between orbitals of different irreps have no gradient. Then
// the one-electron elements of the occupied-virtual and core-active pairs are chosen, as for
// Stationary, so that those rotations have none either; the CI problem is untouched.
void symmetric_stationary(const OrPart& op, OrbFixture& f, const std::vector<int>& irr) {
    const int nq = f.nq, na = f.na;
    for (int p = 0; p < nq; ++p)
        for (int q = 0; q < nq; ++q) {
            if (irr[size_t(p)] != irr[size_t(q)]) f.h[f.i2(p, q)] = 0;
            for (int r = 0; r < nq; ++r)
                for (int t = 0; t < nq; ++t)
                    if ((irr[size_t(p)] ^ irr[size_t(q)] ^ irr[size_t(r)] ^ irr[size_t(t)]) != 0) f.g[f.i4(p, q, r, t)] = 0;
        }
    std::vector<double> vec, val;
    lowest(op.build(f, f.h, f.g), op.ndet(), vec, val);
    op.densities(f, vec.data());
    f.refresh();
    const int norb = f.norb;
    for (int a = norb; a < nq; ++a) {
        std::vector<double> m(size_t(norb) * norb), rhs(static_cast<size_t>(norb));
        for (int q = 0; q < norb; ++q) {
            double one_e = 0;
            for (int r = 0; r < norb; ++r) one_e += f.h[f.i2(a, r)] * f.D[f.i2(q, r)];
            rhs[size_t(q)] = -(f.lag[f.i2(a, q)] - one_e);
            for (int r = 0; r < norb; ++r) m[size_t(q) + size_t(norb) * r] = f.D[f.i2(q, r)];
        }
        Stationary::solve(m, rhs, norb);
        for (int r = 0; r < norb; ++r) f.h[f.i2(a, r)] = f.h[f.i2(r, a)] = rhs[size_t(r)];
    }
    for (int c = 0; c < f.nc; ++c) {
        std::vector<double> m(size_t(na) * na), rhs(static_cast<size_t>(na));
        for (int t = 0; t < na; ++t) {
            const int T = f.nc + t;
            double ftc = 2 * f.h[f.i2(T, c)], fct = 0;
            for (int u = 0; u < na; ++u) fct += f.h[f.i2(c, f.nc + u)] * f.D[f.i2(T, f.nc + u)];
            rhs[size_t(t)] = (f.lag[f.i2(c, T)] - fct) - (f.lag[f.i2(T, c)] - ftc);
            for (int u = 0; u < na; ++u) m[size_t(t) + size_t(na) * u] = (t == u ? 2.0 : 0.0) - f.D[f.i2(T, f.nc + u)];
        }
        Stationary::solve(m, rhs, na);
        for (int t = 0; t < na; ++t) f.h[f.i2(f.nc + t, c)] = f.h[f.i2(c, f.nc + t)] = rhs[size_t(t)];
    }
    f.refresh();
}

}  // namespace

// The second derivative of the stationary ORMAS energy under a one-electron perturbation: the
// solver's responses over hsmltp and hsscx1, with the rotations between the spaces, equal
// central differences of energies re-optimised over every rotation, inter-space ones included.
TEST(CpmcKernels, OrmasResponsesGiveTheSecondDerivativeOfTheOptimisedEnergy) {
    struct Case {
        const char* what;
        int nc, nv, nea, neb;
        std::vector<int32_t> mstart, mine, maxe;
        std::vector<int> irr;  // of the core, active and virtual orbitals
    };
    const Case cases[] = {
        {"two spaces, 2+1 in 4", 1, 1, 2, 1, {1, 3, 5}, {2, 0}, {3, 1}, {0, 0, 0, 1, 1, 1}},
        {"one space, 2+1 in 4", 1, 1, 2, 1, {1, 5}, {3}, {3}, {0, 0, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OrPart op(c.nc, c.nea, c.neb, c.mstart, c.mine, c.maxe);

        OrbFixture f0(c.nc, op.na, c.nv, 71);
        add_interspace(f0, op);
        symmetric_stationary(op, f0, c.irr);
        OrbFixture f = f0;
        std::vector<double> c0;
        const double e0 = ormas_stationary(op, f0, f0.h, f0.g, &f, &c0);
        const int nr = f.nrot, nd = op.ndet(), nq = f.nq;
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> v(size_t(nq) * nq);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q <= p; ++q) v[f.i2(p, q)] = v[f.i2(q, p)] = 0.3 * u(rng);
        std::vector<double> borb(static_cast<size_t>(nr), 0.0);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q < nq; ++q) {
                const int32_t n = f.irot[f.i2(p, q)];
                if (n <= 0) continue;
                double fpq = 0, fqp = 0;
                for (int r = 0; r < nq; ++r)
                    fpq += v[f.i2(p, r)] * f.D[f.i2(q, r)], fqp += v[f.i2(q, r)] * f.D[f.i2(p, r)];
                borb[size_t(n - 1)] = 2 * (fpq - fqp);
            }
        const std::vector<double> zero_g(f.g.size(), 0.0);
        const auto vc = times(op.build(f, v, zero_g), c0);
        double vav = 0;
        for (int d = 0; d < nd; ++d) vav += c0[size_t(d)] * vc[size_t(d)];
        std::vector<double> bci(static_cast<size_t>(nd));
        for (int d = 0; d < nd; ++d) bci[size_t(d)] = 2 * (vc[size_t(d)] - vav * c0[size_t(d)]);
        McOrCiHessian t;
        t.sp = op.sp.get(), t.c0 = c0.data(), t.ecore_minus_e = op.ecore(f) - e0;
        t.orb = f.hessian();
        McCpSizes s;
        s.nrot = nr, s.nw = 1, s.npair = 1, s.nresp = 1, s.ndets = nd, s.first = 1, s.last = nd, s.ndloc = nd;
        McCpOps ops;
        ops.rhs = [&](McCpVec& b) { b.orb = borb, b.ci = bci; };
        ops.orbital = [&](const McCpVec& p, const double*, McCpVec& hp) { hsmltp(t.orb, p.orb.data(), hp.orb.data(), 1); };
        ops.ci = [&](const McCpVec& p, const double* cifull, McCpVec& hp) {
            std::vector<double> po(hp.orb.size());
            hsscx1(t, p.orb.data(), cifull, hp.ci.data(), po.data(), 1);
            for (size_t i = 0; i < po.size(); ++i) hp.orb[i] += po[i];
        };
        McCpVec diag;
        diag.orb.resize(static_cast<size_t>(nr));
        orbital_diagonal(t.orb, diag.orb.data());
        const auto hm = op.build(f, f.h, f.g);
        diag.ci.resize(static_cast<size_t>(nd));
        for (int i = 0; i < nd; ++i) diag.ci[size_t(i)] = hm[size_t(i) * (nd + 1)] - e0 + 0.5 * c0[size_t(i)] * c0[size_t(i)];
        diag.state.assign(1, 0.0);
        std::vector<int32_t> skip = {0};
        McCpVec x;
        set_unit_stream(6, stderr);
        IOFILE.iw = 6;
        mccpcg(s, ops, diag, skip.data(), 1, x);
        set_unit_stream(6, stdout);
        double second = 0, inter = 0;
        for (int i = 0; i < nr; ++i) second += borb[size_t(i)] * x.orb[size_t(i)];
        for (int d = 0; d < nd; ++d) second += bci[size_t(d)] * x.ci[size_t(d)];
        const int n0 = c.nc * op.na + c.nv * (c.nc + op.na);
        // A partition that admits every determinant adds no rotations.
        const bool restricted = ormas_restricted(op.tab);
        EXPECT_EQ(nr > n0, restricted);
        for (int i = n0; i < nr; ++i) inter = std::max(inter, std::fabs(x.orb[size_t(i)]));
        auto energy = [&](double lambda) {
            std::vector<double> hl = f.h;
            for (size_t e = 0; e < hl.size(); ++e) hl[e] += lambda * v[e];
            return ormas_stationary(op, f, hl, f.g);
        };
        auto central = [&](double h) { return (energy(h) - 2 * energy(0.0) + energy(-h)) / (h * h); };
        // Steps of 1e-3 are too long for the soft orbital modes of these fixtures.
        const double fd = (4 * central(1e-4) - central(2e-4)) / 3;
        EXPECT_NEAR(second, fd, 2e-5 * std::max(0.1, std::fabs(fd)));
        EXPECT_GT(std::fabs(fd), 1e-3);
        // The inter-space rotations respond.
        if (restricted) {
            EXPECT_GT(inter, 1e-4);
        }
    }
}

// The rotation-transformed active operators: the core-Fock block change of fmavec and the
// integral changes gathered by hsmltn from hsscxo equal the first-order changes of the full
// integral tensors; two rotation ranges add up to the whole.
TEST(CpmcKernels, TransformedActiveOperatorsAreTheFirstOrderChanges) {
    OrbFixture f(2, 3, 2, 23);
    CasMatrix cm(f, 2, 1);
    const int nresp = 2, nr = f.nrot, na = f.na, nc = f.nc, n2 = na * (na + 1) / 2;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> kap(size_t(nresp) * nr);
    for (double& v : kap) v = u(rng);
    const McOrbHessian t = f.hessian();
    std::vector<double> p, q, fc;
    cpmc_pq(t, p, q, fc);
    std::vector<double> one(size_t(nresp) * n2), two(size_t(nresp) * na * na * n2);
    fmavec(one.data(), kap.data(), p.data(), fc.data(), f.irot.data(), f.nq, nc, na, nresp, 1, nr);
    hsscxo(two.data(), kap.data(), q.data(), f.irot.data(), nresp, na, nc, f.nq, 1, nr);
    for (int r = 0; r < nresp; ++r) {
        std::vector<double> kr(static_cast<size_t>(nr)), dh, dg;
        for (int n = 0; n < nr; ++n) kr[size_t(n)] = kap[size_t(r) + size_t(nresp) * n];
        cm.change(kr, dh, dg);
        for (int a = 1; a <= na; ++a)
            for (int b = 1; b <= a; ++b) {
                const int A = nc + a - 1, B = nc + b - 1;
                double want = dh[f.i2(A, B)];
                for (int c = 0; c < nc; ++c) want += 2 * dg[f.i4(A, B, c, c)] - dg[f.i4(A, c, c, B)];
                EXPECT_NEAR(one[size_t(r) + size_t(nresp) * (OrbFixture::pr(a, b) - 1)], want, 1e-12);
                for (int k = 1; k <= na; ++k)
                    for (int l = 1; l <= k; ++l) {
                        std::vector<double> x(static_cast<size_t>(nresp), 0.0);
                        hsmltn(x.data(), two.data(), a, b, k, l, int(OrbFixture::pr(a, b)), int(OrbFixture::pr(k, l)),
                               na, nresp, 1.0);
                        EXPECT_NEAR(x[size_t(r)], dg[f.i4(A, B, nc + k - 1, nc + l - 1)], 1e-12);
                    }
            }
    }
    // Two ranges of rotations add up to all of them.
    std::vector<double> lo(one.size()), hi(one.size()), lo2(two.size()), hi2(two.size());
    fmavec(lo.data(), kap.data(), p.data(), fc.data(), f.irot.data(), f.nq, nc, na, nresp, 1, nr / 2);
    fmavec(hi.data(), kap.data(), p.data(), fc.data(), f.irot.data(), f.nq, nc, na, nresp, nr / 2 + 1, nr);
    hsscxo(lo2.data(), kap.data(), q.data(), f.irot.data(), nresp, na, nc, f.nq, 1, nr / 2);
    hsscxo(hi2.data(), kap.data(), q.data(), f.irot.data(), nresp, na, nc, f.nq, nr / 2 + 1, nr);
    double d = 0, moved = 0;
    for (size_t e = 0; e < one.size(); ++e)
        d = std::max(d, std::fabs(lo[e] + hi[e] - one[e])), moved = std::max(moved, std::fabs(hi[e]));
    for (size_t e = 0; e < two.size(); ++e) d = std::max(d, std::fabs(lo2[e] + hi2[e] - two[e]));
    EXPECT_LT(d, 1e-14);
    EXPECT_GT(moved, 1e-3);
}

// A perturbation that moves the metric as well (h, g and the overlap S of the orbitals change
// with lambda, the orbitals orthonormalised symmetrically): the explicit second derivative of the
// orthonormal-orbital energy plus b.x, with b formed from the connected first-order integrals
// (orbital part from perturbed_rhs, CI part from jcpdet), equals central differences of
// re-optimised energies.
TEST(CpmcKernels, ConnectedResponsesGiveTheSecondDerivativeUnderAMovingMetric) {
    struct Case {
        int nc, na, nv, nea, neb;
    };
    for (const Case& c : {Case{1, 2, 2, 1, 1}, Case{1, 3, 1, 2, 1}}) {
        Stationary st(c.nc, c.na, c.nv, c.nea, c.neb, 61);
        const OrbFixture& f = st.f;
        const DetSpace& sp = st.cm.st.sp;
        const int nr = f.nrot, nd = sp.ndet, nq = f.nq, na = f.na, n2 = na * (na + 1) / 2;
        std::mt19937 rng(19);
        std::uniform_real_distribution<double> u(-1, 1);
        auto sym = [&](double scale) {
            std::vector<double> m(size_t(nq) * nq);
            for (int p = 0; p < nq; ++p)
                for (int q = 0; q <= p; ++q) m[f.i2(p, q)] = m[f.i2(q, p)] = scale * u(rng);
            return m;
        };
        const auto h1 = sym(0.3), h2 = sym(0.3), s1 = sym(0.2), s2 = sym(0.2);
        std::vector<double> g1(f.g.size(), 0.0);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q <= p; ++q)
                for (int r = 0; r < nq; ++r)
                    for (int s = 0; s <= r; ++s) {
                        if (OrbFixture::pr(p + 1, q + 1) < OrbFixture::pr(r + 1, s + 1)) continue;
                        const double v = 0.1 * u(rng);
                        for (auto [a, b, cc, e] :
                             {std::array<int, 4>{p, q, r, s}, {q, p, r, s}, {p, q, s, r}, {q, p, s, r}})
                            g1[f.i4(a, b, cc, e)] = g1[f.i4(cc, e, a, b)] = v;
                    }
        auto mul = [&](const std::vector<double>& a, const std::vector<double>& b) {
            std::vector<double> m(a.size(), 0.0);
            for (int j = 0; j < nq; ++j)
                for (int l = 0; l < nq; ++l)
                    for (int i = 0; i < nq; ++i) m[f.i2(i, j)] += a[f.i2(i, l)] * b[f.i2(l, j)];
            return m;
        };
        // Integrals over the symmetrically orthonormalised orbitals at lambda.
        auto integrals = [&](double lambda, std::vector<double>& hl, std::vector<double>& gl) {
            std::vector<double> sm(size_t(nq) * nq), vec, val;
            for (size_t e = 0; e < sm.size(); ++e)
                sm[e] = (e % (nq + 1) == 0 ? 1.0 : 0.0) + lambda * s1[e] + 0.5 * lambda * lambda * s2[e];
            lowest(sm, nq, vec, val);
            std::vector<double> tm(sm.size(), 0.0);
            for (int k = 0; k < nq; ++k)
                for (int j = 0; j < nq; ++j)
                    for (int i = 0; i < nq; ++i)
                        tm[f.i2(i, j)] += vec[f.i2(i, k)] * vec[f.i2(j, k)] / std::sqrt(val[size_t(k)]);
            std::vector<double> hraw(f.h.size());
            for (size_t e = 0; e < hraw.size(); ++e) hraw[e] = f.h[e] + lambda * h1[e] + 0.5 * lambda * lambda * h2[e];
            hl = mul(tm, mul(hraw, tm));
            gl = f.g;
            for (size_t e = 0; e < gl.size(); ++e) gl[e] += lambda * g1[e];
            for (int pos = 0; pos < 4; ++pos) gl = f.apply(gl, tm, pos);
        };
        // The connected first-order integrals and the right-hand sides.
        const McCiHessian t = st.ci();
        std::vector<double> hx, gx;
        connect_first(f.h.data(), f.g.data(), h1.data(), g1.data(), s1.data(), nq, hx, gx);
        std::vector<double> borb(static_cast<size_t>(nr)), h1x(static_cast<size_t>(n2)), h2x(size_t(n2) * (n2 + 1) / 2);
        double ecx = perturbed_rhs(t.orb, hx, gx, borb.data(), h1x.data(), h2x.data());
        std::vector<double> ha, hb;
        {
            // The unperturbed active integrals for the diagonal of jcpdet.
            std::vector<double> b2(static_cast<size_t>(nr));
            ha.resize(static_cast<size_t>(n2)), hb.resize(h2x.size());
            perturbed_rhs(t.orb, f.h, f.g, b2.data(), ha.data(), hb.data());
        }
        CiRhsInput in;
        const double w1 = 1.0, etot = st.e0;
        in.sp = &sp, in.ncoord = 1, in.nw = 1, in.first = 1, in.last = nd;
        in.h1x = h1x.data(), in.h2x = h2x.data(), in.ecorex = &ecx, in.h1 = ha.data(), in.h2 = hb.data();
        in.ecore = st.ecore, in.c = st.c0.data(), in.w = &w1, in.e = &etot, in.spin = &st.spin;
        std::vector<double> rhs(static_cast<size_t>(nd)), dg(static_cast<size_t>(nd)), pairs(1), proj(1);
        jcpdet(in, rhs.data(), dg.data(), pairs.data(), proj.data());
        std::vector<double> bci(static_cast<size_t>(nd));
        for (int d = 0; d < nd; ++d) bci[size_t(d)] = 2 * (rhs[size_t(d)] - proj[0] * st.c0[size_t(d)]);
        McCpSizes s;
        s.nrot = nr, s.nw = 1, s.npair = 1, s.nresp = 1, s.ndets = nd, s.first = 1, s.last = nd, s.ndloc = nd;
        McCpOps ops;
        ops.rhs = [&](McCpVec& b) { b.orb = borb, b.ci = bci; };
        ops.orbital = [&](const McCpVec& p, const double*, McCpVec& hp) {
            hsmltp(t.orb, p.orb.data(), hp.orb.data(), 1);
        };
        ops.ci = [&](const McCpVec& p, const double* cifull, McCpVec& hp) {
            std::vector<double> po(hp.orb.size());
            hsmltc(t, p.orb.data(), cifull, hp.ci.data(), po.data(), 1);
            for (size_t i = 0; i < po.size(); ++i) hp.orb[i] += po[i];
        };
        McCpVec diag;
        diag.orb.resize(static_cast<size_t>(nr));
        orbital_diagonal(t.orb, diag.orb.data());
        diag.ci = dg;
        diag.state.assign(1, 0.0);
        std::vector<int32_t> skip = {0};
        McCpVec x;
        set_unit_stream(6, stderr);
        IOFILE.iw = 6;
        mccpcg(s, ops, diag, skip.data(), 1, x);
        set_unit_stream(6, stdout);
        double second = 0;
        for (int i = 0; i < nr; ++i) second += borb[size_t(i)] * x.orb[size_t(i)];
        for (int d = 0; d < nd; ++d) second += bci[size_t(d)] * x.ci[size_t(d)];
        // The explicit second derivative: T = S^(-1/2), T' = -S1/2, T'' = -S2/2 + 3/4 S1^2.
        std::vector<double> t1(s1.size()), t2(s1.size());
        const auto s11 = mul(s1, s1);
        for (size_t e = 0; e < t1.size(); ++e) t1[e] = -0.5 * s1[e], t2[e] = -0.5 * s2[e] + 0.75 * s11[e];
        std::vector<double> hs = h2;
        const auto a1 = mul(t1, h1), a2 = mul(h1, t1), a3 = mul(t2, f.h), a4 = mul(f.h, t2), a5 = mul(t1, mul(f.h, t1));
        for (size_t e = 0; e < hs.size(); ++e) hs[e] += 2 * (a1[e] + a2[e]) + a3[e] + a4[e] + 2 * a5[e];
        std::vector<double> gs(f.g.size(), 0.0);
        for (int pos = 0; pos < 4; ++pos) {
            const auto x1 = f.apply(g1, t1, pos), x2 = f.apply(f.g, t2, pos);
            for (size_t e = 0; e < gs.size(); ++e) gs[e] += 2 * x1[e] + x2[e];
            const auto once = f.apply(f.g, t1, pos);
            for (int p2 = pos + 1; p2 < 4; ++p2) {
                const auto both = f.apply(once, t1, p2);
                for (size_t e = 0; e < gs.size(); ++e) gs[e] += 2 * both[e];
            }
        }
        double explicit2 = 0;
        for (size_t e = 0; e < hs.size(); ++e) explicit2 += hs[e] * f.D[e];
        for (size_t e = 0; e < gs.size(); ++e) explicit2 += 0.5 * gs[e] * f.d[e];
        auto energy = [&](double lambda) {
            std::vector<double> hl, gl;
            integrals(lambda, hl, gl);
            return stationary_energy(st, hl, gl);
        };
        auto central = [&](double h) { return (energy(h) - 2 * energy(0.0) + energy(-h)) / (h * h); };
        const double fd = (4 * central(1e-3) - central(2e-3)) / 3;
        EXPECT_NEAR(explicit2 + second, fd, 2e-5 * std::max(0.1, std::fabs(fd))) << c.nc << c.na << c.nv;
        EXPECT_GT(std::fabs(second), 1e-3);
    }
}

// Which atoms are solved: the highest-numbered atom of each equivalent set, never a dummy atom,
// an atom whose charge sits in its core potential counted as charged.
TEST(CpmcSetup, SkipFlagsByChargeAndSymmetry) {
    // Water in C2v with a dummy atom: O, H, H (the two H exchanged by two of the four operations),
    // then a dummy.
    INFOA.nat = 4;
    INFOA.zan[1] = 8, INFOA.zan[2] = 1, INFOA.zan[3] = 1, INFOA.zan[4] = 0;
    ECP2.izcore = {};
    SYMTRY.nt = 4;
    for (int k = 1; k <= 4; ++k) {
        const bool swap = k == 2 || k == 3;
        SYMTRY.mapctr[1][size_t(k)] = 1, SYMTRY.mapctr[4][size_t(k)] = 4;
        SYMTRY.mapctr[2][size_t(k)] = swap ? 3 : 2, SYMTRY.mapctr[3][size_t(k)] = swap ? 2 : 3;
    }
    std::vector<int32_t> skip;
    EXPECT_EQ(cpmc_skip_flags(skip), 6);
    EXPECT_EQ(skip, (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1}));
    // C1: every charged atom; a zero nuclear charge with its electrons in the potential counts.
    SYMTRY.nt = 1;
    INFOA.zan[1] = 0, ECP2.izcore[1] = 10;
    EXPECT_EQ(cpmc_skip_flags(skip), 9);
    EXPECT_EQ(skip, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    INFOA = Infoa{};
    ECP2.izcore = {};
    SYMTRY = Symtry{};
}

// The right-hand sides from FOCKDER and WORK19: skipped coordinates are read past, a coordinate
// that converged (status 2) is still one of the solved ones, the CI records lose their
// projections on both states and take the state weights, the state slot the weight difference.
TEST_F(CpmcFiles, RightHandSidesFromTheWorkFiles) {
    const int num = 5, norb = 3, ncoord = 4, nw = 2, ndets = 6, first = 2, last = 5, ndloc = 4;
    std::vector<int32_t> irot;
    const int nrot = fmpair(irot, num, 1, 2, num);
    const std::vector<int32_t> skip = {0, 1, 0, 2};
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::vector<double>> fm(ncoord, std::vector<double>(size_t(num) * num)),
        rec(ncoord, std::vector<double>(size_t(nw) * ndloc));
    std::vector<double> c(size_t(ndets) * nw), hvw(size_t(ncoord) * 3);
    for (auto* v : {&c, &hvw})
        for (double& e : *v) e = u(rng);
    setenv("FOCKDER", (dir_ + "/f18").c_str(), 1);
    setenv("WORK19", (dir_ + "/f19").c_str(), 1);
    seqopn(18, "FOCKDER", "UNKNOWN", false, "UNFORMATTED");
    seqopn(19, "WORK19", "UNKNOWN", false, "UNFORMATTED");
    for (int x = 0; x < ncoord; ++x) {
        for (double& e : fm[size_t(x)]) e = u(rng);
        for (double& e : rec[size_t(x)]) e = u(rng);
        sqwrit(18, fm[size_t(x)].data(), int64_t(num) * num);
        sqwrit(19, rec[size_t(x)].data(), int64_t(nw) * ndloc);
    }
    McCpSizes s;
    s.nrot = nrot, s.nw = nw, s.npair = 3, s.nresp = 3, s.ndets = ndets, s.first = first, s.last = last,
    s.ndloc = ndloc;
    const double w[2] = {0.6, 0.4};
    McRhsData d;
    d.c = c.data(), d.hvw = hvw.data(), d.w = w, d.irot = irot.data(), d.num = num, d.norb = norb, d.ncoord = ncoord;
    McCpVec b;
    fmrhs(s, d, skip.data(), b);
    const int coord[3] = {0, 2, 3};
    auto H = [&](int x, int a, int cc) {
        return hvw[size_t(x) + size_t(ncoord) * (a >= cc ? a * (a - 1) / 2 + cc - 1 : cc * (cc - 1) / 2 + a - 1)];
    };
    for (int k = 0; k < 3; ++k) {
        const int x = coord[k];
        auto F = [&](int p, int q) { return fm[size_t(x)][size_t(p - 1) + size_t(num) * (q - 1)]; };
        for (int p = 1; p <= num; ++p)
            for (int q = 1; q < p; ++q) {
                const int32_t n = irot[size_t(p - 1) + size_t(num) * (q - 1)];
                if (n <= 0) continue;
                const double want = 2 * (F(p, q) - (p <= norb ? F(q, p) : 0.0));
                EXPECT_NEAR(b.orb[size_t(k) + 3 * size_t(n - 1)], want, 1e-14) << k << " " << p << " " << q;
            }
        for (int st = 0; st < nw; ++st)
            for (int i = 0; i < last - first + 1; ++i) {
                double want = rec[size_t(x)][size_t(st) * ndloc + i];
                for (int v = 0; v < nw; ++v) want -= H(x, v + 1, st + 1) * c[size_t(first - 1 + i) + size_t(ndets) * v];
                EXPECT_NEAR(b.ci[size_t(k) + 3 * (size_t(st) * ndloc + i)], 2 * w[st] * want, 1e-14);
            }
        EXPECT_NEAR(b.state[size_t(k)], 2 * (w[0] - w[1]) * H(x, 2, 1), 1e-14);
        EXPECT_EQ(b.state[size_t(k) + 3], 0.0);
        EXPECT_EQ(b.state[size_t(k) + 6], 0.0);
    }
    seqclo(18, "DELETE");
    seqclo(19, "DELETE");
}

// The driver's refusals: a state-averaged Hessian and a CI-vector file of another CI; one state,
// or several outside a Hessian run, and a matching header pass.
TEST_F(CpmcFiles, DriverRefusals) {
    StateSelection one, two;
    one.roots = {2}, one.weights = {1.0};
    two.roots = {1, 2}, two.weights = {0.5, 0.5};
    cpmc_check_states(one, true);
    cpmc_check_states(two, false);
    cpmc_check_civec(3, 36, 3, 36);
    EXPECT_EQ(printed(), "");
    set_unit_stream(6, stderr);
    EXPECT_EXIT(cpmc_check_states(two, true), ::testing::ExitedWithCode(911 & 255),
                "\n CANNOT PERFORM HESSIAN EVALUATION FOR STATE-AVERAGED WAVEFUNCTION.\n");
    EXPECT_EXIT(
        cpmc_check_civec(2, 20, 3, 36), ::testing::ExitedWithCode(911 & 255),
        " \\*\\*\\*\\*\\* ERROR IN -CPMCX- ROUTINE \\*\\*\\*\\*\\*\n CI EIGENVECTOR FILE HAS DATA FOR NSTATE,NDETS=  "
        "2        20\n BUT THE PRESENT CALCULATION HAS NSTATE,NDETS=  3        36");
}

// The orbital connection of the perturbed operators over the integral classes: starting from
// arbitrary skeleton pieces, jcpovr_connect adds exactly the first-order change that the full
// integral tensors give under -S/2 (connect_first with zero skeleton derivatives): the whole
// generalised Fock matrix over the occupied columns, the active core-Fock block, the active
// integrals and the core energy (which also takes the skeleton core-Fock diagonal); with and
// without core orbitals.
TEST(CpmcKernels, OrbitalConnectionOfThePerturbedOperators) {
    struct Case {
        int nc, na, nv;
    };
    for (const Case& c : {Case{1, 2, 2}, Case{0, 3, 2}, Case{2, 2, 1}}) {
        OrbFixture f(c.nc, c.na, c.nv, 31);
        const McOrbHessian t = f.hessian();
        const int nq = f.nq, na = f.na, nc = f.nc, norb = f.norb, nx = 2;
        const size_t n2 = size_t(na) * (na + 1) / 2, n4 = n2 * (n2 + 1) / 2, l2 = size_t(nq) * (nq + 1) / 2;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1, 1);
        McPerturbed p;
        p.ncoord = nx;
        p.s.assign(size_t(nx) * nq * nq, 0.0);
        for (int x = 0; x < nx; ++x)
            for (int a = 0; a < nq; ++a)
                for (int b = 0; b <= a; ++b)
                    p.s[size_t(x) * nq * nq + f.i2(a, b)] = p.s[size_t(x) * nq * nq + f.i2(b, a)] = 0.3 * u(rng);
        auto fill = [&](std::vector<double>& v, size_t len) {
            v.resize(len);
            for (double& e : v) e = u(rng);
        };
        fill(p.fock, nx * l2), fill(p.act, nx * n4), fill(p.gen, size_t(nx) * nq * nq), fill(p.ecore, nx);
        const McPerturbed start = p;
        jcpovr_connect(t, p);
        const std::vector<double> zh(f.h.size(), 0.0), zg(f.g.size(), 0.0);
        double worst = 0, moved = 0;
        for (int x = 0; x < nx; ++x) {
            std::vector<double> s1(p.s.begin() + size_t(x) * nq * nq, p.s.begin() + size_t(x + 1) * nq * nq), hx, gx;
            connect_first(f.h.data(), f.g.data(), zh.data(), zg.data(), s1.data(), nq, hx, gx);
            std::vector<double> borb(static_cast<size_t>(f.nrot)), h1x(n2), h2x(n4);
            const double ec = perturbed_rhs(t, hx, gx, borb.data(), h1x.data(), h2x.data());
            auto check = [&](double got, double want) {
                worst = std::max(worst, std::fabs(got - want));
                moved = std::max(moved, std::fabs(want));
            };
            for (int q = 0; q < norb; ++q)
                for (int a = 0; a < nq; ++a) {
                    double want = 0;
                    for (int r = 0; r < nq; ++r) want += hx[f.i2(a, r)] * f.D[f.i2(q, r)];
                    for (int r = 0; r < norb; ++r)
                        for (int s = 0; s < norb; ++s)
                            for (int w = 0; w < norb; ++w) want += gx[f.i4(a, r, s, w)] * f.d[f.i4(q, r, s, w)];
                    const size_t e = size_t(x) * nq * nq + f.i2(a, q);
                    check(p.gen[e] - start.gen[e], want);
                }
            for (int a = 1; a <= na; ++a)
                for (int b = 1; b <= a; ++b) {
                    const size_t e = size_t(x) * l2 + size_t(OrbFixture::pr(nc + a, nc + b) - 1);
                    check(p.fock[e] - start.fock[e], h1x[size_t(OrbFixture::pr(a, b) - 1)]);
                }
            for (size_t e = 0; e < n4; ++e) check(p.act[size_t(x) * n4 + e] - start.act[size_t(x) * n4 + e], h2x[e]);
            // The core energy takes the core Fock diagonal whole, its skeleton part included.
            double skel = 0;
            for (int k = 1; k <= nc; ++k) skel += start.fock[size_t(x) * l2 + size_t(OrbFixture::pr(k, k) - 1)];
            check(p.ecore[size_t(x)] - start.ecore[size_t(x)], ec + skel);
        }
        EXPECT_LT(worst, 1e-12) << c.nc << c.na << c.nv;
        EXPECT_GT(moved, 1e-2);
    }
}

// The orbital-Hessian diagonal that preconditions the solver, term by term over the full integral
// tensor: the two-electron sums of each kind of rotation, and the one-electron part (occupation
// times the h diagonal of the other orbital, less the Lagrangian diagonal).
std::vector<double> approximate_diagonal(const OrbFixture& f) {
    const int nc = f.nc, na = f.na, norb = f.norb, nq = f.nq;
    auto I = [&](int p, int q, int r, int s) { return f.g[f.i4(p - 1, q - 1, r - 1, s - 1)]; };
    auto D = [&](int t, int u) { return f.d1[size_t(OrbFixture::pr(t, u) - 1)]; };
    auto G = [&](int t, int u, int v, int w) {
        return f.g2[size_t(OrbFixture::pr(OrbFixture::pr(t, u), OrbFixture::pr(v, w)) - 1)];
    };
    auto A = [&](int t) { return nc + t; };
    std::vector<double> w(static_cast<size_t>(f.nrot), 0.0);
    for (int P = 1; P <= nq; ++P)
        for (int Q = 1; Q <= nq; ++Q) {
            const int32_t r = f.irot[f.i2(P - 1, Q - 1)];
            if (r <= 0) continue;
            double v = 0;
            if (P > norb && Q <= nc) {
                const int a = P, c = Q;
                for (int d = 1; d <= nc; ++d) v += 4 * I(a, a, d, d) - (d != c ? 2 * I(a, d, a, d) : 0.0);
                v += -2 * I(a, a, c, c) + 4 * I(a, c, a, c);
                for (int x = 1; x <= na; ++x)
                    for (int y = 1; y <= na; ++y) v += 2 * D(x, y) * I(a, a, A(x), A(y)) - D(x, y) * I(a, A(x), a, A(y));
            } else if (P > norb) {
                const int a = P, t = Q - nc;
                for (int d = 1; d <= nc; ++d) v += 2 * D(t, t) * I(a, a, d, d) - D(t, t) * I(a, d, a, d);
                for (int x = 1; x <= na; ++x)
                    for (int y = 1; y <= na; ++y)
                        v += G(t, t, x, y) * I(a, a, A(x), A(y)) + 2 * G(t, x, t, y) * I(a, A(x), a, A(y));
            } else if (Q <= nc) {
                const int s = P - nc, S = P, c = Q;
                v += -2 * I(S, S, c, c) + 6 * I(S, c, S, c);
                for (int d = 1; d <= nc; ++d)
                    v += 4 * I(S, S, d, d) + 2 * D(s, s) * I(c, c, d, d) - 2 * I(S, d, S, d) - D(s, s) * I(c, d, c, d);
                for (int u = 1; u <= na; ++u)
                    v += 2 * D(s, u) * I(S, c, A(u), c) - 8 * D(s, u) * I(S, c, c, A(u)) + 2 * D(s, u) * I(S, A(u), c, c);
                for (int x = 1; x <= na; ++x)
                    for (int y = 1; y <= na; ++y)
                        v += 2 * D(x, y) * I(S, S, A(x), A(y)) - D(x, y) * I(S, A(y), S, A(x)) +
                             2 * G(y, s, x, s) * I(A(x), c, A(y), c) + G(s, s, x, y) * I(A(x), A(y), c, c);
            } else {
                const int s = P - nc, t = Q - nc, S = P, T = Q;
                for (int d = 1; d <= nc; ++d)
                    v += 2 * D(t, t) * I(S, S, d, d) + 2 * D(s, s) * I(T, T, d, d) - 4 * D(s, t) * I(S, T, d, d) -
                         D(t, t) * I(S, d, S, d) - D(s, s) * I(T, d, T, d) + 2 * D(s, t) * I(S, d, d, T);
                for (int x = 1; x <= na; ++x)
                    for (int y = 1; y <= na; ++y)
                        v += G(t, t, x, y) * I(S, S, A(x), A(y)) + G(s, s, x, y) * I(T, T, A(x), A(y)) -
                             2 * G(s, t, x, y) * I(S, T, A(x), A(y)) +
                             2 * (G(y, t, t, x) * I(S, A(x), S, A(y)) + G(y, s, s, x) * I(T, A(x), T, A(y)) -
                                  G(y, s, t, x) * I(S, A(x), T, A(y)) - G(y, t, s, x) * I(T, A(x), S, A(y)));
            }
            auto occ = [&](int m) { return m <= nc ? 2.0 : m <= norb ? D(m - nc, m - nc) : 0.0; };
            v += occ(Q) * f.h[f.i2(P - 1, P - 1)] - f.lag[f.i2(Q - 1, Q - 1)];
            if (P <= norb) v += occ(P) * f.h[f.i2(Q - 1, Q - 1)] - f.lag[f.i2(P - 1, P - 1)];
            w[size_t(r - 1)] = v;
        }
    return w;
}

// The column sweep over the integral classes, on one process and on three threads that share the
// per-owner counters (each holding a contiguous block of the columns of every class and summing
// its pieces with the others at the end, and sweeping once for each occupied column of the
// generalised Fock matrix, as when its intermediates do not fit at once): the two-electron core
// Fock matrix, the integrals (pv|tu), the core-active combination and the approximate orbital
// diagonal against their definitions over the full tensor; the perturbed operators of the three
// threads equal those of one process. With and without core orbitals, with and without rotations
// between active spaces.
TEST(CpmcKernels, ColumnSweepOfTheIntegralClasses) {
    struct Case {
        int nc, na, nv;
        std::vector<int> mstart;  // first orbitals of the active spaces (empty: one space)
    };
    const Case cases[] = {{1, 2, 2, {}}, {0, 3, 2, {}}, {2, 2, 1, {}}, {1, 4, 2, {1, 3, 5}}, {0, 3, 2, {1, 2, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nc << " core, " << c.na << " active, " << c.nv << " virtual, "
                                        << c.mstart.size() << " space bounds");
        OrbFixture f(c.nc, c.na, c.nv, 41);
        auto space = [&](int t) {
            int s = 0;
            while (t >= c.mstart[size_t(s + 1)]) ++s;
            return s;
        };
        if (!c.mstart.empty())
            for (int p = 2; p <= c.na; ++p)
                for (int q = 1; q < p; ++q)
                    if (space(p) != space(q)) {
                        ++f.nrot;
                        f.irot[f.i2(c.nc + p - 1, c.nc + q - 1)] = f.nrot;
                        f.irot[f.i2(c.nc + q - 1, c.nc + p - 1)] = -f.nrot;
                    }
        const McOrbHessian t = f.hessian();
        const int nq = f.nq, na = f.na, nc = f.nc, nx = 3;
        const size_t n2 = size_t(na) * (na + 1) / 2, n4 = n2 * (n2 + 1) / 2, l2 = size_t(nq) * (nq + 1) / 2;
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> u(-1, 1);
        McPerturbed p0;
        p0.ncoord = nx;
        p0.s.assign(size_t(nx) * nq * nq, 0.0);
        for (int x = 0; x < nx; ++x)
            for (int a = 0; a < nq; ++a)
                for (int b = 0; b <= a; ++b)
                    p0.s[size_t(x) * nq * nq + f.i2(a, b)] = p0.s[size_t(x) * nq * nq + f.i2(b, a)] = 0.3 * u(rng);
        p0.fock.assign(nx * l2, 0.0), p0.act.assign(nx * n4, 0.0), p0.gen.assign(size_t(nx) * nq * nq, 0.0);
        p0.ecore.assign(nx, 0.0);
        McPerturbed one = p0;
        jcpovr_connect(t, one);
        // Definitions over the full tensor.
        std::vector<double> pw, qw, fw;
        cpmc_pq(t, pw, qw, fw);
        double worst = 0;
        auto near = [&](double a, double b) { worst = std::max(worst, std::fabs(a - b)); };
        for (int a = 1; a <= nq; ++a)
            for (int b = 1; b <= a; ++b) {
                double v = 0;
                for (int k = 0; k < nc; ++k) v += 2 * f.g[f.i4(a - 1, b - 1, k, k)] - f.g[f.i4(a - 1, k, b - 1, k)];
                near(one.fi[size_t(OrbFixture::pr(a, b) - 1)], v);
            }
        ASSERT_EQ(one.pv.size(), qw.size());
        ASSERT_EQ(one.pca.size(), pw.size());
        for (size_t e = 0; e < qw.size(); ++e) near(one.pv[e], qw[e]);
        for (size_t e = 0; e < pw.size(); ++e) near(one.pca[e], pw[e]);
        const std::vector<double> want = approximate_diagonal(f);
        ASSERT_EQ(one.diag.size(), want.size());
        for (size_t e = 0; e < want.size(); ++e) near(one.diag[e], want[e]);
        EXPECT_LT(worst, 1e-12);
        // Three threads with their own column blocks and the shared counters.
        constexpr int np = 3;
        const McColumnSweep mem = memory_sweep(t.ints);
        std::array<int, 5> ncol{};
        for (int k = 1; k <= 4; ++k) {
            int lo = 0, hi = 0;
            mem.range(k, 0, lo, hi);
            ncol[size_t(k)] = hi;
        }
        std::array<std::array<std::atomic<int64_t>, np>, 5> taken{};
        std::barrier sync(np);
        std::array<std::vector<double>, np> share;
        std::vector<McPerturbed> ps(np, p0);
        std::vector<std::thread> threads;
        for (int me = 0; me < np; ++me)
            threads.emplace_back([&, me] {
                McColumnSweep sw = mem;
                sw.nproc = np, sw.me = me, sw.master = me == 0;
                sw.range = [&](int k, int owner, int& jlo, int& jhi) {
                    const ItemRange r = block_range(ncol[size_t(k)], np, owner);
                    jlo = r.first, jhi = r.last;
                };
                sw.next = [&](int k, int owner) { return taken[size_t(k)][size_t(owner)]++; };
                // One occupied column of the generalised Fock matrix a sweep, the counters reset
                // between the sweeps.
                sw.zwords = 1;
                sw.reset = [&] {
                    sync.arrive_and_wait();
                    if (me == 0)
                        for (auto& row : taken)
                            for (auto& v : row) v = 0;
                    sync.arrive_and_wait();
                };
                sw.gsum = [&](double* v, int64_t len) {
                    share[size_t(me)].assign(v, v + len);
                    sync.arrive_and_wait();
                    for (int64_t e = 0; e < len; ++e) {
                        double s = 0;
                        for (int r = 0; r < np; ++r) s += share[size_t(r)][size_t(e)];
                        v[e] = s;
                    }
                    sync.arrive_and_wait();
                };
                jcpovr_connect(t, ps[size_t(me)], &sw);
            });
        for (std::thread& th : threads) th.join();
        double apart = 0;
        auto same = [&](const std::vector<double>& a, const std::vector<double>& b) {
            ASSERT_EQ(a.size(), b.size());
            for (size_t e = 0; e < a.size(); ++e) apart = std::max(apart, std::fabs(a[e] - b[e]));
        };
        for (const McPerturbed& q : ps) {
            same(q.gen, one.gen), same(q.fock, one.fock), same(q.act, one.act), same(q.ecore, one.ecore);
            same(q.fi, one.fi), same(q.pv, one.pv), same(q.pca, one.pca), same(q.diag, one.diag);
        }
        EXPECT_LT(apart, 1e-12);
        for (int k = 1; k <= 4; ++k)
            for (int r = 0; r < np; ++r) {
                const ItemRange own = block_range(ncol[size_t(k)], np, r);
                EXPECT_GE(taken[size_t(k)][size_t(r)].load(), own.last - own.first + 1) << "class " << k;
            }
    }
}

// Transition densities of several vectors against the Slater rules: with a one-electron operator
// h alone, <c_i|H|c_j> = sum_pq h_pq Gamma(i,j)_pq for every ordered pair, the diagonal blocks
// included; Gamma(j,i) is Gamma(i,j) transposed; and between two single determinants differing in
// one orbital the element sits at (p, q) with p occupied in the bra and q in the ket.
TEST(CpmcKernels, TransitionDensitiesFollowTheSlaterRules) {
    struct Case {
        int nact, na, nb;
    };
    const Case cases[] = {{3, 1, 1}, {4, 2, 1}, {4, 2, 2}, {5, 3, 2}, {4, 3, 0}};
    std::mt19937 rng(138);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Case& k : cases) {
        SCOPED_TRACE("nact " + std::to_string(k.nact) + " na " + std::to_string(k.na) + " nb " + std::to_string(k.nb));
        const std::vector<int32_t> orbsym(size_t(k.nact), 1);
        DetSpaceStore st;
        make_detspace(st, orbsym.data(), k.nact, k.na, k.nb, 0, 1);
        const DetSpace& sp = st.sp;
        const int nd = sp.ndet, nw = 3, n = k.nact;
        const int n2 = n * (n + 1) / 2;
        std::vector<double> h1(static_cast<size_t>(n2)), h2(size_t(n2) * (n2 + 1) / 2, 0.0);
        for (double& v : h1) v = u(rng);
        const auto m = det_matrix(sp, h1, h2);
        std::vector<double> c(size_t(nd) * nw);
        for (double& v : c) v = u(rng);
        std::vector<double> gam(size_t(n) * n * nw * nw);
        mattd1(sp, c.data(), nw, gam.data());
        auto g = [&](int p, int q, int i, int j) {
            return gam[size_t(p) + size_t(n) * q + size_t(n) * n * (size_t(i) + size_t(nw) * j)];
        };
        for (int i = 0; i < nw; ++i)
            for (int j = 0; j < nw; ++j) {
                std::vector<double> cj(c.begin() + ptrdiff_t(nd) * j, c.begin() + ptrdiff_t(nd) * (j + 1));
                const auto hc = times(m, cj);
                double want = 0, got = 0;
                for (int d = 0; d < nd; ++d) want += c[size_t(d) + size_t(nd) * i] * hc[size_t(d)];
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q < n; ++q) {
                        got += h1[size_t(OrbFixture::pr(p + 1, q + 1) - 1)] * g(p, q, i, j);
                        EXPECT_NEAR(g(p, q, i, j), g(q, p, j, i), 1e-13);
                    }
                EXPECT_NEAR(got, want, 1e-12) << "pair " << i << " " << j;
            }
    }
    // Orientation: alpha strings {1,2} (bra) and {1,3} (ket) of three orbitals, one beta electron
    // in orbital 1: only Gamma(2,3) = <12|E_23|13> = +1 and its transpose in the swapped pair.
    const std::vector<int32_t> orbsym(3, 1);
    DetSpaceStore st;
    make_detspace(st, orbsym.data(), 3, 2, 1, 0, 1);
    const DetSpace& sp = st.sp;
    std::vector<double> c(size_t(sp.ndet) * 2, 0.0);
    c[size_t(sp.at(1, 1))] = 1.0;                  // alpha {1,2}
    c[size_t(sp.at(2, 1)) + size_t(sp.ndet)] = 1.0;  // alpha {1,3}
    std::vector<double> gam(9 * 4);
    mattd1(sp, c.data(), 2, gam.data());
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) {
            EXPECT_EQ(gam[size_t(p + 3 * q) + 9 * 2], p == 1 && q == 2 ? 1.0 : 0.0) << p << " " << q;
            EXPECT_EQ(gam[size_t(p + 3 * q) + 9 * 1], p == 2 && q == 1 ? 1.0 : 0.0) << p << " " << q;
        }
}

namespace {

// Eigenvectors (columns, ascending energies) of a symmetric n x n matrix.
void eigen(std::vector<double> a, int n, std::vector<double>& e, std::vector<double>& v) {
    e.assign(size_t(n), 0.0);
    int lwork = 64 * n, info = 0;
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("V", "U", &n, a.data(), &n, e.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
    v = a;
}

}  // namespace

// The determinant term of the couplings in a fixed basis: states of H(R) = H0 + R1 H1 + R2 H2 +
// R1 R2 H3 give, from the derivative elements <i|dH/dR|j> alone, the state gradients dE_i/dR on the
// diagonal (plus the auxiliary gradient) and <j| d/dR |i> off it, both against central differences
// of the eigenpairs; the orbital term is absent for a skipped coordinate.
TEST(CpmcKernels, DeterminantTermOfTheCouplingsIsTheDerivativeOfTheStates) {
    const int n = 4, nw = 3, nc = 2;
    std::mt19937 rng(2138);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> h[4];
    for (int k = 0; k < 4; ++k) {
        h[k].assign(size_t(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) h[k][size_t(i + n * j)] = h[k][size_t(j + n * i)] = (k ? 0.3 : 1.0) * u(rng);
        if (k == 0)
            for (int i = 0; i < n; ++i) h[0][size_t(i + n * i)] += 2.0 * i;
    }
    auto ham = [&](double r1, double r2) {
        std::vector<double> m(size_t(n) * n);
        for (size_t e = 0; e < m.size(); ++e) m[e] = h[0][e] + r1 * h[1][e] + r2 * h[2][e] + r1 * r2 * h[3][e];
        return m;
    };
    const double r1 = 0.2, r2 = -0.1, step = 1e-4;
    std::vector<double> e0, v0;
    eigen(ham(r1, r2), n, e0, v0);
    // dH/dR1 = H1 + R2 H3, dH/dR2 = H2 + R1 H3 between the states.
    std::vector<double> hij(size_t(nc) * nw * (nw + 1) / 2), aux = {0.25, -0.5};
    for (int x = 0; x < nc; ++x) {
        std::vector<double> d(size_t(n) * n);
        for (size_t e = 0; e < d.size(); ++e) d[e] = h[1 + x][e] + (x == 0 ? r2 : r1) * h[3][e];
        for (int a = 0; a < nw; ++a)
            for (int b = 0; b <= a; ++b) {
                double s = 0;
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q < n; ++q) s += v0[size_t(p + n * a)] * d[size_t(p + n * q)] * v0[size_t(q + n * b)];
                hij[size_t(x) + size_t(nc) * (size_t(a + 1) * a / 2 + b)] = s;
            }
    }
    // A rotation with a nonzero state-pair matrix, whose term only the solved coordinate 1 gets.
    const int num = 3, nact = 1, ncore = 1;
    std::vector<int32_t> irot;
    const int nrot = fmpair(irot, num, ncore, nact, num);
    const std::vector<int32_t> skip = {1, 0};
    std::vector<double> z(size_t(num) * num * nw * nw, 0.0), uu(size_t(nrot), 0.0), a(size_t(nc) * num * num, 0.0),
        gam(size_t(nw) * nw, 0.0);
    for (double& v : z) v = u(rng);
    for (double& v : uu) v = u(rng);
    NacTerms t;
    t.nw = nw, t.ncoord = nc, t.nresp = 1, t.num = num, t.nqmt = num, t.ncore = ncore, t.nact = nact;
    t.hij = hij.data(), t.aux = aux.data(), t.e = e0.data(), t.z = z.data(), t.u = uu.data(), t.a = a.data(),
    t.gam = gam.data(), t.skip = skip.data(), t.irot = irot.data();
    std::vector<double> nac(size_t(nc) * nw * nw);
    fmnac_terms(t, nac.data());
    for (int x = 0; x < 1; ++x) {
        std::vector<double> ep, vp, em, vm;
        eigen(ham(r1 + step, r2), n, ep, vp);
        eigen(ham(r1 - step, r2), n, em, vm);
        for (int i = 0; i < nw; ++i) {
            // Phases of the displaced vectors aligned with the reference.
            double sp = 0, sm = 0;
            for (int p = 0; p < n; ++p) sp += vp[size_t(p + n * i)] * v0[size_t(p + n * i)], sm += vm[size_t(p + n * i)] * v0[size_t(p + n * i)];
            for (int p = 0; p < n; ++p) vp[size_t(p + n * i)] *= sp < 0 ? -1 : 1, vm[size_t(p + n * i)] *= sm < 0 ? -1 : 1;
        }
        for (int i = 0; i < nw; ++i)
            for (int j = 0; j < nw; ++j) {
                double want;
                if (i == j) {
                    want = (ep[size_t(i)] - em[size_t(i)]) / (2 * step) + aux[size_t(x)];
                } else {
                    want = 0;
                    for (int p = 0; p < n; ++p)
                        want += v0[size_t(p + n * j)] * (vp[size_t(p + n * i)] - vm[size_t(p + n * i)]) / (2 * step);
                }
                EXPECT_NEAR(nac[size_t(x) + size_t(nc) * (size_t(j) + size_t(nw) * i)], want, 1e-7) << i << " " << j;
            }
    }
    // The coupling is antisymmetric in the pair, the skipped coordinate's orbital term absent.
    for (int i = 0; i < nw; ++i)
        for (int j = 0; j < i; ++j)
            EXPECT_NEAR(nac[size_t(nc) * (size_t(j) + size_t(nw) * i)], -nac[size_t(nc) * (size_t(i) + size_t(nw) * j)], 1e-12);
}

// The weights a NACME run needs: two or more above 1.0e-9 pass (weights at or below it do not
// count); exactly one stops with the one-state message, none at all with the WSTATE message.
TEST_F(CpmcFiles, NacmeRunNeedsTwoWeightedStates) {
    struct Case {
        std::vector<double> w;
        const char* stop;  // nullptr: passes
    };
    const Case cases[] = {
        {{0.5, 0.5}, nullptr},
        {{1.0 / 3, 1.0 / 3, 1.0 / 3}, nullptr},
        {{0.0, 0.7, 0.0, 0.3}, nullptr},
        {{1.0, 1.0e-9}, "\n CONFUSION, ONLY ONE STATE IN SA-MC GRADIENT, OR NACME RUN\\?\n"},
        {{0.0, 1.0}, "\n CONFUSION, ONLY ONE STATE IN SA-MC GRADIENT, OR NACME RUN\\?\n"},
        {{0.0, 0.0}, "\n NO STATE HAS A WSTATE WEIGHT ABOVE 1.0E-9: THE SA-MC GRADIENT OR NACME RUN NEEDS AT LEAST"},
        {{1.0e-10, 0.0, 1.0e-9}, "\n NO STATE HAS A WSTATE WEIGHT ABOVE 1.0E-9"},
    };
    for (const Case& c : cases) {
        std::vector<double> w(100, 0.0);
        std::copy(c.w.begin(), c.w.end(), w.begin());
        if (!c.stop) {
            nacme_check_weights(w.data(), 100);
            EXPECT_EQ(printed(), "");
            continue;
        }
        set_unit_stream(6, stderr);
        EXPECT_EXIT(nacme_check_weights(w.data(), 100), ::testing::ExitedWithCode(911 & 255), c.stop);
    }
}

// The report of the averaged states: labels and weights follow the roots of the target spin (a
// root of another spin is passed over without taking a weight, a zero-weight root of the target
// spin takes its label but is not averaged), the gradients and couplings are printed in the
// selection order with the layout of the report, and the records hold the printed numbers: 491
// the gradients, 492 the couplings in printing order, 3 the gradient of the state IROOT names.
TEST_F(CpmcFiles, NacmeReportFollowsTheSpinFilteredStates) {
    struct Case {
        std::vector<double> spin, w;  // per root; weights per root of the target spin
        int iroot_pos;
        std::vector<int> labels;  // of the averaged states
    };
    const Case cases[] = {
        {{0.0, 1.0, 0.0, 0.0}, {0.25, 0.0, 0.75}, 2, {1, 3}},
        {{0.0, 0.0, 1.0, 0.0}, {0.5, 0.25, 0.25}, 1, {1, 2, 3}},
        {{1.0, 0.0, 0.0}, {0.5, 0.5}, 0, {1, 2}},
    };
    const int nat = 2, nc = 6;
    for (const Case& c : cases) {
        const int nw = int(c.labels.size());
        std::vector<double> nac(size_t(nc) * nw * nw);
        for (int i = 0; i < nw; ++i)
            for (int j = 0; j < nw; ++j)
                for (int x = 0; x < nc; ++x)
                    nac[size_t(x) + size_t(nc) * (size_t(j) + size_t(nw) * i)] = 0.1 * (i + 1) + 0.01 * (j + 1) + 0.0001 * x;
        auto vec = [&](int j, int i) {
            const double* v = nac.data() + size_t(nc) * (size_t(j) + size_t(nw) * i);
            return std::vector<double>(v, v + nc);
        };
        const size_t mark = printed().size();
        const NacRecords r = fmnac_report(nac.data(), nw, nat, int(c.spin.size()), c.w.data(), c.spin.data(), 0.0, c.iroot_pos);
        const std::string out = printed().substr(mark);
        std::vector<double> want491, want492;
        for (int n = 0; n < nw; ++n) {
            const auto g = vec(n, n);
            want491.insert(want491.end(), g.begin(), g.end());
        }
        for (int a = 0; a < nw; ++a)
            for (int b = 0; b < a; ++b) {
                const auto v = vec(b, a);
                want492.insert(want492.end(), v.begin(), v.end());
            }
        EXPECT_EQ(r.rec491, want491);
        EXPECT_EQ(r.rec492, want492);
        EXPECT_EQ(r.rec3, c.iroot_pos ? vec(c.iroot_pos - 1, c.iroot_pos - 1) : std::vector<double>{});
        // The printed blocks, in order.
        std::vector<std::string> lines;
        char buf[256];
        for (int n = 0; n < nw; ++n) {
            int k = c.labels[size_t(n)];
            std::snprintf(buf, sizeof buf, " STATE-SPECIFIC GRADIENT OF STATE%4d WEIGHT=%10.5f", k, c.w[size_t(k - 1)]);
            lines.push_back(buf);
            const auto g = vec(n, n);
            std::snprintf(buf, sizeof buf, "%18.9f%18.9f%18.9f", g[3], g[4], g[5]);
            lines.push_back(buf);
        }
        lines.push_back(" SO ONLY NACME FOR I>J ARE PRINTED, FOR STATES WITH SPIN QUANTUM NO. S=  0.00");
        for (int a = 0; a < nw; ++a)
            for (int b = 0; b < a; ++b) {
                const int P = c.labels[size_t(a)], Q = c.labels[size_t(b)];
                std::snprintf(buf, sizeof buf, " <STATE%3d, WEIGHT=%10.5f | D/DQ | STATE%3d, WEIGHT=%10.5f>", P,
                              c.w[size_t(P - 1)], Q, c.w[size_t(Q - 1)]);
                lines.push_back(buf);
                lines.push_back("   ATOM         D/DX        D/DY        D/DZ");
                const auto v = vec(b, a);
                for (int A = 1; A <= nat; ++A) {
                    std::snprintf(buf, sizeof buf, "%6d    %12.7f%12.7f%12.7f\n", A, v[size_t(3 * (A - 1))],
                                  v[size_t(3 * (A - 1) + 1)], v[size_t(3 * (A - 1) + 2)]);
                    lines.push_back(buf);
                }
            }
        size_t pos = 0;
        for (const std::string& l : lines) {
            const size_t at = out.find(l, pos);
            ASSERT_NE(at, std::string::npos) << "missing or out of order: [" << l << "]\n" << out;
            pos = at + l.size();
        }
        EXPECT_EQ(out.find("NONADIABATIC COUPLING MATRIX ELEMENT (NACME)") != std::string::npos, nw > 1);
    }
}

// The state terms of the Hessian product of a state-averaged MCSCF: the product is symmetric
// (<a|H b> = <b|H a> over the orbital, CI and state blocks); relabelling the states, which changes
// the order in which the pairs are formed, gives the relabelled result (a state-rotation parameter
// changes sign when its two states swap order); and rotation terms of one pair do not reach the CI
// vectors of a state outside it.
TEST(CpmcKernels, StateTermsOfTheHessianProduct) {
    const int num = 5, ncore = 1, nact = 2, nw = 3, ndets = 4, nr = 2;
    std::vector<int32_t> irot;
    const int nrot = fmpair(irot, num, ncore, nact, num);
    const int npair = nw * (nw + 1) / 2;
    std::mt19937 rng(1382);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto rnd = [&](size_t n) {
        std::vector<double> v(n);
        for (double& e : v) e = u(rng);
        return v;
    };
    const size_t n2 = size_t(num) * num;
    std::vector<double> g = rnd(n2 * nw * nw), c0 = rnd(size_t(ndets) * nw), w = {0.5, 0.3, 0.2},
                        sdiag = rnd(size_t(npair));
    struct Vec {
        std::vector<double> k, x, s;
    };
    auto trial = [&] { return Vec{rnd(size_t(nr) * nrot), rnd(size_t(nr) * ndets * nw), rnd(size_t(nr) * npair)}; };
    auto apply = [&](const std::vector<double>& gg, const std::vector<double>& cc, const std::vector<double>& ww,
                     const std::vector<double>& dd, const Vec& v) {
        McStateTerms t;
        t.nw = nw, t.nresp = nr, t.num = num, t.ndets = ndets, t.first = 1, t.last = ndets, t.ldloc = ndets;
        t.irot = irot.data(), t.g = gg.data(), t.c0 = cc.data(), t.w = ww.data(), t.sdiag = dd.data();
        Vec h{std::vector<double>(v.k.size(), 0.0), std::vector<double>(v.x.size(), 0.0),
              std::vector<double>(v.s.size(), 0.0)};
        hsmltc_states(t, v.k.data(), v.x.data(), v.s.data(), h.k.data(), h.x.data(), h.s.data());
        return h;
    };
    auto dot = [&](const Vec& a, const Vec& b) {
        double s = 0;
        for (size_t i = 0; i < a.k.size(); ++i) s += a.k[i] * b.k[i];
        for (size_t i = 0; i < a.x.size(); ++i) s += a.x[i] * b.x[i];
        for (int k = 1; k < nw; ++k)  // the pair columns the product writes
            for (int l = 0; l < k; ++l)
                for (int r = 0; r < nr; ++r) {
                    const size_t e = size_t(nr) * (size_t(k) * (k - 1) / 2 + l) + r;
                    s += a.s[e] * b.s[e];
                }
        return s;
    };
    const Vec a = trial(), b = trial();
    const Vec ha = apply(g, c0, w, sdiag, a), hb = apply(g, c0, w, sdiag, b);
    EXPECT_NEAR(dot(a, hb), dot(b, ha), 1e-12);
    EXPECT_GT(std::abs(dot(a, hb)), 1e-3);

    // Relabelled states: state k becomes perm[k].
    const int perm[nw] = {2, 0, 1};
    auto pairpos = [](int k, int l) { return size_t(k) * (k - 1) / 2 + l; };  // k > l
    std::vector<double> g2(g.size()), c2(c0.size()), w2(3), d2(sdiag.size(), 0.0);
    for (int k = 0; k < nw; ++k) {
        w2[size_t(perm[k])] = w[size_t(k)];
        for (int d = 0; d < ndets; ++d) c2[size_t(d) + size_t(ndets) * perm[k]] = c0[size_t(d) + size_t(ndets) * k];
        for (int l = 0; l < nw; ++l)
            std::copy(g.begin() + ptrdiff_t(n2 * (size_t(k) + size_t(nw) * l)),
                      g.begin() + ptrdiff_t(n2 * (size_t(k) + size_t(nw) * l + 1)),
                      g2.begin() + ptrdiff_t(n2 * (size_t(perm[k]) + size_t(nw) * perm[l])));
    }
    auto relabel = [&](const Vec& v) {
        Vec o{v.k, std::vector<double>(v.x.size()), std::vector<double>(v.s.size(), 0.0)};
        for (int l = 0; l < nw; ++l)
            std::copy(v.x.begin() + ptrdiff_t(size_t(nr) * ndets * l), v.x.begin() + ptrdiff_t(size_t(nr) * ndets * (l + 1)),
                      o.x.begin() + ptrdiff_t(size_t(nr) * ndets * perm[l]));
        for (int k = 1; k < nw; ++k)
            for (int l = 0; l < k; ++l) {
                const int K = std::max(perm[k], perm[l]), L = std::min(perm[k], perm[l]);
                const double sign = perm[k] > perm[l] ? 1.0 : -1.0;
                for (int r = 0; r < nr; ++r)
                    o.s[size_t(nr) * pairpos(K, L) + r] = sign * v.s[size_t(nr) * pairpos(k, l) + r];
            }
        return o;
    };
    for (int k = 1; k < nw; ++k)
        for (int l = 0; l < k; ++l)
            d2[pairpos(std::max(perm[k], perm[l]), std::min(perm[k], perm[l]))] = sdiag[pairpos(k, l)];
    const Vec want = relabel(ha), got = apply(g2, c2, w2, d2, relabel(a));
    for (size_t i = 0; i < want.k.size(); ++i) EXPECT_NEAR(got.k[i], want.k[i], 1e-12) << "orbital " << i;
    for (size_t i = 0; i < want.x.size(); ++i) EXPECT_NEAR(got.x[i], want.x[i], 1e-12) << "CI " << i;
    for (size_t i = 0; i < want.s.size(); ++i) EXPECT_NEAR(got.s[i], want.s[i], 1e-12) << "state " << i;

    // Transition Fock blocks of the states 1 and 2 only: the CI vector of state 3 gets nothing.
    std::vector<double> g12(g.size(), 0.0);
    for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l)
            std::copy(g.begin() + ptrdiff_t(n2 * (size_t(k) + size_t(nw) * l)),
                      g.begin() + ptrdiff_t(n2 * (size_t(k) + size_t(nw) * l + 1)),
                      g12.begin() + ptrdiff_t(n2 * (size_t(k) + size_t(nw) * l)));
    const Vec h12 = apply(g12, c0, w, sdiag, a);
    for (int d = 0; d < ndets; ++d)
        for (int r = 0; r < nr; ++r) {
            EXPECT_EQ(h12.x[size_t(r) + size_t(nr) * (size_t(d) + size_t(ndets) * 2)], 0.0) << d;
            EXPECT_NE(h12.x[size_t(r) + size_t(nr) * (size_t(d) + size_t(ndets) * 1)], 0.0) << d;
        }
}

// A CI vector of the space of its irrep in the full string product: every determinant of the
// irrep lands at its (alpha, beta) place of the C1 layout and the others stay zero, for spaces
// smaller than the full product (C2v and D2h labels, several state irreps) and the C1 space.
TEST(CpmcSetup, VectorsOfAnIrrepInTheFullStringProduct) {
    struct Case {
        std::vector<int32_t> orbsym;
        int na, nb, ngen, istsym;
    };
    const Case cases[] = {
        {{1, 3}, 1, 1, 2, 1}, {{1, 3}, 1, 1, 2, 3}, {{1, 1, 3, 2}, 2, 2, 2, 1},
        {{1, 4, 6, 7, 1}, 3, 2, 3, 4}, {{1, 1, 1}, 2, 1, 0, 1},
    };
    std::mt19937 rng(83);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Case& k : cases) {
        const int nact = int(k.orbsym.size());
        DetSpaceStore irr, full;
        make_detspace(irr, k.orbsym.data(), nact, k.na, k.nb, k.ngen, k.istsym);
        const std::vector<int32_t> ones(size_t(nact), 1);
        make_detspace(full, ones.data(), nact, k.na, k.nb, 0, 1);
        ASSERT_GT(irr.sp.ndet, 0);
        std::vector<double> v(static_cast<size_t>(irr.sp.ndet));
        for (double& e : v) e = u(rng);
        std::vector<double> c(static_cast<size_t>(full.sp.ndet), 7.0);
        cpmc_full_vector(irr.sp, full.sp, v.data(), c.data());
        int placed = 0;
        for (int ia = 1; ia <= full.sp.nstra; ++ia)
            for (int ib = 1; ib <= full.sp.nstrb; ++ib) {
                const int64_t at = irr.sp.at(ia, ib);
                const double got = c[size_t(full.sp.at(ia, ib))];
                if (at >= 0) {
                    EXPECT_EQ(got, v[size_t(at)]);
                    ++placed;
                } else {
                    EXPECT_EQ(got, 0.0);
                }
            }
        EXPECT_EQ(placed, irr.sp.ndet);
        if (k.ngen > 0 && nact > 1) {
            EXPECT_LT(irr.sp.ndet, full.sp.ndet);
        }
    }
}

// The derivative-overlap term of the couplings: for transposed transition densities the terms of
// the two orders of a pair add up to the active block of C^T S^x C, S^x the symmetric overlap
// derivative the half derivatives make (both functions moved with their atoms); an atom gets
// only the half derivatives of its own functions (rows); the state gradients are untouched.
TEST(CpmcKernels, DerivativeOverlapTermOfTheCouplings) {
    const int num = 5, nat = 2, nc = 6, ncore = 1, nact = 2, nw = 2;
    const std::vector<int32_t> atom = {1, 1, 2, 2, 2};
    std::mt19937 rng(1383);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto rnd = [&](size_t n) {
        std::vector<double> v(n);
        for (double& e : v) e = u(rng);
        return v;
    };
    const size_t n2 = size_t(num) * num, nn = size_t(nact) * nact;
    const std::vector<double> cmo = rnd(n2);
    std::vector<double> half = rnd(3 * n2), gam(nn * nw * nw);
    const std::vector<double> g01 = rnd(nn);
    for (int p = 0; p < nact; ++p)
        for (int q = 0; q < nact; ++q) {
            gam[size_t(p + nact * q) + nn * 2] = g01[size_t(p + nact * q)];  // (i,j) = (0,1)
            gam[size_t(q + nact * p) + nn * 1] = g01[size_t(p + nact * q)];  // (1,0), transposed
            gam[size_t(p + nact * q)] = gam[size_t(p + nact * q) + nn * 3] = 9.0;  // diagonal blocks
        }
    std::vector<double> nac(size_t(nc) * nw * nw, 0.0);
    fmnac_overlap(nac.data(), nw, nat, num, ncore, nact, cmo.data(), gam.data(), half.data(), atom.data());
    for (int x = 0; x < nc; ++x) {
        const int A = x / 3 + 1, k = x % 3;
        // S^x over the AO basis, then its active MO block.
        std::vector<double> s(n2, 0.0);
        for (int mu = 0; mu < num; ++mu)
            for (int nu = 0; nu < num; ++nu) {
                if (atom[size_t(mu)] == A) s[size_t(mu + num * nu)] += half[n2 * k + size_t(mu + num * nu)];
                if (atom[size_t(nu)] == A) s[size_t(mu + num * nu)] += half[n2 * k + size_t(nu + num * mu)];
            }
        double want = 0;
        for (int p = 0; p < nact; ++p)
            for (int q = 0; q < nact; ++q) {
                double smo = 0;
                for (int mu = 0; mu < num; ++mu)
                    for (int nu = 0; nu < num; ++nu)
                        smo += cmo[size_t(mu + num * (ncore + q))] * s[size_t(mu + num * nu)] * cmo[size_t(nu + num * (ncore + p))];
                want += g01[size_t(p + nact * q)] * smo;
            }
        const double got = nac[size_t(x) + size_t(nc) * 2] + nac[size_t(x) + size_t(nc) * 1];
        EXPECT_NEAR(got, want, 1e-12) << "coordinate " << x;
        // <c_1| d/dx |c_0> alone: Gamma(1,0)_pq <phi_p | d phi_q / dx>, the ket's orbitals moving
        // (the functions of atom A differentiated).
        double ket = 0;
        for (int p = 0; p < nact; ++p)
            for (int q = 0; q < nact; ++q) {
                double dq = 0;
                for (int mu = 0; mu < num; ++mu)
                    for (int nu = 0; nu < num; ++nu)
                        if (atom[size_t(nu)] == A)
                            dq += cmo[size_t(mu + num * (ncore + p))] * half[n2 * k + size_t(nu + num * mu)] *
                                  cmo[size_t(nu + num * (ncore + q))];
                ket += gam[size_t(p + nact * q) + nn * 1] * dq;
            }
        EXPECT_NEAR(nac[size_t(x) + size_t(nc) * 1], ket, 1e-12) << "coordinate " << x;
        EXPECT_EQ(nac[size_t(x)], 0.0);
        EXPECT_EQ(nac[size_t(x) + size_t(nc) * 3], 0.0);
    }
    // Rows of the first atom's functions cleared: its coordinates get nothing, the second's do.
    for (int k = 0; k < 3; ++k)
        for (int mu = 0; mu < 2; ++mu)
            for (int nu = 0; nu < num; ++nu) half[n2 * k + size_t(mu + num * nu)] = 0.0;
    std::fill(nac.begin(), nac.end(), 0.0);
    fmnac_overlap(nac.data(), nw, nat, num, ncore, nact, cmo.data(), gam.data(), half.data(), atom.data());
    for (int x = 0; x < nc; ++x) {
        if (x < 3) {
            EXPECT_EQ(nac[size_t(x) + size_t(nc) * 2], 0.0) << x;
        } else {
            EXPECT_NE(nac[size_t(x) + size_t(nc) * 2], 0.0) << x;
        }
    }
}

namespace {

// Twice the Schur complement of the CI and state blocks in the averaged Hessian of t (its
// products over the rotations, the spin-adapted CI basis of every state and the state pairs),
// scaled by fac.
std::vector<double> averaged_schur(const McAveragedHessian& t, double fac) {
    const DetSpace& sp = *t.sp;
    const int nr = t.orb.nrot, nd = sp.ndet, nw = t.nw, npair = nw * (nw - 1) / 2;
    std::vector<std::pair<int, std::vector<double>>> ci;
    for (int k = 0; k < nw; ++k)
        for (auto& b : spin_basis(sp, t.spin[k])) ci.emplace_back(k, std::move(b));
    // State pairs of equal weights are redundant: the energy does not depend on their rotations.
    std::vector<int> pairs;
    for (int k = 1; k < nw; ++k)
        for (int l = 0; l < k; ++l)
            if (std::fabs(t.w[k] - t.w[l]) > 1e-12) pairs.push_back(k * (k - 1) / 2 + l);
    const int nc = int(ci.size() + pairs.size()), n = nr + nc;
    std::vector<double> full(size_t(n) * n);
    std::vector<double> kap(static_cast<size_t>(nr)), x(size_t(nd) * nw), st(static_cast<size_t>(std::max(npair, 1))),
        po(static_cast<size_t>(nr)), sg(x.size()), so(st.size());
    for (int j = 0; j < n; ++j) {
        std::fill(kap.begin(), kap.end(), 0.0), std::fill(x.begin(), x.end(), 0.0), std::fill(st.begin(), st.end(), 0.0);
        if (j < nr)
            kap[size_t(j)] = 1;
        else if (j < nr + int(ci.size()))
            std::copy(ci[size_t(j - nr)].second.begin(), ci[size_t(j - nr)].second.end(),
                      x.begin() + size_t(nd) * ci[size_t(j - nr)].first);
        else
            st[size_t(pairs[size_t(j - nr - int(ci.size()))])] = 1;
        hsmltp(t.orb, kap.data(), po.data(), 1);
        hsmltc_averaged(t, kap.data(), x.data(), st.data(), sg.data(), po.data(), so.data(), 1);
        for (int i = 0; i < nr; ++i) full[size_t(i) + size_t(n) * j] = po[size_t(i)];
        for (size_t i = 0; i < ci.size(); ++i) {
            double v = 0;
            for (int d = 0; d < nd; ++d) v += ci[i].second[size_t(d)] * sg[size_t(d) + size_t(nd) * ci[i].first];
            full[size_t(nr) + i + size_t(n) * j] = v;
        }
        for (size_t i = 0; i < pairs.size(); ++i) full[size_t(nr) + ci.size() + i + size_t(n) * j] = so[size_t(pairs[i])];
    }
    std::vector<double> m(size_t(nr) * nr);
    for (int j = 0; j < nr; ++j) {
        std::vector<double> cc(size_t(nc) * nc), rhs(static_cast<size_t>(nc));
        for (int a = 0; a < nc; ++a) {
            rhs[size_t(a)] = full[size_t(nr + a) + size_t(n) * j];
            for (int b = 0; b < nc; ++b) cc[size_t(a) + size_t(nc) * b] = full[size_t(nr + a) + size_t(n) * (nr + b)];
        }
        Stationary::solve(cc, rhs, nc);
        for (int i = 0; i < nr; ++i) {
            double v = full[size_t(i) + size_t(n) * j];
            for (int a = 0; a < nc; ++a) v -= full[size_t(i) + size_t(n) * (nr + a)] * rhs[size_t(a)];
            m[size_t(i) + size_t(nr) * j] = fac * v;
        }
    }
    return m;
}

// A state-averaged CASSCF fixture: the nw lowest states of the CAS Hamiltonian with weights w,
// the averaged densities, and the one-electron integrals the CAS Hamiltonian does not see moved
// so that the averaged orbital gradient vanishes.
struct Averaged {
    OrbFixture f;
    CasMatrix cm;
    int nw;
    std::vector<double> c, e, w;
    std::vector<int> spin;
    double ecore = 0;
    Averaged(int nc, int na, int nv, int nea, int neb, unsigned seed, std::vector<double> weights)
        : f(nc, na, nv, seed), cm(f, nea, neb), nw(int(weights.size())), w(std::move(weights)) {
        const DetSpace& sp = cm.st.sp;
        const int nd = sp.ndet;
        std::vector<double> vec, val;
        lowest(cm.build(f.h, f.g), nd, vec, val);
        c.assign(vec.begin(), vec.begin() + size_t(nd) * nw);
        e.assign(val.begin(), val.begin() + nw);
        for (int k = 0; k < nw; ++k) spin.push_back(nea == neb ? parity(sp, c.data() + size_t(nd) * k) : 0);
        Stationary::densities(f, sp, c.data(), nw, w.data());
        Stationary::make_stationary(f);
        for (int k = 0; k < f.nc; ++k) {
            ecore += 2 * f.h[f.i2(k, k)];
            for (int l = 0; l < f.nc; ++l) ecore += 2 * f.g[f.i4(k, k, l, l)] - f.g[f.i4(k, l, l, k)];
        }
    }
    // The averaged energy of h, re-optimised over the orbitals from those of the fixture (the CI
    // re-solved at every step, Newton steps on the Schur complement of the averaged Hessian).
    double energy(const std::vector<double>& hl) const {
        OrbFixture g = f;
        const int nq = g.nq;
        std::vector<double> u(size_t(nq) * nq, 0.0);
        for (int i = 0; i < nq; ++i) u[size_t(i) * (nq + 1)] = 1;
        double eav = 0;
        for (int it = 0; it < 400; ++it) {
            for (int a = 0; a < nq; ++a)
                for (int b = 0; b < nq; ++b) {
                    double x = 0;
                    for (int p = 0; p < nq; ++p)
                        for (int q = 0; q < nq; ++q) x += u[g.i2(p, a)] * hl[g.i2(p, q)] * u[g.i2(q, b)];
                    g.h[g.i2(a, b)] = x;
                }
            g.g = f.g;
            for (int pos = 0; pos < 4; ++pos) g.g = g.apply(g.g, u, pos);
            CasMatrix m(g, cm.nea, cm.neb);
            std::vector<double> vec, val;
            lowest(m.build(g.h, g.g), m.st.sp.ndet, vec, val);
            eav = 0;
            for (int k = 0; k < nw; ++k) eav += w[size_t(k)] * val[size_t(k)];
            Stationary::densities(g, m.st.sp, vec.data(), nw, w.data());
            g.refresh();
            const int nr = g.nrot;
            std::vector<double> grad(static_cast<size_t>(nr), 0.0);
            double gmax = 0;
            for (int p = 0; p < nq; ++p)
                for (int q = 0; q < nq; ++q) {
                    const int32_t n = g.irot[g.i2(p, q)];
                    if (n <= 0) continue;
                    grad[size_t(n - 1)] = -2 * (g.lag[g.i2(p, q)] - (p < g.norb ? g.lag[g.i2(q, p)] : 0.0));
                    gmax = std::max(gmax, std::fabs(grad[size_t(n - 1)]));
                }
            if (gmax < 1e-12) break;
            // Newton step on the energy with the CI and the states relaxed: (2 S) step = -grad, S
            // the Schur complement of the CI and state blocks in the averaged Hessian.
            const int nd = m.st.sp.ndet;
            double ec = 0;
            for (int k = 0; k < g.nc; ++k) {
                ec += 2 * g.h[g.i2(k, k)];
                for (int l = 0; l < g.nc; ++l) ec += 2 * g.g[g.i4(k, k, l, l)] - g.g[g.i4(k, l, l, k)];
            }
            std::vector<int> sp2;
            for (int k = 0; k < nw; ++k) sp2.push_back(cm.nea == cm.neb ? parity(m.st.sp, vec.data() + size_t(nd) * k) : 0);
            std::vector<double> gb(size_t(nq) * nq * nw * nw), sd(size_t(std::max(nw * (nw - 1) / 2, 1)), 0.0);
            for (int k = 1; k < nw; ++k)
                for (int l = 0; l < k; ++l)
                    sd[size_t(k) * (k - 1) / 2 + l] =
                        2 * (w[size_t(k)] - w[size_t(l)]) * (val[size_t(l)] - val[size_t(k)]);
            McAveragedHessian t;
            t.sp = &m.st.sp, t.nw = nw, t.c0 = vec.data(), t.e = val.data(), t.w = w.data(), t.g = gb.data();
            t.sdiag = sd.data(), t.spin = sp2.data(), t.ecore = ec, t.orb = g.hessian();
            state_fock_blocks(t.orb, m.st.sp, vec.data(), nw, gb.data());
            const auto mat = averaged_schur(t, 2.0);
            Stationary::solve(mat, grad, nr);
            const auto step = expm(g.generator(grad), nq);
            std::vector<double> un(u.size(), 0.0);
            for (int j = 0; j < nq; ++j)
                for (int l = 0; l < nq; ++l)
                    for (int i = 0; i < nq; ++i)
                        un[size_t(i) + size_t(nq) * j] += u[size_t(i) + size_t(nq) * l] * step[size_t(l) + size_t(nq) * j];
            u = un;
        }
        return eav;
    }
    McAveragedHessian hessian(const std::vector<double>& g, const std::vector<double>& sdiag) const {
        McAveragedHessian t;
        t.sp = &cm.st.sp, t.nw = nw, t.c0 = c.data(), t.e = e.data(), t.w = w.data(), t.g = g.data();
        t.sdiag = sdiag.data(), t.spin = spin.data(), t.ecore = ecore, t.orb = f.hessian();
        return t;
    }
};

}  // namespace

// The state-transition Fock blocks: over every rotation, g(q,p,k,l) + g(q,p,l,k) - g(p,q,l,k) -
// g(p,q,k,l) times the rotation is the first-order change of <c_k|H|c_l> under it (explicit
// determinant matrices of the changed integrals), for the diagonal and the transition elements.
TEST(CpmcKernels, StateFockBlocksAreTheDerivativesOfTheCouplings) {
    struct Case {
        int nc, na, nv, nea, neb, nw;
    };
    for (const Case& c : {Case{1, 2, 2, 1, 1, 3}, Case{1, 3, 2, 2, 1, 3}, Case{2, 3, 1, 2, 2, 2}}) {
        OrbFixture f(c.nc, c.na, c.nv, 97);
        CasMatrix cm(f, c.nea, c.neb);
        const DetSpace& sp = cm.st.sp;
        const int nd = sp.ndet, nq = f.nq, nw = c.nw;
        std::vector<double> vec, val;
        lowest(cm.build(f.h, f.g), nd, vec, val);
        std::vector<double> g(size_t(nq) * nq * nw * nw);
        const McOrbHessian t = f.hessian();
        state_fock_blocks(t, sp, vec.data(), nw, g.data());
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> kap(static_cast<size_t>(f.nrot));
        for (double& v : kap) v = u(rng);
        std::vector<double> dh, dg;
        cm.change(kap, dh, dg);
        const auto dm = cm.build(dh, dg);
        auto G = [&](int q, int p, int k, int l) { return g[size_t(q) + size_t(nq) * p + size_t(nq) * nq * (k + nw * l)]; };
        double biggest = 0;
        for (int k = 0; k < nw; ++k)
            for (int l = 0; l < nw; ++l) {
                const std::vector<double> cl(vec.begin() + size_t(nd) * l, vec.begin() + size_t(nd) * (l + 1));
                const auto dcl = times(dm, cl);
                double want = 0;
                for (int d = 0; d < nd; ++d) want += vec[size_t(nd) * k + d] * dcl[size_t(d)];
                double got = 0;
                for (int q = 0; q < nq; ++q)
                    for (int p = 0; p <= q; ++p) {
                        const int32_t n = f.irot[f.i2(q, p)];
                        if (n != 0)
                            got += (G(q, p, k, l) + G(q, p, l, k) - G(p, q, l, k) - G(p, q, k, l)) * kap[size_t(std::abs(n) - 1)];
                    }
                EXPECT_NEAR(got, want, 1e-10) << c.nc << c.na << c.nv << " " << k << l;
                biggest = std::max(biggest, std::fabs(want));
            }
        EXPECT_GT(biggest, 1e-2);
    }
}

// The second derivative of the state-averaged CASSCF energy under a one-electron perturbation V:
// the solver's responses over the averaged Hessian product (orbital, CI and state-rotation
// blocks), with the right-hand sides 2 (F - F^T) of the averaged densities, 2 w_k (V c_k - sum_l
// <c_l|V|c_k> c_l) and 2 (w_l - w_k) <c_k|V|c_l>, give b.x; central differences of averaged
// energies re-optimised over the orbitals give the same number. Equal weights leave the state
// rotations out of the energy, unequal ones bring them in.
TEST(CpmcKernels, AveragedResponsesGiveTheSecondDerivativeOfTheAveragedEnergy) {
    struct Case {
        int nc, na, nv, nea, neb;
        std::vector<double> w;
    };
    const unsigned seed = 69;
    const std::vector<Case> cases = {{1, 3, 1, 2, 1, {0.6, 0.4}}, {1, 3, 2, 2, 1, {0.5, 0.3, 0.2}},
                                     {1, 3, 1, 2, 1, {0.5, 0.5}}, {1, 2, 2, 1, 1, {0.7, 0.3}}};
    for (const Case& c : cases) {
        const Averaged st(c.nc, c.na, c.nv, c.nea, c.neb, seed, c.w);
        const OrbFixture& f = st.f;
        const DetSpace& sp = st.cm.st.sp;
        const int nr = f.nrot, nd = sp.ndet, nq = f.nq, nw = st.nw, npair = nw * (nw - 1) / 2;
        std::mt19937 rng(8);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> v(size_t(nq) * nq);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q <= p; ++q) v[f.i2(p, q)] = v[f.i2(q, p)] = 0.3 * u(rng);
        // Right-hand sides.
        std::vector<double> borb(static_cast<size_t>(nr), 0.0);
        for (int p = 0; p < nq; ++p)
            for (int q = 0; q < nq; ++q) {
                const int32_t n = f.irot[f.i2(p, q)];
                if (n <= 0) continue;
                double fpq = 0, fqp = 0;
                for (int r = 0; r < nq; ++r)
                    fpq += v[f.i2(p, r)] * f.D[f.i2(q, r)], fqp += v[f.i2(q, r)] * f.D[f.i2(p, r)];
                borb[size_t(n - 1)] = 2 * (fpq - fqp);
            }
        const std::vector<double> zero_g(f.g.size(), 0.0);
        const auto vm = st.cm.build(v, zero_g);
        std::vector<double> vc(size_t(nd) * nw), vkl(size_t(nw) * nw, 0.0);
        for (int k = 0; k < nw; ++k) {
            const std::vector<double> ck(st.c.begin() + size_t(nd) * k, st.c.begin() + size_t(nd) * (k + 1));
            const auto r = times(vm, ck);
            std::copy(r.begin(), r.end(), vc.begin() + size_t(nd) * k);
        }
        for (int k = 0; k < nw; ++k)
            for (int l = 0; l < nw; ++l)
                for (int d = 0; d < nd; ++d) vkl[size_t(k) + size_t(nw) * l] += st.c[size_t(nd) * k + d] * vc[size_t(nd) * l + d];
        std::vector<double> bci(size_t(nd) * nw), bst(static_cast<size_t>(std::max(npair, 1)), 0.0),
            sdiag(bst.size(), 0.0), dst(bst.size(), 0.0);
        for (int k = 0; k < nw; ++k)
            for (int d = 0; d < nd; ++d) {
                double r = vc[size_t(nd) * k + d];
                for (int l = 0; l < nw; ++l) r -= vkl[size_t(l) + size_t(nw) * k] * st.c[size_t(nd) * l + d];
                bci[size_t(d) + size_t(nd) * k] = 2 * st.w[size_t(k)] * r;
            }
        for (int k = 1; k < nw; ++k)
            for (int l = 0; l < k; ++l) {
                const size_t pp = size_t(k) * (k - 1) / 2 + l;
                bst[pp] = 2 * (st.w[size_t(l)] - st.w[size_t(k)]) * vkl[size_t(k) + size_t(nw) * l];
                dst[pp] = (st.w[size_t(k)] - st.w[size_t(l)]) * (st.e[size_t(l)] - st.e[size_t(k)]);
                sdiag[pp] = 2 * dst[pp];
            }
        std::vector<double> g(size_t(nq) * nq * nw * nw);
        const McOrbHessian orb = f.hessian();
        state_fock_blocks(orb, sp, st.c.data(), nw, g.data());
        const McAveragedHessian t = st.hessian(g, sdiag);
        McCpSizes s;
        s.nrot = nr, s.nw = nw, s.npair = npair, s.nresp = 1, s.ndets = nd, s.first = 1, s.last = nd, s.ndloc = nd;
        McCpOps ops;
        ops.rhs = [&](McCpVec& b) { b.orb = borb, b.ci = bci, b.state.assign(bst.begin(), bst.begin() + npair); };
        ops.orbital = [&](const McCpVec& p, const double*, McCpVec& hp) {
            hsmltp(t.orb, p.orb.data(), hp.orb.data(), 1);
        };
        ops.ci = [&](const McCpVec& p, const double* cifull, McCpVec& hp) {
            hsmltc_averaged(t, p.orb.data(), cifull, p.state.data(), hp.ci.data(), hp.orb.data(), hp.state.data(), 1);
        };
        McCpVec diag;
        diag.orb.resize(static_cast<size_t>(nr));
        orbital_diagonal(t.orb, diag.orb.data());
        const auto hm = st.cm.build(f.h, f.g);
        diag.ci.resize(size_t(nd) * nw);
        for (int k = 0; k < nw; ++k)
            for (int i = 0; i < nd; ++i) {
                const double ck = st.c[size_t(nd) * k + i];
                diag.ci[size_t(i) + size_t(nd) * k] =
                    st.w[size_t(k)] * (hm[size_t(i) * (nd + 1)] - st.e[size_t(k)]) + 0.5 * ck * ck;
            }
        diag.state.assign(dst.begin(), dst.begin() + npair);
        std::vector<int32_t> skip = {0};
        McCpVec x;
        set_unit_stream(6, stderr);
        IOFILE.iw = 6;
        mccpcg(s, ops, diag, skip.data(), 1, x);
        set_unit_stream(6, stdout);
        double second = 0;
        for (int i = 0; i < nr; ++i) second += borb[size_t(i)] * x.orb[size_t(i)];
        for (size_t i = 0; i < bci.size(); ++i) second += bci[i] * x.ci[i];
        for (int i = 0; i < npair; ++i) second += bst[size_t(i)] * x.state[size_t(i)];
        auto energy = [&](double lambda) {
            std::vector<double> hl = f.h;
            for (size_t e = 0; e < hl.size(); ++e) hl[e] += lambda * v[e];
            return st.energy(hl);
        };
        const double e0 = energy(0.0);
        EXPECT_NEAR(e0, st.w[0] * st.e[0] + st.w[1] * st.e[1] + (nw > 2 ? st.w[2] * st.e[2] : 0.0), 1e-11);
        auto central = [&](double h) { return (energy(h) - 2 * e0 + energy(-h)) / (h * h); };
        const double fd = (4 * central(1e-3) - central(2e-3)) / 3;
        EXPECT_NEAR(second, fd, 2e-5 * std::max(0.1, std::fabs(fd))) << c.nc << c.na << c.nv << " nw=" << nw;
        EXPECT_GT(std::fabs(fd), 1e-3);
    }
}
