// The ORMAS space: its determinants against an enumeration of every string pair with the space
// limits, the sigma vectors, diagonal, spins, spin-flip symmetry and one-particle density against
// the Hamiltonian, S^2 and E(p,q) built here in second quantisation over spin orbitals (projected
// onto the space), and the limits the space checker derives.
#include "ci/ormas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/ormas_internal.h"
#include "core/blas.h"
#include "core/format.h"
#include "core/run.h"

using namespace korvid;

namespace {

// Packed position, counted from 1, of a pair in a lower triangle, the same for either order of the
// arguments: tri(3, 2) = tri(2, 3) = 3 + 2 = 5. Callers subtract 1 to index a vector.
inline int tri(int i, int j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }
// Irreps are numbered from 1, the totally symmetric one, and multiply as the exclusive or of their
// zero-based numbers: 3 and 4 give (2 ^ 3) + 1 = 2. An irrep times itself is 1, so a doubly
// occupied orbital does not change a determinant's symmetry.
int irrep_product(int a, int b) { return ((a - 1) ^ (b - 1)) + 1; }

// Real integrals in packed triangles: h1 over orbital pairs i >= j, h2 over pairs of such pairs ij
// >= kl, both reached through tri(). Seven orbitals give 28 pairs and 28 * 29 / 2 = 406
// two-electron elements.
struct Integrals {
    std::vector<double> h1, h2;
};
// Builds symmetry-adapted random integrals: an element whose irreps do not multiply to 1 stays
// zero. Random numbers are drawn for the allowed elements alone, so the values depend on the
// orbital irreps in `os` as well as on the seed.
Integrals random_integrals(const std::vector<int32_t>& os, unsigned seed) {
    const int n = int(os.size()), p = n * (n + 1) / 2;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Integrals in{std::vector<double>(size_t(p), 0.0), std::vector<double>(size_t(p) * (p + 1) / 2, 0.0)};
    // The diagonal is shifted by -2i, which spreads the orbital energies: orbital 1 lies between
    // -3 and -1, orbital 2 between -5 and -3.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            if (os[size_t(i - 1)] == os[size_t(j - 1)]) in.h1[size_t(tri(i, j) - 1)] = (i == j ? -2.0 * i : 0) + u(rng);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= k; ++l) {
                    const int ij = tri(i, j), kl = tri(k, l);
                    // (ij|kl) and (kl|ij) share one packed element. Without this skip the second
                    // visit would draw again and overwrite the first value.
                    if (kl > ij) continue;
                    const int g = irrep_product(irrep_product(os[size_t(i - 1)], os[size_t(j - 1)]),
                                                irrep_product(os[size_t(k - 1)], os[size_t(l - 1)]));
                    // Elements of the form (ii|kk) get a positive offset of 0.5, so the
                    // Coulomb-like part outweighs the random part of at most 0.3.
                    if (g == 1) in.h2[size_t(tri(ij, kl) - 1)] = (i == j && k == l ? 0.5 : 0.0) + 0.3 * u(rng);
                }
    return in;
}

// Removes the electron in spin orbital q, a bit number from 0, and returns the sign of the
// operation. An empty orbital returns 0 and leaves d as it was. The sign is -1 for an odd number
// of electrons below q: in binary 1011, q = 1 has one below it, so the result is -1 and d becomes
// 1001.
double annihilate(uint64_t& d, int q) {
    if (!((d >> q) & 1)) return 0.0;
    const int below = std::popcount(d & ((uint64_t(1) << q) - 1));
    d &= ~(uint64_t(1) << q);
    return below % 2 ? -1.0 : 1.0;
}
// Counterpart of annihilate(): 0 for an orbital already filled, else the sign from the electrons
// below p. Creating p = 2 in binary 1001 gives -1 and 1101. After annihilating q = 1 in 1011 the
// two signs multiply to +1, the sign of the replacement 1 -> 2. Both functions must count from the
// same end, or products of operators get wrong signs.
double create(uint64_t& d, int p) {
    if ((d >> p) & 1) return 0.0;
    const int below = std::popcount(d & ((uint64_t(1) << p) - 1));
    d |= uint64_t(1) << p;
    return below % 2 ? -1.0 : 1.0;
}

