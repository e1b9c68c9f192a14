// The Hamiltonian on general-CI vectors: every connected determinant is formed by replacing
// orbitals in a string, addressed lexically and looked up in the sorted list.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ci/detstr.h"
#include "ci/genci.h"

namespace korvid {

namespace {

inline int64_t pidx(int a, int b) {
    const int64_t x = std::max(a, b), y = std::min(a, b);
    return x * (x - 1) / 2 + y;
}

// Orbital j into the place of orbital i of str (ascending, n entries): the new string in out and the
// sign of the move, (-1) to the number of orbitals strictly between them.
int replace(const int32_t* str, int n, int i, int j, int32_t* out) {
    int between = 0, k = 0;
    for (int q = 0; q < n; ++q) {
        const int o = str[q];
        if (o == i) continue;
        if ((o > std::min(i, j)) && (o < std::max(i, j))) ++between;
        out[k++] = o;
    }
    out[k] = j;
    std::sort(out, out + n);
    return between % 2 ? -1 : 1;
}

bool holds(const int32_t* str, int n, int o) { return std::binary_search(str, str + n, o); }

// The first and one-past-last index of address a in the ascending list keys[0..n).
std::pair<int, int> run_of(const int32_t* keys, int n, int32_t a) {
    const int32_t* lo = std::lower_bound(keys, keys + n, a);
    const int32_t* hi = std::upper_bound(lo, keys + n, a);
    return {int(lo - keys), int(hi - keys)};
}

void string_at(int32_t addr, int nel, int norb, const int32_t* table, int32_t* str) {
    int32_t rest = addr - 1;
    int orb = 1;
    for (int k = 0; k < nel; ++k) {
        for (;; ++orb) {
            const int32_t below = bincoef(table, norb, norb - orb, nel - k - 1);
            if (rest < below) break;
            rest -= below;
        }
        str[k] = orb++;
    }
}

// One pass over the groups of one spin. key/other: the addresses of the spin replaced and of the
// other spin along the pass's order (alpha-major, or the beta-major view); index maps a position
// of that order to the alpha-major index. With opposite set the pass also couples the other
// spin's single replacements (the alpha pass).
struct Pass {
    const double *h1, *h2;
    const GciList& l;
    const double* c;
    double* s;
    int nvec;
    int n, m;  // electrons of the replaced spin and of the other one
    const int32_t *key, *other, *index;
    bool opposite;
    bool halve = false;  // equal counts: alpha-beta pairs from beta strings not below the alpha one

    double eri(int64_t a, int64_t b) const { return h2[pidx(int(a), int(b)) - 1]; }
    void couple(int d, int e, double v) const {
        const int64_t nd = l.ndet;
        for (int k = 0; k < nvec; ++k) {
            s[d + nd * k] += v * c[e + nd * k];
            s[e + nd * k] += v * c[d + nd * k];
        }
    }
    int irr(int o) const { return l.orbsym[o - 1]; }
    int mul(int a, int b) const { return l.prod[(a - 1) + l.nir * (b - 1)]; }

