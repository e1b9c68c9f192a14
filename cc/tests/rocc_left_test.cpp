// The left (lambda) equations of open-shell CCSD on the tiny model of roccmodel.h: the residuals
// of every spin block against the same equations written over spin orbitals (with the H-bar
// elements as spin-orbital sums), and the iterations: convergence to a zero residual, the same
// answer with and without extrapolation, a restart from the stored amplitudes and the stop when
// the iterations run out.
#include <cstdio>

#include "cc/ccrec.h"
#include "cc/tests/roccmodel.h"
#include "core/format.h"

namespace korvid {
namespace {

// The residuals over spin orbitals, with every H-bar element tabulated from the model.
struct Residuals : Hbar {
    const Model& m;
    const Lambda& l;
    std::vector<double> go, gv;
    Residuals(const Model& mm, const Lambda& ll) : Hbar(mm), m(mm), l(ll), go(h1.size()), gv(h1.size()) {
        for (int p = 0; p < NSO; ++p)
            for (int q = 0; q < NSO; ++q) {
                double a = 0, b = 0;
                for (int x = 0; x < NSO; ++x)
                    for (int y = 0; y < NSO; ++y)
                        for (int z = 0; z < NSO; ++z) {
                            if (occ(p) && occ(q)) a += 0.5 * m.tt(p, x, y, z) * l.d(q, x, y, z);
                            if (!occ(p) && !occ(q)) b += 0.5 * m.tt(x, y, z, p) * l.d(x, y, z, q);
                        }
                go[size_t(p + NSO * q)] = a;
                gv[size_t(p + NSO * q)] = b;
            }
    }
    double Go(int p, int q) const { return go[size_t(p + NSO * q)]; }
    double Gv(int p, int q) const { return gv[size_t(p + NSO * q)]; }