// A partition: orbitals, electrons, irreps, the first orbital of each space and its limits.
struct Case {
    const char* name;
    int n, na, nb, ngen, istsym;
    // Orbitals count from 1, and mstart has one entry more than there are spaces, the last being n
    // + 1, so that space i spans mstart[i] to mstart[i + 1] - 1. The limits mine and maxe count
    // alpha and beta electrons together.
    std::vector<int32_t> orbsym, mstart, mine, maxe;
};

// The first case puts orbitals 1-3 in one space with 4 to 6 electrons and orbitals 4-7 in another
// with 0 to 2. Equal and unequal alpha and beta counts both occur, as the spin-flip checks apply
// to equal counts alone. The single-space case has limits equal to its electron count, so they
// exclude nothing.
const Case CASES[] = {
    {"CISD-like, C2V, 3+3 in 7", 7, 3, 3, 2, 1, {1, 3, 1, 4, 1, 4, 3}, {1, 4, 8}, {4, 0}, {6, 2}},
    {"three spaces, C2V B2, 3+2 in 7", 7, 3, 2, 2, 4, {1, 4, 1, 3, 1, 2, 4}, {1, 3, 5, 8}, {2, 0, 0}, {4, 3, 2}},
    {"three spaces, C1, 2+2 in 6", 6, 2, 2, 1, 1, {1, 1, 1, 1, 1, 1}, {1, 2, 4, 7}, {1, 1, 0}, {2, 3, 1}},
    {"four spaces, D2H, 3+3 in 8",
     8,
     3,
     3,
     3,
     1,
     {1, 6, 7, 8, 1, 2, 5, 6},
     {1, 3, 5, 7, 9},
     {2, 1, 0, 0},
     {4, 3, 2, 2}},
    {"one space, C2, 3+1 in 6", 6, 3, 1, 1, 2, {1, 2, 1, 2, 2, 1}, {1, 7}, {4}, {4}},
};

// The tables and space of a case, with the space limits checked and derived as a run does.
struct Built {
    OrTables t;
    std::unique_ptr<OrSpace> sp;
    std::vector<uint64_t> masks;  // of each determinant position
    // Inverse of masks: from a determinant's bits to its position. A mask that is absent here lies
    // outside the space, which is how the reference sums project.
    std::map<uint64_t, int64_t> where;
};

// Derives the limits, makes the tables and the space, then asks the space for the strings of each
// position. The masks recorded here are the link between the ordering of the tested code and the
// second-quantised references below.
void build(const Case& c, Built& b) {
    const int ns = int(c.mine.size());
    // mine and maxe are copies because the checker may tighten them in place. The case keeps its
    // limits as given, which enumerate() needs for an independent answer.
    std::vector<int32_t> norb(static_cast<size_t>(ns)), mine = c.mine, maxe = c.maxe, mina(static_cast<size_t>(ns)),
                                                        maxa(static_cast<size_t>(ns)), minb(static_cast<size_t>(ns)),
                                                        maxb(static_cast<size_t>(ns));
    for (int i = 0; i < ns; ++i) norb[size_t(i)] = c.mstart[size_t(i + 1)] - c.mstart[size_t(i)];
    // This has to precede maktabs(), which takes the per-spin limits filled in here along with the
    // adjusted total limits.
    fccheck(6, false, ns, norb.data(), mine.data(), maxe.data(), mina.data(), maxa.data(), minb.data(), maxb.data(),
            c.na, c.nb);
    maktabs(6, false, ns, c.na, c.nb, c.mstart.data(), mina.data(), maxa.data(), minb.data(), maxb.data(), mine.data(),
            maxe.data(), c.orbsym.data(), c.n, c.ngen, c.istsym, true, b.t);
    b.sp = std::make_unique<OrSpace>(b.t);
    b.masks.assign(size_t(b.t.nci), 0);
    std::vector<int32_t> sa(size_t(c.na) + 1), sb(size_t(c.nb) + 1);
    for (int64_t p = 0; p < b.t.nci; ++p) {
        b.sp->strings_of(p, sa.data(), sb.data());
        uint64_t d = 0;
        // Alpha orbital o becomes bit o - 1 and beta orbital o bit n + o - 1. With n = 6, alpha
        // string 1,3 and beta string 2,5 set bits 0, 2, 7 and 10.
        for (int k = 0; k < c.na; ++k) d |= uint64_t(1) << (sa[size_t(k)] - 1);
        for (int k = 0; k < c.nb; ++k) d |= uint64_t(1) << (c.n + sb[size_t(k)] - 1);
        b.masks[size_t(p)] = d;
        b.where[d] = p;
    }
}

