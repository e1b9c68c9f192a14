// The distributed multipole expansion: every product of two primitives is expanded to third
// order about its nearest expansion point (shared equally among ties), or, when it is very
// diffuse, spread on the partitioned grid; then the report and the fragment-potential files.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/dma.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Cartesian powers of the 20 moment components, in the order of the moment arrays.
constexpr int kMomPow[20][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                                {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0},
                                {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};

// A power of 0 gives 1 even for x = 0, which the monopole and the s components rely on.
inline double ipow(double x, int n) {
    double r = 1;
    for (int i = 0; i < n; ++i) r *= x;
    return r;
}

// One component pair of a shell pair: powers and the density element.
struct CompPair {
    int i, j;        // components (shell-table numbering)
    double dens;     // D'(mu, nu)
    // Exponents of x, y and z for each of the two components, measured from their own shell
    // centres.
    int pi[3], pj[3];
};

void report(const double* mom, int npts) {
    const Stnbuf& b = STNBUF;
    // Moments are stored component by component: all points for component 0, then all for
    // component 1. Points count from 1 and components from 0, so with npts = 3, component 1 of
    // point 2 is element 1 * 3 + 2 - 1 = 4.
    auto m = [&](int c, int k) { return mom[int64_t(c) * npts + k - 1]; };
    const int iw = IOFILE.iw;
    fwrite(iw, "(/,10X,45('-'),/,10X,'DISTRIBUTED MULTIPOLAR ANALYSIS',/,10X,45('-'))");
    fwrite(iw,
           "(/,1X,'NET CHARGES AT POINTS                    COORDINATES',/,1X,'---------------------                "
           "    -----------',/,1X,'   #   NAME        CHARGE          X           Y',1X,'          Z')");
    // The nuclei take rows 1 to nat with their charges, and the expansion points are numbered on
    // from nat + 1 with their electronic charges, so the two parts of the net charge stand on
    // separate rows.
    for (int i = 1; i <= INFOA.nat; ++i)
        fwrite(iw, "(1X,I4,3X,'Z',A8,1X,F9.5,1X,3(3X,F9.5))", i, RUNLAB.anam[i], INFOA.zan[i], INFOA.c[i][0],
               INFOA.c[i][1], INFOA.c[i][2]);
    for (int k = 1; k <= npts; ++k)
        fwrite(iw, "(1X,I4,3X,A8,2X,F9.5,1X,3(3X,F9.5))", INFOA.nat + k, b.name[k], m(0, k), b.xyz[k][0], b.xyz[k][1],
               b.xyz[k][2]);
    fwrite(iw,
           "(/,1X,'THE DISTRIBUTED MULTIPOLE ANALYSIS IS FOR THE',' -ELECTRONIC- PART ONLY',/,1X,'OF THE FOLLOWING "
           "MOMENTS.  ALL QUANTITIES ARE IN',' ATOMIC UNITS',/,/,/,1X,'FIRST MOMENTS AT POINTS',/,1X,"
           "'-----------------------',/,1X,'NAME',15X,'X',13X,'Y',13X,'Z')");
    for (int k = 1; k <= npts; ++k) fwrite(iw, "(1X,A8,3(2X,F12.5))", b.name[k], m(1, k), m(2, k), m(3, k));
    fwrite(iw,
           "(/,1X,'SECOND MOMENTS AT POINTS',/,1X,'------------------------',/,1X,'NAME',11X,'XX',9X,'YY',9X,'ZZ',"
           "9X,'XY',9X,'XZ',9X,'YZ')");
    for (int k = 1; k <= npts; ++k)
        fwrite(iw, "(1X,A8,6F11.5)", b.name[k], m(4, k), m(5, k), m(6, k), m(7, k), m(8, k), m(9, k));
    fwrite(iw,
           "(/,1X,'THIRD MOMENTS AT POINTS',/,1X,'-----------------------',/,1X,'NAME',11X,'XXX',8X,'YYY',8X,'ZZZ',"
           "8X,'XXY',8X,'XXZ',8X,'XYY',/,16X,'YYZ',8X,'XZZ',8X,'YZZ',8X,'XYZ')");
    for (int k = 1; k <= npts; ++k)
        fwrite(iw, "(1X,A8,6F11.5,/,9X,4F11.5)", b.name[k], m(10, k), m(11, k), m(12, k), m(13, k), m(14, k),
               m(15, k), m(16, k), m(17, k), m(18, k), m(19, k));
}

// Writes one potential to the given unit. Each section repeats the points in the same order,
// starts each entry with the point's name and closes with STOP; a trailing > marks an entry that
// runs on to the next line. The numbers come unchanged from mom, so a second call with another
// unit gives the same data.
void fragment_file(int unit, const double* mom, const double* zpt, const double* mass, int npts, const char* frgnam) {
    const Stnbuf& b = STNBUF;
    auto m = [&](int c, int k) { return mom[int64_t(c) * npts + k - 1]; };
    // The stamp is cut at characters 0, 8 and 16 into three words for the 3A8 field. substr throws
    // if a start lies past the end, so the string must have at least 16 characters.
    const std::string date = tmdate();
    const Word8 frag(frgnam);
    fwrite(unit,
           "(10X,'RUNTYP=MAKEFP EFFECTIVE FRAGMENT POTENTIAL DATA',' FOLLOWS...',/,10X,A8,'EFP GENERATED AT ',3A8,/,"
           "' $',A8,/,'EFP DATA FOR ',A8,' SCFTYP=',A8,'... GENERATED WITH BASIS SET=XXX')",
           frag, date.substr(0, 8), date.substr(8, 8), date.substr(16, 8), frag, frag, WFNOPT.scftyp);
    fwrite(unit, "(' COORDINATES (BOHR)')");
    for (int k = 1; k <= npts; ++k)
        fwrite(unit, "(A8,3F15.10,F12.7,F5.1)", b.name[k], b.xyz[k][0], b.xyz[k][1], b.xyz[k][2], mass[k], zpt[k]);
    fwrite(unit, "(' STOP')");
    fwrite(unit, "(' MONOPOLES ')");
    for (int k = 1; k <= npts; ++k) fwrite(unit, "(A8,F15.10,F10.5)", b.name[k], m(0, k), zpt[k]);
    fwrite(unit, "(' STOP')");
    fwrite(unit, "(' DIPOLES ')");
    for (int k = 1; k <= npts; ++k) fwrite(unit, "(A8,3(1X,F15.10))", b.name[k], m(1, k), m(2, k), m(3, k));
    fwrite(unit, "(' STOP')");
    fwrite(unit, "(' QUADRUPOLES ')");
    for (int k = 1; k <= npts; ++k)
        fwrite(unit, "(A8,4(1X,F15.10),' >',/,8X,2(1X,F15.10))", b.name[k], m(4, k), m(5, k), m(6, k), m(7, k),
               m(8, k), m(9, k));
    fwrite(unit, "(' STOP')");
    fwrite(unit, "(' OCTUPOLES  ')");
    for (int k = 1; k <= npts; ++k)
        fwrite(unit, "(A8,4(1X,F15.10),' >',/,8X,4(1X,F15.10),' >',/,8X,2(1X,F15.10))", b.name[k], m(10, k), m(11, k),
               m(12, k), m(13, k), m(14, k), m(15, k), m(16, k), m(17, k), m(18, k), m(19, k));
    fwrite(unit, "(' STOP')");
}

}  // namespace

