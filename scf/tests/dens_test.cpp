// Density matrices, the transformation tables of p, d, f, g functions, and the symmetrisation of
// a skeleton Fock matrix (C2v, with an L shell and a d shell) against the build over all integrals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "core/frames.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "scf/off_forms.h"
#include "scf/scf.h"
#include "scf/tests/ints_fixture.h"
#include "core/ecp.h"
#include "integrals/ecp.h"
#include "integrals/relativistic.h"
#include "integrals/tests/shell_fixture.h"

using namespace korvid;
using namespace korvid::scftest;

namespace {

// Every element is the sum over the orbitals in their order (empty ones add exact zeros), so the
// result equals the plain loop to the last bit, also across the blocks of orbitals taken together
// and the register tiles of the larger orders (rows and columns left over at the edges).
TEST(Density, SumOverOccupiedOrbitals) {
    struct Case {
        int n, m, ldv;
    };
    for (const Case c :
         {Case{5, 3, 7}, Case{6, 6, 6}, Case{4, 0, 4}, Case{1, 2, 1}, Case{90, 79, 93}, Case{40, 70, 41},
          Case{203, 150, 207}, Case{64, 9, 64}}) {
        SCOPED_TRACE(c.n * 100 + c.m);
        std::mt19937 rng(c.n + 10 * c.m);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> v(size_t(c.ldv) * std::max(c.m, 1)), occ(std::max(c.m, 1));
        for (double& x : v) x = u(rng);
        for (double& x : occ) x = 1 + u(rng);
        for (int k = 3; k < c.m; k += 5) occ[k] = 0;
        std::vector<double> d(c.n * (c.n + 1) / 2, 7.0);
        dmtx(d.data(), v.data(), occ.data(), c.m, c.n, c.ldv);
        size_t at = 0;
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j <= i; ++j) {
                double s = 0;
                for (int k = 0; k < c.m; ++k) s += occ[k] * v[i + size_t(k) * c.ldv] * v[j + size_t(k) * c.ldv];
                EXPECT_EQ(d[at++], s);
            }
    }
}