// Every determinant of the case by brute force: all pairs of strings whose space counts keep the
// limits as given and whose irrep is the state's.
std::vector<uint64_t> enumerate(const Case& c) {
    std::vector<uint64_t> out;
    const int n = c.n, ns = int(c.mine.size());
    // Runs through 2^n alpha patterns times 2^n beta patterns, 65536 pairs for the largest case of
    // 8 orbitals, so more orbitals soon make this costly.
    for (uint64_t a = 0; a < (uint64_t(1) << n); ++a) {
        if (std::popcount(a) != c.na) continue;
        for (uint64_t b = 0; b < (uint64_t(1) << n); ++b) {
            if (std::popcount(b) != c.nb) continue;
            int sym = 1;
            // The determinant's irrep is the product over its occupied spin orbitals, started from
            // the identity 1.
            for (int o = 0; o < n; ++o) {
                if ((a >> o) & 1) sym = irrep_product(sym, c.orbsym[size_t(o)]);
                if ((b >> o) & 1) sym = irrep_product(sym, c.orbsym[size_t(o)]);
            }
            if (sym != c.istsym) continue;
            bool ok = true;
            for (int i = 0; i < ns && ok; ++i) {
                int e = 0;
                // Both strings are counted together, since the limits are on the total occupation
                // of a space and not on each spin.
                for (int o = c.mstart[size_t(i)]; o < c.mstart[size_t(i + 1)]; ++o)
                    e += int((a >> (o - 1)) & 1) + int((b >> (o - 1)) & 1);
                ok = e >= c.mine[size_t(i)] && e <= c.maxe[size_t(i)];
            }
            // Same bit layout as the masks from build(), so the two lists can be compared directly
            // once sorted.
            if (ok) out.push_back(a | (b << n));
        }
    }
    return out;
}

// P op P over the space: the matrix (nci x nci) of the one- and two-electron Hamiltonian.
std::vector<double> hamiltonian(const Case& c, const Built& b, const Integrals& in) {
    // Applies the operator to each determinant of the space in turn and collects the results as a
    // column, stored column-major: row + nd * column. The full sums over orbitals and spins are
    // slow but use none of the code under test except the numbering of the determinants.
    const int n = c.n;
    const int64_t nd = b.t.nci;
    std::vector<double> h(size_t(nd * nd), 0.0);
    // Results outside the space are dropped here, which is the left-hand projection. The test on x
    // matters too: after a failed operator d may be only partly changed, and its bits could still
    // match a determinant.
    auto add = [&](int64_t col, uint64_t d, double x) {
        auto it = b.where.find(d);
        if (x != 0 && it != b.where.end()) h[size_t(it->second + nd * col)] += x;
    };
    for (int64_t j = 0; j < nd; ++j) {
        const uint64_t d0 = b.masks[size_t(j)];
        // sg picks the spin block of the mask, 0 for alpha and 1 for beta, by shifting the bit by
        // n. The one-electron operator conserves spin, so both operators use the same sg.
        for (int sg = 0; sg < 2; ++sg)
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    uint64_t d = d0;
                    double x = annihilate(d, sg * n + q - 1);
                    if (x != 0) x *= create(d, sg * n + p - 1);
                    add(j, d, x * in.h1[size_t(tri(p, q) - 1)]);
                }
        for (int sg = 0; sg < 2; ++sg)
            for (int tg = 0; tg < 2; ++tg)
                for (int p = 1; p <= n; ++p)
                    for (int q = 1; q <= n; ++q)
                        for (int r = 1; r <= n; ++r)
                            for (int s = 1; s <= n; ++s) {
                                const double g = in.h2[size_t(tri(tri(p, q), tri(r, s)) - 1)];
                                if (g == 0.0) continue;
                                // Each operator string must start again from the original
                                // determinant, because the helpers change d in place.
                                uint64_t d = d0;
                                // The product p+ r+ s q acts from the right: q goes first, then s,
                                // r and p. Keeping this order gives the exchange terms their sign,
                                // and with equal spins q = s vanishes because the second removal
                                // finds the orbital empty.
                                double x = annihilate(d, sg * n + q - 1);
                                if (x != 0) x *= annihilate(d, tg * n + s - 1);
                                if (x != 0) x *= create(d, tg * n + r - 1);
                                if (x != 0) x *= create(d, sg * n + p - 1);
                                // The half makes up for the unrestricted sums, which meet each
                                // interaction as (pq|rs) and again as (rs|pq).
                                add(j, d, 0.5 * g * x);
                            }
    }
    return h;
}

