// The four-virtual contractions against plain loops over records of made-up integrals (the
// mixed-spin ladder reads only its own records), the DIIS of the open-shell amplitude sets (one
// set, a zero error, the weighted inner products, and the exactly singular systems that stop the
// run), and the Fock blocks cut from a spin-orbital Fock matrix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/rocc.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

// Feeds smooth made-up arrays to the contraction, DIIS and Fock routines and compares their
// results with sums written out as loops. The fixture keeps the VPPPP records both in rec_ and on
// unit 92: the routines read the file while the expected values come from memory, so the two must
// agree whenever a kernel runs. The DIIS fixture builds on it, with smaller blocks and the
// amplitude sets on unit 71. Block sizes and unit numbers are global and are set in SetUp, before
// the files are opened.
constexpr int kAbnormal = 911 & 0xFF;

// The values depend on nothing but the seed and the position, so a failure can be repeated. They
// stay within 0.3 in size, and different seeds keep arrays of the same shape apart, so that
// exchanged arguments show.
std::vector<double> fill(int64_t n, double seed) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) v[size_t(k)] = std::sin(seed + 0.61 * double(k)) * 0.3;
    return v;
}

class OpenShellKernels : public ::testing::Test {
  protected:
    // These give NO = 3 and NU = 5, hence records of 5 * 5 * 5 = 125 words for VPPPP and 9 * 25 =
    // 225 for ITOPNCC.
    static constexpr int NOA = 3, NUA = 4, NOB = 2, NUB = 5;
    void SetUp() override {
        dir_ = scratch_.path();
        for (const char* n : {"VPPPP", "INTERM3", "ITOPNCC"}) setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
        mkblock(NOA, NUA, NOB, NUB);
        // The unit numbers are entered by hand because opccfile is not called here. The kernels
        // find their files through this table.
        CCOPIO.u[21] = 92;
        CCOPIO.u[26] = 95;
        CCOPIO.u[22] = 71;
        // Has to follow mkblock, which sets the NNMAX sizes used as record lengths.
        cc_open(92, NNMAX.s[6], "VPPPP");
        cc_open(95, NNMAX.s[6], "INTERM3");
        cc_open(71, NNMAX.s[4], "ITOPNCC");
        // The records: alpha-alpha, beta-beta (antisymmetric in both pairs, as <ab||cd> is), then
        // alpha-beta.
        for (int spin = 0; spin < 2; ++spin) {
            const int n = spin ? NUB : NUA;
            const std::vector<double> g = fill(int64_t(n) * n * n * n, spin ? 20.0 : 1.0);
            auto at = [&](int a, int b, int c, int d) { return g[size_t(a + n * (b + n * (c + n * d)))]; };
            // One record per last index d, holding (a,b,c) with a fastest. The four terms make an
            // element change sign when a and b or c and d are exchanged, so those with a = b or c
            // = d are zero.
            for (int d = 0; d < n; ++d) {
                std::vector<double> r(static_cast<size_t>(n) * n * n);
                for (int c = 0; c < n; ++c)
                    for (int b = 0; b < n; ++b)
                        for (int a = 0; a < n; ++a)
                            r[size_t(a + n * (b + n * c))] =
                                at(a, b, c, d) - at(b, a, c, d) - at(a, b, d, c) + at(b, a, d, c);
                // The order of the pushes is the numbering of the file: with NUA 4 and NUB 5,
                // rec_[0] to rec_[3] are alpha, rec_[4] to rec_[8] beta and rec_[9] to rec_[13]
                // mixed. The offsets 0, NUA and NUA + NUB rely on it.
                rec_.push_back(r);
            }
        }
        // Mixed records have 4 * 5 * 4 = 80 words and no antisymmetry, since the two particles
        // differ in spin.
        for (int d = 1; d <= NUB; ++d) rec_.push_back(fill(int64_t(NUA) * NUB * NUA, 40.0 + d));
        write_records();
    }
    void TearDown() override {
        for (int u : {92, 95, 71}) cc_close(u, "DELETE");
    }
    // Record r + 1 of the file is rec_[r]. A test that changes rec_ must call this again before it
    // runs a kernel.
    void write_records() {
        for (size_t r = 0; r < rec_.size(); ++r) wrrle(92, int64_t(r) + 1, int64_t(rec_[r].size()), rec_[r].data());
    }
    // V_k of the block at offset ioff, element (x,y,z) with extents (n1,n2,n3).
    double v(int ioff, int k, int n1, int n2, int x, int y, int z) const {
        // k counts from 1 like the records, while x, y and z count from 0. With ioff = 9, k = 1
        // and extents 4 and 5, element (1,2,0) is rec_[9][1 + 4 * 2] = rec_[9][9].
        return rec_[size_t(ioff + k - 1)][size_t(x + n1 * (y + n2 * z))];
    }
    testing_util::ScratchDir scratch_{"korvid-rocck-"};
    std::string dir_;
    std::vector<std::vector<double>> rec_;
};

