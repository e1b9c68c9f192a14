// The triples intermediates against direct contractions: the work files are filled from one
// array of two-electron integrals with the symmetry of real orbitals and from amplitudes with the
// symmetry of closed-shell doubles, laid out as the sort and the iterations lay them out; every
// stored block of the dressed integrals and of the particle and hole intermediates (dressed, and
// bare for the quadruples) is compared with its formula evaluated element by element from those
// arrays. Also: the choice of the particle kernel by the words available, the label of the memory
// lines, zero singles, and the stop when neither kernel fits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/cctriples.h"
#include "cc/tests/ccmodel.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

// A process hands back the low eight bits of its exit code: 911 = 3 * 256 + 143, so the death test
// sees 143.
constexpr int kAbnormal = 911 & 0xFF;

// The dressed integrals and the intermediates of the data model, element by element.
struct Model : ccmodel::Model {
    using ccmodel::Model::Model;
    // The dressed integrals of the data model.
    double vm2(int j, int k, int l, int a) const {
        // One index is dressed, the first: the occupied j gains a sum over virtuals b in its
        // place, and k, l and a stay bare.
        double s = G(j, k, l, V(a));
        for (int b = 0; b < nu; ++b) s += T1(j, b) * G(V(b), k, l, V(a));
        return s;
    }
    double ve1(int a, int b, int c, int i) const {
        // The counterpart for a virtual first index: a gains a sum over occupied j, this time with
        // a minus sign. The other three indices stay bare.
        double s = G(V(a), V(b), V(c), i);
        for (int j = 0; j < no; ++j) s -= T1(j, a) * G(j, V(b), V(c), i);
        return s;
    }
    double x3(int i, int a, int b, int j) const {
        // Both i and a are dressed here. The dressing of a is nested inside the sum over c, which
        // brings in the term with two singles factors; two separate sums would lose it.
        double s = G(i, V(a), j, V(b));
        for (int c = 0; c < nu; ++c) {
            double inner = G(V(c), V(a), j, V(b));
            for (int k = 0; k < no; ++k) inner -= T1(k, a) * G(V(c), k, j, V(b));
            s += T1(i, c) * inner;
        }
        for (int k = 0; k < no; ++k) s -= T1(k, a) * G(i, k, j, V(b));
        return s;
    }
    double x4(int i, int a, int b, int j) const {
        // x4 dresses a and x5 dresses i, each from the same starting integral, so the two coincide
        // when the singles are zero. ZeroSinglesLeaveTheDressedIntegralsBare relies on that.
        double s = G(V(a), V(b), i, j);
        for (int k = 0; k < no; ++k) s -= T1(k, a) * G(k, V(b), i, j);
        return s;
    }
    double x5(int i, int a, int b, int j) const {
        double s = G(V(a), V(b), i, j);
        for (int c = 0; c < nu; ++c) s += T1(i, c) * G(V(a), V(b), V(c), j);
        return s;
    }
    // The particle intermediate; bare: terms 1 to 5 with bare integrals.
    double particle(int a, int b, int c, int i, bool bare) const {
        // These two pick the bare or the dressed integral under one argument order, so that the
        // sums below are written once for both variants.
        auto abem = [&](int x, int y, int e, int m) { return bare ? G(V(x), V(y), V(e), m) : ve1(x, y, e, m); };
        auto inmb = [&](int ii, int nn, int m, int y) { return bare ? G(ii, nn, m, V(y)) : vm2(ii, nn, m, y); };
        double s = G(V(a), V(b), V(c), i);
        for (int m = 0; m < no; ++m)
            for (int e = 0; e < nu; ++e) {
                // Twice the direct amplitude less the exchanged one is the spin-summed combination
                // of a closed shell; the two sums after it carry a single amplitude each.
                s += abem(a, b, e, m) * (2 * T(m, i, e, c) - T(m, i, c, e));
                s -= abem(a, e, b, m) * T(m, i, e, c);
                s -= abem(c, e, b, m) * T(m, i, a, e);
            }
        for (int m = 0; m < no; ++m)
            for (int nn = 0; nn < no; ++nn) s += T(m, nn, a, c) * inmb(i, nn, m, b);
        // The starting integral counts as term 1, the three sums over m and e as 2 to 4 and the
        // sum over m and nn as 5. What follows needs singles or fov and belongs to the dressed
        // form alone.
        if (bare) return s;
        for (int m = 0; m < no; ++m) {
            s -= fov[size_t(m + no * b)] * T(m, i, a, c);
            // x3 and x5 are themselves dressed, so these two lines also supply the terms of higher
            // order in the singles. Putting bare integrals here would agree with the stored blocks
            // only for zero singles.
            s -= T1(m, a) * x3(i, c, b, m);
            s -= T1(m, c) * x5(i, a, b, m);
        }
        for (int d = 0; d < nu; ++d) s += T1(i, d) * G(V(a), V(b), V(c), V(d));
        return s;
    }
    // The hole intermediate; bare: terms 1 to 5 with bare integrals.
    double hole(int j, int k, int l, int a, bool bare) const {
        // The same choice as in particle(), with the roles turned round: the occupied-rich
        // integral now enters the sums over m and e, and the virtual-rich one the sum over e and
        // f.
        auto jkme = [&](int x, int y, int m, int e) { return bare ? G(x, y, m, V(e)) : vm2(x, y, m, e); };
        auto afek = [&](int x, int f, int e, int kk) { return bare ? G(V(x), V(f), V(e), kk) : ve1(x, f, e, kk); };
        double s = G(j, k, l, V(a));
        for (int m = 0; m < no; ++m)
            for (int e = 0; e < nu; ++e) {
                s += jkme(j, k, m, e) * (2 * T(l, m, a, e) - T(m, l, a, e));
                s -= jkme(j, m, k, e) * T(l, m, a, e);
                s -= jkme(l, m, k, e) * T(m, j, a, e);
            }
        for (int e = 0; e < nu; ++e)
            for (int f = 0; f < nu; ++f) s += T(l, j, f, e) * afek(a, f, e, k);
        // Again the starting integral and four sums make up terms 1 to 5, and the rest is for the
        // dressed form.
        if (bare) return s;
        for (int e = 0; e < nu; ++e) {
            s += T1(j, e) * x3(l, a, e, k);
            s += T1(l, e) * x4(k, a, e, j);
        }
        // The integral with four occupied indices enters bare, as the one with four virtuals does
        // in particle().
        for (int m = 0; m < no; ++m) s -= T1(m, a) * G(j, k, m, l);
        return s;
    }
};

