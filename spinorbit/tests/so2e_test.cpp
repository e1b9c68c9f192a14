// The two-electron spin-orbit integral files: every integral that a quartet computes is written
// once with its four AO indices and read back; labels of one and two integers (two beyond 255
// functions); small buffers flushing many records; the one-centre quartets that the writer skips
// are zero; the over-long record stop.
#include "spinorbit/so2e.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "spinorbit/so1e.h"
#include "spinorbit/tests/so2e_files.h"

namespace korvid {
namespace {

using testing_shells::build;

class UnitCaptureLite {
  public:
    UnitCaptureLite() : file_(std::tmpfile()), saved_(unit_stream(6)) { set_unit_stream(6, file_); }
    ~UnitCaptureLite() {
        set_unit_stream(6, saved_);
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char b[4096];
        for (size_t n; (n = std::fread(b, 1, sizeof b, file_)) > 0;) out.append(b, n);
        return out;
    }

  private:
    std::FILE* file_;
    std::FILE* saved_;
};

using Key = std::tuple<int, int, int, int, int>;  // component, i, j, k, l

TEST(So2eLabels, RoundTrip) {
    struct Case {
        int labsiz, i, j, k, l;
    };
    const Case cases[] = {{1, 1, 2, 3, 4}, {1, 255, 1, 254, 7}, {2, 300, 1, 65535, 256}, {2, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        int i, j, k, l;
        so2e_unpack_label(c.labsiz, so2e_pack_label(c.labsiz, c.i, c.j, c.k, c.l), i, j, k, l);
        EXPECT_EQ(std::make_tuple(i, j, k, l), std::make_tuple(c.i, c.j, c.k, c.l)) << c.labsiz;
    }
    PCKLAB.labsiz = 1;
    EXPECT_EQ(so2e_label_size(255), 1);
    EXPECT_EQ(so2e_label_size(256), 2);  // one-integer labels cannot hold index 256
    PCKLAB.labsiz = 2;
    EXPECT_EQ(so2e_label_size(10), 2);
    PCKLAB = Pcklab{};
}

class So2eFiles : public testing_so::So2eFileFixture {};

// Every value of every quartet, keyed by component and AO indices, straight from so2e_quartet.
std::map<Key, double> direct_values() {
    std::map<Key, double> out;
    const int nc = 6;
    setpnrm();
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj)
            for (int kk = 1; kk <= NSHEL.nshell; ++kk)
                for (int ll = 1; ll <= kk; ++ll) {
                    std::vector<double> b(size_t(3 * nc * nc * nc * nc), 0.0);
                    so2e_quartet(ii, jj, kk, ll, b.data(), nc);
                    for (int i = 0; i <= NSHEL.kmax[ii] - NSHEL.kmin[ii]; ++i)
                        for (int j = 0; j <= NSHEL.kmax[jj] - NSHEL.kmin[jj]; ++j)
                            for (int k = 0; k <= NSHEL.kmax[kk] - NSHEL.kmin[kk]; ++k)
                                for (int l = 0; l <= NSHEL.kmax[ll] - NSHEL.kmin[ll]; ++l)
                                    for (int x = 0; x < 3; ++x) {
                                        const double v =
                                            b[size_t(x) +
                                              3 * (size_t(i) + nc * (size_t(j) + nc * (size_t(k) + nc * size_t(l))))];
                                        if (std::abs(v) > 1e-8)
                                            out[{x, NSHEL.kloc[ii] + i, NSHEL.kloc[jj] + j, NSHEL.kloc[kk] + k,
                                                 NSHEL.kloc[ll] + l}] = v;
                                    }
                }
    return out;
}

// The quartet loop of the writer over shells whose cost repeats as in a row of carbon atoms (s, L,
// L, d): every process must get its share within a few per cent, even process counts too (dealt
// out as q mod nproc, two, four or eight processes differ by 20 to 30 per cent here).
TEST(So2eQuartetOwner, RepeatingShellsAreSharedEvenly) {
    const double shell_cost[4] = {1, 3, 3, 10};
    for (int nproc : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(nproc);
        std::vector<double> load(size_t(nproc), 0.0);
        int64_t q = 0;
        const int nsh = 24;
        for (int ii = 0; ii < nsh; ++ii)
            for (int jj = 0; jj <= ii; ++jj)
                for (int kk = 0; kk < nsh; ++kk)
                    for (int ll = 0; ll <= kk; ++ll) {
                        const int owner = so2e_quartet_owner(q++, nproc);
                        ASSERT_GE(owner, 0);
                        ASSERT_LT(owner, nproc);
                        load[size_t(owner)] +=
                            shell_cost[ii % 4] * shell_cost[jj % 4] * shell_cost[kk % 4] * shell_cost[ll % 4];
                    }
        double total = 0, most = 0;
        for (double l : load) total += l, most = std::max(most, l);
        EXPECT_LT(most / (total / nproc), 1.05);
    }
}

TEST_F(So2eFiles, EveryIntegralIsWrittenOnceAndReadBack) {
    build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}}, {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                                       {1, 0, {1.3, 0.4}, {0.5, 0.6}, {0.3, 0.8}},
                                                       {1, 3, {0.8}, {1.0}, {}},
                                                       {2, 1, {0.9}, {1.0}, {}},
                                                       {2, 2, {0.6}, {1.0}, {}}});
    const std::map<Key, double> want = direct_values();
    ASSERT_GT(want.size(), 500u);
    struct Case {
        int labsiz;
        int64_t nb;
    };
    for (const Case c : {Case{1, 65504}, Case{2, 65504}, Case{1, 10}}) {
        SCOPED_TRACE(c.labsiz * 1000000 + c.nb);
        for (int x = 0; x < 3; ++x) seqrew(31 + x);
        const int units[3] = {31, 32, 33};
        const int32_t allowed[3] = {1, 1, 1};
        int64_t totals[3] = {0, 0, 0};
        so2e_integrals(units, allowed, false, 0, c.nb, c.labsiz, totals);
        std::map<Key, double> got;
        for (int x = 0; x < 3; ++x) {
            seqrew(31 + x);
            const int64_t n = so2e_read(31 + x, c.labsiz, c.nb, [&](double v, int i, int j, int k, int l) {
                EXPECT_TRUE(got.emplace(Key{x, i, j, k, l}, v).second) << "twice: " << i << j << k << l;
            });
            EXPECT_EQ(n, totals[x]);
        }
        // The writer skips the one-centre quartets that vanish; so2e_quartet finds them zero too.
        EXPECT_EQ(got.size(), want.size());
        for (const auto& [key, v] : want) {
            const auto it = got.find(key);
            ASSERT_NE(it, got.end());
            EXPECT_DOUBLE_EQ(it->second, v);
        }
    }
}