TEST_F(OpenShellKernels, SameSpinLadder) {
    for (int spin = 0; spin < 2; ++spin) {
        // The beta block starts behind the NUA alpha records.
        const int no = spin ? NOB : NOA, nu = spin ? NUB : NUA, ioff = spin ? NUA : 0;
        const int64_t ou = int64_t(no) * nu;
        const std::vector<double> t1 = fill(ou, 3.0), t2 = fill(ou * ou, 4.0);
        // The result array starts with values other than zero and want is a copy of it, so a
        // kernel that overwrites instead of adding fails.
        std::vector<double> r = fill(int64_t(no) * no * nu * nu, 5.0), want = r;
        for (int d = 0; d < nu; ++d)
            for (int c = 0; c < nu; ++c)
                for (int j = 0; j < no; ++j)
                    for (int i = 0; i < no; ++i) {
                        double s = 0;
                        for (int k = 1; k <= nu; ++k)
                            for (int e = 0; e < nu; ++e) {
                                // The amplitude (i,e,j,k) plus the product of singles t1(i,e)
                                // t1(j,k). The k here counts from 1, as it is also the record
                                // number.
                                const double tau = t2[size_t(i + no * (e + nu * (j + no * (k - 1))))] +
                                                   t1[size_t(i + no * e)] * t1[size_t(j + no * (k - 1))];
                                s += tau * v(ioff, k, nu, nu, d, c, e);
                            }
                        want[size_t(i + no * (j + no * (c + nu * d)))] += s;
                    }
        // w needs room for the largest record and tau for a full set of doubles. Both are scratch
        // space of the kernel.
        std::vector<double> w(static_cast<size_t>(NNMAX.s[6])), tau(static_cast<size_t>(ou * ou));
        ccmatmul4p(w.data(), t1.data(), t2.data(), r.data(), tau.data(), no, nu, ioff);
        for (size_t e = 0; e < r.size(); ++e) ASSERT_NEAR(r[e], want[e], 1e-12) << "spin " << spin;
        // Zero amplitudes add nothing.
        const std::vector<double> z1(static_cast<size_t>(ou), 0.0), z2(static_cast<size_t>(ou * ou), 0.0);
        const std::vector<double> before = r;
        ccmatmul4p(w.data(), z1.data(), z2.data(), r.data(), tau.data(), no, nu, ioff);
        // Compared exactly: with both amplitudes zero, each contribution is a zero and leaves r
        // unchanged to the last bit.
        EXPECT_EQ(r, before);
    }
}

