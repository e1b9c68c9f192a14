// The far-field Coulomb pass: moments into the finest slots, upward M2M, M2L between
// well-separated slots of each level, downward L2L, and the local expansions contracted with
// every distribution's moments.
#include "fmm/farfield.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "core/frames.h"
#include "core/records/molecule.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "fmm/multipole.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {
using cplx = std::complex<double>;
// Triangular index of order l and m = 0..l, so a negative m must not come here. The place does not
// depend on the highest order: (2, 1) is at 4 in every expansion, and a lower-order expansion is
// therefore the leading part of a higher-order one.
inline int64_t pk(int l, int m) { return int64_t(l) * (l + 1) / 2 + m; }

// Built for 2 np + 2 because the factors F(l-m) F(l+m) are read up to index l + m = 2 np.
struct Tables {
    std::vector<double> sq, f;
    explicit Tables(int np) : sq(sqrt_table(2 * np + 2)), f(factorial_root_table(2 * np + 2)) {}
};

// The cyclic share of the far-field units: a counter from rank - 1, the unit taken when the
// counter is a multiple of the process count.
struct CyclicShare {
    // With four processes rank 0 starts at -1 and takes the 1st, 5th, 9th unit, while rank 1
    // starts at 0 and takes the 4th, 8th and so on.
    int64_t counter = int64_t(PAR.me) - 1;
    // All ranks must call this for the same units in the same order, or units are done twice or
    // lost. The loops therefore call it before they test anything about the unit.
    bool next() {
        ++counter;
        return counter % std::max(1, int(PAR.nproc)) == 0;
    }
};

// Element of a symmetric matrix packed by lower triangle, functions counted from 1 and given in
// either order: (2, 3) is swapped to (3, 2) and read at 3 + 2 - 1 = 4.
inline double density_at(const double* d, int mu, int nu) {
    if (mu < nu) std::swap(mu, nu);
    return d[int64_t(mu) * (mu - 1) / 2 + nu - 1];
}

// Types above 3 are reported as 3.
int shell_type(int shell) { return std::min(3, NSHEL.ktype[size_t(shell)]); }

// Row, finest box centre, vector P - C and slot of distribution k.
struct Placement {
    int row = 0;
    double c[4] = {0, 0, 0, 0};
    double v[3] = {0, 0, 0};
    // Counted from 1; zero or less means that the distribution has no slot and the callers leave
    // it out.
    int slot = 0;
};
// Two numberings meet here. k counts distributions in shell-pair order, as do shell_i, prim_g,
// expo and pa; the row from t.order addresses bxyz, ws and centre. Mixing them reads another
// distribution's data without any error.
Placement place(const FmmTree& t, int k) {
    Placement p;
    p.row = t.order[size_t(k)] - 1;
    const int n = t.n;
    // The three coordinates are stored as columns of length n, so y lies n and z lies 2 n entries
    // after x.
    const int ix = t.bxyz[size_t(p.row)], iy = t.bxyz[size_t(p.row + n)], iz = t.bxyz[size_t(p.row + 2 * n)];
    getctr(QMFM.cube, 1 << t.ns, ix, iy, iz, p.c);
    for (int a = 0; a < 3; ++a) p.v[a] = t.centre[size_t(p.row + int64_t(a) * n)] - p.c[a];
    // The extent class is half of ws: distributions of extent 2 and 4 in one box go to classes 1
    // and 2, and so to different slots.
    p.slot = t.slots.at(t.box_at(t.ns, ix, iy, iz), t.ws[size_t(p.row)] / 2);
    return p;
}

// Moments of every component pair of distribution k up to order np, passed with the functions they
// belong to. The callers ask only for the orders a pair of s, p and d functions has (up to 4).
template <class Visit>
void component_moments(const FmmTree& t, int k, int np, std::vector<double>& q, Visit visit) {
    const int i = t.shell_i[size_t(k)], j = t.shell_j[size_t(k)];
    const double p = t.expo[size_t(k)];
    const double* pa = &t.pa[size_t(3 * k)];
    const double* pb = &t.pb[size_t(3 * k)];
    // One buffer serves all component pairs and is filled anew for each, so visit must use the
    // moments before it returns.
    q.resize(size_t(expansion_doubles(np)));
    for (int mu = NSHEL.kmin[size_t(i)]; mu <= NSHEL.kmax[size_t(i)]; ++mu) {
        const int fmu = NSHEL.kloc[size_t(i)] + mu - NSHEL.kmin[size_t(i)];
        // Within one shell only nu <= mu is visited. The callers make up for the missing mirror
        // pairs by doubling every pair with fmu != fnu.
        const int numax = i == j ? mu : NSHEL.kmax[size_t(j)];
        for (int nu = NSHEL.kmin[size_t(j)]; nu <= numax; ++nu) {
            const int fnu = NSHEL.kloc[size_t(j)] + nu - NSHEL.kmin[size_t(j)];
            momspc(shell_type(i), shell_type(j), mu, nu, q.data(), np, pa, pb, p, pair_coefficient(t, k, mu, nu));
            visit(fmu, fnu, q);
        }
    }
}

