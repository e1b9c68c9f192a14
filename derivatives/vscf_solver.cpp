// The vibrational SCF on the grid potential: collocation of each mode, mean fields of the other
// modes, the second-order correction, the vibrational CI with its degenerate correction, and the
// table of transition energies.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/printers.h"
#include "core/run.h"
#include "derivatives/vscf.h"

namespace korvid {

// Sizes the arrays from the mode and grid counts and clears whatever they held, so it has to run
// before Q, V1, V2 or V3 is filled. With 3 modes and 16 points n1 is 48, a pair array has 2304
// values and v3 would have 110592, which is why v3 stays empty below ncoup 3. Calling V3 on such a
// potential would index an empty vector.
void VscfPes::resize(int nvib_, int nmode_, int ngrid_, int ncoup_) {
    nvib = nvib_, nmode = nmode_, ngrid = ngrid_, ncoup = ncoup_;
    const size_t n1 = size_t(nvib) * ngrid, n2 = n1 * n1;
    f.assign(nvib, 0.0);
    h.assign(nvib, 0.0);
    q.assign(n1, 0.0);
    v1.assign(n1, 0.0);
    v2.assign(n2, 0.0);
    v3.assign(ncoup >= 3 ? n1 * n1 * n1 : 0, 0.0);
    for (int c = 0; c < 3; ++c) d1[c].assign(n1, 0.0), d2[c].assign(n2, 0.0);
}

// Places one Gaussian on each grid point, builds the matrix of the basis values and that of the
// kinetic operator acting on the basis, and diagonalises kinetic times inverse values plus the
// potential on the diagonal. It needs at least two points in ascending order, nv no larger than n,
// and an even spacing, because the normalisation uses the first step for the whole grid.
bool vscf_collocation(const double* x, const double* v, int n, int nv, double* e, double* phi) {
    std::vector<double> alpha(n), r(size_t(n) * n), t(size_t(n) * n), c(size_t(n) * n), mp(size_t(n) * (n + 1) / 2);
    constexpr double a07 = 0.48999999999999994, a14 = 1.9599999999999997, pi = 3.14159265358979323846;
    for (int i = 0; i < n; ++i) {
        // An end point has one neighbour, so its exponent comes from a single step, while an inner
        // point uses the distance across both neighbours. On an even grid of step h the two agree:
        // 0.49 / h**2 at the ends and 1.96 / (2h)**2 = 0.49 / h**2 inside.
        if (i == 0)
            alpha[i] = a07 / ((x[1] - x[0]) * (x[1] - x[0]));
        else if (i == n - 1)
            alpha[i] = a07 / ((x[n - 1] - x[n - 2]) * (x[n - 1] - x[n - 2]));
        else
            alpha[i] = a14 / ((x[i + 1] - x[i - 1]) * (x[i + 1] - x[i - 1]));
    }
    // Row i the basis function, column g the grid point.
    for (int i = 0; i < n; ++i) {
        const double ni = std::pow(2 * alpha[i] / pi, 0.25);
        for (int g = 0; g < n; ++g) {
            const double d = x[g] - x[i];
            double rv = ni * std::exp(-alpha[i] * d * d);
            if (std::abs(rv) < 1e-99) rv = 0;
            // This is -1/2 times the second derivative of the Gaussian for unit mass, (4 a**2 d**2
            // - 2 a) times its value. At its own centre d is 0 and the result is plus a times the
            // value.
            double tv = -0.5 * (4 * alpha[i] * alpha[i] * d * d - 2 * alpha[i]) * rv;
            if (std::abs(tv) < 1e-99) tv = 0;
            r[i + size_t(n) * g] = rv;
            t[i + size_t(n) * g] = tv;
        }
    }
    // The diagonal is copied now because dgefa overwrites r with its factors. The values are used
    // again to turn eigenvectors into grid functions.
    std::vector<double> norm(n);
    for (int g = 0; g < n; ++g) norm[g] = r[g + size_t(n) * g];
    std::vector<int> ipvt(n);
    int info = 0;
    dgefa(r.data(), n, n, ipvt.data(), info);
    // A nonzero info marks a zero pivot, by which dgedi would divide, so the routine leaves here
    // with e and phi unwritten.
    if (info != 0) return false;
    std::vector<double> det(2), work(n);
    // Job 1 asks for the inverse without the determinant. From here on r holds the inverse, which
    // the product below relies on.
    dgedi(r.data(), n, n, ipvt.data(), det.data(), work.data(), 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int g = 0; g < n; ++g) s += t[i + size_t(n) * g] * r[g + size_t(n) * j];
            c[i + size_t(n) * j] = s;
        }
    size_t ij = 0;
    // gldiag takes a packed lower triangle by rows, so the product is made symmetric by averaging
    // its mirrored elements. The potential is local on the grid and therefore enters on the
    // diagonal alone.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            mp[ij++] = i == j ? c[i + size_t(n) * i] + v[i] : 0.5 * (c[i + size_t(n) * j] + c[j + size_t(n) * i]);
    std::vector<double> eig(n), u(size_t(n) * n), wrk(8 * size_t(n) + 8);
    std::vector<int> iwrk(n + 1);
    int ierr = 0;
    gldiag(n, n, n, mp.data(), wrk.data(), eig.data(), u.data(), ierr, iwrk.data());
    if (ierr != 0) abrt();
    const double hstep = x[1] - x[0];
    // The first nv roots are taken as levels 0, 1, 2 and so on, which relies on the eigenvalues
    // coming back in ascending order.
    for (int lv = 0; lv < nv; ++lv) {
        double* p = phi + size_t(lv) * n;
        double s = 0;
        for (int g = 0; g < n; ++g) p[g] = norm[g] * u[g + size_t(n) * lv];
        for (int g = 0; g < n / 2; ++g) s += p[g];
        // An eigenvector's sign is arbitrary, so it is fixed by the sum over the left half of the
        // grid: positive for even levels, negative for odd ones. Without this a modal could change
        // sign from one solve to the next. For an odd n the middle point is left out of the sum.
        const bool flip = (lv % 2 == 0) ? s < 0 : s > 0;
        double ss = 0;
        for (int g = 0; g < n; ++g) {
            if (flip) p[g] = -p[g];
            ss += p[g] * p[g];
        }
        // After this scaling h times the sum of squares is 1, so later integrals are plain grid
        // sums multiplied by the step.
        const double scale = 1.0 / std::sqrt(hstep * ss);
        for (int g = 0; g < n; ++g) p[g] *= scale;
        e[lv] = eig[lv];
    }
    return true;
}

