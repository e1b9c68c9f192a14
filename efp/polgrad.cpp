// The QM side of the gradient of the polarisable points and of the fitted repulsive potential:
// the derivatives with the QM nuclei and basis centres, the forces on the points and the turning
// of the induced dipoles.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The induced dipoles enter the gradient as fixed dipoles of the mean of the two sets: with
// E = -1/2 F.A.F the energy's derivative with the QM field F at a point is -(mu + mu~)/2, the SCF
// being stationary in the dipoles and the density. So the routines of the permanent dipoles serve,
// with the polarisable points put in the place of the multipole points for the call; the forces
// they leave on rows 1 .. npol go to the polarisable points' rows after the multipole points.
class PolesAsDipoles {
  public:
    // All three records are copied whole, because the loop overwrites their multipole entries from
    // row 1 up. FGRAD is not copied: the forces in it must survive this object.
    PolesAsDipoles() : m_(std::make_unique<Efmult>(EFMULT)), d_(std::make_unique<Domult>(DOMULT)), f_(FRGINF) {
        const int npol = FRGINF.total_pol_pts;
        // Kept apart because total_mult_pts is replaced by npol below, while the destructor still
        // needs the old count to find the polarisable points' rows.
        nmult_ = FRGINF.total_mult_pts;
        npol_ = npol;
        rows_.resize(size_t(npol) + 1);
        for (int p = 1; p <= npol; ++p) {
            // Earlier forces on these rows are set aside and the rows cleared, so that what stands
            // there at the end is the called routine's contribution alone.
            rows_[size_t(p)] = FGRAD.ptforc[p];
            FGRAD.ptforc[p] = {0, 0, 0};
            const double* mu = EFPPAR.induced_dipole[p].data();
            const double* mut = EFPPAR.induced_dipole_conj[p].data();
            EFMULT.mult_xyz[p] = EFPPAR.pol_xyz[p];
            EFMULT.mult_charge[p] = {0, 0};
            EFMULT.screen_bmult[p] = EFMULT.screen_amult[p] = 0;
            // The mean of the two sets: components 0.02 and 0.04 give a dipole of 0.03.
            for (int c = 0; c < 3; ++c) EFMULT.mult_dipole[p][c] = 0.5 * (mu[c] + mut[c]);
            EFMULT.mult_quad[p] = {};
            EFMULT.mult_oct[p] = {};
            EFMULT.mult_name[p] = EFPPAR.pol_name[p];
            DOMULT.mult_has_charge[p] = DOMULT.mult_has_quad[p] = DOMULT.mult_has_oct[p] = 0;
            DOMULT.mult_has_dipole[p] = 1;
        }
        Frginf& f = FRGINF;
        // The counts for each fragment must change with the total, so that the points still divide
        // among the fragments as the polarisable points do.
        for (int i = 1; i <= f.nfrag; ++i) f.n_mult_pts[i] = f.n_pol_pts[i];
        f.total_mult_pts = npol;
        f.has_charges = f.has_quadrupoles = f.has_octupoles = 0;
        f.has_dipoles = 1;
    }
    ~PolesAsDipoles() {
        // Forces are lifted out in full before any are added back, because the two row ranges can
        // overlap. With 3 multipole and 5 polarisable points, row 4 is both a borrowed row and the
        // target of point 1; a single loop would mix them.
        std::vector<std::array<double, 3>> force(size_t(npol_) + 1);
        for (int p = 1; p <= npol_; ++p) {
            force[size_t(p)] = FGRAD.ptforc[p];
            FGRAD.ptforc[p] = rows_[size_t(p)];
        }
        for (int p = 1; p <= npol_; ++p)
            for (int c = 0; c < 3; ++c) FGRAD.ptforc[nmult_ + p][c] += force[size_t(p)][c];
        EFMULT = *m_;
        DOMULT = *d_;
        FRGINF = f_;
    }
    // A copy would restore the records and add the forces a second time when it is destroyed.
    PolesAsDipoles(const PolesAsDipoles&) = delete;
    PolesAsDipoles& operator=(const PolesAsDipoles&) = delete;