// Every integral of the three files, keyed by component and AO indices; a key met twice fails.
// With maps, each integral of the files with its images.
std::map<Key, double> read_files(int labsiz, int64_t nb, const std::vector<So2eImageMap>& maps = {}) {
    std::map<Key, double> got;
    for (int x = 0; x < 3; ++x) {
        seqrew(31 + x);
        so2e_read(
            31 + x, labsiz, nb,
            [&](double v, int i, int j, int k, int l) {
                EXPECT_TRUE(got.emplace(Key{x, i, j, k, l}, v).second) << "twice: " << x << " " << i << j << k << l;
            },
            0, "XYZ"[x], maps);
    }
    return got;
}

// A centre with s, L and d shells and four atoms with s and p shells, in four forms: planar of
// D2h form, (+-1.1, +-0.8, 0), where the reflections of x, of y and of both move shells (that of
// z moves none, and with it the others give the same images); the same with other p exponents on
// the atoms at y = -0.8, which leaves the reflection of x alone; and of D2 form, where only the
// rotations about the axes map the atoms (the operator component then changes sign where a
// polar vector's would not); and two atoms at each of two mirror places. Written through the images, on one process and dealt over three,
// the files hold every integral of the quartet loop once; an image with a wrong sign of its
// operator component, of a function component or of a swapped pair fails, and so does an image
// written by two processes or by none.
TEST_F(So2eFiles, ReflectedQuartetsGiveTheIntegralsOfTheQuartetLoop) {
    struct Case {
        std::array<double, 3> at[4];
        double p_low;  // p exponent of the last two atoms
        std::vector<std::array<int, 3>> signs;
    };
    const Case cases[] = {
        {{{1.1, 0.8, 0}, {-1.1, 0.8, 0}, {1.1, -0.8, 0}, {-1.1, -0.8, 0}}, 0.7, {{-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}},
        {{{1.1, 0.8, 0}, {-1.1, 0.8, 0}, {1.1, -0.8, 0}, {-1.1, -0.8, 0}}, 0.65, {{-1, 1, 1}}},
        {{{1.1, 0.8, 0.5}, {-1.1, 0.8, -0.5}, {1.1, -0.8, -0.5}, {-1.1, -0.8, 0.5}},
         0.7,
         {{-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}}},
        // Two atoms at each of two mirror places: each goes to its own image.
        {{{1.1, 0, 0.4}, {1.1, 0, 0.4}, {-1.1, 0, 0.4}, {-1.1, 0, 0.4}}, 0.7, {{-1, 1, 1}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        std::vector<testing_shells::ShellSpec> shells = {{1, 1, {5.0, 1.2}, {0.4, 0.7}, {}},
                                                         {1, 0, {1.3, 0.4}, {0.5, 0.6}, {0.3, 0.8}},
                                                         {1, 3, {0.8}, {1.0}, {}}};
        std::vector<testing_shells::Atom> atoms = {{6, 0, 0, 0}};
        for (int a = 2; a <= 5; ++a) {
            shells.push_back({a, 1, {1.5, 0.5}, {0.5, 0.6}, {}});
            shells.push_back({a, 2, {a >= 4 ? c.p_low : 0.7}, {1.0}, {}});
            const std::array<double, 3>& x = c.at[a - 2];
            atoms.push_back({1, x[0], x[1], x[2]});
        }
        build(atoms, shells);
        const std::vector<So2eReflection> refl = so2e_reflections();
        ASSERT_EQ(refl.size(), c.signs.size());
        for (size_t r = 0; r < refl.size(); ++r) {
            EXPECT_EQ((std::array<int, 3>{refl[r].sign[0], refl[r].sign[1], refl[r].sign[2]}), c.signs[r]) << r;
            // The centre's shells stay; atom a's two shells (4 + 2 (a - 2), 5 + 2 (a - 2)) go to the
            // atom at the reflected place.
            for (int s = 1; s <= 3; ++s) EXPECT_EQ(refl[r].shell[size_t(s)], s);
            std::vector<int> hit(6, 0);
            for (int a = 2; a <= 5; ++a) {
                const int b = (refl[r].shell[size_t(4 + 2 * (a - 2))] - 4) / 2 + 2;
                ASSERT_GE(b, 2) << r << " " << a;
                ASSERT_LE(b, 5) << r << " " << a;
                ++hit[size_t(b)];
                for (int x = 0; x < 3; ++x) EXPECT_EQ(c.at[b - 2][x], refl[r].sign[x] * c.at[a - 2][x]) << r << " " << a;
                EXPECT_EQ(refl[r].shell[size_t(4 + 2 * (a - 2))], 4 + 2 * (b - 2)) << r << " " << a;
                EXPECT_EQ(refl[r].shell[size_t(5 + 2 * (a - 2))], 5 + 2 * (b - 2)) << r << " " << a;
            }
            for (int b = 2; b <= 5; ++b) EXPECT_EQ(hit[size_t(b)], 1) << r << " " << b;
        }
        const std::map<Key, double> want = direct_values();
        ASSERT_GT(want.size(), 10000u);
        const int units[3] = {31, 32, 33};
        const int32_t allowed[3] = {1, 1, 1};
        for (int nproc : {1, 3}) {
            SCOPED_TRACE(nproc);
            std::map<Key, double> got;
            for (int me = 0; me < nproc; ++me) {
                for (int x = 0; x < 3; ++x) seqrew(31 + x);
                PAR.nproc = nproc, PAR.me = me;
                int64_t totals[3] = {0, 0, 0};
                so2e_integrals(units, allowed, true, 0, 65504, 1, totals, refl);
                PAR.nproc = 1, PAR.me = 0;
                const std::map<Key, double> mine = read_files(1, 65504, so2e_image_maps(refl));
                EXPECT_EQ(int64_t(2 * mine.size()), totals[0] + totals[1] + totals[2]);
                for (const auto& [key, v] : mine)
                    EXPECT_TRUE(got.emplace(key, v).second) << "on two processes: " << std::get<1>(key);
            }
            ASSERT_EQ(got.size(), want.size());
            // An image whose pairs lie in loop order is computed with the same bits; a swapped
            // pair transfers from the other centre, which rounds otherwise (4e-15 at most here).
            double big = 0;
            for (const auto& kv : want) big = std::max(big, std::abs(kv.second));
            for (const auto& [key, v] : want) {
                const auto it = got.find(key);
                ASSERT_NE(it, got.end());
                EXPECT_NEAR(it->second, v, 1e-14 * big);
            }
        }
    }
    // Without the images the files are the quartet loop's, bit for bit.
    for (int x = 0; x < 3; ++x) seqrew(31 + x);
    const int units[3] = {31, 32, 33};
    const int32_t allowed[3] = {1, 1, 1};
    int64_t totals[3] = {0, 0, 0};
    so2e_integrals(units, allowed, false, 0, 65504, 1, totals);
    EXPECT_EQ(read_files(1, 65504), direct_values());
}

// The writer skips the entries that vanish by the coordinate planes through every atom and uses
// the block of the quartets again: planar molecules with all components, with some off, and with
// one atom a little off the plane (the writer takes the plane, the quartet function does not),
// over s, L, p and d shells. The files hold the quartet loop's integrals bit for bit; an entry
// left in the block from an earlier quartet fails.
TEST_F(So2eFiles, PlanarMoleculesGiveTheIntegralsOfTheQuartetLoop) {
    struct Case {
        double z;  // of the last atom
        int32_t allowed[3];
    };
    const Case cases[] = {{0, {1, 1, 1}}, {0, {0, 1, 1}}, {0, {1, 0, 0}}, {1e-13, {1, 1, 1}}, {1e-13, {0, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.z == 0 ? "planar " : "off by 1e-13 ") + std::to_string(c.allowed[0]) +
                     std::to_string(c.allowed[1]) + std::to_string(c.allowed[2]));
        build({{6, 0, 0, 0}, {1, 1.1, 0.8, 0}, {1, -0.7, -0.9, c.z}},
              {{1, 1, {5.0, 1.2}, {0.4, 0.7}, {}},
               {1, 0, {1.3, 0.4}, {0.5, 0.6}, {0.3, 0.8}},
               {1, 3, {0.8}, {1.0}, {}},
               {2, 1, {1.5, 0.5}, {0.5, 0.6}, {}},
               {2, 2, {0.7}, {1.0}, {}},
               {3, 2, {0.6}, {1.0}, {}},
               {3, 1, {0.9}, {1.0}, {}}});
        std::map<Key, double> want;
        for (const auto& [key, v] : direct_values())
            if (c.allowed[std::get<0>(key)]) want.emplace(key, v);
        ASSERT_GT(want.size(), 1000u);
        for (int x = 0; x < 3; ++x) seqrew(31 + x);
        const int units[3] = {31, 32, 33};
        int64_t totals[3] = {0, 0, 0};
        so2e_integrals(units, c.allowed, false, 0, 65504, 1, totals);
        std::map<Key, double> got;  // the files of the components asked for
        for (int x = 0; x < 3; ++x) {
            if (!c.allowed[x]) continue;
            seqrew(31 + x);
            so2e_read(31 + x, 1, 65504, [&](double v, int i, int j, int k, int l) {
                EXPECT_TRUE(got.emplace(Key{x, i, j, k, l}, v).second) << "twice: " << x << " " << i << j << k << l;
            });
        }
        EXPECT_TRUE(got == want);
    }
}

TEST_F(So2eFiles, ComponentsOffAndOneCentre) {
    build({{8, 0, 0, 0}, {1, 0, 0, 1.5}},
          {{1, 2, {1.1}, {1.0}, {}}, {1, 3, {0.9}, {1.0}, {}}, {2, 1, {0.7}, {1.0}, {}}, {2, 2, {0.5}, {1.0}, {}}});
    const int units[3] = {31, 32, 33};
    const int32_t allowed[3] = {1, 0, 1};
    int64_t totals[3] = {0, 0, 0};
    so2e_integrals(units, allowed, false, 1, 65504, 1, totals);
    EXPECT_EQ(totals[1], 0);
    EXPECT_GT(totals[2], 0);
    for (int x = 0; x < 3; x += 2) {
        seqrew(31 + x);
        so2e_read(31 + x, 1, 65504, [&](double, int i, int j, int k, int l) {
            // Functions 1..9 sit on atom 1, 10..13 on atom 2: one-centre quartets only.
            const bool a = i <= 9;
            EXPECT_EQ(j <= 9, a);
            EXPECT_EQ(k <= 9, a);
            EXPECT_EQ(l <= 9, a);
        });
    }
    seqrew(32);
    EXPECT_EQ(so2e_read(32, 1, 65504, [](double, int, int, int, int) { ADD_FAILURE(); }), 0);
    // A record longer than the reader's buffer stops the run.
    seqrew(31);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(so2e_read(31, 1, 4, [](double, int, int, int, int) {}), ::testing::ExitedWithCode(911 & 255),
                "INSUFFICIENT BUFFER IN TMOINT2");
    set_unit_stream(6, stdout);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// Dense (ab|cd) of one component over all AO indices (0-based), antisymmetric in a, b and
// symmetric in c, d, from the quartet values.
std::vector<double> dense(int comp, int nbf) {
    std::vector<double> d(size_t(nbf) * nbf * nbf * nbf, 0.0);
    auto at = [&](int a, int b, int c, int e) -> double& {
        return d[size_t(a) + size_t(nbf) * (size_t(b) + size_t(nbf) * (size_t(c) + size_t(nbf) * size_t(e)))];
    };
    for (const auto& [key, v] : direct_values()) {
        const auto [x, a, b, c, e] = key;
        if (x != comp) continue;
        at(a - 1, b - 1, c - 1, e - 1) = v;
        at(b - 1, a - 1, c - 1, e - 1) = -v;
        at(a - 1, b - 1, e - 1, c - 1) = v;
        at(b - 1, a - 1, e - 1, c - 1) = -v;
    }
    return d;
}

TEST_F(So2eFiles, TransformationAndCoreOperatorMatchDenseContractions) {
    const int nbf = build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}}, {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                                                       {1, 2, {1.3, 0.4}, {0.5, 0.6}, {}},
                                                                       {1, 3, {0.8}, {1.0}, {}},
                                                                       {2, 1, {0.9}, {1.0}, {}},
                                                                       {2, 2, {0.6}, {1.0}, {}}});
    const int units[3] = {31, 32, 33};
    const int32_t allowed[3] = {1, 1, 1};
    int64_t totals[3] = {0, 0, 0};
    for (int x = 0; x < 3; ++x) so2e_write_header(units[x], So2eHeader{2, 1, nbf * (nbf + 1) / 2, 65504, 0, 0.0});
    so2e_integrals(units, allowed, false, 0, 65504, 1, totals);
    const int nact = 5, ncmo = 4;
    std::vector<double> cao(size_t(nbf * nact)), cmo(cao.size()), cmo2(cao.size()), cbra(size_t(nbf * ncmo)), cket(cbra.size()),
        dcore(size_t(2 * nbf * nbf));
    unsigned seed = 1;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) % 2001) / 1000.0 - 1.0;
    };
    for (double* v : {cao.data(), cmo.data(), cmo2.data()})
        for (int k = 0; k < nbf * nact; ++k) v[k] = rnd();
    for (double* v : {cbra.data(), cket.data()})
        for (int k = 0; k < nbf * ncmo; ++k) v[k] = rnd();
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < nbf; ++i)
            for (int j = 0; j <= i; ++j)
                dcore[size_t(k * nbf * nbf + i * nbf + j)] = dcore[size_t(k * nbf * nbf + j * nbf + i)] = rnd();
    for (int comp = 1; comp <= 3; ++comp) {
        SCOPED_TRACE(comp);
        const std::vector<double> I = dense(comp - 1, nbf);
        auto at = [&](int a, int b, int c, int e) {
            return I[size_t(a) + size_t(nbf) * (size_t(b) + size_t(nbf) * (size_t(c) + size_t(nbf) * size_t(e)))];
        };
        // Two orbital sets: the second index over its own orbitals (cmo2). The calls share one
        // kept block of half-transformed integrals, first wider than the later batches need.
        std::vector<double> work;
        for (auto [nbatch, twosets] : {std::pair{5, false}, std::pair{2, false}, std::pair{2, true}}) {
            const double* cq = twosets ? cmo2.data() : cmo.data();
            std::vector<double> v4(size_t(nact * nact * nact * nact)), lcore(size_t(2 * nbf * nbf)),
                lmo(size_t(2 * ncmo * ncmo));
            Tmoint2Args a;
            a.comp = comp, a.unit = units[comp - 1], a.nbf = nbf, a.nact = nact, a.ncmo = ncmo, a.nbatch = nbatch;
            a.bufmax = 65504, a.core = true, a.nden = 2, a.cao = cao.data(), a.cmo = cmo.data(), a.cbra = cbra.data();
            a.cket = cket.data(), a.dcore = dcore.data(), a.lcore = lcore.data(), a.lmo = lmo.data(), a.v4 = v4.data();
            if (twosets) a.cmo2 = cmo2.data();
            a.work = &work;
            tmoint2(a);
            double worst = 0, big = 0;
            for (int p = 0; p < nact; ++p)
                for (int q = 0; q < nact; ++q)
                    for (int r = 0; r < nact; ++r)
                        for (int s = 0; s < nact; ++s) {
                            double ref = 0;
                            for (int i = 0; i < nbf; ++i)
                                for (int j = 0; j < nbf; ++j)
                                    for (int k = 0; k < nbf; ++k)
                                        for (int l = 0; l < nbf; ++l)
                                            ref += at(i, j, k, l) * cmo[size_t(i + nbf * p)] *
                                                   cq[size_t(j + nbf * q)] * cmo[size_t(k + nbf * r)] *
                                                   cao[size_t(l + nbf * s)];
                            worst =
                                std::max(worst, std::fabs(v4[size_t(p + nact * (q + nact * (r + nact * s)))] - ref));
                            big = std::max(big, std::fabs(ref));
                        }
            EXPECT_LT(worst, 1e-11 * (1 + big)) << nbatch << " two sets " << twosets;
            EXPECT_GT(big, 1e-2);
            // Lc(x,y) = 2 sum_cd I(x,y,c,d) D(c,d) - 3 sum_ad I(a,y,x,d) D(a,d) - 3 sum_bc I(x,b,c,y) D(c,b).
            for (int k = 0; k < 2; ++k) {
                const double* d = dcore.data() + k * nbf * nbf;
                std::vector<double> lref(size_t(nbf * nbf), 0.0);
                for (int x = 0; x < nbf; ++x)
                    for (int y = 0; y < nbf; ++y) {
                        double s = 0;
                        for (int c = 0; c < nbf; ++c)
                            for (int e = 0; e < nbf; ++e)
                                s += 2 * at(x, y, c, e) * d[c + nbf * e] - 3 * at(c, y, x, e) * d[c + nbf * e] -
                                     3 * at(x, c, e, y) * d[e + nbf * c];
                        lref[size_t(x + nbf * y)] = s;
                        EXPECT_NEAR(lcore[size_t(k * nbf * nbf + x + nbf * y)], s, 1e-11 * (1 + std::fabs(s)));
                    }
                for (int p = 0; p < ncmo; ++p)
                    for (int q = 0; q < ncmo; ++q) {
                        double s = 0;
                        for (int x = 0; x < nbf; ++x)
                            for (int y = 0; y < nbf; ++y)
                                s += cbra[size_t(x + nbf * p)] * lref[size_t(x + nbf * y)] * cket[size_t(y + nbf * q)];
                        EXPECT_NEAR(lmo[size_t(k * ncmo * ncmo + p + ncmo * q)], s, 1e-10 * (1 + std::fabs(s)));
                    }
            }
        }
    }
}