TEST_F(OpenShellKernels, MixedSpinLadderReadsOnlyItsRecords) {
    // The same-spin records hold NaN: any of them read would spoil the result.
    for (int r = 0; r < NUA + NUB; ++r) std::fill(rec_[size_t(r)].begin(), rec_[size_t(r)].end(), std::nan(""));
    // The file must receive the NaN records as well. The reference loop stays finite because it
    // reads rec_ from NUA + NUB on.
    write_records();
    const std::vector<double> t1a = fill(NOA * NUA, 1.5), t1b = fill(NOB * NUB, 2.5),
                              t2 = fill(int64_t(NOA) * NUA * NOB * NUB, 3.5);
    // The mixed result is ordered (c,d,i,j), virtuals first, whereas the same-spin ladder has
    // (i,j,c,d).
    std::vector<double> r = fill(int64_t(NUA) * NUB * NOA * NOB, 4.5), want = r;
    for (int j = 0; j < NOB; ++j)
        for (int i = 0; i < NOA; ++i)
            for (int d = 0; d < NUB; ++d)
                for (int c = 0; c < NUA; ++c) {
                    double s = 0;
                    for (int k = 1; k <= NUB; ++k)
                        for (int e = 0; e < NUA; ++e) {
                            // The product term joins an alpha single (i,e) to a beta single (j,k),
                            // so there are two singles arrays where the same-spin kernel takes
                            // one.
                            const double tau = t2[size_t(i + NOA * (e + NUA * (j + NOB * (k - 1))))] +
                                               t1a[size_t(i + NOA * e)] * t1b[size_t(j + NOB * (k - 1))];
                            s += v(NUA + NUB, k, NUA, NUB, c, d, e) * tau;
                        }
                    want[size_t(c + NUA * (d + NUB * (i + NOA * j)))] += s;
                }
    std::vector<double> w(static_cast<size_t>(NNMAX.s[6])), tau(t2.size());
    ccmatmul4pab(w.data(), t1a.data(), t1b.data(), t2.data(), tau.data(), r.data(), NOA, NOB, NUA, NUB);
    // A NaN in r also fails this comparison, which is how a wrongly read record would be noticed.
    for (size_t e = 0; e < r.size(); ++e) ASSERT_NEAR(r[e], want[e], 1e-12);
}

