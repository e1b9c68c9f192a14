// Orbital utilities: coefficient cleaning, maximum-overlap ordering, selected orbital prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

struct CleanCase {
    const char* name;
    std::vector<double> in;
    double tolz, tole;
    std::vector<double> out;
    const char* line;
};

TEST(CleanOrbitals, ZeroesAndEquates) {
    const CleanCase cases[] = {
        {"no zero tolerance", {1e-12, 0.3}, 0.0, 0.0, {1e-12, 0.3}, "    0 MO COEFS WERE ZEROED,    0 WERE EQUATED"},
        {"earlier row sets the magnitude",
         {0.5000001, -0.5},
         1e-8,
         1e-5,
         {0.5000001, -0.5000001},
         "    0 MO COEFS WERE ZEROED,    1 WERE EQUATED"},
        {"exact duplicates are not counted",
         {0.5, -0.5, 0.5},
         1e-8,
         1e-5,
         {0.5, -0.5, 0.5},
         "    0 MO COEFS WERE ZEROED,    0 WERE EQUATED"},
        {"tiny coefficient zeroed",
         {1e-9, 0.3, 0.2},
         1e-8,
         1e-5,
         {0.0, 0.3, 0.2},
         "    1 MO COEFS WERE ZEROED,    0 WERE EQUATED"},
        {"differences beyond the tolerance stay",
         {0.5, 0.5001},
         1e-8,
         1e-5,
         {0.5, 0.5001},
         "    0 MO COEFS WERE ZEROED,    0 WERE EQUATED"},
    };
    PAR.maswrk = 1;
    for (const CleanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two orbitals: the case and its negative, so each count doubles.
        const int n = int(c.in.size());
        std::vector<double> v(c.in);
        for (double x : c.in) v.push_back(-x);
        test::Capture cap;
        clenmo(v.data(), n, 2, c.tolz, c.tole, 6, 1);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(v[i], c.out[i]);
            EXPECT_EQ(v[n + i], -c.out[i]);
        }
        std::string want = c.line;
        // Doubled counts: rewrite the expected line for two orbitals.
        const int z = std::stoi(want.substr(0, 5)), e = std::stoi(want.substr(27, 5));
        char buf[80];
        std::snprintf(buf, sizeof buf, " %5d MO COEFS WERE ZEROED,%5d WERE EQUATED\n", 2 * z, 2 * e);
        EXPECT_EQ(cap.text(), buf);
    }
}

// The cleaning as its definition reads: every row of an orbital in turn against every later row.
void plain_sweep(std::vector<double>& v, int n, int m, double tolz, double tole, int& zeroed, int& equated) {
    for (int k = 0; k < m; ++k) {
        double* col = v.data() + size_t(k) * n;
        for (int i = 0; i < n; ++i) {
            const double a = std::fabs(col[i]);
            if (a == 0) continue;
            if (a <= tolz) {
                col[i] = 0;
                ++zeroed;
                continue;
            }
            for (int j = i + 1; j < n; ++j) {
                const double d = std::fabs((a - std::fabs(col[j])) / a);
                if (d > 0 && d <= tole) {
                    col[j] = col[j] >= 0 ? a : -a;
                    ++equated;
                }
            }
        }
    }
}