// Cartesian powers of the 35 components (s, p, d, f, g) in the shell-table order.
constexpr int kPow[36][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                             {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                             {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4},
                             {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3}, {0, 1, 3}, {2, 2, 0}, {2, 0, 2},
                             {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};

double monomial(int c, const double* x) {
    return std::pow(x[0], kPow[c][0]) * std::pow(x[1], kPow[c][1]) * std::pow(x[2], kPow[c][2]);
}

// Operation t as a 3x3 matrix in rows (x' = t0 x + t1 y + t2 z ...).
void set_operations(const std::vector<std::array<double, 9>>& ops) {
    SYMTRY.nt = int(ops.size());
    for (size_t t = 0; t < ops.size(); ++t)
        for (int k = 0; k < 9; ++k) SYMTRY.t[9 * t + 1 + k] = ops[t][k];
    FRAME = Frame{};
}

double norm_weight(int c) {
    auto df = [](int k) {
        double r = 1;
        for (int m = 2 * k - 1; m > 1; m -= 2) r *= m;
        return r;
    };
    const int l = kPow[c][0] + kPow[c][1] + kPow[c][2];
    return std::sqrt(df(l) / (df(kPow[c][0]) * df(kPow[c][1]) * df(kPow[c][2])));
}

TEST(Transformations, TablesExpandTheImagesOfMonomials) {
    const double c3 = std::cos(2 * M_PI / 3), s3 = std::sin(2 * M_PI / 3);
    const double a = 0.3, ca = std::cos(a), sa = std::sin(a);
    set_operations({{1, 0, 0, 0, 1, 0, 0, 0, 1},
                    {c3, -s3, 0, s3, c3, 0, 0, 0, 1},
                    {1, 0, 0, 0, -1, 0, 0, 0, 1},
                    {ca, 0, sa, 0, 1, 0, -sa, 0, ca}});
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int normalised : {0, 1}) {
        OUTPUT.normf = normalised ? 0 : 1;
        OUTPUT.normp = normalised ? 0 : 1;
        trmat();
        for (int t = 1; t <= SYMTRY.nt; ++t) {
            const double* op = &SYMTRY.t[9 * (t - 1) + 1];
            const double* p = &SYMSPD.ptr[9 * (t - 1)];
            // The image of axis c is column c of the operation matrix.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[r + 3 * c], op[3 * r + c], 1e-15);
            struct Table {
                int lo, dim;
                const double* tab;
            };
            const Table tabs[] = {{5, 6, &SYMSPD.dtr[36 * (t - 1)]},
                                  {11, 10, &SYMSPD.ftr[100 * (t - 1)]},
                                  {21, 15, &SYMSPD.gtr[225 * (t - 1)]}};
            for (int trial = 0; trial < 3; ++trial) {
                const double x[3] = {u(rng), u(rng), u(rng)};
                double img[3];  // image(x_c) = sum_r P(r,c) x_r
                for (int c = 0; c < 3; ++c) img[c] = p[3 * c] * x[0] + p[3 * c + 1] * x[1] + p[3 * c + 2] * x[2];
                for (const Table& tb : tabs)
                    for (int k = 0; k < tb.dim; ++k) {
                        const int K = tb.lo + k;
                        double lhs = 0;
                        for (int r = 0; r < tb.dim; ++r) {
                            double e = tb.tab[r + tb.dim * k];
                            if (normalised) e *= norm_weight(tb.lo + r) / norm_weight(K);
                            lhs += e * monomial(tb.lo + r, x);
                        }
                        EXPECT_NEAR(lhs, monomial(K, img), 1e-13) << "t=" << t << " component " << K;
                    }
            }
        }
        // The identity gives unit tables either way.
        for (int r = 0; r < 15; ++r)
            for (int k = 0; k < 15; ++k) EXPECT_EQ(SYMSPD.gtr[r + 15 * k], r == k ? 1.0 : 0.0);
    }
    OUTPUT.normf = OUTPUT.normp = 0;
}

TEST(Transformations, PrintedOnlyWhenAskedAndOnlyByTheMaster) {
    set_operations({{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}});
    for (int master : {1, 0}) {
        PAR.maswrk = master;
        for (int nprint : {5, 7}) {
            OUTPUT.nprint = nprint;
            test::Capture cap;
            trmat();
            const std::string out = cap.text();
            const bool want = master && nprint == 5;
            EXPECT_EQ(out.find("TRANSFORMATION OF THE BASIS FUNCTIONS") != std::string::npos, want);
            EXPECT_EQ(out.find("TRANSFORMATION NUMBER   2") != std::string::npos, want);
            if (want) {
                EXPECT_NE(out.find("     X  -1.0000  0.0000  0.0000"), std::string::npos) << out;
                EXPECT_NE(out.find("  ZZXY"), std::string::npos);
            }
        }
    }
    PAR.maswrk = 1;
    OUTPUT.nprint = 7;
}

TEST(Transformations, LShellKeepsItsSComponent) {
    const double c = std::cos(0.7), s = std::sin(0.7);
    set_operations({{1, 0, 0, 0, 1, 0, 0, 0, 1}, {c, -s, 0, s, c, 0, 0, 0, 1}});
    trmat();
    Hsym& h = HSYM;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1, 1);
    double orig[5][5];
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) orig[i][j] = h.at(i, j) = u(rng);
    h.mini = h.minj = 1;
    h.maxi = h.maxj = 4;
    h.ityp = h.jtyp = 2;
    h.nop = 2;
    rhr();
    const double* p = &SYMSPD.ptr[9];
    EXPECT_EQ(h.at(1, 1), orig[1][1]);
    for (int a = 2; a <= 4; ++a) {
        double sp = 0;
        for (int r = 2; r <= 4; ++r) sp += orig[1][r] * p[(r - 2) + 3 * (a - 2)];
        EXPECT_NEAR(h.at(1, a), sp, 1e-15);
        for (int b = 2; b <= 4; ++b) {
            double pp = 0;
            for (int r = 2; r <= 4; ++r)
                for (int q = 2; q <= 4; ++q) pp += p[(r - 2) + 3 * (a - 2)] * orig[r][q] * p[(q - 2) + 3 * (b - 2)];
            EXPECT_NEAR(h.at(a, b), pp, 1e-14);
        }
    }
}

TEST(Symmetrisation, OneOperationLeavesTheMatrixAlone) {
    SYMTRY.nt = 1;
    set_basis_size(4);
    auto h = pack(random_square_sym(4, 3), 4);
    const auto before = h;
    std::vector<double> q(h.size(), 5.0);
    symh(h.data(), q.data(), IJPAIR.ia.data());
    EXPECT_EQ(0, std::memcmp(h.data(), before.data(), h.size() * sizeof(double)));
}

