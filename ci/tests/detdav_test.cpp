// The full-CI Davidson diagonaliser against exact diagonalisation, its restart from the CI vector
// file and the refusals of a file that does not belong to the run, the iteration limit, the
// guarded preconditioner, and the CI vector printout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/tests/det_fixture.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/symmetry.h"
#include "input/tests/harness.h"

using namespace korvid;
using namespace korvid::dettest;
using korvid::test::Capture;

namespace {

// Drives davci and detprt on spaces small enough to check independently. A test makes a DetSpace
// and random integrals, lets run_davci supply the work arrays and collect the results, and
// compares them with the dense solution; write_vectors puts vectors on the CI vector file for the
// restart and printout tests. The fixture resets the global records and points the file names into
// a scratch directory, which has to happen before openda opens the dictionary file. The vector
// file outlives a call on purpose, so it is deleted between spaces and at teardown. Exit tests
// route unit 6 to stderr, where the death-test matcher reads.
class Davidson : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        PAR = Par{};
        CIFILS = Cifils{};
        DETPAR = Detpar{};
        setenv("CIVECTR", (dir_ + "/job.F12").c_str(), 1);
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        openda(0);
    }
    void TearDown() override {
        seqclo(CIFILS.nft12, "DELETE");
    }
    testing_util::ScratchDir scratch_{"korvid-davci-"};
    std::string dir_;
};

// What a run leaves behind, copied out of the work arrays before they go: energies, spins and
// vectors of the requested states, the flag, and the settings as they stand after davci.
struct Result {
    std::vector<double> e, s, v;
    int32_t notconv = 0;
    double cvgtol = 0;
    int nstart = 0;
    std::string out;
};

// Runs davci with storage sized from the arguments. The exit tests pass capture = false, so that
// the refusal reaches the stream they have chosen for unit 6.
Result run_davci(const DetSpace& sp, const Integrals& in, int nstate, int nhgss, int itermx, double cvgtol,
                 bool capture = true) {
    int maxexp = 0;
    DavArgs a;
    const int64_t nd = sp.ndet;
    // The subspace may grow to twice the number of states but to no fewer than ten vectors: four
    // states give 10, six give 12. Both b and s need that many columns of nd.
    maxexp = maxexp > 0 ? maxexp : std::max(10, 2 * nstate);
    std::vector<double> b(size_t(nd) * maxexp), s(b.size()), diag(static_cast<size_t>(nd)), wrk(size_t(8) * nhgss),
        u(size_t(nhgss) * nhgss), gpk(size_t(nhgss) * (nhgss + 1) / 2), uold(size_t(maxexp) * maxexp),
        resid(static_cast<size_t>(nstate)), eig(static_cast<size_t>(nhgss)), spin(static_cast<size_t>(nhgss));
    std::vector<int32_t> iwrk(static_cast<size_t>(nhgss));
    a.iw = 6, a.print = true, a.econst = 0, a.h1 = in.h1.data(), a.h2 = in.h2.data(), a.sp = &sp;
    a.nstate = nstate, a.nstart = nstate, a.maxexp = maxexp, a.nhgss = nhgss, a.itermx = itermx, a.cvgtol = cvgtol;
    a.b = b.data(), a.s = s.data(), a.diag = diag.data(), a.wrk = wrk.data(), a.u = u.data(), a.gpk = gpk.data();
    a.uold = uold.data(), a.resid = resid.data(), a.eig = eig.data(), a.spin = spin.data(), a.iwrk = iwrk.data();
    Result r;
    if (capture) {
        Capture cap;
        davci(a, r.notconv);
        r.out = cap.text();
    } else {
        davci(a, r.notconv);
    }
    // The first nstate entries and columns are the answer; the arrays themselves are longer, eig
    // and spin by the guess size and b by the expansion limit.
    r.e.assign(eig.begin(), eig.begin() + nstate);
    r.s.assign(spin.begin(), spin.begin() + nstate);
    r.v.assign(b.begin(), b.begin() + nd * nstate);
    // Read back after the call, because davci changes the threshold on a restart and has to
    // restore it.
    r.cvgtol = a.cvgtol;
    r.nstart = a.nstart;
    return r;
}