// One-dimensional Gauss-Hermite integrals for x, y and z at once. On entry ni and nj are the two
// powers plus one, and pa, pb and pq are the shell centres and the expansion point relative to the
// product centre. On return r[3 * k + d] holds the moment of order k along axis d, for k = 0 to 3.
// The factor 1 / sqrtp from the change of variable is left to the caller. The Hermite tables must
// be filled first.
void stnxyz() {
    Xyzmom& x = XYZMOM;
    // An m-point rule is exact up to degree 2m - 1, and the integrand reaches (ni - 1) + (nj - 1)
    // + 3 = ni + nj + 1. Two s functions give degree 3 and m = 2, just enough.
    const int m = (x.ni + x.nj + 1) / 2 + 1;
    // The rules are stored one after another, the m-point rule taking m entries: one point at 1,
    // two points at 2 and 3, three points from 4.
    const int base = m * (m - 1) / 2 + 1;
    x.r.fill(0.0);
    for (int r = 0; r < m; ++r) {
        const double t = HERMIT.h[base + r] / x.sqrtp, w = WERMIT.w[base + r];
        for (int d = 0; d < 3; ++d) {
            double f = w * ipow(t - x.pa[d], x.ni - 1) * ipow(t - x.pb[d], x.nj - 1);
            const double q = t - x.pq[d];
            // Each round adds one more factor of the distance to the expansion point, so the four
            // orders come from a single evaluation of the two polynomials.
            for (int k = 0; k < 4; ++k) {
                x.r[3 * k + d] += f;
                f *= q;
            }
        }
    }
}