    void run() const {
        const int nact = l.nact, ndet = l.ndet;
        std::vector<int32_t> str(size_t(n) + 1), s1(size_t(n) + 1), s2(size_t(n) + 1), os(size_t(m) + 1),
            ob(size_t(m) + 1);
        struct Conn {
            int first, last, sign, i, j;
        };
        std::vector<Conn> conn;
        for (int f = 0; f < ndet;) {
            int g = f;
            while (g < ndet && key[g] == key[f]) ++g;
            string_at(key[f], n, nact, l.table, str.data());
            conn.clear();
            for (int p = 0; p < n; ++p) {
                const int i = str[size_t(p)];
                for (int j = i + 1; j <= nact; ++j) {
                    if (holds(str.data(), n, j)) continue;
                    const int sg1 = replace(str.data(), n, i, j, s1.data());
                    const auto [h0, h1e] = run_of(key, ndet, posdet(nact, n, s1.data(), l.table));
                    if (h0 < h1e) {
                        if (opposite) conn.push_back({h0, h1e, sg1, i, j});
                        if (irr(i) == irr(j)) {
                            double e0 = h1[pidx(i, j) - 1];
                            for (int q = 0; q < n; ++q) {
                                const int k = str[size_t(q)];
                                if (k != i) e0 += eri(pidx(i, j), pidx(k, k)) - eri(pidx(i, k), pidx(j, k));
                            }
                            for (int d = f; d < g; ++d) {
                                const auto [e, e1] = run_of(other + h0, h1e - h0, other[d]);
                                if (e == e1) continue;
                                string_at(other[d], m, nact, l.table, os.data());
                                double v = e0;
                                for (int q = 0; q < m; ++q) v += eri(pidx(i, j), pidx(os[size_t(q)], os[size_t(q)]));
                                couple(index[d], index[h0 + e], sg1 * v);
                            }
                        }
                    }
                    // Doubles: a second electron, above the first, moved to an orbital above j.
                    for (int q = p + 1; q < n; ++q) {
                        const int k = str[size_t(q)];
                        for (int ll = j + 1; ll <= nact; ++ll) {
                            if (holds(str.data(), n, ll) || mul(irr(ll), irr(k)) != mul(irr(i), irr(j))) continue;
                            const int sg2 = replace(s1.data(), n, k, ll, s2.data());
                            const auto [a0, a1] = run_of(key, ndet, posdet(nact, n, s2.data(), l.table));
                            if (a0 == a1) continue;
                            const double v = sg1 * sg2 * (eri(pidx(i, j), pidx(k, ll)) - eri(pidx(i, ll), pidx(k, j)));
                            for (int d = f; d < g; ++d) {
                                const auto [e, e1] = run_of(other + a0, a1 - a0, other[d]);
                                if (e < e1) couple(index[d], index[a0 + e], v);
                            }
                        }
                    }
                }
            }
            // One electron of each spin: the connected groups against every single replacement of
            // the other spin's string.
            for (int d = f; d < g && !conn.empty(); ++d) {
                if (halve && other[d] < key[f]) continue;
                string_at(other[d], m, nact, l.table, os.data());
                for (int pp = 0; pp < m; ++pp) {
                    const int k = os[size_t(pp)];
                    for (int ll = 1; ll <= nact; ++ll) {
                        if (holds(os.data(), m, ll)) continue;
                        const int sb = replace(os.data(), m, k, ll, ob.data());
                        const int32_t b = posdet(nact, m, ob.data(), l.table);
                        double w = 1.0;
                        if (halve) {
                            if (b < other[d] && b < key[f]) continue;
                            if ((b > other[d] && other[d] == key[f]) || (b < other[d] && b == key[f])) w = 0.5;
                        }
                        const int r = mul(irr(k), irr(ll));
                        for (const Conn& cg : conn) {
                            if (mul(irr(cg.i), irr(cg.j)) != r) continue;
                            const auto [e, e1] = run_of(other + cg.first, cg.last - cg.first, b);
                            if (e < e1)
                                couple(index[d], index[cg.first + e],
                                       w * cg.sign * sb * eri(pidx(cg.i, cg.j), pidx(k, ll)));
                        }
                    }
                }
            }
            f = g;
        }
    }
};

}  // namespace

void grinab(const double* h1, const double* h2, const GciList& l, const double* c, double* s, int nvec,
            const double* diag) {
    const int64_t nd = l.ndet;
    std::fill(s, s + nd * nvec, 0.0);
    std::vector<int32_t> ident(size_t(l.ndet));
    for (int k = 0; k < l.ndet; ++k) ident[size_t(k)] = k;
    std::vector<int32_t> bmi0(size_t(l.ndet));
    for (int k = 0; k < l.ndet; ++k) bmi0[size_t(k)] = l.bmi[k] - 1;
    Pass{h1, h2, l, c, s, nvec, l.na, l.nb, l.alpha, l.beta, ident.data(), true}.run();
    Pass{h1, h2, l, c, s, nvec, l.nb, l.na, l.bmb, l.bma, bmi0.data(), false}.run();
    for (int v = 0; v < nvec; ++v)
        for (int64_t k = 0; k < nd; ++k) s[k + nd * v] += diag[k] * c[k + nd * v];
}

void grinab0(const double* h1, const double* h2, const GciList& l, const double* c, double* s, int nvec,
             const double* diag, const int32_t* sign) {
    const int64_t nd = l.ndet;
    std::fill(s, s + nd * nvec, 0.0);
    std::vector<int32_t> ident(size_t(l.ndet));
    for (int k = 0; k < l.ndet; ++k) ident[size_t(k)] = k;
    Pass pass{h1, h2, l, c, s, nvec, l.na, l.nb, l.alpha, l.beta, ident.data(), true};
    pass.halve = true;
    pass.run();
    // The beta-beta part and the other half of the alpha-beta part from the exchange symmetry.
    for (int v = 0; v < nvec; ++v) {
        double* sv = s + nd * v;
        const double sg = sign[v];
        for (int k = 0; k < l.ndet; ++k) {
            const int p = l.bmi[k] - 1;
            if (l.alpha[k] == l.beta[k]) {
                sv[k] *= 1.0 + sg;
            } else if (k < p) {
                const double x = sv[k], y = sv[p];
                sv[k] = x + sg * y;
                sv[p] = y + sg * x;
            }
        }
        for (int64_t k = 0; k < nd; ++k) sv[k] += diag[k] * c[k + nd * v];
    }
}

void qget(const double* h1, const double* h2, const GciList& l, double* diag) {
    const int nact = l.nact, ndet = l.ndet, na = l.na, nb = l.nb;
    auto eri = [&](int i, int j, int k, int m) { return h2[pidx(int(pidx(i, j)), int(pidx(k, m))) - 1]; };
    auto same_spin = [&](const int32_t* str, int n) {
        double e = 0;
        for (int p = 0; p < n; ++p) {
            const int i = str[p];
            e += h1[pidx(i, i) - 1];
            for (int q = 0; q < p; ++q) e += eri(i, i, str[q], str[q]) - eri(i, str[q], i, str[q]);
        }
        return e;
    };
    std::vector<int32_t> sa(static_cast<size_t>(na) + 1), sb(static_cast<size_t>(nb) + 1);
    for (int f = 0; f < ndet;) {
        int g = f;
        while (g < ndet && l.alpha[g] == l.alpha[f]) ++g;
        string_at(l.alpha[f], na, nact, l.table, sa.data());
        const double ea = same_spin(sa.data(), na);
        for (int d = f; d < g; ++d) {
            string_at(l.beta[d], nb, nact, l.table, sb.data());
            double e = ea;
            for (int p = 0; p < na; ++p)
                for (int q = 0; q < nb; ++q) e += eri(sa[size_t(p)], sa[size_t(p)], sb[size_t(q)], sb[size_t(q)]);
            diag[d] = e;
        }
        f = g;
    }
    for (int f = 0; f < ndet;) {
        int g = f;
        while (g < ndet && l.bmb[g] == l.bmb[f]) ++g;
        string_at(l.bmb[f], nb, nact, l.table, sb.data());
        const double eb = same_spin(sb.data(), nb);
        for (int d = f; d < g; ++d) diag[l.bmi[d] - 1] += eb;
        f = g;
    }
}

}  // namespace korvid