namespace {

// Holds the working state of the solver. The potential and options are references, so coupling
// scaled here and a lowered vcfct are seen by the caller. PSI, VEFF, PHI and ELEV describe the
// state being solved and are overwritten by the next one; what must outlast a state goes into res.
class Solver {
  public:
    Solver(VscfPes& p, VscfSolverOptions& o) : pes(p), opt(o) {
        nvib = p.nvib, nmode = p.nmode, ngrid = p.ngrid, ncoup = p.ncoup;
        // Levels kept per mode: 4 for 8 grid points, 8 for 16. Since this may not exceed the
        // number of grid points, a grid needs at least 4 of them. nexc is the highest quantum
        // number, one less because level 1 is the ground level.
        nv = std::max(4, ngrid / 2);
        nexc = nv - 1;
        // Number of one-mode and two-mode excitations of nvib modes; 3 modes give 3 + 3 = 6.
        // Result arrays are sized ns + 1 to include the ground state, whereas nstates counts the
        // states really solved, 4 in this case when iexc2 is 0 and 7 otherwise.
        ns = nvib * (nvib + 1) / 2;
        psi.assign(size_t(nvib) * ngrid, 0.0);
        veff.assign(size_t(nvib) * ngrid, 0.0);
        phi.assign(size_t(nvib) * nv * ngrid, 0.0);
        elev.assign(size_t(nvib) * nv, 0.0);
        eps.assign(nvib, 0.0);
        res.nstates = 1 + nmode + (opt.iexc2 != 0 ? nmode * (nmode - 1) / 2 : 0);
        res.ns = ns, res.nv = nv, res.nvib_ = nvib;
        for (auto* a : {&res.ediag, &res.evscf, &res.evmp2, &res.evci, &res.edpt2}) a->assign(ns + 1, 0.0);
        res.iq.assign(size_t(nvib) * (ns + 1), 0);
        res.psi.assign(size_t(ns + 1) * nvib * ngrid, 0.0);
    }
    VscfResults run();

  private:
    VscfPes& pes;
    VscfSolverOptions& opt;
    VscfResults res;
    int nvib, nmode, ngrid, ncoup, nv, nexc, ns;
    // The factor already worked into the coupling arrays, so that a repeated scaling applies just
    // the ratio to the new one.
    double vcfct_prev = 1.0;
    // psi holds the occupied modal of each mode, phi and elev the nv modals and energies of each
    // mode, veff the mean field on the grid and eps the energy of the occupied level.
    std::vector<double> psi, veff, phi, elev, eps;
    // Perturbation list of the current state.
    std::vector<int> conf, lev;
    // e0 is the sum of modal energies of each listed configuration. xrow holds the couplings to
    // the list, column-major with one column per configuration; its leading dimension is the ldx
    // given to mpptorig.
    std::vector<double> e0, xrow;
    int nstate = 0;

    bool master() const { return PAR.maswrk != 0; }
    double& PSI(int k, int g) { return psi[size_t(k - 1) + size_t(nvib) * (g - 1)]; }
    double& VEFF(int k, int g) { return veff[size_t(k - 1) + size_t(nvib) * (g - 1)]; }
    double& PHI(int k, int lv, int g) { return phi[size_t(k - 1) + size_t(nvib) * (size_t(lv - 1) + size_t(nv) * (g - 1))]; }
    double& ELEV(int k, int lv) { return elev[size_t(k - 1) + size_t(nvib) * (lv - 1)]; }
    int& IQ(int k, int s) { return res.iq[size_t(s - 1) * nvib + (k - 1)]; }
    double H(int k) const { return pes.h[k - 1]; }