  private:
    std::unique_ptr<Efmult> m_;
    std::unique_ptr<Domult> d_;
    Frginf f_;
    int nmult_ = 0, npol_ = 0;
    std::vector<std::array<double, 3>> rows_;
};

bool pol_on() { return FRGINF.has_polarizability == 1 && FRGINF.total_pol_pts > 0 && INFOA.nat > 0; }

// The one-dimensional overlap integrals of STV at exponent a and centre q, each scaled by a^-1/2.
inline void overlap_1d(double a, const double* q, double& x, double& y, double& z) {
    // Sets only the width and centre of the quadrature. The caller must already have put the two
    // shell centres and the powers ni and nj into STV. For a = 4 the scale t is 0.5.
    Stv& s = STV;
    s.t = std::sqrt(1.0 / a);
    s.x0 = q[0], s.y0 = q[1], s.z0 = q[2];
    stvint();
    x = s.xint * s.t;
    y = s.yint * s.t;
    z = s.zint * s.t;
}

// The derivative tables end at f shells (one power above them for the bra).
void refuse_g_shells(const char* routine) {
    static const char* const label[8] = {"", "S", "P", "D", "F", "G", "H", "I"};
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        // ktype is the angular momentum plus one: S is 1 and F is 4, so a G shell with 5 is the
        // first to be refused.
        const int t = NSHEL.ktype[s];
        if (t > 4)
            efp_stop(
                fformat("(1X,'*** ERROR *** ',A,' TAKES SHELLS UP TO F ONLY: SHELL',I6,' OF THE AB INITIO BASIS "
                        "IS OF TYPE ',A,'.')",
                        {std::string(routine), s, t <= 7 ? label[t] : "?"}));
    }
}

}  // namespace

void dnucp(int nat, const double* zan, const double* c, double* grad) {
    if (!pol_on()) return;
    // This has to be a named object: it lives until the function returns, so the dipoles are in
    // place during the call and the forces are moved after it.
    PolesAsDipoles swap;
    efp_multipole_nuclear_gradient(nat, zan, c, grad);
}

void efpder(const double* da, bool move, double* grad) {
    if (!pol_on()) return;
    // Tested before the swap, so a refusal does not leave the records in their borrowed state.
    refuse_g_shells("EFPDER");
    PolesAsDipoles swap;
    efp_multipole_gradient(da, move, grad);
}

