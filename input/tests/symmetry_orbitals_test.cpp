// Symmetry-adapted functions and the orthonormal symmetry-orbital basis on real molecules: the
// SALC matrix block-diagonalises the overlap and the one-electron Hamiltonian (integrals of the
// integral library), Q^T S Q = I, symdia agrees with the full eigensolver, near-dependent
// functions are dropped, and ISPHER=1 removes the d contaminants.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/serep.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

class Orbitals : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        openda(0);
        if (FMPARM.ready != 99) {
            int64_t n = 1000000;
            setfm(n);
        }
        punch_ = std::tmpfile();
        set_unit_stream(7, punch_);
        ENDPAUSE = 0;
        CTLOPT.ispher = -1;
        CTLOPT.qmttol = 1.0e-6;
        CTLOPT.noso = 0;
        OUTPUT.nprint = 7;
    }
    void TearDown() override {
        set_unit_stream(7, nullptr);
        std::fclose(punch_);
        closda("DELETE");
        CTLOPT.ispher = -1;
    }
    // Reads the molecule and sets up its symmetry; returns the printed output.
    std::string read(const std::string& data) {
        // a fresh dictionary per molecule: record lengths differ between molecules
        closda("DELETE");
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        openda(0);
        use_deck(" $DATA\nTEST\n" + data + " $END\n");
        if (std::getenv("KORVID_TEST_SHOW")) {
            basiss();
            mole(Word8(" $DATA  "), 1, -1, 1);
            symorb();
            return "";
        }
        Capture out;
        basiss();
        mole(Word8(" $DATA  "), 1, -1, 1);
        symorb();
        return out.text();
    }
    std::FILE* punch_ = nullptr;
    testing_util::ScratchDir scratch_{"korvid-sym-"};
    std::string dir_;
};

std::vector<double> square(const std::vector<double>& p, int n) {
    std::vector<double> a(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) a[i + size_t(n) * j] = a[j + size_t(n) * i] = p[size_t(i) * (i + 1) / 2 + j];
    return a;
}
// C = A^T B A for column-major A (n x m), B (n x n).
std::vector<double> congruence(const std::vector<double>& a, const std::vector<double>& b, int n, int m) {
    std::vector<double> ba(size_t(n) * m, 0.0), c(size_t(m) * m, 0.0);
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i) ba[i + size_t(n) * j] += b[i + size_t(n) * k] * a[k + size_t(n) * j];
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i)
            for (int k = 0; k < n; ++k) c[i + size_t(m) * j] += a[k + size_t(n) * i] * ba[k + size_t(n) * j];
    return c;
}

// The block (irrep, partner) of every SALC column, from IPA and the true dimensions; complex
// E blocks count as one block.
std::vector<int> column_blocks() {
    std::vector<int> blk;
    int b = 0;
    for (int r = 1; r <= SYMBLK.nirred; ++r)
        for (int p = 1; p <= SYMREP.dim[r]; ++p, ++b)
            for (int j = 0; j < SYMREP.ipa[r]; ++j) blk.push_back(b);
    return blk;
}

struct Ints {
    std::vector<double> s, h;
};
Ints integrals() {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    Ints r{std::vector<double>(l2), std::vector<double>(l2)};
    std::vector<double> t(l2);
    one_electron_matrices(r.h.data(), r.s.data(), t.data(), nullptr, l2);
    return r;
}