// A point group with its shells: operation matrices, shell types and the image of each shell.
struct Group {
    const char* name;
    std::vector<std::array<double, 9>> ops;
    std::vector<int> type;              // per shell: 1 s, 2 p or L (with first component 1), 3 d
    std::vector<int> lshell;            // per shell: 1 for an L shell
    std::vector<std::vector<int>> map;  // map[shell-1][op-1]
    std::vector<int> inverse;           // inverse[op-1]
};

// Sets up the shell table and the symmetry records; returns the basis size.
int install(const Group& g) {
    set_operations(g.ops);
    const int ns = int(g.type.size());
    NSHEL.nshell = ns;
    int next = 1;
    for (int s = 1; s <= ns; ++s) {
        const int t = g.type[s - 1];
        NSHEL.ktype[s] = t;
        NSHEL.kmin[s] = t == 1 ? 1 : (t == 2 ? (g.lshell[s - 1] ? 1 : 2) : 5);
        NSHEL.kmax[s] = t == 1 ? 1 : (t == 2 ? 4 : 10);
        NSHEL.kloc[s] = next;
        next += NSHEL.kmax[s] - NSHEL.kmin[s] + 1;
        for (size_t t2 = 0; t2 < g.ops.size(); ++t2) SYMSHL.mapshl[s][t2 + 1] = g.map[s - 1][t2];
    }
    for (size_t t = 0; t < g.ops.size(); ++t) SYMSHL.invt[t + 1] = g.inverse[t];
    OUTPUT.normf = OUTPUT.normp = 0;
    trmat();
    set_basis_size(next - 1);
    return next - 1;
}

// Matrix R of operation t on the basis: the image of function mu is sum_nu R(nu, mu) phi_nu, from
// the transformation tables (checked above against the images of monomials).
std::vector<double> representation(int n, int t) {
    std::vector<double> r(size_t(n) * n, 0.0);
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int img = SYMSHL.mapshl[s][t];
        const int mn = NSHEL.kmin[s], mx = NSHEL.kmax[s];
        for (int c = mn; c <= mx; ++c) {
            const int mu = NSHEL.kloc[s] + c - mn - 1;
            auto put = [&](int row_comp, double v) { r[(NSHEL.kloc[img] + row_comp - mn - 1) + size_t(mu) * n] = v; };
            if (c == 1) {
                put(1, 1.0);
            } else if (c <= 4) {
                for (int q = 2; q <= 4; ++q) put(q, SYMSPD.ptr[(q - 2) + 3 * (c - 2) + 9 * (t - 1)]);
            } else {
                for (int q = 5; q <= 10; ++q) put(q, SYMSPD.dtr[(q - 5) + 6 * (c - 5) + 36 * (t - 1)]);
            }
        }
    }
    return r;
}

// Applies R to one index of the tensor.
void transform_index(std::vector<double>& g, const std::vector<double>& r, int n, int which) {
    std::vector<double> out(g.size(), 0.0);
    size_t stride = 1;
    for (int k = 3; k > which; --k) stride *= n;
    for (size_t x = 0; x < g.size(); ++x) {
        const int a = int((x / stride) % n);
        if (g[x] == 0) continue;
        const size_t base = x - size_t(a) * stride;
        for (int b = 0; b < n; ++b) out[base + size_t(b) * stride] += r[b + size_t(a) * n] * g[x];
    }
    g.swap(out);
}

