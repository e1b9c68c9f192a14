// METHOD=CONOPT: a saddle point reached from a minimum by energy minimisations on hyperspheres
// of growing radius about it, the followed Hessian mode fixed by the radius, and Newton-Raphson
// steps once they have become short.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/ecp.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "derivatives/efp_hook.h"
#include "geometry/conopt.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "geometry/project.h"
#include "geometry/search.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/off_forms.h"

namespace korvid {

namespace {

// Walks from a minimum to a saddle point. conopm keeps the start geometry x0 as a fixed centre and
// grxinm makes the first step along a Hessian mode. A pass then takes energy and gradient,
// diagonalises the Hessian in modes_of_record4 and picks the mode nearest the last one. Until the
// plain Newton-Raphson step is short, conopt_reduced removes that mode through the fixed radius
// and the others are relaxed on the sphere; a finished sphere hands over to the next. Geometry,
// step and mode pass from one iteration to the next through the shared OPTGRD and OPTEF.
bool master() { return PAR.maswrk != 0; }

double dot(const double* a, const double* b, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}
double vnorm(const std::vector<double>& a) { return std::sqrt(dot(a.data(), a.data(), int(a.size()))); }

// The search's variables: the atoms' Cartesians (ncoord of them), then for each moving fragment
// its centre of mass and the turn about laboratory axes through it, summed since the start of
// the search (rad), the order of its forces and torques after the atoms' gradient.
int g_ncoord = 0, g_nf = 0;
// Inside the hypersphere search; the gradient-extremal search starts with grxinm alone (atoms).
bool g_in_conopt = false;

// Moves the atoms (upcoor) and each fragment as a rigid body by its six components of dx.
void move_all(const double* dx, bool debug) {
    upcoor(dx, g_ncoord, debug);
    if (g_nf == 0) return;
    if (!EFP_GRADIENT.move) not_connected_off("THE RIGID MOVE OF EFFECTIVE FRAGMENTS");
    for (int k = 1; k <= g_nf; ++k) {
        // Six entries per fragment follow the atoms, three of shift and three of turn: with ncoord
        // = 9, fragment 2 starts at dx[15]. The fragment entries of the 1-based OPTGRD.x are
        // advanced here, so that x stays in step with the moved bodies.
        const double* d = dx + g_ncoord + 6 * (k - 1);
        EFP_GRADIENT.move(k, d, d + 3);
        for (int a = 0; a < 6; ++a) OPTGRD.x[g_ncoord + 6 * (k - 1) + a + 1] += d[a];
    }
}

// The rigid translations and rotations of atoms and fragments together (unit masses about the
// centroid of the atoms and the fragments' centres) projected out of h (n x n).
void project_with_fragments(double* h, int n) {
    const int nat = INFOA.nat, nf = g_nf, nc = g_ncoord;
    std::vector<std::array<double, 3>> p;
    for (int i = 1; i <= nat; ++i) p.push_back({INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]});
    for (int k = 1; k <= nf; ++k) {
        const double* r = &OPTGRD.x[nc + 6 * (k - 1) + 1];
        p.push_back({r[0], r[1], r[2]});
    }
    double mean[3] = {0, 0, 0};
    for (const auto& r : p)
        for (int a = 0; a < 3; ++a) mean[a] += r[a] / double(p.size());
    std::vector<std::vector<double>> basis;
    // An external field fixes directions in space, so a rotation is no longer a free motion and
    // just the three translations are projected out.
    const bool turns = EFLDC.ifield == 0;
    for (int kind = 0; kind < (turns ? 6 : 3); ++kind) {
        std::vector<double> v(n, 0.0);
        const int a = kind % 3;
        for (size_t i = 0; i < p.size(); ++i) {
            const int at = i < size_t(nat) ? 3 * int(i) : nc + 6 * (int(i) - nat);
            if (kind < 3) {
                v[at + a] = 1;
            } else {
                // e_a x (r - mean); a fragment also turns about the same axis.
                const int b = (a + 1) % 3, c = (a + 2) % 3;
                v[at + c] = p[i][b] - mean[b];
                v[at + b] = -(p[i][c] - mean[c]);
                if (i >= size_t(nat)) v[at + 3 + a] = 1;
            }
        }
        // Makes the new motion orthogonal to those kept so far. The projection below subtracts one
        // vector at a time, which equals 1 - sum v v^T just for an orthonormal set.
        for (const auto& u : basis) {
            const double o = dot(u.data(), v.data(), n);
            for (int j = 0; j < n; ++j) v[j] -= o * u[j];
        }
        const double len = std::sqrt(dot(v.data(), v.data(), n));
        if (len < 1.0e-8) continue;  // a linear arrangement has one rotation fewer
        for (double& x : v) x /= len;
        basis.push_back(v);
    }
    // h := P h P with P = 1 - sum v v^T.
    std::vector<double> t(size_t(n) * n);
    // With left the basis is removed from the columns of h, otherwise from its rows; P h P needs
    // both passes. The averaging afterwards removes the small asymmetry that rounding leaves.
    auto apply = [&](bool left) {
        for (const auto& u : basis)
            for (int c = 0; c < n; ++c) {
                double o = 0;
                for (int r = 0; r < n; ++r) o += u[r] * (left ? h[r + size_t(n) * c] : h[c + size_t(n) * r]);
                for (int r = 0; r < n; ++r) (left ? h[r + size_t(n) * c] : h[c + size_t(n) * r]) -= u[r] * o;
            }
    };
    apply(true);
    apply(false);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) h[i + size_t(n) * j] = h[j + size_t(n) * i] = 0.5 * (h[i + size_t(n) * j] + h[j + size_t(n) * i]);
}


