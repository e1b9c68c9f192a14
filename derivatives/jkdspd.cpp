// Rys-quadrature derivative integrals of one shell quartet, contracted at once with the quartet's
// density factors; the primitive-pair tables and the quartet set-up they work from.
#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "core/cpu.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/nlrc.h"
#include "core/run.h"
#include "derivatives/grad2e.h"
#include "input/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

inline double type_coef(int type, int p) {
    switch (type) {
        case 1: return NSHEL.cs[p];
        case 2: return NSHEL.cp[p];
        case 3: return NSHEL.cd[p];
        case 4: return NSHEL.cf[p];
        default: return NSHEL.cg[p];
    }
}

inline bool is_lshell(int s) { return NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1; }

}  // namespace

double rys_primitive_cutoff(double emax) {
    double cut = emax > 1.0e6 ? 1.0e-12 : 1.0e-11;
    if (emax > 1.0e7) cut *= 0.1;
    // At 1e-11 the dropped primitive quartets of long contractions add up to a few 1e-9 in the
    // gradient (water 6-31G: 3e-9): a chemist who asks for tighter integrals gets them here too.
    if (OUTPUT.icut > 9) cut *= std::pow(10.0, 9 - OUTPUT.icut);
    return cut;
}

bool prim_pair_record(int i, int j, int pa, int pb, double tol, double pcut, PrimPair& r) {
    const double* a = INFOA.c[NSHEL.katom[i]].data();
    const double* b = INFOA.c[NSHEL.katom[j]].data();
    const int ti = NSHEL.ktype[i], tj = NSHEL.ktype[j];
    const double rr = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    const double ea = NSHEL.ex[pa], eb = NSHEL.ex[pb];
    const double s = ea + eb;
    const double x = ea * eb * rr / s;
    if (x > tol) return false;
    const double pf = type_coef(ti, pa) * type_coef(tj, pb) * std::exp(-x) / s;
    if (std::fabs(pf) <= pcut) return false;
    const bool ref_first = ti >= tj;
    r.pf = pf;
    r.ab = s;
    for (int k = 0; k < 3; ++k) {
        r.p[k] = (ea * a[k] + eb * b[k]) / s;
        r.r[k] = ref_first ? a[k] : b[k];
        r.v[k] = ref_first ? a[k] - b[k] : b[k] - a[k];
    }
    r.a2 = 2 * ea;
    r.b2 = 2 * eb;
    r.ri = is_lshell(i) ? NSHEL.cs[pa] / NSHEL.cp[pa] : 1.0;
    r.rj = is_lshell(j) ? NSHEL.cs[pb] / NSHEL.cp[pb] : 1.0;
    return true;
}

void oedhnd(PairTables& t, double tol, double pcut) {
    const int nsh = NSHEL.nshell;
    const int64_t npairs = int64_t(nsh) * (nsh + 1) / 2;
    t.rec.clear();
    t.start.assign(npairs + 1, 0);
    t.count.assign(npairs + 1, 0);
    for (int i = 1; i <= nsh; ++i) {
        for (int j = 1; j <= i; ++j) {
            const int64_t idx = pair_index(i, j);
            t.start[idx] = int64_t(t.rec.size());
            PrimPair r;
            for (int pa = NSHEL.kstart[i]; pa < NSHEL.kstart[i] + NSHEL.kng[i]; ++pa)
                for (int pb = NSHEL.kstart[j]; pb < NSHEL.kstart[j] + NSHEL.kng[j]; ++pb)
                    if (prim_pair_record(i, j, pa, pb, tol, pcut, r)) t.rec.push_back(r);
            t.count[idx] = int64_t(t.rec.size()) - t.start[idx];
        }
    }
}

void jkdatm(DerQuartet& q, bool debug) {
    for (int c = 0; c < 4; ++c) q.atom[c] = NSHEL.katom[q.sh[c]];
    const int A = q.atom[0], B = q.atom[1], C = q.atom[2], D = q.atom[3];
    // Computed centres per case (1 = computed): the rest follow from the others.
    int cs = 0;
    int comp[4] = {0, 0, 0, 0};
    auto set = [&](int cse, int a, int b, int c, int d) {
        cs = cse;
        comp[0] = a, comp[1] = b, comp[2] = c, comp[3] = d;
    };
    if (A == B) {
        if (A == C) {
            if (A == D) set(1, 0, 0, 0, 0);
            else set(2, 0, 0, 0, 1);
        } else if (A == D) {
            set(3, 0, 0, 1, 0);
        } else if (C == D) {
            set(4, 0, 0, 1, 1);
        } else {
            set(5, 0, 0, 1, 1);
        }
    } else if (A == C) {
        if (A == D) set(6, 0, 1, 0, 0);
        else if (B == D) set(7, 0, 1, 0, 1);
        else set(8, 0, 1, 0, 1);
    } else if (A == D) {
        if (B == C) set(9, 0, 1, 1, 0);
        else set(10, 0, 1, 1, 0);
    } else if (B == C) {
        if (B == D) set(11, 1, 0, 0, 0);
        else set(12, 1, 0, 0, 1);
    } else if (B == D) {
        set(13, 1, 0, 1, 0);
    } else if (C == D) {
        set(14, 1, 1, 0, 0);
    } else {
        set(15, 1, 1, 1, 0);
    }
    if (debug && cs != 1) set(16, 1, 1, 1, 1);
    q.dcase = cs;
    for (int c = 0; c < 4; ++c) q.skip[c] = comp[c] ? 0 : 1;
}

