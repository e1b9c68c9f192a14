// Second-order sums of the determinant MRPT over the excited determinants K outside the
// reference space, class by class: for one reference state the energy E(2) = sum_K <K|H|Psi>^2 /
// (E0 - E_K) split into the nine classes (hmrpt, hmrpt0), for several the coupling matrix
// A(I,J) = sum_K t_I(K) t_J(K) / (E0_I - E_K) (mmrpt, mmrpt0).
//
// K is never stored. A block fixes the two active strings of K; its rows are the combinations of
// valence holes and external particles that complete K. Every reference determinant L that
// reaches the block adds phase * C(L) * <K|H|L> to the rows it reaches, and the finished block
// is squared over its denominators and added at once. The tasks are the block's task strings,
// handed out by the shared counter.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ci/detstr.h"
#include "core/run.h"
#include "mrpt/mrpt_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

inline int32_t sgn(int k) { return (k % 2 == 0) ? 1 : -1; }

class Engine {
  public:
    Engine(const MrptArgs& a, int nst, const double* e0, bool same) : a_(a), nst_(nst), e0_(e0), same_(same) {
        nval_ = a.nval;
        nact_ = a.nact;
        next_ = a.next;
        nint_ = nval_ + nact_;
        npair_ = int64_t(nint_) * (nint_ + 1) / 2;
        na_ = a.na;
        nb_ = a.nb;
        sv2_ = 0;
        for (int v = 1; v <= nval_; ++v) sv2_ += 2.0 * a.eps[v - 1];
        lv_ = std::max<int64_t>({int64_t(nval_) * nval_ * next_, int64_t(nval_) * next_ * next_, int64_t(next_) * next_,
                                 int64_t(nval_) * nval_, 1});
        for (auto& t : t_) t.assign(size_t(lv_ * nst_), 0.0);
        ek_.assign(size_t(lv_), 0.0);
        seen_.assign(size_t(lv_), 0);
        rows_.reserve(size_t(lv_));
        w_.assign(size_t(nst_), 0.0);
        x_.assign(size_t(nst_) * nst_, 0.0);
        const int m = nact_ + 3;
        for (auto& s : buf_) s.assign(size_t(m), 0);
    }