// Boxes of level l: numbers first .. first + count - 1.
void level_boxes(const FmmTree& t, int l, int& first, int& count) {
    first = 1;
    for (int k = t.ns; k > l; --k) first += t.per_level[size_t(t.ns - k)];
    count = t.per_level[size_t(t.ns - l)];
}

// Symmetry weight of the shell pair (i, j), 0 when another pair of its orbit stands for it.
double pair_weight(int i, int j) {
    const int nt = SYMTRY.nt;
    if (nt <= 1) return 1.0;
    int same = 0;
    for (int op = 1; op <= nt; ++op) {
        const int ii = SYMSHL.mapshl[size_t(i)][size_t(op)], jj = SYMSHL.mapshl[size_t(j)][size_t(op)];
        if (ii > i) return 0.0;
        const int a = std::max(ii, jj), b = std::min(ii, jj);
        // The pair that ranks highest in its orbit stands for the orbit, so one higher image is
        // enough to drop this one.
        if (a > i || (a == i && b > j)) return 0.0;
        if (a == i && b == j) ++same;
    }
    // Group order over the number of operations that keep the pair is the length of its orbit:
    // with nt = 4 and two such operations the pair counts twice.
    return double(nt) / std::max(1, same);
}

// Unnormalised regular solid harmonics R_lm(v) / (F(l-m) F(l+m)), l = 0..p, m = -l..l, at
// index l(l+1) + m, stored conjugated: the factors of the addition theorem of a shift by v.
void shifted_harmonics(const double v[3], int p, const double* f, std::vector<cplx>& h) {
    h.resize(size_t((p + 1) * (p + 1)));
    const double r2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    cplx rmm = 1.0;
    for (int m = 0; m <= p; ++m) {
        // Steps R_(m-1,m-1) to R_mm; rmm must keep its value through the l loop, which works on
        // the copy cur.
        if (m > 0) rmm *= -cplx(v[0], v[1]) * std::sqrt((2.0 * m - 1) / (2.0 * m));
        cplx prev = 0.0, cur = rmm;
        for (int l = m; l <= p; ++l) {
            if (l == m + 1) {
                prev = cur;
                cur = v[2] * std::sqrt(2.0 * m + 1) * rmm;
            } else if (l > m + 1) {
                // For l = 2, m = 0 cur is z and prev is 1, which gives (3 z z - r2) / 2. The
                // divisor cannot vanish, because l exceeds m + 1 here.
                const cplx next = ((2.0 * l - 1) * v[2] * cur - std::sqrt(double((l - 1) * (l - 1) - m * m)) * r2 * prev) /
                                  std::sqrt(double(l * l - m * m));
                prev = cur;
                cur = next;
            }
            const cplx u = cur / (f[l - m] * f[l + m]);
            h[size_t(l * (l + 1) + m)] = std::conj(u);
            // The entry for -m follows from the symmetry that any_m uses. For m = 0 both lines
            // write the same place, harmlessly, since u is then real.
            h[size_t(l * (l + 1) - m)] = eo(m) * u;
        }
    }
}

// Expansions store m >= 0 only, and a negative m comes from the conjugate of its positive partner.
// This holds for expansions of real charge distributions.
inline cplx any_m(const cplx* x, int l, int m) { return m >= 0 ? x[pk(l, m)] : eo(m) * std::conj(x[pk(l, -m)]); }

// Moments of order at most jmax about the old centre moved to the new one, v = old - new; out of
// order p. hc from shifted_harmonics.
void shift_moments(const cplx* q, int jmax, const std::vector<cplx>& hc, const double* f, int p, cplx* out) {
    // Scaled moments of every order and sign of m, at j(j+1) + k.
    cplx qs[25];
    for (int j = 0; j <= jmax; ++j)
        for (int k = -j; k <= j; ++k) qs[j * (j + 1) + k] = any_m(q, j, k) / (f[j - k] * f[j + k]);
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m) {
            cplx sum = 0;
            // An order j of the old moments feeds only orders l >= j of the new ones, and the sum
            // ends at jmax however large p is.
            for (int j = 0; j <= std::min(jmax, l); ++j) {
                const int d = l - j;
                const cplx* hrow = hc.data() + d * (d + 1) + m;
                // The bounds on k keep |m - k| <= d, the range of the harmonic of order d. For l =
                // 3, m = 3, j = 1 they leave k = 1 alone, and hrow[-1] is the entry (2, 2).
                for (int k = std::max(-j, m - d); k <= std::min(j, m + d); ++k) sum += qs[j * (j + 1) + k] * hrow[-k];
            }
            out[pk(l, m)] = f[l - m] * f[l + m] * sum;
        }
}