namespace {

// The component list of a quartet depends only on the kinds of its four shells (components,
// derivative orders) and on which shells coincide; it is built once per kind with the component
// numbers in place of the functions, and each quartet adds its basis offsets.
struct ListTemplate {
    std::vector<CompQuartet> list;
    uint32_t lmasks = 0;
};

void build_template(const DerQuartet& q, bool iandj, bool kandl, bool same, ListTemplate& t) {
    const int NJ = q.n[1], NK = q.n[2], NL = q.n[3];
    for (int i = q.first[0]; i <= q.last[0]; ++i) {
        const CartPow& pi = cart_powers(i);
        const int jmax = iandj ? i : q.last[1];
        for (int j = q.first[1]; j <= jmax; ++j) {
            const CartPow& pj = cart_powers(j);
            const int kmax = same ? i : q.last[2];
            for (int k = q.first[2]; k <= kmax; ++k) {
                const CartPow& pk = cart_powers(k);
                const int lmax = (same && k == i) ? j : (kandl ? k : q.last[3]);
                for (int l = q.first[3]; l <= lmax; ++l) {
                    const CartPow& pl = cart_powers(l);
                    CompQuartet e;
                    e.i = i;
                    e.j = j;
                    e.k = k;
                    e.l = l;
                    e.ox = ((pi.lx * NJ + pj.lx) * NK + pk.lx) * NL + pl.lx;
                    e.oy = ((pi.ly * NJ + pj.ly) * NK + pk.ly) * NL + pl.ly;
                    e.oz = ((pi.lz * NJ + pj.lz) * NK + pk.lz) * NL + pl.lz;
                    e.lmask = (q.lshell[0] && i == 1 ? 1 : 0) | (q.lshell[1] && j == 1 ? 2 : 0) |
                              (q.lshell[2] && k == 1 ? 4 : 0) | (q.lshell[3] && l == 1 ? 8 : 0);
                    t.lmasks |= 1u << e.lmask;
                    t.list.push_back(e);
                }
            }
        }
    }
}

}  // namespace

void jkdshl_ndx(DerQuartet& q) {
    uint64_t key = 0;
    for (int c = 0; c < 4; ++c) {
        const int s = q.sh[c];
        q.type[c] = NSHEL.ktype[s];
        q.first[c] = NSHEL.kmin[s];
        q.last[c] = NSHEL.kmax[s];
        q.loc[c] = NSHEL.kloc[s] - NSHEL.kmin[s];
        q.lshell[c] = is_lshell(s);
        q.nd[c] = q.skip[c] ? 0 : 1;
        q.n[c] = q.type[c] + q.nd[c];
        key = (key << 16) | (uint64_t(q.type[c]) << 13) | (uint64_t(q.first[c]) << 7) | (uint64_t(q.last[c]) << 1) |
              uint64_t(q.nd[c]);
    }
    q.nbra = q.type[0] + q.type[1] + std::min(q.nd[0] + q.nd[1], 1) - 1;
    q.nket = q.type[2] + q.type[3] + std::min(q.nd[2] + q.nd[3], 1) - 1;
    q.nroot = (q.type[0] + q.type[1] + q.type[2] + q.type[3] + 1 - 2) / 2;
    q.bra_ref_first = q.type[0] >= q.type[1];
    q.ket_ref_first = q.type[2] >= q.type[3];
    const bool iandj = q.sh[0] == q.sh[1], kandl = q.sh[2] == q.sh[3];
    const bool same = q.sh[0] == q.sh[2] && q.sh[1] == q.sh[3];
    // Types up to 7, components up to 63: 16 bits a shell; the coincidences go in a second word.
    const uint32_t flags = (iandj ? 1u : 0u) | (kandl ? 2u : 0u) | (same ? 4u : 0u);
    static std::map<std::pair<uint64_t, uint32_t>, ListTemplate> cache;
    static const ListTemplate* last = nullptr;
    static std::pair<uint64_t, uint32_t> last_key{~uint64_t(0), 0};
    const std::pair<uint64_t, uint32_t> k2{key, flags};
    if (last == nullptr || k2 != last_key) {
        auto it = cache.find(k2);
        if (it == cache.end()) {
            it = cache.emplace(k2, ListTemplate{}).first;
            build_template(q, iandj, kandl, same, it->second);
        }
        last = &it->second;
        last_key = k2;
    }
    q.lmasks = last->lmasks;
    // The template's entries with the basis offsets added, in one pass.
    const size_t nl = last->list.size();
    q.list.resize(nl);
    const CompQuartet* from = last->list.data();
    CompQuartet* to = q.list.data();
    const int32_t l0 = q.loc[0], l1 = q.loc[1], l2 = q.loc[2], l3 = q.loc[3];
    for (size_t k = 0; k < nl; ++k) {
        CompQuartet e = from[k];
        e.i += l0;
        e.j += l1;
        e.k += l2;
        e.l += l3;
        to[k] = e;
    }
}

