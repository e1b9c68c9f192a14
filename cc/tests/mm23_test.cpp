// The pieces of the completely renormalised triples corrections.
// - The state parts of the triples lists (VE5, VM5) are the derivatives of the ground-state blocks
//   (VE3, VM3) along (r1, R2), since T and R commute: checked by central differences on the work
//   files of a closed-shell model; the excited-state pass leaves VE3 and VM3 as they were.
// - The singles-and-doubles norm against the sum of squares over spin-orbital determinants.
// - The kernels: the closed-shell weighting against the spin-orbital sums, the count of spin cases
//   with a repeated virtual orbital, triples that are not visited, and equal B, C and D variants
//   when the pair pieces vanish.
#include "cc/mm23/mm23.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eomrec.h"
#include "cc/tests/ccmodel.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

using Vec = std::vector<double>;

Vec filled(int64_t n, double seed, double scale = 0.3) {
    Vec v(static_cast<size_t>(n));
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = scale * std::sin(seed + 0.731 * double(k) + 0.011 * double(k * k % 17));
    return v;
}

Vec pair_symmetric(int no, int nu, Vec x) {
    for (int j = 0; j < no; ++j)
        for (int b = 0; b < nu; ++b)
            for (int a = 0; a < nu; ++a)
                for (int i = 0; i < no; ++i)
                    x[size_t(j + no * (b + nu * (a + nu * i)))] = x[size_t(i + no * (a + nu * (b + nu * j)))];
    return x;
}

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        for (const char* n : {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE"})
            setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
        out_ = std::tmpfile();
        set_unit_stream(6, out_);
        RUNOPT.exetyp = Word8("RUN");
        if (FMPARM.ready == 0) {
            int64_t words = 2000000;
            setfm(words);
        }
    }
    void TearDown() override {
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
        set_unit_stream(6, stdout);
        std::fclose(out_);
    }
    void open(const ccmodel::Model& m) {
        cc_open_files(m.no, m.nu, 0);
        CCINFO.no = m.no;
        CCINFO.nu = m.nu;
        m.write_files();
        wccfl(CCFILE.ints, 5 * int64_t(m.no) + 2 * int64_t(m.nu) + 3, int64_t(m.no) * m.nu, m.fov.data());
    }
    testing_util::ScratchDir scratch_{"korvid-mm23-"};
    std::string dir_;
    FILE* out_ = nullptr;
};

struct Blocks {
    Vec ve, vm;
};
Blocks read_blocks(int n, int no, int nu) {
    Blocks b{Vec(size_t(int64_t(no) * nu * nu * nu)), Vec(size_t(int64_t(no) * no * no * nu))};
    rdve(n, no, nu, b.ve.data());
    rdvm(n, no, nu, b.vm.data());
    return b;
}

