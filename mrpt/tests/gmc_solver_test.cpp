// The reference CI over the alpha and beta strings against the Hamiltonian and S^2 applied to the
// determinants directly (creation and annihilation operators on bit strings), on an ORMAS space
// that is not a complete active space, with random integrals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "mrpt/tests/gmc_fixture.h"

namespace korvid {
namespace {

using testing_gmc::GmcFixture;

// a+_k or a_k on a bit string in place; false when the result vanishes. The sign is the parity
// of the occupied spin orbitals below k.
bool apply(uint64_t& det, int k, bool create, double& sign) {
    // Spin orbital k counts from 1, so bit k - 1 holds it. Annihilating k = 3 in det = 0b0101
    // finds one occupied orbital below, so the sign flips and det becomes 0b0001.
    const uint64_t bit = uint64_t(1) << (k - 1);
    // Creating in an occupied orbital or annihilating in an empty one gives zero. A failing call
    // changes neither det nor sign, but earlier calls of the same chain have already acted, so
    // callers work on a copy and drop it on false.
    if (create == ((det & bit) != 0)) return false;
    if (std::popcount(det & (bit - 1)) % 2) sign = -sign;
    det ^= bit;
    return true;
}

// Holds a reference space, its determinants and random integrals, and applies H and S^2 to the bit
// strings one operator at a time. The tests compare these slow results with the solver's by index,
// so both must keep the determinants in the same order.
class GmcSolver : public GmcFixture {
  protected:
    int n = 4;                   // active orbitals
    std::vector<double> h, eri;  // h(p,q), (pq|rs), p fastest
    std::vector<uint64_t> dets;  // reference determinants as bit strings, in list order

    double& H1(int p, int q) { return h[size_t(p - 1 + n * (q - 1))]; }
    double& ERI(int p, int q, int r, int s) {
        return eri[size_t((p - 1) + n * ((q - 1) + n * ((r - 1) + n * (s - 1))))];
    }
    // Spin orbital of orbital p with spin s (1 alpha, 2 beta).
    int so(int p, int s) { return OSSOMO.map[size_t(s)][size_t(p)]; }

    void SetUp() override {
        GmcFixture::SetUp();
        // Orbitals 1-2 with two to four electrons, orbitals 3-4 with at most two: 4 electrons.
        build({1, 1, 1, 1, 1}, 6, 1,
              " $GMCPT NMOCOR=1 NMOACT=4 REFTYP=ORMAS NSPACE=2 MSTART(1)=2,4 MINE(1)=2,0 MAXE(1)=4,2 $END\n");
    }

    // The reference space of a deck over these orbital irreps, electrons and multiplicity, its
    // determinants as bit strings, and random integrals over its active orbitals.
    void build(const std::vector<int>& irreps, int ne, int mult, const std::string& deck) {
        // The order matters: n comes from the deck just read, the tables are made from the list
        // ref that os_make_ref fills, and dets is taken from the bits that os_make_tables returns.
        molecule(irreps, ne, mult);
        read(deck, 0);
        n = OSGLOBAL.nmoact;
        std::vector<int32_t> parents, ref, pos, bits;
        os_make_graph();
        os_make_ref(parents, ref);
        os_make_tables(ref, pos, bits);
        os_make_graph0();
        dets.clear();
        // Each determinant takes two 32-bit words, the low one first. The cast to uint32_t before
        // widening keeps a set top bit of the signed word from spreading into the upper half.
        for (int i = 0; i < OSGMCPT.ndet; ++i)
            dets.push_back(uint64_t(uint32_t(bits[size_t(2 * i)])) |
                           (uint64_t(uint32_t(bits[size_t(2 * i + 1)])) << 32));
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> u(-0.5, 0.5);
        h.assign(size_t(n * n), 0.0);
        eri.assign(size_t(n * n * n * n), 0.0);
        const auto& sym = OSSOMO.sym;
        auto irrep = [&](int p) { return sym[size_t(so(p, 1))]; };
        // Pairs of different irrep stay zero, and both triangles get the same number. The diagonal
        // is lowered by 2p, so for p = 3 it lies between -6.5 and -5.5, clear of its neighbours.
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q)
                if (irrep(p) == irrep(q)) H1(p, q) = H1(q, p) = u(gen) - (p == q ? 2.0 * p : 0.0);
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q)
                for (int r = 1; r <= n; ++r)
                    for (int s = 1; s <= r; ++s) {
                        // Compares the compound indices of the two pairs so that each integral is
                        // drawn once: (21|22) has 2 < 3 and is skipped, since (22|21) is drawn and
                        // copied to it below.
                        if (p * (p - 1) / 2 + q < r * (r - 1) / 2 + s) continue;
                        // An integral can differ from zero only when the product of its four
                        // irreps is totally symmetric, tested here as a zero XOR. Skipped elements
                        // keep the zero from assign.
                        if ((irrep(p) ^ irrep(q) ^ irrep(r) ^ irrep(s)) != 0) continue;
                        const double v = 0.3 * u(gen) + (p == q && r == s ? 0.5 : 0.0);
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
    }