// The local expansion of order p about the old centre, moved to the new one (v = new - old),
// up to order jmax only. scaled: work space for the expansion of every sign of m.
void shift_local_low(const cplx* loc, int p, int jmax, const std::vector<cplx>& hc, const double* f, cplx* out,
                     std::vector<cplx>& scaled) {
    scaled.resize(size_t((p + 1) * (p + 1)));
    // The factors are multiplied in here and divided out again at the new order, the reverse of
    // what the moment shift does.
    for (int l = 0; l <= p; ++l)
        for (int m = -l; m <= l; ++m) scaled[size_t(l * (l + 1) + m)] = any_m(loc, l, m) * f[l - m] * f[l + m];
    for (int j = 0; j <= jmax; ++j)
        for (int k = 0; k <= j; ++k) {
            cplx sum = 0;
            for (int l = j; l <= p; ++l) {
                const int d = l - j;
                const cplx* lrow = scaled.data() + l * (l + 1);
                const cplx* hrow = hc.data() + d * (d + 1) - k;
                // Same purpose as in the moment shift: m - k has to stay within -d..d, or the read
                // would run into the harmonics of a neighbouring order.
                for (int m = std::max(-l, k - d); m <= std::min(l, k + d); ++m) sum += lrow[m] * hrow[m];
            }
            out[pk(j, k)] = sum / (f[j - k] * f[j + k]);
        }
}
}  // namespace

// Factor in front of the product of two primitives: Gaussian product prefactor, contraction
// coefficients and component norms. It goes into the moments both when the density is expanded and
// when the potential is contracted, so the two sides stay consistent.
double pair_coefficient(const FmmTree& t, int k, int mu, int nu) {
    const int i = t.shell_i[size_t(k)], j = t.shell_j[size_t(k)];
    const int pg = NSHEL.kstart[size_t(i)] + t.prim_g[size_t(k)] - 1;
    const int ph = NSHEL.kstart[size_t(j)] + t.prim_h[size_t(k)] - 1;
    const double a = NSHEL.ex[size_t(pg)], b = NSHEL.ex[size_t(ph)];
    const auto& ra = INFOA.c[size_t(NSHEL.katom[size_t(i)])];
    const auto& rb = INFOA.c[size_t(NSHEL.katom[size_t(j)])];
    double r2 = 0;
    for (int x = 0; x < 3; ++x) r2 += (ra[size_t(x)] - rb[size_t(x)]) * (ra[size_t(x)] - rb[size_t(x)]);
    const double w = std::exp(-a * b / (a + b) * r2);
    const double nmu = component_norm(mu), nnu = component_norm(nu);
    const double gg = component_coef(mu, pg) * nmu, hh = component_coef(nu, ph) * nnu;
    // Within a shell the primitive pair (g, h) also stands for (h, g), so both products are added;
    // with g = h there is just one. For two s functions of unit norm with coefficients 0.5 and 0.4
    // the sum is 0.2 + 0.2 = 0.4.
    if (i == j && pg != ph) return w * (gg * hh + component_coef(mu, ph) * nmu * component_coef(nu, pg) * nnu);
    return w * gg * hh;
}

// Starts a new field: sets the order that the later passes read from f and clears all moments, so
// nothing of an earlier density remains. A null db means that da alone is the density.
void gety(const FmmTree& t, const double* da, const double* db, FarField& f) {
    f.np = QMFM.np;
    const int np = f.np;
    const int64_t size = expansion_doubles(np);
    f.y.assign(size_t(t.nslot * size), 0.0);
    const Tables tab(np);
    std::vector<double> acc(static_cast<size_t>(size)), q, out(static_cast<size_t>(size));
    std::vector<cplx> h;
    const int jmax = 4;  // moments of s, p and d pairs end at order 4
    const int low = std::min(np, jmax);
    const int64_t lowsize = expansion_doubles(low);
    CyclicShare share;
    for (int k = 0; k < t.n; ++k) {
        if (!share.next()) continue;
        const Placement pl = place(t, k);
        // Tested after share.next(), so that the count of units does not depend on it.
        if (pl.slot <= 0) continue;
        std::fill(acc.begin(), acc.end(), 0.0);
        component_moments(t, k, low, q, [&](int fmu, int fnu, const std::vector<double>& m) {
            double d = density_at(da, fmu, fnu) + (db ? density_at(db, fmu, fnu) : 0.0);
            // Just one of (mu, nu) and (nu, mu) is visited, and the density is symmetric.
            if (fmu != fnu) d *= 2;
            // Fills the leading part of acc; the higher orders stay zero from the fill above.
            for (int64_t e = 0; e < lowsize; ++e) acc[size_t(e)] += d * m[size_t(e)];
        });
        // The moments end at the pair's angular order: the shift by the addition theorem costs
        // less than a rotation of order NP.
        shifted_harmonics(pl.v, np, tab.f.data(), h);
        // pl.v is P - C, which is old minus new for moments going from P to the box centre. The
        // same vector is new minus old for the local expansion going from C to P, so both
        // directions use one set of harmonics.
        shift_moments(reinterpret_cast<const cplx*>(acc.data()), std::min(np, jmax), h, tab.f.data(), np,
                      reinterpret_cast<cplx*>(out.data()));
        double* y = f.y.data() + (pl.slot - 1) * size;
        for (int64_t e = 0; e < size; ++e) y[e] += out[size_t(e)];
    }
    // Each rank has added its own distributions only. The sum must come before c2p, which every
    // rank runs in full on complete moments.
    if (PAR.goparr()) pxj_gsumf(4000, f.y.data(), int64_t(f.y.size()));
}