TEST(Symmetrisation, SkeletonBuildEqualsTheFullBuild) {
    bind_integral_files();
    SCFLINKS = ScfLinks{};
    IOFILE.is = 8;
    const double c3 = std::cos(2 * M_PI / 3), s3 = std::sin(2 * M_PI / 3);
    const Group groups[] = {
        // Water in the yz plane: O with an L shell and a d shell, two H with one s shell each.
        {"C2v",
         {{1, 0, 0, 0, 1, 0, 0, 0, 1},
          {-1, 0, 0, 0, -1, 0, 0, 0, 1},
          {1, 0, 0, 0, -1, 0, 0, 0, 1},
          {-1, 0, 0, 0, 1, 0, 0, 0, 1}},
         {2, 3, 1, 1},
         {1, 0, 0, 0},
         {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 4, 4, 3}, {4, 3, 3, 4}},
         {1, 2, 3, 4}},
        // Three-fold axis: a central L shell, three s and three p shells carried round the axis,
        // so the p components mix and the operations are not their own inverses.
        {"C3",
         {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {c3, -s3, 0, s3, c3, 0, 0, 0, 1}, {c3, s3, 0, -s3, c3, 0, 0, 0, 1}},
         {2, 1, 1, 1, 2, 2, 2},
         {1, 0, 0, 0, 0, 0, 0},
         {{1, 1, 1}, {2, 3, 4}, {3, 4, 2}, {4, 2, 3}, {5, 6, 7}, {6, 7, 5}, {7, 5, 6}},
         {1, 3, 2}},
    };
    for (const Group& grp : groups) {
        SCOPED_TRACE(grp.name);
        const int n = install(grp);
        const int nt = SYMTRY.nt;
        // Integrals and density invariant under the group: group averages of random ones.
        const Eri raw = random_eri(n, 77);
        Eri e = raw;
        std::fill(e.g.begin(), e.g.end(), 0.0);
        const auto d0 = random_square_sym(n, 78);
        std::vector<double> dsq(d0.size(), 0.0);
        for (int t = 1; t <= nt; ++t) {
            const auto r = representation(n, t);
            std::vector<double> g = raw.g;
            for (int w = 0; w < 4; ++w) transform_index(g, r, n, w);
            for (size_t x = 0; x < g.size(); ++x) e.g[x] += g[x] / nt;
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) {
                    double v = 0;
                    for (int p = 0; p < n; ++p)
                        for (int q = 0; q < n; ++q)
                            v += r[a + size_t(p) * n] * d0[p + size_t(q) * n] * r[b + size_t(q) * n];
                    dsq[a + size_t(b) * n] += v / nt;
                }
        }

        const int64_t nintmx = 50;
        write_records(8, canonical_list(e, false), nintmx, 1);
        std::vector<double> buf(nintmx);
        std::vector<int32_t> ix(2 * nintmx);
        auto d = pack(dsq, n);
        std::vector<double> full(d.size()), skel(d.size()), q(d.size());
        hstar(d.data(), full.data(), buf.data(), ix.data(), nintmx, IJPAIR.ia.data(), 1, 0);

        // Skeleton list: one shell quartet per orbit, its integrals weighted by the orbit size.
        auto canon = [](int i, int j, int k, int l) {
            if (i < j) std::swap(i, j);
            if (k < l) std::swap(k, l);
            if (std::make_pair(i, j) < std::make_pair(k, l)) {
                std::swap(i, k);
                std::swap(j, l);
            }
            return std::make_tuple(i, j, k, l);
        };
        auto range = [](int s) { return std::make_pair(NSHEL.kloc[s], NSHEL.kloc[s] + NSHEL.kmax[s] - NSHEL.kmin[s]); };
        std::vector<Quartet> list;
        const int ns = NSHEL.nshell;
        for (int I = 1; I <= ns; ++I)
            for (int J = 1; J <= I; ++J)
                for (int K = 1; K <= I; ++K)
                    for (int L = 1; L <= K; ++L) {
                        if (std::make_pair(K, L) > std::make_pair(I, J)) continue;
                        std::set<std::tuple<int, int, int, int>> orbit;
                        for (int t = 1; t <= nt; ++t) {
                            const auto& m = SYMSHL.mapshl;
                            orbit.insert(canon(m[I][t], m[J][t], m[K][t], m[L][t]));
                        }
                        if (*orbit.rbegin() != std::make_tuple(I, J, K, L)) continue;
                        const double q4 = double(orbit.size());
                        const auto [i0, i1] = range(I);
                        const auto [j0, j1] = range(J);
                        const auto [k0, k1] = range(K);
                        const auto [l0, l1] = range(L);
                        for (int i = i0; i <= i1; ++i)
                            for (int j = j0; j <= std::min(j1, I == J ? i : j1); ++j)
                                for (int k = k0; k <= k1; ++k)
                                    for (int l = l0; l <= std::min(l1, K == L ? k : l1); ++l) {
                                        const int ij = i * (i - 1) / 2 + j, kl = k * (k - 1) / 2 + l;
                                        if (I == K && J == L && kl > ij) continue;
                                        double v = q4 * e.at(i - 1, j - 1, k - 1, l - 1);
                                        if (i == j) v *= 0.5;
                                        if (k == l) v *= 0.5;
                                        if (ij == kl) v *= 0.5;
                                        if (kl > ij)
                                            list.push_back({k, l, i, j, v});
                                        else
                                            list.push_back({i, j, k, l, v});
                                    }
                    }
        write_records(8, list, nintmx, 1);
        hstar(d.data(), skel.data(), buf.data(), ix.data(), nintmx, IJPAIR.ia.data(), 1, 0);
        EXPECT_GT(max_diff(skel, full), 1e-3);  // the skeleton alone is not the answer
        symh(skel.data(), q.data(), IJPAIR.ia.data());
        EXPECT_LT(max_diff(skel, full), 1e-12);

        // A matrix that already has the symmetry comes back unchanged.
        auto again = full;
        symh(again.data(), q.data(), IJPAIR.ia.data());
        EXPECT_LT(max_diff(again, full), 1e-13);
    }
    SYMTRY.nt = 1;
}

}  // namespace