TEST_F(Files, StatePartsOfTheListsAreTheDerivativesOfTheGroundStateBlocks) {
    for (auto [no, nu] : {std::pair{3, 4}, {2, 3}, {1, 3}}) {
        SCOPED_TRACE(std::to_string(no) + " occupied, " + std::to_string(nu) + " virtual");
        ccmodel::Model m(no, nu, true);
        open(m);
        const int64_t n1 = int64_t(no) * nu, n2 = n1 * n1;
        const Vec r1 = filled(n1, 2.1, 0.2), r2 = pair_symmetric(no, nu, filled(n2, 2.7, 0.1));
        const Vec z1(static_cast<size_t>(n1), 0.0), z2(static_cast<size_t>(n2), 0.0);
        const double h = 1e-4;
        Blocks side[2];
        for (int s = 0; s < 2; ++s) {
            const double e = s == 0 ? h : -h;
            Vec t1 = m.t1, t2 = m.t2;
            for (int64_t p = 0; p < n1; ++p) t1[size_t(p)] += e * r1[size_t(p)];
            for (int64_t p = 0; p < n2; ++p) t2[size_t(p)] += e * r2[size_t(p)];
            wo1(1, no, nu, t1.data());
            wo2(1, no, nu, t2.data());
            wrr1(no, nu, z1.data());
            wrr2(no, nu, z2.data());
            mm_lists(0, no, nu);
            side[s] = read_blocks(3, no, nu);
        }
        wo1(1, no, nu, m.t1.data());
        wo2(1, no, nu, m.t2.data());
        mm_lists(0, no, nu);
        const Blocks ground = read_blocks(3, no, nu);
        const Blocks zero = read_blocks(5, no, nu);
        for (double x : zero.ve) ASSERT_EQ(x, 0.0);
        for (double x : zero.vm) ASSERT_EQ(x, 0.0);
        wrr1(no, nu, r1.data());
        wrr2(no, nu, r2.data());
        mm_lists(1, no, nu);
        const Blocks state = read_blocks(5, no, nu), after = read_blocks(3, no, nu);
        EXPECT_EQ(after.ve, ground.ve);
        EXPECT_EQ(after.vm, ground.vm);
        double big = 0.0;
        for (size_t p = 0; p < state.ve.size(); ++p) {
            const double d = (side[0].ve[p] - side[1].ve[p]) / (2 * h);
            EXPECT_NEAR(state.ve[p], d, 1e-7) << "VE5 element " << p;
            big = std::max(big, std::fabs(d));
        }
        for (size_t p = 0; p < state.vm.size(); ++p) {
            const double d = (side[0].vm[p] - side[1].vm[p]) / (2 * h);
            EXPECT_NEAR(state.vm[p], d, 1e-7) << "VM5 element " << p;
            big = std::max(big, std::fabs(d));
        }
        EXPECT_GT(big, 1e-3);  // the derivatives are not all trivially zero
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
    }
}

TEST_F(Files, NormOfTheProjectedStateIsTheSumOverSpinOrbitalDeterminants) {
    for (auto [no, nu] : {std::pair{3, 3}, {1, 3}, {2, 2}}) {
        SCOPED_TRACE(std::to_string(no) + " occupied, " + std::to_string(nu) + " virtual");
        ccmodel::Model m(no, nu, true);
        open(m);
        const int64_t n1 = int64_t(no) * nu, n2 = n1 * n1;
        const Vec r1 = filled(n1, 0.4, 0.2), r2 = pair_symmetric(no, nu, filled(n2, 0.9, 0.15));
        wrr1(no, nu, r1.data());
        wrr2(no, nu, r2.data());
        const double r0 = 0.7;
        EOMTRP(R0) = r0;
        EOMTRP(DENID) = 0.0;
        den12cr(no, nu);
        auto t1 = [&](int i, int a) { return m.t1[size_t(i + no * a)]; };
        auto s1 = [&](int i, int a) { return r1[size_t(i + no * a)]; };
        auto c2 = [&](int i, int a, int b, int j) {
            const size_t p = size_t(i + no * (a + nu * (b + nu * j)));
            return r2[p] + r0 * m.t2[p] + r0 * t1(i, a) * t1(j, b) + t1(i, a) * s1(j, b) + s1(i, a) * t1(j, b);
        };
        // Spin orbitals 2p + s; a determinant IJ -> AB with I < J, A < B.
        double n = r0 * r0;
        for (int i = 0; i < no; ++i)
            for (int a = 0; a < nu; ++a) n += 2.0 * std::pow(r0 * t1(i, a) + s1(i, a), 2);
        for (int I = 0; I < 2 * no; ++I)
            for (int J = I + 1; J < 2 * no; ++J)
                for (int A = 0; A < 2 * nu; ++A)
                    for (int B = A + 1; B < 2 * nu; ++B) {
                        const int i = I / 2, j = J / 2, a = A / 2, b = B / 2;
                        const int si = I % 2, sj = J % 2, sa = A % 2, sb = B % 2;
                        double c = 0.0;
                        if (si == sa && sj == sb) c += c2(i, a, b, j);
                        if (si == sb && sj == sa) c -= c2(i, b, a, j);
                        n += c * c;
                    }
        for (int mm : {DENID, DENIA, DENIB, DENIC, DENIID, DENIIC, DENIIA, DENIIB}) EXPECT_NEAR(EOMTRP(mm), n, 1e-12);
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
    }
}