[[noreturn]] void stop(const char* message) {
    if (master()) lwrite(6, message);
    abrt();
}

// The Hessian of record 4 with rigid translations and rotations projected out (unit masses),
// diagonalised; the zero modes moved behind the vibrational ones. Returns their number.
int modes_of_record4(int n, std::vector<double>& e, std::vector<double>& v, bool debug, const char* failure) {
    std::vector<double> h(size_t(n) * n), hp(size_t(n) * (n + 1) / 2), wrk(8 * size_t(n) + 8);
    std::vector<int> iwrk(n + 1);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
    if (g_nf == 0)
        project_rigid_modes(h.data(), n);
    else
        project_with_fragments(h.data(), n);
    size_t ij = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) hp[ij++] = h[i + size_t(j) * n];
    if (debug && master()) {
        fwrite(6, "(/,1X,'FORCE CONSTANT MATRIX')");
        prtri(hp.data(), n);
    }
    e.assign(n, 0.0);
    v.assign(size_t(n) * n, 0.0);
    int ierr = 0;
    gldiag(n, n, n, hp.data(), wrk.data(), e.data(), v.data(), ierr, iwrk.data());
    if (ierr != 0) stop(failure);
    int ntr = 0, firstzero = -1;
    // Projection leaves the rigid motions with eigenvalues of rounding size, so they are found by
    // value: 6 for a general arrangement, 5 for a linear one. Another count stops the run, since
    // vibrations could not be told from rigid motions; that test also ensures firstzero is set
    // before the rotation below.
    for (int k = 0; k < n; ++k)
        if (std::fabs(e[k]) < 1.0e-9) {
            if (firstzero < 0) firstzero = k;
            ++ntr;
        }
    if (ntr != 5 && ntr != 6) {
        if (master()) {
            lwrite(6, "ERROR! NOT 5 OR 6 TR MODES");
            fwrite(6, "(1X,5F15.8)", std::span<const double>(e));
        }
        abrt();
    }
    // The zero modes form one run of the sorted values: rotate it to the end.
    std::rotate(e.begin() + firstzero, e.begin() + firstzero + ntr, e.end());
    // Vectors move with their values, n numbers per column. For n = 9 with one negative
    // eigenvalue, firstzero = 1 and ntr = 6, so the order becomes 0, 7, 8, then 1 to 6, and the
    // first n - ntr = 3 entries are the vibrations.
    std::rotate(v.begin() + size_t(firstzero) * n, v.begin() + size_t(firstzero + ntr) * n, v.end());
    if (debug && master()) {
        fwrite(6, "(/,1X,'FORCE CONSTANT EIGENVALUES AND VECTORS')");
        prevnl(v.data(), e.data(), n, n, n);
    }
    return ntr;
}

void table(double e, double gnorm, double galong, double gperp, double gcut, double step, double scut) {
    if (!master()) return;
    fwrite(6,
           "(/,10X,'ENERGY',31X,'=',F15.8,/,10X,'GRADIENT NORM',24X,'=',F15.8,/,10X,'GRADIENT ALONG CONSTRAINT',12X,"
           "'=',F15.8,/,10X,'GNORM PERPENDICULAR TO CONSTRAINT',4X,'=',F15.8,5X,'CUTOFF =',F13.8,/,10X,'STEPLENGTH',"
           "27X,'=',F15.8,5X,'CUTOFF =',F13.8,/)",
           e, gnorm, galong, gperp, gcut, step, scut);
}

