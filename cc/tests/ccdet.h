// Determinant space of a small closed-shell model: spin orbitals 2p + s (s = 0 alpha, 1 beta) of
// the spatial orbitals p < NO + NU, the reference filling the 2 NO lowest, a state the vector of
// its coefficients over all occupation masks. The cluster operators and the two-electron operator
// act by explicit creation and annihilation with their signs, so the quantities built from them
// are independent of every factorisation the coupled-cluster programs use.
#pragma once
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvid {
namespace ccdet {

struct Space {
    int no, nu, nso;
    explicit Space(int o, int u) : no(o), nu(u), nso(2 * (o + u)) {}
    uint64_t dim() const { return uint64_t(1) << nso; }
    uint64_t reference() const { return (uint64_t(1) << (2 * no)) - 1; }
    bool hole(int p) const { return p < 2 * no; }
    // Number of reference-occupied orbitals emptied by the mask.
    int level(uint64_t d) const { return std::popcount(~d & reference()); }
    std::vector<double> vacuum() const {
        std::vector<double> v(dim(), 0.0);
        v[reference()] = 1.0;
        return v;
    }
};

// Annihilates (create = false) or creates orbital p in d; returns the sign, 0 when it gives nothing.
inline int act(uint64_t& d, int p, bool create) {
    const uint64_t bit = uint64_t(1) << p;
    if (((d & bit) != 0) == create) return 0;
    const int sign = (std::popcount(d & (bit - 1)) & 1) ? -1 : 1;
    d ^= bit;
    return sign;
}

// Spin-orbital amplitude of a closed-shell doubles set t(i,j,a,b) = t(ij,ab), t(ij,ab) = t(ji,ba):
// t_IJ^AB = t(ij,ab) d(sI,sA) d(sJ,sB) - t(ij,ba) d(sI,sB) d(sJ,sA), spatial virtuals counted from 0.
using Doubles = std::function<double(int, int, int, int)>;
inline double spin_doubles(const Doubles& t, int no, int I, int J, int A, int B) {
    const int i = I / 2, j = J / 2, a = A / 2 - no, b = B / 2 - no;
    const int si = I & 1, sj = J & 1, sa = A & 1, sb = B & 1;
    double v = 0;
    if (si == sa && sj == sb) v += t(i, j, a, b);
    if (si == sb && sj == sa) v -= t(i, j, b, a);
    return v;
}

// T2 |in> = sum_{I<J, A<B} t_IJ^AB a+_A a+_B a_J a_I |in>.
inline std::vector<double> apply_doubles(const Space& sp, const Doubles& t, const std::vector<double>& in) {
    std::vector<double> out(in.size(), 0.0);
    const int nh = 2 * sp.no;
    for (uint64_t d0 = 0; d0 < in.size(); ++d0) {
        if (in[d0] == 0.0) continue;
        for (int I = 0; I < nh; ++I)
            for (int J = I + 1; J < nh; ++J)
                for (int A = nh; A < sp.nso; ++A)
                    for (int B = A + 1; B < sp.nso; ++B) {
                        const double amp = spin_doubles(t, sp.no, I, J, A, B);
                        if (amp == 0.0) continue;
                        uint64_t d = d0;
                        const int s = act(d, I, false) * act(d, J, false) * act(d, B, true) * act(d, A, true);
                        if (s != 0) out[d] += s * amp * in[d0];
                    }
    }
    return out;
}

// W |in> = 1/2 sum_{PQRS} <PQ|RS> a+_P a+_Q a_S a_R |in>, <PQ|RS> = (pr|qs) d(sP,sR) d(sQ,sS), with
// the chemists' integrals g(p,q,r,s) = (pq|rs) over spatial orbitals.
using Integrals = std::function<double(int, int, int, int)>;
inline std::vector<double> apply_two_electron(const Space& sp, const Integrals& g, const std::vector<double>& in) {
    std::vector<double> out(in.size(), 0.0);
    for (uint64_t d0 = 0; d0 < in.size(); ++d0) {
        if (in[d0] == 0.0) continue;
        for (int R = 0; R < sp.nso; ++R)
            for (int S = 0; S < sp.nso; ++S) {
                uint64_t d1 = d0;
                const int s1 = act(d1, R, false) * act(d1, S, false);
                if (s1 == 0) continue;
                for (int Q = 0; Q < sp.nso; ++Q) {
                    if ((Q & 1) != (S & 1)) continue;
                    for (int P = 0; P < sp.nso; ++P) {
                        if ((P & 1) != (R & 1)) continue;
                        const double v = g(P / 2, R / 2, Q / 2, S / 2);
                        if (v == 0.0) continue;
                        uint64_t d = d1;
                        const int s = s1 * act(d, Q, true) * act(d, P, true);
                        if (s != 0) out[d] += 0.5 * s * v * in[d0];
                    }
                }
            }
    }
    return out;
}

// 1/2 [[W, T], T] |0> = 1/2 (W T T - 2 T W T + T T W) |0>.
inline std::vector<double> double_commutator(const Space& sp, const Integrals& g, const Doubles& t) {
    const std::vector<double> v0 = sp.vacuum(), t0 = apply_doubles(sp, t, v0), tt0 = apply_doubles(sp, t, t0);
    const std::vector<double> wtt = apply_two_electron(sp, g, tt0);
    const std::vector<double> twt = apply_doubles(sp, t, apply_two_electron(sp, g, t0));
    const std::vector<double> ttw = apply_doubles(sp, t, apply_doubles(sp, t, apply_two_electron(sp, g, v0)));
    std::vector<double> out(v0.size());
    for (size_t k = 0; k < out.size(); ++k) out[k] = 0.5 * (wtt[k] - 2 * twt[k] + ttw[k]);
    return out;
}

// T1 |in> = sum_{i,a} t1(i,a) E_ai |in> and T3 |in> = 1/6 sum t3(ijk,abc) E_ai E_bj E_ck |in>, with the
// spin-summed excitation E_ai = sum_s a+_{a s} a_{i s}; t3 is symmetric under the simultaneous
// permutations of its three pairs (i,a), (j,b), (k,c).
using Singles = std::function<double(int, int)>;
using Triples = std::function<double(int, int, int, int, int, int)>;
inline std::vector<double> apply_singles(const Space& sp, const Singles& t1, const std::vector<double>& in) {
    std::vector<double> out(in.size(), 0.0);
    for (uint64_t d0 = 0; d0 < in.size(); ++d0) {
        if (in[d0] == 0.0) continue;
        for (int i = 0; i < sp.no; ++i)
            for (int a = 0; a < sp.nu; ++a)
                for (int s = 0; s < 2; ++s) {
                    uint64_t d = d0;
                    const int sg = act(d, 2 * i + s, false) * act(d, 2 * (sp.no + a) + s, true);
                    if (sg != 0) out[d] += sg * t1(i, a) * in[d0];
                }
    }
    return out;
}
inline std::vector<double> apply_triples(const Space& sp, const Triples& t3, const std::vector<double>& in) {
    std::vector<double> out(in.size(), 0.0);
    const int no = sp.no, nu = sp.nu;
    for (uint64_t d0 = 0; d0 < in.size(); ++d0) {
        if (in[d0] == 0.0) continue;
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int k = 0; k < no; ++k)
                    for (int a = 0; a < nu; ++a)
                        for (int b = 0; b < nu; ++b)
                            for (int c = 0; c < nu; ++c) {
                                const double amp = t3(i, j, k, a, b, c) / 6.0;
                                if (amp == 0.0) continue;
                                for (int spin = 0; spin < 8; ++spin) {
                                    const int s1 = spin & 1, s2 = (spin >> 1) & 1, s3 = (spin >> 2) & 1;
                                    uint64_t d = d0;
                                    int sg = act(d, 2 * k + s3, false);
                                    if (sg != 0) sg *= act(d, 2 * (no + c) + s3, true);
                                    if (sg != 0) sg *= act(d, 2 * j + s2, false);
                                    if (sg != 0) sg *= act(d, 2 * (no + b) + s2, true);
                                    if (sg != 0) sg *= act(d, 2 * i + s1, false);
                                    if (sg != 0) sg *= act(d, 2 * (no + a) + s1, true);
                                    if (sg != 0) out[d] += sg * amp * in[d0];
                                }
                            }
    }
    return out;
}

// [W, T3] |0> = W T3 |0> - T3 W |0>.
inline std::vector<double> commutator(const Space& sp, const Integrals& g, const Triples& t3) {
    const std::vector<double> v0 = sp.vacuum();
    const std::vector<double> wt = apply_two_electron(sp, g, apply_triples(sp, t3, v0));
    const std::vector<double> tw = apply_triples(sp, t3, apply_two_electron(sp, g, v0));
    std::vector<double> out(v0.size());
    for (size_t k = 0; k < out.size(); ++k) out[k] = wt[k] - tw[k];
    return out;
}

// The n-fold commutator [...[[W, T], T] ..., T] |0> = sum_k (-1)^k C(n,k) T^k W T^(n-k) |0>.
inline std::vector<double> nested_commutator(const Space& sp, const Integrals& g, const Doubles& t, int n) {
    std::vector<std::vector<double>> tp{sp.vacuum()};
    for (int k = 1; k <= n; ++k) tp.push_back(apply_doubles(sp, t, tp.back()));
    std::vector<double> out(tp[0].size(), 0.0);
    double binom = 1;
    for (int k = 0; k <= n; ++k) {
        std::vector<double> v = apply_two_electron(sp, g, tp[size_t(n - k)]);
        for (int m = 0; m < k; ++m) v = apply_doubles(sp, t, v);
        const double f = (k % 2 ? -1.0 : 1.0) * binom;
        for (size_t e = 0; e < out.size(); ++e) out[e] += f * v[e];
        binom = binom * (n - k) / (k + 1);
    }
    return out;
}

// <Q| exp(-T) W exp(T) |0> for T = T1 + T2: the nested commutators of W with T up to the fourth,
// sum_n 1/n! [...[W, T], ..., T] |0> (n T's), each T^k acting as (T1 + T2)^k.
inline std::vector<double> moment(const Space& sp, const Integrals& g, const Singles& t1, const Doubles& t2) {
    auto apply_t = [&](const std::vector<double>& v) {
        std::vector<double> a = apply_singles(sp, t1, v), b = apply_doubles(sp, t2, v);
        for (size_t e = 0; e < a.size(); ++e) a[e] += b[e];
        return a;
    };
    const int nmax = 4;
    std::vector<std::vector<double>> tp{sp.vacuum()};
    for (int k = 1; k <= nmax; ++k) tp.push_back(apply_t(tp.back()));
    std::vector<double> out(tp[0].size(), 0.0);
    double fact = 1;
    for (int n = 0; n <= nmax; ++n) {
        if (n > 0) fact *= n;
        double binom = 1;
        for (int k = 0; k <= n; ++k) {
            std::vector<double> v = apply_two_electron(sp, g, tp[size_t(n - k)]);
            for (int r = 0; r < k; ++r) v = apply_t(v);
            const double f = (k % 2 ? -1.0 : 1.0) * binom / fact;
            for (size_t e = 0; e < out.size(); ++e) out[e] += f * v[e];
            binom = binom * (n - k) / (k + 1);
        }
    }
    return out;
}

// sum over the determinants of excitation level n of a_D b_D.
inline double overlap_at_level(const Space& sp, int n, const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    const int ne = 2 * sp.no;
    for (uint64_t d = 0; d < a.size(); ++d)
        if (std::popcount(d) == ne && sp.level(d) == n) s += a[d] * b[d];
    return s;
}

}  // namespace ccdet
}  // namespace korvid