    void scale_coupling();
    void collocat(int k, const std::vector<double>& v, int state);
    double scfavg(int k, int l, int g);
    double scfavgt(int k, int l, int m, int g);
    double scfcorr(int order);
    void punch_state(int s, int m1, int m2);
    // Matrix elements between Hartree products of levels a and b (1-based levels per mode).
    double avg(int i, int j, const int* a, const int* b);
    double avg3(int i, int j, int l, const int* a, const int* b);
    double avghf(int k, const int* a, const int* b);
    double n_ovrlpavg(int i, int j, const int* a, const int* b);
    double n_ol_avghf(int k, const int* a, const int* b);
    double overlap_product(const int* a, int skip1, int skip2, int skip3);
    void virtstate(int m2, int m1, int nexc_, int n, int ncoup_, int iexc, int iexc2, std::vector<int>& out, int& rows);
    double mpptorig(const std::vector<int>& ref, int ldx, int row, int order);
    double mpptliat(const std::vector<int>& ref);
    void virtci(int s, int m1);
    void endiff();
    void endiffc();
};

// Multiplies the coupling by the change in vcfct since the last call and mirrors it to the other
// index orders. The first call uses vcfct itself; going from 0.99 to 0.98 uses 0.98 / 0.99 =
// 0.9899. With a factor of 1 it still has to run, because the mean fields read mirrored elements.
void Solver::scale_coupling() {
    const double f = opt.vcfct / vcfct_prev;
    vcfct_prev = opt.vcfct;
    res.cumulative *= f;
    for (int k = 1; k <= nmode; ++k)
        for (int l = k + 1; l <= nmode; ++l)
            for (int g = 1; g <= ngrid; ++g)
                for (int h = 1; h <= ngrid; ++h) {
                    double& v = pes.V2(k, l, g, h);
                    // An element is scaled where its size reaches the single-mode potential of
                    // either mode at that point; smaller ones stay as they are. The test is made
                    // afresh on the current values at each call, so an element that has dropped
                    // below both potentials is left alone by later steps.
                    if (std::abs(v) >= pes.V1(k, g) || std::abs(v) >= pes.V1(l, h)) v *= f;
                    // The loops read the half with k below l, while scfavg also asks for pairs
                    // with k above l. Modes and grid indices must be swapped together.
                    pes.V2(l, k, h, g) = v;
                }
    if (ncoup >= 3)
        for (int k = 1; k <= nmode; ++k)
            for (int l = k + 1; l <= nmode; ++l)
                for (int m = l + 1; m <= nmode; ++m)
                    for (int g = 1; g <= ngrid; ++g)
                        for (int h = 1; h <= ngrid; ++h)
                            for (int i = 1; i <= ngrid; ++i) {
                                double& v = pes.V3(k, l, m, g, h, i);
                                if (std::abs(v) >= pes.V1(k, g) || std::abs(v) >= pes.V1(l, h) ||
                                    std::abs(v) >= pes.V1(m, i))
                                    v *= f;
                                // The five other orders of the three modes get the same value,
                                // each with its grid indices permuted in the same way as its
                                // modes.
                                pes.V3(k, m, l, g, i, h) = v;
                                pes.V3(l, k, m, h, g, i) = v;
                                pes.V3(l, m, k, h, i, g) = v;
                                pes.V3(m, k, l, i, g, h) = v;
                                pes.V3(m, l, k, i, h, g) = v;
                            }
    // A restart solves the states again from the first, so corrections stored under the former
    // coupling are cleared.
    std::fill(res.evci.begin(), res.evci.end(), 0.0);
    std::fill(res.edpt2.begin(), res.edpt2.end(), 0.0);
}

// Solves mode k in the potential v and refreshes its complete set of levels, which the
// perturbation and CI steps use as their basis. The level given by the mode's quantum number also
// becomes the occupied modal, and its energy goes into eps.
void Solver::collocat(int k, const std::vector<double>& v, int state) {
    std::vector<double> x(ngrid), e(nv), ph(size_t(nv) * ngrid);
    for (int g = 1; g <= ngrid; ++g) x[g - 1] = pes.Q(k, g);
    if (!vscf_collocation(x.data(), v.data(), ngrid, nv, e.data(), ph.data())) {
        if (master()) lwrite(IOFILE.iw, "MATRIX R IS SINGULAR");
        abrt();
    }
    // IQ must be set before this call and lie below nv. A larger quantum number matches no level
    // in the loop, and PSI and eps would keep their former contents.
    const int want = IQ(k, state);
    for (int lv = 0; lv < nv; ++lv) {
        ELEV(k, lv + 1) = e[lv];
        for (int g = 1; g <= ngrid; ++g) PHI(k, lv + 1, g) = ph[size_t(lv) * ngrid + g - 1];
        if (lv == want) {
            for (int g = 1; g <= ngrid; ++g) {
                PSI(k, g) = ph[size_t(lv) * ngrid + g - 1];
                // The copy for the caller is replaced at each iteration, so it ends with the last
                // modal of this state. It is the one used for intensities, since PSI itself is
                // reused later.
                res.psi[size_t(state - 1) + size_t(ns + 1) * (size_t(k - 1) + size_t(nvib) * (g - 1))] = PSI(k, g);
            }
            eps[k - 1] = e[lv];
        }
    }
}

// Potential that mode k feels at its point g from mode l, averaged over the occupied modal of l.
// For k above l this reads the mirrored half of V2.
double Solver::scfavg(int k, int l, int g) {
    double s = 0;
    for (int h = 1; h <= ngrid; ++h) s += PSI(l, h) * PSI(l, h) * pes.V2(k, l, g, h);
    return H(l) * s;
}

// The same average for a triple coupling, taken over the occupied modals of both l and m at a
// fixed point of mode k.
double Solver::scfavgt(int k, int l, int m, int g) {
    double s = 0;
    for (int h = 1; h <= ngrid; ++h) {
        double t = 0;
        for (int i = 1; i <= ngrid; ++i) t += PSI(m, i) * PSI(m, i) * pes.V3(k, l, m, g, h, i);
        s += PSI(l, h) * PSI(l, h) * t;
    }
    return H(l) * H(m) * s;
}

// Energy to subtract from the sum of the modal energies. Each modal energy contains the full mean
// field, so a pair coupling is counted twice in the sum and a triple three times; removing one
// pair average and two triple averages leaves each counted once.
double Solver::scfcorr(int order) {
    double d = 0;
    for (int k = 1; k <= nmode; ++k)
        for (int l = k + 1; l <= nmode; ++l) {
            double s = 0;
            for (int g = 1; g <= ngrid; ++g) s += PSI(k, g) * PSI(k, g) * scfavg(k, l, g);
            d += H(k) * s;
        }
    if (order >= 3)
        for (int k = 1; k <= nmode; ++k)
            for (int l = k + 1; l <= nmode; ++l)
                for (int m = l + 1; m <= nmode; ++m) {
                    double s = 0;
                    for (int g = 1; g <= ngrid; ++g) s += PSI(k, g) * PSI(k, g) * scfavgt(k, l, m, g);
                    // The factor 2 follows from that count: 3 - 2 = 1. A triple average of 5 cm-1
                    // adds 15 to the sum of modal energies and 10 is taken off here.
                    d += 2 * H(k) * s;
                }
    return d;
}

// Product of the norms of the modes not integrated by the caller. It takes levels from a alone, so
// the caller must already have checked that b agrees with a in these modes. The factors are 1
// within rounding by the normalisation of the modals. A skip value of 0 matches no mode.
double Solver::overlap_product(const int* a, int skip1, int skip2, int skip3) {
    double p = 1;
    for (int k = 1; k <= nmode; ++k) {
        if (k == skip1 || k == skip2 || k == skip3) continue;
        double s = 0;
        for (int g = 1; g <= ngrid; ++g) s += PHI(k, a[k - 1], g) * PHI(k, a[k - 1], g);
        p *= H(k) * s;
    }
    return p;
}

// Integral of the pair coupling of i and j between the levels of a and b in these two modes; the
// other modes are ignored. A point where the product for j is exactly zero adds nothing, so its
// inner sum is skipped.
double Solver::n_ovrlpavg(int i, int j, const int* a, const int* b) {
    double s = 0;
    for (int h = 1; h <= ngrid; ++h) {
        const double fj = PHI(j, a[j - 1], h) * PHI(j, b[j - 1], h);
        if (fj == 0) continue;
        double t = 0;
        for (int g = 1; g <= ngrid; ++g) t += PHI(i, a[i - 1], g) * PHI(i, b[i - 1], g) * pes.V2(i, j, g, h);
        s += fj * t;
    }
    return H(i) * H(j) * s;
}

// Element of the mean field of mode k between the levels of a and b. VEFF must still be that of
// the current state.
double Solver::n_ol_avghf(int k, const int* a, const int* b) {
    double s = 0;
    for (int g = 1; g <= ngrid; ++g) s += PHI(k, a[k - 1], g) * PHI(k, b[k - 1], g) * VEFF(k, g);
    return H(k) * s;
}

double Solver::avg(int i, int j, const int* a, const int* b) {
    // Modals of one mode are orthogonal, so a difference in any third mode makes the element
    // vanish. This early return removes most of the work for configurations far from each other.
    for (int k = 1; k <= nmode; ++k)
        if (k != i && k != j && a[k - 1] != b[k - 1]) return 0;
    const double p = overlap_product(a, i, j, 0);
    if (std::abs(p - 1) > 1e-15 && p != 0 && master()) fwrite(6, "('ASSERT: SIJ IS ',E17.7)", p);
    return p * n_ovrlpavg(i, j, a, b);
}

double Solver::avg3(int i, int j, int l, const int* a, const int* b) {
    for (int k = 1; k <= nmode; ++k)
        if (k != i && k != j && k != l && a[k - 1] != b[k - 1]) return 0;
    const double p = overlap_product(a, i, j, l);
    double s = 0;
    for (int g = 1; g <= ngrid; ++g) {
        const double fi = PHI(i, a[i - 1], g) * PHI(i, b[i - 1], g);
        if (fi == 0) continue;
        for (int h = 1; h <= ngrid; ++h) {
            const double fj = PHI(j, a[j - 1], h) * PHI(j, b[j - 1], h);
            if (fj == 0) continue;
            double t = 0;
            for (int m = 1; m <= ngrid; ++m) t += PHI(l, a[l - 1], m) * PHI(l, b[l - 1], m) * pes.V3(i, j, l, g, h, m);
            s += fi * fj * t;
        }
    }
    return p * H(i) * H(j) * H(l) * s;
}

double Solver::avghf(int k, const int* a, const int* b) {
    for (int m = 1; m <= nmode; ++m)
        if (m != k && a[m - 1] != b[m - 1]) return 0;
    return overlap_product(a, k, 0, 0) * n_ol_avghf(k, a, b);
}

// Writes the configurations as rows of n quantum numbers: the ground row, then one-mode
// excitations, then pairs, then triples when ncp is 3 or more. For 3 modes and nx = 7 that is 1 +
// 21 + 147 = 169 rows, and 343 more with triples. A mode number of 0 or less leaves the base row
// without that excitation.
void Solver::virtstate(int m2, int m1, int nx, int n, int ncp, int iexc, int iexc2, std::vector<int>& out, int& rows) {
    std::vector<std::vector<int>> list;
    std::vector<int> zero(n, 0), base(n, 0);
    if (m1 > 0) base[m1 - 1] = iexc;
    if (m2 > 0) base[m2 - 1] = iexc2;
    list.push_back(zero);
    // One-mode rows start from the ground row and run over the modes inside each quantum number.
    // The row after the ground row is thus one quantum in mode 1, the next one quantum in mode 2;
    // virtci depends on this order to find a fundamental by its state number.
    for (int v = 1; v <= nx; ++v)
        for (int i = 1; i <= n; ++i) {
            auto c = zero;
            c[i - 1] = v;
            list.push_back(c);
        }
    // Pairs start from the base row, so the excitation of the current state remains in a third
    // mode. With one quantum in mode 1, the pair (2, 3) gives rows such as 1 1 1, which are double
    // excitations of that state.
    for (int i = 1; i <= n - 1; ++i)
        for (int j = i + 1; j <= n; ++j)
            for (int a = 1; a <= nx; ++a)
                for (int b = 1; b <= nx; ++b) {
                    auto c = base;
                    c[i - 1] = b, c[j - 1] = a;
                    list.push_back(c);
                }
    if (ncp >= 3)
        for (int a = 1; a <= nx; ++a)
            for (int b = 1; b <= nx; ++b)
                for (int cc = 1; cc <= nx; ++cc)
                    for (int i = 1; i <= n; ++i)
                        for (int j = i + 1; j <= n; ++j)
                            for (int l = j + 1; l <= n; ++l) {
                                auto c = base;
                                c[i - 1] = a, c[j - 1] = b, c[l - 1] = cc;
                                list.push_back(c);
                            }
    rows = int(list.size());
    out.assign(size_t(rows) * n, 0);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < n; ++k) out[size_t(r) * n + k] = list[r][k];
}