    // Gives the 0-based place in the list, or -1 for a determinant outside the reference space.
    // Callers drop the contribution of such a determinant, which projects the operator onto the
    // space.
    int position(uint64_t d) {
        for (size_t i = 0; i < dets.size(); ++i)
            if (dets[i] == d) return int(i);
        return -1;
    }

    // The matrix of sum h_pq E_pq + 1/2 sum (pq|rs) (E_pq E_rs - delta_qr E_ps) over the list.
    std::vector<double> hamiltonian() {
        const size_t nd = dets.size();
        std::vector<double> m(nd * nd, 0.0);
        for (size_t j = 0; j < nd; ++j) {
            // Column j collects H acting on determinant j. Only the end product is looked up: a
            // determinant between two operators may lie outside the space and still count, which
            // matters because the space is not complete.
            auto add = [&](uint64_t d, double v) {
                const int i = position(d);
                if (i >= 0) m[size_t(i) + nd * j] += v;
            };
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q)
                    for (int s1 = 1; s1 <= 2; ++s1) {
                        uint64_t d = dets[j];
                        double sg = 1;
                        if (!apply(d, so(q, s1), false, sg) || !apply(d, so(p, s1), true, sg)) continue;
                        double one = H1(p, q);
                        // The delta_qr E_ps part is a one-electron operator. Summed over its
                        // shared index it lowers h(p,q) by half the sum of (pr|rq), so the
                        // two-electron loop below can use plain products E_pq E_rs.
                        for (int r = 1; r <= n; ++r) one -= 0.5 * ERI(p, r, r, q);
                        add(d, sg * one);
                    }
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q)
                    for (int r = 1; r <= n; ++r)
                        for (int s = 1; s <= n; ++s)
                            for (int s1 = 1; s1 <= 2; ++s1)
                                for (int s2 = 1; s2 <= 2; ++s2) {
                                    uint64_t d = dets[j];
                                    double sg = 1;
                                    // E_rs acts before E_pq, so the order is a_s, a+_r, a_q, a+_p.
                                    // Each excitation has a spin of its own and keeps the number
                                    // of alpha and beta electrons.
                                    if (!apply(d, so(s, s2), false, sg) || !apply(d, so(r, s2), true, sg) ||
                                        !apply(d, so(q, s1), false, sg) || !apply(d, so(p, s1), true, sg))
                                        continue;
                                    add(d, sg * 0.5 * ERI(p, q, r, s));
                                }
        }
        return m;
    }

    // S^2 = S-S+ + Sz + Sz^2 on vector v.
    std::vector<double> s2(const std::vector<double>& v) {
        const size_t nd = dets.size();
        std::vector<double> y(nd, 0.0);
        for (size_t j = 0; j < nd; ++j) {
            // Twice Sz is the number of alpha minus beta electrons. For two unpaired alpha
            // electrons sz2 = 2 and m = 1, and m + m^2 = 2 is S(S + 1) of a triplet.
            int sz2 = 0;
            for (int p = 1; p <= n; ++p)
                sz2 += int((dets[j] >> (so(p, 1) - 1)) & 1u) - int((dets[j] >> (so(p, 2) - 1)) & 1u);
            const double m = sz2 / 2.0;
            y[j] += (m + m * m) * v[j];
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    // S+ turns the beta electron of orbital q into alpha, then S- turns the alpha
                    // electron of orbital p into beta. With p = q the determinant comes back to
                    // itself; otherwise two singly occupied orbitals exchange their spins.
                    uint64_t d = dets[j];
                    double sg = 1;
                    // S+ = sum a+_alpha a_beta, then S- = sum a+_beta a_alpha.
                    if (!apply(d, so(q, 2), false, sg) || !apply(d, so(q, 1), true, sg) ||
                        !apply(d, so(p, 1), false, sg) || !apply(d, so(p, 2), true, sg))
                        continue;
                    const int i = position(d);
                    if (i >= 0) y[size_t(i)] += sg * v[j];
                }
        }
        return y;
    }

    // The integrals in the form the solver takes.
    void solver_integrals(std::vector<double>& hp, std::vector<double>& g) {
        // The solver takes the one-electron part with the sum over (pr|rq) already folded in and
        // the two-electron part with its factor 1/2, the same split as in hamiltonian().
        hp = h;
        g = eri;
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q)
                for (int r = 1; r <= n; ++r) hp[size_t(p - 1 + n * (q - 1))] -= 0.5 * ERI(p, r, r, q);
        for (double& x : g) x *= 0.5;
    }
};

