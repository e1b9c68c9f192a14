// The two-electron terms of the Newton-Raphson Lagrangian and orbital Hessian. With the
// two-particle density Γ over the occupied orbitals:
//   L(j,i) += Σ Γ(jmnl) (im|nl),
//   Y(i,j,k,l) = Σ_mn [ (ik|mn) Γ(jlmn) + 2 (im|kn) Γ(jmln) ]   (j, l occupied),
// and the Hessian element of the rotations (i,j), (k,l) gains
//   Y(i,j,k,l) - Y(j,i,k,l) - Y(i,j,l,k) + Y(j,i,l,k).
// Every value Y(x,y,z,w) thus goes to the rotations {x,y}, {z,w} with the sign of (x-y)(z-w); the
// rotation numbers of {x,y} for all x stand in column y of IROT. The density-driven builders take
// one integral class each and stream the density; the integral-driven one holds the density and
// streams the integrals.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "mcscf/ntnkern.h"

namespace korvid {

namespace {

inline int64_t tri(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

using ntnkern::arrangements;

// Adds Y(x,y,z,w) = v into the packed Hessian at the rotations {x,y}, {z,w}.
struct HessAdd {
    const NtnTerms& t;
    double* h;
    void operator()(int x, int y, int z, int w, double v) const {
        if (x == y || z == w) return;
        const int32_t m = t.irot[(x - 1) + int64_t(y - 1) * t.norb];
        const int32_t n = t.irot[(z - 1) + int64_t(w - 1) * t.norb];
        if (m == 0 || n == 0) return;
        const double s = (x > y) == (z > w) ? v : -v;
        h[(m >= n ? int64_t(m) * (m - 1) / 2 + n : int64_t(n) * (n - 1) / 2 + m) - 1] += s;
    }
};

// The density loop of the builders: each element of WORK15 at or above 1e-8, the labels moved up
// by the core orbitals when these are outside the CI, spread over its arrangements. The unit is
// left after the last density record, where the one-particle density follows.
template <class F>
void density_loop(const NtnTerms& t, const char* who, F&& each) {
    const int shift = t.dropc ? t.ncore : 0;
    seqrew(t.u15);
    for (;;) {
        int32_t n = 0;
        pread(t.u15, t.buf, t.ix, n, t.nintmx);
        if (n == 0) break;
        if (std::abs(int64_t(n)) > t.nintmx) {
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(/,1X,A,': A RECORD OF WORK15 HOLDS',I12,' VALUES, MORE THAN NINTMX =',I10)", who,
                       std::abs(int64_t(n)), t.nintmx);
            abrt();
        }
        const int32_t cnt = std::abs(n);
        std::array<std::array<int, 4>, 8> arr;
        for (int32_t e = 0; e < cnt; ++e) {
            const double g = t.buf[e];
            if (std::fabs(g) < 1.0e-8) continue;
            int p, q, r, s;
            unpack_label(t.ix, e, p, q, r, s);
            const int na = arrangements(p + shift, q + shift, r + shift, s + shift, arr);
            for (int k = 0; k < na; ++k)
                each(arr[size_t(k)][0], arr[size_t(k)][1], arr[size_t(k)][2], arr[size_t(k)][3], g);
        }
        if (n < 0) break;
    }
}

// Integral accessors of the classes, 1-based orbitals (occupied j, k, l, m; virtual a, b).
struct Classes {
    const NtnTerms& t;
    int64_t po() const { return int64_t(t.nocc) * (t.nocc + 1) / 2; }
    int64_t nab() const { return int64_t(t.nvir) * (t.nvir + 1) / 2; }
    double egh(const double* v, int j, int k, int l, int m) const { return v[tri(tri(j, k), tri(l, m)) - 1]; }
    double lgr(const double* v, int a, int j, int k, int l) const {
        return v[(a - t.nocc) + int64_t(t.nvir) * ((j - 1) * po() + tri(k, l) - 1) - 1];
    }
    double cou(const double* v, int a, int b, int k, int l) const {
        return v[(tri(k, l) - 1) * nab() + tri(a - t.nocc, b - t.nocc) - 1];
    }
    double exc(const double* v, int a, int j, int b, int l) const {
        const int64_t aj = int64_t(a - t.nocc - 1) * t.nocc + j, bl = int64_t(b - t.nocc - 1) * t.nocc + l;
        return v[tri(aj, bl) - 1];
    }
};

// The terms of the core orbitals when they are outside the CI (DROPC): from the integrals of the
// class and the active one-particle density, with core c, d, active t, u, v, w, virtual a, b.
struct Core {
    const NtnTerms& t;
    double* h;
    double d(int p, int q) const { return t.d1[tri(p - t.ncore, q - t.ncore) - 1]; }
    int32_t rot(int i, int j) const { return t.irot[(i - 1) + int64_t(j - 1) * t.norb]; }
    void add(int32_t m, int32_t n, double v) const {
        if (m == 0 || n == 0) return;
        h[(m >= n ? int64_t(m) * (m - 1) / 2 + n : int64_t(n) * (n - 1) / 2 + m) - 1] += v;
    }
};

void m1egh_core(double* h, const double* egh, const NtnTerms& t) {
    if (t.ncore == 0) return;
    const Core k{t, h};
    const Classes c{t};
    const int nc = t.ncore, no = t.nocc;
    auto I = [&](int p, int q, int r, int s) { return c.egh(egh, p, q, r, s); };
    auto X = [&](int tt, int cc, int u, int dd) { return 4 * I(tt, cc, u, dd) - I(tt, u, cc, dd) - I(tt, dd, u, cc); };
    for (int tt = nc + 1; tt <= no; ++tt)
        for (int cc = 1; cc <= nc; ++cc)
            for (int u = nc + 1; u <= no; ++u)
                for (int dd = 1; dd <= nc; ++dd) {
                    double v = 2 * X(tt, cc, u, dd);
                    for (int w = nc + 1; w <= no; ++w) v -= k.d(tt, w) * X(w, cc, u, dd) + k.d(u, w) * X(tt, cc, w, dd);
                    k.add(k.rot(tt, cc), k.rot(u, dd), v);
                }
    // Active-core against active-active, both orders.
    for (int w = nc + 1; w <= no; ++w)
        for (int cc = 1; cc <= nc; ++cc) {
            auto Z = [&](int tt, int v) { return 4 * I(w, cc, tt, v) - I(w, tt, cc, v) - I(w, v, tt, cc); };
            for (int tt = nc + 2; tt <= no; ++tt)
                for (int u = nc + 1; u < tt; ++u) {
                    double v = 0;
                    for (int x = nc + 1; x <= no; ++x) v += k.d(u, x) * Z(tt, x) - k.d(tt, x) * Z(u, x);
                    k.add(k.rot(w, cc), k.rot(tt, u), 2 * v);
                }
        }
}

void m1lgr_core(double* h, const double* lgr, const NtnTerms& t) {
    if (t.ncore == 0) return;
    const Core k{t, h};
    const Classes c{t};
    const int nc = t.ncore, no = t.nocc;
    for (int a = no + 1; a <= t.norb; ++a) {
        auto I = [&](int q, int r, int s) { return c.lgr(lgr, a, q, r, s); };
        auto W = [&](int cc, int u, int dd) { return 4 * I(cc, u, dd) - I(u, cc, dd) - I(dd, u, cc); };
        for (int cc = 1; cc <= nc; ++cc)
            for (int tt = nc + 1; tt <= no; ++tt)
                for (int dd = 1; dd <= nc; ++dd) {
                    double v = 2 * W(cc, tt, dd);
                    for (int u = nc + 1; u <= no; ++u) v -= k.d(tt, u) * W(cc, u, dd);
                    k.add(k.rot(a, cc), k.rot(tt, dd), 2 * v);
                }
        for (int tt = nc + 1; tt <= no; ++tt)
            for (int u = nc + 1; u <= no; ++u)
                for (int cc = 1; cc <= nc; ++cc) {
                    double v = 0;
                    for (int w = nc + 1; w <= no; ++w) v += k.d(tt, w) * (4 * I(w, u, cc) - I(cc, u, w) - I(u, w, cc));
                    k.add(k.rot(a, tt), k.rot(u, cc), 2 * v);
                }
        for (int cc = 1; cc <= nc; ++cc) {
            auto Z = [&](int tt, int v) { return 4 * I(cc, tt, v) - I(tt, cc, v) - I(v, tt, cc); };
            for (int tt = nc + 2; tt <= no; ++tt)
                for (int u = nc + 1; u < tt; ++u) {
                    double v = 0;
                    for (int x = nc + 1; x <= no; ++x) v += k.d(u, x) * Z(tt, x) - k.d(tt, x) * Z(u, x);
                    k.add(k.rot(a, cc), k.rot(tt, u), 2 * v);
                }
        }
    }
}

void m1cou_core(double* h, const double* cou, const NtnTerms& t) {
    if (t.ncore == 0) return;
    const Core k{t, h};
    const Classes c{t};
    const int nc = t.ncore, no = t.nocc;
    for (int a = no + 1; a <= t.norb; ++a)
        for (int b = no + 1; b <= t.norb; ++b) {
            for (int cc = 1; cc <= nc; ++cc)
                for (int dd = 1; dd <= nc; ++dd) k.add(k.rot(a, cc), k.rot(b, dd), -2 * c.cou(cou, a, b, cc, dd));
            for (int tt = nc + 1; tt <= no; ++tt)
                for (int cc = 1; cc <= nc; ++cc) {
                    double v = 0;
                    for (int u = nc + 1; u <= no; ++u) v -= k.d(tt, u) * c.cou(cou, a, b, u, cc);
                    k.add(k.rot(a, tt), k.rot(b, cc), 2 * v);
                }
        }
}

void m1exc_core(double* h, const double* exc, const NtnTerms& t) {
    if (t.ncore == 0) return;
    const Core k{t, h};
    const Classes c{t};
    const int nc = t.ncore, no = t.nocc;
    for (int a = no + 1; a <= t.norb; ++a)
        for (int b = no + 1; b <= t.norb; ++b) {
            for (int cc = 1; cc <= nc; ++cc)
                for (int dd = 1; dd <= nc; ++dd)
                    k.add(k.rot(a, cc), k.rot(b, dd), 8 * c.exc(exc, a, cc, b, dd) - 2 * c.exc(exc, a, dd, b, cc));
            for (int tt = nc + 1; tt <= no; ++tt)
                for (int cc = 1; cc <= nc; ++cc) {
                    double v = 0;
                    for (int u = nc + 1; u <= no; ++u)
                        v += k.d(tt, u) * (4 * c.exc(exc, a, u, b, cc) - c.exc(exc, a, cc, b, u));
                    k.add(k.rot(a, tt), k.rot(b, cc), 2 * v);
                }
        }
}

}  // namespace

void m1egh(double* l, double* h, const double* egh, const NtnTerms& t) {
    const int nocc = t.nocc;
    if (!t.dropc) {
        std::fill(l, l + int64_t(nocc) * t.norb, 0.0);
        std::fill(h, h + t.nhess, 0.0);
    } else {
        m1egh_core(h, egh, t);
    }
    const Classes c{t};
    const HessAdd add{t, h};
    density_loop(t, "M1EGH", [&](int a, int b, int p, int d, double g) {
        // L(a,x) += G (x b|p d); Coulomb Y(x,a,z,b) += G (x z|p d); exchange Y(x,a,z,p) += 2G (x b|z d).
        for (int x = 1; x <= nocc; ++x) l[(a - 1) + int64_t(x - 1) * nocc] += g * c.egh(egh, x, b, p, d);
        for (int x = 1; x <= nocc; ++x) {
            if (x == a) continue;
            for (int z = 1; z <= nocc; ++z) {
                if (z != b) add(x, a, z, b, g * c.egh(egh, x, z, p, d));
                if (z != p) add(x, a, z, p, 2.0 * g * c.egh(egh, x, b, z, d));
            }
        }
    });
}

void m1lgr(double* l, double* h, const double* lgr, const NtnTerms& t) {
    const int nocc = t.nocc, norb = t.norb;
    if (t.dropc) m1lgr_core(h, lgr, t);
    const Classes c{t};
    const HessAdd add{t, h};
    density_loop(t, "M1LGR", [&](int a, int b, int p, int d, double g) {
        for (int x = nocc + 1; x <= norb; ++x) l[(a - 1) + int64_t(x - 1) * nocc] += g * c.lgr(lgr, x, b, p, d);
        // One index of each product virtual, the other occupied, in both places.
        for (int x = nocc + 1; x <= norb; ++x)
            for (int z = 1; z <= nocc; ++z) {
                const double coul = g * c.lgr(lgr, x, z, p, d);
                add(x, a, z, b, coul);
                add(z, a, x, b, coul);
                add(x, a, z, p, 2.0 * g * c.lgr(lgr, x, b, z, d));
                add(z, a, x, p, 2.0 * g * c.lgr(lgr, x, d, z, b));
            }
    });
}

void m1cou(double* h, const double* cou, const NtnTerms& t) {
    const int nocc = t.nocc, norb = t.norb;
    if (t.dropc) m1cou_core(h, cou, t);
    const Classes c{t};
    const HessAdd add{t, h};
    density_loop(t, "M1COU", [&](int a, int b, int p, int d, double g) {
        for (int x = nocc + 1; x <= norb; ++x)
            for (int z = nocc + 1; z <= norb; ++z) add(x, a, z, b, g * c.cou(cou, x, z, p, d));
    });
}

void m1exc(double* h, const double* exc, const NtnTerms& t) {
    const int nocc = t.nocc, norb = t.norb;
    if (t.dropc) m1exc_core(h, exc, t);
    const Classes c{t};
    const HessAdd add{t, h};
    density_loop(t, "M1EXC", [&](int a, int b, int p, int d, double g) {
        for (int x = nocc + 1; x <= norb; ++x)
            for (int z = nocc + 1; z <= norb; ++z) add(x, a, z, p, 2.0 * g * c.exc(exc, x, b, z, d));
    });
}

void m2tei(double* lh, const double* dm2, int unit, const NtnTerms& t) {
    const int nocc = t.nocc, norb = t.norb;
    const int64_t nl = int64_t(nocc) * norb;
    std::fill(lh, lh + nl + t.nhess, 0.0);
    double* h = lh + nl;
    const auto sink = [h](int32_t m, int32_t n, double v) { h[tri(m, n) - 1] += v; };
    const ntnkern::Dm2Lists dm(dm2, nocc);
    for (;;) {
        int32_t n = 0;
        pread(unit, t.buf, t.ix, n, t.nintmx);
        if (n == 0) break;
        if (std::abs(int64_t(n)) > t.nintmx) {
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(/,1X,A,': A RECORD OF MOINTS HOLDS',I12,' VALUES, MORE THAN NINTMX =',I10)",
                       "M2TEI", std::abs(int64_t(n)), t.nintmx);
            abrt();
        }
        const int32_t cnt = std::abs(n);
        for (int32_t e = 0; e < cnt; ++e) {
            int p0, q0, r0, s0;
            unpack_label(t.ix, e, p0, q0, r0, s0);
            if (p0 > norb || q0 > norb || r0 > norb || s0 > norb) continue;
            ntnkern::tei_terms(p0, q0, r0, s0, t.buf[e], dm, norb, t.irot, lh, sink);
        }
        if (n < 0) break;
    }
}

}  // namespace korvid