// Denominator pieces with every D equal to shift: orbital energies eo and ev = (3 eo - shift)/3,
// the same in the H-bar one-body pieces, every pair and three-body piece zero.
struct Flat {
    Vec eo, ev, ho, hv, hvv, hoo, hov, hvvo, hvoo;
    Flat(int no, int nu, double eocc, double shift_a, double shift_b) {
        eo.assign(size_t(no), eocc);
        ev.assign(size_t(nu), (3 * eocc - shift_a) / 3);
        ho.assign(size_t(no), eocc);
        hv.assign(size_t(nu), (3 * eocc - shift_b) / 3);
        hvv.assign(size_t(2 * nu * nu), 0.0);
        hoo.assign(size_t(2 * no * no), 0.0);
        hov.assign(size_t(2 * no * nu), 0.0);
        hvvo.assign(size_t(2 * no * nu * nu), 0.0);
        hvoo.assign(size_t(2 * no * no * nu), 0.0);
    }
    MmPieces pieces() const {
        return {ho.data(),   hv.data(),   hvv.data(), hoo.data(), hov.data(),
                hvvo.data(), hvoo.data(), eo.data(),  ev.data()};
    }
};

void clear_sums() {
    for (auto& a : EOMTRP.v) a.fill(0.0);
}

// Z with the symmetry of a triple with two equal occupied orbitals: positions p and q exchanged.
Vec symmetric_in(int nu, Vec z, int p, int q) {
    for (int c = 0; c < nu; ++c)
        for (int b = 0; b < nu; ++b)
            for (int a = 0; a < nu; ++a) {
                int v[3] = {a, b, c};
                std::swap(v[p], v[q]);
                const size_t x = size_t(a + nu * (b + nu * c)), y = size_t(v[0] + nu * (v[1] + nu * v[2]));
                if (x < y) z[y] = z[x];
            }
    return z;
}

TEST(CrKernels, ClosedShellWeightingIsTheSpinOrbitalSum) {
    const int no = 4, nu = 4;
    const Flat f(no, nu, -0.5, 1.0, 1.0);
    struct Case {
        int i, j, k;
        int p, q;  // the positions of the equal occupied orbitals (-1: none)
        double factor;
    };
    for (const Case& c : {Case{3, 1, 0, -1, -1, 1.0}, Case{2, 2, 0, 0, 1, 0.5}, Case{3, 1, 1, 1, 2, 0.5}}) {
        SCOPED_TRACE(std::to_string(c.i) + std::to_string(c.j) + std::to_string(c.k));
        Vec m = filled(nu * nu * nu, 0.3 + c.i, 1.0), y = filled(nu * nu * nu, 1.1 + c.k, 1.0);
        if (c.p >= 0) {
            m = symmetric_in(nu, m, c.p, c.q);
            y = symmetric_in(nu, y, c.p, c.q);
        }
        for (int a = 0; a < nu; ++a) m[size_t(a * (1 + nu + nu * nu))] = y[size_t(a * (1 + nu + nu * nu))] = 0.0;
        double mm = 0.0, my = 0.0;
        for (int a = 0; a < nu; ++a)
            for (int b = 0; b < nu; ++b)
                for (int cc = 0; cc < nu; ++cc) {
                    if (a == b && b == cc) continue;
                    const size_t at = size_t(a + nu * (b + nu * cc));
                    mm += mm_wsum(m.data(), nu, a, b, cc) * m[at];
                    my += mm_wsum(m.data(), nu, a, b, cc) * y[at];
                }
        clear_sums();
        cr_denominators(c.i, c.j, c.k, no, nu, m.data(), y.data(), m.data(), f.pieces());
        EXPECT_NEAR(EOMTRP(NUMIA), c.factor * mm, 1e-12);
        EXPECT_NEAR(EOMTRP(DENIA), c.factor * my, 1e-12);
        EXPECT_NEAR(EOMTRP(NUMIA, 1), c.factor * mm, 1e-12);  // the left sum with l3 = m
    }
}