// A symmetric molecule's files written through its reflections (one integral of each mirror set,
// the maps in the header) give the transformation and the core operators of the plain files, and
// the same counts; planar of D2h form (the reflections of x, of y and of both) and of D2 form (the
// half-turn rotations, where the operator's factor is not that of a polar vector).
TEST_F(So2eFiles, TransformationReadsTheImagesOfFilesWithMaps) {
    const std::array<double, 3> forms[2][4] = {{{1.1, 0.8, 0}, {-1.1, 0.8, 0}, {1.1, -0.8, 0}, {-1.1, -0.8, 0}},
                                               {{1.1, 0.8, 0.5}, {-1.1, 0.8, -0.5}, {1.1, -0.8, -0.5}, {-1.1, -0.8, 0.5}}};
    for (const auto& at : forms) {
        SCOPED_TRACE(at[1][2]);
        std::vector<testing_shells::ShellSpec> shells = {{1, 1, {5.0, 1.2}, {0.4, 0.7}, {}},
                                                         {1, 0, {1.3, 0.4}, {0.5, 0.6}, {0.3, 0.8}},
                                                         {1, 3, {0.8}, {1.0}, {}}};
        std::vector<testing_shells::Atom> atoms = {{6, 0, 0, 0}};
        for (int a = 2; a <= 5; ++a) {
            shells.push_back({a, 1, {1.5, 0.5}, {0.5, 0.6}, {}});
            shells.push_back({a, 2, {0.7}, {1.0}, {}});
            atoms.push_back({1, at[a - 2][0], at[a - 2][1], at[a - 2][2]});
        }
        const int nbf = build(atoms, shells);
        const std::vector<So2eReflection> refl = so2e_reflections();
        ASSERT_EQ(refl.size(), 3u);
        const int units[3] = {31, 32, 33};
        const int32_t allowed[3] = {1, 1, 1};
        const int nact = 3, ncmo = 3;
        std::vector<double> c(size_t(nbf * nact)), d(size_t(nbf * nbf));
        unsigned seed = 7;
        auto rnd = [&] {
            seed = seed * 1103515245u + 12345u;
            return double((seed >> 8) % 2001) / 1000.0 - 1.0;
        };
        for (double& v : c) v = rnd();
        for (int i = 0; i < nbf; ++i)
            for (int j = 0; j <= i; ++j) d[size_t(i * nbf + j)] = d[size_t(j * nbf + i)] = rnd();
        struct Result {
            std::vector<double> v4, lcore, lmo;
            std::string text;
        };
        auto transform = [&](bool images) {
            const So2eHeader h{2, 1, nbf * (nbf + 1) / 2, 65504, 0, 0.0};
            const std::vector<So2eImageMap> maps = images ? so2e_image_maps(refl) : std::vector<So2eImageMap>{};
            for (int x = 0; x < 3; ++x) {
                seqrew(units[x]);
                so2e_write_header(units[x], h, maps);
            }
            int64_t totals[3] = {0, 0, 0};
            so2e_integrals(units, allowed, false, 0, 65504, 1, totals, images ? refl : std::vector<So2eReflection>{});
            Result r;
            UnitCaptureLite out;
            for (int comp = 1; comp <= 3; ++comp) {
                std::vector<double> v4(size_t(nact * nact * nact * nact)), lcore(size_t(nbf * nbf)),
                    lmo(size_t(ncmo * ncmo));
                Tmoint2Args a;
                a.comp = comp, a.unit = units[comp - 1], a.nbf = nbf, a.nact = nact, a.ncmo = ncmo, a.nbatch = nact;
                a.bufmax = 65504, a.core = true, a.nden = 1, a.cao = c.data(), a.cmo = c.data(), a.cbra = c.data();
                a.cket = c.data(), a.dcore = d.data(), a.lcore = lcore.data(), a.lmo = lmo.data(), a.v4 = v4.data();
                tmoint2(a);
                r.v4.insert(r.v4.end(), v4.begin(), v4.end());
                r.lcore.insert(r.lcore.end(), lcore.begin(), lcore.end());
                r.lmo.insert(r.lmo.end(), lmo.begin(), lmo.end());
            }
            r.text = out.text();
            return r;
        };
        const Result plain = transform(false), mapped = transform(true);
        EXPECT_EQ(mapped.text, plain.text);  // READ n LX ... INTEGRALS: the images counted
        EXPECT_NE(plain.text.find("READ "), std::string::npos);
        auto same = [](const std::vector<double>& a, const std::vector<double>& b, const char* what) {
            ASSERT_EQ(a.size(), b.size());
            double big = 0, worst = 0;
            for (size_t k = 0; k < a.size(); ++k) big = std::max(big, std::fabs(a[k])), worst = std::max(worst, std::fabs(a[k] - b[k]));
            EXPECT_GT(big, 1e-3) << what;
            EXPECT_LT(worst, 1e-13 * big) << what;
        };
        same(plain.v4, mapped.v4, "v4");
        same(plain.lcore, mapped.lcore, "lcore");
        same(plain.lmo, mapped.lmo, "lmo");
    }
}