// <c|S^2|c> / <c|c> in second quantisation.
double s_squared(const Case& c, const Built& b, const double* v) {
    // Uses S^2 = Sz^2 + Sz + S-S+. Its diagonal part is the same for each determinant: 3 alpha and
    // 1 beta give sz = 1 and 1 + 1 = 2, which is S(S+1) of a triplet, for which S-S+ adds nothing.
    const int n = c.n;
    const double sz = 0.5 * (c.na - c.nb);
    double num = 0, norm = 0;
    for (int64_t j = 0; j < b.t.nci; ++j) {
        norm += v[j] * v[j];
        num += (sz * sz + sz) * v[j] * v[j];
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) {
                uint64_t d = b.masks[size_t(j)];
                // S+ acts first and moves the electron of orbital q from beta to alpha, then S-
                // moves that of orbital p from alpha to beta. The orbital occupations are
                // unchanged in total, so the result keeps its irrep and space counts and stays in
                // the space; the intermediate has one alpha too many and must not be looked up.
                double x = annihilate(d, n + q - 1);
                if (x != 0) x *= create(d, q - 1);
                if (x != 0) x *= annihilate(d, p - 1);
                if (x != 0) x *= create(d, n + p - 1);
                auto it = b.where.find(d);
                if (x != 0 && it != b.where.end()) num += x * v[it->second] * v[j];
            }
    }
    // Dividing by the norm lets callers pass unnormalised vectors. A zero vector would give 0/0.
    return num / norm;
}

// The vector is not normalised, so tests that need a unit norm scale it themselves. A fixed seed
// makes a failure repeatable.
std::vector<double> random_vector(int64_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> c(static_cast<size_t>(n));
    for (double& x : c) x = u(rng);
    return c;
}

TEST(OrmasSpace, DeterminantsAreThoseOfTheLimits) {
    for (const Case& c : CASES) {
        Built b;
        build(c, b);
        // Sorting removes the dependence on the position order, and as repeated masks are kept, a
        // duplicate determinant fails the comparison just as a missing one does.
        std::vector<uint64_t> want = enumerate(c), got = b.masks;
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.name;  // every position a different determinant of the space
        // The group walkers: each group's position is its place in the walk.
        const int ns = b.t.nspace;
        std::vector<int32_t> occ(static_cast<size_t>(ns)), work(static_cast<size_t>(ns)),
            target(static_cast<size_t>(ns));
        for (int g = 1; g <= b.t.nga; ++g) {
            // Groups count from 1 and occa holds ns occupations for each, so group 3 of a
            // two-space case starts at element 4.
            std::copy_n(b.t.occa.begin() + size_t(g - 1) * ns, ns, target.begin());
            // positco() hands its answer back through this argument, which is reset to 0 for each
            // target.
            int32_t index = 0;
            positco(occ.data(), ns, c.na, b.t.maxa.data(), b.t.mina.data(), work.data(), target.data(), index);
            EXPECT_EQ(index, g) << c.name;
        }
    }
}

