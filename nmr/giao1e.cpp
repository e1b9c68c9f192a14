// GIAO one-electron integrals: the first-order set of soneints over the pairs I > J and the mixed
// second-order set of oneints over all ordered pairs, by McMurchie-Davidson over primitive pairs.
#include <cmath>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/molecule.h"
#include "nmr/mcmd.h"
#include "nmr/nmr_internal.h"

namespace korvid {

namespace {

// Computes contracted one-electron integrals by expanding each primitive pair in Hermite
// Gaussians. For a shell pair, eab and recurs fill the coefficient table e. The small Vec builders
// turn its entries into plain, raised or differentiated vectors per coordinate, and hsum contracts
// three of them with the R table that foftj and rnlm fill for one nucleus. soneints stores a
// strict triangle I > J, while oneints stores full squares because its operators treat the two
// functions differently. Both zero their output first and then add primitive by primitive, so the
// tables in e, f and r are valid only for the current pair and nucleus.
constexpr double PI = 3.141592653589793, TWOPI = 6.283185307179586;

struct Shell {
    // kmin to kmax is an inclusive range of component numbers, and loc is the basis function
    // number of component kmin. With loc = 5 and kmin = 2, component 3 is function 5 + 3 - 2 = 6.
    // The primitives run from start to start + ng - 1.
    int type, l, kmin, kmax, loc, start, ng;
    double c[3];
};
Shell shell_of(int s) {
    Shell r{};
    r.type = NSHEL.ktype[s];
    r.l = r.type - 1;
    r.kmin = NSHEL.kmin[s];
    r.kmax = NSHEL.kmax[s];
    r.loc = NSHEL.kloc[s];
    r.start = NSHEL.kstart[s];
    r.ng = NSHEL.kng[s];
    const auto& a = INFOA.c[size_t(NSHEL.katom[s])];
    for (int c = 0; c < 3; ++c) r.c[c] = a[size_t(c)];
    return r;
}

// One-dimensional Hermite coefficient vectors of a component pair along one coordinate.
struct Vec {
    // Only the first n entries are set, the rest stay uninitialised, so loops must stop at n. The
    // longest vector is momder's i + j + 3, which fits 16 entries as long as i + j is at most 13.
    double v[16];
    int n = 0;  // highest t + 1
};
inline double E(const double* e, int c, int t, int i, int j) { return e[md_e(c, t, i, j)]; }
// A product of powers i and j has Hermite orders 0 to i + j, hence i + j + 1 entries.
Vec plain(const double* e, int c, int i, int j) {
    Vec r;
    r.n = i + j + 1;
    for (int t = 0; t < r.n; ++t) r.v[t] = E(e, c, t, i, j);
    return r;
}
// Multiplying a Gaussian by its coordinate about its own centre only raises its power, so the
// moment is the plain vector one power up. The caller keeps the coefficient of the unraised
// component.
Vec mom1(const double* e, int c, int i, int j) { return plain(e, c, i + 1, j); }
Vec mom2(const double* e, int c, int i, int j) { return plain(e, c, i, j + 1); }
// Derivative of the second function: x^j exp(-b x^2) gives j x^(j-1) - 2b x^(j+1). The raised term
// sets the length i + j + 2. The lowered term is read past its own highest order i + j - 1, so the
// table must hold zeros there. For j = 0 its factor j removes it.
Vec der(const double* e, int c, int i, int j, double b) {
    Vec r;
    r.n = i + j + 2;
    for (int t = 0; t < r.n; ++t) r.v[t] = j * E(e, c, t, i, j - 1) - 2.0 * b * E(e, c, t, i, j + 1);
    return r;
}
// The same derivative with the first function raised, equal to der at i + 1. It is needed when
// moment and derivative fall on the same coordinate, since one vector must then carry both.
Vec momder(const double* e, int c, int i, int j, double b) {
    Vec r;
    r.n = i + j + 3;
    for (int t = 0; t < r.n; ++t) r.v[t] = j * E(e, c, t, i + 1, j - 1) - 2.0 * b * E(e, c, t, i + 1, j + 1);
    return r;
}
// sum over t, u, v of x_t y_u z_v R(t + sx, u + sy, v + sz, 0)
double hsum(const Vec& x, const Vec& y, const Vec& z, const double* r, int f) {
    const int sx = f == 1, sy = f == 2, sz = f == 3;
    double s = 0.0;
    for (int v = 0; v < z.n; ++v) {
        if (z.v[v] == 0.0) continue;
        double su = 0.0;
        for (int u = 0; u < y.n; ++u) {
            if (y.v[u] == 0.0) continue;
            double st = 0.0;
            // The inner loop walks rr[t] directly, which relies on neighbouring t values lying
            // next to each other in the R table. The x shift sits in the base address for that
            // reason.
            const double* rr = r + md_r(sx, u + sy, v + sz, 0);
            for (int t = 0; t < x.n; ++t) st += x.v[t] * rr[t];
            su += y.v[u] * st;
        }
        s += z.v[v] * su;
    }
    return s;
}

struct Comp {
    int e[3];
};
Comp comp(int c) {
    Comp r;
    getklm(c, r.e[0], r.e[1], r.e[2]);
    return r;
}

// fmt must hold one character field, filled in turn with letters[0] to letters[2]. The matrices
// are strict triangles of order n.
void print_tri_set(const char* fmt, const char* letters, const std::vector<double>* m, int n) {
    for (int d = 0; d < 3; ++d) {
        fwrite(IOFILE.iw, fmt, std::string(1, letters[d]));
        sprtril(m[d].data(), n);
    }
}

}  // namespace

void soneints(SoneInts& s, bool poeint) {
    const int n = INFOA.num, nat = INFOA.nat;
    // The diagonal has no slot: n = 4 gives 6 elements, and n = 1 gives none.
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    // The sets sized and cleared together. A set left out of this list would be neither sized nor
    // reset, and the loops below index and add into them without a check.
    std::vector<double>* tri[] = {&s.xij,  &s.yij,  &s.zij,  &s.qx,   &s.qy,   &s.qz,   &s.txij, &s.tyij,
                                  &s.tzij, &s.vxij, &s.vyij, &s.vzij, &s.tij,  &s.vij,  &s.lxij, &s.lyij,
                                  &s.lzij, &s.sxij, &s.syij, &s.szij};
    for (auto* v : tri) v->assign(size_t(ntri), 0.0);
    s.oesoi.assign(size_t(ntri * nat * 9), 0.0);
    const bool norm = md_normalised();
    std::vector<double> e(MD_EDIM), r(static_cast<size_t>(MD_RSIZE)), f(32);
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const Shell A = shell_of(ii);
        for (int jj = 1; jj <= ii; ++jj) {
            const Shell B = shell_of(jj);
            // The centre difference A - B, and below it the cross product A x B. Both vanish for
            // two functions on one centre.
            const double ab[3] = {A.c[0] - B.c[0], A.c[1] - B.c[1], A.c[2] - B.c[2]};
            const double axb[3] = {A.c[1] * B.c[2] - A.c[2] * B.c[1], A.c[2] * B.c[0] - A.c[0] * B.c[2],
                                   A.c[0] * B.c[1] - A.c[1] * B.c[0]};
            // The pair factors.
            for (int ci = A.kmin; ci <= A.kmax; ++ci)
                for (int cj = B.kmin; cj <= (ii == jj ? ci : B.kmax); ++cj) {
                    const int I = A.loc + ci - A.kmin, J = B.loc + cj - B.kmin;
                    if (I == J) continue;
                    const int64_t ij = ntri_pos(I, J);
                    // Assigned rather than added, and done outside the primitive loops, because
                    // these factors depend on the centres alone.
                    s.xij[ij] = ab[0], s.yij[ij] = ab[1], s.zij[ij] = ab[2];
                    s.qx[ij] = axb[0], s.qy[ij] = axb[1], s.qz[ij] = axb[2];
                }
            for (int pa = A.start; pa < A.start + A.ng; ++pa)
                for (int pb = B.start; pb < B.start + B.ng; ++pb) {
                    const double a = NSHEL.ex[pa], b = NSHEL.ex[pb], p = a + b;
                    // The Gaussian product factors from eab go into the E table through recurs, so
                    // only (pi/p)^1.5 is left for an overlap-type integral.
                    const double ovl = std::pow(PI / p, 1.5);
                    double k[3];
                    eab(k, a, b, ab[0] * ab[0], ab[1] * ab[1], ab[2] * ab[2]);
                    // The limits are highest powers, with type = l + 1. The second function needs
                    // l + 2 for the second derivatives: a p shell has type 2, and its limit 3
                    // covers y + 2 = 3.
                    recurs(k, a, b, ab[0], ab[1], ab[2], A.type + 1, B.type + 1, e.data());
                    const double pc0[3] = {(a * A.c[0] + b * B.c[0]) / p, (a * A.c[1] + b * B.c[1]) / p,
                                           (a * A.c[2] + b * B.c[2]) / p};
                    // Overlap-type pieces.
                    for (int ci = A.kmin; ci <= A.kmax; ++ci)
                        for (int cj = B.kmin; cj <= (ii == jj ? ci : B.kmax); ++cj) {
                            // For ii == jj the inner loop stops at ci, so a pair within a shell is
                            // met once. The equal case is skipped next since ntri_pos serves the
                            // strict triangle.
                            const int I = A.loc + ci - A.kmin, J = B.loc + cj - B.kmin;
                            if (I == J) continue;
                            const int64_t ij = ntri_pos(I, J);
                            const Comp i = comp(ci), j = comp(cj);
                            const double pref = ovl * md_coef(ci, pa, norm) * md_coef(cj, pb, norm);
                            double S[3], M[3], P[3], D[3], K[3], K1[3];
                            for (int c = 0; c < 3; ++c) {
                                const int x = i.e[c], y = j.e[c];
                                // Order t = 0 alone survives integration over all space, so
                                // overlap-type integrals need one coefficient per coordinate and
                                // no R table. M raises the first function, P raises the second and
                                // D differentiates the second.
                                S[c] = E(e.data(), c, 0, x, y);
                                M[c] = E(e.data(), c, 0, x + 1, y);
                                P[c] = E(e.data(), c, 0, x, y + 1);
                                D[c] = y * E(e.data(), c, 0, x, y - 1) - 2 * b * E(e.data(), c, 0, x, y + 1);
                                // Second derivative of the second function. For y = 1 the first
                                // term drops out and the rest is -6b E(x, 1) + 4b^2 E(x, 3). K1 is
                                // the same with the first function raised.
                                K[c] = y * (y - 1) * E(e.data(), c, 0, x, y - 2) -
                                       2 * b * (2 * y + 1) * E(e.data(), c, 0, x, y) +
                                       4 * b * b * E(e.data(), c, 0, x, y + 2);
                                K1[c] = y * (y - 1) * E(e.data(), c, 0, x + 1, y - 2) -
                                        2 * b * (2 * y + 1) * E(e.data(), c, 0, x + 1, y) +
                                        4 * b * b * E(e.data(), c, 0, x + 1, y + 2);
                            }
                            s.tij[ij] -= 0.5 * pref * (K[0] * S[1] * S[2] + S[0] * K[1] * S[2] + S[0] * S[1] * K[2]);
                            // The kinetic integral with the first function times its x coordinate.
                            // K1 enters where the second derivative acts along x too, and M[0]
                            // where it acts along y or z.
                            s.txij[ij] -= 0.5 * pref * (K1[0] * S[1] * S[2] + M[0] * K[1] * S[2] + M[0] * S[1] * K[2]);
                            s.tyij[ij] -= 0.5 * pref * (K[0] * M[1] * S[2] + S[0] * K1[1] * S[2] + S[0] * M[1] * K[2]);
                            s.tzij[ij] -= 0.5 * pref * (K[0] * S[1] * M[2] + S[0] * K[1] * M[2] + S[0] * S[1] * K1[2]);
                            // The x component of (r - B) x grad on the second function, y d/dz - z
                            // d/dy about its own centre, as a real number without the factor -i.
                            s.lxij[ij] += pref * S[0] * (P[1] * D[2] - P[2] * D[1]);
                            s.lyij[ij] += pref * S[1] * (P[2] * D[0] - P[0] * D[2]);
                            s.lzij[ij] += pref * S[2] * (P[0] * D[1] - P[1] * D[0]);
                            s.sxij[ij] += pref * M[0] * S[1] * S[2];
                            s.syij[ij] += pref * S[0] * M[1] * S[2];
                            s.szij[ij] += pref * S[0] * S[1] * M[2];
                        }
                    // Nuclear-attraction and field pieces, nucleus by nucleus.
                    const double tp = TWOPI / p;
                    for (int C = 1; C <= nat; ++C) {
                        const auto& cc = INFOA.c[size_t(C)];
                        const double pc[3] = {pc0[0] - cc[0], pc0[1] - cc[1], pc0[2] - cc[2]};
                        // This equals the two angular momenta plus 2: one order for the derivative
                        // and one for the field shift. Two p shells give 2 + 2 = 4.
                        const int order = A.type + B.type;
                        // f and r are overwritten for each nucleus, so the component loops must
                        // stay inside this one. The E table does not depend on the nucleus and is
                        // reused.
                        foftj(order, p * (pc[0] * pc[0] + pc[1] * pc[1] + pc[2] * pc[2]), f.data());
                        rnlm(order, pc[0], pc[1], pc[2], p, f.data(), r.data());
                        const double z = INFOA.zan[size_t(C)];
                        for (int ci = A.kmin; ci <= A.kmax; ++ci)
                            for (int cj = B.kmin; cj <= (ii == jj ? ci : B.kmax); ++cj) {
                                const int I = A.loc + ci - A.kmin, J = B.loc + cj - B.kmin;
                                if (I == J) continue;
                                const int64_t ij = ntri_pos(I, J);
                                const Comp i = comp(ci), j = comp(cj);
                                const double co = md_coef(ci, pa, norm) * md_coef(cj, pb, norm);
                                Vec pl[3], m1[3], dv[3];
                                for (int c = 0; c < 3; ++c) {
                                    pl[c] = plain(e.data(), c, i.e[c], j.e[c]);
                                    m1[c] = mom1(e.data(), c, i.e[c], j.e[c]);
                                    dv[c] = der(e.data(), c, i.e[c], j.e[c], b);
                                }
                                // The attraction sets carry the nuclear charge and are summed over
                                // nuclei. The field integrals below keep the nuclei apart and
                                // leave the charge out.
                                const double cv = -z * tp * co;
                                s.vij[ij] += cv * hsum(pl[0], pl[1], pl[2], r.data(), 0);
                                s.vxij[ij] += cv * hsum(m1[0], pl[1], pl[2], r.data(), 0);
                                s.vyij[ij] += cv * hsum(pl[0], m1[1], pl[2], r.data(), 0);
                                s.vzij[ij] += cv * hsum(pl[0], pl[1], m1[2], r.data(), 0);
                                // Raising an R index differentiates with respect to the pair
                                // centre, which gives minus the integral over (r - C)/r^3. The
                                // minus sign here turns that into the field itself.
                                const double fac = -tp * co;
                                for (int g = 1; g <= 3; ++g)
                                    for (int fd = 1; fd <= 3; ++fd) {
                                        // Equal directions are skipped and stay at the zeros from
                                        // assign, so six of the nine blocks per nucleus hold
                                        // values.
                                        if (fd == g) continue;
                                        // Only coordinate g takes the derivative vector, while the
                                        // field goes in as the index shift. For g = 2 and fd = 1
                                        // the vectors are pl[0], dv[1], pl[2] with R shifted along
                                        // x.
                                        const Vec& x = g == 1 ? dv[0] : pl[0];
                                        const Vec& y = g == 2 ? dv[1] : pl[1];
                                        const Vec& zz = g == 3 ? dv[2] : pl[2];
                                        s.oesoi[size_t(oesoi_pos(ntri, nat, ij, C, fd, g))] +=
                                            fac * hsum(x, y, zz, r.data(), fd);
                                    }
                            }
                    }
                }
        }
    }
    if (poeint && PAR.maswrk) {
        print_tri_set("(/,5X,A1,'IJ MATRIX FOR ALL NUCLEI:')", "XYZ", &s.xij, n);
        const std::vector<double> q[3] = {s.qx, s.qy, s.qz};
        print_tri_set("(/,5X,'Q',A1,' MATRIX FOR ALL NUCLEI:')", "XYZ", q, n);
        for (int C = 1; C <= nat; ++C)
            for (int fd = 1; fd <= 3; ++fd)
                for (int g = 1; g <= 3; ++g) {
                    if (fd == g) continue;
                    fwrite(IOFILE.iw, "(/,5X,'OESOI(',I2,I2,' ) INTEGRAL MATRIX FOR NUCLEUS',I2,':')", fd, g, C);
                    // The offset takes off the ntri * (C - 1) elements of the earlier nuclei,
                    // because C is passed to snprtril as an argument of its own.
                    snprtril(s.oesoi.data() + oesoi_pos(ntri, nat, 0, C, fd, g) - int64_t(ntri) * (C - 1), n, nat,
                             C);
                }
    }
}

