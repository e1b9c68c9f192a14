// Integrals for the GUGA steps without a transformation: random integrals with the symmetry of
// real orbitals written to MOINTS as the transformation writes them, and the Hamiltonian read
// back from WORK15 and WORK16 as a dense matrix.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/run.h"
#include "integrals/integrals.h"

namespace korvid::test {

// Integrals over n orbitals (1-based, level numbering) with the symmetry of real orbitals.
struct Ints {
    int n = 0;
    std::vector<double> h, g;  // h[p][q], g[p][q][r][s]
    double& H(int p, int q) { return h[size_t(p - 1) * n + (q - 1)]; }
    double H(int p, int q) const { return h[size_t(p - 1) * n + (q - 1)]; }
    // Row-major with the last index fastest: for n = 4, at(2, 1, 3, 4) is ((1 * 4 + 0) * 4 + 2) *
    // 4 + 3 = 75. The first factor is size_t, so the whole product is formed in that type.
    size_t at(int p, int q, int r, int s) const { return ((size_t(p - 1) * n + (q - 1)) * n + (r - 1)) * n + (s - 1); }
    double G(int p, int q, int r, int s) const { return g[at(p, q, r, s)]; }
};

// Random integrals; those whose orbital irreps do not multiply to the totally symmetric one vanish.
inline Ints random_ints(int n, const std::vector<int>& irr, unsigned seed) {
    Ints x;
    x.n = n;
    x.h.assign(size_t(n) * n, 0.0);
    x.g.assign(size_t(n) * n * n * n, 0.0);
    // A number is drawn only where symmetry allows an integral, so the values depend on irr as
    // well as on the seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) {
            // The diagonal falls by 2 a level, from between -3 and -1 at p = 1 to between -13 and
            // -11 at p = 6, which keeps the levels apart.
            const double v = irr[size_t(p)] == irr[size_t(q)] ? u(rng) - (p == q ? 2.0 * p : 0.0) : 0.0;
            x.H(p, q) = x.H(q, p) = v;
        }
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q)
            for (int r = 1; r <= p; ++r)
                for (int s = 1; s <= r; ++s) {
                    const int sy =
                        guga_mult(guga_mult(irr[size_t(p)], irr[size_t(q)]), guga_mult(irr[size_t(r)], irr[size_t(s)]));
                    double v = sy == 1 ? 0.3 * u(rng) : 0.0;
                    // Coulomb integrals (pp|rr) end up between 0.2 and 0.8, the others within 0.3
                    // of zero.
                    if (p == q && r == s && sy == 1) v += 0.5;
                    const int idx[8][4] = {{p, q, r, s}, {q, p, r, s}, {p, q, s, r}, {q, p, s, r},
                                           {r, s, p, q}, {s, r, p, q}, {r, s, q, p}, {s, r, q, p}};
                    // All eight equivalent positions are set together. When r == p some integrals
                    // come up twice, as (21|22) and later (22|21); the second draw replaces all
                    // eight values, so the symmetry holds.
                    for (auto& e : idx) x.g[x.at(e[0], e[1], e[2], e[3])] = v;
                }
    return x;
}

// MOINTS as the transformation writes it, over MOs: record 1 the packed one-electron integrals,
// then the unique two-electron integrals. mo_of_level maps the levels of the integrals to MOs.
inline void write_moints(const Ints& x, const std::vector<int>& level_of_mo) {
    const int n = x.n;
    seqopn(IOFILE.ipk, "MOINTS", "UNKNOWN", false, "UNFORMATTED");
    seqrew(IOFILE.ipk);
    std::vector<double> one;
    // Lower triangle by rows, 11, 21, 22, 31 and so on. Here i and j are MOs, and level_of_mo
    // gives the level under which x stores each.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) one.push_back(x.H(level_of_mo[size_t(i)], level_of_mo[size_t(j)]));
    sqwrit(IOFILE.ipk, one.data(), int64_t(one.size()));
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(size_t(nintmx), 0.0);
    std::vector<int32_t> ix(size_t(nintmx), 0);
    int32_t m = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    // Each unique integral is met once, with i >= j, k >= l and the pair kl not
                    // above ij; that is why l stops at j when k == i.
                    const double v = x.G(level_of_mo[size_t(i)], level_of_mo[size_t(j)], level_of_mo[size_t(k)],
                                         level_of_mo[size_t(l)]);
                    if (v == 0.0) continue;
                    buf[size_t(m)] = v;
                    // One byte an index with i on top: (31|21) is 0x03010201. An index must
                    // therefore stay below 256.
                    ix[size_t(m)] =
                        int32_t((uint32_t(i) << 24) | (uint32_t(j) << 16) | (uint32_t(k) << 8) | uint32_t(l));
                    if (++m == nintmx) {
                        pwrit(IOFILE.ipk, buf.data(), ix.data(), m, nintmx);
                        m = 0;
                    }
                }
    // A count that is not positive marks the last record. If the integrals just filled a buffer, m
    // is 0 and an empty record still ends the file.
    pwrit(IOFILE.ipk, buf.data(), ix.data(), -m, nintmx);
    seqrew(IOFILE.ipk);
}