TEST_F(GmcSolver, SigmaAndDiagonal) {
    const int nd = OSGMCPT.ndet;
    // The determinants of 2Sz = 0 with at least two of the four electrons in orbitals 1-2.
    int want = 0;
    // Each string has one choice with no electron in orbitals 1-2, four with one and one with two.
    // Of the 36 pairs, 1 + 4 + 4 = 9 have fewer than two electrons there, which leaves 27.
    for (uint32_t a = 0; a < 16; ++a)
        for (uint32_t b = 0; b < 16; ++b)
            if (std::popcount(a) == 2 && std::popcount(b) == 2 && std::popcount(a & 3u) + std::popcount(b & 3u) >= 2)
                ++want;
    ASSERT_EQ(nd, want);
    const std::vector<double> ref = hamiltonian();
    std::vector<double> hp, g, d;
    solver_integrals(hp, g);
    std::vector<double> unit(size_t(nd) * nd, 0.0), sigma(size_t(nd) * nd);
    // The step nd + 1 runs along the diagonal. H applied to the unit matrix is H itself, so sigma
    // can be compared with ref element by element.
    for (int i = 0; i < nd; ++i) unit[size_t(i) * (nd + 1)] = 1.0;
    os_davidson_sigma(nd, unit.data(), sigma.data(), hp, g);
    for (int i = 0; i < nd * nd; ++i) EXPECT_NEAR(sigma[size_t(i)], ref[size_t(i)], 1e-12) << i;
    os_davidson_diag(d, hp, g);
    for (int i = 0; i < nd; ++i) EXPECT_NEAR(d[size_t(i)], ref[size_t(i) * (nd + 1)], 1e-12) << i;
}