namespace korvid {
namespace {

// The ECP matrix of a C2v molecule from the symmetry-unique shell pairs and the symmetrisation
// equals the matrix of every pair, with potentials on the atom on the axis and on the two atoms
// that the operations exchange.
TEST(Symmetrisation, EcpMatrixFromUniquePairsEqualsEveryPair) {
    using testing_shells::Atom;
    using testing_shells::ShellSpec;
    const int n = testing_shells::build({{8, 0, 0, 0.1}, {1, 0, 1.45, 1.05}, {1, 0, -1.45, 1.05}},
                                        {{1, 0, {5.2, 0.9}, {0.4, 0.7}, {0.3, 0.8}},
                                         {1, 3, {0.8}, {1.0}, {}},
                                         {1, 4, {0.6}, {1.0}, {}},
                                         {2, 1, {1.3, 0.2}, {0.5, 0.6}, {}},
                                         {2, 2, {0.7}, {1.0}, {}},
                                         {3, 1, {1.3, 0.2}, {0.5, 0.6}, {}},
                                         {3, 2, {0.7}, {1.0}, {}}});
    set_operations({{1, 0, 0, 0, 1, 0, 0, 0, 1},
                    {-1, 0, 0, 0, -1, 0, 0, 0, 1},
                    {1, 0, 0, 0, -1, 0, 0, 0, 1},
                    {-1, 0, 0, 0, 1, 0, 0, 0, 1}});
    const int map[7][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 6, 6, 4}, {5, 7, 7, 5}, {6, 4, 4, 6}, {7, 5, 5, 7}};
    for (int s = 1; s <= 7; ++s)
        for (int t = 1; t <= 4; ++t) SYMSHL.mapshl[s][t] = map[s - 1][t - 1];
    for (int t = 1; t <= 4; ++t) SYMSHL.invt[t] = t;
    OUTPUT = Output{};
    trmat();
    set_basis_size(n);
    // Oxygen: local part and s, p, d projectors; hydrogens: local part and an s projector.
    ECP2 = Ecp2{};
    const double terms[][3] = {{-2.1, 1, 1.3}, {-0.8, 2, 0.45}, {6.2, 0, 3.4}, {9.1, 2, 1.1}, {3.2, 0, 1.9},
                               {2.5, 2, 0.66}, {-1.7, 0, 1.5}, {-0.6, 1, 0.9}, {1.1, 0, 2.3}};
    for (int k = 0; k < 9; ++k) ECP2.clp[k + 1] = terms[k][0], ECP2.nlp[k + 1] = int(terms[k][1]), ECP2.zlp[k + 1] = terms[k][2];
    const int ofirst[4] = {1, 3, 5, 7}, olast[4] = {2, 4, 6, 7};
    for (int c = 0; c < 4; ++c) ECP2.kfirst[1][c + 1] = ofirst[c], ECP2.klast[1][c + 1] = olast[c];
    ECP2.lmax[1] = 3;
    for (int a : {2, 3}) {
        ECP2.kfirst[a][1] = 8, ECP2.klast[a][1] = 8;
        ECP2.kfirst[a][2] = 9, ECP2.klast[a][2] = 9;
        ECP2.lmax[a] = 1;
    }
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> every(l2), unique(l2);
    ONEEI_STEPS.symh = nullptr;
    ecp_matrix(every.data(), l2);
    ONEEI_STEPS.symh = symh;
    ecp_matrix(unique.data(), l2);
    ONEEI_STEPS.symh = nullptr;
    double big = 0, diff = 0;
    for (int64_t q = 0; q < l2; ++q) big = std::max(big, std::abs(every[q])), diff = std::max(diff, std::abs(every[q] - unique[q]));
    EXPECT_GT(big, 0.1);
    EXPECT_LT(diff, 1e-12 * big);
    SYMTRY.nt = 1;
}

}  // namespace
}  // namespace korvid