// Row `row` of the coupling matrix against the perturbation list, with ref the quanta of the
// reference; for row 1 also the second-order energy.
double Solver::mpptorig(const std::vector<int>& ref, int ldx, int row, int order) {
    // Quantum numbers start at 0 but the level index of PHI and ELEV at 1, hence the shift by one
    // here and for the listed configurations.
    std::vector<int> rl(nmode);
    for (int k = 0; k < nmode; ++k) rl[k] = ref[k] + 1;
    lev.assign(size_t(nstate) * nmode, 0);
    e0.assign(nstate, 0.0);
    int cref = -1;
    for (int c = 0; c < nstate; ++c) {
        bool same = true;
        for (int k = 0; k < nmode; ++k) {
            const int l = conf[size_t(c) * nmode + k] + 1;
            lev[size_t(c) * nmode + k] = l;
            e0[c] += ELEV(k + 1, l);
            if (l != rl[k]) same = false;
        }
        // The first row equal to the reference is remembered, because it must be left out of the
        // sum. If the reference is not in the list, the sum below stays zero.
        if (same && cref < 0) cref = c;
    }
    for (int c = 0; c < nstate; ++c) {
        const int* b = &lev[size_t(c) * nmode];
        double x = 0;
        for (int i = 1; i <= nmode; ++i)
            for (int j = i + 1; j <= nmode; ++j) x += avg(i, j, rl.data(), b);
        if (order >= 3)
            for (int i = 1; i <= nmode; ++i)
                for (int j = i + 1; j <= nmode; ++j)
                    for (int l = j + 1; l <= nmode; ++l) x += avg3(i, j, l, rl.data(), b);
        // The mean field is already part of the zeroth-order energies, so the perturbation is the
        // coupling minus the mean fields.
        for (int k = 1; k <= nmode; ++k) x -= avghf(k, rl.data(), b);
        xrow[size_t(row - 1) + size_t(ldx) * c] = x;
    }
    // Other rows are wanted just for their couplings. Row 1 also sums the energy and prints the
    // counts.
    if (row != 1) return 0;
    double e2 = 0;
    int selected = 0;
    for (int c = 0; c < nstate; ++c) {
        if (c == cref || cref < 0) continue;
        const double x = xrow[size_t(ldx) * c], de = e0[cref] - e0[c];
        // Configurations closer than sfact to the reference are dropped, since a tiny denominator
        // would swamp the sum. The default of 1e-4 hartree is about 22 cm-1. A coupling of 1e-4 to
        // a configuration 0.01 higher adds 1e-8 / -0.01 = -1e-6 hartree.
        if (std::abs(de) > opt.sfact) e2 += x * x / de;
        if (de != 0 && std::abs(x * x / de) > 1e-8) ++selected;
    }
    if (master()) {
        fwrite(IOFILE.iw, "(1X,'MP2 (',I4,') :',E14.7)", cref + 1, e2);
        fwrite(IOFILE.iw, "(1X,'NUMBER OF VIRTUAL STATES IS ',I6)", nstate);
        fwrite(IOFILE.iw, "(1X,'NUMBER OF SELECTED STATES IS',I6)", selected);
    }
    return e2;
}

// Second-order energy for pair couplings without a configuration list. A pair operator can change
// at most two modes, so excitations of one and of two modes away from the reference are enough,
// and the integrals need no check of the other modes.
double Solver::mpptliat(const std::vector<int>& ref) {
    std::vector<int> a(nmode), b(nmode);
    for (int k = 0; k < nmode; ++k) a[k] = ref[k] + 1;
    double eref = 0, e2 = 0;
    for (int k = 1; k <= nmode; ++k) eref += ELEV(k, a[k - 1]);
    auto add = [&](double x, double ec) {
        if (std::abs(eref - ec) > opt.sfact) e2 += x * x / (eref - ec);
    };
    for (int i = 1; i <= nmode; ++i)
        for (int l = 1; l <= nv; ++l) {
            if (l == a[i - 1]) continue;
            b = a;
            b[i - 1] = l;
            double x = 0;
            // When one mode is excited, each pair containing it contributes, less the mean field
            // of that mode. Pairs without it vanish by orthogonality.
            for (int j = 1; j <= nmode; ++j)
                if (j != i) x += n_ovrlpavg(std::min(i, j), std::max(i, j), a.data(), b.data());
            x -= n_ol_avghf(i, a.data(), b.data());
            add(x, eref - ELEV(i, a[i - 1]) + ELEV(i, l));
        }
    for (int i = 1; i <= nmode - 1; ++i)
        for (int la = 1; la <= nv; ++la) {
            if (la == a[i - 1]) continue;
            for (int j = i + 1; j <= nmode; ++j)
                for (int lb = 1; lb <= nv; ++lb) {
                    if (lb == a[j - 1]) continue;
                    b = a;
                    b[i - 1] = la, b[j - 1] = lb;
                    // With two modes changed, just their own pair coupling survives. A mean field
                    // acts on one mode, so its element is zero by the orthogonality of the other.
                    add(n_ovrlpavg(i, j, a.data(), b.data()),
                        eref - ELEV(i, a[i - 1]) + ELEV(i, la) - ELEV(j, a[j - 1]) + ELEV(j, lb));
                }
        }
    return e2;
}