// The string-driven products on spaces whose determinants are not a product of alpha and beta
// string sets (several string classes, blocks missing), with orbital symmetry and with Sz = 1:
// H and S^2 applied to the unit vectors, single elements, and the weighted densities of two
// states, against the operators applied to the bit strings.
TEST_F(GmcSolver, StringProductsAndDensitiesOnSeveralSpaces) {
    struct Case {
        const char* what;
        std::vector<int> irreps;
        int ne, mult;
        std::string deck;
    };
    const std::vector<Case> cases = {
        {"ORMAS, two spaces", {1, 1, 1, 1, 1}, 6, 1,
         " $GMCPT NMOCOR=1 NMOACT=4 REFTYP=ORMAS NSPACE=2 MSTART(1)=2,4 MINE(1)=2,0 MAXE(1)=4,2 $END\n"},
        {"MRX singles of two parents, C2v orbitals", {1, 1, 1, 3, 1, 4, 1}, 8, 1,
         " $GMCPT NMOCOR=1 NMOACT=6 NPDET=2 NEXCIT=1 $END\n $PDET\n 222000\n 220200\n $END\n"},
        {"MRX singles and doubles of one parent, five empty orbitals", {1, 1, 1, 1, 1, 1, 1, 1}, 6,
         1, " $GMCPT NMOCOR=1 NMOACT=7 NPDET=1 NEXCIT=2 $END\n $PDET\n 2200000\n $END\n"},
        {"ORMAS triplet, Sz = 1", {1, 1, 1, 1, 1}, 6, 3,
         " $GMCPT NMOCOR=1 NMOACT=4 REFTYP=ORMAS NSPACE=2 MSTART(1)=2,4 MINE(1)=1,0 MAXE(1)=4,3 MULT=3 $END\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts on a fresh fixture. The first TearDown ends the one from the test's own
        // SetUp, and gtest takes down the last one after the test.
        GmcFixture::TearDown();
        GmcFixture::SetUp();
        build(c.irreps, c.ne, c.mult, c.deck);
        const int nd = OSGMCPT.ndet;
        ASSERT_GT(nd, 8);
        const std::vector<double> ref = hamiltonian();
        std::vector<double> hp, g, d;
        solver_integrals(hp, g);
        std::vector<double> unit(size_t(nd) * nd, 0.0), y(size_t(nd) * nd), s2y(size_t(nd) * nd);
        for (int i = 0; i < nd; ++i) unit[size_t(i) * (nd + 1)] = 1.0;
        os_str_sigma(nd, unit.data(), y.data(), hp, g);
        os_str_diag(d, hp, g);
        os_str_setup(hp, g);
        os_str_s2(nd, unit.data(), s2y.data());
        double big = 0;
        for (int j = 0; j < nd; ++j) {
            const std::vector<double> col(unit.begin() + size_t(j) * nd, unit.begin() + size_t(j + 1) * nd);
            const std::vector<double> want = s2(col);
            for (int i = 0; i < nd; ++i) {
                const size_t x = size_t(i) + size_t(j) * nd;
                EXPECT_NEAR(y[x], ref[x], 1e-12) << i << " " << j;
                EXPECT_NEAR(os_str_hij(i + 1, j + 1), ref[x], 1e-12) << i << " " << j;
                EXPECT_NEAR(s2y[x], want[size_t(i)], 1e-12) << i << " " << j;
                // Keeps the largest off-diagonal element, because a nearly diagonal Hamiltonian
                // would let wrong couplings pass unnoticed.
                if (i != j) big = std::max(big, std::fabs(ref[x]));
            }
            EXPECT_NEAR(d[size_t(j)], ref[size_t(j) * (nd + 1)], 1e-12) << j;
        }
        EXPECT_GT(big, 0.05);  // the space couples
        // The same products a few vectors at a time, as the Davidson solver asks for them: every
        // row width of the unrolled kernels, the later products on the operators kept from the
        // first one.
        for (int j0 = 0, nv = 1; j0 < nd; j0 += nv, nv = nv % 7 + 1) {
            const int m = std::min(nv, nd - j0);
            std::vector<double> yc(size_t(nd) * m);
            os_str_sigma(m, unit.data() + size_t(j0) * nd, yc.data(), hp, g, j0 > 0);
            for (int k = 0; k < m; ++k)
                for (int i = 0; i < nd; ++i)
                    EXPECT_NEAR(yc[size_t(i) + size_t(k) * nd], ref[size_t(i) + size_t(j0 + k) * nd], 1e-12)
                        << i << " " << j0 + k;
        }
        // Densities of two random states with weights 0.7 and 0.3.
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> cv(size_t(nd) * 2);
        for (double& v : cv) v = u(gen);
        const double w[2] = {0.7, 0.3};
        std::vector<double> dm, gm;
        os_str_density(2, cv.data(), w, dm, gm);
        std::vector<double> dw(size_t(n) * n, 0.0), gw(size_t(n) * n * n * n, 0.0);
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < nd; ++j) {
                // The weight goes in once, with the source coefficient; the target coefficient
                // below stays unweighted.
                const double cj = w[k] * cv[size_t(j) + size_t(k) * nd];
                for (int p = 1; p <= n; ++p)
                    for (int q = 1; q <= n; ++q)
                        for (int s1 = 1; s1 <= 2; ++s1) {
                            uint64_t t = dets[size_t(j)];
                            double sg = 1;
                            if (!apply(t, so(q, s1), false, sg) || !apply(t, so(p, s1), true, sg)) continue;
                            const int i = position(t);
                            // A determinant outside the list has coefficient zero in the state, so
                            // leaving it out loses nothing.
                            if (i >= 0) dw[size_t(p - 1 + n * (q - 1))] += sg * cj * cv[size_t(i) + size_t(k) * nd];
                        }
                for (int p = 1; p <= n; ++p)
                    for (int q = 1; q <= n; ++q)
                        for (int r = 1; r <= n; ++r)
                            for (int s = 1; s <= n; ++s)
                                for (int s1 = 1; s1 <= 2; ++s1)
                                    for (int s2 = 1; s2 <= 2; ++s2) {
                                        // a+_p a+_r a_s a_q, the rightmost first.
                                        uint64_t t = dets[size_t(j)];
                                        double sg = 1;
                                        // Both annihilators act before both creators, so this is
                                        // not the product E_pq E_rs of hamiltonian(): with q = s
                                        // and equal spins the second annihilation fails and the
                                        // element gets nothing.
                                        if (!apply(t, so(q, s1), false, sg) || !apply(t, so(s, s2), false, sg) ||
                                            !apply(t, so(r, s2), true, sg) || !apply(t, so(p, s1), true, sg))
                                            continue;
                                        const int i = position(t);
                                        if (i >= 0)
                                            gw[size_t((p - 1) + n * ((q - 1) + n * ((r - 1) + n * (s - 1))))] +=
                                                sg * cj * cv[size_t(i) + size_t(k) * nd];
                                    }
            }
        double gbig = 0;
        for (size_t x = 0; x < dw.size(); ++x) EXPECT_NEAR(dm[x], dw[x], 1e-12) << x;
        for (size_t x = 0; x < gw.size(); ++x) {
            EXPECT_NEAR(gm[x], gw[x], 1e-12) << x;
            gbig = std::max(gbig, std::fabs(gw[x]));
        }
        EXPECT_GT(gbig, 0.1);
    }
}