// Coefficients close to a relative difference of tole from an earlier one, on either side of it
// and at the edges of the range where the quotient is taken: the cleaning equates exactly those
// whose quotient |(a - |c|) / a| is above 0 and at most tole, as the quotient of every pair says.
TEST(CleanOrbitals, EquatesAsTheQuotientOfEveryPairSays) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    struct Range {
        double scale, tolz, tole;
    };
    const Range ranges[] = {{0.3, 1e-6, 1e-5}, {2.0, 1e-8, 1e-5}, {1e-151, 0.0, 1e-5}, {1e151, 1e-6, 1e-5},
                            {0.7, 1e-6, 1e-160}, {0.7, 1e-6, 0.4}, {0.7, 1e-6, -1.0}};
    PAR.maswrk = 1;
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.scale);
        SCOPED_TRACE(r.tole);
        const int n = 60;
        int m = 3;
        std::vector<double> v(size_t(n) * m);
        for (int k = 0; k < m; ++k)
            for (int i = 0; i < n; ++i) {
                const double base = r.scale * (0.5 + 0.01 * (i % 5));
                // steps of a quarter of tole around 0, 1 and 2 tole, and plain values
                const double rel = (i % 3 == 2) ? unit(rng) : r.tole * (0.25 * (i % 13) - 0.5) * (1 + 1e-15 * unit(rng));
                v[i + size_t(k) * n] = (i % 2 ? -1 : 1) * base * (1 - rel);
            }
        v[7] = r.scale * 1e-9;
        // A last orbital of scattered coefficients with one pair 0.9 tole apart, its second member
        // among coefficients far from the first.
        std::vector<double> spread(n);
        for (int i = 0; i < n; ++i) spread[i] = r.scale * (0.1 + 0.9 * (i * 37 % n) / n);
        spread[21] = -spread[3] * (1 - 0.9 * r.tole);
        v.insert(v.end(), spread.begin(), spread.end());
        ++m;
        std::vector<double> ref(v);
        int zeroed = 0, equated = 0;
        plain_sweep(ref, n, m, r.tolz, r.tole, zeroed, equated);
        if (r.tole > 1e-10) {
            EXPECT_GT(equated, 0);
        }
        test::Capture cap;
        clenmo(v.data(), n, m, r.tolz, r.tole, 6, 1);
        for (size_t w = 0; w < v.size(); ++w) {
            ASSERT_EQ(v[w], ref[w]) << "word " << w;
        }
        char buf[80];
        std::snprintf(buf, sizeof buf, " %5d MO COEFS WERE ZEROED,%5d WERE EQUATED\n", zeroed, equated);
        EXPECT_EQ(cap.text(), buf);
    }
}

// Long orbitals whose magnitudes chain: neighbours 0.9 tole apart, so equated coefficients take
// magnitudes that drift far along the chain, with rows in rising, falling and shuffled order;
// gaps just below and above 4 tole between runs; magnitudes about tolz; a thousand scattered
// coefficients. Every case must clean as the sweep of every row against every later row.
TEST(CleanOrbitals, LongOrbitalsCleanAsTheRowByRowSweep) {
    struct Long {
        const char* name;
        int n;
        double tolz, tole;
        std::function<double(int, std::mt19937&)> value;
        bool shuffle;
    };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto chain = [](double step) {
        return [step](int i, std::mt19937&) { return 0.4 * std::pow(1 + step, i % 200) * (i % 2 ? -1 : 1); };
    };
    const Long cases[] = {
        {"chain rising", 400, 1e-8, 1e-5, chain(0.9e-5), false},
        {"chain falling", 400, 1e-8, 1e-5, [](int i, std::mt19937&) { return 0.4 * std::pow(1 + 0.9e-5, 399 - i); },
         false},
        {"chain shuffled", 400, 1e-8, 1e-5, chain(0.9e-5), true},
        {"runs 3.9 and 4.1 tole apart", 300, 1e-8, 1e-5,
         [](int i, std::mt19937&) { return 0.3 * std::pow(1 + ((i / 3) % 2 ? 3.9e-5 : 4.1e-5), i / 3) * (1 + 0.3e-5 * (i % 3)); },
         true},
        {"about tolz", 200, 1e-8, 1e-5,
         [&unit](int i, std::mt19937& g) { return (i % 2 ? -1 : 1) * 1e-8 * (1 + 3e-5 * (unit(g) - 0.5)); }, true},
        {"scattered", 1000, 1e-8, 1e-5, [&unit](int, std::mt19937& g) { return unit(g) - 0.5; }, false},
        {"scattered, tole 1e-3", 1000, 1e-6, 1e-3, [&unit](int, std::mt19937& g) { return unit(g) - 0.5; }, false},
        {"with zeros", 300, 1e-8, 1e-5,
         [&unit](int i, std::mt19937& g) { return i % 4 == 0 ? 0.0 : 0.2 * (1 + 2e-5 * unit(g)); }, true},
    };
    PAR.maswrk = 1;
    for (const Long& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(41);
        const int m = 3;
        std::vector<double> v(size_t(c.n) * m);
        for (int k = 0; k < m; ++k) {
            std::vector<double> col(c.n);
            for (int i = 0; i < c.n; ++i) col[i] = c.value(i, rng);
            if (c.shuffle) std::shuffle(col.begin(), col.end(), rng);
            std::copy(col.begin(), col.end(), v.begin() + size_t(k) * c.n);
        }
        std::vector<double> ref(v);
        int zeroed = 0, equated = 0;
        plain_sweep(ref, c.n, m, c.tolz, c.tole, zeroed, equated);
        EXPECT_GT(zeroed + equated, 0);
        test::Capture cap;
        clenmo(v.data(), c.n, m, c.tolz, c.tole, 6, 1);
        for (size_t w = 0; w < v.size(); ++w) {
            ASSERT_EQ(v[w], ref[w]) << "word " << w;
        }
        char buf[80];
        std::snprintf(buf, sizeof buf, " %5d MO COEFS WERE ZEROED,%5d WERE EQUATED\n", zeroed, equated);
        EXPECT_EQ(cap.text(), buf);
    }
}