void gradient_table(int ncoord) {
    if (!master()) return;
    fwrite(6, "(/,1X,23(1H-),/,1X,'GRADIENT (HARTREE/BOHR)',/,1X,23(1H-))");
    fwrite(6, "(1X,'ATOM     ZNUC',7X,'DE/DX',9X,'DE/DY',9X,'DE/DZ',/,1X,62(1H-))");
    for (int i = 1; i <= INFOA.nat; ++i) {
        std::string b(RUNLAB.bnam[i].str());
        b.resize(2, ' ');
        // The charge taken out for a core potential is added back for the table. FUNCT.de is
        // 1-based, so atom 1 has entries 1 to 3.
        fwrite(6, "(I3,2X,A8,A2,F6.1,3F14.7)", i, std::string(RUNLAB.anam[i].str()).substr(0, 8), b.substr(0, 2),
               INFOA.zan[i] + ECP2.izcore[i], FUNCT.de[3 * i - 2], FUNCT.de[3 * i - 1], FUNCT.de[3 * i]);
    }
    (void)ncoord;
}

}  // namespace

// Leaves the minimum by a step of length dxmax along the mode numbered |ifolow|. On return OPTEF
// holds the step and its unit direction, ifolow is positive and the geometry has been moved;
// conopm reads these right afterwards. Called outside conopm, it sets g_ncoord and g_nf itself,
// for atoms alone.
void grxinm(int32_t ncoord, double dxmax, bool debug) {
    const int n = ncoord;
    if (!g_in_conopt) {
        g_ncoord = ncoord;
        g_nf = 0;
    }
    std::vector<double> e, v;
    const int ntr = modes_of_record4(n, e, v, debug, "GLDIAG FAILURE IN -GRXINM-");
    (void)ntr;
    if (master()) {
        fwrite(6, "(/,10X,'THE FIRST FEW LOCAL MODES AND EIGENVALUES ARE')");
        for (int first = 0; first < std::min(n, 10); first += 5) {
            const int last = std::min({n, first + 5, 10});
            std::string head = " MODE", vals = "      ";
            char buf[32];
            for (int k = first; k < last; ++k) {
                std::snprintf(buf, sizeof buf, "%12d", k + 1);
                head += buf;
            }
            lwrite(6);
            fwrite(6, "(A)", head);
            std::vector<double> ev(e.begin() + first, e.begin() + last);
            fwrite(6, "(6X,5F12.6)", std::span<const double>(ev));
            fwrite(6, "(A)", std::string(" MODE"));
            for (int i = 0; i < n; ++i) {
                std::vector<double> row;
                for (int k = first; k < last; ++k) row.push_back(v[size_t(k) * n + i]);
                fwrite(6, "(1X,I3,2X,5F12.6)", i + 1, std::span<const double>(row));
            }
        }
    }
    double gn = 0;
    for (int k = 1; k <= n; ++k) gn += FUNCT.de[k] * FUNCT.de[k];
    gn = std::sqrt(gn);
    if (gn > OPTGRD.opttol && master()) {
        fwrite(6, "(1X,'WARNING! INITIAL GRADIENT NORM =',F10.6)", gn);
        fwrite(6, "(1X,'BUT OPTTOL =',F10.6)", OPTGRD.opttol);
        lwrite(6, "ARE YOU SURE YOUR START GEOMETRY IS A STATIONARY POINT?");
    }
    // Modes count from 1 in the order of modes_of_record4, lowest vibrational value first. A
    // number out of range leaves em at 0 and so ends in the same abort as a rigid mode.
    const int mode = std::abs(OPTGRD.ifolow);
    const double em = mode >= 1 && mode <= n ? e[size_t(mode - 1)] : 0.0;
    if (master()) {
        lwrite(6, "INPUT GEOMETRY TAKEN AS STATIONARY");
        fwrite(6, "(1X,'GENERATING INITIAL GEOMETRY BY TAKING A STEP OF',F8.5,' ALONG HESSIAN MODE',I4)", dxmax, mode);
        fwrite(6, "(1X,'WITH EIGENVALUE',F10.6,' AND CARTESIAN COMPONENTS')", em);
    }
    std::vector<double> m(size_t(n), 0.0);
    if (mode >= 1 && mode <= n) std::copy(v.begin() + size_t(mode - 1) * n, v.begin() + size_t(mode) * n, m.begin());
    // The sign: the largest component positive, an equal one later in the vector not deciding.
    int big = 0;
    // An eigenvector's sign is arbitrary, so its largest component fixes it. The margin of 1.0e-6
    // lets the first of two equal ones decide: for (-0.5, 0.5) index 0 stays and the vector is
    // turned round. A negative ifolow then turns it once more.
    for (int i = 1; i < n; ++i)
        if (std::fabs(m[i]) > std::fabs(m[big]) + 1.0e-6) big = i;
    double sign = m[big] < 0 ? -1.0 : 1.0;
    if (OPTGRD.ifolow < 0) sign = -sign;
    for (double& x : m) x *= sign;
    if (master()) fwrite(6, "(1X,9F10.5)", std::span<const double>(m));
    if (std::fabs(em) < 1.0e-9) {
        if (master()) {
            lwrite(6, "TRYING TO FOLLOW MODE WITH EIGENVALUE = 0");
            lwrite(6, "MAYBE THIS IS A TRANSLATIONAL OR ROTATIONAL MODE?");
        }
        abrt();
    }
    std::vector<double> step(n);
    for (int i = 0; i < n; ++i) step[i] = dxmax * m[i];
    for (int i = 0; i < n; ++i) {
        OPTEF.vmode[i + 1] = m[i];
        OPTEF.step[i + 1] = step[i];
    }
    OPTEF.steplen = dxmax;
    OPTGRD.ifolow = mode;
    if (ZMAT.nzmat > 0) {
        std::vector<double> vi(std::max(n, ZMAT.nzvar) + 1, 0.0);
        std::copy(m.begin(), m.begin() + g_ncoord, vi.begin());
        trang(vi.data(), ZMAT.nvar, g_ncoord);
        if (master()) {
            lwrite(6, "INTERNAL COMPONENTS");
            fwrite(6, "(1X,9F10.5)", std::span<const double>(vi.data(), size_t(ZMAT.nzvar)));
        }
    }
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) OPTGRD.x[3 * (i - 1) + k + 1] = INFOA.c[i][k];
    symdr(step.data());
    move_all(step.data(), debug);
}