TEST_F(OpenShellKernels, ContractionsOfOneIndexOfTheRecords) {
    std::vector<double> w(static_cast<size_t>(NNMAX.s[6]));
    // ccmatmul4p_ve: C(x,y,n,k) += sum_e V_k(x,y,e) A(e,n), beta-beta block.
    {
        // n is just the number of columns of A and need not equal NOB. The result has 5 * 5 * 3 *
        // 5 = 375 elements.
        const int n = 3, nu = NUB;
        const std::vector<double> a = fill(nu * n, 1.0);
        std::vector<double> c = fill(int64_t(nu) * nu * n * nu, 2.0), want = c;
        for (int k = 1; k <= nu; ++k)
            for (int m = 0; m < n; ++m)
                for (int y = 0; y < nu; ++y)
                    for (int x = 0; x < nu; ++x) {
                        double s = 0;
                        // The sum runs over the third index of a record, so each record k fills
                        // its own part of C.
                        for (int e = 0; e < nu; ++e) s += v(NUA, k, nu, nu, x, y, e) * a[size_t(e + nu * m)];
                        want[size_t(x + nu * (y + nu * (m + n * (k - 1))))] += s;
                    }
        ccmatmul4p_ve(w.data(), a.data(), c.data(), n, nu, NUA);
        for (size_t e = 0; e < c.size(); ++e) ASSERT_NEAR(c[e], want[e], 1e-12);
    }
    // ccmatmul4p_veab: C(m,n) += sum_k V_k(m) B(n,k), X = NUB, Y = NUA, N = NOB.
    {
        const int n = NOB, x = NUB, y = NUA;
        const std::vector<double> b = fill(n * x, 3.0);
        std::vector<double> c = fill(int64_t(y) * y * x * n, 4.0), want = c;
        // The sum runs over the record number here, not over an index inside a record. A record
        // can therefore be treated as one flat vector of y * y * x = 80 elements.
        for (int m = 0; m < n; ++m)
            for (int e = 0; e < y * y * x; ++e) {
                double s = 0;
                for (int k = 1; k <= x; ++k)
                    s += rec_[size_t(NUA + NUB + k - 1)][size_t(e)] * b[size_t(m + n * (k - 1))];
                want[size_t(e + int64_t(y) * y * x * m)] += s;
            }
        // The extents are passed as x, y here but as y, x to ccmatmul4p_veba below. Both are plain
        // integers, so the compiler would not notice an exchange.
        ccmatmul4p_veab(w.data(), b.data(), c.data(), n, x, y, NUA + NUB);
        for (size_t e = 0; e < c.size(); ++e) ASSERT_NEAR(c[e], want[e], 1e-12);
    }
    // ccmatmul4p_veba: C(n,x,y1,k) += sum_y2 A(n,y2) V_k(y1,x,y2), Y = NUA, X = NUB, N = NOA.
    {
        const int n = NOA, y = NUA, x = NUB;
        const std::vector<double> a = fill(n * y, 5.0);
        std::vector<double> c = fill(int64_t(n) * x * y * x, 6.0), want = c;
        for (int k = 1; k <= x; ++k)
            for (int y1 = 0; y1 < y; ++y1)
                for (int xx = 0; xx < x; ++xx)
                    for (int m = 0; m < n; ++m) {
                        double s = 0;
                        for (int y2 = 0; y2 < y; ++y2) s += a[size_t(m + n * y2)] * v(NUA + NUB, k, y, x, y1, xx, y2);
                        // The result has x ahead of y1, while the record has y1 ahead of x. The
                        // kernel has to transpose as well as contract.
                        want[size_t(m + n * (xx + x * (y1 + y * (k - 1))))] += s;
                    }
        ccmatmul4p_veba(w.data(), a.data(), c.data(), n, y, x, NUA + NUB);
        for (size_t e = 0; e < c.size(); ++e) ASSERT_NEAR(c[e], want[e], 1e-12);
    }
}

TEST_F(OpenShellKernels, SameSpinHbarRecords) {
    const int no = NOA, nu = NUA, o2 = no * no;
    // D and E have the same shape but different seeds, because they enter with opposite signs and
    // with x and y exchanged. Passing one for the other would change the result.
    const std::vector<double> a = fill(nu * no, 1.0), b = fill(int64_t(nu) * nu * o2, 2.0),
                              c = fill(int64_t(o2) * nu * nu, 3.0), d = fill(int64_t(no) * nu * nu * nu, 4.0),
                              e = fill(int64_t(no) * nu * nu * nu, 5.0);
    std::vector<double> w(static_cast<size_t>(NNMAX.s[6]));
    hbar4p(w.data(), a.data(), b.data(), c.data(), d.data(), e.data(), no, nu, 0);
    std::vector<double> got(static_cast<size_t>(nu * nu * nu));
    for (int k = 1; k <= nu; ++k) {
        // W(x,y,z) = V + B.C_k; W'(y,x,z) += A(y,o) E_k(o,x,z); W(x,y,z) -= A(x,o) D_k(o,y,z).
        auto at = [&](int x, int y, int z) { return size_t(x + nu * (y + nu * z)); };
        std::vector<double> want(got.size());
        for (int z = 0; z < nu; ++z)
            for (int y = 0; y < nu; ++y)
                for (int x = 0; x < nu; ++x) {
                    double s = v(0, k, nu, nu, x, y, z);
                    // B.C sums over the pair index m of two occupied orbitals, 9 values here. The
                    // part of C for record k starts at z = 0 of that k.
                    for (int m = 0; m < o2; ++m)
                        s += b[size_t(x + nu * (y + nu * m))] * c[size_t(m + o2 * (z + int64_t(nu) * (k - 1)))];
                    for (int o = 0; o < no; ++o) {
                        // The two singles terms differ by the exchange of x and y and by the sign,
                        // which keeps an antisymmetric record antisymmetric when D and E are
                        // equal.
                        s += a[size_t(y + nu * o)] * e[size_t(o + no * (x + nu * (z + int64_t(nu) * (k - 1))))];
                        s -= a[size_t(x + nu * o)] * d[size_t(o + no * (y + nu * (z + int64_t(nu) * (k - 1))))];
                    }
                    want[at(x, y, z)] = s;
                }
        // The results go to INTERM3 under the record number of the VPPPP input.
        rdrle(95, k, int64_t(got.size()), got.data());
        for (size_t q = 0; q < got.size(); ++q) ASSERT_NEAR(got[q], want[q], 1e-12) << "record " << k;
    }
    // With A and B zero the records are those of VPPPP.
    const std::vector<double> za(a.size(), 0.0), zb(b.size(), 0.0);
    // Each added product has A or B as a factor, so C, D and E may keep their values. The records
    // must then match to the last bit.
    hbar4p(w.data(), za.data(), zb.data(), c.data(), d.data(), e.data(), no, nu, 0);
    for (int k = 1; k <= nu; ++k) {
        rdrle(95, k, int64_t(got.size()), got.data());
        EXPECT_EQ(got, rec_[size_t(k - 1)]);
    }
}