// Variant III with zero bare pair pieces, no shift and X = M is variant A; scale 0 leaves DENIII.
TEST(CrKernels, VariantThreeReducesToVariantA) {
    const int no = 3, nu = 3;
    Flat f(no, nu, -0.5, 0.9, 1.3);
    const Vec zc(static_cast<size_t>(2 * nu * nu), 0.0), zo(static_cast<size_t>(2 * no * no), 0.0),
        zov(static_cast<size_t>(2 * no * nu), 0.0);
    MmPieces p = f.pieces();
    p.cvv = zc.data();
    p.coo = zo.data();
    p.cov = zov.data();
    for (auto [i, j, k] : {std::array<int, 3>{2, 1, 0}, {2, 2, 1}, {2, 1, 1}}) {
        Vec m = filled(27, 0.4 + i + j, 1.0), y = filled(27, 2.2 + k, 1.0);
        if (i == j) m = symmetric_in(nu, m, 0, 1), y = symmetric_in(nu, y, 0, 1);
        if (j == k) m = symmetric_in(nu, m, 1, 2), y = symmetric_in(nu, y, 1, 2);
        clear_sums();
        cr_denominators(i, j, k, no, nu, m.data(), y.data(), nullptr, p, m.data(), 0.0, 1.0);
        EXPECT_NEAR(EOMTRP(NUMIII), EOMTRP(NUMIA), 1e-12);
        EXPECT_NEAR(EOMTRP(DENIII), EOMTRP(DENIA), 1e-12);
        EXPECT_NE(EOMTRP(NUMIII), 0.0);
        clear_sums();
        cr_denominators(i, j, k, no, nu, m.data(), y.data(), nullptr, p, m.data(), 0.0, 0.0);
        EXPECT_EQ(EOMTRP(DENIII), 0.0);
        // A shift of the denominator by the CCSD correlation energy.
        clear_sums();
        cr_denominators(i, j, k, no, nu, m.data(), y.data(), nullptr, p, m.data(), 0.1, 1.0);
        const double with_shift = EOMTRP(NUMIII);
        Flat g(no, nu, -0.5, 1.0, 1.3);
        clear_sums();
        cr_denominators(i, j, k, no, nu, m.data(), y.data(), nullptr, g.pieces());
        EXPECT_NEAR(with_shift, EOMTRP(NUMIA), 1e-12);
    }
}

TEST(CrKernels, RepeatedVirtualOrbitalGivesSixSpinCases) {
    const int no = 3, nu = 2;
    const double shift = -0.8;
    const Flat f(no, nu, -0.4, shift, 2 * shift);
    Vec m(8, 0.0);
    const double m1 = 0.3, m2 = -0.7, m3 = 1.1;  // M(a,a,c), M(a,c,a), M(c,a,a) with a = 0, c = 1
    m[0 + 2 * (0 + 2 * 1)] = m1;
    m[0 + 2 * (1 + 2 * 0)] = m2;
    m[1 + 2 * (0 + 2 * 0)] = m3;
    clear_sums();
    cr_denominators(2, 1, 0, no, nu, m.data(), m.data(), nullptr, f.pieces());
    const double expect = 4 * (m1 * m1 + m2 * m2 + m3 * m3 - m1 * m2 - m1 * m3 - m2 * m3);
    EXPECT_NEAR(EOMTRP(NUMIA), expect / shift, 1e-12);
    EXPECT_NEAR(EOMTRP(NUMIB), expect / (2 * shift), 1e-12);
    EXPECT_NEAR(EOMTRP(NUMIC), EOMTRP(NUMIB), 1e-12);
    EXPECT_NEAR(EOMTRP(NUMID), EOMTRP(NUMIB), 1e-12);
    EXPECT_NEAR(EOMTRP(NUMIID), EOMTRP(NUMID), 1e-12);
    EXPECT_EQ(EOMTRP(NUMIA, 1), 0.0);  // no left branch
}