// The converged vectors as the full-CI step writes them.
void write_vectors(const DetSpace& sp, std::vector<double> v, int nvec, int ndet_header) {
    // The vectors come by value because stfase works on them in place. ndet_header is separate
    // from the record length so that a test can write a header that disagrees with the space.
    const int unit = CIFILS.nft12;
    civec_open(unit);
    civec_write_header(unit, nvec, ndet_header);
    for (int k = 0; k < nvec; ++k) {
        double* x = v.data() + int64_t(k) * sp.ndet;
        stfase(x, sp.ndet, sp.ndet, 1);
        sqwrit(unit, x, sp.ndet);
    }
    // Leaves the file at its header, where the next reader starts.
    seqrew(unit);
}

// Finds the slowest state from the convergence lines. Without such a line the result is -1, which
// would satisfy an upper bound, so a caller also has to test for a count of at least 0.
int largest_iteration_count(const std::string& out) {
    const std::regex re("CONVERGED STATE +[0-9]+ ENERGY= +[-0-9.]+ IN +([0-9]+) ITERS");
    int most = -1;
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it)
        most = std::max(most, std::stoi((*it)[1]));
    return most;
}

// One row of the table: orbitals, alpha and beta electrons, symmetry generators, the irrep of the
// CI state, the irreps of the n orbitals, and the number of roots to ask for.
struct Space {
    const char* name;
    int n, na, nb, ngen, istsym;
    std::vector<int32_t> os;
    int nstate;
};
const Space SPACES[] = {
    {"C2V 3+3 in 7", 7, 3, 3, 2, 1, {1, 1, 3, 4, 1, 2, 4}, 4},
    {"C2V 4+2 in 7", 7, 4, 2, 2, 3, {1, 1, 3, 4, 1, 2, 4}, 3},
    {"D2H 3+3 in 8", 8, 3, 3, 3, 1, {1, 6, 1, 7, 8, 1, 6, 2}, 3},
    {"C1 2+2 in 6", 6, 2, 2, 1, 1, {1, 1, 1, 1, 1, 1}, 5},
    {"C2V 4+4 in 7, B1, six roots", 7, 4, 4, 2, 3, {1, 1, 4, 1, 3, 4, 1}, 6},
};

}  // namespace

// Checks energy, spin and vector of every root against the dense solution. The spins of the exact
// vectors come from retspin too, so that check compares vectors through one routine rather than
// testing retspin itself.
TEST_F(Davidson, LowestRootsOfEverySpinMatchExactDiagonalisation) {
    for (const Space& c : SPACES) {
        DetSpaceStore st;
        make_detspace(st, c.os.data(), c.n, c.na, c.nb, c.ngen, c.istsym);
        const DetSpace& sp = st.sp;
        const Integrals in = random_integrals(c.os, 17);
        std::vector<double> e, v;
        eigenpairs(hamiltonian(sp, in), sp.ndet, e, v);
        std::vector<double> exact_spin(size_t(c.nstate));
        retspin(sp, v.data(), c.nstate, exact_spin.data());
        // The space has to be larger than the guess size of 12, or the in-core guess would solve
        // the problem and the iterations would go untested.
        ASSERT_GT(sp.ndet, 30) << c.name;
        const Result r = run_davci(sp, in, c.nstate, 12, 100, 1.0e-8);
        EXPECT_EQ(r.notconv, 0) << c.name;
        EXPECT_NE(r.out.find("ITERATION      ENERGY           GRADIENT"), std::string::npos);
        EXPECT_NE(r.out.find("ALL STATES CONVERGED."), std::string::npos);
        for (int k = 0; k < c.nstate; ++k) {
            EXPECT_NEAR(r.e[size_t(k)], e[size_t(k)], 1e-10) << c.name << " root " << k + 1;
            EXPECT_NEAR(r.s[size_t(k)], exact_spin[size_t(k)], 1e-6) << c.name << " root " << k + 1;
            double ov = 0;
            for (int i = 0; i < sp.ndet; ++i) ov += r.v[size_t(k) * sp.ndet + i] * v[size_t(k) * sp.ndet + i];
            // An eigenvector is fixed only up to its sign, hence the absolute overlap.
            EXPECT_NEAR(std::fabs(ov), 1.0, 1e-7) << c.name << " root " << k + 1;
        }
    }
}