// Every check of the SALCs and Q on the molecule now set up.
void check_molecule(int expect_salcs) {
    const int n = INFOA.num, m = SYMBLK.nsalc;
    ASSERT_EQ(m, expect_salcs);
    int sum = 0;
    for (int r = 1; r <= SYMBLK.nirred; ++r) sum += SYMREP.ipa[r] * SYMREP.dim[r];
    EXPECT_EQ(sum, m);
    const Ints ints = integrals();
    const std::vector<double>& u = salc_matrix();
    const std::vector<int> blk = column_blocks();
    ASSERT_EQ(int(blk.size()), m);
    for (const auto* mat : {&ints.s, &ints.h}) {
        const std::vector<double> w = congruence(u, square(*mat, n), n, m);
        double worst = 0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                if (blk[i] != blk[j]) worst = std::max(worst, std::fabs(w[i + size_t(m) * j]));
        EXPECT_LT(worst, 1e-10) << "coupling between symmetry blocks";
        // partners of a real degenerate irrep carry the same block
        int o = 0;
        for (int r = 1; r <= SYMBLK.nirred; ++r) {
            const int c = SYMREP.ipa[r];
            for (int p = 2; p <= SYMREP.dim[r]; ++p)
                for (int i = 0; i < c; ++i)
                    for (int j = 0; j < c; ++j)
                        EXPECT_NEAR(w[(o + i) + size_t(m) * (o + j)],
                                    w[(o + (p - 1) * c + i) + size_t(m) * (o + (p - 1) * c + j)], 1e-10);
            o += c * SYMREP.dim[r];
        }
    }
    // Q: orthonormal, and every function kept without linear dependence.
    std::vector<double> q(size_t(n) * n), e(n), hw(size_t(m) * (m + 1) / 2 + 1);
    int nqmt = 0;
    {
        Capture out;
        qmtsym(ints.s.data(), hw.data(), q.data(), e.data(), nullptr, nullptr, nqmt, n, n * (n + 1) / 2, n * n, 0);
    }
    EXPECT_EQ(nqmt, m);
    EXPECT_EQ(INFOA.nqmt, m);
    // H is U^T S U over the SALCs (NOSO leaves it: no blocks): where every SALC is one signed
    // function the products only pick and negate elements, and H equals the plain sums to the last
    // bit (a zero as +0).
    bool unit = true;
    for (int c = 0; c < m; ++c) {
        int nonzero = 0;
        for (int i = 0; i < n; ++i)
            if (const double x = u[i + size_t(n) * c]; x != 0) nonzero += (x == 1.0 || x == -1.0) ? 1 : 2;
        unit = unit && nonzero == 1;
    }
    const std::vector<double> us = congruence(u, square(ints.s, n), n, m);
    for (int i = 0; i < m && CTLOPT.noso == 0; ++i)
        for (int j = 0; j <= i; ++j) {
            const double got = hw[size_t(i) * (i + 1) / 2 + j], want = us[i + size_t(m) * j];
            if (unit) {
                EXPECT_EQ(got, want) << i << "," << j;
                EXPECT_FALSE(got == 0 && std::signbit(got)) << i << "," << j;
            } else {
                EXPECT_NEAR(got, want, 1e-12) << i << "," << j;
            }
        }
    const std::vector<double> qsq = congruence(q, square(ints.s, n), n, nqmt);
    double err = 0;
    for (int i = 0; i < nqmt; ++i)
        for (int j = 0; j < nqmt; ++j) err = std::max(err, std::fabs(qsq[i + size_t(nqmt) * j] - (i == j)));
    EXPECT_LT(err, 1e-10);
    // symdia on Q^T H Q against the full eigensolver.
    const std::vector<double> hq = congruence(q, square(ints.h, n), n, nqmt);
    std::vector<double> packed, full;
    for (int i = 0; i < nqmt; ++i)
        for (int j = 0; j <= i; ++j) packed.push_back(hq[i + size_t(nqmt) * j]);
    full = packed;
    std::vector<double> v(size_t(nqmt) * nqmt), ev(nqmt), vf(size_t(nqmt) * nqmt), ef(nqmt), wrk(8 * nqmt);
    std::vector<int> iwrk(nqmt);
    symdia(packed.data(), v.data(), ev.data(), wrk.data(), iwrk.data(), nqmt, nqmt * (nqmt + 1) / 2, nqmt);
    int ierr = 0;
    gldiag(nqmt, nqmt, nqmt, full.data(), wrk.data(), ef.data(), vf.data(), ierr, iwrk.data());
    ASSERT_EQ(ierr, 0);
    for (int i = 0; i < nqmt; ++i) EXPECT_NEAR(ev[i], ef[i], 1e-10) << i;
    for (int i = 1; i < nqmt; ++i) EXPECT_LE(ev[i - 1], ev[i]);
    // and the vectors are eigenvectors of unit length
    for (int j = 0; j < nqmt; ++j) {
        double res = 0, nn = 0;
        for (int i = 0; i < nqmt; ++i) {
            double x = 0;
            for (int k = 0; k < nqmt; ++k) x += hq[i + size_t(nqmt) * k] * v[k + size_t(nqmt) * j];
            res = std::max(res, std::fabs(x - ev[j] * v[i + size_t(nqmt) * j]));
            nn += v[i + size_t(nqmt) * j] * v[i + size_t(nqmt) * j];
        }
        EXPECT_LT(res, 1e-9) << j;
        EXPECT_NEAR(nn, 1.0, 1e-10) << j;
    }
}