class Intermediates : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        // Each work file is found through an environment variable of its own name, so these must
        // be set before open() is called; they send the files to the scratch directory.
        for (const char* n : {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE"})
            setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
        // What the code prints on unit 6 goes to a temporary file, from which printed() later
        // reads the memory lines.
        out_ = std::tmpfile();
        set_unit_stream(6, out_);
        RUNOPT.exetyp = Word8("RUN");
        // The pool outlives a single test, so it is set up by the first test of the process and
        // left alone by the others.
        if (FMPARM.ready == 0) {
            int64_t words = 2000000;
            setfm(words);
        }
    }
    void TearDown() override {
        // EveryStoredBlockOfTheDressedSet has closed these units by the time it gets here, so
        // cc_close must accept a unit that is no longer open. Unit 6 goes back to stdout before
        // out_ is closed, or later output would be sent to a closed stream.
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
        set_unit_stream(6, stdout);
        std::fclose(out_);
    }
    // Prepares everything drintri reads. The files are opened first, since their record lengths
    // follow from no and nu, and the model then fills them. nword is set to what gotfm() reports,
    // so a test that wants less memory has to lower it after this call.
    void open(const Model& m) {
        cc_open_files(m.no, m.nu, 0);
        CCINFO.no = m.no;
        CCINFO.nu = m.nu;
        CCINFO.nword = gotfm();
        m.write_files();
    }
    // Returns all the output since SetUp, not just that of the last call. The flush comes first so
    // that text still buffered is in the file before it is read from the start.
    std::string printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char buf[4096];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, k);
        return s;
    }
    std::vector<double> record(int unit, int64_t rec, int64_t len) {
        std::vector<double> v(static_cast<size_t>(len));
        rccfl(unit, rec, len, v.data());
        return v;
    }
    // Every stored block of drintri against the model.
    void expect_dressed(const Model& m, double tol) {
        const int no = m.no, nu = m.nu;
        // The sizes are copied to 64-bit integers so that the products for record lengths and
        // numbers are formed in 64 bits.
        const int64_t o = no, u = nu, u3 = u * u * u;
        // The first index runs fastest. With no = 3, the element j=1, k=2, l=0, a=1 lies at 1 + 3
        // * (2 + 3 * (0 + 3 * 1)) = 34.
        const std::vector<double> vm2 = record(76, 2, o * o * o * u);
        for (int a = 0; a < nu; ++a)
            for (int l = 0; l < no; ++l)
                for (int k = 0; k < no; ++k)
                    for (int j = 0; j < no; ++j)
                        ASSERT_NEAR(vm2[size_t(j + no * (k + no * (l + no * a)))], m.vm2(j, k, l, a), tol)
                            << "CCVM 2 " << j << k << l << a;
        // CCVE is laid out in groups of no records, one record for each i. With no = 3 the dressed
        // integrals are records 4 to 6, the dressed particle intermediate 7 to 9 and the bare one
        // 10 to 12.
        for (int i = 0; i < no; ++i) {
            const std::vector<double> ve = record(77, o + i + 1, u3);
            for (int c = 0; c < nu; ++c)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        ASSERT_NEAR(ve[size_t(a + nu * (b + nu * c))], m.ve1(a, b, c, i), tol)
                            << "CCVE " << o + i + 1 << " " << a << b << c;
        }
        // The three records share one layout, i fastest, then a, b and j, so a single offset
        // serves them all.
        const std::vector<double> x3 = record(74, 3, o * o * u * u), x4 = record(74, 4, o * o * u * u),
                                  x5 = record(74, 5, o * o * u * u);
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) {
                        const size_t e = size_t(i + no * (a + nu * (b + nu * j)));
                        ASSERT_NEAR(x3[e], m.x3(i, a, b, j), tol) << "CCT2AMP 3 " << i << a << b << j;
                        ASSERT_NEAR(x4[e], m.x4(i, a, b, j), tol) << "CCT2AMP 4 " << i << a << b << j;
                        ASSERT_NEAR(x5[e], m.x5(i, a, b, j), tol) << "CCT2AMP 5 " << i << a << b << j;
                    }
        expect_particle_hole(m, 2 * o, 3, false, tol);
    }
    // CCVE records first+i hold X(b,a,c) = P(a,b,c,i); CCVM record rec holds X(k,j,l,a) = H(j,k,l,a).
    void expect_particle_hole(const Model& m, int64_t first, int64_t rec, bool bare, double tol) {
        const int no = m.no, nu = m.nu;
        const int64_t o = no, u = nu, u3 = u * u * u;
        // The intermediates are stored with their first two indices exchanged against the formula:
        // b runs fastest here and k in the hole record below. The loops follow the storage, while
        // the model is called in the order of the formula.
        for (int i = 0; i < no; ++i) {
            const std::vector<double> x = record(77, first + i + 1, u3);
            for (int c = 0; c < nu; ++c)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b)
                        ASSERT_NEAR(x[size_t(b + nu * (a + nu * c))], m.particle(a, b, c, i, bare), tol)
                            << "CCVE " << first + i + 1 << " P(" << a << b << c << i << ")";
        }
        const std::vector<double> h = record(76, rec, o * o * o * u);
        for (int a = 0; a < nu; ++a)
            for (int l = 0; l < no; ++l)
                for (int j = 0; j < no; ++j)
                    for (int k = 0; k < no; ++k)
                        ASSERT_NEAR(h[size_t(k + no * (j + no * (l + no * a)))], m.hole(j, k, l, a, bare), tol)
                            << "CCVM " << rec << " H(" << j << k << l << a << ")";
    }
    testing_util::ScratchDir scratch_{"korvid-ccintri-"};
    std::string dir_;
    std::FILE* out_ = nullptr;
};

