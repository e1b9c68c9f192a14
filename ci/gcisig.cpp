// The Hamiltonian on general-CI vectors: every connected determinant is formed by replacing
// orbitals in a string, addressed lexically and looked up in the sorted list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ci/detstr.h"
#include "ci/genci.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

// One-based index of the unordered pair (a, b) in a packed lower triangle, the same for (b, a):
// pidx(2, 3) and pidx(3, 2) both give 3*2/2 + 2 = 5. It serves twice, for a pair of orbitals and
// then for a pair of such pairs, so users subtract 1 before indexing an array.
inline int64_t pidx(int a, int b) {
    const int64_t x = std::max(a, b), y = std::min(a, b);
    return x * (x - 1) / 2 + y;
}

// Orbital j into the place of orbital i of str (ascending, n entries): the new string in out and the
// sign of the move, (-1) to the number of orbitals strictly between them.
int replace(const int32_t* str, int n, int i, int j, int32_t* out) {
    // Orbital i must be in str and j must not be, otherwise out would not end up with n distinct
    // entries. For str = {1, 3, 4}, i = 1, j = 5 the orbitals 3 and 4 lie between, so out is {3,
    // 4, 5} and the sign is +1.
    int between = 0, k = 0;
    for (int q = 0; q < n; ++q) {
        const int o = str[q];
        if (o == i) continue;
        if ((o > std::min(i, j)) && (o < std::max(i, j))) ++between;
        out[k++] = o;
    }
    // The new orbital is appended and sorted into place, because addressing and the binary
    // searches of holds() need ascending strings.
    out[k] = j;
    std::sort(out, out + n);
    return between % 2 ? -1 : 1;
}

// The search is binary, so str has to be ascending; n = 0 gives false.
bool holds(const int32_t* str, int n, int o) { return std::binary_search(str, str + n, o); }

// The first and one-past-last index of address a in the ascending list keys[0..n).
std::pair<int, int> run_of(const int32_t* keys, int n, int32_t a) {
    // An absent address gives two equal indices, which is how the callers test for a miss. The
    // second search starts at lo since the end of the run cannot lie before it.
    const int32_t* lo = std::lower_bound(keys, keys + n, a);
    const int32_t* hi = std::upper_bound(lo, keys + n, a);
    return {int(lo - keys), int(hi - keys)};
}

// Inverse of the lexical addressing: turns the one-based address into its ascending orbitals by
// skipping whole blocks of strings. With norb = 4, nel = 2, addr = 5, rest starts at 4; orbital 1
// heads 3 strings, leaving 1; orbital 2 heads 2, so it is taken; orbital 3 heads 1, leaving 0;
// orbital 4 is taken, giving {2, 4}.
void string_at(int32_t addr, int nel, int norb, const int32_t* table, int32_t* str) {
    int32_t rest = addr - 1;
    int orb = 1;
    for (int k = 0; k < nel; ++k) {
        for (;; ++orb) {
            // The number of strings that have orb as entry k once the earlier entries are fixed:
            // the remaining nel - k - 1 electrons spread over the norb - orb orbitals above it.
            const int32_t below = bincoef(table, norb, norb - orb, nel - k - 1);
            if (rest < below) break;
            rest -= below;
        }
        // The increment makes the next entry start above this one, which keeps the string strictly
        // ascending.
        str[k] = orb++;
    }
}

// The whole string spaces of a small active space, for the sigma's lookups in constant time:
// every string of each spin, its single replacements, and the alpha-major index of every
// (alpha, beta) pair (-1 off the list). Built when the product of the string counts is small.
struct Dense {
    // One move out of a string: orbital i leaves, j enters, and target is the one-based address of
    // the result with the sign from replace().
    struct Rep {
        int32_t target;
        int8_t sign;
        int16_t i, j;
    };
    int32_t nstra = 0, nstrb = 0;
    // Zero-based position in the determinant list, indexed by (alpha - 1) * nstrb + beta - 1; the
    // addresses themselves are one-based.
    std::vector<int32_t> pos;
    std::vector<int32_t> stra, strb;  // strings by address, na or nb entries each
    std::vector<Rep> repa, repb;      // single replacements by address, from repa_at/repb_at
    // Offsets with one extra entry at the end: the replacements of address a are those from at[a -
    // 1] up to, not including, at[a].
    std::vector<int64_t> repa_at, repb_at;