// Random symmetric positive-definite S and S-orthonormal columns.
void overlap_and_orbitals(int n, std::vector<double>& s, std::vector<double>& v) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(n * n);
    for (double& x : a) x = 0.3 * u(rng);
    s.assign(n * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) s[i + n * j] += a[i + n * k] * a[j + n * k];
            if (i == j) s[i + n * j] += 1.0;
        }
    v.assign(n * n, 0.0);
    for (double& x : v) x = u(rng);
    auto dot = [&](int p, int q) {
        double r = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) r += v[i + n * p] * s[i + n * j] * v[j + n * q];
        return r;
    };
    for (int k = 0; k < n; ++k) {
        for (int p = 0; p < k; ++p) {
            const double d = dot(p, k);
            for (int i = 0; i < n; ++i) v[i + n * k] -= d * v[i + n * p];
        }
        const double nn = std::sqrt(dot(k, k));
        for (int i = 0; i < n; ++i) v[i + n * k] /= nn;
    }
}

struct OverlapCase {
    const char* name;
    int frozen;  // 0: no frozen orbitals
    std::vector<int> expect_order;
    bool restored;  // V and E come back as the old orbitals
};

TEST(MaximumOverlap, RestoresOldOrderAndSigns) {
    const int n = 5;
    std::vector<double> s, vold;
    overlap_and_orbitals(n, s, vold);
    const std::vector<double> eold = {-2.0, -1.0, -0.5, 0.25, 0.75};
    const OverlapCase cases[] = {
        {"identical orbitals", -1, {1, 2, 3, 4, 5}, true},
        {"swapped pair, one sign reversed", 0, {1, 3, 2, 4, 5}, true},
        {"frozen first orbital: the rest keep ascending order", 1, {1, 2, 3, 4, 5}, false},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> v = vold, e = eold;
        if (c.frozen >= 0) {
            // New set: orbitals 2 and 3 swapped, the new second one negated.
            for (int i = 0; i < n; ++i) {
                v[i + n * 1] = -vold[i + n * 2];
                v[i + n * 2] = vold[i + n * 1];
            }
            std::swap(e[1], e[2]);
        }
        SCFLINKS.frz = c.frozen > 0 ? 1 : 0;
        SCFLINKS.nfrozen = c.frozen > 0 ? c.frozen : 0;
        SCFOPT.accsel = 0;
        std::vector<double> wrk(n * n), wvec(n);
        std::vector<int32_t> iord(n), iwrk(n);
        ovlsel(v.data(), e.data(), vold.data(), s.data(), wrk.data(), wvec.data(), iord.data(), iwrk.data(), n, n);
        for (int k = 0; k < n; ++k) EXPECT_EQ(iord[k], c.expect_order[k]);
        if (c.restored) {
            for (int k = 0; k < n * n; ++k) EXPECT_EQ(v[k], vold[k]);
            for (int k = 0; k < n; ++k) EXPECT_EQ(e[k], eold[k]);
        } else {
            // Order kept, but the signs follow the old orbitals they overlap.
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(v[i + n * 1], vold[i + n * 2]);
                EXPECT_EQ(v[i + n * 2], vold[i + n * 1]);
            }
            EXPECT_EQ(e[1], eold[2]);
        }
    }
    SCFLINKS = ScfLinks{};
}