    double r1(int i, int a) const {
        double v = H1(i, a);
        for (int x = 0; x < NSO; ++x) {
            if (!occ(x)) v += l.s(i, x) * H1(x, a);
            if (occ(x)) v -= l.s(x, a) * H1(i, x);
            for (int y = 0; y < NSO; ++y) {
                if (occ(x) && !occ(y)) v -= l.s(x, y) * H2(i, y, x, a);
                if (occ(x) && occ(y)) v -= Go(x, y) * H2(x, i, y, a);
                if (!occ(x) && !occ(y)) v += Gv(x, y) * H2(y, i, x, a);
                for (int z = 0; z < NSO; ++z) {
                    if (occ(x) && occ(y) && !occ(z)) v += 0.5 * l.d(y, x, a, z) * H2(i, z, x, y);
                    if (occ(x) && !occ(y) && !occ(z)) v += 0.5 * l.d(i, x, y, z) * H2(y, z, a, x);
                }
            }
        }
        return v;
    }
    double x2(int i, int j, int a, int b) const {
        double v = l.s(j, b) * H1(i, a);
        for (int x = 0; x < NSO; ++x) {
            if (!occ(x)) {
                v += -0.5 * l.s(j, x) * H2(x, i, a, b) + 0.5 * l.d(i, j, a, x) * H1(x, b);
                v -= 0.5 * m.anti(a, x, i, j) * Gv(x, b);
            } else {
                v += -0.5 * l.d(i, x, a, b) * H1(j, x) + 0.5 * l.s(x, b) * H2(i, j, x, a);
                v -= 0.5 * m.anti(a, b, i, x) * Go(x, j);
            }
            for (int y = 0; y < NSO; ++y) {
                if (occ(x) && occ(y)) v += 0.125 * l.d(x, y, a, b) * H2(i, j, x, y);
                if (!occ(x) && !occ(y)) v += 0.125 * l.d(i, j, x, y) * H2(x, y, a, b);
                if (occ(x) && !occ(y)) v -= l.d(i, x, a, y) * H2(j, y, x, b);
            }
        }
        return v;
    }
    double r2(int i, int j, int a, int b) const {
        return m.anti(a, b, i, j) + x2(i, j, a, b) - x2(i, j, b, a) + x2(j, i, b, a) - x2(j, i, a, b);
    }
};

void put(double* dst, const std::vector<double>& v) { std::copy(v.begin(), v.end(), dst); }
std::vector<double> two(Cls a, Cls b, const std::function<double(int, int)>& fn) {
    return block({a, b, Cls{1, oa}, Cls{1, oa}}, [&](int p, int q, int, int) { return fn(p, q); });
}

constexpr int kAbnormal = 911 & 0xFF;

struct Amps {
    double t, l, g;  // CCSD amplitudes, left amplitudes, integral scale
};

template <class Base>
class LeftFiles : public OpenShellFiles<Base> {
  protected:
    void SetUp() override {
        OpenShellFiles<Base>::SetUp();
        saved_info_ = CCINFO;
        saved_opin_ = CCOPIN;
    }
    void TearDown() override {
        CCINFO = saved_info_;
        CCOPIN = saved_opin_;
        OpenShellFiles<Base>::TearDown();
    }
    // The H-bar records of the model.
    void hbar(const Model& m) {
        this->write_inputs(m);
        std::vector<double> p1(size_t(onehbar_words()), std::nan(""));
        onehbar(NOA, NUA, NOB, NUB, onehbar_layout(p1.data()));
        std::vector<double> p2(size_t(twohbar_words()), std::nan(""));
        twohbar(NOA, NUA, NOB, NUB, twohbar_layout(p2.data()));
    }
    Ccinfo saved_info_;
    Ccopin saved_opin_;
};

class OpenShellLeft : public LeftFiles<::testing::TestWithParam<Amps>> {};

TEST_P(OpenShellLeft, ResidualsEqualSpinOrbitalEquations) {
    const Amps p = GetParam();
    const Model m(p.t, p.g);
    const Lambda l(p.l);
    hbar(m);
    std::vector<double> pool(size_t(openleft_words(3)), std::nan(""));
    const OpenLeftWork w = openleft_layout(pool.data(), 3);
    auto L1 = [&](int i, int a) { return l.s(i, a); };
    auto L2 = [&](int i, int a, int b, int j) { return l.d(i, j, a, b); };
    put(w.w[1], two(kO, kV, L1));
    put(w.w[2], two(kOb, kVb, L1));
    put(w.w[4], block({kO, kV, kV, kO}, L2));
    put(w.w[5], block({kOb, kVb, kVb, kOb}, L2));
    put(w.w[6], block({kO, kV, kVb, kOb}, L2));
    const std::vector<double> keep(w.w[1], w.w[7]);
    std::vector<double> r1a(NOA * NUA), r1b(NOB * NUB), r2aa(NOA * NOA * NUA * NUA), r2bb(NOB * NOB * NUB * NUB),
        r2ab(NOA * NUA * NOB * NUB);
    openleft_residuals(NOA, NUA, NOB, NUB, w, r1a.data(), r1b.data(), r2aa.data(), r2bb.data(), r2ab.data());

    const Residuals ref(m, l);
    auto R1 = [&](int i, int a) { return ref.r1(i, a); };
    auto R2 = [&](int i, int a, int b, int j) { return ref.r2(i, j, a, b); };
    struct Want {
        const char* name;
        const std::vector<double>* got;
        std::vector<double> ref;
    };
    const Want want[] = {
        {"alpha singles", &r1a, two(kO, kV, R1)},
        {"beta singles", &r1b, two(kOb, kVb, R1)},
        {"alpha-alpha doubles", &r2aa, block({kO, kV, kV, kO}, R2)},
        {"beta-beta doubles", &r2bb, block({kOb, kVb, kVb, kOb}, R2)},
        {"alpha-beta doubles", &r2ab, block({kO, kV, kVb, kOb}, R2)},
    };
    for (const Want& x : want) {
        ASSERT_EQ(x.got->size(), x.ref.size());
        double big = 0;
        for (size_t k = 0; k < x.ref.size(); ++k) {
            EXPECT_NEAR((*x.got)[k], x.ref[k], 1e-12) << x.name << " element " << k;
            big = std::max(big, std::fabs(x.ref[k]));
        }
        EXPECT_GT(big, 1e-3) << x.name;
    }
    // A same-spin residual is antisymmetric: its diagonal elements vanish exactly.
    for (int i = 0; i < NOA; ++i)
        for (int a = 0; a < NUA; ++a)
            for (int b = 0; b < NUA; ++b) EXPECT_EQ(r2aa[size_t(i + NOA * (a + NUA * (b + NUA * i)))], 0.0);
    // The left amplitudes are left as they were given.
    for (size_t k = 0; k < keep.size(); ++k)
        if (!std::isnan(keep[k])) {
            EXPECT_EQ(keep[k], w.w[1][k]) << "word " << k;
        }
}

// No left amplitudes (the residuals are the bare H-bar and integral elements), no CCSD
// amplitudes, and both.
INSTANTIATE_TEST_SUITE_P(Amplitudes, OpenShellLeft,
                         ::testing::Values(Amps{0.15, 0.0, 1.0}, Amps{0.0, 0.12, 1.0}, Amps{0.15, 0.12, 1.0}));

std::string printed(const std::function<void()>& f) {
    std::FILE* out = std::tmpfile();
    set_unit_stream(6, out);
    f();
    std::fflush(out);
    set_unit_stream(6, stdout);
    std::rewind(out);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
    std::fclose(out);
    return s;
}

int count(const std::string& s, const std::string& what) {
    int k = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++k;
    return k;
}

class OpenShellLeftIterations : public LeftFiles<::testing::Test> {
  protected:
    // Runs the iterations on the weakly coupled model; returns the printout.
    std::string run(int lmicro, int maxcc, int lrest) {
        CCINFO.iconv = 10;
        CCINFO.maxcc = maxcc;
        CCOPIN.lmicro = lmicro;
        CCOPIN.lrest = lrest;
        CCOPIN.ncore = 1;
        std::vector<double> pool(size_t(openleft_words(lmicro)), std::nan(""));
        const OpenLeftWork w = openleft_layout(pool.data(), lmicro);
        return printed([&] { openleft(NOA, NUA, NOB, NUB, w, eoa.data(), eva.data(), eob.data(), evb.data()); });
    }
    void energies(const Model& m) {
        for (int k = 0; k < NOA; ++k) eoa.push_back(m.F(oa(k), oa(k)));
        for (int k = 0; k < NUA; ++k) eva.push_back(m.F(va(k), va(k)));
        for (int k = 0; k < NOB; ++k) eob.push_back(m.F(ob(k), ob(k)));
        for (int k = 0; k < NUB; ++k) evb.push_back(m.F(vb(k), vb(k)));
    }
    // The five stored left blocks, records 6 to 10 of AMPROCC.
    std::vector<double> stored() const {
        const int64_t len[5] = {NOA * NUA, NOB * NUB, NOA * NOA * NUA * NUA, NOB * NOB * NUB * NUB,
                                NOA * NUA * NOB * NUB};
        std::vector<double> all;
        for (int b = 0; b < 5; ++b) {
            std::vector<double> x(size_t(len[b]));
            rdrle(CCOPIO.amprocc(), 6 + b, len[b], x.data());
            all.insert(all.end(), x.begin(), x.end());
        }
        return all;
    }
    std::vector<double> eoa, eva, eob, evb;
};

TEST_F(OpenShellLeftIterations, ConvergeToZeroResidualWithAndWithoutExtrapolation) {
    const Model m(0.15, 0.05);
    energies(m);
    hbar(m);
    const std::string diis = run(3, 60, 0);
    EXPECT_NE(diis.find("BEGINNING LAMBDA VECTOR ITERATIONS"), std::string::npos);
    EXPECT_NE(diis.find("LAMBDA VECTOR ITERATIONS HAVE CONVERGED,"), std::string::npos) << diis;
    EXPECT_NE(diis.find("DOING DIIS EXTRAPOLATION (DIM.OF THE SPACE=  3)"), std::string::npos);
    const std::vector<double> a = stored();

    // The stored amplitudes make every residual vanish.
    std::vector<double> pool(size_t(openleft_words(3)), 0.0);
    const OpenLeftWork w = openleft_layout(pool.data(), 3);
    const size_t o1 = NOA * NUA, o2 = o1 + NOB * NUB, o3 = o2 + NOA * NOA * NUA * NUA, o4 = o3 + NOB * NOB * NUB * NUB;
    std::copy(a.begin(), a.begin() + long(o1), w.w[1]);
    std::copy(a.begin() + long(o1), a.begin() + long(o2), w.w[2]);
    std::copy(a.begin() + long(o2), a.begin() + long(o3), w.w[4]);
    std::copy(a.begin() + long(o3), a.begin() + long(o4), w.w[5]);
    std::copy(a.begin() + long(o4), a.end(), w.w[6]);
    std::vector<double> r(a.size());
    openleft_residuals(NOA, NUA, NOB, NUB, w, r.data(), r.data() + o1, r.data() + o2, r.data() + o3, r.data() + o4);
    double big = 0, amp = 0;
    for (size_t k = 0; k < r.size(); ++k) big = std::max(big, std::fabs(r[k])), amp = std::max(amp, std::fabs(a[k]));
    EXPECT_LT(big, 1e-9);
    EXPECT_GT(amp, 0.01);

    // No extrapolation (a cycle longer than the run) reaches the same amplitudes.
    const std::string plain = run(61, 60, 0);
    EXPECT_EQ(plain.find("DOING DIIS"), std::string::npos);
    const std::vector<double> b = stored();
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9) << "element " << k;

