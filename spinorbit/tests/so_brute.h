// Second-quantised evaluation of the spin-orbit, dipole and Lz operators over determinant
// expansions of CSFs, and model integrals with the symmetries of the operators, for the tests of
// the determinant level and of the CSF-pair loop.
#pragma once
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "spinorbit/getsoc.h"
#include "spinorbit/spnory.h"

namespace korvid::so_test {

// Deterministic values in (-1, 1).
struct Lcg {
    uint64_t s = 12345;
    double operator()() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return double(int64_t(s >> 11) % 2000001 - 1000000) / 1000000.0;
    }
};

// A determinant as a set of spin orbitals (bit 2(p-1) alpha, 2(p-1)+1 beta) with the sign that
// takes the built label order to ascending spin-orbital order.
using Dets = std::map<uint32_t, double>;

inline int so_index(int label) { return 2 * (std::abs(label) - 1) + (label < 0 ? 1 : 0); }

// The CSF's expansion: walk phase, spin functions (lowered once when asked), determinants.
inline Dets expand(int nact, const int32_t* steps, const int32_t* orbs, int mult, bool lower) {
    std::vector<int> codes;
    int phase = 1;
    const int nopen = so_step_walk(nact, steps, codes, phase);
    std::vector<std::vector<int>> fns;
    std::vector<double> coef;
    spnfnc(nopen, mult, codes.data(), fns, coef);
    if (lower && mult > 1) sminus(nopen, mult, fns, coef);
    Dets out;
    std::vector<int> st(steps, steps + nact), ob(orbs, orbs + nact);
    for (size_t f = 0; f < fns.size(); ++f) {
        const std::vector<int> d = makdet(nact, st.data(), fns[f].data(), ob.data());
        int inv = 0;
        for (size_t a = 0; a < d.size(); ++a)
            for (size_t b = a + 1; b < d.size(); ++b)
                if (so_index(d[a]) > so_index(d[b])) ++inv;
        uint32_t key = 0;
        for (int l : d) key |= 1u << so_index(l);
        out[key] += phase * coef[f] * (inv & 1 ? -1.0 : 1.0);
    }
    return out;
}

// a_s on |key>: false when s is empty; sign from the occupied spin orbitals below s.
inline bool annihilate(uint32_t& key, int s, double& sign) {
    if (!(key >> s & 1u)) return false;
    if (__builtin_popcount(key & ((1u << s) - 1u)) & 1) sign = -sign;
    key &= ~(1u << s);
    return true;
}
inline bool create(uint32_t& key, int s, double& sign) {
    if (key >> s & 1u) return false;
    if (__builtin_popcount(key & ((1u << s) - 1u)) & 1) sign = -sign;
    key |= 1u << s;
    return true;
}

// <B| sum_{st} w(s, t) a+_s a_t |K> over spin orbitals.
template <class W>
double one_body(const Dets& bra, const Dets& ket, int nso, W w) {
    double sum = 0;
    for (const auto& [kk, kc] : ket)
        for (int t = 0; t < nso; ++t)
            for (int s = 0; s < nso; ++s) {
                uint32_t key = kk;
                double sign = 1;
                if (!annihilate(key, t, sign) || !create(key, s, sign)) continue;
                auto it = bra.find(key);
                if (it != bra.end()) sum += it->second * kc * sign * w(s, t);
            }
    return sum;
}

// <B| sum v(p1, q1, p2, q2) a+_p1 a+_p2 a_q2 a_q1 |K> over spin orbitals.
template <class V>
double two_body(const Dets& bra, const Dets& ket, int nso, V v) {
    double sum = 0;
    for (const auto& [kk, kc] : ket)
        for (int q1 = 0; q1 < nso; ++q1)
            for (int q2 = 0; q2 < nso; ++q2)
                for (int p2 = 0; p2 < nso; ++p2)
                    for (int p1 = 0; p1 < nso; ++p1) {
                        uint32_t key = kk;
                        double sign = 1;
                        if (!annihilate(key, q1, sign) || !annihilate(key, q2, sign) || !create(key, p2, sign) ||
                            !create(key, p1, sign))
                            continue;
                        auto it = bra.find(key);
                        if (it != bra.end()) sum += it->second * kc * sign * v(p1, q1, p2, q2);
                    }
    return sum;
}

inline double overlap(const Dets& bra, const Dets& ket) {
    double s = 0;
    for (const auto& [k, c] : ket) {
        auto it = bra.find(k);
        if (it != bra.end()) s += it->second * c;
    }
    return s;
}

struct Ints {
    int nact = 4, nfzc = 1, n = 5;
    std::vector<double> h, hp, x, g, sign, dip, lzi, f, cdip, ovl;
    std::vector<int32_t> row, col;
    // Full G with the symmetries of the operator: antisymmetric in the pair the gradient acts on,
    // symmetric in the other.
    double G(int k, int a, int b, int c, int d) const {
        const int na = nact;
        return g[size_t(k) * na * na * na * na + size_t(a - 1) +
                 size_t(na) * (size_t(b - 1) + size_t(na) * (size_t(c - 1) + size_t(na) * size_t(d - 1)))];
    }
};