TEST(CrKernels, TriplesOutsideTheLoopsAddNothing) {
    const int no = 3, nu = 3;
    const Flat f(no, nu, -0.5, 1.0, 1.0);
    const Vec m = filled(27, 0.5, 1.0);
    for (auto [i, j, k] : {std::array<int, 3>{1, 1, 1}, {0, 1, 2}, {2, 0, 1}}) {
        clear_sums();
        cr_denominators(i, j, k, no, nu, m.data(), m.data(), m.data(), f.pieces());
        for (const auto& a : EOMTRP.v)
            for (double x : a) EXPECT_EQ(x, 0.0);
    }
    // One virtual orbital: only a = b = c, which never enters.
    const Flat g(no, 1, -0.5, 1.0, 1.0);
    const Vec one{2.0};
    clear_sums();
    cr_denominators(2, 1, 0, no, 1, one.data(), one.data(), one.data(), g.pieces());
    EXPECT_EQ(EOMTRP(NUMIA), 0.0);
    EXPECT_EQ(EOMTRP(DENID), 0.0);
}

TEST(CrKernels, DisconnectedTriplesOfTheGroundStateAndTheirHalfWeight) {
    const int no = 3, nu = 3;
    const int64_t n1 = no * nu, n2 = n1 * n1;
    const Vec t1 = filled(n1, 0.2, 0.1), t2 = pair_symmetric(no, nu, filled(n2, 0.6, 0.1));
    const Vec z1(static_cast<size_t>(n1), 0.0), z2(static_cast<size_t>(n2), 0.0);
    const Vec m = filled(27, 1.5, 1.0);
    Vec y(27);
    auto t = [&](int i, int a) { return t1[size_t(i + no * a)]; };
    auto tt = [&](int i, int a, int b, int j) { return t2[size_t(i + no * (a + nu * (b + nu * j)))]; };
    for (auto [i, j, k] : {std::array<int, 3>{2, 1, 0}, {2, 2, 1}}) {
        clear_sums();
        EOMTRP(R0) = 1.0;
        cr_disconnected(i, j, k, no, nu, t1.data(), t2.data(), z1.data(), z2.data(), m.data(), y.data(), nullptr,
                        nullptr, nullptr, nullptr, nullptr);
        double sn = 0.0;
        for (int a = 0; a < nu; ++a)
            for (int b = 0; b < nu; ++b)
                for (int c = 0; c < nu; ++c) {
                    const double want = a == b && b == c ? 0.0
                                                         : tt(i, a, b, j) * t(k, c) + tt(i, a, c, k) * t(j, b) +
                                                               tt(j, b, c, k) * t(i, a) + t(i, a) * t(j, b) * t(k, c);
                    EXPECT_NEAR(y[size_t(a + nu * (b + nu * c))], want, 1e-15);
                    if (!(a == b && b == c)) sn += mm_wsum(m.data(), nu, a, b, c) * want;
                }
        const double f = i != j && j != k ? 1.0 : 0.5;
        EXPECT_NEAR(EOMTRP(NUMIA), f * sn, 1e-12);
        EXPECT_NEAR(EOMTRP(PR0T1T2) + EOMTRP(PR0T1T1T1), f * sn, 1e-12);
        EXPECT_EQ(EOMTRP(PR1T2), 0.0);
        EXPECT_EQ(EOMTRP(PR1T1T1), 0.0);
        EXPECT_EQ(EOMTRP(PR2T1), 0.0);
    }
}