TEST_F(GmcSolver, SpinAndProjection) {
    const int nd = OSGMCPT.ndet;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(size_t(nd) * 2);
    for (double& x : v) x = u(gen);
    double s[2];
    os_s2_calc(2, v.data(), s);
    for (int k = 0; k < 2; ++k) {
        const std::vector<double> col(v.begin() + k * nd, v.begin() + (k + 1) * nd);
        const std::vector<double> y = s2(col);
        double vy = 0, vv = 0;
        for (int i = 0; i < nd; ++i) vy += col[size_t(i)] * y[size_t(i)], vv += col[size_t(i)] * col[size_t(i)];
        // The returned value solves S(S + 1) = <S^2>: for <S^2> = 2 it is sqrt(2.25) - 0.5 = 1.
        // The random vector is not normalized, hence the division by vv.
        EXPECT_NEAR(s[k], std::sqrt(vy / vv + 0.25) - 0.5, 1e-12);
        EXPECT_GT(s[k], 0.05);  // a random vector mixes spins
    }
    // The projection leaves singlets: S^2 v = 0.
    os_s2_proj(2, v.data());
    for (int k = 0; k < 2; ++k) {
        const std::vector<double> col(v.begin() + k * nd, v.begin() + (k + 1) * nd);
        const std::vector<double> y = s2(col);
        double norm = 0, res = 0;
        for (int i = 0; i < nd; ++i) norm += col[size_t(i)] * col[size_t(i)], res += y[size_t(i)] * y[size_t(i)];
        // The projection works in place and can shrink the vector. The lower bound excludes a
        // vector projected to nothing, for which res / norm would say nothing about its spin.
        EXPECT_GT(norm, 1e-3);
        EXPECT_LT(std::sqrt(res / norm), 1e-10);
    }
    os_s2_calc(2, v.data(), s);
    EXPECT_NEAR(s[0], 0.0, 1e-7);
    EXPECT_NEAR(s[1], 0.0, 1e-7);
}