// With a guess size of ndet + 5 the guess matrix can hold the whole space, so davci takes the
// in-core branch and the iteration table must not appear.
TEST_F(Davidson, SmallSpaceIsSolvedByTheGuess) {
    const Space& c = SPACES[0];
    DetSpaceStore st;
    make_detspace(st, c.os.data(), c.n, c.na, c.nb, c.ngen, c.istsym);
    const Integrals in = random_integrals(c.os, 3);
    std::vector<double> e, v;
    eigenpairs(hamiltonian(st.sp, in), st.sp.ndet, e, v);
    const Result r = run_davci(st.sp, in, 3, st.sp.ndet + 5, 100, 1.0e-8);
    EXPECT_NE(r.out.find("SMALL CI MATRIX, JUST USING INCORE DIAGONALIZATION..."), std::string::npos);
    EXPECT_EQ(r.out.find("ITERATION"), std::string::npos);
    EXPECT_EQ(r.notconv, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.e[size_t(k)], e[size_t(k)], 1e-11);
}

// The vectors of a converged run restart the next one: the first three passes work to a thousandth
// of the threshold, which the fourth gives back, so the restart ends by that pass.
TEST_F(Davidson, RestartFromTheVectorFileConvergesAtOnce) {
    for (int which : {0, 1}) {
        const Space& c = SPACES[which];
        DetSpaceStore st;
        make_detspace(st, c.os.data(), c.n, c.na, c.nb, c.ngen, c.istsym);
        const Integrals in = random_integrals(c.os, 29);
        DETPAR.clobbr = 1;  // the first call starts from the guess
        const Result first = run_davci(st.sp, in, c.nstate, 12, 100, 1.0e-7);
        ASSERT_EQ(first.notconv, 0);
        // The first run must need clearly more passes than the restart is allowed, otherwise the
        // bound of 3 below would prove nothing.
        ASSERT_GT(largest_iteration_count(first.out), 6) << c.name;
        write_vectors(st.sp, first.v, c.nstate, st.sp.ndet);
        DETPAR.clobbr = 0;
        const Result again = run_davci(st.sp, in, c.nstate, 12, 100, 1.0e-7);
        EXPECT_NE(again.out.find("INITIAL CI VECTORS READ FROM DISK, NSTATE="), std::string::npos) << c.name;
        EXPECT_LE(largest_iteration_count(again.out), 3) << c.name << again.out;
        EXPECT_GE(largest_iteration_count(again.out), 0);
        EXPECT_EQ(again.cvgtol, 1.0e-7);  // the lowered threshold is given back
        for (int k = 0; k < c.nstate; ++k) EXPECT_NEAR(again.e[size_t(k)], first.e[size_t(k)], 1e-10) << c.name;
        // The next space has another length, so its first run must not meet this file.
        seqclo(CIFILS.nft12, "DELETE");
    }
}

// The records have the length of the space but the header claims one determinant more, so the
// header alone has to trigger the stop; the contents of the vectors do not matter.
TEST_F(Davidson, VectorFileOfAnotherLengthStops) {
    const Space& c = SPACES[0];
    DetSpaceStore st;
    make_detspace(st, c.os.data(), c.n, c.na, c.nb, c.ngen, c.istsym);
    const Integrals in = random_integrals(c.os, 29);
    std::vector<double> junk(size_t(st.sp.ndet) * 2, 0.5);
    write_vectors(st.sp, junk, 2, st.sp.ndet + 1);
    // EXPECT_EXIT matches the stderr of the child process, which inherits this setting; the parent
    // survives and must put unit 6 back. An exit status keeps eight bits, so 911 arrives as 143.
    set_unit_stream(6, stderr);
    EXPECT_EXIT(run_davci(st.sp, in, 2, 12, 100, 1.0e-7, false), ::testing::ExitedWithCode(911 & 255),
                "ERROR, NUMBER OF VECTORS STORED=  *[0-9]+ NOT EQUAL TO NCI=");
    set_unit_stream(6, stdout);
}

// One pass cannot reach 1e-9 from the guess. The run must then return with notconv set and a
// usable set of vectors instead of stopping.
TEST_F(Davidson, IterationLimitReturnsTheVectorsWithTheFlagSet) {
    const Space& c = SPACES[1];
    DetSpaceStore st;
    make_detspace(st, c.os.data(), c.n, c.na, c.nb, c.ngen, c.istsym);
    const Integrals in = random_integrals(c.os, 5);
    DETPAR.clobbr = 1;
    const Result r = run_davci(st.sp, in, c.nstate, 12, 1, 1.0e-9);
    EXPECT_EQ(r.notconv, 1);
    EXPECT_NE(r.out.find("DETERMINANT FULL CI CONVERGED ONLY"), std::string::npos);
    // The returned vectors are normalised Ritz vectors.
    for (int k = 0; k < c.nstate; ++k) {
        double nrm = 0;
        for (int i = 0; i < st.sp.ndet; ++i) nrm += r.v[size_t(k) * st.sp.ndet + i] * r.v[size_t(k) * st.sp.ndet + i];
        EXPECT_NEAR(nrm, 1.0, 1e-10);
    }
}