// The Hamiltonian as WORK15 and WORK16 hold it, as a dense matrix over CSF numbers.
inline std::vector<double> read_hamiltonian(int nwks) {
    std::vector<double> h(size_t(nwks) * nwks, 0.0);
    const int mx = CIFILS.mxneme;
    auto header = [&](int u, int want) {
        seqrew(u);
        int32_t hd[3];
        double cut;
        char t[80], nm[80];
        // The cutoff and the two texts are read only to match the 180 bytes of the record.
        EXPECT_TRUE(sqread_parts(u, {{hd, 12}, {&cut, 8}, {t, 80}, {nm, 80}}));
        EXPECT_EQ(hd[0], want);
        EXPECT_EQ(hd[1], nwks);
    };
    header(CIFILS.nft15, 1);
    // The table is stored with an even number of integers and used from index 1: nwks = 5 reads 6
    // integers into a vector of 7.
    std::vector<int32_t> w(size_t(nwks + 1) / 2 * 2 + 1, 0);
    EXPECT_TRUE(sqread_parts(CIFILS.nft15, {{w.data() + 1, int64_t(4) * ((nwks + 1) / 2 * 2)}}));
    std::vector<double> v(static_cast<size_t>(mx)), lab(static_cast<size_t>(mx));
    std::vector<int32_t> nl(size_t(2 * mx) + 2);
    // A label is a double whose eight bytes are two 32-bit integers; copying the bytes recovers
    // them without any numeric conversion.
    auto pair = [](double d, int32_t& a, int32_t& b) {
        int32_t p[2];
        std::memcpy(p, &d, 8);
        a = p[0], b = p[1];
    };
    int32_t upper = 0, count = 0;
    do {
        pxread(CIFILS.nft15, v.data(), lab.data(), count, mx);
        for (int e = 0; e < std::abs(count); ++e) {
            int32_t m, n;
            pair(lab[size_t(e)], m, n);
            // A zero first index is a marker, not an element: its value sets the number of upper
            // walks for the entries after it, across record boundaries too, until the next marker.
            if (m == 0) {
                upper = int32_t(v[size_t(e)]);
                continue;
            }
            for (int k = 0; k < n; ++k)
                for (int u = 0; u < upper; ++u) {
                    // Each lower walk covers a run of consecutive CSFs. With n = 2, upper = 2 and
                    // table entries 5 and 9, the value goes to CSFs 5, 6, 9 and 10. It is added
                    // because several entries may reach the same element.
                    const int c = w[size_t(m + k)] + u;
                    h[size_t(c - 1) * nwks + (c - 1)] += v[size_t(e)];
                }
        }
    } while (count > 0);
    header(CIFILS.nft16, 2);
    upper = 0;
    do {
        pkread(CIFILS.nft16, v.data(), lab.data(), nl.data(), count, mx);
        for (int e = 0; e < std::abs(count); ++e) {
            int32_t p, q;
            pair(lab[size_t(e)], p, q);
            if (p == 0 && q == 0 && nl[size_t(e)] == 0) {
                upper = int32_t(v[size_t(e)]);
                continue;
            }
            for (int k = 0; k < nl[size_t(e)]; ++k)
                for (int u = 0; u < upper; ++u) {
                    const int i = w[size_t(p + k)] + u, j = w[size_t(q + k)] + u;
                    // Each element is stored once and mirrored here. An entry with i == j would be
                    // added twice, so this relies on WORK16 holding off-diagonal elements only.
                    h[size_t(i - 1) * nwks + (j - 1)] += v[size_t(e)];
                    h[size_t(j - 1) * nwks + (i - 1)] += v[size_t(e)];
                }
        }
    } while (count > 0);
    return h;
}

}  // namespace korvid::test