TEST(OrmasSpace, SigmaAndDiagonalAreTheProjectedHamiltonian) {
    unsigned seed = 11;
    for (const Case& c : CASES) {
        Built b;
        build(c, b);
        const Integrals in = random_integrals(c.orbsym, seed++);
        const std::vector<double> h = hamiltonian(c, b, in);
        const int64_t nd = b.t.nci;
        std::vector<double> diag(static_cast<size_t>(nd));
        // The diagonal takes the integrals directly and is checked before prepare() is called.
        b.sp->diagonal(in.h1.data(), in.h2.data(), diag.data());
        for (int64_t p = 0; p < nd; ++p) EXPECT_NEAR(diag[size_t(p)], h[size_t(p + nd * p)], 1e-12) << c.name;
        // sigma() gets no integrals of its own, so prepare() has to come before it with the same
        // set that built h.
        b.sp->prepare(in.h1.data(), in.h2.data());
        const int nv = 3;
        const std::vector<double> cv = random_vector(nd * nv, seed++);
        std::vector<double> s(size_t(nd * nv)), one(static_cast<size_t>(nd));
        const int32_t parity[3] = {0, 1, 0};
        b.sp->sigma(cv.data(), s.data(), nv, parity);
        // The second vector alone must give the same product as it does within the block of three.
        // It is passed here with the first parity entry, 0, while in the block it has 1.
        b.sp->sigma(cv.data() + nd, one.data(), 1, parity);
        // The alpha-beta integral matrices formed a few rows at a time give the same vectors.
        std::vector<double> rows(size_t(nd * nv));
        // Set after the first two products, so just the call below works in blocks of 5; the
        // result is held to the same reference as the default.
        b.sp->gblock = 5;
        b.sp->sigma(cv.data(), rows.data(), nv, parity);
        for (int v = 0; v < nv; ++v)
            for (int64_t i = 0; i < nd; ++i) {
                double want = 0;
                // Plain matrix-vector product with the column-major h, the reference for all three
                // sigma results.
                for (int64_t j = 0; j < nd; ++j) want += h[size_t(i + nd * j)] * cv[size_t(j + nd * v)];
                EXPECT_NEAR(s[size_t(i + nd * v)], want, 1e-11) << c.name << " vector " << v << " row " << i;
                EXPECT_NEAR(rows[size_t(i + nd * v)], want, 1e-11) << c.name << " row blocks, vector " << v;
                if (v == 1) {
                    EXPECT_NEAR(one[size_t(i)], want, 1e-11) << c.name;
                }
            }
    }
}

TEST(OrmasSpace, SpinsAndSpinFlipSymmetryOfEigenvectors) {
    unsigned seed = 40;
    for (const Case& c : CASES) {
        Built b;
        build(c, b);
        const int64_t nd = b.t.nci;
        // The spin of an arbitrary vector is its <S^2>.
        const std::vector<double> r = random_vector(nd, seed++);
        // spins() returns S itself and not S(S+1), so the comparison converts it: an expectation
        // value of 2 corresponds to s = 1. For a mixed-spin vector s need not be a multiple of one
        // half.
        double s = 0;
        b.sp->spins(r.data(), 1, &s);
        EXPECT_NEAR(s * (s + 1), s_squared(c, b, r.data()), 1e-10) << c.name;
        // Eigenvectors of the projected Hamiltonian are spin eigenfunctions; with equal counts
        // C(b, a) = (-1)^S C(a, b), so symmetrising with their own spin keeps them and with the
        // other parity removes them.
        const Integrals in = random_integrals(c.orbsym, seed++);
        std::vector<double> h = hamiltonian(c, b, in), w(static_cast<size_t>(nd));
        // LAPACK needs at least 3n - 1 words of workspace here, which 4n + 64 covers for any n.
        const int n = int(nd), lwork = 4 * n + 64;
        std::vector<double> work(static_cast<size_t>(lwork));
        int info = 0;
        // Overwrites h with the eigenvectors, one per column and in ascending order of eigenvalue,
        // so the matrix itself is gone after this call.
        dsyev_("V", "U", &n, h.data(), &n, w.data(), work.data(), &lwork, &info);
        ASSERT_EQ(info, 0);
        for (int k = 0; k < std::min(n, 4); ++k) {
            const double* v = h.data() + int64_t(k) * nd;
            double sk = 0;
            b.sp->spins(v, 1, &sk);
            const double s2 = s_squared(c, b, v);
            EXPECT_NEAR(sk * (sk + 1), s2, 1e-9) << c.name << " root " << k;
            // A pure spin state has S a multiple of one half; rounding 2S and halving gives the
            // nearest such value.
            EXPECT_NEAR(sk, std::round(sk * 2) / 2, 1e-6) << c.name << " root " << k;
            // Exchanging the alpha and beta strings leads back into the space only when both hold
            // the same number of electrons.
            if (c.na != c.nb) continue;
            // S is an integer here, and the added 0.3 keeps a value such as 0.9999999 from being
            // truncated to 0.
            const int spin = int(sk + 0.3);
            std::vector<double> keep(v, v + nd), other(v, v + nd);
            b.sp->symmetrize(keep.data(), spin);
            // Raising the spin by one flips the sign (-1)^S, so the vector should cancel against
            // its flipped image.
            b.sp->symmetrize(other.data(), spin + 1);
            double dk = 0, no = 0;
            for (int64_t i = 0; i < nd; ++i) dk = std::max(dk, std::fabs(keep[size_t(i)] - v[i]));
            for (int64_t i = 0; i < nd; ++i) no = std::max(no, std::fabs(other[size_t(i)]));
            EXPECT_LT(dk, 1e-10) << c.name << " root " << k;
            EXPECT_LT(no, 1e-10) << c.name << " root " << k;
        }
    }
}