// The header of a file without maps keeps its one record of 28 bytes; with maps it is two words
// longer and followed by the maps, which read back as written. A mask naming a map the header
// does not hold stops the transformation.
TEST_F(So2eFiles, HeadersWithAndWithoutMaps) {
    const int nbf = build({{1, 0.7, 0, 0}, {1, -0.7, 0, 0}}, {{1, 1, {1.0}, {1.0}, {}}, {2, 1, {1.0}, {1.0}, {}}});
    ASSERT_EQ(nbf, 2);
    const So2eHeader h{2, 1, 3, 100, 1, 4.5};
    so2e_write_header(31, h);
    seqclo(31, "KEEP");
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/SOINTX").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 8 + 28 + 8);
    seqopn(31, "SOINTX", "OLD", false, "UNFORMATTED");
    const std::vector<So2eImageMap> maps = so2e_image_maps(so2e_reflections());
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].image, (std::vector<int32_t>{2, 1}));
    so2e_write_header(32, h, maps);
    for (int u : {31, 32}) {
        SCOPED_TRACE(u);
        seqrew(u);
        So2eHeader g;
        std::vector<So2eImageMap> got(3);
        ASSERT_TRUE(so2e_read_header(u, g, &got));
        EXPECT_EQ(std::make_tuple(g.intsperword, g.labsiz, g.lpack, g.buflen, g.onecnt, g.check),
                  std::make_tuple(2, 1, 3, 100, 1, 4.5));
        ASSERT_EQ(got.size(), u == 31 ? 0u : 1u);
        if (u == 32) {
            EXPECT_EQ(got[0].image, maps[0].image);
            EXPECT_EQ((std::array<int, 3>{got[0].sign[0], got[0].sign[1], got[0].sign[2]}), (std::array<int, 3>{-1, 1, 1}));
        }
        // The file goes on after the header: a record of two integrals (one with a mask).
        int32_t n = 2;
        uint32_t mask = u == 31 ? 0 : 1;
        const double rec[2] = {0.5, so2e_pack_label(1, 2, 1, 1, 1)};
        if (u == 31)
            sqwrit_parts(u, {{&n, int64_t(sizeof n)}});
        else
            sqwrit_parts(u, {{&n, int64_t(sizeof n)}, {&mask, int64_t(sizeof mask)}});
        sqwrit(u, rec, 2);
        seqrew(u);
        ASSERT_TRUE(so2e_read_header(u, g, &got));
        std::vector<std::tuple<double, int, int, int, int>> ints;
        const int64_t nread = so2e_read(
            u, 1, 100, [&](double v, int i, int j, int k, int l) { ints.emplace_back(v, i, j, k, l); }, 0, 'X', got);
        // The image of (21|11) under x -> -x is (12|22) = -(21|22); the x component keeps its sign.
        const std::vector<std::tuple<double, int, int, int, int>> want =
            u == 31 ? std::vector<std::tuple<double, int, int, int, int>>{{0.5, 2, 1, 1, 1}}
                    : std::vector<std::tuple<double, int, int, int, int>>{{0.5, 2, 1, 1, 1}, {-0.5, 2, 1, 2, 2}};
        EXPECT_EQ(ints, want);
        EXPECT_EQ(nread, 2 * int64_t(want.size()));
    }
    // Mask bit 1 with one map in the header.
    seqrew(32);
    so2e_write_header(32, h, maps);
    int32_t n = 2;
    uint32_t mask = 2;
    const double rec[2] = {0.5, so2e_pack_label(1, 2, 1, 1, 1)};
    sqwrit_parts(32, {{&n, int64_t(sizeof n)}, {&mask, int64_t(sizeof mask)}});
    sqwrit(32, rec, 2);
    std::vector<double> v4(1), lcore(4), lmo(1), c(2, 1.0), d(4, 1.0);
    Tmoint2Args a;
    a.comp = 2, a.unit = 32, a.nbf = nbf, a.nact = 1, a.ncmo = 1, a.bufmax = 100, a.core = true, a.nden = 1;
    a.cao = a.cmo = a.cbra = a.cket = c.data(), a.dcore = d.data(), a.lcore = lcore.data(), a.lmo = lmo.data();
    a.v4 = v4.data();
    set_unit_stream(6, stderr);
    EXPECT_EXIT(tmoint2(a), ::testing::ExitedWithCode(911 & 255), "ERROR READING INTEGRAL FILE LY");
    set_unit_stream(6, stdout);
}

