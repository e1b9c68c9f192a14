// The integral sort of the perturbation run against the integral tensor it was written from: the
// internal files, the one- and two-external lists in any number of slices, the readers, and the
// reference-CI integrals whose determinant energies are those of the Slater rules; then the zeroth
// order built on the reference CI: densities, orbital energies, zeroth-order energies and the count
// of small denominators.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/pool.h"
#include "mcscf/tests/labelled.h"
#include "mrpt/tests/gmc_fixture.h"

namespace korvid {
namespace {

using testing_gmc::GmcFixture;

// Provides a small molecule with known random integrals, writes them as the transformed integral
// file and reads the sorted files back, so that tests can compare each element with H1 and ERI.
// SetUp uses the counts below, so a derived fixture has to change them in its constructor, and ni
// must stay nd + na.
class GmcSort : public GmcFixture {
  protected:
    // Two doubly occupied, two active and two external orbitals; two active electrons (a test
    // fixture may change the counts in its constructor).
    int nc = 6, nd = 2, na = 2, ni = 4, nela = 2;
    std::vector<double> h, eri;

    // Orbitals count from 1: doubly occupied 1..nd, active nd + 1..ni, external ni + 1..nc. The
    // first index runs fastest.
    double& H1(int p, int q) { return h[size_t(p - 1 + nc * (q - 1))]; }
    double& ERI(int p, int q, int r, int s) {
        return eri[size_t((p - 1) + nc * ((q - 1) + nc * ((r - 1) + nc * (s - 1))))];
    }