inline Ints make_ints(bool antisym_h) {
    Ints in;
    Lcg r;
    const int na = in.nact, n = in.n;
    in.h.resize(size_t(3) * n * n);
    in.hp.resize(size_t(3) * n * n);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) {
                const double a = r(), b = r(), c = r();
                const size_t ij = size_t(k) * n * n + i + size_t(n) * j, ji = size_t(k) * n * n + j + size_t(n) * i;
                in.h[ij] = a;
                in.h[ji] = antisym_h ? (i == j ? 0.0 : -a) : c;
                in.hp[ij] = i == j ? 0.0 : b;
                in.hp[ji] = i == j ? 0.0 : -b;
            }
    // X over the packed pairs: idx(ab) rows (a <= b), the same for (cd) columns; zero on a = b
    // rows so that G(a, a, c, d) vanishes.
    const int np = na * (na + 1) / 2;
    in.x.resize(size_t(3) * np * np);
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < np; ++c)
            for (int ab = 0; ab < np; ++ab) in.x[size_t(k) * np * np + ab + size_t(np) * c] = r();
    std::vector<double> sg(size_t(na) * na);
    std::vector<int32_t> idx(size_t(na) * na), pos(size_t(na) * na);
    qindex(na, 1, np, sg.data(), idx.data(), pos.data());
    for (int q = 1; q <= na; ++q)
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < np; ++c)
                in.x[size_t(k) * np * np + size_t(idx[size_t(q - 1) * (na + 1)] - 1) + size_t(np) * c] = 0.0;
    in.sign = sg, in.row = pos, in.col = pos;
    in.g.resize(size_t(3) * na * na * na * na);
    for (int k = 0; k < 3; ++k)
        for (int d = 1; d <= na; ++d)
            for (int c = 1; c <= na; ++c)
                for (int b = 1; b <= na; ++b)
                    for (int a = 1; a <= na; ++a) {
                        const size_t ab = size_t(a - 1) + size_t(na) * (b - 1),
                                     cd = size_t(c - 1) + size_t(na) * (d - 1);
                        in.g[size_t(k) * na * na * na * na + ab + size_t(na) * na * cd] =
                            in.x[size_t(k) * np * np + size_t(pos[ab] - 1) + size_t(np) * size_t(pos[cd] - 1)] * sg[ab];
                    }
    in.dip.resize(size_t(3) * na * na);
    for (double& v : in.dip) v = r();
    in.lzi.resize(size_t(na) * na);
    for (double& v : in.lzi) v = r();
    in.f.resize(16);
    std::vector<double> g16(16);
    formf(in.f.data(), g16.data());
    in.cdip = {0.3, -0.2, 0.7};
    in.ovl.assign(size_t(na), 1.0);
    return in;
}

inline SoDetInts view(const Ints& in, bool full) {
    SoDetInts v;
    v.nfzc = in.nfzc, v.nact = in.nact, v.n = in.n;
    v.h = in.h.data(), v.hp = in.hp.data(), v.first2 = 1;
    const int np = in.nact * (in.nact + 1) / 2;
    if (full)
        v.gfull = in.g.data();
    else
        v.gcomp = in.x.data(), v.nr = np, v.nc = np, v.gsign = in.sign.data(), v.grow = in.row.data(),
        v.gcol = in.col.data();
    v.f = in.f.data(), v.dip = in.dip.data(), v.lzi = in.lzi.data(), v.cdip = in.cdip.data(), v.ovl = in.ovl.data();
    return v;
}

// The reference values of one pair from the determinant expansions.
inline SoPairAcc reference(const Ints& in, const Dets& b, const Dets& k, const SoDetOptions& o, bool diagonal) {
    const int na = in.nact, nso = 2 * na, nf = in.nfzc, n = in.n;
    SoPairAcc r;
    auto sz = [](int s) { return s % 2 == 0 ? 0.5 : -0.5; };
    auto mat = [&](const std::vector<double>& m, int kk, int s, int t) {
        return m[size_t(kk) * n * n + size_t(nf + s / 2) + size_t(n) * size_t(nf + t / 2)];
    };
    for (int kk = o.first - 1; kk < o.last; ++kk) {
        auto same = [](int s, int t) { return s % 2 == t % 2; };
        r.so1[kk] = one_body(b, k, nso, [&](int s, int t) { return same(s, t) ? mat(in.h, kk, s, t) * sz(s) : 0.0; });
        if (o.oplevel >= 2)
            r.so2[kk] =
                one_body(b, k, nso, [&](int s, int t) { return same(s, t) ? mat(in.hp, kk, s, t) * sz(s) : 0.0; });
        if (o.oplevel == 2)
            r.so2[kk] += two_body(b, k, nso, [&](int p1, int q1, int p2, int q2) {
                return in.G(kk, p1 / 2 + 1, q1 / 2 + 1, p2 / 2 + 1, q2 / 2 + 1) *
                       in.f[size_t(p1 % 2 + 2 * (q1 % 2) + 4 * (p2 % 2) + 8 * (q2 % 2))];
            });
    }
    if (o.dipole)
        for (int kk = 0; kk < 3; ++kk)
            r.dip[kk] =
                (diagonal ? in.cdip[size_t(kk)] * overlap(b, k) : 0.0) - one_body(b, k, nso, [&](int s, int t) {
                    return s % 2 == t % 2 ? in.dip[size_t(kk) * na * na + size_t(s / 2) + size_t(na) * (t / 2)] : 0.0;
                });
    if (o.lz)
        r.lz = one_body(b, k, nso, [&](int s, int t) {
            return s % 2 == t % 2 ? in.lzi[size_t(s / 2) + size_t(na) * (t / 2)] : 0.0;
        });
    return r;
}

}  // namespace korvid::so_test