TEST_F(OpenShellKernels, MixedSpinHbarRecords) {
    // p3 and p5 are the alpha and beta occupied counts, p4 and p6 the virtual ones. The mixed
    // block starts behind NUA + NUB = 9 records, so records 10 to 14 are written.
    const int p3 = NOA, p4 = NUA, p5 = NOB, p6 = NUB, ioff = NUA + NUB;
    const std::vector<double> a = fill(p4 * p3, 1.0), b = fill(p6 * p5, 2.0), c = fill(int64_t(p4) * p6 * p3 * p5, 3.0),
                              d = fill(int64_t(p3) * p5 * p4 * p6, 4.0), e = fill(int64_t(p3) * p6 * p4 * p6, 5.0),
                              f = fill(int64_t(p5) * p4 * p4 * p6, 6.0);
    // This kernel needs a second scratch array g of p6 * p4 * p4 = 80 words besides w.
    std::vector<double> w(static_cast<size_t>(NNMAX.s[6])), g(static_cast<size_t>(int64_t(p6) * p4 * p4));
    hbar4p_ab(w.data(), a.data(), b.data(), c.data(), d.data(), e.data(), f.data(), g.data(), p3, p4, p5, p6, ioff);
    std::vector<double> got(g.size());
    for (int k = 1; k <= p6; ++k) {
        std::vector<double> want(got.size());
        for (int z = 0; z < p4; ++z)
            for (int y = 0; y < p6; ++y)
                for (int x = 0; x < p4; ++x) {
                    double s = v(ioff, k, p4, p6, x, y, z);
                    for (int m = 0; m < p3 * p5; ++m)
                        s += c[size_t(x + p4 * (y + p6 * m))] * d[size_t(m + p3 * p5 * (z + int64_t(p4) * (k - 1)))];
                    for (int o = 0; o < p5; ++o)
                        s -= b[size_t(y + p6 * o)] * f[size_t(o + p5 * (x + p4 * (z + int64_t(p4) * (k - 1))))];
                    for (int o = 0; o < p3; ++o)
                        s -= a[size_t(x + p4 * o)] * e[size_t(o + p3 * (y + p6 * (z + int64_t(p4) * (k - 1))))];
                    want[size_t(x + p4 * (y + p6 * z))] = s;
                }
        rdrle(95, ioff + k, int64_t(got.size()), got.data());
        for (size_t q = 0; q < got.size(); ++q) ASSERT_NEAR(got[q], want[q], 1e-12) << "record " << k;
    }
}

