// The Breit-Pauli spin-orbit form factors of two bit-string determinants by creation and
// annihilation operators applied directly, for the tests of the form-factor route.
#pragma once
#include <bit>
#include <cstdint>
#include <vector>

namespace korvid::soff_test {

// Spin-orbital of orbital k (from 1) and spin (0 alpha, 1 beta) in the 2 NACT-bit field.
inline uint32_t sbit(int n, int k, int spin) { return 1u << ((spin ? n : 2 * n) - k); }

// a_i (create false) or a+_i on a determinant, operators ordered by decreasing bit position:
// false when the result vanishes.
inline bool apply(uint32_t& d, uint32_t b, bool create, int& sign) {
    if (bool(d & b) == create) return false;
    if (std::popcount(d & ~(b | (b - 1))) & 1) sign = -sign;
    d ^= b;
    return true;
}

// S(s, s'): 1/2 alpha-alpha and the flips, -1/2 beta-beta.
inline double sfac(int s, int t) { return (s == 1 && t == 1) ? -0.5 : 0.5; }

struct Direct {
    std::vector<double> f1, f2;
};

inline Direct direct(int n, uint32_t bra, uint32_t ket, double c) {
    const int np = n * n;
    Direct r;
    r.f1.assign(np, 0.0);
    r.f2.assign(size_t(np) * np, 0.0);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q)
            for (int s = 0; s < 2; ++s)
                for (int t = 0; t < 2; ++t) {
                    uint32_t d = ket;
                    int sg = 1;
                    if (!apply(d, sbit(n, q, t), false, sg) || !apply(d, sbit(n, p, s), true, sg) || d != bra)
                        continue;
                    r.f1[(p - 1) * n + q - 1] += c * sg * sfac(s, t);
                }
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q)
            for (int rr = 1; rr <= n; ++rr)
                for (int ss = 1; ss <= n; ++ss)
                    for (int m = 0; m < 16; ++m) {
                        const int s1 = m & 1, s2 = m >> 1 & 1, t1 = m >> 2 & 1, t2 = m >> 3 & 1;
                        const double f = (s2 == t2 ? sfac(s1, t1) : 0.0) + (s1 == t1 ? 2 * sfac(s2, t2) : 0.0);
                        if (f == 0) continue;
                        uint32_t d = ket;
                        int sg = 1;
                        if (!apply(d, sbit(n, rr, t1), false, sg) || !apply(d, sbit(n, ss, t2), false, sg) ||
                            !apply(d, sbit(n, q, s2), true, sg) || !apply(d, sbit(n, p, s1), true, sg) || d != bra)
                            continue;
                        r.f2[(((p - 1) * n + q - 1) * n + rr - 1) * n + ss - 1] += c * sg * f;
                    }
    return r;
}

}  // namespace korvid::soff_test