// Root following between solves: the saved target states (coefficients above 0.001, by bit
// string) pick the current roots of largest overlap; two states that pick one root fall back to
// taking the best root still free, with the warning.
TEST_F(GmcSolver, RootFollowingByOverlap) {
    const int nd = OSGMCPT.ndet;
    // The vectors below use determinants 0 to 6, so dense() needs at least seven places per state.
    ASSERT_GE(nd, 7);
    using Vec = std::vector<std::pair<int, double>>;  // (determinant, coefficient)
    // Against e0 the overlaps of a and d are 0.8 and 0.6, and against c both are zero, so both
    // states want root 1. small5 lies wholly below the limit: nothing of it is saved, and e5 in
    // second place is not picked although it is the same determinant.
    const Vec a{{0, 0.8}, {1, 0.6}}, b{{2, 1.0}}, c{{3, 0.6}, {4, -0.8}}, d{{0, 0.6}, {1, -0.8}},
        minus_a{{0, -0.8}, {1, -0.6}}, e0{{0, 1.0}}, e5{{5, 1.0}}, e6{{6, 1.0}}, small5{{5, 0.0009}};
    struct Case {
        const char* what;
        std::vector<Vec> saved, roots;
        std::vector<int> flags;  // the roots flagged as target states, ascending
        bool fallback;
    };
    const std::vector<Case> cases = {
        {"same order", {a, b}, {a, b, c}, {1, 2}, false},
        {"both states moved up", {a, b}, {c, b, a}, {2, 3}, false},
        {"the sign of a root does not matter", {a}, {c, minus_a}, {2}, false},
        {"two states choose one root", {a, d}, {e0, c}, {1, 2}, true},
        {"coefficients up to 0.001 are not saved", {small5}, {e6, e5}, {1}, false},
    };
    auto dense = [&](const std::vector<Vec>& vs) {
        std::vector<double> v(size_t(nd) * vs.size(), 0.0);
        for (size_t k = 0; k < vs.size(); ++k)
            for (auto [i, x] : vs[k]) v[size_t(i) + k * size_t(nd)] = x;
        return v;
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        OSGMCPT.nst = int32_t(t.saved.size());
        OSGMCPT.nmax = int32_t(t.roots.size());
        const std::vector<double> saved = dense(t.saved), roots = dense(t.roots);
        os_mxovlp_save(saved.data());
        // The output grows from case to case, so only the text after this mark belongs to the
        // pick.
        const size_t before = output().size();
        os_mxovlp_pick(roots.data());
        std::vector<int> flags;
        // kstate is indexed from 1 and tells which roots are targets, not which saved state took
        // which root. For the roots {c, b, a} the flags are 2 and 3, and root 1 must be clear.
        for (int k = 1; k <= OSGMCPT.nmax; ++k)
            if (OSGMCPT.kstate[size_t(k)]) flags.push_back(k);
        EXPECT_EQ(flags, t.flags);
        const std::string printed = output().substr(before);
        EXPECT_NE(printed.find("Maximum overlap sorting to previous solution(s):"), std::string::npos);
        EXPECT_EQ(printed.find("Maximum overlap sorting failed.") != std::string::npos, t.fallback) << printed;
        EXPECT_EQ(printed.find("Semi-maximum overlap sorting:") != std::string::npos, t.fallback);
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// One operator string (right to left: ops[0] acts first), its labels in entry order.
struct Op {
    int k;
    bool create;
};

// Builds the walk tables of one ORMAS space and works out what an operator string does to an
// occupation. entry() is the reference for the list routines; it depends on pos, which SetUp fills
// through os_make_tables.
class GmcLists : public GmcFixture {
  protected:
    std::vector<int32_t> ref, pos, bits;
    void SetUp() override {
        GmcFixture::SetUp();
        molecule({1, 1, 1, 1, 1}, 6);
        read(" $GMCPT NMOCOR=1 NMOACT=4 REFTYP=ORMAS NSPACE=2 MSTART(1)=2,4 MINE(1)=2,0 MAXE(1)=4,2 $END\n", 0);
        std::vector<int32_t> parents;
        os_make_graph();
        os_make_ref(parents, ref);
        os_make_tables(ref, pos, bits);
        os_make_graph0();
        os_make_graphx();
    }
    // The entry of an operator string on occ, or nothing when it leaves the reference space.
    bool entry(std::vector<int32_t> occ, const std::vector<Op>& ops, int32_t& signed_j) {
        double sign = 1;
        for (const Op& o : ops) {
            int32_t& x = occ[size_t(o.k - 1)];
            if (o.create == (x != 0)) return false;
            int below = 0;
            for (int k = 1; k < o.k; ++k) below += occ[size_t(k - 1)];
            if (below % 2) sign = -sign;
            x = o.create ? 1 : 0;
        }
        // There are three ways out of the reference: the wrong Sz, no walk for the occupation, or
        // a walk that is not in the list, for which pos is 0. Positions count from 1, so the sign
        // of signed_j is free to carry the phase.
        if (os_det_sz2(occ.data()) != OSGLOBAL.nsz2) return false;
        int32_t w = 0;
        os_occ2det(w, occ.data(), 0);
        if (w <= 0 || pos[size_t(w - 1)] == 0) return false;
        signed_j = sign > 0 ? pos[size_t(w - 1)] : -pos[size_t(w - 1)];
        return true;
    }
};

using ListFn = void (*)(int32_t, int32_t&, int32_t, int32_t*, const int32_t*, int32_t*);

TEST_F(GmcLists, EveryStringKindAgainstOperatorsAppliedInTurn) {
    const int n = OSGLOBAL.nso;
    struct Kind {
        const char* what;
        ListFn fn;
        // space is the electron count of the source relative to the reference, so a+p has -1 and
        // as aq has 2. width is the number of labels plus one for the signed position.
        int space, width;
        // The expected strings of a source occupation, in list order: labels and operators.
        std::function<void(const std::vector<int32_t>&, std::vector<std::pair<std::vector<int32_t>, std::vector<Op>>>&)>
            strings;
    };
    auto occupied = [n](const std::vector<int32_t>& o, bool occ) {
        std::vector<int> v;
        for (int k = 1; k <= n; ++k)
            if ((o[size_t(k - 1)] != 0) == occ) v.push_back(k);
        return v;
    };
    const std::vector<Kind> kinds = {
        {"a+p", os_make_cc_p, -1, 2,
         [&](const auto& o, auto& out) {
             for (int p : occupied(o, false)) out.push_back({{p}, {{p, true}}});
         }},
        {"aq", os_make_cc_q, 1, 2,
         [&](const auto& o, auto& out) {
             for (int q : occupied(o, true)) out.push_back({{q}, {{q, false}}});
         }},
        {"a+p aq", os_make_cc_pq, 0, 3,
         [&](const auto& o, auto& out) {
             for (int q : occupied(o, true)) {
                 // Once q is annihilated it is empty too, so p = q is allowed. It comes last: with
                 // empty orbitals 2 and 4 and q = 3, p runs 2, 4, 3.
                 std::vector<int> ps = occupied(o, false);
                 ps.push_back(q);
                 for (int p : ps) out.push_back({{p, q}, {{q, false}, {p, true}}});
             }
         }},
        {"a+p a+r", os_make_cc_pr, -2, 3,
         [&](const auto& o, auto& out) {
             // a+r acts first, so r leads the operators while the labels keep the order p, r. The
             // condition p < r takes each pair once.
             for (int r : occupied(o, false))
                 for (int p : occupied(o, false))
                     if (p < r) out.push_back({{p, r}, {{r, true}, {p, true}}});
         }},
        {"a+p a+r as", os_make_cc_prs, -1, 4,
         [&](const auto& o, auto& out) {
             for (int s : occupied(o, true)) {
                 // Pairs are ordered by place in e, not by number. For empty orbitals 2 and 5 and
                 // s = 3, the pairs (p, r) are (2, 5), (2, 3), (5, 3), so s can come back as r but
                 // not as p.
                 std::vector<int> e = occupied(o, false);
                 e.push_back(s);
                 for (size_t ir = 0; ir < e.size(); ++ir)
                     for (size_t ip = 0; ip < ir; ++ip)
                         out.push_back({{e[ip], e[ir], s}, {{s, false}, {e[ir], true}, {e[ip], true}}});
             }
         }},
        {"a+r as aq", os_make_cc_rsq, 1, 4,
         [&](const auto& o, auto& out) {
             for (int q : occupied(o, true))
                 for (int s : occupied(o, true)) {
                     if (s >= q) continue;
                     std::vector<int> rs = occupied(o, false);
                     // The new electron may refill either emptied orbital, q before s in the list
                     // order.
                     rs.push_back(q);
                     rs.push_back(s);
                     for (int r : rs) out.push_back({{r, s, q}, {{q, false}, {s, false}, {r, true}}});
                 }
         }},
        {"as aq", os_make_cc_sq, 2, 3,
         [&](const auto& o, auto& out) {
             for (int q : occupied(o, true))
                 for (int s : occupied(o, true))
                     if (s < q) out.push_back({{s, q}, {{q, false}, {s, false}}});
         }},
    };
    // The capacity counts entries, and the widest entry has four words, hence the factor 4 in the
    // size of list.
    const int32_t capacity = 4 * n * n * n;
    std::vector<int32_t> list(static_cast<size_t>(capacity) * 4), work(static_cast<size_t>(n));
    for (const Kind& k : kinds) {
        const int32_t dim = OSGRAPH.ndpt[size_t(k.space + 2)];
        ASSERT_GT(dim, 0) << k.what;
        int total = 0;
        for (int32_t w = 1; w <= dim; ++w) {
            // Starting at -1 makes a routine that does not set the count fail the size check.
            int32_t count = -1;
            k.fn(capacity, count, w, list.data(), pos.data(), work.data());
            std::vector<int32_t> o(static_cast<size_t>(n));
            os_det2occx(w, o.data(), k.space);
            EXPECT_EQ(work, o) << k.what;
            std::vector<std::pair<std::vector<int32_t>, std::vector<Op>>> strings;
            k.strings(o, strings);
            std::vector<int32_t> want;
            for (const auto& [labels, ops] : strings) {
                int32_t j = 0;
                if (!entry(o, ops, j)) continue;
                want.insert(want.end(), labels.begin(), labels.end());
                want.push_back(j);
            }
            // Fatal on a mismatch, because the next check builds a vector from count * width words
            // of the list.
            ASSERT_EQ(count * k.width, int(want.size())) << k.what << " walk " << w;
            EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + count * k.width), want) << k.what;
            total += count;
        }
        // An empty list matches an empty want, so each kind must yield an entry for at least one
        // walk.
        EXPECT_GT(total, 0) << k.what;
    }
}