TEST_F(Intermediates, EveryStoredBlockOfTheDressedSet) {
    // no and nu differ in each shape, so an exchange of the two would show, and the last has a
    // single occupied orbital. The record lengths change with the shape, which is why the files
    // are deleted and opened anew on each pass.
    for (auto [no, nu] : {std::pair{3, 5}, std::pair{2, 4}, std::pair{1, 3}}) {
        const Model m(no, nu, true);
        open(m);
        drintri(no, nu, 0);
        expect_dressed(m, 1e-12);
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
    }
    const std::string out = printed();
    EXPECT_NE(out.find(" MEMORY REQUIRED FOR NONITERATIVE TRIPLES  (INTQUA ) IS"), std::string::npos) << out;
    EXPECT_NE(out.find(" THERE IS ENOUGH MEMORY TO RUN THE MORE EFFICIENT INTRIPL INSTEAD OF INTRIP."),
              std::string::npos);
}

TEST_F(Intermediates, ZeroSinglesLeaveTheDressedIntegralsBare) {
    const Model m(3, 4, false);
    open(m);
    drintri(3, 4, 0);
    expect_dressed(m, 1e-12);
    // Bare values, compared with the integrals themselves.
    const std::vector<double> vm2 = record(76, 2, 3 * 3 * 3 * 4);
    // Exact equality is asked for, not a tolerance: with zero singles the dressing adds nothing
    // but zeros, which leaves the value unchanged.
    for (int a = 0; a < 4; ++a)
        for (int l = 0; l < 3; ++l)
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j) EXPECT_EQ(vm2[size_t(j + 3 * (k + 3 * (l + 3 * a)))], m.G(j, k, l, 3 + a));
    const std::vector<double> x4 = record(74, 4, 9 * 16), x5 = record(74, 5, 9 * 16);
    EXPECT_EQ(x4, x5);
}