// Vibrational CI of state s (m1 its excited mode, 0 for the ground state) in the state's own
// modal basis, with the degenerate second-order correction when VDPT is on.
void Solver::virtci(int s, int m1) {
    const int iw = IOFILE.iw;
    const int nq = opt.vci ? 2 : 1, singles = opt.vci ? 0 : 1;
    const int nm = opt.icas2 - opt.icas1 + 1;
    // Size of the CI: with vci on and 3 active modes 3 * 2 + 1 + 12 = 19 configurations, otherwise
    // the ground row and one quantum in each active mode, 4 in all.
    int ncas = nm * nq + 1 + (singles == 0 ? nq * nq * nm * (nm - 1) / 2 : 0);
    std::vector<int> map(nmode + 1);
    // The active modes take the first nm columns and the rest follow. For active modes 2 to 3 out
    // of 4, modes 1, 2, 3, 4 go to columns 3, 1, 2, 4. quanta undoes this, so the rest of the
    // method works in mode order.
    for (int k = 1; k <= nmode; ++k)
        map[k] = (k >= opt.icas1 && k <= opt.icas2) ? k - opt.icas1 + 1 : (k < opt.icas1 ? nm + k : k);
    const int ncol = std::max(nvib, nm + nmode);
    std::vector<int> det(size_t(ncas) * ncol, 0);
    auto DET = [&](int i, int c) -> int& { return det[size_t(i - 1) * ncol + (c - 1)]; };
    if (singles == 1) {
        for (int c = 1; c <= ncas - 1; ++c) DET(c + 1, c) = 1;
    } else {
        std::vector<int> list;
        int rows = 0;
        virtstate(-1, 0, nq, nm, 2, 0, 0, list, rows);
        ncas = rows;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= nm; ++c) DET(r, c) = list[size_t(r - 1) * nm + (c - 1)];
    }
    if (m1 > 0 && (m1 < opt.icas1 || m1 > opt.icas2)) DET(1, map[m1]) = 1;
    // Quanta of configuration I in mode order.
    auto quanta = [&](int i) {
        std::vector<int> qv(nmode);
        for (int k = 1; k <= nmode; ++k) qv[k - 1] = DET(i, map[k]);
        return qv;
    };
    std::vector<double> hci(size_t(ncas) * (ncas + 1) / 2);
    // Packed lower triangle with indices from 1; swapping i and j makes either order valid. HP(3,
    // 2) is element 4 counted from 0.
    auto HP = [&](int i, int j) -> double& {
        if (i < j) std::swap(i, j);
        return hci[size_t(i - 1) * i / 2 + (j - 1)];
    };
    for (int i = 1; i <= ncas; ++i) {
        auto qi = quanta(i);
        double e = 0;
        for (int k = 1; k <= nmode; ++k) {
            e += ELEV(k, qi[k - 1] + 1);
            // PSI is filled with the modals of configuration i because scfcorr averages over it.
            // The occupied modals of the state are lost here, so punch_state has to run before
            // this method.
            for (int g = 1; g <= ngrid; ++g) PSI(k, g) = PHI(k, qi[k - 1] + 1, g);
        }
        HP(i, i) = e - scfcorr(2);
    }
    // Off-diagonal elements are the pair couplings minus the mean fields, the same perturbation as
    // in mpptorig but between two CI configurations.
    for (int i = 1; i <= ncas; ++i) {
        auto a = quanta(i);
        for (int& v : a) ++v;
        for (int j = i + 1; j <= ncas; ++j) {
            auto b = quanta(j);
            for (int& v : b) ++v;
            double x = 0;
            for (int p = 1; p <= nmode; ++p)
                for (int r = p + 1; r <= nmode; ++r) x += avg(p, r, a.data(), b.data());
            for (int k = 1; k <= nmode; ++k) x -= avghf(k, a.data(), b.data());
            HP(j, i) = x;
        }
    }
    std::vector<double> eig(ncas), cv(size_t(ncas) * ncas), wrk(8 * size_t(ncas) + 8);
    std::vector<int> iwrk(ncas + 1);
    int ierr = 0;
    gldiag(ncas, ncas, ncas, hci.data(), wrk.data(), eig.data(), cv.data(), ierr, iwrk.data());
    if (ierr != 0) {
        fwrite(iw, "(5X,'***** PROBLEM WITH DIAGONALIZATION *****')");
        abrt();
    }
    auto C = [&](int i, int r) { return cv[size_t(i - 1) + size_t(ncas) * (r - 1)]; };
    // Configuration with the largest coefficient in root r; on a tie the one listed first wins.
    auto whdet = [&](int r) {
        int best = 1;
        for (int i = 2; i <= ncas; ++i)
            if (std::abs(C(i, r)) > std::abs(C(best, r))) best = i;
        return best;
    };
    std::vector<int> state(nmode);
    for (int k = 1; k <= nmode; ++k) state[k - 1] = IQ(k, s);
    if (master()) {
        fwrite(iw, "(1X,'VIBRATIONAL VIRTUAL CI EIGENVALUES')");
        fwrite(iw, "('      #    EIGENVALUE  DETERMINANT',/,'     ===   ==========  ===========')");
    }
    int rs = 0;
    for (int r = 1; r <= ncas; ++r) {
        const auto qd = quanta(whdet(r));
        if (master()) fwrite(iw, "(5X,I3,1X,F12.2,2X,40I1)", r, eig[r - 1] * kVscfCm, qd);
        // The first root dominated by the state's own configuration is taken as its level. The
        // loop goes on regardless, as each root is printed.
        if (rs == 0 && qd == state) rs = r;
    }
    if (rs == 0) {
        // No root is dominated by the state's configuration: take the root that carries most of it.
        int row = 1;
        for (int i = 1; i <= ncas; ++i)
            if (quanta(i) == state) row = i;
        rs = 1;
        for (int r = 2; r <= ncas; ++r)
            if (std::abs(C(row, r)) > std::abs(C(row, rs))) rs = r;
    }
    res.evci[s - 1] = eig[rs - 1];
    if (master()) {
        fwrite(iw, "(/,1X,'VIBRATIONAL VIRTUAL CI EIGENVECTORS')");
        prev(cv.data(), eig.data(), ncas, ncas, ncas);
        fwrite(iw, "(1X)");
    }
    if (!opt.vdpt) return;
    // Degenerate correction: rows 2..NCAS of the coupling matrix against the perturbation list.
    const int ldx = ncas;
    // Row 1 was computed with a leading dimension of 1. The array is now laid out for ncas rows,
    // so that row is saved and put back at the new stride before the others are added.
    std::vector<double> keep1(nstate);
    for (int c = 0; c < nstate; ++c) keep1[c] = xrow[size_t(c)];
    xrow.assign(size_t(ldx) * nstate, 0.0);
    for (int c = 0; c < nstate; ++c) xrow[size_t(ldx) * c] = keep1[c];
    for (int d = 2; d <= ncas; ++d) mpptorig(quanta(d), ldx, d, 2);
    std::vector<std::vector<int>> ci(ncas);
    for (int d = 1; d <= ncas; ++d) ci[d - 1] = quanta(d);
    double e2 = 0;
    // With one quantum per excited state, row s of the list is the configuration of state s: row 1
    // the ground state, row 2 one quantum in mode 1. Its zeroth-order energy is therefore found by
    // number.
    const double es = e0[std::min(s, nstate) - 1];
    for (int c = 0; c < nstate; ++c) {
        std::vector<int> cq(conf.begin() + size_t(c) * nmode, conf.begin() + size_t(c + 1) * nmode);
        // Configurations inside the CI were already treated by the diagonalisation and would
        // otherwise be counted twice.
        if (std::find(ci.begin(), ci.end(), cq) != ci.end()) continue;
        double sc = 0;
        for (int d = 1; d <= ncas; ++d) sc += C(d, rs) * C(d, rs) * xrow[size_t(d - 1) + size_t(ldx) * c];
        if (std::abs(es - e0[c]) >= opt.sfact) e2 += sc * sc / (es - e0[c]);
    }
    res.edpt2[s - 1] = res.evci[s - 1] + e2;
}