// The DIIS on three-block-kinds sets of NOA 2, NUA 2, NOB 1, NUB 3.
class OpenShellDiis : public OpenShellKernels {
  protected:
    static constexpr int oa = 2, ua = 2, ob = 1, ub = 3;
    // Block lengths in stored order: alpha singles 4, beta singles 3, alpha doubles 16, beta
    // doubles 9 and alpha-beta doubles 12.
    const int64_t len[5] = {oa * ua, ob* ub, oa* oa* ua* ua, ob* ob* ub* ub, oa* ua* ob* ub};
    void SetUp() override {
        OpenShellKernels::SetUp();
        // Must follow the base SetUp, which sets the larger sizes. The files keep their longer
        // record length, and the shorter blocks of this fixture fit into it.
        mkblock(oa, ua, ob, ub);
    }
    using Set = std::vector<std::vector<double>>;
    Set set(double seed) const {
        Set s;
        for (int b = 0; b < 5; ++b) s.push_back(fill(len[b], seed + 10.0 * b));
        return s;
    }
    void store(int slot, const Set& s) const {
        // A set takes five records in a row: slot 1 has 1 to 5 and slot 2 has 6 to 10.
        for (int b = 0; b < 5; ++b) wrrle(71, 5 * int64_t(slot - 1) + b + 1, len[b], s[size_t(b)].data());
    }
    // Runs the extrapolation on slots 1..n+1; returns slot 1 after it and checks the arrays.
    Set run(int n, std::vector<double>* coef = nullptr) {
        // With NO = 2 and NU = 3 these are 6 and 36 words, enough for the longest singles and
        // doubles block.
        const int64_t s1 = NNMAX.s[1], s4 = NNMAX.s[4];
        std::vector<double> w5(static_cast<size_t>(s1)), w7(static_cast<size_t>(s1)), w9(static_cast<size_t>(s1)),
            w6(static_cast<size_t>(s4)), w8(static_cast<size_t>(s4)), w10(static_cast<size_t>(s4)),
            w11(static_cast<size_t>(s4)), b(static_cast<size_t>((n + 1) * (n + 1))), c(static_cast<size_t>(n + 1));
        std::vector<int32_t> ipvt(static_cast<size_t>(n + 1));
        // The counts go in as both occupied, then both virtual, unlike mkblock, which takes them
        // spin by spin.
        opendiis(oa, ob, ua, ub, w5.data(), w6.data(), w7.data(), w8.data(), w9.data(), w10.data(), w11.data(),
                 b.data(), c.data(), ipvt.data(), n);
        Set out;
        for (int blk = 0; blk < 5; ++blk) {
            out.push_back(std::vector<double>(static_cast<size_t>(len[blk])));
            rdrle(71, blk + 1, len[blk], out.back().data());
        }
        // The arrays in the order of the blocks on file. The alpha singles come back in w7 and the
        // beta ones in w5, and likewise w8 and w6 for the doubles. They must equal the records of
        // slot 1 exactly.
        const double* arr[5] = {w7.data(), w5.data(), w8.data(), w6.data(), w11.data()};
        for (int blk = 0; blk < 5; ++blk)
            for (int64_t e = 0; e < len[blk]; ++e) EXPECT_EQ(arr[blk][e], out[size_t(blk)][size_t(e)]);
        if (coef) *coef = c;
        return out;
    }
    double dot(const Set& x, const Set& y) const {
        double s = 0;
        for (int b = 0; b < 5; ++b)
            for (int64_t e = 0; e < len[b]; ++e)
                s += (b == 4 ? 4.0 : 1.0) * x[size_t(b)][size_t(e)] * y[size_t(b)][size_t(e)];
        return s;
    }
    static Set diff(const Set& x, const Set& y) {
        Set d = x;
        for (size_t b = 0; b < 5; ++b)
            for (size_t e = 0; e < d[b].size(); ++e) d[b][e] -= y[b][e];
        return d;
    }
};