    // One state: the nine class sums; several: the coupling matrix (nst x nst, column-major).
    double cls[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> amat;

    void run();

  private:
    enum { VA = 0, VVAA = 1, VE = 2, AE = 3, VVAE = 4, VAAE = 5, VVEE = 6, VAEE = 7, AAEE = 8 };

    const MrptArgs& a_;
    int nst_;
    const double* e0_;
    bool same_;
    int nval_, nact_, next_, nint_, na_, nb_;
    int64_t npair_, lv_;
    double sv2_;
    std::vector<double> t_[3], ek_, w_, x_;
    std::vector<char> seen_;
    std::vector<int64_t> rows_;
    std::vector<int32_t> buf_[8];

    // ---- orbitals and integrals (correlated numbering; active x is nval + x) ----
    int osym(int p) const { return a_.orbsym[p - 1]; }
    int asym(int x) const { return a_.orbsym[nval_ + x - 1]; }
    int esym(int e) const { return a_.orbsym[nint_ + e - 1]; }
    int mul(int i, int j) const { return a_.prod[(i - 1) + a_.nirr * (j - 1)]; }
    double eps(int p) const { return a_.eps[p - 1]; }
    double aeps(int x) const { return a_.eps[nval_ + x - 1]; }
    double eeps(int e) const { return a_.eps[nint_ + e - 1]; }
    static int64_t pr(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }
    // (pq|rs), all internal.
    double g0(int p, int q, int r, int s) const { return a_.oooo[pr(pr(p, q), pr(r, s)) - 1]; }
    // (e k|i j): e external (1..next), k, i, j internal.
    double g1(int e, int k, int i, int j) const {
        return a_.vooo[e - 1 + int64_t(next_) * ((int64_t(k) - 1) * npair_ + pr(i, j) - 1)];
    }
    // (e i|f j): e, f external, i, j internal.
    double g2(int e, int i, int f, int j) const {
        return a_.vovo[pr(i + int64_t(nint_) * (e - 1), j + int64_t(nint_) * (f - 1)) - 1];
    }
    int strsym(const int32_t* s, int n) const {
        int g = 1;
        for (int k = 0; k < n; ++k) g = mul(g, asym(s[k]));
        return g;
    }
    double streps(const int32_t* s, int n) const {
        double x = 0;
        for (int k = 0; k < n; ++k) x += aeps(s[k]);
        return x;
    }
    int nstr(int n) const { return (n < 0 || n > nact_) ? 0 : bincoef(a_.ifa, nact_, nact_, n); }
    static bool has(const int32_t* s, int n, int x) {
        for (int k = 0; k < n; ++k)
            if (s[k] == x) return true;
        return false;
    }
    // t = s (n entries) without its entry at position p (1-based) and with x inserted in order;
    // m is the number of entries strictly between the removed entry and x.
    static void replace(const int32_t* s, int n, int p, int x, int32_t* t, int& m) {
        const int c = s[p - 1];
        int k = 0;
        m = 0;
        bool put = false;
        for (int i = 0; i < n; ++i) {
            if (i == p - 1) continue;
            if (!put && x < s[i]) {
                t[k++] = x;
                put = true;
            }
            t[k++] = s[i];
            if ((s[i] > c && s[i] < x) || (s[i] < c && s[i] > x)) ++m;
        }
        if (!put) t[k++] = x;
    }
    // t = s (n entries) with x inserted; returns its 1-based position.
    static int insert(const int32_t* s, int n, int x, int32_t* t) {
        int k = 0, pos = 0;
        for (int i = 0; i < n; ++i) {
            if (!pos && x < s[i]) {
                t[k++] = x;
                pos = k;
            }
            t[k++] = s[i];
        }
        if (!pos) {
            t[k++] = x;
            pos = k;
        }
        return pos;
    }

    // w = phase * C(L) over the states for L = (alpha la, beta lb); false when L is not of the
    // state's symmetry.
    bool ref(const int32_t* la, const int32_t* lb, double phase) {
        const int ia = posdet(nact_, na_, la, a_.ifa), ib = posdet(nact_, nb_, lb, a_.ifa);
        if (a_.isymb[ib - 1] != a_.partner[a_.isyma[ia - 1] - 1]) return false;
        const int64_t at = int64_t(a_.offa[ia - 1]) + a_.posb[ib - 1] - 1;
        for (int i = 0; i < nst_; ++i) w_[size_t(i)] = phase * a_.ci[at + a_.nci * i];
        return true;
    }
    // The same with the strings given as (moving spin, other spin).
    bool ref_ms(const int32_t* lx, const int32_t* ly, bool xalpha, double phase) {
        return xalpha ? ref(lx, ly, phase) : ref(ly, lx, phase);
    }

    // Adds elem * w to variant v of row k, whose determinant has orbital energy ek.
    void add(int64_t k, int v, double elem, double ek) {
        if (!seen_[size_t(k)]) {
            seen_[size_t(k)] = 1;
            ek_[size_t(k)] = ek;
            rows_.push_back(k);
        }
        double* t = t_[v].data() + k * nst_;
        for (int i = 0; i < nst_; ++i) t[i] += elem * w_[size_t(i)];
    }
    // Squares the block's rows over their denominators into class c with weight f, and resets.
    void finish(int c, double f) {
        if (nst_ == 1) {
            double s = 0;
            for (int64_t k : rows_) {
                double q = 0;
                for (auto& t : t_) q += t[size_t(k)] * t[size_t(k)];
                s += q / (e0_[0] - ek_[size_t(k)]);
                for (auto& t : t_) t[size_t(k)] = 0;
                seen_[size_t(k)] = 0;
            }
            cls[c] += f * s;
        } else {
            for (int64_t k : rows_) {
                for (int i = 0; i < nst_; ++i) {
                    const double d = e0_[i] - ek_[size_t(k)];
                    for (int j = 0; j < nst_; ++j) {
                        double q = 0;
                        for (auto& t : t_) q += t[size_t(k * nst_ + j)] * t[size_t(k * nst_ + i)];
                        amat[size_t(i + nst_ * j)] += f * q / d;
                    }
                }
                for (auto& t : t_) std::fill_n(t.begin() + k * nst_, nst_, 0.0);
                seen_[size_t(k)] = 0;
            }
        }
        rows_.clear();
    }

    // ---- blocks; x: K's string in the spin that moves (nx entries), y: the other spin ----
    void block_va(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha);
    void block_ae(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha);
    void block_ve(const int32_t* ka, const int32_t* kb, bool both);
    void block_vvaa_same(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha);
    void block_vvaa_ab(const int32_t* ka, const int32_t* kb);
    void block_vvae(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha);
    void block_vaae_ab(const int32_t* ka, const int32_t* kb);
    void block_vaae_ba(const int32_t* ka, const int32_t* kb);
    void block_vvee(const int32_t* la, const int32_t* lb, double f);
    void block_vaee(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha);
    void block_aaee_same(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha);
    void block_aaee_ab(const int32_t* ka, const int32_t* kb);

    template <class F>
    void for_strings(int n, int32_t* s, F&& f) {
        const int count = nstr(n);
        for (int k = 0; k < n; ++k) s[k] = k + 1;
        for (int c = 0; c < count; ++c) {
            f(s, c + 1);
            advanc(s, n, nact_);
        }
    }
};

// V -> A: one valence hole v in the moving spin, which holds one active electron more.
void Engine::block_va(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha) {
    const double ek0 = sv2_ + streps(x, nx) + streps(y, ny);
    int32_t* r = buf_[4].data();
    int32_t* l = buf_[5].data();
    int32_t* yl = buf_[6].data();
    for (int p = 1; p <= nx; ++p) {
        const int aa = x[p - 1], a = nval_ + aa;
        // R: x without a.
        for (int i = 0, k = 0; i < nx; ++i)
            if (i != p - 1) r[k++] = x[i];
        const double ph = sgn(p - 1);
        // Single v -> a.
        if (ref_ms(r, y, xalpha, ph)) {
            for (int v = 1; v <= nval_; ++v) {
                if (osym(v) != asym(aa)) continue;
                double m = 0;
                me0va1b(v, a, r, nx - 1, y, ny, nval_, a_.it, a_.h1, a_.oooo, m);
                add(v - 1, 0, m, ek0 - eps(v));
            }
        }
        // Same spin: v, b -> a, c with c after a in x.
        for (int q = p; q <= nx - 1; ++q) {
            const int cc = r[q - 1], c = nval_ + cc;
            for (int bb = 1; bb <= nact_; ++bb) {
                if (has(x, nx, bb)) continue;
                int m = 0;
                replace(r, nx - 1, q, bb, l, m);
                if (!ref_ms(l, y, xalpha, ph * sgn(m))) continue;
                const int b = nval_ + bb;
                const int gs = mul(mul(asym(aa), asym(cc)), asym(bb));
                for (int v = 1; v <= nval_; ++v) {
                    if (osym(v) != gs) continue;
                    add(v - 1, 0, g0(v, a, c, b) - g0(v, c, a, b), ek0 - eps(v));
                }
            }
        }
        // Opposite spin: v -> a with b' -> c' in the other string.
        for (int qq = 1; qq <= ny; ++qq) {
            const int cp = y[qq - 1];
            for (int bp = 1; bp <= nact_; ++bp) {
                if (has(y, ny, bp)) continue;
                int m = 0;
                replace(y, ny, qq, bp, yl, m);
                if (!ref_ms(r, yl, xalpha, ph * sgn(m))) continue;
                const int gs = mul(mul(asym(aa), asym(bp)), asym(cp));
                for (int v = 1; v <= nval_; ++v) {
                    if (osym(v) != gs) continue;
                    add(v - 1, 0, g0(v, a, nval_ + bp, nval_ + cp), ek0 - eps(v));
                }
            }
        }
    }
    finish(VA, same_ ? 2.0 : 1.0);
}

// A -> E: one external particle e in the moving spin, which holds one active electron fewer.
void Engine::block_ae(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha) {
    const int n = nx + 1;  // the reference count of the moving spin
    const double ek0 = sv2_ + streps(x, nx) + streps(y, ny);
    int32_t* ip = buf_[4].data();
    int32_t* l = buf_[5].data();
    int32_t* yl = buf_[6].data();
    for (int aa = 1; aa <= nact_; ++aa) {
        if (has(x, nx, aa)) continue;
        const int p = insert(x, nx, aa, ip);
        const double ph = sgn(n - p);
        const int a = nval_ + aa;
        // Single a -> e.
        if (ref_ms(ip, y, xalpha, ph)) {
            for (int e = 1; e <= next_; ++e) {
                if (esym(e) != asym(aa)) continue;
                double m = 0;
                me0ae1b(a, e, x, n, y, ny, nval_, nact_, next_, a_.it, a_.h1, a_.vooo, npair_, m);
                add(e - 1, 0, m, ek0 + eeps(e));
            }
        }
        // Same spin: a, b -> c, e with c in x, b > a not in x.
        for (int q = 1; q <= n; ++q) {
            if (q == p) continue;
            const int cc = ip[q - 1];
            for (int bb = aa + 1; bb <= nact_; ++bb) {
                if (has(ip, n, bb)) continue;
                int m = 0;
                replace(ip, n, q, bb, l, m);
                if (!ref_ms(l, y, xalpha, ph * sgn(m))) continue;
                const int gs = mul(mul(asym(aa), asym(bb)), asym(cc));
                for (int e = 1; e <= next_; ++e) {
                    if (esym(e) != gs) continue;
                    add(e - 1, 0, g1(e, a, nval_ + cc, nval_ + bb) - g1(e, nval_ + bb, nval_ + cc, a), ek0 + eeps(e));
                }
            }
        }
        // Opposite spin: a -> e with b' -> c' in the other string.
        for (int qq = 1; qq <= ny; ++qq) {
            const int cp = y[qq - 1];
            for (int bp = 1; bp <= nact_; ++bp) {
                if (has(y, ny, bp)) continue;
                int m = 0;
                replace(y, ny, qq, bp, yl, m);
                if (!ref_ms(ip, yl, xalpha, ph * sgn(m))) continue;
                const int gs = mul(mul(asym(aa), asym(bp)), asym(cp));
                for (int e = 1; e <= next_; ++e) {
                    if (esym(e) != gs) continue;
                    add(e - 1, 0, g1(e, a, nval_ + bp, nval_ + cp), ek0 + eeps(e));
                }
            }
        }
    }
    finish(AE, same_ ? 2.0 : 1.0);
}

// V -> E: hole v and particle e of one spin, the active strings those of a reference. Variant 0
// holds the alpha determinants, variant 1 the beta ones (only when both).
void Engine::block_ve(const int32_t* ka, const int32_t* kb, bool both) {
    const double ek0 = sv2_ + streps(ka, na_) + streps(kb, nb_);
    int32_t* l = buf_[5].data();
    auto row = [&](int v, int e) { return int64_t(v - 1) * next_ + (e - 1); };
    // Single.
    if (ref(ka, kb, 1.0)) {
        for (int v = 1; v <= nval_; ++v)
            for (int e = 1; e <= next_; ++e) {
                if (osym(v) != esym(e)) continue;
                double m = 0;
                me0ve1b(v, e, ka, na_, kb, nb_, nval_, nact_, next_, a_.it, a_.h1, a_.vooo, npair_, m);
                add(row(v, e), 0, m, ek0 - eps(v) + eeps(e));
                if (both) {
                    me0ve1b(v, e, kb, nb_, ka, na_, nval_, nact_, next_, a_.it, a_.h1, a_.vooo, npair_, m);
                    add(row(v, e), 1, m, ek0 - eps(v) + eeps(e));
                }
            }
    }
    // A move b' -> c' in either string with v -> e: exchange only in the spin of the move.
    for (int spin = 0; spin < 2; ++spin) {
        const int32_t* s = spin == 0 ? ka : kb;
        const int ns = spin == 0 ? na_ : nb_;
        for (int qq = 1; qq <= ns; ++qq) {
            const int cp = s[qq - 1];
            for (int bp = 1; bp <= nact_; ++bp) {
                if (has(s, ns, bp)) continue;
                int m = 0;
                replace(s, ns, qq, bp, l, m);
                if (!(spin == 0 ? ref(l, kb, sgn(m)) : ref(ka, l, sgn(m)))) continue;
                const int gs = mul(asym(bp), asym(cp));
                const int b = nval_ + bp, c = nval_ + cp;
                for (int v = 1; v <= nval_; ++v)
                    for (int e = 1; e <= next_; ++e) {
                        if (mul(osym(v), esym(e)) != gs) continue;
                        const double j = g1(e, v, b, c), k = g1(e, b, v, c);
                        add(row(v, e), 0, spin == 0 ? j - k : j, ek0 - eps(v) + eeps(e));
                        if (both) add(row(v, e), 1, spin == 1 ? j - k : j, ek0 - eps(v) + eeps(e));
                    }
            }
        }
    }
    finish(VE, both ? 1.0 : 2.0);
}

// VV -> AA, both holes in the moving spin, which holds two active electrons more.
void Engine::block_vvaa_same(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha) {
    const double ek0 = sv2_ + streps(x, nx) + streps(y, ny);
    int32_t* l = buf_[5].data();
    for (int p = 1; p <= nx; ++p)
        for (int q = p + 1; q <= nx; ++q) {
            for (int i = 0, k = 0; i < nx; ++i)
                if (i != p - 1 && i != q - 1) l[k++] = x[i];
            if (!ref_ms(l, y, xalpha, sgn(p + q))) continue;
            const int a = nval_ + x[p - 1], b = nval_ + x[q - 1];
            const int gs = mul(asym(x[p - 1]), asym(x[q - 1]));
            for (int v = 2; v <= nval_; ++v)
                for (int vp = 1; vp < v; ++vp) {
                    if (mul(osym(v), osym(vp)) != gs) continue;
                    add(int64_t(v - 1) * (v - 2) / 2 + vp - 1, 0, g0(v, a, vp, b) - g0(vp, a, v, b),
                        ek0 - eps(v) - eps(vp));
                }
        }
    finish(VVAA, same_ ? 2.0 : 1.0);
}

// VV -> AA, an alpha hole v and a beta hole v'.
void Engine::block_vvaa_ab(const int32_t* ka, const int32_t* kb) {
    const int nxa = na_ + 1, nxb = nb_ + 1;
    const double ek0 = sv2_ + streps(ka, nxa) + streps(kb, nxb);
    int32_t* la = buf_[5].data();
    int32_t* lb = buf_[6].data();
    for (int p = 1; p <= nxa; ++p) {
        for (int i = 0, k = 0; i < nxa; ++i)
            if (i != p - 1) la[k++] = ka[i];
        for (int q = 1; q <= nxb; ++q) {
            for (int i = 0, k = 0; i < nxb; ++i)
                if (i != q - 1) lb[k++] = kb[i];
            if (!ref(la, lb, sgn(p + q))) continue;
            const int a = nval_ + ka[p - 1], b = nval_ + kb[q - 1];
            const int gs = mul(asym(ka[p - 1]), asym(kb[q - 1]));
            for (int v = 1; v <= nval_; ++v)
                for (int vp = 1; vp <= nval_; ++vp) {
                    if (mul(osym(v), osym(vp)) != gs) continue;
                    add(int64_t(v - 1) * nval_ + vp - 1, 0, g0(v, a, vp, b), ek0 - eps(v) - eps(vp));
                }
        }
    }
    finish(VVAA, 1.0);
}

// VV -> AE: two holes, the active particle in the moving spin (one active electron more there),
// the external particle in either spin.
void Engine::block_vvae(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha) {
    const double ek0 = sv2_ + streps(x, nx) + streps(y, ny);
    int32_t* l = buf_[5].data();
    for (int p = 1; p <= nx; ++p) {
        for (int i = 0, k = 0; i < nx; ++i)
            if (i != p - 1) l[k++] = x[i];
        if (!ref_ms(l, y, xalpha, sgn(p - 1))) continue;
        const int aa = x[p - 1], a = nval_ + aa;
        for (int v = 1; v <= nval_; ++v)
            for (int vp = 1; vp <= v; ++vp) {
                const int gs = mul(mul(osym(v), osym(vp)), asym(aa));
                for (int e = 1; e <= next_; ++e) {
                    if (esym(e) != gs) continue;
                    const int64_t k = (int64_t(v) * (v - 1) / 2 + vp - 1) * next_ + e - 1;
                    const double ek = ek0 - eps(v) - eps(vp) + eeps(e);
                    if (vp < v) {
                        // e in the other spin (hole v' there), e in the other spin (hole v there),
                        // both holes and e in the moving spin.
                        const double t1 = g1(e, vp, v, a), t2 = g1(e, v, vp, a);
                        add(k, 0, t1, ek);
                        add(k, 1, t2, ek);
                        add(k, 2, t1 - t2, ek);
                    } else {
                        add(k, 0, g1(e, v, v, a), ek);
                    }
                }
            }
    }
    finish(VVAE, same_ ? 2.0 : 1.0);
}

// VA -> AE: alpha hole v (alpha gains an active electron), beta active electron to e.
void Engine::block_vaae_ab(const int32_t* ka, const int32_t* kb) {
    const int nxa = na_ + 1, nxb = nb_ - 1;
    const double ek0 = sv2_ + streps(ka, nxa) + streps(kb, nxb);
    int32_t* la = buf_[5].data();
    int32_t* lb = buf_[6].data();
    for (int p = 1; p <= nxa; ++p) {
        for (int i = 0, k = 0; i < nxa; ++i)
            if (i != p - 1) la[k++] = ka[i];
        const int aa = ka[p - 1];
        for (int bb = 1; bb <= nact_; ++bb) {
            if (has(kb, nxb, bb)) continue;
            const int q = insert(kb, nxb, bb, lb);
            if (!ref(la, lb, sgn(p - 1) * sgn(nb_ - q))) continue;
            const int gs = mul(asym(aa), asym(bb));
            for (int v = 1; v <= nval_; ++v)
                for (int e = 1; e <= next_; ++e) {
                    if (mul(osym(v), esym(e)) != gs) continue;
                    add(int64_t(v - 1) * next_ + e - 1, 0, g1(e, nval_ + bb, v, nval_ + aa), ek0 - eps(v) + eeps(e));
                }
        }
    }
    finish(VAAE, same_ ? 2.0 : 1.0);
}

// VA -> AE: beta hole v (beta gains an active electron), alpha active electron to e.
void Engine::block_vaae_ba(const int32_t* ka, const int32_t* kb) {
    const int nxa = na_ - 1, nxb = nb_ + 1;
    const double ek0 = sv2_ + streps(ka, nxa) + streps(kb, nxb);
    int32_t* la = buf_[5].data();
    int32_t* lb = buf_[6].data();
    for (int aa = 1; aa <= nact_; ++aa) {
        if (has(ka, nxa, aa)) continue;
        const int p = insert(ka, nxa, aa, la);
        for (int q = 1; q <= nxb; ++q) {
            for (int i = 0, k = 0; i < nxb; ++i)
                if (i != q - 1) lb[k++] = kb[i];
            if (!ref(la, lb, sgn(na_ - p) * sgn(q - 1))) continue;
            const int bb = kb[q - 1];
            const int gs = mul(asym(aa), asym(bb));
            for (int v = 1; v <= nval_; ++v)
                for (int e = 1; e <= next_; ++e) {
                    if (mul(osym(v), esym(e)) != gs) continue;
                    add(int64_t(v - 1) * next_ + e - 1, 0, g1(e, nval_ + aa, v, nval_ + bb), ek0 - eps(v) + eeps(e));
                }
        }
    }
    finish(VAAE, 1.0);
}

// VV -> EE from the reference (la, lb): one reference only, so the sum factorises over C(L).
void Engine::block_vvee(const int32_t* la, const int32_t* lb, double f) {
    if (!ref(la, lb, 1.0)) return;
    const double ek0 = sv2_ + streps(la, na_) + streps(lb, nb_);
    std::vector<double>& s = x_;  // S(I) in the first nst entries
    std::fill_n(s.begin(), nst_, 0.0);
    for (int e = 1; e <= next_; ++e)
        for (int v = 1; v <= nval_; ++v) {
            for (int ep = 1; ep < e; ++ep) {
                for (int vp = 1; vp < v; ++vp) {
                    if (mul(mul(esym(e), esym(ep)), mul(osym(v), osym(vp))) != 1) continue;
                    const double pp = g2(e, v, ep, vp), qq = g2(e, vp, ep, v);
                    const double num = (pp - qq) * (pp - qq) + pp * pp + qq * qq;
                    const double ek = ek0 - eps(v) - eps(vp) + eeps(e) + eeps(ep);
                    for (int i = 0; i < nst_; ++i) s[size_t(i)] += num / (e0_[i] - ek);
                }
                if (esym(e) == esym(ep)) {
                    const double g = g2(e, v, ep, v);
                    const double ek = ek0 - 2 * eps(v) + eeps(e) + eeps(ep);
                    for (int i = 0; i < nst_; ++i) s[size_t(i)] += g * g / (e0_[i] - ek);
                }
            }
            for (int vp = 1; vp < v; ++vp) {
                if (osym(v) != osym(vp)) continue;
                const double g = g2(e, v, e, vp);
                const double ek = ek0 - eps(v) - eps(vp) + 2 * eeps(e);
                for (int i = 0; i < nst_; ++i) s[size_t(i)] += g * g / (e0_[i] - ek);
            }
            const double g = g2(e, v, e, v);
            const double ek = ek0 - 2 * eps(v) + 2 * eeps(e);
            for (int i = 0; i < nst_; ++i) s[size_t(i)] += 0.5 * g * g / (e0_[i] - ek);
        }
    if (nst_ == 1) {
        cls[VVEE] += f * w_[0] * w_[0] * s[0];
    } else {
        for (int i = 0; i < nst_; ++i)
            for (int j = 0; j < nst_; ++j)
                amat[size_t(i + nst_ * j)] += f * w_[size_t(i)] * w_[size_t(j)] * s[size_t(i)];
    }
}

// VA -> EE: valence hole v and an active electron of the moving spin (one fewer there) to two
// externals.
void Engine::block_vaee(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha) {
    const int n = nx + 1;
    const double ek0 = sv2_ + streps(x, nx) + streps(y, ny);
    int32_t* l = buf_[5].data();
    for (int aa = 1; aa <= nact_; ++aa) {
        if (has(x, nx, aa)) continue;
        const int p = insert(x, nx, aa, l);
        if (!ref_ms(l, y, xalpha, sgn(n - p))) continue;
        const int a = nval_ + aa;
        for (int e = 1; e <= next_; ++e)
            for (int v = 1; v <= nval_; ++v)
                for (int ep = 1; ep <= e; ++ep) {
                    if (mul(mul(esym(e), esym(ep)), mul(osym(v), asym(aa))) != 1) continue;
                    const int64_t k = (int64_t(e - 1) * nval_ + v - 1) * next_ + ep - 1;
                    const double ek = ek0 - eps(v) + eeps(e) + eeps(ep);
                    if (ep < e) {
                        const double t1 = g2(e, v, ep, a), t2 = g2(e, a, ep, v);
                        add(k, 0, t1, ek);
                        add(k, 1, t2, ek);
                        add(k, 2, t1 - t2, ek);
                    } else {
                        add(k, 0, g2(e, v, e, a), ek);
                    }
                }
    }
    finish(VAEE, same_ ? 2.0 : 1.0);
}

// AA -> EE, both electrons of the moving spin (two active electrons fewer there).
void Engine::block_aaee_same(const int32_t* x, int nx, const int32_t* y, int ny, bool xalpha) {
    const int n = nx + 2;
    const double ek0 = sv2_ + streps(x, nx) + streps(y, ny);
    int32_t* ip = buf_[4].data();
    int32_t* l = buf_[5].data();
    for (int aa = 1; aa <= nact_; ++aa) {
        if (has(x, nx, aa)) continue;
        const int p = insert(x, nx, aa, ip);
        for (int bb = aa + 1; bb <= nact_; ++bb) {
            if (has(ip, nx + 1, bb)) continue;
            const int q = insert(ip, nx + 1, bb, l);
            if (!ref_ms(l, y, xalpha, sgn(n - 1 - p) * sgn(n - q))) continue;
            const int a = nval_ + aa, b = nval_ + bb;
            const int gs = mul(asym(aa), asym(bb));
            for (int e = 2; e <= next_; ++e)
                for (int ep = 1; ep < e; ++ep) {
                    if (mul(esym(e), esym(ep)) != gs) continue;
                    add(int64_t(e - 1) * (e - 2) / 2 + ep - 1, 0, g2(e, a, ep, b) - g2(e, b, ep, a),
                        ek0 + eeps(e) + eeps(ep));
                }
        }
    }
    finish(AAEE, same_ ? 2.0 : 1.0);
}

// AA -> EE, one alpha and one beta active electron.
void Engine::block_aaee_ab(const int32_t* ka, const int32_t* kb) {
    const int nxa = na_ - 1, nxb = nb_ - 1;
    const double ek0 = sv2_ + streps(ka, nxa) + streps(kb, nxb);
    int32_t* la = buf_[5].data();
    int32_t* lb = buf_[6].data();
    for (int aa = 1; aa <= nact_; ++aa) {
        if (has(ka, nxa, aa)) continue;
        const int p = insert(ka, nxa, aa, la);
        for (int bb = 1; bb <= nact_; ++bb) {
            if (has(kb, nxb, bb)) continue;
            const int q = insert(kb, nxb, bb, lb);
            if (!ref(la, lb, sgn(na_ - p) * sgn(nb_ - q))) continue;
            const int a = nval_ + aa, b = nval_ + bb;
            const int gs = mul(asym(aa), asym(bb));
            for (int e = 1; e <= next_; ++e)
                for (int ep = 1; ep <= e; ++ep) {
                    if (mul(esym(e), esym(ep)) != gs) continue;
                    const int64_t k = int64_t(e) * (e - 1) / 2 + ep - 1;
                    const double ek = ek0 + eeps(e) + eeps(ep);
                    if (ep < e) {
                        add(k, 0, g2(e, a, ep, b), ek);
                        add(k, 1, g2(e, b, ep, a), ek);
                    } else {
                        add(k, 0, g2(e, a, e, b), ek);
                    }
                }
        }
    }
}

void Engine::run() {
    if (nst_ > 1) amat.assign(size_t(nst_) * nst_, 0.0);
    const bool val = nval_ > 0;
    int32_t* s1 = buf_[0].data();
    int32_t* s2 = buf_[1].data();
    // One process takes every task in turn; several share them through the layer's counter.
    const bool par = PAR.nproc > 1;
    int64_t task = 0, mine = 0, local = 0;
    auto next = [&](int64_t& v) {
        if (par)
            pxj_dlbnext(v);
        else
            v = local++;
    };
    next(mine);
    auto take = [&]() {
        const bool run = task == mine;
        if (run) next(mine);
        ++task;
        return run;
    };
    // L1: alpha strings of NA electrons, the beta side of every class.
    for_strings(na_, s1, [&](const int32_t* ka, int) {
        if (!take()) return;
        if (val) for_strings(nb_ + 1, s2, [&](const int32_t* kb, int) { block_va(kb, nb_ + 1, ka, na_, false); });
        for_strings(nb_ - 1, s2, [&](const int32_t* kb, int) { block_ae(kb, nb_ - 1, ka, na_, false); });
        if (val) {
            for_strings(nb_ + 2, s2, [&](const int32_t* kb, int) { block_vvaa_same(kb, nb_ + 2, ka, na_, false); });
            for_strings(nb_ + 1, s2, [&](const int32_t* kb, int) { block_vvae(kb, nb_ + 1, ka, na_, false); });
            for_strings(nb_ - 1, s2, [&](const int32_t* kb, int) { block_vaee(kb, nb_ - 1, ka, na_, false); });
        }
        for_strings(nb_ - 2, s2, [&](const int32_t* kb, int) { block_aaee_same(kb, nb_ - 2, ka, na_, false); });
        if (val) for_strings(nb_, s2, [&](const int32_t* kb, int) { block_ve(ka, kb, !same_); });
    });
    // L2: alpha strings of NA+1 electrons.
    if (val)
        for_strings(na_ + 1, s1, [&](const int32_t* ka, int) {
            if (!take()) return;
            if (!same_) {
                for_strings(nb_, s2, [&](const int32_t* kb, int) { block_va(ka, na_ + 1, kb, nb_, true); });
                for_strings(nb_, s2, [&](const int32_t* kb, int) { block_vvae(ka, na_ + 1, kb, nb_, true); });
            }
            for_strings(nb_ + 1, s2, [&](const int32_t* kb, int) { block_vvaa_ab(ka, kb); });
            for_strings(nb_ - 1, s2, [&](const int32_t* kb, int) { block_vaae_ab(ka, kb); });
        });
    // L3: alpha strings of NA-1 electrons.
    for_strings(na_ - 1, s1, [&](const int32_t* ka, int ia) {
        if (!take()) return;
        if (!same_) {
            for_strings(nb_, s2, [&](const int32_t* kb, int) { block_ae(ka, na_ - 1, kb, nb_, true); });
            for_strings(nb_ - 1, s2, [&](const int32_t* kb, int) {
                block_aaee_ab(ka, kb);
                finish(AAEE, 1.0);
            });
            if (val) for_strings(nb_ + 1, s2, [&](const int32_t* kb, int) { block_vaae_ba(ka, kb); });
        } else {
            // The pair (Kb, Ka) gives what (Ka, Kb) gives: each unordered pair once.
            for_strings(nb_ - 1, s2, [&](const int32_t* kb, int ib) {
                if (ib > ia) return;
                block_aaee_ab(ka, kb);
                finish(AAEE, ib == ia ? 1.0 : 2.0);
            });
        }
    });
    // L4: beta strings of NB electrons, the alpha side of the same-spin classes.
    if (!same_)
        for_strings(nb_, s1, [&](const int32_t* kb, int) {
            if (!take()) return;
            if (val) {
                for_strings(na_ + 2, s2, [&](const int32_t* ka, int) { block_vvaa_same(ka, na_ + 2, kb, nb_, true); });
                for_strings(na_ - 1, s2, [&](const int32_t* ka, int) { block_vaee(ka, na_ - 1, kb, nb_, true); });
            }
            for_strings(na_ - 2, s2, [&](const int32_t* ka, int) { block_aaee_same(ka, na_ - 2, kb, nb_, true); });
        });
    // L5: VV -> EE, one reference at a time.
    if (val)
        for_strings(na_, s1, [&](const int32_t* la, int ia) {
            if (!take()) return;
            for_strings(nb_, s2, [&](const int32_t* lb, int ib) {
                if (!same_)
                    block_vvee(la, lb, 2.0);
                else if (ib <= ia)
                    block_vvee(la, lb, ib == ia ? 2.0 : 4.0);
            });
        });
    if (par) pxj_dlbreset();
}

}  // namespace

void hmrpt(const MrptArgs& a, double* sums) {
    Engine e(a, 1, &a.e0[0], false);
    e.run();
    for (int c = 0; c < 9; ++c) sums[c] += e.cls[c];
}

void hmrpt0(const MrptArgs& a, double* sums) {
    Engine e(a, 1, &a.e0[0], true);
    e.run();
    for (int c = 0; c < 9; ++c) sums[c] += e.cls[c];
}

void mmrpt(const MrptArgs& a, int nptst, double* amat) {
    Engine e(a, nptst, a.e0, false);
    e.run();
    for (int k = 0; k < nptst * nptst; ++k) amat[k] = e.amat[size_t(k)];
}

void mmrpt0(const MrptArgs& a, int nptst, double* amat) {
    Engine e(a, nptst, a.e0, true);
    e.run();
    for (int k = 0; k < nptst * nptst; ++k) amat[k] = e.amat[size_t(k)];
}

}  // namespace korvid