// Needs the summed moments of gety and adds to the slots of the coarser levels in place. The work
// is not shared out, so a global sum afterwards would multiply the result by the number of
// processes.
void c2p(const FmmTree& t, FarField& f) {
    const int np = f.np;
    const int64_t size = expansion_doubles(np), set = rotation_set_size(np);
    const Tables tab(np);
    // Eight rotation sets, one for each position of a child in its parent, are made once and used
    // on all levels.
    std::vector<double> re(size_t(8 * set)), im(re.size()), z(size_t(np + 1)), cof(size_t(m2m_table_size(np))),
        out(static_cast<size_t>(size));
    getd(np, tab.sq.data(), re.data(), im.data());
    int ncls = (t.maxws + 1) / 2;
    // Finest level first: a slot must have received all its children before it is passed on to its
    // own parent.
    for (int l = t.ns; l >= 1; --l) {
        // Distance from a child's centre to its parent's, half the diagonal of a level l box. For
        // a cube of 8 and l = 2 the side is 2 and the distance 1.732. It is equal for all eight
        // children, so one table serves the level.
        getzll(z.data(), std::sqrt(3.0) * QMFM.cube / std::ldexp(1.0, l + 1), np);
        getcof2(np, tab.f.data(), z.data(), cof.data());
        int first = 0, count = 0;
        level_boxes(t, l, first, count);
        for (int b = first; b < first + count; ++b) {
            const int32_t* xyz = &t.box_xyz[size_t(3 * (b - 1))];
            // Coordinates count from 1: boxes 5 and 6 have parent 3.
            const int parent = t.box_at(l - 1, (xyz[0] + 1) / 2, (xyz[1] + 1) / 2, (xyz[2] + 1) / 2);
            const int64_t oct = (whchbox(xyz[0], xyz[1], xyz[2]) - 1) * set;
            for (int c = 1; c <= std::min(ncls, t.nc); ++c) {
                const int s = t.slots.at(b, c);
                if (s <= 0) continue;
                // Box sides double going up, so the class halves, rounded up: classes 3 and 4 both
                // go to class 2. p2c must undo exactly this mapping.
                const int ps = t.slots.at(parent, (c + 1) / 2);
                if (ps <= 0) continue;
                ry2yir(f.y.data() + (s - 1) * size, out.data(), re.data() + oct, im.data() + oct, np, cof.data());
                double* y = f.y.data() + (ps - 1) * size;
                for (int64_t e = 0; e < size; ++e) y[e] += out[size_t(e)];
            }
        }
        // The highest class of the next level by the same rounding, for example 5, 3, 2, 1.
        ncls = (ncls + 1) / 2;
    }
}