// The CISD operator against H - E(reference) applied in the space of spin-orbital determinants
// (bit p = 2 x spatial orbital + spin, orbitals 0..NO-1 occupied in the reference), with the core
// Hamiltonian h = F - sum_k [2 (pq|kk) - (pk|kq)] that gives the Fock blocks on the files: the
// spin-adapted vector is x0 + sum x1(i,a) E_ai + 1/2 sum x2(i,a,b,j) E_ai E_bj on the reference,
// and the sigma elements are the coefficients of the reference, of i alpha -> a alpha and of
// i alpha -> a alpha, j beta -> b beta in the result.
using Det = std::map<uint32_t, double>;
bool annihilate(uint32_t& d, int p, double& sign) {
    if (!((d >> p) & 1u)) return false;
    if (__builtin_popcount(d & ((1u << p) - 1u)) % 2) sign = -sign;
    d &= ~(1u << p);
    return true;
}
bool create(uint32_t& d, int p, double& sign) {
    if ((d >> p) & 1u) return false;
    if (__builtin_popcount(d & ((1u << p) - 1u)) % 2) sign = -sign;
    d |= 1u << p;
    return true;
}
// a+_p a_q on every determinant, times c.
void excite(const Det& in, int p, int q, double c, Det& out) {
    for (const auto& [d0, v] : in) {
        uint32_t d = d0;
        double sg = 1.0;
        if (annihilate(d, q, sg) && create(d, p, sg)) out[d] += c * sg * v;
    }
}

TEST_F(Files, CisdOperatorIsHamiltonianMinusReferenceEnergyInDeterminants) {
    for (auto [no, nu] : {std::pair{2, 3}, {1, 3}}) {
        SCOPED_TRACE(std::to_string(no) + " occupied, " + std::to_string(nu) + " virtual");
        ccmodel::Model m(no, nu, true);
        open(m);
        const int n = no + nu;
        const int64_t n1 = int64_t(no) * nu, n2 = n1 * n1;
        // Fock blocks: symmetric, off-diagonal parts on the files, diagonals in eo and ev.
        Vec fhh(static_cast<size_t>(no * no), 0.0), fpp(static_cast<size_t>(nu * nu), 0.0), eo(static_cast<size_t>(no)),
            ev(static_cast<size_t>(nu));
        for (int i = 0; i < no; ++i) {
            eo[size_t(i)] = -1.0 + 0.3 * i;
            for (int j = 0; j < i; ++j) fhh[size_t(i + no * j)] = fhh[size_t(j + no * i)] = 0.05 * (i + 2 * j + 1);
        }
        for (int a = 0; a < nu; ++a) {
            ev[size_t(a)] = 0.4 + 0.25 * a;
            for (int b = 0; b < a; ++b) fpp[size_t(a + nu * b)] = fpp[size_t(b + nu * a)] = 0.03 * (a - b + 1);
        }
        const int64_t base = 5 * int64_t(no) + 2 * int64_t(nu);
        wccfl(CCFILE.ints, base + 1, int64_t(no) * no, fhh.data());
        wccfl(CCFILE.ints, base + 2, int64_t(nu) * nu, fpp.data());
        auto F = [&](int p, int q) {
            if (p < no && q < no) return fhh[size_t(p + no * q)] + (p == q ? eo[size_t(p)] : 0.0);
            if (p >= no && q >= no) return fpp[size_t(p - no + nu * (q - no))] + (p == q ? ev[size_t(p - no)] : 0.0);
            return p < no ? m.fov[size_t(p + no * (q - no))] : m.fov[size_t(q + no * (p - no))];
        };
        auto h = [&](int p, int q) {
            double v = F(p, q);
            for (int k = 0; k < no; ++k) v -= 2.0 * m.G(p, q, k, k) - m.G(p, k, k, q);
            return v;
        };
        auto ham = [&](const Det& in) {
            Det out;
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q)
                    for (int s = 0; s < 2; ++s) excite(in, 2 * p + s, 2 * q + s, h(p, q), out);
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q)
                    for (int r = 0; r < n; ++r)
                        for (int t = 0; t < n; ++t) {
                            const double g = 0.5 * m.G(p, q, r, t);
                            if (g == 0.0) continue;
                            for (int s1 = 0; s1 < 2; ++s1)
                                for (int s2 = 0; s2 < 2; ++s2) {
                                    // a+_p a+_r a_t a_q = a+_p (a+_r a_t) a_q
                                    Det a;
                                    for (const auto& [d0, v] : in) {
                                        uint32_t d = d0;
                                        double sg = 1.0;
                                        if (annihilate(d, 2 * q + s1, sg) && annihilate(d, 2 * t + s2, sg) &&
                                            create(d, 2 * r + s2, sg) && create(d, 2 * p + s1, sg))
                                            out[d] += g * sg * v;
                                    }
                                }
                        }
            return out;
        };
        const uint32_t ref = (1u << (2 * no)) - 1u;
        Vec x(static_cast<size_t>(1 + n1 + n2));
        const Vec r = filled(1 + n1 + n2, 0.7, 0.5);
        std::copy(r.begin(), r.end(), x.begin());
        {
            const Vec p2 = pair_symmetric(no, nu, Vec(x.begin() + 1 + n1, x.end()));
            std::copy(p2.begin(), p2.end(), x.begin() + 1 + n1);
        }
        Det psi;
        psi[ref] = x[0];
        for (int a = 0; a < nu; ++a)
            for (int i = 0; i < no; ++i)
                for (int s = 0; s < 2; ++s) {
                    Det one{{ref, 1.0}};
                    excite(one, 2 * (no + a) + s, 2 * i + s, x[size_t(1 + i + no * a)], psi);
                }
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i)
                        for (int s = 0; s < 2; ++s)
                            for (int t = 0; t < 2; ++t) {
                                Det one{{ref, 1.0}}, two;
                                excite(one, 2 * (no + b) + t, 2 * j + t, 1.0, two);
                                excite(two, 2 * (no + a) + s, 2 * i + s,
                                       0.5 * x[size_t(1 + n1 + i + no * (a + nu * (b + nu * j)))], psi);
                            }
        Det hpsi = ham(psi);
        const double eref = ham(Det{{ref, 1.0}})[ref];
        auto coeff = [&](std::initializer_list<std::pair<int, int>> moves) {
            Det d{{ref, 1.0}}, e;
            for (auto [p, q] : moves) {
                e.clear();
                excite(d, p, q, 1.0, e);
                d = e;
            }
            const auto [bits, sg] = *d.begin();
            return sg * (hpsi[bits] - eref * psi[bits]);
        };
        Vec sig(x.size());
        cisd_sigma(no, nu, x.data(), sig.data(), eo.data(), ev.data());
        EXPECT_NEAR(sig[0], hpsi[ref] - eref * psi[ref], 1e-12);
        for (int a = 0; a < nu; ++a)
            for (int i = 0; i < no; ++i)
                EXPECT_NEAR(sig[size_t(1 + i + no * a)], coeff({{2 * (no + a), 2 * i}}), 1e-12) << "single " << i << a;
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i)
                        EXPECT_NEAR(sig[size_t(1 + n1 + i + no * (a + nu * (b + nu * j)))],
                                    coeff({{2 * (no + b) + 1, 2 * j + 1}, {2 * (no + a), 2 * i}}), 1e-12)
                            << "double " << i << a << b << j;
        // The metric: a double with i != j and a != b set at both of its positions has norm 4.
        Vec one(x.size(), 0.0);
        if (no > 1) {
            one[size_t(1 + n1 + 0 + no * (0 + nu * (1 + nu * 1)))] = 1.0;
            one[size_t(1 + n1 + 1 + no * (1 + nu * (0 + nu * 0)))] = 1.0;
            EXPECT_DOUBLE_EQ(cisd_metric(no, nu, one.data(), one.data()), 4.0);
        }
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
    }
}