    // A false return leaves only the two counts set and the tables unbuilt, so the caller must
    // then leave Pass::dense null.
    bool build(const GciList& l) {
        const int nact = l.nact;
        nstra = bincoef(l.table, nact, nact, l.na), nstrb = bincoef(l.table, nact, nact, l.nb);
        // The product is taken in 64 bits and tested before anything is allocated, since pos needs
        // one entry for every pair of strings, on the list or not.
        if (int64_t(nstra) * nstrb > GCI_DENSE_LIMIT) return false;
        pos.assign(size_t(int64_t(nstra) * nstrb), -1);
        for (int k = 0; k < l.ndet; ++k) pos[size_t(int64_t(l.alpha[k] - 1) * nstrb + l.beta[k] - 1)] = k;
        strings(l, l.na, nstra, stra, repa, repa_at);
        strings(l, l.nb, nstrb, strb, repb, repb_at);
        return true;
    }
    // Walks the strings of one spin in lexical order, storing each one and all its single
    // replacements, both upward and downward. The loop counter a doubles as the address, so the
    // order of advanc() has to agree with the addresses from posdet().
    static void strings(const GciList& l, int n, int32_t count, std::vector<int32_t>& str, std::vector<Rep>& rep,
                        std::vector<int64_t>& at) {
        const int nact = l.nact;
        str.assign(size_t(int64_t(count) * std::max(n, 1)), 0);
        rep.clear(), at.assign(size_t(count) + 1, 0);
        std::vector<int32_t> s(size_t(n) + 1), out(size_t(n) + 1);
        // The lexically first string, orbitals 1 to n, has address 1.
        for (int k = 0; k < n; ++k) s[size_t(k)] = k + 1;
        for (int32_t a = 1; a <= count; ++a) {
            std::copy(s.begin(), s.begin() + n, str.begin() + int64_t(a - 1) * n);
            at[size_t(a - 1)] = int64_t(rep.size());
            for (int p = 0; p < n; ++p)
                for (int j = 1; j <= nact; ++j) {
                    if (holds(s.data(), n, j)) continue;
                    const int sg = replace(s.data(), n, s[size_t(p)], j, out.data());
                    rep.push_back(
                        {posdet(nact, n, out.data(), l.table), int8_t(sg), int16_t(s[size_t(p)]), int16_t(j)});
                }
            // The last string has no successor, and a string without electrons has nothing to
            // advance.
            if (n > 0 && a < count) advanc(s.data(), n, nact);
        }
        // The closing offset lets the last address be read as a range like the others.
        at[size_t(count)] = int64_t(rep.size());
    }
};

// One pass over the groups of one spin. key/other: the addresses of the spin replaced and of the
// other spin along the pass's order (alpha-major, or the beta-major view); index maps a position
// of that order to the alpha-major index. With opposite set the pass also couples the other
// spin's single replacements (the alpha pass).
struct Pass {
    const double *h1, *h2;
    // The pass keeps references and raw pointers only, so the list, vectors, index array and dense
    // tables must outlive run().
    const GciList& l;
    const double* c;
    double* s;
    int nvec;
    int n, m;  // electrons of the replaced spin and of the other one
    // key must be ascending, and other ascending within each run of equal keys, because run()
    // finds determinants by binary search in both.
    const int32_t *key, *other, *index;
    bool opposite;
    bool halve = false;  // equal counts: alpha-beta pairs from beta strings not below the alpha one
    const Dense* dense = nullptr;
    // Tells the dense lookups which spin key stands for; run() without the tables does not read
    // it.
    bool alpha_pass = true;

    // The alpha-major index of the determinant of key string ka and other string ob, -1 off the list.
    int32_t at(int32_t ka, int32_t ob) const {
        // The table is stored alpha-major, so the beta pass swaps the roles of the two addresses.
        // Valid only while dense is set.
        return alpha_pass ? dense->pos[size_t(int64_t(ka - 1) * dense->nstrb + ob - 1)]
                          : dense->pos[size_t(int64_t(ob - 1) * dense->nstrb + ka - 1)];
    }

