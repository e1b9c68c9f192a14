// The integral sort of the perturbation run against the integral tensor it was written from: the
// internal files, the one- and two-external lists in any number of slices, the readers, and the
// reference-CI integrals whose determinant energies are those of the Slater rules.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/pool.h"
#include "mcscf/tests/labelled.h"
#include "mrpt/tests/gmc_fixture.h"

namespace korvid {
namespace {

using testing_gmc::GmcFixture;

class GmcSort : public GmcFixture {
  protected:
    // Two doubly occupied, two active and two external orbitals; two active electrons.
    int nc = 6, nd = 2, na = 2, ni = 4;
    std::vector<double> h, eri;

    double& H1(int p, int q) { return h[size_t(p - 1 + nc * (q - 1))]; }
    double& ERI(int p, int q, int r, int s) {
        return eri[size_t((p - 1) + nc * ((q - 1) + nc * ((r - 1) + nc * (s - 1))))];
    }

    void SetUp() override {
        GmcFixture::SetUp();
        int64_t words = 2000000;
        setfm(words);
        molecule({1, 1, 1, 1, 1, 1}, 6);
        read(" $GMCPT NMOCOR=2 NMOACT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=3 MINE(1)=2 MAXE(1)=2 $END\n", 0);
        OSGLOBAL.rloc = {ni + 1, nc};
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> u(-0.5, 0.5);
        h.assign(size_t(nc * nc), 0.0);
        eri.assign(size_t(nc * nc * nc * nc), 0.0);
        for (int p = 1; p <= nc; ++p)
            for (int q = 1; q <= p; ++q) H1(p, q) = H1(q, p) = u(gen) - (p == q ? 2.0 * (nc - p) : 0.0);
        for (const test::Label& l : test::sorted_labels(nc)) {
            const double v = 0.3 * u(gen) + (l.p == l.q && l.r == l.s ? 0.6 : 0.0);
            set(l.p, l.q, l.r, l.s, v);
        }
        // Values at the list threshold: exactly THRERI is dropped, just above it kept.
        set(5, 1, 3, 2, 1.0e-12);
        set(6, 2, 4, 1, 1.5e-12);
    }
    void TearDown() override {
        seqclo(9, "DELETE");
        int64_t used = 0;
        bigfm(used);
        GmcFixture::TearDown();
    }
    void set(int p, int q, int r, int s, double v) {
        for (auto [a, b, c, d] : {std::array<int, 4>{p, q, r, s},
                                  {q, p, r, s},
                                  {p, q, s, r},
                                  {q, p, s, r},
                                  {r, s, p, q},
                                  {s, r, p, q},
                                  {r, s, q, p},
                                  {s, r, q, p}})
            ERI(a, b, c, d) = v;
    }
    // MOINTS as the transformation leaves it: the packed one-electron record, then the canonical
    // integrals in records of nintmx.
    void write_moints(int labsiz, int64_t nintmx) {
        std::vector<double> packed;
        for (int i = 1; i <= nc; ++i)
            for (int j = 1; j <= i; ++j) packed.push_back(H1(i, j));
        std::vector<test::Label> lab = test::sorted_labels(nc);
        std::vector<double> v;
        for (const test::Label& l : lab) v.push_back(ERI(l.p, l.q, l.r, l.s));
        INTFIL.nintmx = int32_t(nintmx);
        setenv("MOINTS", (dir_ + "/job.MOINTS").c_str(), 1);
        test::write_labelled(9, "MOINTS", lab, v, nintmx, labsiz, {}, packed);
    }
    std::vector<double> record(int unit, int64_t n) {
        std::vector<double> v(static_cast<size_t>(n));
        os_val_read(unit, n, v.data());
        return v;
    }
    // The lists of a list file: per orbital t, the (p, r, s) entries and values.
    struct List {
        std::vector<int32_t> lab;
        std::vector<double> val;
    };
    std::vector<List> lists(int unit, int count) {
        seqrew(unit);
        std::vector<List> out(static_cast<size_t>(count));
        for (List& l : out) {
            int32_t n = 0;
            os_lab_read(unit, 1, &n);
            l.lab.resize(size_t(3 * n));
            l.val.resize(size_t(n));
            os_labval_read(unit, 3 * n, n, l.lab.data(), l.val.data());
        }
        return out;
    }
};

TEST_F(GmcSort, InternalFilesFromEitherLabelSize) {
    for (const auto& [labsiz, nintmx] : {std::pair{1, 7}, std::pair{2, 1000}}) {
        write_moints(labsiz, nintmx);
        os_shuffle();
        seqrew(OSLUN.hcr);
        const std::vector<double> hr = record(OSLUN.hcr, nc * nc), g = record(OSLUN.hcr, nc * nc);
        for (int q = 1; q <= nc; ++q)
            for (int p = 1; p <= nc; ++p) {
                EXPECT_EQ(hr[size_t(p - 1 + nc * (q - 1))], H1(p, q));
                double want = 0;
                for (int k = 1; k <= nd; ++k) want += 2 * ERI(p, q, k, k) - ERI(p, k, q, k);
                EXPECT_NEAR(g[size_t(p - 1 + nc * (q - 1))], want, 1e-14) << labsiz << " " << p << " " << q;
            }
        seqrew(OSLUN.gjk);
        const std::vector<double> jk = record(OSLUN.gjk, nd * nd);
        for (int k = 1; k <= nd; ++k)
            for (int i = 1; i <= nd; ++i)
                EXPECT_NEAR(jk[size_t(i - 1 + nd * (k - 1))], 2 * ERI(i, i, k, k) - ERI(i, k, k, i), 1e-14);
        seqrew(OSLUN.gai);
        const std::vector<double> act = record(OSLUN.gai, na * na * na * na);
        for (int s = 1; s <= na; ++s)
            for (int r = 1; r <= na; ++r)
                for (int q = 1; q <= na; ++q)
                    for (int p = 1; p <= na; ++p)
                        EXPECT_EQ(act[size_t(p - 1 + na * (q - 1 + na * (r - 1 + na * (s - 1))))],
                                  ERI(nd + p, nd + q, nd + r, nd + s));
        seqrew(OSLUN.geo);
        const std::vector<double> a = record(OSLUN.geo, nc * ni * ni), b = record(OSLUN.geo, nc * ni * ni);
        for (int s = 1; s <= ni; ++s)
            for (int r = 1; r <= ni; ++r)
                for (int p = 1; p <= nc; ++p) {
                    const size_t at = size_t(p - 1 + nc * (r - 1 + ni * (s - 1)));
                    EXPECT_EQ(a[at], ERI(p, p, r, s)) << labsiz << " A " << p << r << s;
                    EXPECT_EQ(b[at], ERI(p, r, p, s)) << labsiz << " B " << p << r << s;
                }
    }
}

TEST_F(GmcSort, ListsAreTheSameInAnyNumberOfSlices) {
    write_moints(1, 50);
    const double thr = OSGLOBAL.threri;
    struct Case {
        int unit, pfirst, tfirst, count;
    };
    for (const Case& c : {Case{OSLUN.te1, nd + 1, nd + 1, na}, Case{OSLUN.te2, ni + 1, ni + 1, nc - ni}}) {
        std::vector<std::vector<List>> runs;
        for (int nslice : {1, c.count}) {
            if (c.unit == OSLUN.te1)
                os_shuffle_2e_1ext(nslice);
            else
                os_shuffle_2e_2ext(nslice);
            runs.push_back(lists(c.unit, c.count));
        }
        for (int t = 0; t < c.count; ++t) {
            EXPECT_EQ(runs[0][size_t(t)].lab, runs[1][size_t(t)].lab);
            EXPECT_EQ(runs[0][size_t(t)].val, runs[1][size_t(t)].val);
            // Every (pr|ts) above the threshold once, s outermost, then r, then p.
            const List& l = runs[0][size_t(t)];
            size_t e = 0;
            for (int s = 1; s <= ni; ++s)
                for (int r = 1; r <= ni; ++r)
                    for (int p = c.pfirst; p <= nc; ++p) {
                        const double v = ERI(p, r, c.tfirst + t, s);
                        if (std::fabs(v) <= thr) continue;
                        ASSERT_LT(e, l.val.size());
                        EXPECT_EQ(l.lab[3 * e], p);
                        EXPECT_EQ(l.lab[3 * e + 1], r);
                        EXPECT_EQ(l.lab[3 * e + 2], s);
                        EXPECT_EQ(l.val[e], v);
                        ++e;
                    }
            EXPECT_EQ(e, l.val.size());
        }
    }
    // The threshold values themselves: (51|32) is dropped, (62|41) kept.
    const std::vector<List> te1 = lists(OSLUN.te1, na);
    auto has = [&](const List& l, int p, int r, int s) {
        for (size_t e = 0; e < l.val.size(); ++e)
            if (l.lab[3 * e] == p && l.lab[3 * e + 1] == r && l.lab[3 * e + 2] == s) return true;
        return false;
    };
    EXPECT_FALSE(has(te1[0], 5, 1, 2));  // t = 3
    EXPECT_TRUE(has(te1[1], 6, 2, 1));   // t = 4
}

TEST_F(GmcSort, ReadersDeliverFockAndTheExternalBlocks) {
    write_moints(2, 64);
    os_shuffle();
    std::vector<double> f, vaa, vea;
    // This process holds the second external orbital only.
    OSGLOBAL.rloc = {nc, nc};
    os_mcqdpt_read_intx(f, vaa, vea);
    for (int q = 1; q <= nc; ++q)
        for (int p = 1; p <= nc; ++p) {
            double want = H1(p, q);
            for (int k = 1; k <= nd; ++k) want += 2 * ERI(p, q, k, k) - ERI(p, k, q, k);
            if ((p <= nd && q <= nd) || (p > ni && q > ni)) want = 0;
            EXPECT_NEAR(f[size_t(p - 1 + nc * (q - 1))], want, 1e-14) << p << " " << q;
        }
    ASSERT_EQ(vea.size(), size_t(ni * na * ni));
    for (int s = 1; s <= ni; ++s)
        for (int t = nd + 1; t <= ni; ++t)
            for (int r = 1; r <= ni; ++r) {
                for (int p = nd + 1; p <= ni; ++p)
                    EXPECT_EQ(vaa[size_t(p - nd - 1 + na * (r - 1 + ni * (t - nd - 1 + na * (s - 1))))],
                              std::fabs(ERI(p, r, t, s)) < 1e-12 ? 0.0 : ERI(p, r, t, s));
                const double want = ERI(nc, r, t, s);
                EXPECT_EQ(vea[size_t(r - 1 + ni * (t - nd - 1 + na * (s - 1)))], std::fabs(want) <= 1e-12 ? 0.0 : want);
            }
    // Two-external batches read in turn: t = 5, then t = 6.
    OSGLOBAL.rloc = {ni + 1, nc};
    seqrew(OSLUN.te2);
    for (int t = ni + 1; t <= nc; ++t) {
        std::vector<double> v;
        os_mcqdpt_read_intrx(t, t, v);
        ASSERT_EQ(v.size(), size_t(ni * ni * 2));
        for (int e = ni + 1; e <= nc; ++e)
            for (int s = 1; s <= ni; ++s)
                for (int r = 1; r <= ni; ++r) {
                    const double want = ERI(e, r, t, s);
                    EXPECT_EQ(v[size_t(r - 1 + ni * (s - 1 + ni * (e - ni - 1)))], std::fabs(want) <= 1e-12 ? 0.0 : want)
                        << t << e << r << s;
                }
    }
}

// Energy of a determinant of spin orbitals (orbital, spin) by the Slater rules.
double slater(const std::vector<std::pair<int, int>>& occ, const std::vector<double>& h, const std::vector<double>& eri,
              int nc) {
    auto H = [&](int p, int q) { return h[size_t(p - 1 + nc * (q - 1))]; };
    auto E = [&](int p, int q, int r, int s) { return eri[size_t((p - 1) + nc * ((q - 1) + nc * ((r - 1) + nc * (s - 1))))]; };
    double e = 0;
    for (auto [p, sp] : occ) {
        e += H(p, p);
        for (auto [q, sq] : occ) e += 0.5 * (E(p, p, q, q) - (sp == sq ? E(p, q, q, p) : 0.0));
    }
    return e;
}

TEST_F(GmcSort, ReferenceCiDiagonalIsTheSlaterEnergy) {
    write_moints(1, 100);
    os_shuffle();
    std::vector<int32_t> parents, ref, pos, bits;
    os_make_graph();
    os_make_ref(parents, ref);
    os_make_tables(ref, pos, bits);
    os_make_graph0();
    os_make_cc0(ref, pos);
    std::vector<double> hp, g, hm;
    double ecore = 0;
    os_make_hamiltonian(0, hp, g, hm, ecore);
    const int ndet = OSGMCPT.ndet;
    ASSERT_EQ(ndet, 4);  // two electrons, Sz = 0, in two orbitals
    for (int i = 0; i < ndet; ++i) {
        int32_t occ[OS_MXSO] = {};
        os_int2occ(occ, &bits[size_t(2 * i)]);
        std::vector<std::pair<int, int>> so;
        for (int k = 1; k <= nd; ++k) so.push_back({k, 1}), so.push_back({k, 2});
        for (int k = 1; k <= 2 * na; ++k)
            if (occ[k - 1]) so.push_back({nd + OSSOMO.orb[size_t(k)], OSSOMO.mospn[size_t(k)]});
        EXPECT_NEAR(hm[size_t(i) * (ndet + 1)] + ecore, slater(so, h, eri, nc), 1e-12) << i;
    }
}

}  // namespace
}  // namespace korvid