// Eliminates mode k through the sphere. With di = q[i] - q0[i] the radius fixes the sum of the
// squares, so dk changes by -di / dk per unit of q[i]. The energy then depends on the other modes
// alone, and gred and hred are its first and second derivatives by the chain rule.
bool conopt_reduced(const double* lam, const double* gam, const double* q, const double* q0, int nv, int k,
                    std::vector<double>& gred, std::vector<double>& hred, double& dk) {
    dk = q[k] - q0[k];
    const double d = dk;
    // At dk = 0 the divisions below break down. dk is set even so, but gred and hred are not, so
    // the caller has to test the result first.
    if (std::fabs(d) < 1.0e-10) return false;
    std::vector<int> idx;
    for (int i = 0; i < nv; ++i)
        if (i != k) idx.push_back(i);
    const int m = int(idx.size());
    gred.assign(m, 0.0);
    hred.assign(size_t(m) * m, 0.0);
    for (int a = 0; a < m; ++a) {
        const int i = idx[a];
        const double di = q[i] - q0[i];
        // With gam[i] = 0.02, gam[k] = 0.01, di = 0.3 and d = 0.4 this gives 0.02 - 0.01 * 0.75 =
        // 0.0125. When gred is zero throughout, the gradient points along the radius.
        gred[a] = gam[i] - gam[k] * di / d;
        for (int b = 0; b < m; ++b) {
            const int l = idx[b];
            const double dl = q[l] - q0[l];
            // Curvature of mode k carried over to the others, less a term from the bending of the
            // sphere that grows with the gradient. Continuing the example with lam[i] = 0.5 and
            // lam[k] = -0.1: -0.05625 - 0.0140625 + 0.5 - 0.025 = 0.4046875.
            double h = lam[k] * di * dl / (d * d) - gam[k] * di * dl / (d * d * d);
            if (a == b) h += lam[i] - gam[k] / d;
            hred[a + size_t(m) * b] = h;
        }
    }
    return true;
}