    // run() with the lookups of the dense tables.
    void run_dense() const {
        const int ndet = l.ndet;
        const Dense& t = *dense;
        const std::vector<int32_t>&kstr = alpha_pass ? t.stra : t.strb, &ostr = alpha_pass ? t.strb : t.stra;
        const std::vector<Dense::Rep>& krep = alpha_pass ? t.repa : t.repb;
        const std::vector<Dense::Rep>& orep = alpha_pass ? t.repb : t.repa;
        const std::vector<int64_t>&kat = alpha_pass ? t.repa_at : t.repb_at, &oat = alpha_pass ? t.repb_at : t.repa_at;
        struct Conn {
            int32_t target;
            int sign;
            int64_t pij;
        };
        // The connected groups by the irrep of their replacement: a beta replacement couples with
        // those of its own irrep only.
        std::vector<std::vector<Conn>> conn(size_t(l.nir) + 1);
        bool any = false;
        // Determinants sharing the key string are handled as one group f to g, so replacements and
        // integral sums that depend on that string alone are worked out once for the group.
        for (int f = 0; f < ndet;) {
            int g = f;
            while (g < ndet && key[g] == key[f]) ++g;
            const int32_t ka = key[f];
            const int32_t* str = kstr.data() + int64_t(ka - 1) * n;
            for (auto& c1 : conn) c1.clear();
            any = false;
            for (int64_t q1 = kat[size_t(ka - 1)]; q1 < kat[size_t(ka)]; ++q1) {
                const Dense::Rep& r1 = krep[size_t(q1)];
                const int i = r1.i, j = r1.j;
                // Only upward moves are followed. The downward move is the same pair of
                // determinants seen from the other end, and couple() already writes both
                // directions, so taking it too would count the pair twice.
                if (j < i) continue;
                const int sg1 = r1.sign;
                if (opposite) {
                    // The target goes in without a check that it occurs on the list; at() sorts
                    // that out later for each beta string.
                    conn[size_t(mul(irr(i), irr(j)))].push_back({r1.target, sg1, pidx(i, j)});
                    any = true;
                }
                if (irr(i) == irr(j)) {
                    // The part of the matrix element fixed by the key string: h(ij) plus, for each
                    // other electron k of the same spin, the Coulomb integral (ij|kk) minus the
                    // exchange integral (ik|jk).
                    double e0 = h1[pidx(i, j) - 1];
                    for (int q = 0; q < n; ++q) {
                        const int k = str[q];
                        if (k != i) e0 += eri(pidx(i, j), pidx(k, k)) - eri(pidx(i, k), pidx(j, k));
                    }
                    for (int d = f; d < g; ++d) {
                        const int32_t e = at(r1.target, other[d]);
                        if (e < 0) continue;
                        const int32_t* os = ostr.data() + int64_t(other[d] - 1) * m;
                        double v = e0;
                        // Electrons of the other spin add a Coulomb term but no exchange, and they
                        // differ from determinant to determinant, so this sum stays inside the
                        // loop over the group.
                        for (int q = 0; q < m; ++q) v += eri(pidx(i, j), pidx(os[q], os[q]));
                        couple(index[d], e, sg1 * v);
                    }
                }
                // Doubles: a second electron, above the first, moved to an orbital above j.
                for (int64_t q2 = kat[size_t(r1.target - 1)]; q2 < kat[size_t(r1.target)]; ++q2) {
                    const Dense::Rep& r2 = krep[size_t(q2)];
                    const int k = r2.i, ll = r2.j;
                    // With k > i and ll > j each double is reached by one route only. ll may lie
                    // below k: {1, 6} to {2, 5} is found as 1 to 2, then 6 to 5. The test k != j
                    // stops the electron just placed from moving again. The intermediate string
                    // need not be on the list.
                    if (k <= i || ll <= j || k == j || holds(str, n, ll)) continue;
                    if (mul(irr(ll), irr(k)) != mul(irr(i), irr(j))) continue;
                    // The two signs multiply because the double is two successive replacements;
                    // the second integral is the exchange term with the target orbitals swapped.
                    const double v = sg1 * r2.sign * (eri(pidx(i, j), pidx(k, ll)) - eri(pidx(i, ll), pidx(k, j)));
                    for (int d = f; d < g; ++d) {
                        const int32_t e = at(r2.target, other[d]);
                        if (e >= 0) couple(index[d], e, v);
                    }
                }
            }
            // The other spin's replacements are taken upward and downward, unlike those of the key
            // string. The upward key move alone already makes each pair of determinants appear
            // once.
            for (int d = f; d < g && any; ++d) {
                const int32_t ob = other[d];
                if (halve && ob < key[f]) continue;
                for (int64_t q = oat[size_t(ob - 1)]; q < oat[size_t(ob)]; ++q) {
                    const Dense::Rep& rb = orep[size_t(q)];
                    const int32_t b = rb.target;
                    double w = 1.0;
                    if (halve) {
                        if (b < ob && b < key[f]) continue;
                        // These are the cases where a coupling and its mirror image, with alpha
                        // and beta swapped, are both met by this pass, or are one and the same.
                        // Both ends are later folded with their mirror images in grinab0, so half
                        // the weight here gives the full coupling there.
                        if ((b > ob && ob == key[f]) || (b < ob && b == key[f])) w = 0.5;
                    }
                    const int r = mul(irr(rb.i), irr(rb.j));
                    const int64_t kl = pidx(rb.i, rb.j);
                    for (const Conn& cg : conn[size_t(r)]) {
                        const int32_t e = at(cg.target, b);
                        if (e >= 0) couple(index[d], e, w * cg.sign * rb.sign * eri(cg.pij, kl));
                    }
                }
            }
            f = g;
        }
    }