TEST_F(Intermediates, BetweenTheTwoNeedsTheSmallerKernelGivesTheSameBlocks) {
    const int no = 3, nu = 5;
    const Model m(no, nu, true);
    open(m);
    const int64_t o = no, u = nu, t2 = o * o * u * u, ou3 = o * u * u * u, uo3 = u * o * o * o;
    // For no = 3 and nu = 5 the larger block is nu*no^3 = 135, against nu^3 = 125. The need of
    // INTRIPL is then 135 + 15 + 225 + 750 = 1125 words and that of INTRIP 135 + 15 + 225 + 375 +
    // 135 = 885.
    const int64_t m1 = std::max(u * u * u, uo3);
    const int64_t nl = m1 + o * u + t2 + 2 * ou3, np = m1 + o * u + t2 + ou3 + uo3;
    // The two needs differ by no*nu^3 - nu*no^3, so there is a range between them only when nu is
    // larger than no. A change of the shape above must keep that.
    ASSERT_LT(np, nl);
    // One word short of the larger need, 1124, is enough to force the other kernel. It is set
    // after open(), which would overwrite it.
    CCINFO.nword = nl - 1;
    drintri(no, nu, 1);
    expect_dressed(m, 1e-12);
    const std::string out = printed();
    EXPECT_NE(out.find(" THERE IS NOT ENOUGH MEMORY TO RUN INTRIPL, CHOOSING INTRIP INSTEAD."), std::string::npos)
        << out;
    // Every memory line carries the equation-of-motion label.
    int lines = 0;
    for (size_t p = out.find("MEMORY REQUIRED FOR"); p != std::string::npos;
         p = out.find("MEMORY REQUIRED FOR", p + 1)) {
        // 41 is the length of the label, so the comparison covers the whole of it and ignores the
        // word count printed behind it.
        EXPECT_EQ(out.compare(p, 41, "MEMORY REQUIRED FOR EOMCCSD INTERMEDIATES"), 0) << out.substr(p, 60);
        ++lines;
    }
    EXPECT_EQ(lines, 4);
}

TEST_F(Intermediates, TheBareSetOfTheQuadruples) {
    const int no = 3, nu = 4;
    const Model m(no, nu, true);
    open(m);
    drintri(no, nu, 0);
    // The order is fixed: drintri2 writes bare integrals over the dressed ones in CCVE, so the
    // dressed intermediates have to be built before it runs.
    drintri2(no, nu, 0);
    const int64_t o = no, u3 = int64_t(nu) * nu * nu;
    // The bare (ab|ci) replace the dressed records; the bare intermediates follow them.
    for (int i = 0; i < no; ++i) {
        const std::vector<double> ve = record(77, o + i + 1, u3);
        for (int c = 0; c < nu; ++c)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    ASSERT_EQ(ve[size_t(a + nu * (b + nu * c))], m.G(no + a, no + b, no + c, i));
    }
    expect_particle_hole(m, 3 * o, 4, true, 1e-12);
    // The dressed intermediates of drintri stay as they were.
    expect_particle_hole(m, 2 * o, 3, false, 1e-12);
    const std::string out = printed();
    EXPECT_NE(out.find(" MEMORY REQUIRED FOR NONITERATIVE TRIPLES  (INTRIP) IS"), std::string::npos) << out;
}

TEST_F(Intermediates, NeitherParticleKernelFitsStops) {
    const int no = 3, nu = 5;
    const Model m(no, nu, true);
    open(m);
    const int64_t o = no, u = nu, t2 = o * o * u * u, ou3 = o * u * u * u, uo3 = u * o * o * o;
    const int64_t np = std::max(u * u * u, uo3) + o * u + t2 + ou3 + uo3;
    // One word below the smaller need, 884 against 885, so that neither kernel can be chosen.
    CCINFO.nword = np - 1;
    // EXPECT_EXIT runs this in a child process and matches its stderr, hence the change of unit 6.
    // Should drintri return, the exit with 0 differs from the expected status and the test fails
    // instead of running on.
    auto run = [&] {
        set_unit_stream(6, stderr);
        drintri(no, nu, 0);
        std::exit(0);
    };
    // The text is used as a regular expression: a blank followed by + matches one or more blanks,
    // so the width to which the numbers are padded does not matter.
    const std::string msg = "INSUFFICIENT MEMORY FOR NONITERATIVE TRIPLES \n REQUIRED: +" + std::to_string(np) +
                            "     AVAILABLE: +" + std::to_string(np - 1);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAbnormal), msg);
}

}  // namespace
}  // namespace korvid