    void SetUp() override {
        GmcFixture::SetUp();
        // The tests of memory limits take words out of this pool with getfm until only the wanted
        // rest is free.
        int64_t words = 2000000;
        setfm(words);
        molecule(std::vector<int>(size_t(nc), 1), 2 * nd + nela);
        deck("");
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> u(-0.5, 0.5);
        h.assign(size_t(nc * nc), 0.0);
        eri.assign(size_t(nc * nc * nc * nc), 0.0);
        // The shift -2(nc - p) runs from -10 for orbital 1 to 0 for orbital 6. The random part is
        // at most 0.5 in size, so the diagonal stays in ascending order.
        for (int p = 1; p <= nc; ++p)
            for (int q = 1; q <= p; ++q) H1(p, q) = H1(q, p) = u(gen) - (p == q ? 2.0 * (nc - p) : 0.0);
        for (const test::Label& l : test::sorted_labels(nc)) {
            // The labels name each distinct integral once, and set() copies the value to the eight
            // equal orderings. Integrals (pp|rr) lie between 0.45 and 0.75, the others within 0.15
            // of zero.
            const double v = 0.3 * u(gen) + (l.p == l.q && l.r == l.s ? 0.6 : 0.0);
            set(l.p, l.q, l.r, l.s, v);
        }
        // Values at the list threshold: exactly THRERI is dropped, just above it kept.
        set(5, 1, 3, 2, 1.0e-12);
        set(6, 2, 4, 1, 1.5e-12);
    }
    // The reference space: CAS(2,2) unless a test narrows it.
    std::string space = "NSPACE=1 MSTART(1)=3 MINE(1)=2 MAXE(1)=2";
    // Uses the value that space has at the time of the call, so a test changes space first and
    // then calls run or prepare.
    void deck(const std::string& extra) {
        read(" $GMCPT NMOCOR=" + std::to_string(nd) + " NMOACT=" + std::to_string(na) + " REFTYP=ORMAS " + space + " " +
                 extra + " $END\n",
             0);
        OSGLOBAL.rloc = {ni + 1, nc};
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
    // integrals in records of nintmx; over the first norb orbitals (0: all of them).
    void write_moints(int labsiz, int64_t nintmx, int norb = 0) {
        // A default argument cannot name a member, so 0 stands for nc until here.
        if (norb == 0) norb = nc;
        std::vector<double> packed;
        // Goes row by row through the lower triangle, so element (i, j) with i >= j is number i(i
        // - 1)/2 + j: (3, 2) is the fifth value.
        for (int i = 1; i <= norb; ++i)
            for (int j = 1; j <= i; ++j) packed.push_back(H1(i, j));
        std::vector<test::Label> lab = test::sorted_labels(norb);
        std::vector<double> v;
        for (const test::Label& l : lab) v.push_back(ERI(l.p, l.q, l.r, l.s));
        // The sort has to know the record length of the file, so INTFIL gets the same nintmx as
        // the writer below.
        INTFIL.nintmx = int32_t(nintmx);
        setenv("MOINTS", (dir_ + "/job.MOINTS").c_str(), 1);
        test::write_labelled(9, "MOINTS", lab, v, nintmx, labsiz, {}, packed);
    }
    // Reads the next n values from where the unit stands, so the caller rewinds once and then
    // takes the records in the order of writing.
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
        // Each list is the number of entries n, followed by 3n labels and n values. The lists are
        // read forward from the start, one for each t in ascending order.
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
    // Seven integrals to a record spread the list over many records; with 1000 the at most 21 * 22
    // / 2 = 231 distinct integrals of six orbitals fit into one.
    for (const auto& [labsiz, nintmx] : {std::pair{1, 7}, std::pair{2, 1000}}) {
        write_moints(labsiz, nintmx);
        os_shuffle();
        seqrew(OSLUN.hcr);
        // Two records in turn: the one-electron integrals as a full square, then the field of the
        // doubly occupied orbitals, the sum of 2(pq|kk) - (pk|qk). The first is a copy and
        // compared exactly, the second a sum and compared with a tolerance.
        const std::vector<double> hr = record(OSLUN.hcr, nc * nc), g = record(OSLUN.hcr, nc * nc);
        for (int q = 1; q <= nc; ++q)
            for (int p = 1; p <= nc; ++p) {
                EXPECT_EQ(hr[size_t(p - 1 + nc * (q - 1))], H1(p, q));
                double want = 0;
                for (int k = 1; k <= nd; ++k) want += 2 * ERI(p, q, k, k) - ERI(p, k, q, k);
                EXPECT_NEAR(g[size_t(p - 1 + nc * (q - 1))], want, 1e-14) << labsiz << " " << p << " " << q;
            }
        seqrew(OSLUN.gjk);
        // One value 2(ii|kk) - (ik|ki) for each pair of doubly occupied orbitals; for i = k it is
        // just (ii|ii).
        const std::vector<double> jk = record(OSLUN.gjk, nd * nd);
        for (int k = 1; k <= nd; ++k)
            for (int i = 1; i <= nd; ++i)
                EXPECT_NEAR(jk[size_t(i - 1 + nd * (k - 1))], 2 * ERI(i, i, k, k) - ERI(i, k, k, i), 1e-14);
        seqrew(OSLUN.gai);
        // This file counts the active orbitals from 1, so nd is added to find them in ERI: element
        // (1, 1, 2, 2) is (33|44).
        const std::vector<double> act = record(OSLUN.gai, na * na * na * na);
        for (int s = 1; s <= na; ++s)
            for (int r = 1; r <= na; ++r)
                for (int q = 1; q <= na; ++q)
                    for (int p = 1; p <= na; ++p)
                        EXPECT_EQ(act[size_t(p - 1 + na * (q - 1 + na * (r - 1 + na * (s - 1))))],
                                  ERI(nd + p, nd + q, nd + r, nd + s));
        seqrew(OSLUN.geo);
        // Two blocks with r and s internal and p over all correlated orbitals: the Coulomb form
        // (pp|rs), then the exchange form (pr|ps).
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

TEST_F(GmcSort, NoExternalOrbitalStopsTheSort) {
    // Four orbitals: two doubly occupied, two active, none external.
    molecule({1, 1, 1, 1}, 6);
    // The index functions and the array sizes follow nc, so it is lowered before h and eri are
    // filled anew.
    nc = 4;
    read(" $GMCPT NMOCOR=2 NMOACT=2 REFTYP=ORMAS " + space + " $END\n", 0);
    ASSERT_EQ(OSGLOBAL.ncor, 4);
    h.assign(size_t(nc * nc), 0.0);
    eri.assign(size_t(nc * nc * nc * nc), 0.0);
    for (int p = 1; p <= nc; ++p) H1(p, p) = -1.0 * p;
    for (const test::Label& l : test::sorted_labels(nc)) set(l.p, l.q, l.r, l.s, l.p == l.q && l.r == l.s ? 0.5 : 0.01);
    write_moints(1, 40);
    // The death test matches the text on the stderr of its child process, so unit 6 is sent there
    // first.
    set_unit_stream(6, stderr);
    EXPECT_EXIT(os_shuffle(), ::testing::ExitedWithCode(911 & 255),
                "\\*\\*\\* Error stop in sub.os_shuffle \\*\\*\\*\n The perturbation step needs at least one external "
                "orbital.");
}

TEST_F(GmcSort, ListsAreTheSameInAnyNumberOfSlices) {
    write_moints(1, 50);
    const double thr = OSGLOBAL.threri;
    struct Case {
        int unit, pfirst, tfirst, count;
    };
    // In the first file t is active and p runs from the first active orbital up to nc; in the
    // second both are external. r and s are internal in both.
    for (const Case& c : {Case{OSLUN.te1, nd + 1, nd + 1, na}, Case{OSLUN.te2, ni + 1, ni + 1, nc - ni}}) {
        std::vector<std::vector<List>> runs;
        // The two extremes: a single slice, and as many slices as there are orbitals t. Both
        // passes write the same unit, so the lists are read back before the next pass.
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
            // e walks through the stored list while the loops pass the integrals in the expected
            // order. A missing, extra or misplaced entry shows as a wrong label or, at the end, as
            // a wrong length.
            size_t e = 0;
            for (int s = 1; s <= ni; ++s)
                for (int r = 1; r <= ni; ++r)
                    for (int p = c.pfirst; p <= nc; ++p) {
                        const double v = ERI(p, r, c.tfirst + t, s);
                        // The limit itself counts as small: a value equal to thr has no entry.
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
    // The labels carry no t, which is given by the place of the list: (51|32) would stand as (5,
    // 1, 2) in the list of t = 3.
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
    // This process holds the second external orbital only; the one-external block still comes
    // whole (the determinants of its class are shared out, not the externals).
    OSGLOBAL.rloc = {nc, nc};
    os_mcqdpt_read_intx(f, vaa, vea);
    const int next = nc - ni;
    for (int q = 1; q <= nc; ++q)
        for (int p = 1; p <= nc; ++p) {
            double want = H1(p, q);
            for (int k = 1; k <= nd; ++k) want += 2 * ERI(p, q, k, k) - ERI(p, k, q, k);
            // The reader leaves the doubly occupied block and the external block at zero. The
            // other blocks hold h plus the field of the doubly occupied orbitals.
            if ((p <= nd && q <= nd) || (p > ni && q > ni)) want = 0;
            EXPECT_NEAR(f[size_t(p - 1 + nc * (q - 1))], want, 1e-14) << p << " " << q;
        }
    ASSERT_EQ(vea.size(), size_t(next * ni * na * ni));
    // r and s are internal and t is active in both arrays; p is active in vaa and external in vea.
    // Integrals that the lists dropped come back as exact zeros.
    for (int s = 1; s <= ni; ++s)
        for (int t = nd + 1; t <= ni; ++t)
            for (int r = 1; r <= ni; ++r) {
                for (int p = nd + 1; p <= ni; ++p)
                    EXPECT_EQ(vaa[size_t(p - nd - 1 + na * (r - 1 + ni * (t - nd - 1 + na * (s - 1))))],
                              std::fabs(ERI(p, r, t, s)) < 1e-12 ? 0.0 : ERI(p, r, t, s));
                for (int p = ni + 1; p <= nc; ++p) {
                    const double want = ERI(p, r, t, s);
                    EXPECT_EQ(vea[size_t(p - ni - 1 + next * (r - 1 + ni * (t - nd - 1 + na * (s - 1))))],
                              std::fabs(want) <= 1e-12 ? 0.0 : want)
                        << p << " " << r << " " << t << " " << s;
                }
            }
    // Two-external batches read in turn: t = 5, then t = 6.
    OSGLOBAL.rloc = {ni + 1, nc};
    // The file is read forward, so the batches have to be asked for in ascending t from a rewound
    // unit.
    seqrew(OSLUN.te2);
    for (int t = ni + 1; t <= nc; ++t) {
        std::vector<double> v;
        os_mcqdpt_read_intrx(t, t, v);
        // A batch of a single t holds r, s and the external orbitals e of this process, with r
        // fastest: 4 * 4 * 2 = 32 values.
        ASSERT_EQ(v.size(), size_t(ni * ni * 2));
        for (int e = ni + 1; e <= nc; ++e)
            for (int s = 1; s <= ni; ++s)
                for (int r = 1; r <= ni; ++r) {
                    const double want = ERI(e, r, t, s);
                    EXPECT_EQ(v[size_t(r - 1 + ni * (s - 1 + ni * (e - ni - 1)))],
                              std::fabs(want) <= 1e-12 ? 0.0 : want)
                        << t << e << r << s;
                }
    }
}

TEST_F(GmcSort, InternalOrbitalsAloneGiveTheReferenceCiIntegrals) {
    // The full file through the whole sort, and a file over the internal orbitals alone (the
    // canonical-orbital pass transforms no external orbital) through the internal sort: the
    // reference CI reads the same integrals from both.
    struct Read {
        std::vector<double> hp, g;
        double ecore = 0;
    };
    std::vector<Read> got;
    // The whole sort fills got[0] and the internal sort got[1]. With norb = ni the second file
    // contains no external label.
    for (bool internal : {false, true}) {
        write_moints(1, 30, internal ? ni : 0);
        if (internal)
            os_shuffle_internal();
        else
            os_shuffle();
        Read r;
        os_read_int(r.hp, r.g, r.ecore);
        got.push_back(r);
    }
    ASSERT_EQ(got[0].hp.size(), size_t(na * na));
    // Compared without tolerance: the external orbitals must not change even the last bit of what
    // the reference CI reads.
    EXPECT_EQ(got[1].hp, got[0].hp);
    EXPECT_EQ(got[1].g, got[0].g);
    EXPECT_EQ(got[1].ecore, got[0].ecore);
    // Energy of the doubly occupied shell: 2h(k,k) for each orbital and 2(kk|ll) - (kl|lk) for
    // each ordered pair. The pair k = l gives (kk|kk), the repulsion of the two electrons in one
    // orbital.
    double ecore = 0;
    for (int k = 1; k <= nd; ++k) {
        ecore += 2 * H1(k, k);
        for (int l = 1; l <= nd; ++l) ecore += 2 * ERI(k, k, l, l) - ERI(k, l, l, k);
    }
    EXPECT_NEAR(got[1].ecore, ecore, 1e-13);
}

// Energy of a determinant of spin orbitals (orbital, spin) by the Slater rules.
double slater(const std::vector<std::pair<int, int>>& occ, const std::vector<double>& h, const std::vector<double>& eri,
              int nc) {
    auto H = [&](int p, int q) { return h[size_t(p - 1 + nc * (q - 1))]; };
    auto E = [&](int p, int q, int r, int s) {
        return eri[size_t((p - 1) + nc * ((q - 1) + nc * ((r - 1) + nc * (s - 1))))];
    };
    // The pair sum runs over ordered pairs, hence the factor 1/2. A spin orbital paired with
    // itself needs no exception, as its repulsion and exchange cancel.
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
    // The Hamiltonian rests on these tables, so the order is fixed: graph, reference list, tables
    // from that list, then os_make_graph0.
    os_make_graph();
    os_make_ref(parents, ref);
    os_make_tables(ref, pos, bits);
    os_make_graph0();
    std::vector<double> hp, g, hm;
    double ecore = 0;
    os_make_hamiltonian(0, hp, g, hm, ecore);
    const int ndet = OSGMCPT.ndet;
    ASSERT_EQ(ndet, 4);  // two electrons, Sz = 0, in two orbitals
    for (int i = 0; i < ndet; ++i) {
        int32_t occ[OS_MXSO] = {};
        os_int2occ(occ, &bits[size_t(2 * i)]);
        std::vector<std::pair<int, int>> so;
        // The determinant consists of the doubly occupied orbitals with both spins and the
        // occupied active spin orbitals. OSSOMO counts active orbitals from 1, so nd is added to
        // reach the numbering of h and eri.
        for (int k = 1; k <= nd; ++k) so.push_back({k, 1}), so.push_back({k, 2});
        for (int k = 1; k <= 2 * na; ++k)
            if (occ[k - 1]) so.push_back({nd + OSSOMO.orb[size_t(k)], OSSOMO.mospn[size_t(k)]});
        // hm leaves out the energy of the doubly occupied shell, so ecore is added to reach the
        // total that the Slater rules give.
        EXPECT_NEAR(hm[size_t(i) * (ndet + 1)] + ecore, slater(so, h, eri, nc), 1e-12) << i;
    }
}

// a+_k or a_k on a bit string in place; false when the result vanishes (sign: parity below k).
bool apply(uint64_t& det, int k, bool create, double& sign) {
    // k counts from 1. A failing call changes nothing itself, but earlier calls of a chain have
    // already acted, so callers take a fresh copy for each operator string.
    const uint64_t bit = uint64_t(1) << (k - 1);
    if (create == ((det & bit) != 0)) return false;
    // For det = 0b0111 and k = 3 two orbitals below are filled and the sign stays; for k = 2 one
    // is filled and it flips.
    if (std::popcount(det & (bit - 1)) % 2) sign = -sign;
    det ^= bit;
    return true;
}

// Carries the run from the sorted integrals on to the zeroth order z, and offers independent
// formulas for what z contains: densities from the bit strings and Fock diagonals from those
// densities.
class GmcZeroth : public GmcSort {
  protected:
    std::vector<uint64_t> dets;
    OsZeroth z;
    // Sort, reference CI, zeroth order.
    void run(const std::string& extra) {
        // The steps feed each other through global state and files: the deck sets the options, the
        // sort needs the integral file, the reference CI needs the sorted integrals and the
        // tables, and the zeroth order needs the CI states. Tests call this repeatedly, so the
        // deck is read afresh and dets is cleared.
        deck(extra);
        write_moints(1, 100);
        os_shuffle();
        std::vector<int32_t> parents, ref, pos, bits;
        os_make_graph();
        os_make_ref(parents, ref);
        os_make_tables(ref, pos, bits);
        os_make_graph0();
        std::vector<double> hp, g, hm;
        double ecore = 0;
        os_make_hamiltonian(0, hp, g, hm, ecore);
        int repeat = 0;
        os_diag_hamiltonian(0, repeat);
        dets.clear();
        for (int i = 0; i < OSGMCPT.ndet; ++i)
            dets.push_back(uint64_t(uint32_t(bits[size_t(2 * i)])) |
                           (uint64_t(uint32_t(bits[size_t(2 * i + 1)])) << 32));
        os_setup_mcqdpt(z);
    }
    double C(int i, int m) { return z.c[size_t(i + OSGMCPT.ndet * (m - 1))]; }
    // <Psi_m| a+_(p,s) a_(q,s) |Psi_m> from the bit strings; p, q active (1-based).
    double density(int p, int q, int spin, int m) {
        const int sp = OSSOMO.map[size_t(spin)][size_t(p)], sq = OSSOMO.map[size_t(spin)][size_t(q)];
        double v = 0;
        for (size_t i = 0; i < dets.size(); ++i) {
            // Applies the two operators to a copy of determinant i and looks for the result in the
            // list; a match adds the signed product of the two coefficients. A result outside the
            // list adds nothing.
            uint64_t d = dets[i];
            double sg = 1;
            if (!apply(d, sq, false, sg) || !apply(d, sp, true, sg)) continue;
            for (size_t k = 0; k < dets.size(); ++k)
                if (dets[k] == d) v += sg * C(int(k), m) * C(int(i), m);
        }
        return v;
    }
    // The diagonal of the spin-resolved Fock operator of densities da, db (active, p fastest).
    double fock(int p, int spin, const std::vector<double>& da, const std::vector<double>& db) {
        // Each doubly occupied orbital holds one electron of either spin, so its part 2J - K is
        // the same for alpha and beta.
        double e = H1(p, p);
        for (int k = 1; k <= nd; ++k) e += 2 * ERI(p, p, k, k) - ERI(p, k, k, p);
        const std::vector<double>& same = spin == 1 ? da : db;
        const std::vector<double>& other = spin == 1 ? db : da;
        for (int r = 1; r <= na; ++r)
            for (int s = 1; s <= na; ++s) {
                // Repulsion comes from the density of both spins, exchange from the density of the
                // electron's own spin. Active indices are shifted by nd in the integrals but not
                // in the densities.
                const double j = ERI(p, p, nd + s, nd + r), x = ERI(p, nd + s, nd + r, p);
                e += (same[size_t(s - 1 + na * (r - 1))] + other[size_t(s - 1 + na * (r - 1))]) * j -
                     same[size_t(s - 1 + na * (r - 1))] * x;
            }
        return e;
    }
    std::vector<double> state_density(int spin, int m) {
        std::vector<double> d(size_t(na * na));
        for (int q = 1; q <= na; ++q)
            for (int p = 1; p <= na; ++p) d[size_t(p - 1 + na * (q - 1))] = density(p, q, spin, m);
        return d;
    }
    // m = 0 is the averaged partition and m >= 1 that of state m. A partition holds nc alpha
    // energies and then nc beta energies.
    double eps(int p, int spin, int m) { return z.eps[size_t((p - 1) + nc * ((spin - 1) + 2 * m))]; }
    // The rows of one table of small denominators: dEmin and the four counts per state.
    std::vector<std::pair<double, std::array<long, 4>>> table(const std::string& kind) {
        const std::string out = output();
        // The output of earlier runs is still in the text, so the search goes backwards to the
        // latest table.
        size_t at = out.rfind("# of small denominators (" + kind + " excitations)");
        EXPECT_NE(at, std::string::npos);
        std::vector<std::pair<double, std::array<long, 4>>> rows;
        // EXPECT_NE does not leave the function, so this return keeps the search below from
        // starting at npos.
        if (at == std::string::npos) return rows;
        // Skips the rest of the title line and two more lines, to the row of state 1.
        for (int skip = 0; skip < 3; ++skip) at = out.find('\n', at) + 1;
        for (int m = 1; m <= z.nst; ++m) {
            std::string line = out.substr(at, out.find('\n', at) - at);
            at = out.find('\n', at) + 1;
            // The numbers are printed with the exponent letter D, which sscanf does not take as an
            // exponent.
            for (char& ch : line)
                if (ch == 'D') ch = 'E';
            int state = 0;
            double de = 0;
            std::array<long, 4> c{};
            std::sscanf(line.c_str(), "%d %lf %ld %ld %ld %ld", &state, &de, &c[0], &c[1], &c[2], &c[3]);
            EXPECT_EQ(state, m) << line;
            rows.push_back({de, c});
        }
        return rows;
    }
};

TEST_F(GmcZeroth, TwoStatesShareTheAveragedZerothOrder) {
    run("KSTATE(1)=1,1 WSTATE(1)=1,3");
    ASSERT_EQ(z.nst, 2);
    // The input weights 1 and 3 are scaled to a sum of 1. Index 0 is filled so that m can be used
    // directly.
    const double w[3] = {0, 0.25, 0.75};
    for (int spin = 1; spin <= 2; ++spin)
        for (int q = 1; q <= na; ++q)
            for (int p = 1; p <= na; ++p) {
                double avg = 0;
                for (int m = 1; m <= 2; ++m) {
                    EXPECT_NEAR(z.D(p, q, spin, m), density(p, q, spin, m), 1e-12) << p << q << spin << m;
                    avg += w[m] * density(p, q, spin, m);
                }
                EXPECT_NEAR(z.D(p, q, spin, 0), avg, 1e-12);
            }
    for (int m = 1; m <= 2; ++m) {
        double n = 0;
        for (int p = 1; p <= na; ++p) n += z.D(p, p, 1, m) + z.D(p, p, 2, m);
        EXPECT_NEAR(n, 2.0, 1e-12);
    }
    // Orbital energies of the averaged density in every partition; Sz = 0 makes beta equal alpha.
    std::vector<double> da(size_t(na * na)), db(size_t(na * na));
    for (int q = 1; q <= na; ++q)
        for (int p = 1; p <= na; ++p)
            da[size_t(p - 1 + na * (q - 1))] = z.D(p, q, 1, 0), db[size_t(p - 1 + na * (q - 1))] = z.D(p, q, 2, 0);
    // Without KMPART the partitions of the two states repeat the averaged one, so m = 0, 1 and 2
    // have to give the same energies.
    for (int m = 0; m <= 2; ++m)
        for (int p = 1; p <= nc; ++p) {
            EXPECT_NEAR(eps(p, 1, m), fock(p, 1, da, db), 1e-12) << p << " " << m;
            EXPECT_EQ(eps(p, 2, m), eps(p, 1, m));
        }
    // E0 of a state is its weighted sum of determinant energies.
    const int ndet = OSGMCPT.ndet;
    for (int k = 1; k <= 2; ++k) {
        double e = 0;
        // The squared coefficients weigh the determinant energies of the averaged partition, which
        // come first in e0det. In e0ref the state k runs fastest and the partition m slowest.
        for (int i = 0; i < ndet; ++i) e += C(i, k) * C(i, k) * z.e0det[size_t(i)];
        for (int m = 0; m <= 2; ++m) EXPECT_NEAR(z.e0ref[size_t(k - 1 + 2 * m)], e, 1e-12) << k << m;
    }
    // The copies give the buffers their lengths before the reads fill them. The files must hold
    // the numbers of z exactly.
    std::vector<double> eob = z.eps, edt = z.e0det, erf = z.e0ref;
    seqrew(OSLUN.eob);
    os_val_read(OSLUN.eob, int64_t(eob.size()), eob.data());
    seqrew(OSLUN.edt);
    os_val_read(OSLUN.edt, int64_t(edt.size()), edt.data());
    seqrew(OSLUN.erf);
    os_val_read(OSLUN.erf, int64_t(erf.size()), erf.data());
    EXPECT_EQ(eob, z.eps);
    EXPECT_EQ(edt, z.e0det);
    EXPECT_EQ(erf, z.e0ref);
    const std::string out = output();
    EXPECT_NE(out.find(" Diagonal elements of averaged one-particle density matrix:\n       3       4\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" Orbital energies:\n -------- Doubly-occupied orbitals (highest several orbs.) -------\n"),
              std::string::npos);
    EXPECT_NE(out.find(" -------- Active orbitals ----------------------------------------\n"), std::string::npos);
    EXPECT_NE(out.find(" -------- External orbitals (lowest several orbs.) ---------------\n"), std::string::npos);
}

TEST_F(GmcZeroth, KmpartKeepsEachStatesOwnPartition) {
    run("KSTATE(1)=1,1 KMPART=.TRUE.");
    for (int m = 1; m <= 2; ++m) {
        // With KMPART the energies of state m come from its own density and not from the average,
        // so the densities are rebuilt for each m.
        const std::vector<double> da = state_density(1, m), db = state_density(2, m);
        for (int p = 1; p <= nc; ++p) EXPECT_NEAR(eps(p, 1, m), fock(p, 1, da, db), 1e-12) << p << " " << m;
        double e = 0;
        // Determinant energies are stored by partition, ndet values each, the averaged one first;
        // those of state m therefore start at ndet * m.
        for (int i = 0; i < OSGMCPT.ndet; ++i) e += C(i, m) * C(i, m) * z.e0det[size_t(i + OSGMCPT.ndet * m)];
        EXPECT_NEAR(z.e0ref[size_t(m - 1 + 2 * m)], e, 1e-12);
    }
    // If the two partitions were nearly equal, the checks above could not tell a state's own
    // partition from the other one.
    EXPECT_GT(std::fabs(eps(3, 1, 1) - eps(3, 1, 2)), 1e-3);
    const std::string out = output();
    EXPECT_NE(out.find(" Diagonal elements of one-particle density matrix:\n\n State #    1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n State #    2\n -------- Doubly-occupied"), std::string::npos) << out;
}

TEST_F(GmcZeroth, TripletWithSpinDependentOrbitalEnergies) {
    // Sz = 1: both active electrons alpha, one determinant.
    run("MULT=3");
    ASSERT_EQ(OSGMCPT.ndet, 1);
    ASSERT_EQ(OSGLOBAL.kszdoe, 1);
    // Each active orbital holds one alpha electron and no beta, so the alpha density is the 2 by 2
    // unit matrix and the beta density is zero.
    const std::vector<double> da{1, 0, 0, 1}, db{0, 0, 0, 0};
    for (int p = 1; p <= nc; ++p)
        for (int spin = 1; spin <= 2; ++spin) EXPECT_NEAR(eps(p, spin, 0), fock(p, spin, da, db), 1e-12);
    // Both spins feel the same repulsion, but only alpha has exchange with the two active
    // electrons. For orbital 5 the energies differ by (53|35) + (54|45).
    EXPECT_GT(std::fabs(eps(5, 1, 0) - eps(5, 2, 0)), 1e-3);
    // Three value lines per group of orbitals when beta differs: the numbers, alpha, beta.
    const std::string out = output();
    const size_t at = out.find(" -------- Active orbitals ");
    ASSERT_NE(at, std::string::npos);
    const std::string block = out.substr(at, out.find(" -------- External", at) - at);
    // The four lines are the title, the orbital numbers, the alpha and the beta energies. Each
    // energy has one exponent letter D, so two orbitals with two spins give four.
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 4) << block;
    EXPECT_EQ(std::count(block.begin(), block.end(), 'D'), 4) << block;
}

TEST_F(GmcZeroth, SmallDenominatorsAreCounted) {
    struct Case {
        std::string extra;
        double tau;
    };
    // The limit 100.0 has to find small denominators and 1.0E-30 none; an input of 0.0 stands for
    // the value 0.005.
    for (const Case& c : {Case{"THRDE=100.0", 100.0}, Case{"THRDE=1.0E-30", 1.0e-30}, Case{"THRDE=0.0", 0.005}}) {
        run(c.extra);
        // Every single and double excitation out of the leading determinants, counted here.
        long singles = 0, doubles = 0;
        // Starts at the threshold, so that without a small denominator the smallest value expected
        // in the table is the threshold itself.
        double low = c.tau;
        for (size_t i = 0; i < dets.size(); ++i) {
            // A determinant counts as leading when its coefficient is at least 0.1 in size.
            if (std::fabs(C(int(i), 1)) < 0.1) continue;
            std::vector<std::pair<int, int>> holes, parts;
            for (int k = 1; k <= nd; ++k) holes.push_back({k, 1}), holes.push_back({k, 2});
            // An active spin orbital is a hole to excite from when this determinant occupies it,
            // and a particle to excite into when it does not. Doubly occupied orbitals are holes
            // and external ones particles for each determinant.
            for (int p = 1; p <= na; ++p)
                for (int spin = 1; spin <= 2; ++spin)
                    ((dets[i] >> (OSSOMO.map[size_t(spin)][size_t(p)] - 1)) & 1u ? holes : parts)
                        .push_back({nd + p, spin});
            for (int a = ni + 1; a <= nc; ++a) parts.push_back({a, 1}), parts.push_back({a, 2});
            // The denominator is the difference of orbital energies plus this gap between the
            // determinant's zeroth-order energy and the state's.
            const double shift = z.e0det[size_t(i)] - z.e0ref[0];
            auto act = [&](int p) { return p > nd && p <= ni; };
            // Single excitations inside the active space are left out. There is no condition on
            // spin, so a hole and a particle of opposite spin count too.
            for (auto [h, hs] : holes)
                for (auto [p, ps] : parts)
                    if (!(act(h) && act(p))) {
                        const double de = std::fabs(eps(p, ps, 1) - eps(h, hs, 1) + shift);
                        if (de < c.tau) ++singles, low = std::min(low, de);
                    }
            // h1 < h2 and p1 < p2 compare orbital numbers, so a pair enters once and the two spins
            // of one orbital form no pair. In this order an active h1 makes h2 active and an
            // active p2 makes p1 active, so the last condition leaves out the doubles inside the
            // active space.
            for (auto [h1, s1] : holes)
                for (auto [h2, s2] : holes)
                    for (auto [p1, t1] : parts)
                        for (auto [p2, t2] : parts)
                            if (h1 < h2 && p1 < p2 && !(act(h1) && act(p2))) {
                                const double de = std::fabs(eps(p1, t1, 1) + eps(p2, t2, 1) - eps(h1, s1, 1) -
                                                            eps(h2, s2, 1) + shift);
                                if (de < c.tau) ++doubles;
                            }
        }
        const auto s = table("single"), d = table("double");
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(s[0].second[0], singles) << c.extra;
        EXPECT_EQ(d[0].second[0], doubles) << c.extra;
        // The table prints rounded numbers, hence the relative margin of 0.6 %.
        EXPECT_NEAR(s[0].first, low, 0.006 * low) << c.extra;
        if (c.tau < 1) {
            EXPECT_EQ(s[0].second, (std::array<long, 4>{0, 0, 0, 0}));
            EXPECT_NEAR(s[0].first, c.tau, 0.006 * c.tau);
        } else {
            EXPECT_GT(singles, 0);
            EXPECT_GT(doubles, 0);
        }
        char head[64];
        std::snprintf(head, sizeof head, "  dE <%8.1E", c.tau);
        std::string h = head;
        // Turning each E into D gives the printed exponent but also spoils the label dE, which the
        // next line puts back. For the limit 100 the text ends up as dE < 1.0D+02 after two
        // blanks.
        std::replace(h.begin(), h.end(), 'E', 'D');
        h.replace(2, 4, "dE <");
        EXPECT_NE(output().find(h), std::string::npos) << h;
    }
}

// The second-order terms against a sum over the determinants of all correlated spin orbitals: the
// doubly occupied spin orbitals first, then the active ones in the reference CI's order, then the
// external ones, so that the reference determinants keep their phases.
class GmcTerms : public GmcZeroth {
  protected:
    int nsof = 0;                  // spin orbitals
    std::vector<int> orbf, spinf;  // orbital and spin of each (1-based)
    std::vector<uint64_t> full;    // the reference determinants in the full string
    // Numbers the spin orbitals as the full bit strings use them: with nd = na = 2, places 1-4 are
    // doubly occupied, 5-8 active and 9-12 external. It reads dets and OSSOMO, so it has to follow
    // run().
    void index() {
        nsof = 2 * nc;
        orbf.assign(size_t(nsof + 1), 0);
        spinf.assign(size_t(nsof + 1), 0);
        int k = 0;
        for (int p = 1; p <= nd; ++p)
            for (int s = 1; s <= 2; ++s) ++k, orbf[size_t(k)] = p, spinf[size_t(k)] = s;
        for (int a = 1; a <= 2 * na; ++a)
            ++k, orbf[size_t(k)] = nd + OSSOMO.orb[size_t(a)], spinf[size_t(k)] = OSSOMO.mospn[size_t(a)];
        for (int p = ni + 1; p <= nc; ++p)
            for (int s = 1; s <= 2; ++s) ++k, orbf[size_t(k)] = p, spinf[size_t(k)] = s;
        full.clear();
        // The reference bits move up by 2nd places and the places below are filled: for nd = 2 the
        // string 0011 becomes 00111111. The filled part holds an even number of electrons, so
        // signs within the active part stay the same.
        for (uint64_t d : dets) full.push_back(((uint64_t(1) << (2 * nd)) - 1) | (d << (2 * nd)));
    }
    // H on a combination of determinants.
    std::map<uint64_t, double> hamiltonian(const std::map<uint64_t, double>& in) {
        // Applies H without limiting the space, so the result also holds the determinants with
        // holes and external electrons, which second_order() then sorts into classes.
        std::map<uint64_t, double> out;
        for (auto [d0, c0] : in) {
            for (int a = 1; a <= nsof; ++a)
                for (int b = 1; b <= nsof; ++b) {
                    // The integrals are over orbitals and know nothing of spin, so pairs of
                    // different spin are excluded here; the same goes for (p, q) and (r, s) below.
                    if (spinf[size_t(a)] != spinf[size_t(b)]) continue;
                    uint64_t d = d0;
                    double sg = 1;
                    if (!apply(d, b, false, sg) || !apply(d, a, true, sg)) continue;
                    out[d] += c0 * sg * H1(orbf[size_t(a)], orbf[size_t(b)]);
                }
            for (int p = 1; p <= nsof; ++p)
                for (int q = 1; q <= nsof; ++q) {
                    if (spinf[size_t(p)] != spinf[size_t(q)]) continue;
                    for (int r = 1; r <= nsof; ++r)
                        for (int s = 1; s <= nsof; ++s) {
                            if (spinf[size_t(r)] != spinf[size_t(s)]) continue;
                            uint64_t d = d0;
                            double sg = 1;
                            // The order a_q, a_s, a+_r, a+_p gives 1/2 (pq|rs) a+_p a+_r a_s a_q.
                            // With q = s the second annihilation fails, so an electron does not
                            // repel itself.
                            if (!apply(d, q, false, sg) || !apply(d, s, false, sg) || !apply(d, r, true, sg) ||
                                !apply(d, p, true, sg))
                                continue;
                            out[d] +=
                                c0 * sg * 0.5 * ERI(orbf[size_t(p)], orbf[size_t(q)], orbf[size_t(r)], orbf[size_t(s)]);
                        }
                }
        }
        return out;
    }
    // Heff2(B, A) summed over the determinants outside the reference with `holes` doubly occupied
    // holes and `parts` external electrons, with the zeroth-order energies of the partition of A.
    std::vector<double> second_order(int holes, int parts) {
        const int nst = z.nst;
        std::vector<std::map<uint64_t, double>> hv(static_cast<size_t>(nst));
        for (int m = 1; m <= nst; ++m) {
            std::map<uint64_t, double> psi;
            for (size_t k = 0; k < full.size(); ++k) psi[full[k]] += C(int(k), m);
            hv[size_t(m - 1)] = hamiltonian(psi);
        }
        // Union of the determinants reached from the states. One that a state does not reach
        // counts as zero for it in get().
        std::set<uint64_t> inter;
        for (const auto& h : hv)
            for (auto [d, v] : h) inter.insert(d);
        std::vector<double> heff(size_t(nst * nst), 0.0);
        const uint64_t core = (uint64_t(1) << (2 * nd)) - 1, act = ((uint64_t(1) << (2 * na)) - 1) << (2 * nd);
        for (uint64_t d : inter) {
            if (std::find(full.begin(), full.end(), d) != full.end()) continue;
            // Holes are the empty places among the lowest 2nd ones: for nd = 2 the low bits 0111
            // mean one hole. Electrons above both the doubly occupied and the active part are
            // external.
            if (2 * nd - std::popcount(d & core) != holes) continue;
            if (std::popcount(d & ~(core | act)) != parts) continue;
            for (int a = 1; a <= nst; ++a) {
                // The energy of d is counted from the filled doubly occupied shell: an empty place
                // there subtracts its orbital energy, and each electron above adds its own.
                // Everything is taken in the partition of state a, so the result need not be
                // symmetric in A and B.
                double e = -z.e0ref[size_t((a - 1) + nst * a)];
                for (int k = 1; k <= nsof; ++k) {
                    const bool occ = (d >> (k - 1)) & 1u;
                    const int p = orbf[size_t(k)];
                    if (p <= nd && !occ) e -= eps(p, spinf[size_t(k)], a);
                    if (p > nd && occ) e += eps(p, spinf[size_t(k)], a);
                }
                auto get = [&](int m) {
                    auto it = hv[size_t(m - 1)].find(d);
                    return it == hv[size_t(m - 1)].end() ? 0.0 : it->second;
                };
                // Adds -<d|H|B><d|H|A>/(E(d) - E0(A)), with B along the fast index. For positive
                // denominators the diagonal terms are negative.
                for (int b = 1; b <= nst; ++b) heff[size_t((b - 1) + nst * (a - 1))] -= get(b) * get(a) / e;
            }
        }
        return heff;
    }
    // Squared first-order amplitudes of state 1 by orbital: the external (iwgt 1) or doubly
    // occupied (iwgt -1) orbitals of each determinant share its t^2 evenly; determinants with none
    // go to "pure internal" (no hole, no external electron) or "internal".
    struct Weights {
        double pure = 0, internal = 0;
        std::vector<double> orb;  // correlated orbitals 1..nc
    };
    Weights amplitudes(int iwgt) {
        Weights w;
        w.orb.assign(size_t(nc + 1), 0.0);
        std::map<uint64_t, double> psi;
        for (size_t k = 0; k < full.size(); ++k) psi[full[k]] += C(int(k), 1);
        const std::map<uint64_t, double> hv = hamiltonian(psi);
        const uint64_t core = (uint64_t(1) << (2 * nd)) - 1, act = ((uint64_t(1) << (2 * na)) - 1) << (2 * nd);
        for (auto [d, v] : hv) {
            // Leaves out the reference determinants and couplings that are mere rounding noise.
            if (std::find(full.begin(), full.end(), d) != full.end() || std::fabs(v) < 1e-14) continue;
            double e = -z.e0ref[size_t(0 + z.nst * 1)];
            std::vector<int> holes, parts;
            for (int k = 1; k <= nsof; ++k) {
                const bool occ = (d >> (k - 1)) & 1u;
                const int p = orbf[size_t(k)];
                // Collects the holes and external electrons by orbital along with the denominator.
                // An orbital that has both spins empty, or both filled, is listed twice.
                if (p <= nd && !occ) e -= eps(p, spinf[size_t(k)], 1), holes.push_back(p);
                if (p > nd && occ) e += eps(p, spinf[size_t(k)], 1);
                if (p > ni && occ) parts.push_back(p);
            }
            const double t2 = (v / e) * (v / e);
            const std::vector<int>& kind = iwgt == 1 ? parts : holes;
            if (!kind.empty()) {
                // Electrons in orbitals 5 and 6 give each of them t^2/2; two electrons in orbital
                // 5 give it t^2 through its two entries. Either way the shares add up to t^2.
                for (int p : kind) w.orb[size_t(p)] += t2 / double(kind.size());
            } else if (holes.empty() && parts.empty() && (d & ~(core | act)) == 0) {
                w.pure += t2;
            } else {
                w.internal += t2;
            }
        }
        return w;
    }
    // The term routines' inputs after the zeroth order, externals elo..ehi on this process.
    OsTerms terms(int elo, int ehi) {
        // The external range of this process has to stand before the integrals are read and the
        // terms set up.
        OSGLOBAL.rloc = {elo, ehi};
        std::vector<double> f, vaa, vea;
        os_mcqdpt_read_intx(f, vaa, vea);
        OsTerms t;
        os_terms_init(t, z, f, vaa, vea);
        return t;
    }
    void prepare(const std::string& extra) {
        run(extra);
        std::vector<int32_t> ref;
        // The ionized tables build on the reference that run() made, and index() comes last
        // because it reads the new determinants.
        os_make_graphx();
        os_make_ionized_dets(1000, ref);
        index();
    }
    double block(const OsTerms& t, int k, int b, int a) {
        return t.heff[size_t((b - 1) + t.nst * ((a - 1) + t.nst * (k - 1)))];
    }
};

TEST_F(GmcTerms, ZeroIonizedOneExternal) {
    struct Case {
        const char* extra;
    };
    // One state, two states with an averaged partition, and two states each with a partition of
    // its own.
    for (const Case& c : {Case{""}, Case{"KSTATE(1)=1,1 WSTATE(1)=1,2"}, Case{"KSTATE(1)=1,1 KMPART=.TRUE."}}) {
        prepare(c.extra);
        const std::vector<double> want = second_order(1, 1);
        OsTerms all = terms(ni + 1, nc);
        os_mcqdpt_0(all);
        // Two processes, one external orbital each in the distributed integrals' layout, share
        // the determinants by rank and add up to the same block.
        OsTerms lo = terms(ni + 1, ni + 1), hi = terms(nc, nc);
        // Both inputs are made before the process count changes, so that part still runs as a
        // single process. Each call then sees its own rank, and the count returns to one before
        // the next prepare().
        PAR.nproc = 2;
        PAR.me = 0;
        os_mcqdpt_0(lo);
        PAR.me = 1;
        os_mcqdpt_0(hi);
        PAR.me = 0;
        PAR.nproc = 1;
        const int nst = z.nst;
        double size = 0;
        for (int a = 1; a <= nst; ++a)
            for (int b = 1; b <= nst; ++b) {
                const double w = want[size_t((b - 1) + nst * (a - 1))];
                size += std::fabs(w);
                EXPECT_NEAR(block(all, 3, b, a), w, 1e-12) << c.extra << " " << b << a;
                EXPECT_NEAR(block(lo, 3, b, a) + block(hi, 3, b, a), w, 1e-12) << c.extra;
                for (int k : {1, 2, 4, 5}) EXPECT_EQ(block(all, k, b, a), 0.0);
            }
        // Guards against an agreement of two sums that are both practically empty.
        EXPECT_GT(size, 1e-4) << c.extra;
        EXPECT_EQ(all.dropped, 0);
    }
}

TEST_F(GmcTerms, EveryClassAgainstTheDeterminantSum) {
    // Routine, block, doubly occupied holes and external electrons of its determinants; the
    // two-external routines run over batches of the external orbitals.
    struct Class {
        // The block number is 3 + holes - parts: m1r with one hole and two external electrons goes
        // to block 2, p2 with two holes and none to block 5. Exactly one of the two function
        // pointers is set, as batched says.
        const char* name;
        int block, holes, parts;
        bool batched;
        void (*one)(OsTerms&);
        void (*two)(OsTerms&, int, int);
    };
    const Class classes[] = {
        {"m1", 2, 0, 1, false, os_mcqdpt_m1, nullptr},     {"p1_1", 4, 1, 0, false, os_mcqdpt_p1_1, nullptr},
        {"p1_2", 4, 2, 1, false, os_mcqdpt_p1_2, nullptr}, {"p2", 5, 2, 0, false, os_mcqdpt_p2, nullptr},
        {"m1r", 2, 1, 2, true, nullptr, os_mcqdpt_m1r},    {"m2r", 1, 0, 2, true, nullptr, os_mcqdpt_m2r},
        {"0r", 3, 2, 2, true, nullptr, os_mcqdpt_0r},
    };
    // Externals split over "processes" and batches: (elo, ehi) with the batch list.
    struct Split {
        std::vector<std::pair<int, int>> procs;
        std::vector<std::pair<int, int>> batches;
    };
    // One process with one batch, two processes with one external orbital each, and one process
    // with two batches. Each process passes through all the batches of its split, also those whose
    // orbital it does not hold.
    const Split splits[] = {{{{5, 6}}, {{5, 6}}}, {{{5, 5}, {6, 6}}, {{5, 5}, {6, 6}}}, {{{5, 6}}, {{5, 5}, {6, 6}}}};
    // KROT is off because second_order() takes the energy of the whole determinant in its
    // denominators, not the orbital energies of the excitation alone.
    for (const char* extra :
         {"KROT=.FALSE.", "KSTATE(1)=1,1 KROT=.FALSE.", "KSTATE(1)=1,1 WSTATE(1)=1,2 KMPART=.TRUE. KROT=.FALSE."}) {
        prepare(extra);
        const int nst = z.nst;
        for (const Class& k : classes) {
            const std::vector<double> want = second_order(k.holes, k.parts);
            double size = 0;
            for (double x : want) size += std::fabs(x);
            EXPECT_GT(size, 1e-5) << extra << " " << k.name;
            for (const Split& sp : splits) {
                // For a routine without batches the third split would only repeat the first.
                if (!k.batched && sp.batches.size() > 1 && sp.procs.size() == 1) continue;
                std::vector<double> got(size_t(nst * nst), 0.0);
                for (size_t rank = 0; rank < sp.procs.size(); ++rank) {
                    auto [elo, ehi] = sp.procs[rank];
                    OsTerms t = terms(elo, ehi);
                    // The routines without an external orbital share the determinants by rank.
                    PAR.me = int32_t(rank);
                    PAR.nproc = int32_t(sp.procs.size());
                    if (k.batched) {
                        // Each process starts the two-external file from the top and takes the
                        // batches in order. v2 is read anew for each batch while the block in t
                        // adds up over them.
                        seqrew(OSLUN.te2);
                        for (auto [b1, b2] : sp.batches) {
                            os_mcqdpt_read_intrx(b1, b2, t.v2);
                            k.two(t, b1, b2);
                        }
                    } else {
                        k.one(t);
                    }
                    PAR.me = 0;
                    PAR.nproc = 1;
                    for (int a = 1; a <= nst; ++a)
                        for (int b = 1; b <= nst; ++b) got[size_t((b - 1) + nst * (a - 1))] += block(t, k.block, b, a);
                    for (int other = 1; other <= 5; ++other) {
                        if (other == k.block) continue;
                        for (int a = 1; a <= nst; ++a)
                            for (int b = 1; b <= nst; ++b) EXPECT_EQ(block(t, other, b, a), 0.0) << k.name;
                    }
                }
                for (int a = 1; a <= nst; ++a)
                    for (int b = 1; b <= nst; ++b) {
                        // The 0-ionized two-external class forms the diagonal only.
                        const double w = k.block == 3 && a != b ? 0.0 : want[size_t((b - 1) + nst * (a - 1))];
                        EXPECT_NEAR(got[size_t((b - 1) + nst * (a - 1))], w, 1e-12)
                            << extra << " " << k.name << " procs " << sp.procs.size() << " batches "
                            << sp.batches.size() << " B " << b << " A " << a;
                    }
            }
        }
    }
}

TEST_F(GmcTerms, KrotUsesOrbitalEnergiesAlone) {
    // Runs the class of two holes and two external electrons with all externals in one batch. It
    // calls prepare(), so z and second_order() belong to the most recent call.
    auto zero_r = [&](const std::string& extra) {
        prepare(extra);
        OsTerms t = terms(ni + 1, nc);
        seqrew(OSLUN.te2);
        os_mcqdpt_read_intrx(ni + 1, nc, t.v2);
        os_mcqdpt_0r(t, ni + 1, nc);
        return t;
    };
    // One determinant of coefficient 1 (the Sz = 1 triplet): E0det = E0ref, and both forms are the
    // determinant sum.
    {
        const OsTerms on = zero_r("MULT=3");
        const double want = second_order(2, 2)[0];
        const OsTerms off = zero_r("MULT=3 KROT=.FALSE.");
        EXPECT_NEAR(block(on, 3, 1, 1), want, 1e-12);
        EXPECT_NEAR(block(off, 3, 1, 1), want, 1e-12);
        EXPECT_LT(want, -1e-4);
    }
    // Two states with the common partition get the same value, and nothing off the diagonal.
    const OsTerms two = zero_r("KSTATE(1)=1,1");
    // Two holes and two external electrons leave the active part as it is. With orbital energies
    // alone the sum is then the same for any normalized state.
    EXPECT_NEAR(block(two, 3, 1, 1), block(two, 3, 2, 2), 1e-14);
    EXPECT_EQ(block(two, 3, 1, 2), 0.0);
    EXPECT_EQ(block(two, 3, 2, 1), 0.0);
    // The reference determinants' own denominators are not the orbital energies alone.
    const OsTerms own = zero_r("KSTATE(1)=1,1 KROT=.FALSE.");
    EXPECT_GT(std::fabs(block(own, 3, 2, 2) - block(two, 3, 2, 2)), 1e-6);
}

TEST_F(GmcTerms, ThresholdsDropTermsAndCountThem) {
    struct Case {
        const char* extra;
        bool drops;
    };
    // The first deck keeps all terms. THRHDE leaves out those with a large |V/de|, and THRDE those
    // with a small |de|.
    for (const Case& c : {Case{"", false}, Case{"THRHDE=1.0E-3", true}, Case{"THRDE=10.0", true}}) {
        prepare(c.extra);
        // The largest amplitude is kept in global state, so it is cleared here to belong to this
        // case alone.
        OSGMCPT.ampmax = 0;
        OsTerms t = terms(ni + 1, nc);
        os_mcqdpt_m1(t);
        const double want = second_order(0, 1)[0];
        EXPECT_GT(OSGMCPT.ampmax, 1e-3) << c.extra;
        if (c.drops) {
            EXPECT_GT(t.dropped, 0) << c.extra;
            EXPECT_GT(block(t, 2, 1, 1), want + 1e-8) << c.extra;  // a part of a negative sum is missing
        } else {
            EXPECT_EQ(t.dropped, 0);
            EXPECT_NEAR(block(t, 2, 1, 1), want, 1e-12);
        }
    }
}

TEST_F(GmcTerms, InternalClassOfAnIncompleteReference) {
    // Orbital 3 holds one or two electrons, orbital 4 at most one: the doubly occupied orbital 4
    // is outside the reference and reached from it internally.
    space = "NSPACE=2 MSTART(1)=3,4 MINE(1)=1,0 MAXE(1)=2,1";
    for (const char* extra : {"", "KSTATE(1)=1,1 WSTATE(1)=2,1", "KSTATE(1)=1,1 KMPART=.TRUE. EDSHFT=0.02"}) {
        prepare(extra);
        // Two electrons with Sz = 0 have four determinants in two orbitals. The one with both
        // electrons in orbital 4 is cut, so three remain, and that one makes up the whole internal
        // class.
        ASSERT_EQ(OSGMCPT.ndet, 3);
        os_make_graphi();
        OsTerms t = terms(ni + 1, nc);
        std::vector<double> w1(size_t(z.nst), 0.0);
        std::pair<double, double> total{0, 0};
        os_mcqdpt_internal(t, w1, total);
        const std::vector<double> want = second_order(0, 0);
        const int nst = z.nst;
        // second_order() knows nothing of EDSHFT, so with a shift the test asks only that the
        // value differs from the unshifted sum.
        const double shift = OSGMCPT.edshft;
        for (int a = 1; a <= nst; ++a) {
            for (int b = 1; b <= nst; ++b) {
                const double w = want[size_t((b - 1) + nst * (a - 1))];
                if (shift == 0)
                    EXPECT_NEAR(block(t, 3, b, a), w, 1e-12) << extra << " " << b << a;
                else
                    EXPECT_NE(block(t, 3, b, a), w) << extra;  // the shift changes every term
            }
            EXPECT_GT(w1[size_t(a - 1)], 0.0);
        }
        EXPECT_LT(want[0], -1e-5);
        EXPECT_NE(output().find(" Dimension of internal CISD space     =         1  (after screening)"),
                  std::string::npos);
    }
}

TEST_F(GmcTerms, InternalClassWithNoWordsLeftStops) {
    // The pass keeps the walk flags and two replacement tables; with exactly those words free
    // nothing is left for one determinant's amplitudes.
    space = "NSPACE=2 MSTART(1)=3,4 MINE(1)=1,0 MAXE(1)=2,1";
    prepare("");
    os_make_graphi();
    OsTerms t = terms(ni + 1, nc);
    std::vector<double> w1(size_t(z.nst), 0.0);
    std::pair<double, double> total{0, 0};
    ASSERT_EQ(OSGMCPT.niloop, 1);
    const int64_t words = OSGRAPH.ndint[0];
    // Two active electrons and two empty spin orbitals allow 2 * 2 = 4 single and 1 double
    // replacement, so lsd is 5 and the two tables take 10 words.
    const int64_t el = OSGLOBAL.nelact, holes = 2 * OSGLOBAL.nmoact - el;
    const int64_t lsd = el * holes + el * (el - 1) * holes * (holes - 1) / 4;
    getfm(gotfm() - words - 2 * lsd);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(os_mcqdpt_internal(t, w1, total), ::testing::ExitedWithCode(911 & 255),
                " Remaining memory <= 0\n nremai =                   0");
}

// Six active orbitals over one doubly occupied and one external orbital, the reference one
// determinant with the lower three active orbitals full: its single and double replacements inside
// the active space make an internal class of over a hundred determinants.
class GmcWideActive : public GmcTerms {
  protected:
    // The constructor runs before SetUp, which sizes the molecule, the integrals and the deck by
    // these values. Orbitals 2-4 must hold all six active electrons and 5-7 none, which leaves a
    // single reference determinant.
    GmcWideActive() {
        nc = 8, nd = 1, na = 6, ni = 7, nela = 6;
        space = "NSPACE=2 MSTART(1)=2,5 MINE(1)=6,0 MAXE(1)=6,0";
    }
};

TEST_F(GmcWideActive, InternalClassInMicroLoops) {
    prepare("");
    os_make_graphi();
    std::vector<int32_t> flag;
    int64_t all = 0;
    // Of the replacements that keep Sz, 3 * 3 * 2 = 18 are single and 18 + 81 = 99 double, so the
    // class has at most 117 determinants. n is needed to work out the room for a wanted loop
    // length.
    const int64_t n = os_mcqdpt_int_make_sd(1, OSGRAPH.ndint[0], all, z, flag);
    ASSERT_GT(n, 100);
    const int64_t el = OSGLOBAL.nelact, holes = 2 * OSGLOBAL.nmoact - el;
    // The walk flags plus two tables: with six electrons and six empty spin orbitals one table has
    // 36 + 225 = 261 entries.
    const int64_t fixed = OSGRAPH.ndint[0] + 2 * (el * holes + el * (el - 1) * holes * (holes - 1) / 4);
    const int64_t per = z.nst + 2;  // words of one determinant in a micro loop
    // Leaves just fixed + room free words for the routine and gives the reserve back afterwards,
    // so that calls with different room can follow one another. The reserve is worked out after
    // terms(), from what is free by then.
    auto internal = [&](int64_t room) {
        OsTerms t = terms(ni + 1, nc);
        std::vector<double> w1(size_t(z.nst), 0.0);
        std::pair<double, double> total{0, 0};
        const int64_t keep = gotfm() - fixed - room;
        getfm(keep);
        os_mcqdpt_internal(t, w1, total);
        retfm(keep);
        return t;
    };
    // All determinants in one loop, and in loops of 3 and of ceil(n/50) (at most fifty): the
    // same terms.
    const OsTerms one = internal(n * per);
    EXPECT_LT(block(one, 3, 1, 1), -1e-4);
    // (n + 49) / 50 is n / 50 rounded up, the shortest loop that needs no more than fifty passes.
    // For n = 101 it is 3, and the printed count is 100 / 3 + 1 = 34.
    for (const int64_t b : {int64_t(3), (n + 49) / 50}) {
        const OsTerms part = internal(b * per);
        char line[96];
        std::snprintf(line, sizeof line, " # of micro loops for internal contribution =%10lld\n",
                      static_cast<long long>((n - 1) / b + 1));
        EXPECT_NE(output().find(line), std::string::npos) << line;
        EXPECT_NEAR(block(part, 3, 1, 1), block(one, 3, 1, 1), 1e-13) << b;
    }
    // Room for one determinant at a time: more than fifty loops stop the run.
    set_unit_stream(6, stderr);
    // The child process of the death test takes the words, so the pool of the parent stays as it
    // is.
    EXPECT_EXIT(internal(per), ::testing::ExitedWithCode(911 & 255), " Too many loops\\.");
}

TEST_F(GmcTerms, TheWholeSecondOrderIsTheDeterminantSum) {
    space = "NSPACE=2 MSTART(1)=3,4 MINE(1)=1,0 MAXE(1)=2,1";
    for (const char* extra : {"KROT=.FALSE.", "KSTATE(1)=1,1 KROT=.FALSE."}) {
        prepare(extra);
        os_make_graphi();
        os_sort_mcqdpt();
        // Wipes the external range; os_mcqdptx has to set it itself, which is checked below.
        OSGLOBAL.rloc = {0, 0};
        OsTerms t;
        OsZeroth back;
        os_mcqdptx(t, back);
        const int nst = z.nst;
        std::vector<double> hef(size_t(5 * nst * nst));
        seqrew(OSLUN.hef);
        os_val_read(OSLUN.hef, int64_t(hef.size()), hef.data());
        EXPECT_EQ(hef, t.heff);
        std::vector<double> want(size_t(nst * nst), 0.0), pair = second_order(2, 2);
        // The nine classes of zero to two holes and zero to two external electrons are all that a
        // Hamiltonian with two-electron terms reaches from the reference.
        for (int h = 0; h <= 2; ++h)
            for (int x = 0; x <= 2; ++x) {
                const std::vector<double> part = second_order(h, x);
                for (size_t i = 0; i < want.size(); ++i) want[i] += part[i];
            }
        for (int a = 1; a <= nst; ++a)
            for (int b = 1; b <= nst; ++b) {
                double sum = 0;
                // The blocks are summed before the comparison, because block 3 alone gathers
                // several of the classes that second_order() keeps apart.
                for (int k = 1; k <= 5; ++k) sum += hef[size_t((b - 1) + nst * ((a - 1) + nst * (k - 1)))];
                // The 0-ionized two-external class leaves the off-diagonal out.
                const double w =
                    want[size_t((b - 1) + nst * (a - 1))] - (a != b ? pair[size_t((b - 1) + nst * (a - 1))] : 0.0);
                EXPECT_NEAR(sum, w, 1e-11) << extra << " " << b << a;
            }
        EXPECT_EQ(OSGLOBAL.rloc, (std::array<int32_t, 2>{ni + 1, nc}));
        const std::string out = output();
        for (const char* line : {" *** GMC-QDPT computation", " One-external:", " Two-external:", " Internal:",
                                 "   0 -ionized terms: CPU/Wall time =", " (-2)-ionized terms: CPU/Wall time =",
                                 " Total time:         CPU/Wall time ="})
            EXPECT_NE(out.find(line), std::string::npos) << line;
    }
}

TEST_F(GmcTerms, WeightsAreTheSquaredAmplitudes) {
    space = "NSPACE=2 MSTART(1)=3,4 MINE(1)=1,0 MAXE(1)=2,1";
    for (int iwgt : {1, -1}) {
        prepare("KROT=.FALSE. IWGT=" + std::to_string(iwgt));
        os_make_graphi();
        os_sort_mcqdpt();
        OsTerms t;
        OsZeroth back;
        os_mcqdptx(t, back);
        // rwgt holds the number of weighted orbitals and the first of them.
        const int nw = OSGLOBAL.rwgt[0], lo = OSGLOBAL.rwgt[1];
        // The weights form one record of four parts: pure internal, internal, one value per
        // orbital and an nw by nw table. The lengths passed to the read below are in bytes.
        std::vector<double> w1(1), w2(1), wgt(static_cast<size_t>(nw)), q(static_cast<size_t>(nw * nw));
        seqrew(OSLUN.wgt);
        ASSERT_TRUE(sqread_parts(
            OSLUN.wgt,
            {{w1.data(), 8}, {w2.data(), 8}, {wgt.data(), 8 * int64_t(nw)}, {q.data(), 8 * int64_t(q.size())}}));
        const Weights want = amplitudes(iwgt);
        EXPECT_NEAR(w1[0], want.pure, 1e-13) << iwgt;
        EXPECT_NEAR(w2[0], want.internal, 1e-13) << iwgt;
        EXPECT_GT(want.pure, 0.0);
        // The reference has norm 1, so its share is 1/(1 + others): other weights of 0.25 in total
        // would leave it 80 %.
        double others = w1[0] + w2[0];
        for (int r = 0; r < nw; ++r) {
            EXPECT_NEAR(wgt[size_t(r)], want.orb[size_t(lo + r)], 1e-13) << iwgt << " orbital " << lo + r;
            others += wgt[size_t(r)];
        }
        // The analysis prints the reference share and the rest; they add up to 100 %.
        OsResults r;
        os_get_energies(r);
        os_get_weights(r);
        const std::string out = output();
        const size_t at = out.rfind("   Reference =");
        ASSERT_NE(at, std::string::npos);
        double ref = 0, rest = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "   Reference = %lf %% Others = %lf", &ref, &rest), 2);
        EXPECT_NEAR(ref + rest, 100.0, 0.0015);
        EXPECT_NEAR(ref, 100.0 / (1.0 + others), 0.0006);
        // The orbital listing covers the weighted kind: externals, or the doubly occupied orbitals.
        const size_t list = out.find("orb.", at);
        ASSERT_NE(list, std::string::npos);
        int first = 0;
        std::sscanf(out.c_str() + list + 4, "%d", &first);
        if (iwgt == 1)
            EXPECT_GT(first, ni);
        else
            EXPECT_LE(first, nd);
    }
}

TEST_F(GmcZeroth, EnergyTablesFromTheEffectiveHamiltonian) {
    // The two reference energies and the five second-order blocks are set here; the effective
    // Hamiltonian is diag(E) + (S + S^T)/2 of the block sum S.
    const double e1 = -40.0, e2 = -39.9;
    struct Case {
        std::string words;
        double factor;
        const char* unit;
        bool given;    // GSENE(1) set
        double digit;  // half the last printed digit
    };
    const Case cases[] = {
        {"CEXCEN=cm-1", 219474.63, " cm-1", false, 5e-6},     {"CEXCEN=KCAL", 627.51, " kcal/mol", false, 0.05},
        {"CEXCEN=kJ", 2625.5, " kJ/mol", false, 5e-4},        {"CEXCEN=KJ/MOL", 2625.5, " kJ/mol", false, 5e-4},
        {"CEXCEN=EV", 27.2114, " eV", false, 5e-8},           {"CEXCEN=HARTREE", 27.2114, " eV", false, 5e-8},
        {"GSENE(1)=-40.05,-40.3", 27.2114, " eV", true, 5e-8}};
    for (const Case& c : cases) {
        run("KSTATE(1)=1,1 " + c.words);
        std::vector<double> cv(size_t(OSGMCPT.ndet) * 2), e(2);
        // The file holds the CI vectors followed by the energies. The vectors are read and written
        // back unchanged and the two energies replaced by known ones, so that the tables can be
        // worked out by hand.
        seqrew(OSLUN.ei1);
        os_val_read(OSLUN.ei1, int64_t(cv.size()), cv.data());
        e = {e1, e2};
        seqrew(OSLUN.ei1);
        os_val_write(OSLUN.ei1, int64_t(cv.size()), cv.data());
        os_val_write(OSLUN.ei1, 2, e.data());
        // State 2 falls below state 1 in second order: the sort keeps the main characters.
        std::vector<double> hef(20, 0.0);
        // The 0-based index is b + 2a + 4k for two states. The two elements of block 4 differ, so
        // the symmetrized coupling is (0.002 + 0.004)/2 = 0.003.
        hef[0 + 2 * 0 + 4 * 2] = -0.01;  // block 3, (1,1)
        hef[1 + 2 * 1 + 4 * 0] = -0.15;  // block 1, (2,2)
        hef[1 + 2 * 0 + 4 * 3] = 0.002;  // block 4, (2,1)
        hef[0 + 2 * 1 + 4 * 3] = 0.004;  // block 4, (1,2)
        seqrew(OSLUN.hef);
        os_val_write(OSLUN.hef, 20, hef.data());
        OsResults r;
        os_get_energies(r);
        const double h11 = e1 - 0.01, h22 = e2 - 0.15, h12 = 0.003;
        // Eigenvalues of a symmetric 2 by 2 matrix. With h11 = -40.01 and h22 = -40.05, mid is
        // -40.03 and half about 0.0202, so the roots are about -40.0098 and -40.0502.
        const double mid = 0.5 * (h11 + h22), half = std::sqrt(0.25 * (h11 - h22) * (h11 - h22) + h12 * h12);
        EXPECT_NEAR(r.heff[1], h12, 1e-14);
        EXPECT_NEAR(r.ept[0], mid + half, 1e-12) << c.words;  // state 1's character, the upper root
        EXPECT_NEAR(r.ept[1], mid - half, 1e-12);
        // Of the two columns of v, the first has the larger component on reference state 1,
        // although its energy is the higher one.
        EXPECT_GT(std::fabs(r.v[0]), std::fabs(r.v[2]));
        const std::string out = output();
        const size_t at = out.rfind(c.given ? " *** Excitation energies *** (for input E(GS))"
                                            : " Excitation energies (invalid if E(1)/=E(GS)):");
        ASSERT_NE(at, std::string::npos) << c.words;
        // With given ground-state energies both states get a row; otherwise state 1 is the zero
        // point and the rows start with state 2.
        const int first = c.given ? 1 : 2;
        size_t line = at;
        for (int skip = 0; skip < 4; ++skip) line = out.find('\n', line) + 1;
        for (int i = first; i <= 2; ++i) {
            const std::string row = out.substr(line, out.find('\n', line) - line);
            line = out.find('\n', line) + 1;
            // GSENE gives -40.05 as the ground-state energy for the reference and -40.3 for the
            // second order. State 1 then lies 0.05 hartree above the first, which is 1.360570 eV.
            const double dref = c.given ? e[size_t(i - 1)] + 40.05 : e2 - e1;
            const double dpt = c.given ? r.ept[size_t(i - 1)] + 40.3 : r.ept[1] - r.ept[0];
            int state = 0;
            double a = 0, b = 0;
            ASSERT_EQ(std::sscanf(row.c_str(), "%d E(REF-CI)= %lf", &state, &a), 2) << row;
            const size_t second = row.find("E(GMC-QDPT2)=");
            ASSERT_NE(second, std::string::npos) << row;
            // 13 is the length of the label found above, so the scan starts right at the number.
            std::sscanf(row.c_str() + second + 13, "%lf", &b);
            EXPECT_EQ(state, i);
            EXPECT_NEAR(a, dref * c.factor, c.digit * 1.01) << row;
            EXPECT_NEAR(b, dpt * c.factor, c.digit * 1.01) << row;
            EXPECT_NE(row.find(std::string(c.unit) + "   E(GMC-QDPT2)="), std::string::npos) << row;
        }
    }
}

TEST_F(GmcTerms, LeftOutTermsArePrintedWithTheEnergies) {
    for (const char* extra : {"KROT=.FALSE.", "KROT=.FALSE. THRDE=10.0"}) {
        prepare(extra);
        os_make_graphi();
        os_sort_mcqdpt();
        OsTerms t;
        OsZeroth back;
        os_mcqdptx(t, back);
        // The count of left-out terms also goes to global state, as os_get_energies gets only r
        // and prints it from there.
        EXPECT_EQ(OSGMCPT.ndrop, t.dropped);
        OsResults r;
        os_get_energies(r);
        const bool drops = std::string(extra).find("THRDE") != std::string::npos;
        if (drops)
            EXPECT_GT(t.dropped, 0);
        else
            EXPECT_EQ(t.dropped, 0);
        char line[128];
        std::snprintf(line, sizeof line, " Second-order terms left out (|de| <= THRDE or |V/de| >= THRHDE) =%12lld\n",
                      static_cast<long long>(t.dropped));
        EXPECT_NE(output().find(line), std::string::npos) << line;
    }
}

TEST_F(GmcTerms, TwoExternalBatchBelowOneStops) {
    prepare("KROT=.FALSE.");
    os_make_graphi();
    os_sort_mcqdpt();
    // Free words for the two-external work arrays and not one batch of V (Nloc*Nint^2 words).
    const int64_t s2 = int64_t(nc - ni) * ni * ni, nh = 2 * na - OSGLOBAL.nelact;
    // For one state this is 3 * 32 + 10 words, 18 from the larger of the two table sizes, and the
    // larger of two determinant counts.
    const int64_t work = 3 * s2 + 10 * z.nst + std::max<int64_t>(3 * (nh + 2) * (nh + 1) / 2, 2 * (nh + 1)) +
                         std::max(OSGMCPT.ndion[1], OSGMCPT.ndion[0]);
    // One word short of a batch: V for a single t needs 2 * 4 * 4 = 32 words and 31 are left, so
    // the batch length kbuf comes out as 0.
    const int64_t keep = work + int64_t(nc - ni) * ni * ni - 1;
    getfm(gotfm() - keep);
    set_unit_stream(6, stderr);
    OsTerms t;
    OsZeroth back;
    EXPECT_EXIT(os_mcqdptx(t, back), ::testing::ExitedWithCode(911 & 255),
                "\\*\\*\\* Error stop in sub.os_mcqdptx \\*\\*\\*\n kbuf =         0");
}

}  // namespace
}  // namespace korvid