void conopm(SearchControls& c, int32_t ncoord) {
    g_ncoord = ncoord;
    g_nf = moving_fragments();
    // Has to be set before grxinm is called, which would otherwise reset the fragment count to
    // zero.
    g_in_conopt = true;
    const int n = ncoord + 6 * g_nf;
    const bool debug = c.debug;
    // The print level is lowered for the search and put back on convergence, ahead of sigend.
    const int32_t nprint_saved = OUTPUT.nprint;
    OUTPUT.nprint = -5;
    const int maxmicro = std::max(OPTGRD.nstep, 10);
    OPTGRD.nneg = 1;
    const double opttol = OPTGRD.opttol, dxmax = OPTGRD.dxmax;
    const double gcut = 10 * opttol, scut = 100 * opttol;
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) OPTGRD.x[3 * (i - 1) + k + 1] = INFOA.c[i][k];
    if (g_nf > 0) {
        if (!EFP_GRADIENT.centres) not_connected_off("THE MASSES OF EFFECTIVE FRAGMENTS");
        EFP_GRADIENT.centres();
        for (int k = 1; k <= g_nf; ++k)
            for (int a = 0; a < 3; ++a) {
                OPTGRD.x[ncoord + 6 * (k - 1) + a + 1] = FGRAD.efcent[k][a];
                OPTGRD.x[ncoord + 6 * (k - 1) + a + 4] = 0.0;
            }
    }
    // Taken before grxinm moves anything: x0 stays the centre for the whole search, and xprev, the
    // end point of the previous sphere, starts there too.
    std::vector<double> x0(&OPTGRD.x[1], &OPTGRD.x[1] + n), xprev = x0;

    grxinm(n, dxmax, debug);
    std::vector<double> xmicro0(&OPTGRD.x[1], &OPTGRD.x[1] + n);
    std::vector<double> m0(&OPTEF.vmode[1], &OPTEF.vmode[1] + n);
    int micro = 1;
    OPTGRD.nserch = 1;
    double radius = dxmax;
    bool nr_region = false;
    double estart = 0, eprev_sphere = 0;
    const double deg = 180.0 / std::acos(-1.0);

    for (;;) {
        if (micro == 1 && !nr_region && master())
            fwrite(6, "(/,1X,37(1H*),/,1X,'* STARTING HYPERSPHERE OPTIMIZATION *',/,1X,37(1H*))");
        // The old gradient has to be saved before sigval replaces it, because the Hessian update
        // works from the change between the two.
        for (int k = 1; k <= n; ++k) OPTEF.gold[k] = FUNCT.de[k];
        sigval(c, ncoord);
        if (OPTGRD.ifailscf != 0) abrt();
        const double ecur = FUNCT.e;
        if (micro == 1) estart = ecur;
        if (OPTGRD.iupdat == 4) {
            if (master()) lwrite(6, "HESSIAN UPDATE SKIPPED AT USER REQUEST");
        } else if (HSSCTL.ihrep > 0 && OPTGRD.nserch % HSSCTL.ihrep == 0) {
            if (master()) lwrite(6, "FORCE CONSTANT MATRIX NOT UPDATED --- HESSIAN WAS JUST RECALCULATED");
        } else {
            // The search variables are Cartesian even when a Z-matrix is in use, so the internal
            // coordinates are switched off around the update and restored at once.
            const int32_t nzmat = ZMAT.nzmat;
            ZMAT.nzmat = 0;
            bkrupd(n, c.npun, debug);
            ZMAT.nzmat = nzmat;
        }
        if (master()) fwrite(6, "(/,1X,'NSERCH=',I3,3X,'MICRO=',I3,3X,'ENERGY=',F16.7)", OPTGRD.nserch, micro, ecur);
        gradient_table(n);
        if (master()) pratm(6, 2);
        if (ZMAT.nzmat > 0) {
            std::vector<double> gi(std::max(n, ZMAT.nzvar) + 1, 0.0);
            std::copy(&FUNCT.de[1], &FUNCT.de[1] + ncoord, gi.begin());
            trang(gi.data(), ZMAT.nvar, ncoord);
            pzandg(gi.data(), 1);
        }

        std::vector<double> e, v;
        const int ntr = modes_of_record4(n, e, v, debug, "GLDIAG FAILURE IN -CONOPT-");
        const int nv = n - ntr;
        int nneg = 0;
        for (double& ev : e) {
            // An exact 0 marks a mode to be left out: the gradient component and the
            // Newton-Raphson step below test for it, which avoids dividing by a tiny curvature.
            if (std::fabs(ev) < 1.0e-6) ev = 0;
            if (ev < 0) ++nneg;
        }
        if (master()) fwrite(6, "(1X,'CURRENT HESSIAN HAS',I3,' NEGATIVE EIGENVALUES.')", nneg);
        std::vector<double> gam(n), q(n), q0(n);
        const double* x = &OPTGRD.x[1];
        const double* g = &FUNCT.de[1];
        int k = 0;
        double best = -1, ovl = 0;
        for (int i = 0; i < n; ++i) {
            const double* vi = &v[size_t(i) * n];
            gam[i] = e[i] == 0 ? 0.0 : dot(g, vi, n);
            q[i] = dot(x, vi, n);
            q0[i] = dot(x0.data(), vi, n);
            // The followed mode is recognised by direction, not number, because eigenvalues can
            // change order between geometries. Overlaps of 0.1, -0.95 and 0.2 give k = 1 and a
            // negative ovl, so that vector is reversed below.
            const double o = dot(&OPTEF.vmode[1], vi, n);
            if (std::fabs(o) > best) {
                best = std::fabs(o);
                ovl = o;
                k = i;
            }
        }
        const int folow = std::abs(OPTGRD.ifolow);
        if (master()) fwrite(6, "(1X,'CURRENT MODE',I3,' HAS OVERLAP =',F8.5,' WITH PREVIOUS MODE',I3)", k + 1, best, folow);
        if (k + 1 != folow) {
            if (master()) fwrite(6, "(1X,'INFORMATION: OLD MODE',I3,' IS NOW MODE',I3)", OPTGRD.ifolow, k + 1);
            OPTGRD.ifolow = OPTGRD.ifolow < 0 ? -(k + 1) : k + 1;
        }
        if (ovl < 0) {
            // gam, q and q0 are projections on this vector and must change sign with it. The
            // direction matters because the new qn[k] is placed on the positive side of the
            // centre.
            for (int i = 0; i < n; ++i) v[size_t(k) * n + i] = -v[size_t(k) * n + i];
            gam[k] = -gam[k];
            q[k] = -q[k];
            q0[k] = -q0[k];
        }
        for (int i = 0; i < n; ++i) OPTEF.vmode[i + 1] = v[size_t(k) * n + i];

        std::vector<double> dx(n, 0.0);
        for (int i = 0; i < n; ++i) {
            if (e[i] == 0) continue;
            // Mode by mode this is minus gradient over curvature: gam = 0.02 with e = -0.1 moves
            // +0.2 along v, uphill on a mode of negative curvature, as a saddle point requires.
            for (int j = 0; j < n; ++j) dx[j] -= gam[i] / e[i] * v[size_t(i) * n + j];
        }
        const double nrlen = vnorm(dx);
        if (master()) fwrite(6, "(1X,'PURE NEWTON-RAPHSON STEP HAS LENGTH','=',F15.8)", nrlen);
        double gnorm = 0;
        for (int i = 0; i < n; ++i) gnorm += g[i] * g[i];
        gnorm = std::sqrt(gnorm);
        // nserch > 1 demands one finished sphere, since close to the minimum the plain step can be
        // short as well and would lead back there. For dxmax = 0.3 the limit is 0.15. Once set,
        // nr_region stays set.
        if (OPTGRD.nserch > 1 && (nr_region || nrlen <= std::max(0.1, dxmax / 2))) nr_region = true;

        if (nr_region) {
            if (master()) lwrite(6, "INSIDE NR REGION, TAKING PURE NR STEP");
            table(ecur, gnorm, 0.0, gnorm, opttol, nrlen, 10 * opttol);
            // symdr runs before the step is stored, so OPTEF.step holds the displacement handed to
            // move_all. The move comes ahead of the convergence test, so the final geometry
            // includes this last step.
            symdr(dx.data());
            for (int i = 0; i < n; ++i) OPTEF.step[i + 1] = dx[i];
            OPTEF.steplen = nrlen;
            move_all(dx.data(), debug);
            if (gnorm < opttol && nrlen < 10 * opttol) {
                if (master()) lwrite(6, "CONVERGENCE ON GRADIENT AND STEPLENGTH");
                OUTPUT.nprint = nprint_saved;
                sigend(true, OPTGRD.nserch, ncoord, ncoord, c);
                if (HSSCTL.hssend != 0) {
                    if (master()) {
                        fwrite(6, "(/,1X,57(1H*))");
                        fwrite(6, "(1X,'THE HESSIAN WILL NOW BE COMPUTED AT THE STATIONARY POINT.')");
                        fwrite(6, "(1X,57(1H*))");
                    }
                    DRIVER_STEPS.hessx(1, 1);
                }
                // A converged search is a normal end of the run.
                g_in_conopt = false;
                return;
            }
            OPTGRD.nserch += 1;
            if (OPTGRD.nserch > OPTGRD.nstep) stop("EXCEES NUMBER OF OPTIMIZATION STEPS");
            micro = 1;
            continue;
        }

        // The step on the hypersphere.
        double d = 0;
        std::vector<double> gred, hred;
        if (!conopt_reduced(e.data(), gam.data(), q.data(), q0.data(), nv, k, gred, hred, d)) {
            if (master()) {
                lwrite(6, "THE FOLLOWED MODE HAS RETURNED TO THE CENTRE OF THE HYPERSPHERES (ITS DISTANCE D = 0):");
                lwrite(6, "THE CONSTRAINED STEP IS NOT DEFINED THERE. RESTART FROM A POINT FURTHER ALONG THE MODE.");
            }
            abrt();
        }
        const int mred = nv - 1;
        // Gradient along the radius: where gred is zero the gradient is parallel to the
        // displacement, so its size is gam[k] scaled by radius / d. gam[k] = 0.03, d = 0.2 and
        // radius = 0.25 give 0.0375.
        const double galong = gam[k] * radius / d;
        std::vector<double> mu(mred), w(size_t(mred) * mred), hp(size_t(mred) * (mred + 1) / 2),
            wrk(8 * size_t(mred) + 8);
        std::vector<int> iwrk(mred + 1);
        size_t ij = 0;
        for (int a = 0; a < mred; ++a)
            for (int b = 0; b <= a; ++b) hp[ij++] = hred[a + size_t(mred) * b];
        int ierr = 0;
        // A diatomic has one vibration and so mred = 0; nothing is left to relax on the sphere and
        // s stays empty.
        if (mred > 0) gldiag(mred, mred, mred, hp.data(), wrk.data(), mu.data(), w.data(), ierr, iwrk.data());
        if (ierr != 0) stop("GLDIAG FAILURE IN -CONOPT- SITE 2");
        const double gperp = vnorm(gred);
        std::vector<double> s(mred, 0.0);
        for (int j = 0; j < mred; ++j) {
            if (mu[j] == 0) continue;
            const double cj = dot(gred.data(), &w[size_t(j) * mred], mred);
            for (int a = 0; a < mred; ++a) s[a] -= cj / mu[j] * w[size_t(j) * mred + a];
        }
        const double slen = vnorm(s);
        // The step is shortened as a whole, so its direction stays: 0.6 with dxmax = 0.3 is scaled
        // by 0.5.
        if (slen > dxmax) {
            if (master()) {
                fwrite(6, "(1X,'CONSTRAINED NR STEP =',F11.5,' EXCEEDS DXMAX =',F11.5)", slen, dxmax);
                fwrite(6, "(1X,'STEP SCALED BY',F10.5)", dxmax / slen);
            }
            for (double& sv : s) sv *= dxmax / slen;
        }
        std::vector<double> qn = q;
        double sum = 0;
        for (int i = 0, a = 0; i < nv; ++i) {
            if (i == k) continue;
            qn[i] = q[i] + s[a++];
            sum += (qn[i] - q0[i]) * (qn[i] - q0[i]);
        }
        // Puts the point back on the sphere: radius 0.5 and sum 0.09 leave sqrt(0.25 - 0.09) = 0.4
        // for the followed mode. If the other modes already use up the radius there is no real
        // root, and the mode takes the centre's value.
        qn[k] = sum >= radius * radius ? q0[k] : q0[k] + std::sqrt(radius * radius - sum);
        std::vector<double> xnew(n, 0.0);
        // The sum includes the zero modes; their qn still equals q, so the rigid position carries
        // over.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) xnew[j] += qn[i] * v[size_t(i) * n + j];
        std::vector<double> fromc(n);
        for (int j = 0; j < n; ++j) fromc[j] = xnew[j] - x0[j];
        const double dist0 = vnorm(fromc);
        const double ang = std::acos(std::clamp(dot(fromc.data(), m0.data(), n) / (dist0 * vnorm(m0)), -1.0, 1.0)) * deg;
        if (master()) {
            fwrite(6, "(1X,'CURRENT DISTANCE FROM MINIMUM','=',F15.8)", dist0);
            fwrite(6, "(1X,'CURRENT ANGLE WITH ORIGINAL DIRECTION','=',F10.3)", ang);
        }
        for (int j = 0; j < n; ++j) dx[j] = xnew[j] - x[j];
        const double steplen = vnorm(dx);
        symdr(dx.data());
        for (int i = 0; i < n; ++i) OPTEF.step[i + 1] = dx[i];
        OPTEF.steplen = steplen;
        move_all(dx.data(), debug);
        std::vector<double> fromm(n);
        for (int j = 0; j < n; ++j) fromm[j] = xnew[j] - xmicro0[j];
        if (master()) {
            fwrite(6, "(1X,'TOTAL GEOMETRY CHANGE DURING MICRO ITERATIONS =',F15.8)", vnorm(fromm));
            fwrite(6, "(1X,'TOTAL ENERGY   CHANGE DURING MICRO ITERATIONS =',F15.8)", ecur - estart);
        }
        table(ecur, gnorm, galong, gperp, gcut, steplen, scut);
        bool finished = false;
        // A sphere ends when both measures are below their limits, or when one is far below while
        // the other is not. With opttol = 1.0e-4 the limits are 0.001 for gperp and 0.01 for the
        // step; the gradient alone must be under 0.00001, the step alone under 0.0001.
        if (gperp < gcut && steplen < scut) {
            finished = true;
            if (master()) lwrite(6, "CONVERGENCE ON GRADIENT AND STEPLENGTH");
        } else if (gperp < 0.1 * opttol && steplen > scut) {
            finished = true;
            if (master()) lwrite(6, "CONVERGENCE ON GRADIENT ONLY");
        } else if (gperp > gcut && steplen < opttol) {
            finished = true;
            if (master()) lwrite(6, "CONVERGENCE ON STEPLENGTH ONLY");
        }
        if (finished) {
            std::vector<double> xnow(&OPTGRD.x[1], &OPTGRD.x[1] + n), step2(n);
            // The next sphere is approached along the line from the previous end point to this
            // one, scaled to length dxmax below.
            for (int j = 0; j < n; ++j) step2[j] = xnow[j] - xprev[j];
            const double moved = vnorm(step2);
            if (master()) {
                fwrite(6, "(/,1X,37(1H*),/,1X,'* ENDING   HYPERSPHERE OPTIMIZATION *',/,1X,37(1H*))");
                fwrite(6, "(1X,'DISTANCE BETWEEN CURRENT AND PREVIOUS POINT =',F15.8)", moved);
                if (OPTGRD.nserch > 1 && ecur < eprev_sphere)
                    fwrite(6, "(1X,'*** WARNING!! CURRENT ENERGY =',F15.10,' IS LOWER THAN THE PREVIOUS =',F15.10)",
                           ecur, eprev_sphere);
                if (galong < 0) lwrite(6, "*** WARNING!! THE CONSTRAINT GRADIENT IS NEGATIVE");
            }
            OPTGRD.nserch += 1;
            if (OPTGRD.nserch > OPTGRD.nstep) stop("EXCEES NUMBER OF OPTIMIZATION STEPS");
            eprev_sphere = ecur;
            for (int j = 0; j < n; ++j) step2[j] *= dxmax / moved;
            xprev = xnow;
            symdr(step2.data());
            move_all(step2.data(), debug);
            xmicro0.assign(&OPTGRD.x[1], &OPTGRD.x[1] + n);
            std::vector<double> total(n);
            for (int j = 0; j < n; ++j) {
                // Two moves have been made since the last gradient, one on the sphere and this
                // outward one. Their sum is stored, so that the step matches the change between
                // the old and new gradients at the next Hessian update.
                OPTEF.step[j + 1] += step2[j];
                total[j] = OPTEF.step[j + 1];
            }
            OPTEF.steplen = vnorm(total);
            std::vector<double> r(n);
            // The radius is measured from the moved geometry, because the outward line need not
            // pass through the centre; adding dxmax to the old radius could miss the point's real
            // distance.
            for (int j = 0; j < n; ++j) r[j] = OPTGRD.x[j + 1] - x0[j];
            radius = vnorm(r);
            if (master()) fwrite(6, "(1X,'INCREASING HYPERSPHERE RADIUS. NEW VALUE    =',F15.8)", radius);
            // The increment below brings micro to 1, which starts the next sphere: estart is taken
            // anew and the banner is printed.
            micro = 0;
        }
        ++micro;
        if (micro > maxmicro) stop("EXCEES NUMBER OF MICRO OPTIMIZATION STEPS");
    }
}

}  // namespace korvid