void Solver::punch_state(int s, int m1, int m2) {
    if (!master()) return;
    const int ip = IOFILE.ip;
    if (s == 1)
        fwrite(ip, "(/,1X,'WAVEFUNCTIONS FOR THE GROUND VIBRATIONAL STATE')");
    else if (m2 <= 0)
        fwrite(ip, "(/,1X,'WAVEFUNCTIONS FOR THE EXCITED STATE OF MODE',I3)", m1);
    else
        fwrite(ip, "(/,1X,'WAVEFUNCTIONS FOR THE COMBINATION OF EXCITATIONS',' OF MODES',2I3)", m1, m2);
    fwrite(ip, "(1X,'(SCALING FACTOR FOR COUPLING POTENTIAL ',F4.2,')')", opt.vcfct);
    lwrite(ip);
    for (int k = 1; k <= nmode; ++k) {
        lwrite(ip, k, IQ(k, s), eps[k - 1] * kVscfCm);
        for (int g = 1; g <= ngrid; ++g) lwrite(ip, k, pes.Q(k, g), PSI(k, g));
        lwrite(ip);
    }
}

// Solves the states one after another: uncoupled modes first, then the self-consistent loop, then
// the corrections, which reuse the modals and mean fields just obtained. The transition table
// comes last because it needs the ground and excited energies together.
VscfResults Solver::run() {
    const int iw = IOFILE.iw;
    const bool m = master();
    if (m)
        fwrite(iw,
               "(/,/,1X,62(1H-),/,1X,'VIBRATIONAL SELF-CONSISTENT FIELD',' AND VIBRATIONAL CORRELATIONS',/,1X,"
               "62(1H-))");
restart:
    scale_coupling();
    for (int s = 1; s <= res.nstates; ++s) {
        int m1 = 0, m2 = 0;
        if (s >= 2 && s <= nmode + 1) m1 = s - 1;
        if (s > nmode + 1) {
            // Combinations follow the fundamentals, with the lower mode as the outer loop. For 3
            // modes states 5, 6 and 7 are the pairs (1, 2), (1, 3) and (2, 3). The higher mode
            // becomes m1 with iexc quanta, the lower m2 with iexc2.
            int t = nmode + 1;
            for (int a = 1; a <= nmode - 1 && m1 == 0; ++a)
                for (int b = a + 1; b <= nmode; ++b)
                    if (++t == s) {
                        m2 = a, m1 = b;
                        break;
                    }
        }
        for (int k = 1; k <= nvib; ++k) IQ(k, s) = k == m1 ? opt.iexc : (k == m2 ? opt.iexc2 : 0);
        if (m) {
            if (s == 1)
                fwrite(iw, "(/,1X,'SOLVING VSCF FOR VIBRATIONAL GROUND STATE')");
            else if (m2 == 0)
                fwrite(iw, "(/,1X,'SOLVING VSCF FOR',I3,' QUANTA IN MODE',I4)", opt.iexc, m1);
            else
                fwrite(iw, "(/,1X,'SOLVING VSCF FOR',I3,' QUANTA IN MODE',I4,' AND',I3,' QUANTA IN MODE',I4)",
                       opt.iexc, m1, opt.iexc2, m2);
            fwrite(iw, "(1X,23(1H-),/,1X,'VIBRATIONAL STATE # ',I3,/,1X,23(1H-))", s - 1);
            std::vector<int32_t> cfg;
            for (int k = 1; k <= nmode; ++k) cfg.push_back(IQ(k, s));
            fwrite(iw, "(8X,'CONFIGURATION: ',100I1)", cfg);
        }
        std::fill(psi.begin(), psi.end(), 0.0);
        std::fill(veff.begin(), veff.end(), 0.0);
        std::vector<double> v(ngrid);
        double ediag = 0;
        // The uncoupled solutions give E(DIAG) and also the starting modals; without them the
        // first mean fields would be averages over zeros.
        for (int k = 1; k <= nmode; ++k) {
            for (int g = 1; g <= ngrid; ++g) v[g - 1] = pes.V1(k, g);
            collocat(k, v, s);
            ediag += eps[k - 1];
        }
        res.ediag[s - 1] = ediag;
        double d = 0;
        if (ncoup >= 2) {
            if (m) fwrite(iw, "(/,2X,'ITERATION         E(SCF)           E(MP1)','         E(TOTAL)')");
            double eold = 0;
            for (int it = 1;; ++it) {
                bool negative = false;
                for (int k = 1; k <= nmode; ++k) {
                    for (int g = 1; g <= ngrid; ++g) {
                        double ve = 0;
                        for (int l = 1; l <= nmode; ++l)
                            if (l != k) ve += scfavg(k, l, g);
                        if (ncoup >= 3)
                            for (int l = 1; l <= nmode; ++l)
                                for (int mm = l + 1; mm <= nmode; ++mm)
                                    if (l != k && mm != k) ve += scfavgt(k, l, mm, g);
                        VEFF(k, g) = ve;
                        v[g - 1] = pes.V1(k, g) + ve;
                    }
                    // The new modal replaces the old one at once, so the modes after k in the same
                    // pass already feel it.
                    collocat(k, v, s);
                    if (eps[k - 1] < 0) negative = true;
                }
                // A negative modal energy is taken as a sign of too strong an attraction. The
                // coupling is reduced by 0.01 and every state is solved again, since states
                // finished earlier used the former potential and energies from two potentials
                // cannot be subtracted.
                if (negative) {
                    opt.vcfct -= 0.01;
                    if (opt.vcfct < 0.2) {
                        if (m) lwrite(iw, "SCALING FACTOR IS LESS THAN 0.2");
                        abrt();
                    }
                    if (m) fwrite(iw, "(/,1X,'SCALING COUPLING POTENTIAL BY ',F4.2)", opt.vcfct);
                    goto restart;
                }
                double escf = 0;
                for (int k = 1; k <= nmode; ++k) escf += eps[k - 1];
                d = scfcorr(ncoup);
                const double etot = escf - d;
                if (m) fwrite(iw, "(5X,I3,2X,4(7X,F10.2))", it, escf * kVscfCm, d * kVscfCm, etot * kVscfCm);
                // The threshold of 1e-6 hartree is about 0.22 cm-1 in the total energy. As eold
                // starts at 0, the first pass normally serves as the starting value.
                const bool conv = std::abs(etot - eold) <= 1e-6;
                eold = etot;
                // After pass 101 the loop ends with a message but no abort, and the corrections go
                // on from the last modals.
                if (it > 100) {
                    if (m) fwrite(iw, "(1X,'*** VSCF DID NOT CONVERGE *** AFTER',I5,' ITERATIONS')", it);
                    break;
                }
                if (conv) {
                    if (m) fwrite(iw, "(1X,'VSCF CONVERGED IN',I5,' ITERATIONS')", it);
                    break;
                }
            }
        }
        // Must come while PSI still holds the modals of this state; virtci reuses the array.
        punch_state(s, m1, m2);
        double esum = 0;
        for (int k = 1; k <= nmode; ++k) esum += eps[k - 1];
        // Without mode coupling d is still 0, and the VSCF energy equals E(DIAG).
        res.evscf[s - 1] = esum - d;
        res.evmp2[s - 1] = res.evscf[s - 1];
        if (ncoup >= 2) {
            std::vector<int> ref(nmode);
            for (int k = 1; k <= nmode; ++k) ref[k - 1] = IQ(k, s);
            double e2 = 0;
            // The direct form handles pair couplings alone and leaves no coupling row behind. The
            // list form is therefore used for triples, and whenever vdpt is on, because virtci
            // then needs e0 and the first row of xrow.
            const bool general = opt.solver == "ORIG" || opt.vdpt || ncoup != 2;
            if (general || opt.vci) {
                virtstate(m2 > 0 ? m2 : -1, m1, nexc, nmode, ncoup, opt.iexc, opt.iexc2, conf, nstate);
                xrow.assign(size_t(nstate), 0.0);
            }
            if (general)
                e2 = mpptorig(ref, 1, 1, ncoup);
            else
                e2 = mpptliat(ref);
            res.evmp2[s - 1] = res.evscf[s - 1] + e2;
            // The CI is limited to single-quantum states without combinations. In other runs evci
            // and edpt2 keep their zeros, and so do the columns made from them.
            if ((opt.vdpt || opt.vci) && opt.iexc == 1 && opt.iexc2 == 0) virtci(s, m1);
        }
        if (m) {
            fwrite(iw, "(/,1X,'E(DIAG)=',F12.2,' (WITHOUT MODE COUPLING)')", res.ediag[s - 1] * kVscfCm);
            if (ncoup > 1 && !opt.selected) {
                fwrite(iw, "(1X,'E(VSCF)=',F12.2)", res.evscf[s - 1] * kVscfCm);
                fwrite(iw, "(1X,'E(VCI )=',F12.2)", res.evci[s - 1] * kVscfCm);
                fwrite(iw, "(1X,'E(VMP2)=',F12.2)", res.evmp2[s - 1] * kVscfCm);
                fwrite(iw, "(1X,'E(DPT2)=',F12.2)", res.edpt2[s - 1] * kVscfCm);
            } else if (ncoup > 1) {
                fwrite(iw, "(1X,'E(VSCF)=',F12.2)", res.evscf[s - 1] * kVscfCm);
                fwrite(iw, "(1X,'E(VMP2)=',F12.2)", res.evmp2[s - 1] * kVscfCm);
            }
        }
    }
    if (m) fwrite(iw, "(/,1X,'(CUMULATIVE SCALING FACTOR FOR COUPLING POTENTIAL ',F4.2,')')", res.cumulative);
    res.t1.assign(ns, 0.0), res.t2.assign(ns, 0.0), res.t3.assign(std::max(ns, nvib), 0.0);
    if (opt.iexc2 == 0)
        endiff();
    else
        endiffc();
    return res;
}