TEST_F(GmcLists, ReferenceReplacementsAndTheCapacityStop) {
    // Every occupied q of a reference determinant gives (q, q, +J) in the a+p aq list.
    const int n = OSGLOBAL.nso;
    std::vector<int32_t> list(static_cast<size_t>(3 * n * n)), work(static_cast<size_t>(n)),
        occ(static_cast<size_t>(n));
    // The first determinant of the list has position 1. Annihilating and recreating an occupied q
    // returns the same determinant without a sign change, so each such entry has to end in +1.
    os_det2occ(ref[0], occ.data(), 0);
    int32_t w = 0;
    os_occ2detx(w, occ.data(), 0);
    int32_t count = 0;
    os_make_cc_pq(n * n, count, w, list.data(), pos.data(), work.data());
    int diagonal = 0;
    for (int e = 0; e < count; ++e)
        if (list[size_t(3 * e)] == list[size_t(3 * e + 1)]) {
            EXPECT_EQ(list[size_t(3 * e + 2)], 1);
            ++diagonal;
        }
    EXPECT_EQ(diagonal, OSGLOBAL.nelact);
    // The replacements of a reference determinant without the symmetry condition.
    int32_t nosc = 0;
    os_make_cc0_pq_oscstr(nosc, ref[0], list.data(), pos.data());
    int found = 0;
    for (int e = 0; e < nosc; ++e)
        if (list[size_t(3 * e)] == list[size_t(3 * e + 1)]) {
            EXPECT_EQ(list[size_t(3 * e + 2)], 1);
            ++found;
        }
    EXPECT_EQ(found, OSGLOBAL.nelact);
    // A list longer than its room ends the run through the abnormal stop, with the text.
    set_unit_stream(6, stderr);
    // The capacity of one entry is too small for a determinant with several occupied orbitals. An
    // exit status keeps the low eight bits, so 911 arrives as 911 - 3 * 256 = 143. The death test
    // reads stderr, hence the redirection of unit 6 before it.
    EXPECT_EXIT(os_make_cc_pq(1, count, w, list.data(), pos.data(), work.data()), ::testing::ExitedWithCode(911 & 255),
                "numelm>numpq");
}

}  // namespace
}  // namespace korvid