const char* const SP = "S 1\n1 1.2 1.0\nP 1\n1 0.8 1.0\n\n";
const char* const SPD = "S 1\n1 5.0 1.0\nS 1\n1 1.1 1.0\nP 1\n1 0.9 1.0\nD 1\n1 0.7 1.0\nF 1\n1 0.6 1.0\n\n";
const char* const SPG = "S 1\n1 1.1 1.0\nL 1\n1 0.9 1.0 1.0\nD 1\n1 0.7 1.0\nG 1\n1 0.6 1.0\n\n";

struct MolCase {
    std::string name, data;
};

TEST_F(Orbitals, SalcsBlockDiagonaliseAndQIsOrthonormal) {
    const MolCase cases[] = {
        {"water C2v", std::string("CNV 2\n\nO 8.0 0.0 0.0 -0.1\n") + SPD + "H 1.0 0.0 0.75 0.5\n" + SP},
        {"ammonia C3v", std::string("CNV 3\n\nN 7.0 0.0 0.0 0.1\n") + SPD + "H 1.0 0.94 0.0 -0.3\n" + SP},
        {"ammonia as C3 (complex)", std::string("CN 3\n\nN 7.0 0.0 0.0 0.1\n") + SPG + "H 1.0 0.94 0.1 -0.3\n" + SP},
        {"methane T (complex)", std::string("T\n\nC 6.0 0.0 0.0 0.0\n") + SPD + "H 1.0 0.63 0.63 0.63\n" + SP},
        {"methane Td", std::string("TD\n\nC 6.0 0.0 0.0 0.0\n") + SPG + "H 1.0 0.63 0.63 0.63\n" + SP},
        {"SF6 Oh", std::string("OH\n\nS 16.0 0.0 0.0 0.0\n") + SPG + "F 9.0 1.56 0.0 0.0\n" + SP},
        {"benzene D6h", std::string("DNH 6\n\nC 6.0 1.39 0.0 0.0\n") + SPD + "H 1.0 2.47 0.0 0.0\n" + SP},
        {"benzene in D2h", std::string("DNH 2\n\nC 6.0 1.39 0.0 0.0\n") + SP + "C 6.0 0.695 1.2038 0.0\n" + SP +
                               "H 1.0 2.47 0.0 0.0\n" + SP + "H 1.0 1.235 2.1391 0.0\n" + SP},
        {"S6 with off-axis atoms (complex)", std::string("S2N 3\n\nC 6.0 1.0 0.2 0.4\n") + SPD},
        {"C1",
         std::string("C1\nO 8.0 0.0 0.0 0.0\n") + SPD + "H 1.0 0.0 0.75 0.5\n" + SP + "H 1.0 0.0 -0.7 0.5\n" + SP},
    };
    for (const MolCase& c : cases) {
        SCOPED_TRACE(c.name);
        read(c.data);
        check_molecule(INFOA.num);
        if (HasFatalFailure()) return;
    }
}