    // Takes two pair indices from pidx, not orbitals; the integrals are packed as a triangle over
    // pairs. For pairs 1 and 2 the packed index is 2, hence element 1 of h2.
    double eri(int64_t a, int64_t b) const { return h2[pidx(int(a), int(b)) - 1]; }
    // Applies one off-diagonal element and its transpose to every vector. d and e are alpha-major
    // indices and must differ, because d == e would add the element twice. The vectors lie one
    // after another, ndet entries each.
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
        // Both branches add the same couplings; the code below replaces the tables by string_at(),
        // posdet() and binary searches, for string spaces over the limit.
        if (dense) return run_dense();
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
                    // The group of the new key string, as positions in this pass's order. An empty
                    // range means no determinant has that string, which rules out singles and
                    // alpha-beta pairs but not the doubles below.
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
                                // The result is relative to h0, so the position is h0 + e, and
                                // index then turns it into the alpha-major index that the vectors
                                // use.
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
                            // The product of the irreps of the two moves must match, or the
                            // integrals vanish by symmetry; testing first saves the string
                            // building and the search.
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
                // Of a determinant and its mirror image only the one whose beta address is not
                // below its alpha address is expanded; grinab0 restores the other. Comparing the
                // addresses makes sense only when both spins have equal electron counts.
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
                            // The search is confined to the connected group, where the other
                            // spin's addresses are ascending.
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

// Forms s = H c for nvec vectors: the alpha pass adds alpha-alpha and alpha-beta couplings, the
// beta pass beta-beta ones, and the diagonal comes last. s is overwritten, and must not overlap c,
// which is read throughout.
void grinab(const double* h1, const double* h2, const GciList& l, const double* c, double* s, int nvec,
            const double* diag) {
    const int64_t nd = l.ndet;
    std::fill(s, s + nd * nvec, 0.0);
    // The alpha pass already runs in alpha-major order, so its index map is the identity.
    std::vector<int32_t> ident(size_t(l.ndet));
    for (int k = 0; k < l.ndet; ++k) ident[size_t(k)] = k;
    std::vector<int32_t> bmi0(size_t(l.ndet));
    // bmi is one-based; the passes index the vectors from zero.
    for (int k = 0; k < l.ndet; ++k) bmi0[size_t(k)] = l.bmi[k] - 1;
    Dense t;
    const bool small = t.build(l);
    Pass pa{h1, h2, l, c, s, nvec, l.na, l.nb, l.alpha, l.beta, ident.data(), true};
    // The beta pass runs with opposite false, since the alpha pass has already covered every
    // alpha-beta pair.
    Pass pb{h1, h2, l, c, s, nvec, l.nb, l.na, l.bmb, l.bma, bmi0.data(), false};
    if (small) pa.dense = pb.dense = &t;
    pb.alpha_pass = false;
    pa.run();
    pb.run();
    // The passes couple different determinants only, so the diagonal is added here, once.
    for (int v = 0; v < nvec; ++v)
        for (int64_t k = 0; k < nd; ++k) s[k + nd * v] += diag[k] * c[k + nd * v];
}

// Sigma for equal alpha and beta counts and vectors that are symmetric or antisymmetric under
// exchange of the two strings, sign[v] being +1 or -1. Only the alpha pass runs; the rest follows
// from the mirror determinants, so the list must contain the mirror of each member.
void grinab0(const double* h1, const double* h2, const GciList& l, const double* c, double* s, int nvec,
             const double* diag, const int32_t* sign) {
    const int64_t nd = l.ndet;
    std::fill(s, s + nd * nvec, 0.0);
    std::vector<int32_t> ident(size_t(l.ndet));
    for (int k = 0; k < l.ndet; ++k) ident[size_t(k)] = k;
    Pass pass{h1, h2, l, c, s, nvec, l.na, l.nb, l.alpha, l.beta, ident.data(), true};
    pass.halve = true;
    Dense t;
    if (t.build(l)) pass.dense = &t;
    pass.run();
    // The beta-beta part and the other half of the alpha-beta part from the exchange symmetry.
    for (int v = 0; v < nvec; ++v) {
        double* sv = s + nd * v;
        const double sg = sign[v];
        for (int k = 0; k < l.ndet; ++k) {
            // Position k of the beta-major view holds the determinant whose beta string is
            // alpha[k] and whose alpha string is beta[k], as the list is closed under the swap.
            // Its alpha-major index is therefore the mirror of k.
            const int p = l.bmi[k] - 1;
            // A determinant with equal strings is its own mirror: its entry doubles for sign +1
            // and vanishes for -1.
            if (l.alpha[k] == l.beta[k]) {
                sv[k] *= 1.0 + sg;
            } else if (k < p) {
                // Both values are read before either is written, and the k < p test lets each
                // mirror pair be combined once.
                const double x = sv[k], y = sv[p];
                sv[k] = x + sg * y;
                sv[p] = y + sg * x;
            }
        }
        // Added after the folding, because the diagonal is already complete and would otherwise be
        // counted for the mirror as well.
        for (int64_t k = 0; k < nd; ++k) sv[k] += diag[k] * c[k + nd * v];
    }
}

// Estimates the spin S of each vector from npass families of determinants. A family shares its
// doubly and singly occupied orbitals and holds every distribution of the spins over the open
// ones, so S squared does not lead out of it. npass must be at least 1, as norm is a divisor.
void gspindet(const GciList& l, const double* c, int nvec, int npass, double* spin) {
    const int nact = l.nact, na = l.na, nb = l.nb, n = l.ndet;
    std::vector<double> work(static_cast<size_t>(n));
    std::vector<int32_t> sa(static_cast<size_t>(na) + 1), sb(static_cast<size_t>(nb) + 1), dbl, open, pick, ta, tb;
    std::vector<int> fidx;
    std::vector<std::vector<int32_t>> fa, fb;  // alpha-only and beta-only orbitals of each member
    // Index of the determinant (a, b) in the alpha-major list, or -1 when it is absent.
    auto find = [&](int32_t a, int32_t b) {
        const auto [lo, hi] = run_of(l.alpha, n, a);
        const auto [e, e1] = run_of(l.beta + lo, hi - lo, b);
        return e < e1 ? lo + e : -1;
    };
    auto wrong = [&](const char* text) {
        if (PAR.maswrk) lwrite(IOFILE.iw, text);
        abrt();
    };
    for (int v = 0; v < nvec; ++v) {
        const double* cv = c + int64_t(n) * v;
        // The copy serves only to pick families: members are zeroed in it as they are used, while
        // the sums read the untouched vector cv.
        std::copy(cv, cv + n, work.begin());
        double acc = 0, norm = 0;
        for (int pass = 0; pass < npass; ++pass) {
            int top = 0;
            double big = 0;
            for (int k = 0; k < n; ++k)
                if (std::fabs(work[size_t(k)]) > big) big = std::fabs(work[size_t(k)]), top = k;
            string_at(l.alpha[top], na, nact, l.table, sa.data());
            string_at(l.beta[top], nb, nact, l.table, sb.data());
            dbl.clear(), open.clear();
            int nao = 0;
            for (int q = 0; q < na; ++q)
                if (holds(sb.data(), nb, sa[size_t(q)]))
                    dbl.push_back(sa[size_t(q)]);
                else
                    open.push_back(sa[size_t(q)]), ++nao;
            for (int q = 0; q < nb; ++q)
                if (!holds(sa.data(), na, sb[size_t(q)])) open.push_back(sb[size_t(q)]);
            std::sort(open.begin(), open.end());
            const int nopen = int(open.size()), nbo = nopen - nao, nd = int(dbl.size());
            // Number of ways to give nao of the nopen open orbitals alpha spin. Four open orbitals
            // with two alpha give 6 members; a closed shell gives 1.
            const int32_t fam = bincoef(l.table, nact, nopen, nao);
            fidx.assign(size_t(fam), -1);
            fa.assign(size_t(fam), {}), fb.assign(size_t(fam), {});
            pick.resize(size_t(nao));
            // pick holds one-based positions within open, not orbital numbers, and advanc() steps
            // it through the combinations.
            for (int i = 0; i < nao; ++i) pick[size_t(i)] = i + 1;
            for (int t = 0; t < fam; ++t) {
                std::vector<char> in(size_t(nopen), 0);
                for (int32_t q : pick) in[size_t(q - 1)] = 1;
                ta = dbl, tb = dbl;
                for (int q = 0; q < nopen; ++q) {
                    (in[size_t(q)] ? ta : tb).push_back(open[size_t(q)]);
                    (in[size_t(q)] ? fa[size_t(t)] : fb[size_t(t)]).push_back(open[size_t(q)]);
                }
                std::sort(ta.begin(), ta.end()), std::sort(tb.begin(), tb.end());
                // Every member has to be on the list, since the spin sum is meaningless over part
                // of a family; a miss ends in wrong().
                const int at = find(posdet(nact, na, ta.data(), l.table), posdet(nact, nb, tb.data(), l.table));
                if (at < 0) wrong("SOMETHING IS WRONG WITH THE LIST");
                fidx[size_t(t)] = at;
                // Keeps the next pass from choosing this family again.
                work[size_t(at)] = 0.0;
                if (nao > 0) advanc(pick.data(), nao, nopen);
            }
            (void)nbo;
            for (int t = 0; t < fam; ++t) {
                const double ct = cv[fidx[size_t(t)]];
                for (int32_t a : fa[size_t(t)])
                    for (int32_t b : fb[size_t(t)]) {
                        // b takes a's place in the alpha string and a takes b's in the beta string.
                        std::vector<int32_t> xa = dbl, xb = dbl;
                        // Counts the orbitals passed over when a and b change places, in both
                        // strings together; its parity fixes the sign.
                        int moved = 0;
                        for (int32_t o : fa[size_t(t)]) {
                            xa.push_back(o == a ? b : o);
                            if (o != a && o > std::min(a, b) && o < std::max(a, b)) ++moved;
                        }
                        for (int32_t o : fb[size_t(t)]) {
                            xb.push_back(o == b ? a : o);
                            if (o != b && o > std::min(a, b) && o < std::max(a, b)) ++moved;
                        }
                        // A doubly occupied orbital is passed once in each string, so it adds two
                        // and never alters the parity.
                        for (int32_t o : dbl)
                            if (o > std::min(a, b) && o < std::max(a, b)) moved += 2;
                        std::sort(xa.begin(), xa.end()), std::sort(xb.begin(), xb.end());
                        const int at = find(posdet(nact, na, xa.data(), l.table), posdet(nact, nb, xb.data(), l.table));
                        if (at < 0) wrong("SOMETHING IS WRONG WITH LIST");
                        // The spin-flip part of S squared. For two open orbitals with nothing
                        // between them and coefficients both 1/sqrt(2), the two members add -1/2
                        // each, and s2 = -1 + 1 + 0 = 0, a singlet; opposite coefficients give +1
                        // and s2 = 2, a triplet.
                        acc += (moved % 2 ? 1.0 : -1.0) * cv[at] * ct;
                    }
                // Each doubly occupied orbital takes off 1, cancelling the 1 its two electrons
                // bring through (na + nb) / 2.
                acc -= nd * ct * ct;
                norm += ct * ct;
            }
        }
        const double s2 = acc / norm + (na + nb) / 2.0 + ((na - nb) / 2.0) * ((na - nb) / 2.0);
        // Solves S(S + 1) = s2: 2 gives (3 - 1) / 2 = 1, and 0.75 gives 0.5. The absolute value
        // keeps a slightly negative s2 from rounding out of the square root.
        spin[v] = (std::sqrt(1.0 + 4.0 * std::fabs(s2)) - 1.0) / 2.0;
    }
}

// Diagonal elements of H, built in two sweeps so that each string's own energy is computed once
// per group: alpha plus alpha-beta in alpha-major order, then beta through the beta-major view.
void qget(const double* h1, const double* h2, const GciList& l, double* diag) {
    const int nact = l.nact, ndet = l.ndet, na = l.na, nb = l.nb;
    auto eri = [&](int i, int j, int k, int m) { return h2[pidx(int(pidx(i, j)), int(pidx(k, m))) - 1]; };
    // Energy of one string by itself: the one-electron terms plus Coulomb minus exchange for each
    // pair of its electrons, counted once through q < p.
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
            // This assigns while the second sweep adds, so the alpha sweep must come first.
            diag[d] = e;
        }
        f = g;
    }
    for (int f = 0; f < ndet;) {
        int g = f;
        while (g < ndet && l.bmb[g] == l.bmb[f]) ++g;
        string_at(l.bmb[f], nb, nact, l.table, sb.data());
        const double eb = same_spin(sb.data(), nb);
        // Positions here are beta-major, and bmi leads back to the alpha-major entry.
        for (int d = f; d < g; ++d) diag[l.bmi[d] - 1] += eb;
        f = g;
    }
}