// Turns the moments into local expansions at each level, for slot pairs that are well separated
// there while their parents are not. Pairs whose parents are separated were handled on a coarser
// level, so each interaction enters once. It must run after c2p has filled the coarse slots.
void sp2p(const FmmTree& t, FarField& f) {
    const int np = f.np;
    const int64_t size = expansion_doubles(np);
    f.l.assign(size_t(t.nslot * size), 0.0);
    const Tables tab(np);
    std::vector<double> out(static_cast<size_t>(size));
    CyclicShare share;
    // Level 1 has two boxes a side, so offsets reach 1 and cannot exceed c1 + c2, which is at
    // least 2.
    for (int l = 2; l <= t.ns; ++l) {
        const int nside = 1 << l;
        const double s = QMFM.cube / nside;
        int first = 0, count = 0;
        level_boxes(t, l, first, count);
        // Coordinate ranges of the level's boxes.
        int lo[3] = {nside, nside, nside}, hi[3] = {1, 1, 1};
        for (int b = first; b < first + count; ++b)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], t.box_xyz[size_t(3 * (b - 1) + a)]);
                hi[a] = std::max(hi[a], t.box_xyz[size_t(3 * (b - 1) + a)]);
            }
        const int cmax = std::min(nside / 2, t.maxws / 2);
        bool level_done = false;
        for (int c1 = 1; c1 <= cmax && !level_done; ++c1)
            for (int c2 = 1; c2 <= c1; ++c2) {
                if (nside < c1 + c2) {
                    level_done = true;
                    break;
                }
                // Parents of classes (c1+1)/2 and (c2+1)/2 are too close up to an offset C, the
                // sum of the two, and their children are then at most 2 C + 1 apart. For c1 = c2 =
                // 1 C is 2, and the offsets worked on are those whose largest component is 3 to 5.
                const int lim = 2 * ((c1 + 1) / 2 + (c2 + 1) / 2) + 1;
                const int dx = std::min(hi[0] - lo[0], lim), dy = std::min(hi[1] - lo[1], lim),
                          dz = std::min(hi[2] - lo[2], lim);
                for (int di = 0; di <= dx; ++di)
                    for (int dj = -dy; dj <= dy; ++dj) {
                        // The unit of sharing is one (di, dj) column of offsets, counted on
                        // through all classes and levels.
                        if (!share.next()) continue;
                        for (int dk = -dz; dk <= dz; ++dk) {
                            if (std::max({std::abs(di), std::abs(dj), std::abs(dk)}) <= c1 + c2) continue;
                            // Keeps one of each offset and its opposite, since apply works in both
                            // directions. The sign follows di, then dj, then dk: on a side of 4,
                            // (1, -3, -3) gives 16 - 12 - 3 = 1 and stays, while (-1, 3, 3) would
                            // give -1.
                            if (int64_t(di) * nside * nside + int64_t(dj) * nside + dk <= 0) continue;
                            const int e[3] = {di, dj, dk};
                            int from[3], to[3], step[3];
                            for (int a = 0; a < 3; ++a) {
                                // Box x and its partner x + e must both lie in the grid: with e =
                                // -3 x starts at 4, and with e = 3 on a side of 8 it ends at 5.
                                from[a] = e[a] >= 0 ? std::max(1, lo[a]) : std::max(1 - e[a], lo[a]);
                                to[a] = e[a] >= 0 ? std::min(hi[a], nside - e[a]) : std::min(hi[a], nside);
                                step[a] = 1;
                                // Offsets at the limit: only boxes whose parents are not well separated.
                                if (std::abs(e[a]) == lim) {
                                    step[a] = 2;
                                    const bool odd = from[a] % 2 != 0;
                                    // At offset 5 (C = 2) box 1 and box 6 have parents 1 and 3,
                                    // still close, but boxes 2 and 7 have parents 1 and 4, already
                                    // done one level up. So x must be odd for a positive offset
                                    // and even for a negative one, and the step of 2 keeps it so.
                                    if ((e[a] >= 0) != odd) ++from[a];
                                }
                            }
                            if (from[0] > to[0] || from[1] > to[1] || from[2] > to[2]) continue;
                            // Made once per offset and used for all box pairs that have it, after
                            // the test for an empty range. The operator brings its own order p,
                            // and only the terms up to p are added to the local expansions.
                            const M2lOperator op = precom(di, dj, dk, QMFM.eps, s, np, tab.sq.data(), tab.f.data());
                            const int p = op.order;
                            const int64_t used = expansion_doubles(p);
                            const double* t1 = op.t12.data();
                            const double* t2 = op.t12.data() + m2l_table_size(p);
                            auto apply = [&](int sa, int sb) {
                                if (sa <= 0 || sb <= 0) return;
                                ry2zir(f.y.data() + (sb - 1) * size, out.data(), op.re.data(), op.im.data(), p, t1);
                                double* la = f.l.data() + (sa - 1) * size;
                                for (int64_t x = 0; x < used; ++x) la[x] += out[size_t(x)];
                                // The way back, from a to b, uses the same rotation with the
                                // second transfer table.
                                ry2zir(f.y.data() + (sa - 1) * size, out.data(), op.re.data(), op.im.data(), p, t2);
                                double* lb = f.l.data() + (sb - 1) * size;
                                for (int64_t x = 0; x < used; ++x) lb[x] += out[size_t(x)];
                            };
                            for (int x = from[0]; x <= to[0]; x += step[0])
                                for (int y = from[1]; y <= to[1]; y += step[1])
                                    for (int z = from[2]; z <= to[2]; z += step[2]) {
                                        const int a = t.box_at(l, x, y, z);
                                        if (a <= 0) continue;
                                        const int b = t.box_at(l, x + di, y + dj, z + dk);
                                        if (b <= 0) continue;
                                        apply(t.slots.at(a, c1), t.slots.at(b, c2));
                                        // The loops have c2 <= c1, so the mirrored assignment of
                                        // classes is done here. With equal classes it would count
                                        // the same slot pair twice.
                                        if (c1 != c2) apply(t.slots.at(a, c2), t.slots.at(b, c1));
                                    }
                        }
                    }
            }
    }
    // Completes the local expansions on every rank before p2c, which is not shared out.
    if (PAR.goparr()) pxj_gsumf(4001, f.l.data(), int64_t(f.l.size()));
}