// Fewer orbitals than basis functions, sizes off the blocks of four: the new set is the old one
// in another order with some signs reversed, and the selection gives it back exactly.
TEST(MaximumOverlap, ScrambledSubsetOfOrbitalsComesBack) {
    struct Size {
        int n, m;
    };
    for (const Size& z : {Size{11, 9}, Size{12, 8}, Size{9, 3}, Size{6, 1}}) {
        SCOPED_TRACE(std::to_string(z.n) + " functions, " + std::to_string(z.m) + " orbitals");
        const int n = z.n, m = z.m;
        std::vector<double> s, all;
        overlap_and_orbitals(n, s, all);
        const std::vector<double> vold(all.begin(), all.begin() + n * m);
        std::vector<double> eold(m);
        for (int k = 0; k < m; ++k) eold[k] = -1.0 + 0.3 * k;
        // New orbital j is old orbital perm[j] (5 and m coprime), negated unless perm[j] is a
        // multiple of three (the last old orbital among the negated ones).
        std::vector<int> perm(m);
        for (int j = 0; j < m; ++j) perm[j] = (5 * j + 2) % m;
        std::vector<double> v(n * m), e(m);
        for (int j = 0; j < m; ++j) {
            const double sign = perm[j] % 3 == 0 ? 1.0 : -1.0;
            for (int i = 0; i < n; ++i) v[i + n * j] = sign * vold[i + n * perm[j]];
            e[j] = eold[perm[j]];
        }
        SCFLINKS.frz = 0;
        SCFOPT.accsel = 0;
        std::vector<double> wrk(n * m), wvec(m);
        std::vector<int32_t> iord(m), iwrk(m);
        ovlsel(v.data(), e.data(), vold.data(), s.data(), wrk.data(), wvec.data(), iord.data(), iwrk.data(), m, n);
        for (int j = 0; j < m; ++j) EXPECT_EQ(iord[perm[j]], j + 1) << j;
        for (int k = 0; k < n * m; ++k) EXPECT_EQ(v[k], vold[k]) << k;
        for (int k = 0; k < m; ++k) EXPECT_EQ(e[k], eold[k]) << k;
    }
    SCFLINKS = ScfLinks{};
}