// The disconnected triples of a state against the triples part of (r0 + R1 + R2) exp(T1 + T2) on the
// reference in the space of spin-orbital determinants: the closed-shell weighted sum over the
// visited occupied triples of wsum(Y) Y is the sum of the squared triples coefficients.
TEST(CrKernels, DisconnectedTriplesAreTheTriplesOfTheProjectedState) {
    const int no = 3, nu = 3;
    const int64_t n1 = no * nu, n2 = n1 * n1;
    const Vec t1 = filled(n1, 0.3, 0.2), t2 = pair_symmetric(no, nu, filled(n2, 0.8, 0.15));
    const Vec r1 = filled(n1, 1.7, 0.25), r2 = pair_symmetric(no, nu, filled(n2, 2.9, 0.2));
    const double r0 = 0.6;
    auto apply = [&](const Vec& x1, const Vec& x2, const Det& in) {
        Det out;
        for (int a = 0; a < nu; ++a)
            for (int i = 0; i < no; ++i)
                for (int sp = 0; sp < 2; ++sp) excite(in, 2 * (no + a) + sp, 2 * i + sp, x1[size_t(i + no * a)], out);
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i)
                        for (int sp = 0; sp < 2; ++sp)
                            for (int tp = 0; tp < 2; ++tp) {
                                Det one;
                                excite(in, 2 * (no + b) + tp, 2 * j + tp, 1.0, one);
                                excite(one, 2 * (no + a) + sp, 2 * i + sp,
                                       0.5 * x2[size_t(i + no * (a + nu * (b + nu * j)))], out);
                            }
        return out;
    };
    const uint32_t ref = (1u << (2 * no)) - 1u;
    // exp(T) on the reference up to triples, then (r0 + R).
    Det et{{ref, 1.0}}, term{{ref, 1.0}};
    for (int p = 1; p <= 3; ++p) {
        term = apply(t1, t2, term);
        for (auto& [d, v] : term) v /= p;
        for (const auto& [d, v] : term) et[d] += v;
    }
    Det psi = apply(r1, r2, et);
    for (const auto& [d, v] : et) psi[d] += r0 * v;
    const uint32_t virt_mask = ~ref;
    double norm = 0.0;
    for (const auto& [d, v] : psi)
        if (__builtin_popcount(d & virt_mask) == 3) norm += v * v;

    clear_sums();
    EOMTRP(R0) = r0;
    const Vec m(27, 0.0);
    Vec y(27);
    for (int i = 0; i < no; ++i)
        for (int j = 0; j <= i; ++j)
            for (int k = 0; k <= j; ++k)
                if (!(i == j && j == k))
                    cr_disconnected(i, j, k, no, nu, t1.data(), t2.data(), r1.data(), r2.data(), m.data(), y.data(),
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_GT(norm, 1e-4);
    EXPECT_NEAR(EOMTRP(DENIA), norm, 1e-12 * (1.0 + norm));
}