// Compares the packed density with a sum over single replacements in both spins. The vector is
// left unnormalised, as both sides scale with its squared norm.
TEST(OrmasSpace, OneParticleDensityIsTheExpectationOfTheReplacements) {
    unsigned seed = 70;
    for (const Case& c : CASES) {
        Built b;
        build(c, b);
        const int64_t nd = b.t.nci;
        const int n = c.n;
        const std::vector<double> v = random_vector(nd, seed++);
        std::vector<double> den(static_cast<size_t>(n * (n + 1) / 2));
        masdm1(*b.sp, v.data(), den.data());
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q) {
                double want = 0;
                for (int64_t j = 0; j < nd; ++j)
                    for (int sg = 0; sg < 2; ++sg) {
                        uint64_t d = b.masks[size_t(j)];
                        double x = annihilate(d, sg * n + q - 1);
                        if (x != 0) x *= create(d, sg * n + p - 1);
                        auto it = b.where.find(d);
                        if (x != 0 && it != b.where.end()) want += x * v[it->second] * v[j];
                    }
                EXPECT_NEAR(den[size_t(tri(p, q) - 1)], want, 1e-11) << c.name << " " << p << "," << q;
            }
    }
}

// The averaged two-particle density of two vectors: <E(ij) E(kl)> against second quantisation, and
// its working forms rebuild the averaged energy from the integrals.
TEST(OrmasSpace, TwoParticleDensityAndTheEnergyItRebuilds) {
    unsigned seed = 90;
    for (const Case& c : CASES) {
        Built b;
        build(c, b);
        const int64_t nd = b.t.nci;
        const int n = c.n;
        const int64_t n2 = int64_t(n) * n;
        std::vector<double> v = random_vector(2 * nd, seed++);
        // Both vectors are scaled to unit norm, so that with weights adding up to 1 the results
        // are true state averages. They need not be orthogonal, as no cross terms between them
        // enter.
        for (int k = 0; k < 2; ++k) {
            double norm = 0;
            for (int64_t i = 0; i < nd; ++i) norm += v[size_t(i + nd * k)] * v[size_t(i + nd * k)];
            for (int64_t i = 0; i < nd; ++i) v[size_t(i + nd * k)] /= std::sqrt(norm);
        }
        const double w[2] = {0.75, 0.25};
        std::vector<double> gam(static_cast<size_t>(n2)), g2(static_cast<size_t>(n2 * n2));
        ormas_two_density(*b.sp, v.data(), 2, w, gam.data(), g2.data());
        // <E(ij) E(kl)>: E(kl) may leave the space, so the reference goes through every determinant.
        auto ee = [&](int i, int j, int k, int l) {
            double x = 0;
            for (int vv = 0; vv < 2; ++vv)
                for (int64_t p = 0; p < nd; ++p)
                    for (int sg = 0; sg < 2; ++sg)
                        for (int tg = 0; tg < 2; ++tg) {
                            uint64_t d = b.masks[size_t(p)];
                            // E(kl) acts first, then E(ij). Only the final determinant is looked
                            // up; a check after the first pair would lose the contributions that
                            // pass through determinants outside the space.
                            double f = annihilate(d, tg * n + l - 1);
                            if (f != 0) f *= create(d, tg * n + k - 1);
                            if (f != 0) f *= annihilate(d, sg * n + j - 1);
                            if (f != 0) f *= create(d, sg * n + i - 1);
                            auto it = b.where.find(d);
                            if (f != 0 && it != b.where.end())
                                x += w[vv] * f * v[size_t(it->second + nd * vv)] * v[size_t(p + nd * vv)];
                        }
            return x;
        };
        double worst = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j)
                for (int k = 1; k <= n; ++k)
                    for (int l = 1; l <= n; ++l) {
                        // The first index pair is the slow one, with i running fastest inside it,
                        // while in the second pair l runs fastest. For n = 6, the element i,j,k,l
                        // = 2,1,1,3 is at 1 * 36 + 2 = 38.
                        const double got = g2[size_t((int64_t(j - 1) * n + i - 1) * n2 + int64_t(k - 1) * n + l - 1)];
                        worst = std::max(worst, std::fabs(got - ee(i, j, k, l)));
                    }
        EXPECT_LT(worst, 1e-11) << c.name;
        const Integrals in = random_integrals(c.orbsym, seed++);
        const std::vector<double> h = hamiltonian(c, b, in);
        // The averaged energy straight from the projected Hamiltonian, sum of w <v|H|v>, which
        // does not involve the densities.
        double want = 0;
        for (int vv = 0; vv < 2; ++vv)
            for (int64_t i = 0; i < nd; ++i)
                for (int64_t j = 0; j < nd; ++j)
                    want += w[vv] * v[size_t(i + nd * vv)] * h[size_t(i + nd * j)] * v[size_t(j + nd * vv)];
        const int64_t np = int64_t(n) * (n + 1) / 2;
        std::vector<double> d1(static_cast<size_t>(np)), d2(static_cast<size_t>(np * (np + 1) / 2));
        // Turns the square densities into packed ones that match the integral layout. The energy
        // below is a plain dot product over the packed elements, so the forms must already contain
        // the factors for off-diagonal pairs and the one half of the two-electron term.
        det_density_forms(n, gam.data(), g2.data(), d1.data(), d2.data());
        double e = 0;
        for (int64_t k = 0; k < np; ++k) e += d1[size_t(k)] * in.h1[size_t(k)];
        for (int64_t k = 0; k < np * (np + 1) / 2; ++k) e += d2[size_t(k)] * in.h2[size_t(k)];
        EXPECT_NEAR(e, want, 1e-10) << c.name;
    }
}