TEST_F(OpenShellDiis, OneSetIsKept) {
    const Set v1 = set(1.0), v2 = set(2.0);
    store(1, v1);
    store(2, v2);
    std::vector<double> c;
    // Slot 2 enters through the change v2 - v1 alone. With one change the coefficients must sum to
    // 1 by that one, so the result is v1 and not the newer set.
    EXPECT_EQ(run(1, &c), v1);
    EXPECT_NEAR(c[0], 1.0, 1e-14);
}

TEST_F(OpenShellDiis, TheCombinationOfSmallestWeightedChange) {
    const Set v1 = set(1.0), v2 = set(2.0), v3 = set(3.5);
    store(1, v1);
    store(2, v2);
    store(3, v3);
    // min |c1 e1 + c2 e2| with c1 + c2 = 1, the alpha-beta doubles weighted by 4.
    const Set e1 = diff(v2, v1), e2 = diff(v3, v2);
    const double b11 = dot(e1, e1), b12 = dot(e1, e2), b22 = dot(e2, e2);
    // The minimum under c1 + c2 = 1. For b11 = 1, b12 = 0 and b22 = 3 it gives c1 = 3/4 and c2 =
    // 1/4: the smaller change gets the larger share.
    const double c1 = (b22 - b12) / (b11 - 2 * b12 + b22), c2 = 1 - c1;
    std::vector<double> c;
    const Set got = run(2, &c);
    EXPECT_NEAR(c[0], c1, 1e-12);
    EXPECT_NEAR(c[1], c2, 1e-12);
    // The coefficients combine the sets from which the changes start, v1 and v2. The last set v3
    // serves for e2 alone.
    for (size_t b = 0; b < 5; ++b)
        for (size_t e = 0; e < got[b].size(); ++e) ASSERT_NEAR(got[b][e], c1 * v1[b][e] + c2 * v2[b][e], 1e-12);
}

TEST_F(OpenShellDiis, AZeroChangeTakesItsSet) {
    const Set v1 = set(1.0), v3 = set(5.0);
    store(1, v1);
    store(2, v1);  // e1 = 0
    store(3, v3);
    std::vector<double> c;
    // Here b11 = b12 = 0 and b22 > 0, so the formula of the test above gives c1 = b22 / b22 = 1
    // and c2 = 0. The system can still be solved, unlike one with two zero changes.
    const Set got = run(2, &c);
    EXPECT_NEAR(c[0], 1.0, 1e-14);
    EXPECT_NEAR(c[1], 0.0, 1e-14);
    EXPECT_EQ(got, v1);
}

TEST_F(OpenShellDiis, ExactlySingularSystemsStop) {
    // Three equal sets: both changes are zero.
    const Set v = set(1.0);
    for (int s = 1; s <= 3; ++s) store(s, v);
    // The statement runs in a child process, which reads the slots stored above. Unit 6 goes to
    // stderr there because that is the stream the message is matched against. An exit status keeps
    // eight bits, so 911 arrives as 143.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            run(2);
        },
        ::testing::ExitedWithCode(kAbnormal), "OPENDIIS: FAILURE TO FACTOR COEFFICIENT MATRIX");
    // Two equal changes (0, u, 2u with |u| = 1): equal rows.
    Set z = v;
    for (auto& b : z) std::fill(b.begin(), b.end(), 0.0);
    // The numbers 1 and 2 make all inner products exactly 1, so no rounding can hide the
    // singularity: b11 - 2 * b12 + b22 is 1 - 2 + 1 = 0.
    Set u = z, u2 = z;
    u[0][0] = 1.0;
    u2[0][0] = 2.0;
    store(1, z);
    store(2, u);
    store(3, u2);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            run(2);
        },
        ::testing::ExitedWithCode(kAbnormal), "OPENDIIS: FAILURE TO FACTOR COEFFICIENT MATRIX");
}