// A degenerate pair against old orbitals that are the pair turned by some angle: whatever the
// angle, the partners keep the order they came in, while orbitals of distinct energies still follow
// the old ones (new orbitals 4 and 5 are old 5 and 4).
TEST(MaximumOverlap, DegeneratePartnersKeepTheirOrder) {
    const int n = 5;
    std::vector<double> s, vnew;
    overlap_and_orbitals(n, s, vnew);
    std::swap_ranges(vnew.begin() + n * 3, vnew.begin() + n * 4, vnew.begin() + n * 4);
    const std::vector<double> enew = {-1.0, 0.5, 0.5, 1.25, 0.75};
    const std::vector<double> eexp = {-1.0, 0.5, 0.5, 0.75, 1.25};
    SCFLINKS.frz = 0;
    SCFOPT.accsel = 0;
    for (const double deg : {0.0, 10.0, 35.0, 55.0, 80.0, 100.0, 145.0, -40.0, -65.0}) {
        SCOPED_TRACE(std::to_string(deg) + " degrees");
        const double c = std::cos(deg * M_PI / 180), sn = std::sin(deg * M_PI / 180);
        // Old orbitals: new 1, the pair turned, new 5, new 4.
        std::vector<double> vold(n * n);
        for (int i = 0; i < n; ++i) {
            vold[i] = vnew[i];
            vold[i + n * 1] = c * vnew[i + n * 1] + sn * vnew[i + n * 2];
            vold[i + n * 2] = -sn * vnew[i + n * 1] + c * vnew[i + n * 2];
            vold[i + n * 3] = vnew[i + n * 4];
            vold[i + n * 4] = vnew[i + n * 3];
        }
        std::vector<double> v = vnew, e = enew, wrk(n * n), wvec(n);
        std::vector<int32_t> iord(n), iwrk(n);
        ovlsel(v.data(), e.data(), vold.data(), s.data(), wrk.data(), wvec.data(), iord.data(), iwrk.data(), n, n);
        keep_partner_order(v.data(), e.data(), iord.data(), n, n);
        const std::vector<int32_t> order = {1, 2, 3, 5, 4};
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(iord[k], order[k]) << k;
            EXPECT_EQ(e[k], eexp[k]) << k;
            // The same orbital as new one order[k], whatever sign the overlap gave it.
            const int j = order[k] - 1;
            const double sign = v[n * k] * vnew[n * j] < 0 ? -1.0 : 1.0;
            for (int i = 0; i < n; ++i) EXPECT_EQ(v[i + n * k], sign * vnew[i + n * j]) << k << " " << i;
        }
    }
    SCFLINKS = ScfLinks{};
}

TEST(SelectedPrints, DefaultSelectionPrintsTheHighestOccupied) {
    PAR.maswrk = 1;
    OUTPUT.nprint = 7;
    INFOA.na = 3;
    SCFOPT.npreo = {0, 0, 0, 0, 0};
    const int n = 4, m = 4;
    std::vector<double> v(n * m, 0.0), e = {-20.5, -1.25, -0.5, 0.5};
    for (int k = 0; k < m; ++k) v[k + n * k] = 1.0;
    const std::vector<std::string> lab = {"A1", "A1", "B2", "A1"};
    test::Capture cap;
    prselmo(v.data(), e.data(), lab.data(), m, n, n);
    const std::string out = cap.text();
    EXPECT_NE(out.find("EIGENVECTORS"), std::string::npos);
    EXPECT_NE(out.find("EIGENVALUES"), std::string::npos);
    EXPECT_NE(out.find("\n       3   B2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n     -0.500000\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("-1.250000"), std::string::npos) << out;
}

TEST(SelectedPrints, EnergiesInBlocks) {
    PAR.maswrk = 1;
    std::vector<double> e;
    std::vector<std::string> lab;
    for (int k = 1; k <= 8; ++k) {
        e.push_back(-1.0 + 0.125 * k);
        lab.push_back("A1  ");
    }
    struct Case {
        int nprint, first, last;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {7,
         1,
         8,
         {" ", "       1 A1         2 A1         3 A1         4 A1         5 A1         6 A1",
          "     -0.875000    -0.750000    -0.625000    -0.500000    -0.375000    -0.250000", " ",
          "       7 A1         8 A1", "     -0.125000     0.000000", " "}},
        {7, 5, 4, {" ", "", "", " "}},
    };
    for (const Case& c : cases) {
        OUTPUT.nprint = c.nprint;
        test::Capture cap;
        prorben(e.data(), lab.data(), c.last, c.first);
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), c.lines.size()) << cap.text();
        for (size_t k = 0; k < lines.size(); ++k) {
            std::string got = lines[k];
            while (got.size() > 1 && got.back() == ' ') got.pop_back();
            std::string want = c.lines[k];
            EXPECT_EQ(got.empty() ? " " : got, want.empty() ? " " : want) << k;
        }
    }
    OUTPUT.nprint = 7;
}

}  // namespace