// Turns state energies into transitions from the ground state. State i + 1, stored at index i, is
// the excitation of mode i; t1 keeps the VSCF and t2 the second-order value in hartree, t3 the
// latter in cm-1.
void Solver::endiff() {
    const int iw = IOFILE.iw;
    const bool m = master();
    if (m) fwrite(iw, "(/,1X,'RESULTS OF VIBRATIONAL SCF CALCULATION:',' (FREQUENCIES IN CM-1)')");
    // For overtones the harmonic value is multiplied by the quanta, so that it compares with the
    // computed transition: 2 quanta of 1500 cm-1 show as 3000.
    auto harm = [&](int i) { return pes.f[i - 1] * kVscfCm * (opt.iexc > 1 ? opt.iexc : 1); };
    if (ncoup < 2) {
        if (m) fwrite(iw, "(1X,'MODE      HARMONIC     DIAGONAL')");
        for (int i = 1; i <= nmode; ++i) {
            const double d = (res.ediag[i] - res.ediag[0]) * kVscfCm;
            if (m) fwrite(iw, "(2X,I2,5X,2(F10.2,3X))", opt.modenum[i - 1], harm(i), d);
            res.t1[i - 1] = res.t2[i - 1] = d / kVscfCm;
            res.t3[i - 1] = d;
        }
        res.zpe = res.ediag[0] * kVscfCm;
    } else {
        if (m) fwrite(iw, "(1X,'MODE  HARMONIC   DIAGONAL     VSCF      ','PT2-VSCF   VCI-VSCF  DPT2-VSCF')");
        for (int i = 1; i <= nmode; ++i) {
            auto diff = [&](const std::vector<double>& e) { return (e[i] - e[0]) * kVscfCm; };
            const double d = diff(res.ediag), v = diff(res.evscf), p = diff(res.evmp2), c = diff(res.evci),
                         t = diff(res.edpt2);
            if (m) fwrite(iw, "(2X,I2,2X,6(F9.2,2X))", opt.modenum[i - 1], harm(i), d, v, p, c, t);
            res.t1[i - 1] = v / kVscfCm;
            res.t2[i - 1] = p / kVscfCm;
            res.t3[i - 1] = p;
        }
        res.zpe = res.evmp2[0] * kVscfCm;
    }
    if (nmode != nvib) {
        if (m)
            fwrite(iw,
                   "(/,1X,'FOLLOWING FREQUENCIES ARE KEPT IN      ','HARMONIC APPROXIMATION:',' (FREQUENCIES IN "
                   "CM-1)',/,1X,'MODE      HARMONIC')");
        for (int i = nmode + 1; i <= nvib; ++i) {
            const double h = harm(i);
            if (m) fwrite(iw, "(2X,I2,5X,2(F10.2,3X))", opt.modenum[i - 1], h);
            res.t3[i - 1] = h;
            // Up to here zpe covers the treated modes. A mode kept harmonic contributes half its
            // frequency, 500 cm-1 for one of 1000 with iexc 1.
            res.zpe += h / 2;
        }
    }
    if (opt.thermo) opt.thermo(res.zpe, std::vector<double>(res.t3.begin(), res.t3.begin() + nvib));
}

// Table for runs with combination states. The harmonic column sums quanta times frequency over the
// modes, so one quantum each in modes of 1500 and 800 cm-1 gives 2300. There are no CI columns, as
// run skips virtci when iexc2 is set.
void Solver::endiffc() {
    const int iw = IOFILE.iw;
    const bool m = master();
    if (m) fwrite(iw, "(/,1X,'RESULTS OF VIBRATIONAL SCF CALCULATION:',' (FREQUENCIES IN CM-1)')");
    const int last = nmode * (nmode + 1) / 2 + 1;
    if (ncoup >= 2) {
        if (m) fwrite(iw, "(1X,'  HARMONIC     DIAGONAL     VSCF      ','   PT2-VSCF   EXCITATION')");
    } else if (m) {
        fwrite(iw, "(1X,'  HARMONIC    DIAGONAL   EXCITATION')");
    }
    for (int s = 2; s <= last; ++s) {
        double h = 0;
        std::vector<int32_t> qv;
        for (int i = 1; i <= nmode; ++i) h += IQ(i, s) * pes.f[i - 1] * kVscfCm, qv.push_back(IQ(i, s));
        const double d = (res.ediag[s - 1] - res.ediag[0]) * kVscfCm;
        if (ncoup >= 2) {
            const double v = (res.evscf[s - 1] - res.evscf[0]) * kVscfCm, p = (res.evmp2[s - 1] - res.evmp2[0]) * kVscfCm;
            if (m) fwrite(iw, "(4(F10.2,3X),100(I2))", h, d, v, p, qv);
            res.t1[s - 2] = v / kVscfCm, res.t2[s - 2] = p / kVscfCm, res.t3[s - 2] = p;
        } else {
            if (m) fwrite(iw, "(2(F10.2,3X),100(I2))", h, d, qv);
            res.t1[s - 2] = res.t2[s - 2] = d / kVscfCm, res.t3[s - 2] = d;
        }
    }
    res.zpe = (ncoup >= 2 ? res.evmp2[0] : res.ediag[0]) * kVscfCm;
    // The first nvib entries of t3 are the fundamentals just when every mode was treated;
    // otherwise combinations would follow in the places of the missing modes, and the hand-off is
    // skipped.
    if (nmode == nvib && opt.thermo) opt.thermo(res.zpe, std::vector<double>(res.t3.begin(), res.t3.begin() + nvib));
}

}  // namespace