// Fills mom with 20 components per point, sums it over the processes, moves charges to connection
// points in a MAKEFP run, and then reports. dp is a packed density whose off-diagonal elements
// must already be doubled, because each pair of functions is visited once. zpt and mass count from
// 1, unlike mom. Grid storage belongs to the caller and is reached through g.
void stnmom(const double* dp, double* mom, const double* zpt, const double* mass, const StoneGrid& g,
            int32_t unit, const char* frgnam, const StoneMode& mode) {
    const Stnbuf& b = STNBUF;
    const int npts = b.npts;
    std::fill(mom, mom + 20 * int64_t(npts), 0.0);
    // A zero first weight means the tables were never filled; the one-point Hermite weight is the
    // square root of pi.
    if (WERMIT.w[1] == 0) sethermite();
    // Grid points of expansion point k run from bounds[k - 1] up to, but not including, bounds[k].
    std::vector<int64_t> bounds(npts + 1, 0);
    bool grid_built = false;

    if (!(RUNOPT.exetyp == "CHECK")) {
        const double tol = OUTPUT.itol * 2.30258;
        const int nproc = std::max(1, int(PAR.nproc));
        // turn starts one below the rank because it is raised before each test. With three
        // processes, rank 0 takes shell pairs 1, 4, 7 and rank 1 takes 3, 6, 9. The counter must
        // advance on skipped pairs too, or the processes would disagree on who owns a pair.
        int64_t turn = int64_t(PAR.me) - 1;
        std::vector<CompPair> comps;
        std::vector<double> dij;
        std::vector<int> nearest;
        const int nsh = NSHEL.nshell;
        for (int ii = 1; ii <= nsh; ++ii) {
            const int ia = NSHEL.katom[ii];
            const double* A = INFOA.c[ia].data();
            const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
            const int li = NSHEL.ktype[ii] - 1;
            const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
            const int loci = NSHEL.kloc[ii] - mini;
            for (int jj = 1; jj <= ii; ++jj) {
                ++turn;
                if (turn % nproc != 0) continue;
                const int ja = NSHEL.katom[jj];
                const double* B = INFOA.c[ja].data();
                const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
                const int lj = NSHEL.ktype[jj] - 1;
                const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
                const int locj = NSHEL.kloc[jj] - minj;
                const bool same = ii == jj;
                const double rr = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                                  (A[2] - B[2]) * (A[2] - B[2]);
                // The component list depends only on the shell pair, so it is built once and
                // reused for all primitive pairs. Within one shell only j up to i is kept,
                // matching the doubled density.
                comps.clear();
                for (int i = mini; i <= maxi; ++i)
                    for (int j = minj; j <= (same ? i : maxj); ++j) {
                        int64_t mu = loci + i, nu = locj + j;
                        // The packed index holds only for row at or above column, so the larger
                        // function number must come first.
                        if (mu < nu) std::swap(mu, nu);
                        CompPair c{i, j, dp[mu * (mu - 1) / 2 + nu - 1], {}, {}};
                        const CartPow& pi = cart_powers(i);
                        const CartPow& pj = cart_powers(j);
                        c.pi[0] = pi.lx, c.pi[1] = pi.ly, c.pi[2] = pi.lz;
                        c.pj[0] = pj.lx, c.pj[1] = pj.ly, c.pj[2] = pj.lz;
                        comps.push_back(c);
                    }
                dij.resize(comps.size());
                for (int pg = i1; pg <= i2; ++pg) {
                    const double al = NSHEL.ex[pg];
                    // For a shell with itself each unordered primitive pair is visited once; the
                    // missing order is put back in the coefficient below.
                    for (int ph = j1; ph <= (same ? pg : j2); ++ph) {
                        const double be = NSHEL.ex[ph];
                        const double p = al + be;
                        const double arg = al * be * rr / p;
                        if (arg > tol) continue;
                        const double P[3] = {(al * A[0] + be * B[0]) / p, (al * A[1] + be * B[1]) / p,
                                             (al * A[2] + be * B[2]) / p};
                        const double e = std::exp(-arg);
                        for (size_t c = 0; c < comps.size(); ++c) {
                            const int i = comps[c].i, j = comps[c].j;
                            double cc = component_coef(i, pg) * component_coef(j, ph);
                            // On one centre the exchanged primitives give the same product
                            // exponent and the same polynomials, so only the coefficients need
                            // adding. Simply doubling would be wrong for the s-p terms of an L
                            // shell, where the s and p coefficients of the two primitives differ.
                            if (same && pg != ph) cc += component_coef(i, ph) * component_coef(j, pg);
                            // dij gathers all that does not depend on position, so both the grid
                            // and the analytic branch only have to multiply it by polynomials or
                            // their integrals.
                            dij[c] = comps[c].dens * cc * component_norm(i) * component_norm(j) * e;
                        }
                        // Primitive exponents are positive, so with bigexp at 0 the test never
                        // holds and no grid is made. With bigexp = 1, two primitives of exponent
                        // 0.3 (p = 0.6) go to the grid.
                        if (p <= b.bigexp) {
                            // Diffuse product: spread on the grid.
                            if (!grid_built) {
                                dogrid(zpt, bounds.data(), g);
                                std::fill(g.rho, g.rho + bounds[npts], 0.0);
                                // The grid is built at the first diffuse product and kept for the
                                // later ones. rho has to be cleared once, here, since the products
                                // accumulate in it.
                                grid_built = true;
                            }
                            for (int64_t r = 0; r < bounds[npts]; ++r) {
                                const double* x = g.grid + 4 * r;
                                const double dx = x[0] - P[0], dy = x[1] - P[1], dz = x[2] - P[2];
                                const double t = p * (dx * dx + dy * dy + dz * dz);
                                // exp(-36) is about 2e-16, below double precision relative to the
                                // product's peak.
                                if (t > 36.0) continue;
                                const double ex = std::exp(-t);
                                const double ra[3] = {x[0] - A[0], x[1] - A[1], x[2] - A[2]};
                                const double rb[3] = {x[0] - B[0], x[1] - B[1], x[2] - B[2]};
                                double sum = 0;
                                for (size_t c = 0; c < comps.size(); ++c) {
                                    const CompPair& cp = comps[c];
                                    double f = dij[c];
                                    for (int d = 0; d < 3; ++d) f *= ipow(ra[d], cp.pi[d]) * ipow(rb[d], cp.pj[d]);
                                    sum += f;
                                }
                                // Electrons count as negative charge, the same sign as w in the
                                // analytic branch; the two must agree because both end in mom.
                                g.rho[r] -= sum * ex;
                            }
                            continue;
                        }
                        // Compact product: analytic moments about the nearest point(s).
                        double dmin = 1e300;
                        // The smallest squared distance is settled in a pass of its own, since
                        // ties can only be judged against the final minimum.
                        for (int k = 1; k <= npts; ++k) {
                            const double dx = P[0] - b.xyz[k][0], dy = P[1] - b.xyz[k][1], dz = P[2] - b.xyz[k][2];
                            dmin = std::min(dmin, dx * dx + dy * dy + dz * dz);
                        }
                        nearest.clear();
                        for (int k = 1; k <= npts; ++k) {
                            const double dx = P[0] - b.xyz[k][0], dy = P[1] - b.xyz[k][1], dz = P[2] - b.xyz[k][2];
                            if (dx * dx + dy * dy + dz * dz - dmin <= 1e-6) nearest.push_back(k);
                        }
                        // A product halfway between two atoms that have no bond point between them
                        // gives each atom half of its moments. The list holds at least the nearest
                        // point, so the division is defined as long as npts is above 0.
                        const double share = 1.0 / double(nearest.size());
                        Xyzmom& xm = XYZMOM;
                        xm.sqrtp = std::sqrt(p);
                        const double rsp = 1.0 / xm.sqrtp;
                        // These distances depend only on the primitive pair and are set once; pq
                        // changes with the expansion point and is set inside the next loop. stnxyz
                        // reads all of them from the shared record.
                        for (int d = 0; d < 3; ++d) {
                            xm.pa[d] = A[d] - P[d];
                            xm.pb[d] = B[d] - P[d];
                        }
                        // tab[d][a][a'][k]
                        double tab[3][8][8][4];
                        for (int k : nearest) {
                            for (int d = 0; d < 3; ++d) xm.pq[d] = b.xyz[k][d] - P[d];
                            // All powers from 0 up to the shell's highest are tabulated, because a
                            // single component mixes them: a p function along x needs power 1 on x
                            // and power 0 on y and z. The s part of an L shell is covered in the
                            // same way.
                            for (int ni = 1; ni <= li + 1; ++ni)
                                for (int nj = 1; nj <= lj + 1; ++nj) {
                                    xm.ni = ni;
                                    xm.nj = nj;
                                    stnxyz();
                                    // Each axis brings its own factor 1 / sqrtp, so the product of
                                    // three entries carries p to the power -3/2.
                                    for (int d = 0; d < 3; ++d)
                                        for (int q = 0; q < 4; ++q) tab[d][ni - 1][nj - 1][q] = xm.r[3 * q + d] * rsp;
                                }
                            for (size_t c = 0; c < comps.size(); ++c) {
                                const CompPair& cp = comps[c];
                                const double w = -dij[c] * share;
                                const double* X = tab[0][cp.pi[0]][cp.pj[0]];
                                const double* Y = tab[1][cp.pi[1]][cp.pj[1]];
                                const double* Z = tab[2][cp.pi[2]][cp.pj[2]];
                                // A three-dimensional moment is the product of three
                                // one-dimensional ones. Component 13 has powers (2, 1, 0), so it
                                // takes X[2] * Y[1] * Z[0], the XXY moment.
                                for (int q = 0; q < 20; ++q)
                                    mom[int64_t(q) * npts + k - 1] +=
                                        w * X[kMomPow[q][0]] * Y[kMomPow[q][1]] * Z[kMomPow[q][2]];
                            }
                        }
                    }
                }
            }
        }
        // Moments of the grid density, each point over its own cell.
        if (grid_built) {
            // Grid points were assigned to expansion points by dogrid, so their charge is expanded
            // about the owner of the cell, whatever product it came from. A grid entry is x, y, z
            // and its weight, which turns density into charge.
            for (int k = 1; k <= npts; ++k) {
                const double* X = b.xyz[k].data();
                for (int64_t r = bounds[k - 1]; r < bounds[k]; ++r) {
                    const double* x = g.grid + 4 * r;
                    const double q = g.rho[r] * x[3];
                    if (q == 0) continue;
                    const double d[3] = {x[0] - X[0], x[1] - X[1], x[2] - X[2]};
                    for (int c = 0; c < 20; ++c)
                        mom[int64_t(c) * npts + k - 1] +=
                            q * ipow(d[0], kMomPow[c][0]) * ipow(d[1], kMomPow[c][1]) * ipow(d[2], kMomPow[c][2]);
                }
            }
        }
    }
    // The totals and the connection charges below need the complete moments, so the sum over
    // processes has to come first.
    if (PAR.nproc > 1) pxj_gsumf(1800, mom, 20 * int64_t(npts));
    double total = 0;
    // The monopoles are the first npts entries of mom. Electrons count negative, so a full density
    // of ten electrons gives a total near -10.
    for (int k = 0; k < npts; ++k) total += mom[k];
    if (master()) fwrite(IOFILE.iw, "(1X,'TOTAL ELECTRON CHARGE =',F18.10)", total);

    // Connection points of a fragment potential collect the charges of their points.
    Efpprt& e = EFPPRT;
    if (mode.makefp) {
        for (int c = 1; c <= e.nconn; ++c) {
            Efpprt::Conn& cn = e.conn[c];
            // The point number is preset to 0 and stays there when no expansion point was made for
            // the connection atom, so this also catches an atom left out of the list.
            if (cn.point < 1 || cn.point > npts) {
                if (master())
                    fwrite(IOFILE.iw, "(1X,'CONNECTION ATOM',I5,' HAS NO EXPANSION POINT TO COLLECT THE CHARGES')",
                           cn.atom);
                abrt();
            }
            double q = 0;
            // The collected charge is net, electronic plus nuclear. mom counts points from 0 and
            // zpt from 1, hence the different indices. The flagged points keep their own entries.
            for (int k = 1; k <= npts; ++k)
                if (cn.flag[k] > 0) q += mom[k - 1] + zpt[k];
            const int pc = cn.point;
            mom[pc - 1] += q;
            cn.monopole = q;
            for (int d = 0; d < 3; ++d) {
                // The collected charge also brings a dipole of half its value times the vector
                // from the point to the reference position. A charge of 0.1 with the reference 2
                // bohr away along x adds 0.1 to the x component.
                cn.dipole[d] = 0.5 * q * (cn.ref[d] - b.xyz[pc][d]);
                mom[int64_t(1 + d) * npts + pc - 1] += cn.dipole[d];
            }
            if (master()) {
                fwrite(IOFILE.iw, "(1X)");
                fwrite(IOFILE.iw, "(A/,1X,A/,A,2X,F14.10)", " EFP/FORCE FIELD CONNECTION POINT  ", b.name[pc],
                       " COLLECTED A MONOPOLE :", q);
                fwrite(IOFILE.iw, "(A,3(2X,F14.10),1X/,A)", " AND A DIPOLE (X-Y-Z) :", cn.dipole[0], cn.dipole[1],
                       cn.dipole[2], " FROM POINTS:");
                for (int k = 1; k <= npts; ++k)
                    if (cn.flag[k] > 0) fwrite(IOFILE.iw, "(1X,A)", b.name[k]);
                fwrite(IOFILE.iw, "(1X)");
            }
        }
    }
    if (master())
        for (int k = 1; k <= npts; ++k)
            if (e.iprt[k] > 0) fwrite(IOFILE.iw, "(A,1X,A,1X,A)", " POINT", b.name[k], " WILL NOT BE PRINTED/PUNCHED OUT");

    if (mode.makefp) {
        // Both files are opened by all processes, while the writing and flushing below are left to
        // the master.
        seqopn(4, "IRCDATA", "NEW", false, "FORMATTED");
        seqopn(unit, "MAKEFP", "UNKNOWN", false, "FORMATTED");
    }
    if (master()) {
        // The report comes after the collection step, so it and the fragment files show the
        // moments with the connection charges included.
        report(mom, npts);
        if (mode.makefp) {
            fragment_file(unit, mom, zpt, mass, npts, frgnam);
            fragment_file(4, mom, zpt, mass, npts, frgnam);
            flshbf(unit);
            flshbf(4);
        }
    }
}

}  // namespace korvid