namespace {

// The density twin of Pass: each coupled pair (d, e) adds 2 rho(d, e) times the coefficient of an
// integral in H_de to that integral's density entry; rho(d, e) = sum_t w_t C(d, t) C(e, t).
struct DensPass {
    const GciList& l;
    const double* c;
    int nw;
    const double* w;
    double *d1, *d2;  // d2 null: the one-particle density alone
    int n, m;
    const int32_t *key, *other, *index;
    bool opposite;

    // d and e are alpha-major indices. The weights are applied here, so one run covers all nw
    // vectors.
    double rho(int d, int e) const {
        const int64_t nd = l.ndet;
        double x = 0;
        for (int t = 0; t < nw; ++t) x += w[t] * c[d + nd * t] * c[e + nd * t];
        return x;
    }
    // a and b are pair indices; the packed entry stands for both orders of the two pairs.
    void add2(int64_t a, int64_t b, double v) const { d2[pidx(int(a), int(b)) - 1] += v; }
    int irr(int o) const { return l.orbsym[o - 1]; }
    int mul(int a, int b) const { return l.prod[(a - 1) + l.nir * (b - 1)]; }

    // Follows the loops of Pass::run() with the same restrictions and signs, so each pair of
    // determinants is met once. A change to the coupling rules there has to be matched here, or
    // the densities no longer belong to that Hamiltonian.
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
                            for (int d = f; d < g; ++d) {
                                const auto [e, e1] = run_of(other + h0, h1e - h0, other[d]);
                                if (e == e1) continue;
                                // The factor 2 stands for H_de and H_ed together, as only one
                                // direction is visited.
                                const double v = 2.0 * sg1 * rho(index[d], index[h0 + e]);
                                d1[pidx(i, j) - 1] += v;
                                if (!d2) continue;
                                for (int q = 0; q < n; ++q) {
                                    const int k = str[size_t(q)];
                                    if (k == i) continue;
                                    // The same integrals, with the same signs, as in the matrix
                                    // element of a single replacement: Coulomb with plus, exchange
                                    // with minus.
                                    add2(pidx(i, j), pidx(k, k), v);
                                    add2(pidx(i, k), pidx(j, k), -v);
                                }
                                string_at(other[d], m, nact, l.table, os.data());
                                for (int q = 0; q < m; ++q) add2(pidx(i, j), pidx(os[size_t(q)], os[size_t(q)]), v);
                            }
                        }
                    }
                    // Double replacements do not touch the one-particle density.
                    if (!d2) continue;
                    for (int q = p + 1; q < n; ++q) {
                        const int k = str[size_t(q)];
                        for (int ll = j + 1; ll <= nact; ++ll) {
                            if (holds(str.data(), n, ll) || mul(irr(ll), irr(k)) != mul(irr(i), irr(j))) continue;
                            const int sg2 = replace(s1.data(), n, k, ll, s2.data());
                            const auto [a0, a1] = run_of(key, ndet, posdet(nact, n, s2.data(), l.table));
                            if (a0 == a1) continue;
                            for (int d = f; d < g; ++d) {
                                const auto [e, e1] = run_of(other + a0, a1 - a0, other[d]);
                                if (e == e1) continue;
                                const double v = 2.0 * sg1 * sg2 * rho(index[d], index[a0 + e]);
                                add2(pidx(i, j), pidx(k, ll), v);
                                add2(pidx(i, ll), pidx(k, j), -v);
                            }
                        }
                    }
                }
            }
            // The diagonal terms of the group: its own spin, and (alpha pass) the alpha-beta
            // Coulomb part of each determinant.
            double rg = 0;
            // The same-spin diagonal terms depend on the key string alone, so the weights of the
            // whole group are summed first and used once.
            for (int d = f; d < g; ++d) rg += rho(index[d], index[d]);
            for (int p = 0; p < n; ++p) {
                const int i = str[size_t(p)];
                d1[pidx(i, i) - 1] += rg;
                if (!d2) continue;
                for (int q = p + 1; q < n; ++q) {
                    const int j = str[size_t(q)];
                    add2(pidx(i, j), pidx(i, j), -rg);
                    add2(pidx(i, i), pidx(j, j), rg);
                }
            }
            // Only the pass with opposite set adds this part, otherwise the alpha-beta Coulomb
            // terms would enter twice.
            if (d2 && opposite)
                for (int d = f; d < g; ++d) {
                    const double r = rho(index[d], index[d]);
                    string_at(other[d], m, nact, l.table, os.data());
                    for (int p = 0; p < n; ++p)
                        for (int q = 0; q < m; ++q)
                            add2(pidx(str[size_t(p)], str[size_t(p)]), pidx(os[size_t(q)], os[size_t(q)]), r);
                }
            for (int d = f; d < g && d2 && !conn.empty(); ++d) {
                string_at(other[d], m, nact, l.table, os.data());
                for (int pp = 0; pp < m; ++pp) {
                    const int k = os[size_t(pp)];
                    for (int ll = 1; ll <= nact; ++ll) {
                        if (holds(os.data(), m, ll)) continue;
                        const int sb = replace(os.data(), m, k, ll, ob.data());
                        const int32_t b = posdet(nact, m, ob.data(), l.table);
                        const int r = mul(irr(k), irr(ll));
                        for (const Conn& cg : conn) {
                            if (mul(irr(cg.i), irr(cg.j)) != r) continue;
                            const auto [e, e1] = run_of(other + cg.first, cg.last - cg.first, b);
                            if (e < e1)
                                add2(pidx(cg.i, cg.j), pidx(k, ll),
                                     2.0 * cg.sign * sb * rho(index[d], index[cg.first + e]));
                        }
                    }
                }
            }
            f = g;
        }
    }
};