void oneints(OneInts& o, bool poeint) {
    const int n = INFOA.num, nat = INFOA.nat;
    const int64_t nn = int64_t(n) * n;
    // Nine direction pairs for delin and 27 triples for tint, per nucleus and ordered function
    // pair. With n = 10 and nat = 3 that is 2700 and 8100 numbers.
    o.delin.assign(size_t(nn * nat * 9), 0.0);
    o.tint.assign(size_t(nn * nat * 27), 0.0);
    const bool norm = md_normalised();
    std::vector<double> e(MD_EDIM), r(static_cast<size_t>(MD_RSIZE)), f(32);
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const Shell A = shell_of(ii);
        // jj runs over the whole range: the moment and derivative sit on particular functions, so
        // (I, J) cannot be had by swapping (J, I).
        for (int jj = 1; jj <= NSHEL.nshell; ++jj) {
            const Shell B = shell_of(jj);
            const double ab[3] = {A.c[0] - B.c[0], A.c[1] - B.c[1], A.c[2] - B.c[2]};
            for (int pa = A.start; pa < A.start + A.ng; ++pa)
                for (int pb = B.start; pb < B.start + B.ng; ++pb) {
                    const double a = NSHEL.ex[pa], b = NSHEL.ex[pb], p = a + b;
                    double k[3];
                    eab(k, a, b, ab[0] * ab[0], ab[1] * ab[1], ab[2] * ab[2]);
                    recurs(k, a, b, ab[0], ab[1], ab[2], A.type + 1, B.type + 1, e.data());
                    const double pc0[3] = {(a * A.c[0] + b * B.c[0]) / p, (a * A.c[1] + b * B.c[1]) / p,
                                           (a * A.c[2] + b * B.c[2]) / p};
                    const double tp = TWOPI / p;
                    for (int C = 1; C <= nat; ++C) {
                        const auto& cc = INFOA.c[size_t(C)];
                        const double pc[3] = {pc0[0] - cc[0], pc0[1] - cc[1], pc0[2] - cc[2]};
                        // One order more than in soneints, since tint joins a moment, a derivative
                        // and a field shift. Two s shells need 1 + 1 + 1 = 3.
                        const int order = A.type + B.type + 1;
                        foftj(order, p * (pc[0] * pc[0] + pc[1] * pc[1] + pc[2] * pc[2]), f.data());
                        rnlm(order, pc[0], pc[1], pc[2], p, f.data(), r.data());
                        for (int ci = A.kmin; ci <= A.kmax; ++ci)
                            for (int cj = B.kmin; cj <= B.kmax; ++cj) {
                                const int I = A.loc + ci - A.kmin, J = B.loc + cj - B.kmin;
                                const Comp i = comp(ci), j = comp(cj);
                                const double fac = -tp * md_coef(ci, pa, norm) * md_coef(cj, pb, norm);
                                Vec pl[3], m1[3], m2[3], dv[3], md[3];
                                for (int c = 0; c < 3; ++c) {
                                    pl[c] = plain(e.data(), c, i.e[c], j.e[c]);
                                    m1[c] = mom1(e.data(), c, i.e[c], j.e[c]);
                                    m2[c] = mom2(e.data(), c, i.e[c], j.e[c]);
                                    dv[c] = der(e.data(), c, i.e[c], j.e[c], b);
                                    md[c] = momder(e.data(), c, i.e[c], j.e[c], b);
                                }
                                for (int P = 1; P <= 3; ++P)
                                    for (int Q = 1; Q <= 3; ++Q) {
                                        // DELIN: field Q, moment P on the second function.
                                        const Vec* v[3] = {&pl[0], &pl[1], &pl[2]};
                                        v[P - 1] = &m2[P - 1];
                                        o.delin[size_t(delin_pos(n, nat, J, I, C, Q, P))] +=
                                            fac * hsum(*v[0], *v[1], *v[2], r.data(), Q);
                                        if (P == Q) continue;
                                        // TINT: moment nn on the first, field P, derivative Q.
                                        for (int nn3 = 1; nn3 <= 3; ++nn3) {
                                            const Vec* w[3] = {&pl[0], &pl[1], &pl[2]};
                                            w[Q - 1] = &dv[Q - 1];
                                            // This must follow the assignment for Q, as it
                                            // replaces that slot when nn3 == Q. For nn3 = Q = 1
                                            // and P = 2 the vectors are md[0], pl[1], pl[2]. For
                                            // nn3 = 1, Q = 3 and P = 2 they are m1[0], pl[1],
                                            // dv[2].
                                            w[nn3 - 1] = nn3 == Q ? &md[Q - 1] : &m1[nn3 - 1];
                                            o.tint[size_t(tint_pos(n, nat, J, I, C, nn3, P, Q))] +=
                                                fac * hsum(*w[0], *w[1], *w[2], r.data(), P);
                                        }
                                    }
                            }
                    }
                }
        }
    }
    if (poeint && PAR.maswrk) {
        for (int C = 1; C <= nat; ++C)
            for (int b = 1; b <= 3; ++b)
                for (int a = 1; a <= 3; ++a) {
                    fwrite(IOFILE.iw, "(/,5X,'DELIN(',I2,I2,' ) INTEGRAL MATRIX FOR NUCLEUS',I2,':')", a, b, C);
                    // The position names nucleus 1 and hprsql receives C separately. Here a is the
                    // field and b the moment, but in the tint print below b is the field and a the
                    // derivative.
                    hprsql(o.delin.data() + delin_pos(n, nat, 1, 1, 1, a, b), n, n, n, nat, C);
                    if (b == a) continue;
                    for (int m = 1; m <= 3; ++m) {
                        fwrite(IOFILE.iw, "(/,5X,'TINT(',I2,I2,I2,' ) INTEGRAL MATRIX FOR NUCLEUS',I2,':')", m, b, a,
                               C);
                        hprsql(o.tint.data() + tint_pos(n, nat, 1, 1, 1, m, b, a), n, n, n, nat, C);
                    }
                }
    }
}

}  // namespace korvid