TEST(DavidsonSteps, PreconditionerAndOrthonormalisationAreGuarded) {
    // A residual component whose diagonal element equals the Ritz value: shifted, never infinite.
    const double res[4] = {0.2, -0.1, 0.3, 0.0}, diag[4] = {-1.0, -2.0, -1.5, -1.5};
    double out[4];
    davidson_correction(res, -1.5, diag, 4, out);
    for (double x : out) EXPECT_TRUE(std::isfinite(x));
    // The divisor is the Ritz value less the diagonal: -1.5 + 1.0 = -0.5.
    EXPECT_DOUBLE_EQ(out[0], 0.2 / (-0.5));
    // Here the difference is zero and 1e-8 takes its place, giving 3e7; the last component has the
    // same divisor but a zero residual, so it stays exactly zero.
    EXPECT_DOUBLE_EQ(out[2], 0.3 / 1.0e-8);
    EXPECT_EQ(out[3], 0.0);
    // A correction inside the subspace is dropped; another one is orthonormalised.
    const double b[8] = {1, 0, 0, 0, 0, 0.6, 0.8, 0};
    // b holds two columns of length 4. inside is 2 times the first plus 0.5 times the second, so
    // nothing is left after projection.
    double inside[4] = {2.0, 0.3, 0.4, 0.0}, outside[4] = {1.0, 1.0, 0.0, 1.0}, zero[4] = {0, 0, 0, 0};
    EXPECT_FALSE(davidson_orthonormalize(b, 2, 4, inside));
    EXPECT_FALSE(davidson_orthonormalize(b, 2, 4, zero));
    // The overlaps are 1 and 0.6, which leaves (0, 0.64, -0.48, 1) with squared norm 1.64 to be
    // normalised in place.
    ASSERT_TRUE(davidson_orthonormalize(b, 2, 4, outside));
    double n2 = 0, o1 = 0, o2 = 0;
    for (int i = 0; i < 4; ++i) n2 += outside[i] * outside[i], o1 += outside[i] * b[i], o2 += outside[i] * b[4 + i];
    EXPECT_NEAR(n2, 1.0, 1e-14);
    EXPECT_NEAR(o1, 0.0, 1e-14);
    EXPECT_NEAR(o2, 0.0, 1e-14);
}

namespace {

// A determinant CI of nel alpha electrons (no beta ones) in n orbitals of C1 on the records.
void c1_space(int n, int na, int nb, int nstate, DetSpaceStore& st) {
    DETWFN = Detwfn{};
    DETWFN.ncore = 0, DETWFN.nact = n, DETWFN.nalact = na, DETWFN.nbeact = nb, DETWFN.nstate = nstate;
    DETWFN.ngen = 1, DETWFN.istsym = 1, DETWFN.group = Word8("C1"), DETWFN.stlabl = Word8("A");
    DETWFN.prttol = 0.05, DETWFN.sz = 0.5 * (na - nb);
    INFOA = Infoa{};
    INFOA.num = n;
    RUNOPT = Runopt{};
    write_ints(std::vector<int32_t>(32, 1), 32, 262);  // one length for every space of the tests
    const std::vector<int32_t> os(size_t(n), 1);
    make_detspace(st, os.data(), n, na, nb, 1, 1);
    // The determinant count is known only once the space exists; the printout compares it with the
    // file header.
    DETWFN.ndetsy = st.sp.ndet;
}

}  // namespace