    // A restart from the stored amplitudes converges at once.
    const std::string again = run(3, 60, 1);
    EXPECT_LT(count(again, "ITERATION:"), count(plain, "ITERATION:"));
    EXPECT_LE(count(again, "ITERATION:"), 2) << again;
}

TEST_F(OpenShellLeftIterations, PrintOnlyLargeUniqueAmplitudes) {
    // l_i^a (i,a) of 2 x 3 with one frozen core: exactly 0.025 is not shown, -0.0251 is.
    const std::vector<double> t1 = {0.025, -0.0251, 0.0, 0.03, -0.01, 0.5};
    EXPECT_EQ(printed([&] { prtl1a(2, 3, t1.data(), 1); }),
              " LA1=  -0.0251000000 FOR IA -> AA =   3   4\n"
              " LA1=   0.0300000000 FOR IA -> AA =   3   5\n"
              " LA1=   0.5000000000 FOR IA -> AA =   3   6\n");
    // A same-spin block of 2 occupied, 2 virtual: only i < j, a < b; the mixed block in full.
    std::vector<double> t2(16, 0.0);
    t2[size_t(0 + 2 * (0 + 2 * (1 + 2 * 1)))] = 0.04;  // i=1 a=1 b=2 j=2
    t2[size_t(1 + 2 * (1 + 2 * (0 + 2 * 0)))] = 0.04;  // i=2 a=2 b=1 j=1, not unique
    EXPECT_EQ(printed([&] { prtl2bb(2, 2, t2.data(), 0); }),
              " LA2=   0.0400000000 FOR IB,JB -> AB, BB =   1   2   3   4\n");
    EXPECT_EQ(printed([&] { prtl2ab(2, 2, 2, 2, t2.data(), 0); }),
              " LA2=   0.0400000000 FOR IA,JB -> AA, BB =   1   2   3   4\n"
              " LA2=   0.0400000000 FOR IA,JB -> AA, BB =   2   1   4   3\n");
}

TEST_F(OpenShellLeftIterations, TooFewIterationsStopTheRun) {
    const Model m(0.15, 0.05);
    energies(m);
    hbar(m);
    // Three iterations are not enough; none at all stops before the first.
    for (int maxcc : {3, 0})
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                CCINFO.iconv = 10;
                CCINFO.maxcc = maxcc;
                CCOPIN.lmicro = 2;
                std::vector<double> pool(size_t(openleft_words(2)), 0.0);
                openleft(NOA, NUA, NOB, NUB, openleft_layout(pool.data(), 2), eoa.data(), eva.data(), eob.data(),
                         evb.data());
            },
            ::testing::ExitedWithCode(kAbnormal), "LAMBDA VECTOR ITERATIONS DID NOT CONVERGE");
}

}  // namespace
}  // namespace korvid