// The density in parts (the determinants p with p mod nproc = me), as the processes of the MCSCF
// Hessian form it: the parts sum to the undivided density, and no part is the whole.
TEST(OrmasSpace, TwoParticleDensityPartsSumToTheWhole) {
    unsigned seed = 105;
    for (const Case& c : CASES) {
        Built b;
        build(c, b);
        const int64_t nd = b.t.nci;
        const int64_t n2 = int64_t(c.n) * c.n;
        std::vector<double> v = random_vector(2 * nd, seed++);
        const double w[2] = {0.6, 0.4};
        std::vector<double> gam(static_cast<size_t>(n2)), g2(static_cast<size_t>(n2 * n2));
        ormas_two_density(*b.sp, v.data(), 2, w, gam.data(), g2.data());
        for (int nproc = 2; nproc <= 4; ++nproc) {
            // With fewer determinants than processes, some part would have no determinant at all.
            if (nd < nproc) continue;
            std::vector<double> sg(gam.size(), 0.0), sG(g2.size(), 0.0), pg(gam.size()), pG(g2.size());
            double part_off = 0;
            for (int me = 0; me < nproc; ++me) {
                // The same buffers serve each part, so a call has to replace their contents;
                // adding to them would count earlier parts again in the sums.
                ormas_two_density(*b.sp, v.data(), 2, w, pg.data(), pG.data(), me, nproc);
                double off = 0;
                // Adds the part to the running sum and, in the same pass, records how far this
                // part alone is from the whole.
                for (size_t e = 0; e < pG.size(); ++e) sG[e] += pG[e], off = std::max(off, std::fabs(pG[e] - g2[e]));
                for (size_t e = 0; e < pg.size(); ++e) sg[e] += pg[e];
                part_off = std::max(part_off, off);
            }
            double worst = 0;
            for (size_t e = 0; e < g2.size(); ++e) worst = std::max(worst, std::fabs(sG[e] - g2[e]));
            for (size_t e = 0; e < gam.size(); ++e) worst = std::max(worst, std::fabs(sg[e] - gam[e]));
            EXPECT_LT(worst, 1e-12) << c.name << " in " << nproc << " parts";
            EXPECT_GT(part_off, 1e-6) << c.name << ": a part of " << nproc << " holds the whole density";
        }
    }
}