TEST_F(Orbitals, WaterSubspacesAndC1Permutation) {
    const std::string out =
        read(std::string("CNV 2\n\nO 8.0 0.0 0.0 -0.1\n") + SP + "H 1.0 0.0 0.75 0.5\n" + "S 1\n1 1.0 1.0\n\n");
    // O s, p and the two H s functions: A1 gets O s, O z and one H combination; B2 O y and the other.
    EXPECT_NE(out.find("\n     DIMENSIONS OF THE SYMMETRY SUBSPACES ARE\n A1  =    3     A2  =    0     B1  =    1    "
                       " B2  =    2"),
              std::string::npos)
        << out;
    // the two hydrogens (functions 5, 6) enter with equal magnitude in each combination
    const std::vector<double>& u = salc_matrix();
    const int n = INFOA.num;
    int seen = 0;
    for (int c = 0; c < n; ++c) {
        const double a = u[4 + size_t(n) * c], b = u[5 + size_t(n) * c];
        if (a == 0 && b == 0) continue;
        ++seen;
        EXPECT_NEAR(std::fabs(a), std::fabs(b), 1e-12);
    }
    EXPECT_EQ(seen, 2);

    read(std::string("C1\nO 8.0 0.0 0.0 0.0\n") + SP + "H 1.0 0.0 0.75 0.5\nS 1\n1 1.0 1.0\nP 1\n1 0.5 1.0\n\n" +
         "H 1.0 0.0 -0.7 0.5\nS 1\n1 1.0 1.0\n\n");
    // shells: O s (1), O p (2-4), H s (5), H p (6-8), H s (9): all s first, then all p
    const int order[9] = {1, 5, 9, 2, 3, 4, 6, 7, 8};
    const std::vector<double>& u1 = salc_matrix();
    ASSERT_EQ(INFOA.num, 9);
    for (int c = 0; c < 9; ++c)
        for (int r = 0; r < 9; ++r) EXPECT_EQ(u1[r + 9 * c], r + 1 == order[c] ? 1.0 : 0.0) << r << "," << c;
}

// Two oxygen s functions of nearly equal exponent: the overlap eigenvalue of their difference is
// about (3/16)(d/a)^2 (normalised s Gaussians overlap as (2 sqrt(ab)/(a+b))^(3/2)), so an
// exponent ratio of 1.0001 falls below QMTTOL = 1e-6 and 1.003 lies between QMTTOL and 1e-5.
// NPRINT=1 lists every SALC. Water with s functions only, by hand: the representative hydrogen
// is atom 3 (highest of its orbit); its B2 combination carries +1 on atom 3 and, through the C2
// (character -1 in B2), -1 on atom 2.
TEST_F(Orbitals, SalcListingUnderNprint1) {
    OUTPUT.nprint = 1;
    const std::string out =
        read("CNV 2\n\nO 8.0 0.0 0.0 -0.1\nS 1\n1 1.0 1.0\n\nH 1.0 0.0 0.75 0.5\nS 1\n1 1.0 1.0\n\n");
    OUTPUT.nprint = 7;
    EXPECT_NE(out.find("\n -- SYMMETRY ADAPTED LINEAR COMBINATIONS --\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n PSI(   1B2  ,1)=\n              1.0000    S  3 -1.0000    S  2\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n PSI(   2A1  ,1)=\n              1.0000    S  3  1.0000    S  2\n"), std::string::npos)
        << out;
}