// Fills the packed densities so that the sums of d1 times h1 and d2 times h2 over the packed
// entries give the weighted energy, with no further factors for off-diagonal entries. Both arrays
// are cleared first because the passes only add.
void densities(const GciList& l, const double* c, int nw, const double* w, double* d1, double* d2) {
    // Number of orbital pairs; with 4 orbitals np is 10 and d2 has 10*11/2 = 55 entries.
    const int64_t np = int64_t(l.nact) * (l.nact + 1) / 2;
    std::fill(d1, d1 + np, 0.0);
    if (d2) std::fill(d2, d2 + np * (np + 1) / 2, 0.0);
    // Without vectors the densities stay zero.
    if (nw <= 0) return;
    std::vector<int32_t> ident(size_t(l.ndet)), bmi0(size_t(l.ndet));
    for (int k = 0; k < l.ndet; ++k) ident[size_t(k)] = k, bmi0[size_t(k)] = l.bmi[k] - 1;
    DensPass{l, c, nw, w, d1, d2, l.na, l.nb, l.alpha, l.beta, ident.data(), true}.run();
    DensPass{l, c, nw, w, d1, d2, l.nb, l.na, l.bmb, l.bma, bmi0.data(), false}.run();
}

}  // namespace

void gcisa2(const GciList& l, const double* c, int nw, const double* w, double* d1, double* d2) {
    densities(l, c, nw, w, d1, d2);
}

// One-particle density of a single vector of weight 1; the null d2 switches off all two-particle
// work.
void gcima2(const GciList& l, const double* c, double* d1) {
    const double one = 1.0;
    densities(l, c, 1, &one, d1, nullptr);
    // An off-diagonal packed entry holds the ij and ji elements together, so half of it is the
    // matrix element itself. The diagonal is stored once and is left alone.
    for (int i = 1; i <= l.nact; ++i)
        for (int j = 1; j < i; ++j) d1[pidx(i, j) - 1] *= 0.5;
}

}  // namespace korvid