void repder(const double* da, bool move, double* grad) {
    const Frginf& f = FRGINF;
    const Reppar& rp = REPPAR;
    if (f.has_repulsion != 1 || f.total_rep_pts == 0 || INFOA.nat == 0) return;
    refuse_g_shells("REPDER");
    const int nrep = f.total_rep_pts;
    // The force rows run multipole points, polarisable points, then repulsive points: with 3 and 5
    // of the first two, the first repulsive point has row 9.
    const int nrep_row0 = f.total_mult_pts + f.total_pol_pts;
    // 2.30258 is ln 10, so primitive pairs whose factor exp(-K) is below 10 to the power -itol are
    // skipped; itol 20 gives a limit of about 46.05.
    const double tol = OUTPUT.itol * 2.30258;
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    constexpr double kTwoOverSqrtPi = 1.1283791670955125739;
    const int nsh = NSHEL.nshell;
    // The density is a packed lower triangle, so indices are swapped when the column is larger.
    // Element (3,2) is at 3*2/2 + 2 - 1 = 4, counted from 0.
    auto dens = [&](int64_t r, int64_t c) {
        if (r < c) std::swap(r, c);
        return da[r * (r - 1) / 2 + c - 1];
    };
    // The offset by rank deals the shell pairs out in turn, each to one process. No sum over
    // processes is made here, so grad and the point forces gain only this process's share.
    int64_t counter = PAR.me - 1;
    std::vector<double> pf(3 * size_t(nrep), 0.0);
    // Room for an F shell against an F shell, 10 components each; the refusal of higher shells
    // above keeps np within it.
    constexpr int kMax = 10 * 10;
    int ci[kMax], cj[kMax];
    double dij[kMax], dm[kMax];
    // Each ordered shell pair: the derivative with the bra centre, the density counted for both
    // orders by the factor 2 of the symmetric operator.
    for (int ii = 1; ii <= nsh; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double* A = INFOA.c[ia].data();
        // Taking mini off makes loci + a the basis function number of component a: with kloc 6 and
        // mini 2, component 2 gives 4 + 2 = 6.
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], loci = NSHEL.kloc[ii] - mini;
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        const int li = NSHEL.ktype[ii];
        for (int jj = 1; jj <= nsh; ++jj) {
            ++counter;
            if (parallel && counter % PAR.nproc != 0) continue;
            const double* B = INFOA.c[NSHEL.katom[jj]].data();
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj], locj = NSHEL.kloc[jj] - minj;
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int lj = NSHEL.ktype[jj];
            // One power more in the bra than the energy's rule.
            const int nroots = (li + lj - 1) / 2 + 1;
            // After refuse_g_shells both types are at most 4, which gives at most (4 + 4 - 1) / 2
            // + 1 = 4 roots. The test guards the limit should higher shells be let in.
            if (nroots > 6) {
                if (PAR.maswrk) {
                    fwrite(6, "(1X)");
                    fwrite(6, "(1X,A,A)", " NUMBER OF POLYNOMIAL ROOTS NEEDED (NROOTS) IS GREATER",
                           " THAN 6 IN REPDER.  CALL A PROGRAMMER/QUANTUM CHEMIST.");
                }
                abrt();
            }
            int np = 0;
            for (int a = mini; a <= maxi; ++a)
                for (int b = minj; b <= maxj; ++b) {
                    ci[np] = a, cj[np] = b;
                    dm[np] = 2.0 * dens(loci + a, locj + b);
                    ++np;
                }
            const double rab =
                (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
            // overlap_1d reads these centres from the shared record, so they must be set for the
            // pair before tables is called.
            STV.xi = A[0], STV.yi = A[1], STV.zi = A[2];
            STV.xj = B[0], STV.yj = B[1], STV.zj = B[2];
            double tx[5][4], ty[5][4], tz[5][4];
            auto tables = [&](double e, const double* c) {
                // The bra runs one power past its own, as the derivative needs l + 1. For F shells
                // i reaches 4 and j reaches 3, which fills the 5 by 4 tables.
                for (int i = 0; i <= li; ++i)
                    for (int j = 0; j < lj; ++j) {
                        STV.ni = i + 1, STV.nj = j + 1;
                        overlap_1d(e, c, tx[i][j], ty[i][j], tz[i][j]);
                    }
            };
            // The bra derivative of one component pair from the tables, scaled by s: the Gaussian's
            // derivative 2 alpha x^(l+1) - l x^(l-1).
            auto add = [&](double s, double ag, double* g) {
                for (int n = 0; n < np; ++n) {
                    const CartPow& pa = cart_powers(ci[n]);
                    const CartPow& pb = cart_powers(cj[n]);
                    const double x0 = tx[pa.lx][pb.lx], y0 = ty[pa.ly][pb.ly], z0 = tz[pa.lz][pb.lz];
                    // For l = 1 and exponent 0.5 this is 1.0 times the table at power 2 minus the
                    // table at power 0. The test on lx keeps the index from going below zero for l
                    // = 0.
                    const double dx =
                        2.0 * ag * tx[pa.lx + 1][pb.lx] - (pa.lx > 0 ? pa.lx * tx[pa.lx - 1][pb.lx] : 0.0);
                    const double dy =
                        2.0 * ag * ty[pa.ly + 1][pb.ly] - (pa.ly > 0 ? pa.ly * ty[pa.ly - 1][pb.ly] : 0.0);
                    const double dz =
                        2.0 * ag * tz[pa.lz + 1][pb.lz] - (pa.lz > 0 ? pa.lz * tz[pa.lz - 1][pb.lz] : 0.0);
                    const double w = s * dij[n];
                    g[0] += w * dx * y0 * z0;
                    g[1] += w * x0 * dy * z0;
                    g[2] += w * x0 * y0 * dz;
                }
            };
            for (int g = i1; g <= i2; ++g) {
                const double ag = NSHEL.ex[g];
                for (int hh = j1; hh <= j2; ++hh) {
                    const double ah = NSHEL.ex[hh];
                    const double p = ag + ah, K = ag * ah * rab / p;
                    if (K > tol) continue;
                    const double P[3] = {(ag * A[0] + ah * B[0]) / p, (ag * A[1] + ah * B[1]) / p,
                                         (ag * A[2] + ah * B[2]) / p};
                    const double e = std::exp(-K);
                    // Everything that does not depend on the repulsive point is folded in here
                    // once, so the loops over points and terms only supply the scale s.
                    for (int n = 0; n < np; ++n)
                        dij[n] = dm[n] * e * component_coef(ci[n], g) * component_coef(cj[n], hh) *
                                 component_norm(ci[n]) * component_norm(cj[n]);
                    for (int k = 1; k <= nrep; ++k) {
                        const double* C = rp.rep_xyz[k].data();
                        const double pc2 = (P[0] - C[0]) * (P[0] - C[0]) + (P[1] - C[1]) * (P[1] - C[1]) +
                                           (P[2] - C[2]) * (P[2] - C[2]);
                        double gk[3] = {0, 0, 0};
                        for (int t = rp.rep_first_term[k]; t <= rp.rep_last_term[k]; ++t) {
                            const double zeta = rp.rep_zeta[t], q = p + zeta;
                            const double fac = rp.rep_coef[t] * std::exp(-p * zeta * pc2 / q);
                            // With power 2 the term is a plain Gaussian, and its integral is an
                            // overlap at the combined exponent q and centre Q. Every other value
                            // goes to the Rys quadrature for a Gaussian divided by r.
                            if (rp.rep_power[t] == 2) {
                                const double Q[3] = {(p * P[0] + zeta * C[0]) / q, (p * P[1] + zeta * C[1]) / q,
                                                     (p * P[2] + zeta * C[2]) / q};
                                tables(q, Q);
                                add(fac, ag, gk);
                            } else {
                                // This is q times the squared distance from the combined centre to
                                // the point: with p = 1, zeta = 1 and pc2 = 4, q is 2 and xx is 2.
                                ROOT.xx = p * p * pc2 / q;
                                ROOT.nroots = nroots;
                                rys_roots();
                                for (int m = 1; m <= nroots; ++m) {
                                    const double u = ROOT.u[m], w = ROOT.w[m];
                                    // Each root sharpens the exponent and draws the centre towards
                                    // the point C; at u = 0 both would be those of the plain
                                    // Gaussian case.
                                    const double a = q * (1.0 + u);
                                    const double Q[3] = {(p * P[0] + (zeta + q * u) * C[0]) / a,
                                                         (p * P[1] + (zeta + q * u) * C[1]) / a,
                                                         (p * P[2] + (zeta + q * u) * C[2]) / a};
                                    tables(a, Q);
                                    // The three tables carry a factor a to the power -3/2 between
                                    // them. Multiplying by a * sqrt(a) cancels it, because the
                                    // quadrature weight already accounts for the width.
                                    add(fac * w * kTwoOverSqrtPi / q * a * std::sqrt(a), ag, gk);
                                }
                            }
                        }
                        // Moving the whole system changes nothing, so the point takes the opposite
                        // of the bra and ket derivatives. The ket's part arrives when the same
                        // pair comes up in reverse order.
                        for (int c = 0; c < 3; ++c) {
                            grad[3 * (ia - 1) + c] += gk[c];
                            pf[3 * size_t(k - 1) + c] -= gk[c];
                        }
                    }
                }
            }
        }
    }
    // Without move only the atoms' gradient is delivered, and the point forces gathered in pf are
    // dropped.
    if (!move) return;
    for (int k = 1; k <= nrep; ++k)
        for (int c = 0; c < 3; ++c) FGRAD.ptforc[nrep_row0 + k][c] += pf[3 * size_t(k - 1) + c];
}

}  // namespace korvid