TEST(OpenShellFock, BlocksOfTheSpinOrbitalMatrix) {
    // M = 5 correlated orbitals, NOA 3, NOB 2; F(alpha p, alpha q) = 10p + q, F(beta p, beta q) = -(10p + q).
    const int m = 5, m2 = 10, noa = 3, nua = 2, nob = 2, nub = 3;
    std::vector<double> f(size_t(m2 * m2), 0.0);
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= m; ++q) {
            // Alpha and beta alternate, so alpha p sits at 2p - 2 and beta p at 2p - 1, counted
            // from 0. The matrix is deliberately not symmetric, f(2,1) = 21 against f(1,2) = 12,
            // so a transposed block is caught. Elements between the spins stay zero.
            f[size_t((2 * p - 2) + m2 * (2 * q - 2))] = 10 * p + q;
            f[size_t((2 * p - 1) + m2 * (2 * q - 1))] = -(10 * p + q);
        }
    double eoa[3], eva[2], eob[2], evb[3];
    // Takes the diagonal apart into occupied and virtual parts. The first alpha virtual is orbital
    // 4 (44), the first beta virtual orbital 3 (-33).
    fockhp0(m2, noa, nua, nob, nub, f.data(), eoa, eva, eob, evb);
    EXPECT_EQ(eoa[2], 33);
    EXPECT_EQ(eva[0], 44);
    EXPECT_EQ(eob[1], -22);
    EXPECT_EQ(evb[0], -33);
    EXPECT_EQ(evb[2], -55);
    // Sixteen words hold the largest block, 3 x 3. The arrays are used again by each call below,
    // so an element expected to be 0 may hold an older value first.
    std::vector<double> xa(16), xb(16);
    fockhp1(m2, noa, nob, f.data(), xa.data(), xb.data());
    EXPECT_EQ(xa[0], 0);    // diagonal cleared
    EXPECT_EQ(xa[1], 21);   // f(2,1)
    EXPECT_EQ(xb[2], -12);  // beta (1,2)
    // The same occupied blocks as from fockhp1, now with the diagonal: xa[8] is element (3,3) of
    // the 3 x 3 block.
    fockhp4(m2, noa, nob, f.data(), xa.data(), xb.data());
    EXPECT_EQ(xa[0], 11);  // whole block keeps it
    EXPECT_EQ(xa[8], 33);
    // The virtual blocks with a cleared diagonal. The 11 left in xa[0] by the call before has to
    // become 0.
    fockhp2(m2, noa, nua, nob, nub, f.data(), xa.data(), xb.data());
    EXPECT_EQ(xa[0], 0);
    EXPECT_EQ(xa[1], 54);   // alpha virtuals 2, 1 = orbitals 5, 4
    EXPECT_EQ(xb[3], -34);  // beta virtuals (1,2) = orbitals 3, 4
    // The virtual blocks with their diagonal: xa[3] is (2,2) of 2 x 2, orbital 5, and xb[4] is
    // (2,2) of 3 x 3, orbital 4.
    fockhp5(m2, noa, nua, nob, nub, f.data(), xa.data(), xb.data());
    EXPECT_EQ(xa[3], 55);
    EXPECT_EQ(xb[4], -44);
    // The virtual index runs fastest: xa[5] is 1 + 2 * 2, thus a = 2 and i = 3, and xb[5] is 2 + 3
    // * 1, thus a = 3 and i = 2.
    fockhp3(m2, noa, nua, nob, nub, f.data(), xa.data(), xb.data());
    EXPECT_EQ(xa[0], 41);   // f(a=1,i=1): orbital 4, 1
    EXPECT_EQ(xa[5], 53);   // (a=2, i=3)
    EXPECT_EQ(xb[5], -52);  // beta (a=3, i=2): orbital 5, 2
}

}  // namespace
}  // namespace korvid