// The reference weight: the determinants of the first alpha and the first beta group (the most
// electrons in the first space), the whole vector when there is one space.
TEST(OrmasSpace, ReferenceWeight) {
    unsigned seed = 120;
    for (const Case& c : CASES) {
        Built b;
        build(c, b);
        const int64_t nd = b.t.nci;
        std::vector<double> v = random_vector(nd, seed++);
        double norm = 0, want = 0;
        for (double x : v) norm += x * x;
        // With unit norm the weight is a fraction between 0 and 1.
        for (double& x : v) x /= std::sqrt(norm);
        for (int64_t p = 0; p < nd; ++p)
            if (b.sp->alpha().grp[size_t(b.sp->alpha_of(p))] == 1 && b.sp->beta().grp[size_t(b.sp->beta_of(p))] == 1)
                want += v[size_t(p)] * v[size_t(p)];
        // The result is left in the global FCCWFN and is overwritten by the next case, so it is
        // read straight after the call.
        refwe(v.data(), b.t);
        EXPECT_NEAR(FCCWFN.refwt, want, 1e-14) << c.name;
        if (c.mine.size() == 1) {
            EXPECT_NEAR(FCCWFN.refwt, 1.0, 1e-14) << c.name;
        }
    }
}

// The derived limits of the space checker: redundant limits tightened, per-spin limits.
TEST(OrmasCheck, RedundantLimitsAndPerSpinLimits) {
    struct Row {
        const char* name;
        int na, nb;
        std::vector<int32_t> norb, mine, maxe, want_mine, want_maxe, mina, maxa, minb, maxb;
    };
    const Row rows[] = {
        // 2 electrons above the minima: the virtual space can hold at most 2.
        {"cisd", 4, 4, {4, 8}, {6, 0}, {8, 4}, {6, 0}, {8, 2}, {2, 0}, {4, 2}, {2, 0}, {4, 2}},
        // the other spaces hold at most 3 of 8: the first keeps at least 5.
        {"minimum raised",
         4,
         4,
         {4, 1, 1},
         {0, 0, 0},
         {8, 2, 1},
         {5, 0, 0},
         {8, 2, 1},
         {2, 0, 0},
         {4, 1, 1},
         {2, 0, 0},
         {4, 1, 1}},
        // nothing to adjust; open shells split the per-spin limits.
        {"high spin", 3, 1, {2, 3}, {1, 1}, {3, 3}, {1, 1}, {3, 3}, {0, 1}, {2, 3}, {0, 0}, {1, 1}},
    };
    for (const Row& r : rows) {
        const int ns = int(r.norb.size());
        // mine and maxe go in as given and come back adjusted, so copies are passed and the row
        // stays intact.
        std::vector<int32_t> mine = r.mine, maxe = r.maxe, mina(static_cast<size_t>(ns)), maxa(static_cast<size_t>(ns)),
                             minb(static_cast<size_t>(ns)), maxb(static_cast<size_t>(ns));
        fccheck(6, false, ns, r.norb.data(), mine.data(), maxe.data(), mina.data(), maxa.data(), minb.data(),
                maxb.data(), r.na, r.nb);
        EXPECT_EQ(mine, r.want_mine) << r.name;
        EXPECT_EQ(maxe, r.want_maxe) << r.name;
        EXPECT_EQ(mina, r.mina) << r.name;
        EXPECT_EQ(maxa, r.maxa) << r.name;
        EXPECT_EQ(minb, r.minb) << r.name;
        EXPECT_EQ(maxb, r.maxb) << r.name;
    }
}

}  // namespace