void RysWork::size_for(int lmax, int v) {
    vcap = v;
    const int c = lmax + 2;         // powers kept per centre, with the derivative
    const int nb = 2 * lmax + 2;    // combined powers of a pair
    const size_t s3 = 3 * size_t(v);
    qpar.assign(32 * size_t(v), 0.0);
    slot.assign(16 * s3, 0.0);
    t.assign(size_t(nb) * nb * c * s3, 0.0);
    u.assign(size_t(nb) * c * s3, 0.0);
    const size_t nf = size_t(c) * c * c * c * s3;
    f.assign(nf, 0.0);
    for (auto& x : d) x.assign(nf, 0.0);
    lfac.assign(16 * size_t(v), 1.0);
    prod.assign(3 * size_t(v), 0.0);
}

namespace {

// Per-quartet parameters of a batch (structure of arrays over the primitive quartets).
enum QP {
    QA, QB, QRHO, QPF, QX, QPX, QPY, QPZ, QQX, QQY, QQZ, QRBX, QRBY, QRBZ, QRKX, QRKY, QRKZ, QVBX, QVBY, QVBZ,
    QVKX, QVKY, QVKZ, QAI, QAJ, QAK, QAL, QLI, QLJ, QLK, QLL, QNUM
};

struct Batch {
    const DerQuartet& q;
    RysWork& w;
    int ng = 0;
    double fd[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const double* dab = nullptr;
    // The attenuated operator erf(mu r12)/r12 while the long-range switch is on, with mu^2.
    bool att = NLRC.lrcop != 0;
    double mu2 = NLRC.emu2;
    double* par(int k) { return w.qpar.data() + size_t(k) * w.vcap; }
    void run();
    [[gnu::always_inline]] inline void body();
    void check_pass(size_t nl, bool anyl, const double* F, int s3, int ns);
};

// Without density factors: the plain integral and the derivatives of every computed centre of
// each component quartet, for the check print.
void Batch::check_pass(size_t nl, bool anyl, const double* F, int s3, int ns) {
    for (size_t n = 0; n < nl; ++n) {
        const CompQuartet& e = q.list[n];
        const double* fx = F + size_t(e.ox) * s3;
        const double* fy = F + size_t(e.oy) * s3 + ns;
        const double* fz = F + size_t(e.oz) * s3 + 2 * ns;
        const double* lf = anyl && e.lmask ? w.lfac.data() + size_t(e.lmask) * ns : nullptr;
        double v = 0;
        for (int s = 0; s < ns; ++s) v += fx[s] * fy[s] * fz[s] * (lf ? lf[s] : 1.0);
        w.plain[n] += v;
        for (int c = 0; c < 4; ++c) {
            if (q.skip[c]) continue;
            const double* D = w.d[c].data();
            const double* dx = D + size_t(e.ox) * s3;
            const double* dy = D + size_t(e.oy) * s3 + ns;
            const double* dz = D + size_t(e.oz) * s3 + 2 * ns;
            double sx = 0, sy = 0, sz = 0;
            for (int s = 0; s < ns; ++s) {
                const double l = lf ? lf[s] : 1.0;
                sx += dx[s] * fy[s] * fz[s] * l;
                sy += fx[s] * dy[s] * fz[s] * l;
                sz += fx[s] * fy[s] * dz[s] * l;
            }
            w.first[12 * n + 3 * c + 0] += sx;
            w.first[12 * n + 3 * c + 1] += sy;
            w.first[12 * n + 3 * c + 2] += sz;
        }
    }
}

// The list contraction: for every computed centre c, fd[c] += dab[n] * sum over slots of the
// derivative factor of one direction times the plain factors of the other two (and the L-shell
// factor). Each slot sum runs in four interleaved partial sums over whole groups of four slots, the
// rest going to the first, combined as (0 + 1) + (2 + 3); the vector body keeps that order, so the
// result does not depend on the instruction set.
struct Contraction {
    const CompQuartet* list = nullptr;
    size_t nl = 0;
    const double* dab = nullptr;
    const double* F = nullptr;
    const double* lfac = nullptr;  // null without L shells
    int ns = 0;
    int nc = 0;                    // computed centres
    const double* D[4] = {nullptr, nullptr, nullptr, nullptr};
    double* fd[4] = {nullptr, nullptr, nullptr, nullptr};
};

typedef double V4 __attribute__((vector_size(32)));

// Unaligned load of four slots (by reference: no vector crosses a call boundary).
[[gnu::always_inline]] inline void load4(V4& v, const double* p) { __builtin_memcpy(&v, p, sizeof v); }

template <int NC, bool LF>
[[gnu::always_inline]] inline void contract_entry(const Contraction& ct, const CompQuartet& e, double dn) {
    const int ns = ct.ns;
    const size_t s3 = 3 * size_t(ns);
    const size_t ox = size_t(e.ox) * s3, oy = size_t(e.oy) * s3 + ns, oz = size_t(e.oz) * s3 + 2 * size_t(ns);
    const double* __restrict fx = ct.F + ox;
    const double* __restrict fy = ct.F + oy;
    const double* __restrict fz = ct.F + oz;
    const double* __restrict lf = LF ? ct.lfac + size_t(e.lmask) * ns : nullptr;
    const double* dx[NC];
    const double* dy[NC];
    const double* dz[NC];
#pragma GCC unroll 4
    for (int c = 0; c < NC; ++c) dx[c] = ct.D[c] + ox, dy[c] = ct.D[c] + oy, dz[c] = ct.D[c] + oz;
    V4 ax[NC], ay[NC], az[NC];
#pragma GCC unroll 4
    for (int c = 0; c < NC; ++c) ax[c] = ay[c] = az[c] = V4{0, 0, 0, 0};
    const int m4 = ns & ~3;
    for (int s = 0; s < m4; s += 4) {
        V4 X, Y, Z;
        load4(X, fx + s), load4(Y, fy + s), load4(Z, fz + s);
        V4 xy = X * Y, xz = X * Z, yz = Y * Z;
        if (LF) {
            V4 L;
            load4(L, lf + s);
            xy *= L, xz *= L, yz *= L;
        }
#pragma GCC unroll 4
    for (int c = 0; c < NC; ++c) {
            V4 a, b, d;
            load4(a, dx[c] + s), load4(b, dy[c] + s), load4(d, dz[c] + s);
            ax[c] += a * yz;
            ay[c] += b * xz;
            az[c] += d * xy;
        }
    }
    // The last ns - m4 < 4 slots, their products formed once for all centres.
    double txy[3], txz[3], tyz[3];
    const int nt = ns - m4;
    for (int t = 0; t < nt; ++t) {
        const int s = m4 + t;
        double xy = fx[s] * fy[s], xz = fx[s] * fz[s], yz = fy[s] * fz[s];
        if (LF) xy *= lf[s], xz *= lf[s], yz *= lf[s];
        txy[t] = xy, txz[t] = xz, tyz[t] = yz;
    }
#pragma GCC unroll 4
    for (int c = 0; c < NC; ++c) {
        double sx0 = ax[c][0], sy0 = ay[c][0], sz0 = az[c][0];
        for (int t = 0; t < nt; ++t) {
            sx0 += dx[c][m4 + t] * tyz[t];
            sy0 += dy[c][m4 + t] * txz[t];
            sz0 += dz[c][m4 + t] * txy[t];
        }
        double* f = ct.fd[c];
        f[0] += dn * ((sx0 + ax[c][1]) + (ax[c][2] + ax[c][3]));
        f[1] += dn * ((sy0 + ay[c][1]) + (ay[c][2] + ay[c][3]));
        f[2] += dn * ((sz0 + az[c][1]) + (az[c][2] + az[c][3]));
    }
}

template <int NC>
[[gnu::always_inline]] inline void contract_list(const Contraction& ct) {
    for (size_t n = 0; n < ct.nl; ++n) {
        const CompQuartet& e = ct.list[n];
        const double dn = ct.dab[n];
        if (dn == 0) continue;
        if (ct.lfac && e.lmask)
            contract_entry<NC, true>(ct, e, dn);
        else
            contract_entry<NC, false>(ct, e, dn);
    }
}

[[gnu::always_inline]] inline void contract_any(const Contraction& ct) {
    switch (ct.nc) {
        case 1: contract_list<1>(ct); break;
        case 2: contract_list<2>(ct); break;
        case 3: contract_list<3>(ct); break;
        case 4: contract_list<4>(ct); break;
        default: break;
    }
}

// Element-wise steps over the slot arrays of one batch, four slots at a time and the rest one by
// one: each element takes the same operations in the same order either way.
[[gnu::always_inline]] inline void store4(double* p, const V4& v) { __builtin_memcpy(p, &v, sizeof v); }

// o = a b
[[gnu::always_inline]] inline void el_mul(double* __restrict o, const double* __restrict a,
                                          const double* __restrict b, int n) {
    int e = 0;
    for (; e + 4 <= n; e += 4) {
        V4 x, y;
        load4(x, a + e), load4(y, b + e);
        store4(o + e, x * y);
    }
    for (; e < n; ++e) o[e] = a[e] * b[e];
}

// o = h + v l
[[gnu::always_inline]] inline void el_transfer(double* __restrict o, const double* __restrict h,
                                               const double* __restrict v, const double* __restrict l, int n) {
    int e = 0;
    for (; e + 4 <= n; e += 4) {
        V4 x, y, z;
        load4(x, h + e), load4(y, v + e), load4(z, l + e);
        store4(o + e, x + y * z);
    }
    for (; e < n; ++e) o[e] = h[e] + v[e] * l[e];
}

// o = c g + (k b) h
[[gnu::always_inline]] inline void el_vrr(double* __restrict o, const double* __restrict c,
                                          const double* __restrict g, double k, const double* __restrict b,
                                          const double* __restrict h, int n) {
    int e = 0;
    for (; e + 4 <= n; e += 4) {
        V4 x, y, z, u;
        load4(x, c + e), load4(y, g + e), load4(z, b + e), load4(u, h + e);
        store4(o + e, x * y + (k * z) * u);
    }
    for (; e < n; ++e) o[e] = c[e] * g[e] + k * b[e] * h[e];
}

// o = c g1 + (m b0) g3 + ((n - 1) b1) g2, the last term only with g2
[[gnu::always_inline]] inline void el_vrr2(double* __restrict o, const double* __restrict c,
                                           const double* __restrict g1, double m, const double* __restrict b0,
                                           const double* __restrict g3, double n1, const double* __restrict b1,
                                           const double* __restrict g2, int n) {
    int e = 0;
    if (g2) {
        for (; e + 4 <= n; e += 4) {
            V4 x, y, z, u, v, w;
            load4(x, c + e), load4(y, g1 + e), load4(z, b0 + e), load4(u, g3 + e), load4(v, b1 + e),
                load4(w, g2 + e);
            store4(o + e, (x * y + (m * z) * u) + (n1 * v) * w);
        }
        for (; e < n; ++e) {
            double t = c[e] * g1[e] + m * b0[e] * g3[e];
            t += n1 * b1[e] * g2[e];
            o[e] = t;
        }
        return;
    }
    el_vrr(o, c, g1, m, b0, g3, n);
}

// o = a u - p d
[[gnu::always_inline]] inline void el_deriv(double* __restrict o, const double* __restrict a,
                                            const double* __restrict u, double p, const double* __restrict d,
                                            int n) {
    int e = 0;
    for (; e + 4 <= n; e += 4) {
        V4 x, y, z;
        load4(x, a + e), load4(y, u + e), load4(z, d + e);
        store4(o + e, x * y - p * z);
    }
    for (; e < n; ++e) o[e] = a[e] * u[e] - p * d[e];
}

[[gnu::noinline, gnu::target("avx2")]] void run_avx2(Batch& b) { b.body(); }
[[gnu::noinline]] void run_base(Batch& b) { b.body(); }

void Batch::run() {
    if (CPU_AVX2)
        run_avx2(*this);
    else
        run_base(*this);
}

// The slot arrays that depend on the slot alone (b00, b10, b01 and the exponents) are kept once per
// direction as well, so every step runs over the 3 ns elements of a block in one sweep.
void Batch::body() {
    const int nr = q.nroot;
    const int ns = ng * nr;
    const int s3 = 3 * ns;
    const int nbra = q.nbra, nket = q.nket;
    const int NI = q.n[0], NJ = q.n[1], NK = q.n[2], NL = q.n[3];
    double* sl = w.slot.data();
    double* b00 = sl;
    double* b10 = b00 + s3;
    double* b01 = b10 + s3;
    double* a2[4] = {b01 + s3, b01 + 2 * s3, b01 + 3 * s3, b01 + 4 * s3};
    double* c00 = a2[3] + s3;
    double* d00 = c00 + s3;
    double* f00 = d00 + s3;
    double* vb = f00 + s3;
    double* vk = vb + s3;

    // Roots and weights, then the recurrence coefficients of every slot s = g + ng r.
    const double *A = par(QA), *B = par(QB), *RHO = par(QRHO), *PF = par(QPF), *X = par(QX);
    for (int gq = 0; gq < ng; ++gq) {
        ROOT.xx = X[gq];
        ROOT.nroots = nr;
        rys_roots();
        const double a = A[gq], b = B[gq], rho = RHO[gq];
        const double p[3] = {par(QPX)[gq], par(QPY)[gq], par(QPZ)[gq]};
        const double qq[3] = {par(QQX)[gq], par(QQY)[gq], par(QQZ)[gq]};
        const double rb[3] = {par(QRBX)[gq], par(QRBY)[gq], par(QRBZ)[gq]};
        const double rk[3] = {par(QRKX)[gq], par(QRKY)[gq], par(QRKZ)[gq]};
        const double vbq[3] = {par(QVBX)[gq], par(QVBY)[gq], par(QVBZ)[gq]};
        const double vkq[3] = {par(QVKX)[gq], par(QVKY)[gq], par(QVKZ)[gq]};
        const double al[4] = {par(QAI)[gq], par(QAJ)[gq], par(QAK)[gq], par(QAL)[gq]};
        const double pf = PF[gq];
        for (int r = 0; r < nr; ++r) {
            const int s = gq + ng * r;
            const double uu = ROOT.u[r + 1], ww = ROOT.w[r + 1];
            double ur = uu * rho;
            if (att) {
                // The roots belong to the attenuated exponent rho' = rho mu^2/(rho + mu^2): with
                // t^2 = u/(1 + u) the recurrences take rho rho' t^2/(rho - rho' t^2) for u rho.
                const double t2 = uu / (1 + uu), re = rho * mu2 / (rho + mu2);
                ur = rho * re * t2 / (rho - re * t2);
            }
            const double h = 1.0 / (2 * (a * b + (a + b) * ur));
            const double e00 = ur * h, e10 = (b + ur) * h, e01 = (a + ur) * h;
            for (int d = 0; d < 3; ++d) {
                const int e = d * ns + s;
                b00[e] = e00;
                b10[e] = e10;
                b01[e] = e01;
                c00[e] = 2 * h * ((b + ur) * a * (p[d] - rb[d]) + ur * b * (qq[d] - rb[d]));
                d00[e] = 2 * h * ((a + ur) * b * (qq[d] - rk[d]) + ur * a * (p[d] - rk[d]));
                vb[e] = vbq[d];
                vk[e] = vkq[d];
                for (int c = 0; c < 4; ++c) a2[c][e] = al[c];
            }
            f00[s] = ww * pf;
            f00[ns + s] = 1.0;
            f00[2 * ns + s] = 1.0;
        }
    }

    // Vertical recurrence: G(n, m), n < nbra on the bra reference, m < nket on the ket reference,
    // written straight into the first block of the ket transfer table.
    double* G = w.t.data();
    auto gp = [&](int n, int m) { return G + size_t(n * nket + m) * s3; };
    {
        double* g00 = gp(0, 0);
        std::copy_n(f00, s3, g00);
        if (nbra > 1) {
            el_mul(gp(1, 0), c00, g00, s3);
            for (int n = 1; n < nbra - 1; ++n) el_vrr(gp(n + 1, 0), c00, gp(n, 0), n, b10, gp(n - 1, 0), s3);
        }
        if (nket > 1) {
            el_mul(gp(0, 1), d00, g00, s3);
            for (int m = 1; m < nket - 1; ++m) el_vrr(gp(0, m + 1), d00, gp(0, m), m, b01, gp(0, m - 1), s3);
            for (int n = 1; n < nbra; ++n)
                for (int m = 1; m < nket; ++m)
                    el_vrr2(gp(n, m), c00, gp(n - 1, m), m, b00, gp(n - 1, m - 1), n - 1, b10,
                            n >= 2 ? gp(n - 2, m) : nullptr, s3);
        }
    }

    // Transfer on the ket pair: T(n, a, b), a on the ket reference, b on the other ket shell.
    const int nko = q.ket_ref_first ? NL : NK;
    double* T = w.t.data();
    auto tp = [&](int n, int a, int b) { return T + (size_t(b * nbra + n) * nket + a) * s3; };
    for (int b = 0; b < nko - 1; ++b)
        for (int n = 0; n < nbra; ++n)
            for (int a = 0; a + b + 1 < nket; ++a) el_transfer(tp(n, a, b + 1), tp(n, a + 1, b), vk, tp(n, a, b), s3);

    // Transfer on the bra pair for every ket power pair, into the factor table F(i, j, k, l): the
    // first column comes from the ket table, and every later one goes straight to its place in F when
    // F keeps it (the rest, needed only on the way, to scratch).
    const int nbo = q.bra_ref_first ? NJ : NI;
    const int nbr = q.bra_ref_first ? NI : NJ;
    double* U = w.u.data();
    auto up = [&](int n, int b) { return U + size_t(n * nbo + b) * s3; };
    double* F = w.f.data();
    auto fp = [&](int i, int j, int k, int l) { return F + size_t(((i * NJ + j) * NK + k) * NL + l) * s3; };
    const double* P[16][8];
    double* PW[16][8];
    for (int k = 0; k < NK; ++k)
        for (int l = 0; l < NL; ++l) {
            if (k + l >= nket) continue;
            const int a = q.ket_ref_first ? k : l, b = q.ket_ref_first ? l : k;
            for (int n = 0; n < nbra; ++n) P[n][0] = tp(n, a, b);
            for (int bo = 1; bo < nbo; ++bo)
                for (int n = 0; n + bo < nbra; ++n) {
                    double* o = n < nbr ? (q.bra_ref_first ? fp(n, bo, k, l) : fp(bo, n, k, l)) : up(n, bo);
                    PW[n][bo] = o;
                    P[n][bo] = o;
                }
            for (int n = 0; n < nbr && n < nbra; ++n)
                std::copy_n(P[n][0], s3, q.bra_ref_first ? fp(n, 0, k, l) : fp(0, n, k, l));
            for (int bo = 0; bo < nbo - 1; ++bo)
                for (int n = 0; n + bo + 1 < nbra; ++n) el_transfer(PW[n][bo + 1], P[n + 1][bo], vb, P[n][bo], s3);
        }

    // Derivative factors of the computed centres: 2 alpha F(+1) - p F(-1) on the centre's index.
    const int cI = q.type[0], cJ = q.type[1], cK = q.type[2], cL = q.type[3];
    const int stride[4] = {NJ * NK * NL, NK * NL, NL, 1};
    for (int c = 0; c < 4; ++c) {
        if (q.skip[c]) continue;
        double* Dc = w.d[c].data();
        const double* al = a2[c];
        const size_t st = size_t(stride[c]) * s3;
        for (int i = 0; i < cI; ++i)
            for (int j = 0; j < cJ; ++j)
                for (int k = 0; k < cK; ++k)
                    for (int l = 0; l < cL; ++l) {
                        const int pw = c == 0 ? i : c == 1 ? j : c == 2 ? k : l;
                        const size_t off = size_t(((i * NJ + j) * NK + k) * NL + l) * s3;
                        const double* up = F + off + st;
                        double* out = Dc + off;
                        if (pw == 0)
                            el_mul(out, al, up, s3);
                        else
                            el_deriv(out, al, up, double(pw), F + off - st, s3);
                    }
    }

    // L-shell factors of the s components, per mask of shells in their s component.
    const bool anyl = q.lshell[0] || q.lshell[1] || q.lshell[2] || q.lshell[3];
    if (anyl) {
        for (int m = 1; m < 16; ++m) {
            if (!(q.lmasks & (1u << m))) continue;
            double* lf = w.lfac.data() + size_t(m) * ns;
            for (int gq = 0; gq < ng; ++gq) {
                double v = 1.0;
                for (int c = 0; c < 4; ++c)
                    if (m & (1 << c)) v *= par(QLI + c)[gq];
                lf[gq] = v;
            }
            for (int r = 1; r < nr; ++r) std::copy_n(lf, ng, lf + size_t(r) * ng);
        }
    }

    // Contraction with the density factors.
    const size_t nl = q.list.size();
    if (w.check) check_pass(nl, anyl, F, s3, ns);
    Contraction ct;
    ct.list = q.list.data();
    ct.nl = nl;
    ct.dab = dab;
    ct.F = F;
    ct.lfac = anyl ? w.lfac.data() : nullptr;
    ct.ns = ns;
    for (int c = 0; c < 4; ++c) {
        if (q.skip[c]) continue;
        ct.D[ct.nc] = w.d[c].data();
        ct.fd[ct.nc] = fd[c];
        ++ct.nc;
    }
    contract_any(ct);
}

}  // namespace

void jkdspd(const DerQuartet& q, const PrimPair* bra, int64_t nbra, const PrimPair* ket, int64_t nket,
            const double* dab, double scale, double cut2, double dcut, double dmax, RysWork& w, double* grad) {
    Batch bt{q, w};
    bt.dab = dab;
    if (w.check) {
        w.plain.assign(q.list.size(), 0.0);
        w.first.assign(12 * q.list.size(), 0.0);
    }
    const int ngmax = w.vcap / q.nroot;
    bool any = false;
    for (int64_t kp = 0; kp < nket; ++kp) {
        const PrimPair& kr = ket[kp];
        const double bb = kr.ab;
        const double dk = scale * kr.pf;
        for (int64_t bp = 0; bp < nbra; ++bp) {
            const PrimPair& br = bra[bp];
            const double aa = br.ab;
            const double dke = dk * br.pf;
            if (dke * dke / (aa + bb) <= cut2) continue;
            double pf = dke / std::sqrt(aa + bb);
            if (std::fabs(pf * dmax) < dcut) continue;
            const double rho = aa * bb / (aa + bb);
            // Attenuated operator: the Boys argument takes rho' and the prefactor sqrt(rho'/rho).
            const double xr = bt.att ? rho * bt.mu2 / (rho + bt.mu2) : rho;
            if (bt.att) pf *= std::sqrt(xr / rho);
            const int g = bt.ng;
            double pq2 = 0;
            for (int k = 0; k < 3; ++k) pq2 += (br.p[k] - kr.p[k]) * (br.p[k] - kr.p[k]);
            bt.par(QA)[g] = aa;
            bt.par(QB)[g] = bb;
            bt.par(QRHO)[g] = rho;
            bt.par(QPF)[g] = pf;
            bt.par(QX)[g] = xr * pq2;
            for (int k = 0; k < 3; ++k) {
                bt.par(QPX + k)[g] = br.p[k];
                bt.par(QQX + k)[g] = kr.p[k];
                bt.par(QRBX + k)[g] = br.r[k];
                bt.par(QRKX + k)[g] = kr.r[k];
                bt.par(QVBX + k)[g] = br.v[k];
                bt.par(QVKX + k)[g] = kr.v[k];
            }
            bt.par(QAI)[g] = br.a2;
            bt.par(QAJ)[g] = br.b2;
            bt.par(QAK)[g] = kr.a2;
            bt.par(QAL)[g] = kr.b2;
            bt.par(QLI)[g] = br.ri;
            bt.par(QLJ)[g] = br.rj;
            bt.par(QLK)[g] = kr.ri;
            bt.par(QLL)[g] = kr.rj;
            any = true;
            if (++bt.ng == ngmax) {
                bt.run();
                bt.ng = 0;
            }
        }
    }
    if (bt.ng > 0) bt.run();
    if (!any) return;
    // The skipped centre from translational invariance.
    double(&c)[4][3] = bt.fd;
    for (int k = 0; k < 3; ++k) {
        switch (q.dcase) {
            case 2: c[0][k] = -c[3][k]; break;
            case 3: c[0][k] = -c[2][k]; break;
            case 4:
            case 5: c[0][k] = -(c[2][k] + c[3][k]); break;
            case 6: c[0][k] = -c[1][k]; break;
            case 7:
            case 8: c[0][k] = -(c[1][k] + c[3][k]); break;
            case 9:
            case 10: c[0][k] = -(c[1][k] + c[2][k]); break;
            case 11: c[1][k] = -c[0][k]; break;
            case 12: c[1][k] = -(c[0][k] + c[3][k]); break;
            case 13: c[1][k] = -(c[0][k] + c[2][k]); break;
            case 14: c[2][k] = -(c[0][k] + c[1][k]); break;
            case 15: c[3][k] = -(c[0][k] + c[1][k] + c[2][k]); break;
            default: break;
        }
    }
    for (int cc = 0; cc < 4; ++cc)
        for (int k = 0; k < 3; ++k) grad[3 * (q.atom[cc] - 1) + k] += c[cc][k];
    if (w.check) jkdout(q, dab, w, grad);
}

void jkdout(const DerQuartet& q, const double* dab, const RysWork& w, const double* grad) {
    if (!PAR.maswrk) return;
    for (int k = 1; k <= 3; ++k)
        fwrite(6, "(4(' DE(',I2,',',I3,') = ',E18.11))", k, q.atom[0], grad[3 * (q.atom[0] - 1) + k - 1], k,
               q.atom[1], grad[3 * (q.atom[1] - 1) + k - 1], k, q.atom[2], grad[3 * (q.atom[2] - 1) + k - 1], k,
               q.atom[3], grad[3 * (q.atom[3] - 1) + k - 1]);
    bool error = false;
    for (size_t n = 0; n < q.list.size(); ++n) {
        const CompQuartet& e = q.list[n];
        const double nrm = component_norm(e.i - q.loc[0]) * component_norm(e.j - q.loc[1]) *
                           component_norm(e.k - q.loc[2]) * component_norm(e.l - q.loc[3]);
        double d[12], sum = 0;
        for (int m = 0; m < 12; ++m) {
            d[m] = w.first[12 * n + m] * nrm;
            sum += d[m];
        }
        if (std::fabs(sum) <= 1.0e-10) continue;
        error = true;
        fwrite(6, "(' I,J,K,L = ',4I3,2E20.12,4I5)", e.i, e.j, e.k, e.l, w.plain[n] * nrm, dab[n], int(n) + 1, e.ox,
               e.oy, e.oz);
        fwrite(6, "(' ERROR IN 1-DERIVATIVE INTEGRALS , ERR1 = ',F20.12)", sum);
        fwrite(6, "(3E20.12)", std::span<const double>(d, 12));
    }
    if (!error)
        fwrite(6, "(' NO -TRANSLATION INVARIANCE ERROR DETECTED',' FOR THIS GROUP OF SHELLS. GOOD GOING')");
}

}  // namespace korvid