// Completes the options in place before solving: an unset upper end of the active range becomes
// nvib, and a mode number list that is too short is replaced by 1, 2, 3 and so on. The printed
// tables index that list by sequence position.
VscfResults vscfmp(VscfPes& pes, VscfSolverOptions& opt) {
    if (opt.icas2 <= 0) opt.icas2 = pes.nvib;
    if (int(opt.modenum.size()) < pes.nvib) {
        opt.modenum.resize(pes.nvib);
        for (int s = 1; s <= pes.nvib; ++s) opt.modenum[s - 1] = s;
    }
    Solver s(pes, opt);
    return s.run();
}

// Integrates the dipole between the modals of state 1 and of state t. Both sets come from r, so
// pes must be the potential r was solved on. Entry t - 2 of the result belongs to state t, as in
// the transition arrays.
std::vector<double> intens(const VscfPes& pes, const VscfResults& r, int iexc2, const VscfSolverOptions& opt) {
    const int nmode = pes.nmode, ngrid = pes.ngrid, iw = IOFILE.iw;
    const bool m = PAR.maswrk != 0;
    const int last = nmode * (nmode + 1) / 2 + 1;
    std::vector<double> out(std::max(last - 1, 1), 0.0);
    if (m) {
        lwrite(iw);
        lwrite(iw, "IR INTENSITIES ARE CALCULATED USING DIPOLE MOMENTS");
        if (iexc2 == 0)
            lwrite(iw, "MODE   FREQUENCY, CM-1  INTENSITY, KM/MOL");
        else
            fwrite(iw, "('   FREQUENCY, CM-1  INTENSITY, KM/MOL    EXCITATION')");
    }
    for (int t = 2; t <= last && t <= r.nstates; ++t) {
        double mc[3] = {0, 0, 0};
        if (t <= nmode + 1) {
            for (int s = 1; s <= nmode; ++s) {
                // Just the excited mode is integrated; the others are in the same level in both
                // states and are taken to contribute a factor of 1.
                if (r.IQ(s, t) == 0) continue;
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int g = 1; g <= ngrid; ++g) sum += pes.d1[c][pes.i1(s, g)] * r.PSI(1, s, g) * r.PSI(t, s, g);
                    mc[c] += pes.h[s - 1] * sum;
                }
            }
        } else if (iexc2 > 0) {
            int a = 0, b = 0;
            for (int s = 1; s <= nmode; ++s)
                if (r.IQ(s, t) != 0) {
                    if (a == 0)
                        a = s;
                    else if (b == 0)
                        b = s;
                }
            // A state with fewer than two excited modes has no pair integral, so it keeps
            // intensity 0 and gets no printed row.
            if (b == 0) continue;
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int g1 = 1; g1 <= ngrid; ++g1)
                    for (int g2 = 1; g2 <= ngrid; ++g2)
                        sum += pes.d2[c][pes.i2(a, b, g1, g2)] * r.PSI(1, a, g1) * r.PSI(t, a, g1) * r.PSI(1, b, g2) *
                               r.PSI(t, b, g2);
                mc[c] = pes.h[a - 1] * pes.h[b - 1] * sum;
            }
        }
        // The intensity uses the VSCF transition energy t1, while the frequency printed beside it
        // is the second-order one from t2.
        const double in = (mc[0] * mc[0] + mc[1] * mc[1] + mc[2] * mc[2]) * r.t1[t - 2] * 549740.22856;
        out[t - 2] = in;
        if (!m) continue;
        if (iexc2 == 0 && t <= nmode + 1) {
            fwrite(iw, "(2X,I2,5X,F10.2,4X,F10.2)", opt.modenum[t - 2], r.t2[t - 2] * kVscfCm, in);
        } else if (iexc2 > 0) {
            std::vector<int32_t> qv;
            for (int s = 1; s <= nmode; ++s) qv.push_back(r.IQ(s, t));
            fwrite(iw, "(2X,F10.2,6X,F10.2,12X,100(I2))", r.t2[t - 2] * kVscfCm, in, qv);
        }
    }
    return out;
}

// Intensities of the one-mode excitations from a dipole linear in the coordinates: the derivative
// along the mode times the integral of the coordinate between the ground and excited modals.
// Combination states are not treated.
std::vector<double> dintens(const VscfPes& pes, const VscfResults& r, const double* dd, const double* l, int ncoord,
                            const VscfSolverOptions& opt) {
    const int nmode = pes.nmode, ngrid = pes.ngrid, iw = IOFILE.iw;
    const bool m = PAR.maswrk != 0;
    if (m) {
        lwrite(iw);
        fwrite(iw, "(1X,'IR INTENSITIES ARE CALCULATED USING HARMONIC DIPOLE',' DERIVATIVES.')");
        lwrite(iw, "MODE   FREQUENCY, CM-1  INTENSITY, KM/MOL");
    }
    std::vector<double> out(nmode, 0.0);
    for (int i = 1; i <= nmode; ++i) {
        // Two numberings meet here: i is the sequence position used by the grids and r, k the mode
        // number that selects the column of l. With a mode selection they can differ.
        const int k = opt.modenum[i - 1];
        double a[3] = {0, 0, 0};
        for (int j = 1; j <= ncoord; ++j)
            for (int c = 0; c < 3; ++c) a[c] += l[size_t(j - 1) + size_t(ncoord) * (k - 1)] * dd[3 * size_t(j - 1) + c];
        const double gi = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        double q = 0;
        // State i + 1 is the excitation of mode i. For a harmonic mode of frequency w the squared
        // integral of the fundamental is 1 / (2w), about 29.1 for w = 0.0172.
        for (int g = 1; g <= ngrid; ++g) q += r.PSI(1, i, g) * pes.q[pes.i1(i, g)] * r.PSI(i + 1, i, g);
        q *= pes.h[i - 1];
        out[i - 1] = q * q * r.t1[i - 1] * 219474 * gi * 0.0005485764441274892 * 0.70142283206752;
        if (m) fwrite(iw, "(2X,I2,5X,F10.2,4X,F10.2)", k, r.t2[i - 1] * 219474, out[i - 1]);
    }
    return out;
}

}  // namespace korvid