// Adds each parent's local expansion to its children, so that the finest slots end up holding the
// field of all levels. Must follow sp2p and run once per field, since it adds in place.
void p2c(const FmmTree& t, FarField& f) {
    const int np = f.np;
    const int64_t size = expansion_doubles(np), set = rotation_set_size(np);
    const Tables tab(np);
    std::vector<double> re(size_t(8 * set)), im(re.size()), z(size_t(np + 1)), out(static_cast<size_t>(size));
    getd(np, tab.sq.data(), re.data(), im.data());
    const int cls = t.maxws / 2;
    // Coarse to fine, because a slot must hold its parent's part before it hands its own on. Level
    // 2 is the first with local terms, and the finest level has no children.
    for (int l = 2; l <= t.ns - 1; ++l) {
        // Half the diagonal of a box of level l + 1, the distance between the centres of parent
        // and child.
        getzll(z.data(), std::sqrt(3.0) * QMFM.cube / std::ldexp(1.0, l + 2), np);
        int first = 0, count = 0;
        level_boxes(t, l, first, count);
        for (int cp = 1; cp <= std::min((1 << l) / 2, cls); ++cp)
            for (int cc = 2 * cp - 1; cc <= 2 * cp && cc <= cls; ++cc)
                for (int b = first; b < first + count; ++b) {
                    const int sp = t.slots.at(b, cp);
                    if (sp <= 0) continue;
                    const int32_t* xyz = &t.box_xyz[size_t(3 * (b - 1))];
                    // Inverse of the parent rule (x + 1) / 2: parent 3 has children 5 and 6.
                    for (int cx = 2 * xyz[0] - 1; cx <= 2 * xyz[0]; ++cx)
                        for (int cy = 2 * xyz[1] - 1; cy <= 2 * xyz[1]; ++cy)
                            for (int cz = 2 * xyz[2] - 1; cz <= 2 * xyz[2]; ++cz) {
                                const int child = t.box_at(l + 1, cx, cy, cz);
                                if (child <= 0) continue;
                                const int sc = t.slots.at(child, cc);
                                if (sc <= 0) continue;
                                const int64_t oct = (whchbox(cx, cy, cz) - 1) * set;
                                rz2zir(f.l.data() + (sp - 1) * size, out.data(), re.data() + oct, im.data() + oct, np,
                                       tab.f.data(), z.data());
                                double* lc = f.l.data() + (sc - 1) * size;
                                for (int64_t e = 0; e < size; ++e) lc[e] += out[size_t(e)];
                            }
                }
    }
}

// Adds to the packed Fock matrices without clearing them. Under parallel runs each rank adds only
// its own distributions, and no global sum is made here.
void formfj(const FmmTree& t, const FarField& f, double* fa, double* fb) {
    const int np = f.np;
    const int64_t size = expansion_doubles(np);
    // The moments of a pair end at its angular order (4 for d with d); the terms above are zero.
    const int lmax = std::min(np, 4);
    const Tables tab(np);
    std::vector<double> loc(static_cast<size_t>(size)), q;
    std::vector<cplx> h, scaled;
    CyclicShare share;
    for (int k = 0; k < t.n; ++k) {
        if (!share.next()) continue;
        const double w = pair_weight(t.shell_i[size_t(k)], t.shell_j[size_t(k)]);
        if (w == 0.0) continue;
        const Placement pl = place(t, k);
        if (pl.slot <= 0) continue;
        shifted_harmonics(pl.v, np, tab.f.data(), h);
        std::fill(loc.begin(), loc.end(), 0.0);
        shift_local_low(reinterpret_cast<const cplx*>(f.l.data() + (pl.slot - 1) * size), np, lmax, h, tab.f.data(),
                        reinterpret_cast<cplx*>(loc.data()), scaled);
        const auto* L = reinterpret_cast<const cplx*>(loc.data());
        component_moments(t, k, lmax, q, [&](int fmu, int fnu, const std::vector<double>& m) {
            const auto* Q = reinterpret_cast<const cplx*>(m.data());
            double e = 0;
            for (int l = 0; l <= lmax; ++l) {
                const int64_t b = int64_t(l) * (l + 1) / 2;
                // The m loop counts m = 0 twice, and this takes one of them off. The doubled terms
                // with m > 0 stand for those with -m, whose product is the complex conjugate.
                e -= (L[b] * Q[b]).real();
                for (int mm = 0; mm <= l; ++mm) e += 2 * (L[b + mm] * Q[b + mm]).real();
            }
            e *= w * (fmu != fnu ? 2.0 : 1.0);
            const int64_t at = int64_t(std::max(fmu, fnu)) * (std::max(fmu, fnu) - 1) / 2 + std::min(fmu, fnu) - 1;
            fa[at] += e;
            // The field comes from the total density, so both spins get the same Coulomb term. A
            // null fb means there is one matrix.
            if (fb) fb[at] += e;
        });
    }
}