// The guess roots of the CISD states: lowest first, the first of equal values first, the zero
// eigenvalue of the decoupled reference skipped outside the first representation, and a request
// that cannot be met refused (more roots than guess functions, or than selectable eigenvalues).
TEST(CisdGuess, RootOrderSkipsTheReferenceOutsideTheFirstRepresentation) {
    std::FILE* out = std::tmpfile();
    set_unit_stream(6, out);
    const std::vector<double> wr{0.5, 0.0, -0.2, 0.5, 0.3};
    EXPECT_EQ(xeorder(6, 5, 3, 1, wr), (std::vector<int>{2, 1, 4}));
    EXPECT_EQ(xeorder(6, 5, 3, 2, wr), (std::vector<int>{2, 4, 0}));
    EXPECT_EQ(xeorder(6, 5, 4, 2, wr), (std::vector<int>{2, 4, 0, 3}));
    EXPECT_TRUE(xeorder(6, 5, 5, 2, wr).empty());  // only four eigenvalues can be chosen
    EXPECT_TRUE(xeorder(6, 5, 6, 1, wr).empty());  // more roots than guess functions
    std::fflush(out);
    std::rewind(out);
    char buf[256] = {};
    const size_t k = std::fread(buf, 1, sizeof buf - 1, out);
    EXPECT_NE(std::string(buf, k).find("TOO MANY INITIAL CI VECTORS REQUESTED"), std::string::npos);
    set_unit_stream(6, stdout);
    std::fclose(out);
}

// The sorted lists hold MXEOMST states: a larger count is refused before anything is written.
TEST(StateSort, MoreStatesThanTheListsHoldStopTheRun) {
    EOMWFE.nrdone = MXEOMST + 1;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            mm_sort_states(6);
        },
        ::testing::ExitedWithCode(911 & 0xFF), "KEEP AT MOST 100 EOM-CCSD STATES");
    EOMWFE.nrdone = 0;
}

}  // namespace
}  // namespace korvid
