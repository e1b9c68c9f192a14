// The Davidson diagonalisation of the GUGA Hamiltonian: every memory mode and initial space gives
// the eigenvalues of the whole matrix; restarts from the CI vector file and their refusals; the
// results of a run that does not converge; a check run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "ci/tests/guga_fixture.h"
#include "ci/tests/guga_ints.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::GugaRun;

namespace {

class Davidson : public GugaRun {
  protected:
    // A CISD table of 8 orbitals with its Hamiltonian on WORK15 and WORK16; the lowest
    // eigenvalues of the whole matrix (plus the constant energy) into exact.
    void build(int nroot) {
        molecule(8, 6, 1);
        table(" $CIDRT IEXCIT=2 NDOC=3 NVAL=5 $END");
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        nwks_ = d.nwks;
        ASSERT_GT(nwks_, 100);  // above MAXDIA: the iterations run
        const test::Ints x = test::random_ints(d.norbs, std::vector<int>(size_t(d.norbs) + 1, 1), 21);
        std::vector<int> lom(size_t(d.norbs) + 1);
        for (int m = 1; m <= d.norbs; ++m) lom[size_t(m)] = d.levlmo[size_t(m)];
        test::write_moints(x, lom);
        gugsrt(-5, 0);
        gugaem(-5);
        const std::vector<double> h = test::read_hamiltonian(nwks_);
        std::vector<double> p;
        for (int i = 0; i < nwks_; ++i)
            for (int j = 0; j <= i; ++j) p.push_back(h[size_t(i) * nwks_ + j]);
        std::vector<double> e(static_cast<size_t>(nwks_)), v(static_cast<size_t>(nwks_)), w(size_t(8) * nwks_ + 8);
        std::vector<int> iw(size_t(nwks_) + 1);
        int ierr = 0;
        gldiag(nwks_, 1, nwks_, p.data(), w.data(), e.data(), v.data(), ierr, iw.data());
        ASSERT_EQ(ierr, 0);
        exact_.assign(e.begin(), e.begin() + nroot);
        for (double& x2 : exact_) x2 += econst_;
        ENRGYS.w[1] = 9.0;  // nuclear repulsion and frozen core: a constant on the diagonal
        ENRGYS.w[6] = econst_ - 9.0;
    }
    std::string diagonalise(const std::string& gugdia, int print = 0) {
        test::use_deck(gugdia + "\n");
        Capture cap;
        gugadg(print);
        return cap.text();
    }
    std::vector<double> exact_;
    int nwks_ = 0;
    double econst_ = -3.25;
};

TEST_F(Davidson, EveryModeFindsTheLowestEigenvalues) {
    struct Case {
        const char* name;
        const char* gugdia;
        const char* mode_line;
        const char* method;  // the line that says how the guess space was solved ("" none)
    };
    const Case cases[] = {
        {"in memory, inner Davidson", " $GUGDIA NSTATE=3 CVGTOL=1.0E-8 $END",
         "CHOOSING TO SOLVE SECULAR EQUATION IN MEMORY", "SOLUTION FOUND WITH INDIRECT METHOD"},
        {"in memory, direct", " $GUGDIA NSTATE=3 MAXDIA=400 $END", "CHOOSING TO SOLVE SECULAR EQUATION IN MEMORY",
         "SOLUTION FOUND WITH DIRECT METHOD"},
        {"vectors in memory", " $GUGDIA NSTATE=3 CVGTOL=1.0E-8 MAXHAM=10 $END",
         "AND IN MEMORY STORAGE OF TRIAL VECTORS.", ""},
        {"vectors on files", " $GUGDIA NSTATE=3 CVGTOL=1.0E-8 MAXHAM=10 NWORD=6000 $END",
         "AND OUT OF MEMORY STORAGE OF TRIAL VECTORS.", ""},
        {"lowest CSFs as the guess", " $GUGDIA NSTATE=3 CVGTOL=1.0E-8 MAXHAM=10 NSELCT=12 $END",
         "AND IN MEMORY STORAGE OF TRIAL VECTORS.", ""},
        {"first CSFs as the guess", " $GUGDIA NSTATE=3 CVGTOL=1.0E-8 MAXHAM=10 NSELCT=-40 $END",
         "AND IN MEMORY STORAGE OF TRIAL VECTORS.", ""},
        {"one root at a time", " $GUGDIA NSTATE=3 NIMPRV=1 CVGTOL=1.0E-8 MAXHAM=10 MXXPAN=12 ITERMX=300 $END",
         "AND IN MEMORY STORAGE OF TRIAL VECTORS.", ""},
    };
    build(3);
    for (const Case& c : cases) {
        // Vectors on files take WORK15 for their products: the Hamiltonian is built anew, as the
        // CI driver does before every diagonalisation.
        test::use_deck(" $GUGEM $END\n");
        gugaem(-5);
        erasci();
        const std::string out = diagonalise(c.gugdia);
        EXPECT_NE(out.find(c.mode_line), std::string::npos) << c.name << "\n" << out;
        if (*c.method) {
            EXPECT_NE(out.find(c.method), std::string::npos) << c.name;
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ENRGYS.w[size_t(15 + k)], exact_[size_t(k)], 1e-10) << c.name << " root " << k + 1;
        EXPECT_EQ(ENRGYS.w[3], ENRGYS.w[15]);
        EXPECT_EQ(ENRGYS.w[115], 3.0);
    }
}

TEST_F(Davidson, RestartsFromTheVectorFileOfTheSameSpace) {
    build(2);
    erasci();
    diagonalise(" $GUGDIA NSTATE=2 CVGTOL=1.0E-8 MAXHAM=10 $END");
    const double e1 = ENRGYS.w[15], e2 = ENRGYS.w[16];
    const std::string out = diagonalise(" $GUGDIA NSTATE=2 CVGTOL=1.0E-8 MAXHAM=10 $END");
    EXPECT_NE(out.find("RESTARTING WITH PREVIOUS CI EIGENVECTORS..."), std::string::npos) << out;
    EXPECT_NEAR(ENRGYS.w[15], e1, 1e-10);
    EXPECT_NEAR(ENRGYS.w[16], e2, 1e-10);
    EXPECT_NEAR(e1, exact_[0], 1e-10);
    // Converged vectors: the iterations stop at the fourth, where convergence can first be declared.
    EXPECT_EQ(out.find("\n   5 "), std::string::npos) << out;
    // CLOBBR starts from the diagonal again.
    const std::string fresh = diagonalise(" $GUGDIA NSTATE=2 CVGTOL=1.0E-8 MAXHAM=10 CLOBBR=.TRUE. $END");
    EXPECT_EQ(fresh.find("RESTARTING"), std::string::npos);
    EXPECT_NEAR(ENRGYS.w[15], e1, 1e-10);
    // The in-memory mode restarts too.
    const std::string mem = diagonalise(" $GUGDIA NSTATE=2 CVGTOL=1.0E-8 $END");
    EXPECT_NE(mem.find("RESTARTING WITH PREVIOUS CI EIGENVECTORS..."), std::string::npos);
    EXPECT_NEAR(ENRGYS.w[16], e2, 1e-10);
}

TEST_F(Davidson, VectorFileOfAnotherSpaceStops) {
    build(1);
    erasci();
    diagonalise(" $GUGDIA NSTATE=1 $END");
    set_unit_stream(6, stderr);
    test::use_deck(" $GUGDIA NSTATE=2 $END\n");
    EXPECT_EXIT(gugadg(0), ::testing::ExitedWithCode(911 & 255),
                "PROBLEM WITH PREVIOUS CI VECTOR FILE\n CURRENT AND PREVIOUS NUMBER OF CSFS= +" +
                    std::to_string(nwks_) + " +" + std::to_string(nwks_) +
                    "\n CURRENT AND PREVIOUS NUMBER OF NSTATE= +2 +1\n THE FIX IS ERASING OLD -CIVECTR- FILE");
    // A vector file of another length: two states written for a table of fewer CSFs.
    seqrew(CIFILS.nft12);
    const int32_t r1[2] = {1, nwks_ - 1};
    char names[160];
    std::fill(names, names + 160, ' ');
    sqwrit_parts(CIFILS.nft12, {{r1, 8}, {names, 160}});
    seqrew(CIFILS.nft12);
    test::use_deck(" $GUGDIA NSTATE=1 $END\n");
    EXPECT_EXIT(gugadg(0), ::testing::ExitedWithCode(911 & 255), "PROBLEM WITH PREVIOUS CI VECTOR FILE");
    set_unit_stream(6, stdout);
}

TEST_F(Davidson, RunThatDoesNotConvergeWritesItsResultsAndStops) {
    build(1);
    erasci();
    set_unit_stream(6, stderr);
    test::use_deck(" $GUGDIA NSTATE=1 ITERMX=2 MAXHAM=10 $END\n");
    EXPECT_EXIT(
        {
            gugadg(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(911 & 255),
        "DAVIDSON METHOD NOT CONVERGED AFTER   2 ITERATIONS.*DAVIDSON DIAGONALIZATION DID NOT CONVERGE IN    2 "
        "ITERATIONS\\.  BYEBYE\\.");
    set_unit_stream(6, stdout);
    // The vectors of the last iteration are on CIVECTR: the record of NSTATE and NWKS, and a
    // normalised vector.
    seqrew(CIFILS.nft12);
    std::vector<double> rec(22, 0.0);
    int64_t len = 1;
    sqread(CIFILS.nft12, rec.data(), len);
    int32_t r1[2];
    std::memcpy(r1, rec.data(), 8);
    EXPECT_EQ(r1[0], 1);
    EXPECT_EQ(r1[1], nwks_);
    std::vector<double> v(static_cast<size_t>(nwks_), 0.0);
    int64_t n = nwks_;
    sqread(CIFILS.nft12, v.data(), n);
    ASSERT_EQ(n, nwks_);
    double norm = 0;
    for (double x : v) norm += x * x;
    EXPECT_NEAR(norm, 1.0, 1e-10);
}

TEST_F(Davidson, CheckRunWritesZeroVectorsAndEnergies) {
    build(1);
    erasci();
    RUNOPT.exetyp = Word8("CHECK");
    const std::string out = diagonalise(" $GUGDIA NSTATE=2 $END");
    RUNOPT.exetyp = Word8("RUN");
    EXPECT_NE(out.find("CHOOSING TO SOLVE SECULAR EQUATION IN MEMORY"), std::string::npos);
    EXPECT_EQ(out.find("RENORMALIZED DAVIDSON"), std::string::npos);
    EXPECT_EQ(out.find("STATE #"), std::string::npos);
    EXPECT_EQ(ENRGYS.w[3], 0.0);
    EXPECT_EQ(ENRGYS.w[15], 0.0);
    EXPECT_EQ(ENRGYS.w[16], 0.0);
    seqrew(CIFILS.nft12);
    int32_t r1[2] = {0, 0};
    std::vector<double> rest(20);
    int64_t len = 1;
    sqread(CIFILS.nft12, rest.data(), len);
    std::memcpy(r1, rest.data(), 8);
    EXPECT_EQ(r1[0], 2);
    EXPECT_EQ(r1[1], nwks_);
    std::vector<double> v(static_cast<size_t>(nwks_), 1.0);
    int64_t n = nwks_;
    sqread(CIFILS.nft12, v.data(), n);
    EXPECT_EQ(n, nwks_);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; }));
}

}  // namespace