TEST_F(Orbitals, NearDependenceDropsOrWarns) {
    struct Case {
        const char* second;
        int dropped;
        bool warning;
    } cases[] = {{"1.0001", 1, false}, {"1.003", 0, true}, {"2.0", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        read(std::string("CNV 2\n\nO 8.0 0.0 0.0 -0.1\nS 1\n1 1.0 1.0\nS 1\n1 ") + c.second +
             " 1.0\nP 1\n1 0.8 1.0\n\nH 1.0 0.0 0.75 0.5\nS 1\n1 1.0 1.0\n\n");
        const int n = INFOA.num;
        const Ints ints = integrals();
        std::vector<double> q(size_t(n) * n), e(n), hw(size_t(n) * (n + 1) / 2);
        int nqmt = 0;
        Capture out;
        qmtsym(ints.s.data(), hw.data(), q.data(), e.data(), nullptr, nullptr, nqmt, n, n * (n + 1) / 2, n * n, 0);
        const std::string text = out.text();
        EXPECT_EQ(nqmt, n - c.dropped);
        EXPECT_EQ(SYMQMT.count[1], SYMREP.ipa[1] - c.dropped);  // the two O s functions are both A1
        const bool paragraph =
            text.find(" THE INPUT BASIS SET CONTAINS APPROXIMATE LINEAR DEPENDENCE.") != std::string::npos;
        EXPECT_EQ(paragraph, c.dropped > 0) << text;
        EXPECT_EQ(text.find("POSSIBLE LINEAR DEPENDENCE PROBLEMS DETECTED") != std::string::npos, c.warning) << text;
        if (c.dropped) {
            EXPECT_NE(text.find(" THERE ARE    1 EIGENVALUES LESS THAN QMTTOL=  1.00E-06"), std::string::npos) << text;
            EXPECT_NE(text.find(" NUMBER OF LINEARLY DEPENDENT MOS DROPPED=     1"), std::string::npos) << text;
            EXPECT_NE(text.find(" TOTAL NUMBER OF MOS IN VARIATION SPACE=       " + std::to_string(n - 1)),
                      std::string::npos);
            EXPECT_NE(text.find("(DIIS=.TRUE. IN $SCF)."), std::string::npos);
            for (int i = 0; i < n; ++i) EXPECT_EQ(q[i + size_t(n) * (n - 1)], 0.0);
        }
        if (c.warning) {
            EXPECT_NE(text.find(" WITH     1 OVERLAP EIGENVALUES LYING BETWEEN 1.0E-05 AND QMTTOL."), std::string::npos)
                << text;
        }
        const std::vector<double> qsq = congruence(q, square(ints.s, n), n, nqmt);
        for (int i = 0; i < nqmt; ++i)
            for (int j = 0; j < nqmt; ++j) EXPECT_NEAR(qsq[i + size_t(nqmt) * j], i == j ? 1.0 : 0.0, 1e-8);
    }
}

// NOSO: both operations ignore the symmetry blocks and still agree with the full solvers.
TEST_F(Orbitals, NosoIgnoresTheBlocks) {
    read(std::string("CNV 2\n\nO 8.0 0.0 0.0 -0.1\n") + SP + "H 1.0 0.0 0.75 0.5\n" + SP);
    CTLOPT.noso = 1;
    check_molecule(INFOA.num);
    CTLOPT.noso = 0;
}

TEST_F(Orbitals, PureSphericalHarmonicsDropTheDContaminant) {
    CTLOPT.ispher = 1;
    const std::string out = read(std::string("CNV 2\n\nO 8.0 0.0 0.0 -0.1\nS 1\n1 1.0 1.0\nP 1\n1 0.8 1.0\n"
                                             "D 1\n1 0.7 1.0\n\nH 1.0 0.0 0.75 0.5\n") +
                                 SP);
    EXPECT_NE(out.find("\n -- VARIATIONAL SPACE WILL BE RESTRICTED TO PURE SPHERICAL HARMONICS ONLY --\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" SET, THE NUMBER OF SPHERICAL HARMONICS KEPT IN THE VARIATION SPACE IS" +
                       fformat("(I5)", {INFOA.num - 1})),
              std::string::npos);
    check_molecule(INFOA.num - 1);
    {
        const int n = INFOA.num;
        const Ints ints = integrals();
        std::vector<double> q(size_t(n) * n), e(n), hw(size_t(n) * (n + 1) / 2);
        int nqmt = 0;
        Capture cap;
        qmtsym(ints.s.data(), hw.data(), q.data(), e.data(), nullptr, nullptr, nqmt, n, n * (n + 1) / 2, n * n, 0);
        const std::string text = cap.text();
        EXPECT_NE(text.find(" NUMBER OF CARTESIAN ATOMIC ORBITALS=         " + std::to_string(n) + "\n" +
                            " NUMBER OF SPHERICAL CONTAMINANTS DROPPED=     1\n" +
                            " NUMBER OF LINEARLY DEPENDENT MOS DROPPED=     0\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("LINEAR DEPENDENCE."), std::string::npos);
    }
    // no SALC holds the r^2 contaminant: row 6 of the inverse d table (the XX+YY+ZZ coefficient)
    // gives zero on every column's d part
    {
        const int n = INFOA.num;
        int d0 = 0;
        for (int sh = 1; sh <= NSHEL.nshell; ++sh)
            if (NSHEL.ktype[sh] == 3) d0 = NSHEL.kloc[sh];
        ASSERT_GT(d0, 0);
        const std::vector<double>& u = salc_matrix();
        for (int c = 0; c < SYMBLK.nsalc; ++c) {
            double x = 0, any = 0;
            for (int k = 0; k < 6; ++k) {
                x += SPHERI.dsphi[5 + 6 * k] * u[(d0 - 1 + k) + size_t(n) * c];
                any += std::fabs(u[(d0 - 1 + k) + size_t(n) * c]);
            }
            EXPECT_LT(std::fabs(x), 1e-12) << "column " << c + 1 << " d weight " << any;
        }
    }
    CTLOPT.ispher = 0;
    read(std::string("CNV 2\n\nO 8.0 0.0 0.0 -0.1\nD 1\n1 0.7 1.0\n\n"));
    check_molecule(INFOA.num);  // ISPHER=0 keeps every function
}

TEST(Phase, LargestComponentDecidesTheSign) {
    struct Case {
        std::vector<double> in, out;
    } cases[] = {
        {{0.1, -0.9, 0.3}, {-0.1, 0.9, -0.3}},
        {{0.5, 0.4, -0.2}, {0.5, 0.4, -0.2}},
        {{-0.5, 0.5, 0.1}, {0.5, -0.5, -0.1}},  // tie: the first of the two decides
        {{0.5, -0.5, 0.1}, {0.5, -0.5, 0.1}},
    };
    for (const Case& c : cases) {
        std::vector<double> v = c.in;
        stfase(v.data(), 3, 3, 1);
        EXPECT_EQ(v, c.out);
    }
}

TEST_F(Orbitals, OrbitalLabelsFromTheSymmetryOrbitals) {
    read(std::string("CNV 2\n\nO 8.0 0.0 0.0 -0.1\n") + SP + "H 1.0 0.0 0.75 0.5\n" + "S 1\n1 1.0 1.0\n\n");
    const int n = INFOA.num;
    const Ints ints = integrals();
    std::vector<double> q(size_t(n) * n), e(n), hw(size_t(n) * (n + 1) / 2);
    int nqmt = 0;
    {
        Capture out;
        qmtsym(ints.s.data(), hw.data(), q.data(), e.data(), nullptr, nullptr, nqmt, n, n * (n + 1) / 2, n * n, 0);
    }
    // orbitals: the Q columns themselves, then an A1 column plus a little of the first B2 one
    std::vector<std::string> expect;
    for (int r = 1; r <= SYMBLK.nirred; ++r)
        for (int k = 0; k < SYMQMT.count[r]; ++k) expect.emplace_back(SYMQMT.label[r].sv());
    const int b2 = SYMQMT.count[1] + SYMQMT.count[2] + SYMQMT.count[3];
    std::vector<double> v(q.begin(), q.begin() + size_t(n) * nqmt);
    v.resize(size_t(n) * (nqmt + 1));
    for (int i = 0; i < n; ++i) v[i + size_t(n) * nqmt] = q[i] + 0.1 * q[i + size_t(n) * b2];
    std::vector<double> t = q, wrk(n);
    std::vector<Lab4> labels(nqmt + 1);
    SYMFLG.trnsym = 0;
    symmos(labels.data(), t.data(), ints.s.data(), v.data(), wrk.data(), nqmt, n, nqmt + 1, n);
    for (int j = 0; j < nqmt; ++j) {
        EXPECT_EQ(std::string(labels[j].sv()), expect[j]) << j;
        EXPECT_EQ(std::string(SYMREP.label[SOSYM.irpmo[j + 1]].sv()), expect[j]);
    }
    EXPECT_EQ(std::string(labels[nqmt].sv()), "?A1 ");
    EXPECT_EQ(SOSYM.irpmo[nqmt + 1], 1);
    EXPECT_EQ(SYMFLG.trnsym, -1);

    // a null orbital cannot be labelled
    std::fill(v.begin(), v.begin() + n, 0.0);
    t = q;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            symmos(labels.data(), t.data(), ints.s.data(), v.data(), wrk.data(), nqmt, n, 1, n);
        },
        ::testing::ExitedWithCode(911 & 255),
        "ERROR - MO   1 WAS NOT ASSIGNED A SYMMETRY.\n MOST LIKELY CAUSE IS NULL ORBITAL VECTOR.");
}

TEST_F(Orbitals, GradientSymmetrisation) {
    read(std::string("CNV 2\n\nO 8.0 0.0 0.0 -0.1\n") + SP + "H 1.0 0.0 0.75 0.5\n" + SP);
    ASSERT_EQ(INFOA.nat, 3);
    std::vector<double> g = {0.3, -0.2, 0.5, 0.1, 0.4, -0.3, -0.25, 0.35, 0.2};
    symeg(g.data());
    // O on the C2 axis keeps only z
    EXPECT_NEAR(g[0], 0.0, 1e-15);
    EXPECT_NEAR(g[1], 0.0, 1e-15);
    EXPECT_NEAR(g[2], 0.5, 1e-15);
    // the hydrogens (in the yz plane, exchanged by C2) have x = 0 and mirror-image y, equal z
    EXPECT_NEAR(g[3], 0.0, 1e-15);
    EXPECT_NEAR(g[6], 0.0, 1e-15);
    EXPECT_NEAR(g[4], -g[7], 1e-15);
    EXPECT_NEAR(g[5], g[8], 1e-15);
    // a symmetric gradient stays as it is
    const std::vector<double> once = g;
    symeg(g.data());
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(g[i], once[i], 1e-15);
}

// The orthonormal symmetry orbitals of a real group, each degenerate set's partners side by side.
struct SetOrbitals {
    std::vector<double> v;  // num x m
    std::vector<int> irrep;
    int m = 0;
};
SetOrbitals partner_orbitals(const Ints& ints) {
    const int n = INFOA.num;
    std::vector<double> q(size_t(n) * n), e(n), hw(size_t(n) * (n + 1) / 2);
    int nqmt = 0;
    {
        Capture out;
        qmtsym(ints.s.data(), hw.data(), q.data(), e.data(), nullptr, nullptr, nqmt, n, n * (n + 1) / 2, n * n, 0);
    }
    SetOrbitals o;
    int start = 0;
    for (int r = 1; r <= SYMBLK.nirred; ++r) {
        const int c = SYMQMT.count[r], d = SYMQMT.dim[r];
        for (int i = 0; i < c; ++i)
            for (int p = 0; p < d; ++p) {
                const double* col = q.data() + size_t(n) * (start + p * c + i);
                o.v.insert(o.v.end(), col, col + n);
                o.irrep.push_back(r);
            }
        start += c * d;
    }
    o.m = nqmt;
    return o;
}

// serep on symmetry orbitals: every set transforms by matrices that are orthogonal and whose
// traces are the characters of its irrep (the shell matrices of p to g functions and the atom
// images all enter), and purification takes orbitals with a little of another irrep mixed in
// back to the symmetry orbitals.
TEST_F(Orbitals, SerepSetsAndPurification) {
    const MolCase cases[] = {
        {"ammonia C3v, s to f", std::string("CNV 3\n\nN 7.0 0.0 0.0 0.1\n") + SPD + "H 1.0 0.94 0.0 -0.3\n" + SP},
        {"methane Td, L and g", std::string("TD\n\nC 6.0 0.0 0.0 0.0\n") + SPG + "H 1.0 0.63 0.63 0.63\n" + SP},
        {"SF6 Oh", std::string("OH\n\nS 16.0 0.0 0.0 0.0\n") + SPG + "F 9.0 1.56 0.0 0.0\n" + SP},
        {"benzene D6h", std::string("DNH 6\n\nC 6.0 1.39 0.0 0.0\n") + SPD + "H 1.0 2.47 0.0 0.0\n" + SP},
    };
    for (const MolCase& c : cases) {
        SCOPED_TRACE(c.name);
        read(c.data);
        const int n = INFOA.num, nt = SYMTRY.nt;
        const Ints ints = integrals();
        SetOrbitals o = partner_orbitals(ints);
        const int m = o.m;
        OrbitalSets os;
        int ifail = 1;
        {
            Capture out;
            serep(1, m, o.v.data(), n, ints.s.data(), 1.0e-4, false, ifail, os);
            EXPECT_NE(out.text().find(" ORBITAL  1("), std::string::npos);
        }
        ASSERT_EQ(int(os.set.size()), m + 1);
        int worst_set = 0;
        for (int k = 1; k <= m; ++k) {
            const int s = os.set[size_t(k)], r = o.irrep[size_t(k - 1)];
            ASSERT_GE(s, 1);
            ASSERT_EQ(os.dim[size_t(s)], SYMREP.dim[r]) << k;
            if (os.row[size_t(k)] != 1) continue;
            const int d = os.dim[size_t(s)];
            for (int g = 1; g <= nt; ++g) {
                const std::vector<double>& a = os.rep[size_t(s)][size_t(g - 1)];
                double tr = 0;
                for (int i = 0; i < d; ++i) tr += a[size_t(i) * d + i];
                if (std::fabs(tr - symchr(g, r)) > 1e-9) ++worst_set;
                for (int i = 0; i < d; ++i)
                    for (int j = 0; j < d; ++j) {
                        double x = 0;
                        for (int l = 0; l < d; ++l) x += a[size_t(i) * d + l] * a[size_t(j) * d + l];
                        EXPECT_NEAR(x, i == j, 1e-9) << "set " << s << " op " << g;
                    }
            }
        }
        EXPECT_EQ(worst_set, 0) << "traces that are not the characters";

        // Each orbital plus 0.2 of an orbital of another irrep, then purified.
        std::vector<double> w = o.v;
        for (int k = 0; k < m; ++k) {
            int other = -1;
            for (int j = 0; j < m && other < 0; ++j)
                if (o.irrep[size_t(j)] != o.irrep[size_t(k)]) other = j;
            ASSERT_GE(other, 0);
            for (int a = 0; a < n; ++a) w[size_t(n) * k + a] += 0.2 * o.v[size_t(n) * other + a];
        }
        OrbitalSets unused;
        {
            Capture out;
            serep(1, m, w.data(), n, ints.s.data(), 1.0e-4, true, ifail, unused);
        }
        const std::vector<double> sq = square(ints.s, n);
        double worst = 0;
        for (int k = 0; k < m; ++k) {
            double ov = 0;
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) ov += w[size_t(n) * k + a] * sq[a + size_t(n) * b] * o.v[size_t(n) * k + b];
            worst = std::max(worst, std::fabs(std::fabs(ov) - 1.0));
        }
        EXPECT_LT(worst, 1e-9) << "purified orbitals away from the symmetry orbitals";
    }
}

}  // namespace
}  // namespace korvid