TEST_F(Davidson, PrintoutListsTheLeadingDeterminants) {
    // Two orbitals, one electron of each spin: the fields are four wide and all four non-zero
    // coefficients print, equal magnitudes in vector order.
    DetSpaceStore st;
    c1_space(2, 1, 1, 1, st);
    write_vectors(st.sp, {0.5, -0.5, 0.5, 0.5}, 1, 4);
    ENRGYS.w[15] = -1.25;
    {
        Capture cap;
        detprt(6, CIFILS.nft12, true);
        const std::string t = cap.text();
        EXPECT_NE(t.find("PRINTING ALL NON-ZERO CI COEFFICIENTS"), std::string::npos);
        // The beta string runs fastest: the second coefficient, -0.5, belongs to alpha 10 and beta
        // 01.
        EXPECT_NE(
            t.find("\nALPH|BETA| COEFFICIENT\n----|----|------------\n 10 | 10 |   0.5000000\n 10 | 01 |  -0.5000000\n"
                   " 01 | 10 |   0.5000000\n 01 | 01 |   0.5000000\n"),
            std::string::npos)
            << t;
    }
    seqclo(CIFILS.nft12, "DELETE");
    // Twenty determinants print every non-zero coefficient; twenty-one only those of PRTTOL or more.
    for (int n : {20, 21}) {
        c1_space(n, 1, 0, 1, st);
        std::vector<double> v(size_t(n), 0.0);
        // One value on each side of PRTTOL = 0.05 and one equal to it in magnitude with a minus
        // sign, so the test covers the absolute value and the boundary; the rest are zeros.
        v[0] = 0.9, v[3] = 0.3, v[7] = 0.01, v[12] = -0.05;
        write_vectors(st.sp, v, 1, n);
        Capture cap;
        detprt(6, CIFILS.nft12, true);
        const std::string t = cap.text();
        const bool all = n == 20;
        EXPECT_EQ(t.find("PRINTING ALL NON-ZERO CI COEFFICIENTS") != std::string::npos, all);
        EXPECT_EQ(t.find("PRINTING CI COEFFICIENTS LARGER THAN  0.050000") != std::string::npos, !all);
        EXPECT_NE(t.find("|  -0.0500000"), std::string::npos);  // equal to PRTTOL: printed
        EXPECT_EQ(t.find("|   0.0100000") != std::string::npos, all);
        EXPECT_EQ(t.find("|   0.0000000"), std::string::npos);
        seqclo(CIFILS.nft12, "DELETE");
    }
}

// Two electrons of each spin in four orbitals give 6 x 6 = 36 determinants. The lengths agree and
// only the number of states, 3 against 2, is wrong, so that alone must be refused.
TEST_F(Davidson, PrintoutRefusesAFileOfAnotherCalculation) {
    DetSpaceStore st;
    c1_space(4, 2, 2, 2, st);
    std::vector<double> v(size_t(st.sp.ndet) * 3, 0.1);
    write_vectors(st.sp, v, 3, st.sp.ndet);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(detprt(6, CIFILS.nft12, true), ::testing::ExitedWithCode(911 & 255),
                "CI EIGENVECTOR FILE HAS DATA FOR NSTATE,NDETS=  3        36\n BUT THE PRESENT CALCULATION HAS "
                "NSTATE,NDETS=  2        36");
    set_unit_stream(6, stdout);
}

TEST_F(Davidson, GuessRefusesSpacesItCannotStart) {
    // No beta electrons and more determinants than the guess matrix holds.
    const std::vector<int32_t> os(9, 1);
    DetSpaceStore nb0;
    // Two alpha electrons in nine orbitals make 36 determinants, more than the guess size of 10
    // passed below.
    make_detspace(nb0, os.data(), 9, 2, 0, 1, 1);
    const Integrals in = random_integrals(os, 2);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(run_davci(nb0.sp, in, 1, 10, 100, 1.0e-7, false), ::testing::ExitedWithCode(911 & 255),
                "THIS JOB HAS NO BETA ELECTRONS, AND MORE DETERMINANTS=      36\n THAN THE INITIAL HAMILTONIAN MATRIX "
                "GUESS SIZE=      10\\.\n PLEASE INCREASE -NHGSS- IN \\$DET TO       36 AND RERUN\\.");
    // More starting vectors than determinants.
    DetSpaceStore tiny;
    // One electron of each spin in three orbitals gives 9 determinants, too few for the 12 states
    // asked for; just the first three entries of os are used.
    make_detspace(tiny, os.data(), 3, 1, 1, 1, 1);
    const Integrals in3 = random_integrals({1, 1, 1}, 2);
    EXPECT_EXIT(run_davci(tiny.sp, in3, 12, 12, 100, 1.0e-7, false), ::testing::ExitedWithCode(911 & 255),
                "INPUT NSTATE=  12 EXCEEDS HAMILTONIAN DIMENSION    9");
    set_unit_stream(6, stdout);
}