TEST_F(So2eFiles, EmptyAndDamagedFiles) {
    const int nbf = build({{1, 0, 0, 0}}, {{1, 1, {1.0}, {1.0}, {}}, {1, 1, {0.3}, {1.0}, {}}});
    so2e_write_header(31, So2eHeader{2, 1, 3, 100, 0, 0.0});
    int32_t zero = 0;
    sqwrit_parts(31, {{&zero, int64_t(sizeof zero)}});
    std::vector<double> v4(1, 5.0), lcore(size_t(nbf * nbf), 5.0), lmo(1, 5.0), c(size_t(nbf), 1.0),
        d(size_t(nbf * nbf), 1.0);
    Tmoint2Args a;
    a.comp = 1, a.unit = 31, a.nbf = nbf, a.nact = 1, a.ncmo = 1, a.bufmax = 100, a.core = true, a.nden = 1;
    a.cao = a.cmo = a.cbra = a.cket = c.data(), a.dcore = d.data(), a.lcore = lcore.data(), a.lmo = lmo.data();
    a.v4 = v4.data();
    UnitCaptureLite out;
    tmoint2(a);
    EXPECT_EQ(v4[0], 0.0);
    EXPECT_EQ(lmo[0], 0.0);
    EXPECT_NE(out.text().find(" WARNING: NO LX INTEGRALS, INTEGRAL FILE ERRORS?"), std::string::npos) << out.text();
    // An integral (aa|cd) above 1e-8 cannot be a spin-orbit integral.
    so2e_write_header(32, So2eHeader{2, 1, 3, 100, 0, 0.0});
    int32_t two = 2;
    const double rec[2] = {0.5, so2e_pack_label(1, 2, 2, 1, 1)};
    sqwrit_parts(32, {{&two, int64_t(sizeof two)}});
    sqwrit(32, rec, 2);
    a.unit = 32, a.comp = 2;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(tmoint2(a), ::testing::ExitedWithCode(911 & 255), "COULOMB 12");
    set_unit_stream(6, stdout);
}