namespace {
// Exponents of the Cartesian components 1 s, 2-4 x y z, 5-10 xx yy zz xy xz yz.
constexpr int kPow[11][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0},
                             {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
// The component with the power along axis d lowered by one (0 when there is none).
int lowered(int c, int d) {
    int e[3] = {kPow[c][0], kPow[c][1], kPow[c][2]};
    if (e[d] == 0) return 0;
    --e[d];
    for (int k = 1; k <= 10; ++k)
        if (kPow[k][0] == e[0] && kPow[k][1] == e[1] && kPow[k][2] == e[2]) return k;
    return 0;
}

// sum over l <= lmax, m = -l..l of L_lm Y_lm (no conjugation).
double contract(const cplx* L, const cplx* Y, int lmax) {
    double e = 0;
    for (int l = 0; l <= lmax; ++l) {
        const int64_t b = pk(l, 0);
        e -= (L[b] * Y[b]).real();
        for (int m = 0; m <= l; ++m) e += 2 * (L[b + m] * Y[b + m]).real();
    }
    return e;
}

// Change of sum L_lm M_lm when the moments move rigidly along x, y, z: the first-order term of the
// local expansion's translation, from its coefficients one order up.
void field_terms(const cplx* L, const cplx* M, int lmax, int lloc, double u[3]) {
    u[0] = u[1] = u[2] = 0;
    // Order l of the moments meets order l + 1 of the field. When np is below 5 the top order has
    // no partner and its term drops out.
    for (int l = 0; l <= lmax && l + 1 <= lloc; ++l)
        for (int m = -l; m <= l; ++m) {
            const cplx q = any_m(M, l, m);
            const double down = std::sqrt(double((l - m + 1) * (l - m + 2)));
            const double up = std::sqrt(double((l + m + 1) * (l + m + 2)));
            const cplx lz = any_m(L, l + 1, m) * q;
            const cplx lminus = any_m(L, l + 1, m - 1) * q, lplus = any_m(L, l + 1, m + 1) * q;
            // For a single real charge M_00 this gives u_z = L_10 M_00, and the two lines below
            // give u_x = -sqrt(2) Re(L_11) M_00 and u_y = -sqrt(2) Im(L_11) M_00.
            u[2] += std::sqrt(double((l + 1) * (l + 1) - m * m)) * lz.real();
            u[0] += 0.5 * (down * lminus.real() - up * lplus.real());
            u[1] -= 0.5 * (down * lminus.imag() + up * lplus.imag());
        }
}
}  // namespace

// Reads the finished local expansions, so denwzp must have run for the same density. Adds to grad,
// three entries per atom counted from 1, and leaves any sum over ranks to the caller.
void farder(const FmmTree& t, const FarField& f, const double* dtot, double* grad) {
    const int np = f.np;
    const int64_t size = expansion_doubles(np);
    const int lmax = std::min(np, 4);   // moments of s, p and d pairs end at order 4
    const int lloc = std::min(np, 5);   // the field terms read the local expansion one order up
    const Tables tab(np);
    std::vector<double> loc(static_cast<size_t>(size)), q(size_t(expansion_doubles(lmax))),
        low(size_t(expansion_doubles(lmax)));
    std::vector<cplx> h, scaled;
    CyclicShare share;
    for (int k = 0; k < t.n; ++k) {
        if (!share.next()) continue;
        const int i = t.shell_i[size_t(k)], j = t.shell_j[size_t(k)];
        const double pw = pair_weight(i, j);
        if (pw == 0.0) continue;
        const Placement pl = place(t, k);
        if (pl.slot <= 0) continue;
        shifted_harmonics(pl.v, np, tab.f.data(), h);
        std::fill(loc.begin(), loc.end(), 0.0);
        shift_local_low(reinterpret_cast<const cplx*>(f.l.data() + (pl.slot - 1) * size), np, lloc, h, tab.f.data(),
                        reinterpret_cast<cplx*>(loc.data()), scaled);
        const auto* L = reinterpret_cast<const cplx*>(loc.data());
        const int ia = NSHEL.katom[size_t(i)], ib = NSHEL.katom[size_t(j)];
        const double a = NSHEL.ex[size_t(NSHEL.kstart[size_t(i)] + t.prim_g[size_t(k)] - 1)];
        const double b = NSHEL.ex[size_t(NSHEL.kstart[size_t(j)] + t.prim_h[size_t(k)] - 1)];
        const double p = t.expo[size_t(k)];
        const double* pa = &t.pa[size_t(3 * k)];
        const double* pb = &t.pb[size_t(3 * k)];
        // Decided by atom, not by shell: two different shells on one atom also move as one.
        const bool one_centre = ia == ib;
        double rab[3];
        for (int d = 0; d < 3; ++d) rab[d] = INFOA.c[size_t(ia)][size_t(d)] - INFOA.c[size_t(ib)][size_t(d)];
        for (int mu = NSHEL.kmin[size_t(i)]; mu <= NSHEL.kmax[size_t(i)]; ++mu) {
            const int fmu = NSHEL.kloc[size_t(i)] + mu - NSHEL.kmin[size_t(i)];
            const int numax = i == j ? mu : NSHEL.kmax[size_t(j)];
            for (int nu = NSHEL.kmin[size_t(j)]; nu <= numax; ++nu) {
                const int fnu = NSHEL.kloc[size_t(j)] + nu - NSHEL.kmin[size_t(j)];
                const double c = pair_coefficient(t, k, mu, nu);
                // The doubling for fmu != fnu covers the mirror pair that the loops leave out, and
                // pw the other pairs of the symmetry orbit.
                const double dw = density_at(dtot, fmu, fnu) * pw * (fmu != fnu ? 2.0 : 1.0);
                if (dw == 0.0 || c == 0.0) continue;
                momspc(0, 0, mu, nu, q.data(), lmax, pa, pb, p, c);
                const auto* M = reinterpret_cast<const cplx*>(q.data());
                double u[3];
                field_terms(L, M, lmax, lloc, u);
                if (one_centre) {
                    // Only the rigid motion is left when both functions sit on one atom.
                    for (int d = 0; d < 3; ++d) grad[size_t(3 * (ia - 1) + d)] += dw * u[d];
                    continue;
                }
                const double e = contract(L, M, lmax);
                for (int d = 0; d < 3; ++d) {
                    // The relative motion at fixed P moves the polynomial factors (r - A), (r - B)
                    // and the product exponent's prefactor.
                    double hd = 0;
                    if (const int lm = lowered(mu, d); lm != 0) {
                        // c keeps the norm and coefficients of mu: the derivative of a power is
                        // the power times the lowered polynomial, with the original factor in
                        // front.
                        momspc(0, 0, lm, nu, low.data(), lmax, pa, pb, p, c);
                        // When atom A moves by one unit P follows by a / p, so A moves by b / p
                        // relative to P. For mu = xx along x the power is 2 and the lowered
                        // component is x.
                        hd += (b / p) * kPow[mu][d] * contract(L, reinterpret_cast<const cplx*>(low.data()), lmax);
                    }
                    if (const int ln = lowered(nu, d); ln != 0) {
                        momspc(0, 0, mu, ln, low.data(), lmax, pa, pb, p, c);
                        hd -= (a / p) * kPow[nu][d] * contract(L, reinterpret_cast<const cplx*>(low.data()), lmax);
                    }
                    // Derivative of the prefactor exp(-a b / p |A - B|^2), apart from its sign.
                    const double wterm = 2 * a * b / p * rab[d] * e;
                    // hd and wterm enter the two atoms with opposite signs, so they cancel in the
                    // sum and only the rigid motion u remains. A sign changed in one line alone
                    // would break the translational invariance of the gradient.
                    grad[size_t(3 * (ia - 1) + d)] += dw * ((a / p) * u[d] - hd - wterm);
                    grad[size_t(3 * (ib - 1) + d)] += dw * ((b / p) * u[d] + hd + wterm);
                }
            }
        }
    }
}

// The order is fixed: each pass reads what the one before it completed. The finished field stays
// in f, where formfj and farder both read it.
void denwzp(const FmmTree& t, const double* da, const double* db, FarField& f) {
    gety(t, da, db, f);
    c2p(t, f);
    sp2p(t, f);
    p2c(t, f);
}

// Adds the far Coulomb part to fa and fb and leaves the field in f for further use.
void q_fmm(const FmmTree& t, const double* da, const double* db, double* fa, double* fb, FarField& f) {
    denwzp(t, da, db, f);
    formfj(t, f, fa, fb);
}

}  // namespace korvid