// An (aa|cd) term at or below 1e-8 is read and contributes nothing: the half-transformed
// integrals keep one of each antisymmetric pair, and the a = a term must not land on another
// pair's entry.
TEST_F(So2eFiles, SmallSamePairTermAddsNothing) {
    const int nbf = build({{1, 0, 0, 0}, {1, 0, 0, 1.5}},
                          {{1, 1, {1.0}, {1.0}, {}}, {1, 1, {0.3}, {1.0}, {}}, {2, 1, {0.5}, {1.0}, {}}});
    ASSERT_EQ(nbf, 3);
    so2e_write_header(31, So2eHeader{2, 1, 6, 100, 0, 0.0});
    int32_t four = 4;
    const double rec[4] = {5e-9, so2e_pack_label(1, 2, 2, 1, 1), 0.5, so2e_pack_label(1, 3, 1, 1, 1)};
    sqwrit_parts(31, {{&four, int64_t(sizeof four)}});
    sqwrit(31, rec, 4);
    const double cmo[3] = {1, 2, 3}, cmo2[3] = {1, -1, 2}, cao[3] = {1, 1, 1};
    double v4 = 7.0;
    Tmoint2Args a;
    a.comp = 1, a.unit = 31, a.nbf = nbf, a.nact = 1, a.ncmo = 1, a.bufmax = 100;
    a.cao = cao, a.cmo = cmo, a.cmo2 = cmo2, a.v4 = &v4;
    UnitCaptureLite out;
    tmoint2(a);
    // Only (31|11) = 0.5: W(3,1,1) = 0.5, W(1,3,1) = -0.5, so v4 = 0.5 (3 1 - 1 2) 1.
    EXPECT_NEAR(v4, 0.5, 1e-14);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

TEST(Preinit, OffsetsAndCoreDensity) {
    const int n = 3;
    const double c[] = {1, 2, 3, 0.5, -1, 0.25, 9, 9, 9};  // two core orbitals, then one more
    std::vector<int32_t> off(n);
    std::vector<double> p(6, 7.0);
    preinit(n, c, 2, p.data(), off.data(), 0);
    EXPECT_EQ(off, (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(p[0], 7.0);  // flag 0: the offsets only
    preinit(n, c, 2, p.data(), off.data(), 1);
    const double want[] = {1 + 0.25, 2 - 0.5, 4 + 1, 3 + 0.125, 6 - 0.25, 9 + 0.0625};
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(p[size_t(k)], want[k]) << k;
}

}  // namespace
}  // namespace korvid
