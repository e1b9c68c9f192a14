// Harmonic normal modes of the Cartesian force constants, and the ideal-gas thermochemistry.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/efp.h"
#include "core/records/froznc.h"
#include "core/records/intcoord.h"
#include "core/run.h"
#include "derivatives/hessian.h"
#include "derivatives/intforce.h"
#include "derivatives/vibrations.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

// Multiplies an eigenvalue of the mass-weighted force constants to give a squared wavenumber; the
// frequency is the root of its absolute value. An eigenvalue of 0.1 gives sqrt(2642461), about
// 1625.6 cm**-1. The same factor is handed to decvib.
constexpr double kToWavenumber2 = 26424610.0;

// The two warnings are independent, so both boxes can appear. There is no master check in here:
// the caller has to make it. fgmtrx prints the boxes before the analysis, above the mode table and
// after the thermochemistry.
void boxes(bool stationary, bool converged) {
    const int iw = IOFILE.iw;
    if (!stationary)
        fwrite(iw,
               "(/,5X,'*******************************************************',/,5X,'* THIS IS NOT A STATIONARY "
               "POINT ON THE MOLECULAR PES *',/,5X,'*     THE VIBRATIONAL ANALYSIS IS NOT VALID !!!       *',/,5X,"
               "'*******************************************************')");
    if (!converged)
        fwrite(iw,
               "(/,5X,'*******************************************************',/,5X,'*     THE VIBRATIONAL "
               "ANALYSIS IS NOT VALID !!!       *',/,5X,'* THE SCF COMPUTATION DID NOT CONVERGE AT ONE OR MORE *',/,"
               "5X,'* OF THE DISPLACED GEOMETRIES.  YOU SHOULD CONVERGE   *',/,5X,'* THESE IN SEPARATE "
               "RUNTYP=GRADIENT JOBS, INSERT THE  *',/,5X,'* CORRECT GRADIENTS INTO THE $VIB GROUP FROM YOUR     *',/,"
               "5X,'* XXX.IRC FILE, THEN RESUBMIT THIS JOB AS A RESTART.  *',/,5X,"
               "'*******************************************************')");
}

// Columns of one printed block: a label, then the values under a per-column format.
std::string columns(const char* fmt, const std::vector<double>& v, int m0, int m1) {
    // m0 and m1 are zero-based and both included, so v must hold at least m1 + 1 values.
    std::string s;
    for (int m = m0; m <= m1; ++m) s += fformat(fmt, {v[m]});
    return s;
}

// The quantum-nucleus centres of a NEO run weigh nothing: they are no classical particles.
void neo_masses(double* mass) {
    // Atoms count from 1 for is_centre and from 0 in mass. Code that divides by a mass or its root
    // must allow for the zeros left here, as the weights in fgmtrx do.
    for (int a = 1; a <= INFOA.nat; ++a)
        if (NEO_HESSIAN.is_centre(a)) mass[a - 1] = 0;
}

// A NEO Hessian whose centres were held on their atoms: the centres relaxed to second order, the
// force constants of the classical atoms F_cc - F_cq F_qq^-1 F_qc, and the centres' rows and
// columns cleared. A singular centre block leaves f as it is.
void fold_centres(double* f, int n) {
    // Works on the bare force constants, so it has to run before the mass weighting. With one
    // centre coordinate, F_qq = 2, F_qc = 1 and F_cc = 3 give 3 - 1 * 1 / 2 = 2.5.
    const int nat = INFOA.nat;
    // Zero-based row numbers in f: q for the centres' coordinates, c for the ones that stay.
    std::vector<int> q, c;
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) (NEO_HESSIAN.is_centre(a) ? q : c).push_back(3 * (a - 1) + k);
    // Rows past the atoms belong to the fragments and stay with the classical coordinates, so they
    // receive the correction too.
    for (int k = 3 * nat; k < n; ++k) c.push_back(k);
    const int m = int(q.size()), r = int(c.size());
    if (m == 0) return;
    // [F_qq | F_qc] reduced by Gaussian elimination with partial pivoting.
    std::vector<double> a(size_t(m) * (m + r));
    // Row-major storage, m rows of m + r: columns 0 to m - 1 hold F_qq and the rest hold F_qc.
    auto at = [&](int i, int j) -> double& { return a[size_t(i) * (m + r) + j]; };
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) at(i, j) = f[q[i] + size_t(q[j]) * n];
        for (int j = 0; j < r; ++j) at(i, m + j) = f[q[i] + size_t(c[j]) * n];
    }
    // The largest diagonal element, taken before the elimination changes it, sets the scale for
    // the singularity test.
    double big = 0;
    for (int i = 0; i < m; ++i) big = std::max(big, std::abs(at(i, i)));
    for (int p = 0; p < m; ++p) {
        int piv = p;
        for (int i = p + 1; i < m; ++i)
            if (std::abs(at(i, p)) > std::abs(at(piv, p))) piv = i;
        // Elimination has touched just the copy a, so returning here leaves f whole. With a
        // largest diagonal of 0.5 a pivot of 5e-11 or less counts as singular; a block of zeros
        // returns at the first pivot.
        if (std::abs(at(piv, p)) <= 1e-10 * std::max(big, 1e-300)) return;
        // The swap covers the right-hand columns as well, so each equation keeps its own F_qc
        // part.
        if (piv != p)
            for (int j = 0; j < m + r; ++j) std::swap(at(p, j), at(piv, j));
        // Rows above and below the pivot are both cleared, which leaves F_qq diagonal. No back
        // substitution is needed: the solution is the right-hand part divided by the diagonal.
        for (int i = 0; i < m; ++i) {
            if (i == p) continue;
            // Row p already has zeros left of column p, so the update can start there.
            const double t = at(i, p) / at(p, p);
            if (t != 0)
                for (int j = p; j < m + r; ++j) at(i, j) -= t * at(p, j);
        }
    }
    // X = F_qq^-1 F_qc; F_cc -= F_cq X.
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < r; ++j) {
            double s = 0;
            // Reads the F_cq elements of f, which this loop never writes, so F_cc can be updated
            // in place.
            for (int k = 0; k < m; ++k) s += f[c[i] + size_t(q[k]) * n] * at(k, m + j) / at(k, k);
            f[c[i] + size_t(c[j]) * n] -= s;
        }
    // Comes last because the correction above still needs F_cq. Clearing row and column together
    // keeps the matrix symmetric and uncouples the centres from the other coordinates.
    for (int k : q)
        for (int j = 0; j < n; ++j) f[k + size_t(j) * n] = f[j + size_t(k) * n] = 0;
}

// The atoms and then every fragment point of positive mass: coordinates (3 each) and masses.
void massive_points(const std::vector<double>& atom_mass, std::vector<double>& c, std::vector<double>& m,
                    bool fragments) {
    // Atoms go in first and without a mass test, so atom i stays at position i - 1 even when it
    // weighs nothing; thermo relies on that when it looks for an inversion partner. Fragment
    // points without mass are dropped, so their positions here differ from their numbers in
    // EFMULT.
    const int nat = INFOA.nat;
    c.clear();
    m.clear();
    for (int i = 1; i <= nat; ++i) {
        for (int k = 0; k < 3; ++k) c.push_back(INFOA.c[i][k]);
        m.push_back(atom_mass[i - 1]);
    }
    for (int p = 1; fragments && p <= FRGINF.total_mult_pts; ++p)
        if (FRGMSS.mult_mass[p] > 0) {
            for (int k = 0; k < 3; ++k) c.push_back(EFMULT.mult_xyz[p][k]);
            m.push_back(FRGMSS.mult_mass[p]);
        }
}

// The motion of fragment point pk (of fragment fr) in modes m0..m1: its translation plus its turn
// about the fragment's centre, per Cartesian component.
std::array<std::vector<double>, 3> point_motion(const std::vector<double>& q, int n, int n3, int fr, int pk, int m0,
                                                int m1) {
    // Needs q after its fragment rows have been turned into translations and turns in radians; the
    // mass-weighted eigenvectors would give wrong displacements. The result is indexed by
    // component, then by mode counted from m0.
    std::array<std::vector<double>, 3> out;
    double r[3];
    // The lever arm of the point, measured from the centre of its fragment.
    for (int k = 0; k < 3; ++k) r[k] = EFMULT.mult_xyz[pk][k] - FGRAD.efcent[fr][k];
    for (int m = m0; m <= m1; ++m) {
        // The six rows of fragment fr (counted from 1) follow the n3 atom rows: three
        // translations, then three turns.
        const double* v = &q[size_t(m) * n + n3 + 6 * (fr - 1)];
        for (int k = 0; k < 3; ++k) {
            const int b = (k + 1) % 3, d = (k + 2) % 3;
            // Translation plus component k of the cross product theta x r. A turn of 1 about z
            // with r = (1, 0, 0) moves the point by +1 along y.
            out[k].push_back(v[k] + v[3 + b] * r[d] - v[3 + d] * r[b]);
        }
    }
    return out;
}

// The fragments of the analysis thermo follows (their rows in the Hessian analysed).
int analysis_fragments = 0;

// Tests the first principal moment against 0.001 amu bohr**2, the same threshold that thermo uses,
// so the count of rigid modes and the rotational partition function agree on the shape. Fewer than
// two atoms are reported as not linear.
bool is_linear(const std::vector<double>& mass) {
    const int nat = INFOA.nat;
    if (nat < 2) return false;
    std::vector<double> c(3 * nat), xc(3 * nat);
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) c[3 * (i - 1) + k] = INFOA.c[i][k];
    double mom[3];
    inrtia(c.data(), xc.data(), mass.data(), mom, nat);
    return mom[0] < 0.001;
}

}  // namespace

// Runs in one of two ways. Normally it reads the Hessian, weights and diagonalises it, decides
// which modes are rigid, and prints and punches the modes. When THERMD.ifreq is set, the
// frequencies already in THERMD.freq are used and eig_out and modes_out stay unwritten. Both ways
// fill ANHVIB and end in thermo, which depends on it. eig_out needs room for n values and
// modes_out for n * n.
void fgmtrx(int32_t n, bool ir, bool projct, bool stationary, bool converged, double* eig_out, double* modes_out,
            bool raman) {
    // The order n of the Hessian is 3 * nat plus 6 for each fragment; the fragment count is
    // recovered from that below.
    const int nat = INFOA.nat, n3 = 3 * nat;
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const bool input_freq = THERMD.ifreq != 0;
    ANHVIB.nimag = 0;
    if (master) {
        fwrite(iw,
               "(/,10X,56(1H-),/,10X,'NORMAL COORDINATE ANALYSIS IN THE HARMONIC APPROXIMATION',/,10X,56(1H-))");
        boxes(stationary, converged);
    }
    std::vector<double> mass(std::max(nat, 1));
    rams(mass.data(), 0);
    // A NEO run: no projection, no IR intensities, and the centres without mass.
    if (NEO_HESSIAN.on) {
        // Frequencies given in the input keep the ordinary masses; thermo applies the same
        // condition, so its moments of inertia match the total mass found here.
        if (!input_freq) neo_masses(mass.data());
        if (projct) {
            lwrite(iw, "FOR NEO BEST NOT TO DO PROJECTION");
            lwrite(iw, "SETTING PROJCT = .FALSE.");
            // Changes the local argument, so the choice of rigid modes below also takes its
            // unprojected branch.
            projct = false;
        }
        ir = false;
    }
    // Effective fragments: three translations and three rotations each after the atoms, weighted by
    // their masses and inertia tensors.
    const int nf = (n - n3) / 6;
    // w starts with one factor per atomic coordinate, followed by 21 numbers per fragment: three
    // translation factors each from n3 on, and nine each from n3 + 12 nf on for the turns. fp is a
    // packed lower triangle. The max calls keep data() usable when there are no atoms.
    std::vector<double> w(std::max(n3 + 21 * nf, 1)), g(std::max(n, 1)), f(size_t(n) * n), fp(size_t(n) * (n + 1) / 2);
    if (!input_freq) {
        if (nat > 0) daread(IOFILE.idaf, IOFILE.dir(), g.data(), n3, 3, 0);
        daread(IOFILE.idaf, IOFILE.dir(), f.data(), int64_t(n) * n, 4, 0);
        // The centres are folded in before hesmas, since the elimination is meant for unweighted
        // force constants. With relax set the step is skipped.
        if (NEO_HESSIAN.on && !NEO_HESSIAN.relax) fold_centres(f.data(), n);
        for (int a = 1; a <= nat && NEO_HESSIAN.on; ++a)
            if (NEO_HESSIAN.is_centre(a))
                for (int k = 0; k < 3; ++k) g[3 * (a - 1) + k] = 0;
        // The table is left out for a run that has fragments and no basis functions.
        if (master && !(nf > 0 && INFOA.num == 0)) {
            fwrite(iw, "(/,10X,'ATOMIC WEIGHTS (AMU)',/)");
            for (int i = 1; i <= nat; ++i) fwrite(iw, "(I5,5X,A8,A2,F15.5)", i, atom_name8(i), atom_name2(i), mass[i - 1]);
        }
        // The weight is 1 / sqrt(mass), 0.25 for a mass of 16. A massless centre gets 1 in place
        // of a division by zero, which also keeps the later divisions by the weight finite.
        for (int i = 0; i < nat; ++i)
            for (int k = 0; k < 3; ++k) w[3 * i + k] = mass[i] > 0 ? 1.0 / std::sqrt(mass[i]) : 1.0;
        fragment_mass_factors(w.data() + n3, nf, true);
        for (int k = 0; k < n3; ++k) g[k] *= w[k];
        if (nf > 0) {
            // Force and torque of each fragment are laid out like its six Hessian rows. The atom
            // part stays zero here, because the atoms' entries of g have just been weighted
            // directly.
            std::vector<double> ft(n, 0.0);
            for (int k = 1; k <= nf; ++k)
                for (int a = 0; a < 3; ++a) {
                    ft[n3 + 6 * (k - 1) + a] = FGRAD.force[k][a];
                    ft[n3 + 6 * (k - 1) + 3 + a] = FGRAD.torq[k][a];
                }
            efgrdm(n3, 6 * nf, nf, ft.data(), w.data(), g.data(), 0);
        }
        // fp receives the packed weighted matrix that is diagonalised; the projected branch
        // overwrites it with its own.
        hesmas(n3, n - n3, nf, f.data(), w.data(), fp.data(), 0);
    } else if (nf > 0) {
        // Input frequencies need no weighted Hessian, but the fragment masses and frames below are
        // still derived from these factors.
        fragment_mass_factors(w.data() + n3, nf, false);
    }
    // x has a place for each atom and then for each fragment centre, the order in which the
    // Sayvetz sums walk through them.
    std::vector<double> c(std::max(n3, 1)), x(std::max(3 * (nat + nf), 1));
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) c[3 * (i - 1) + k] = INFOA.c[i][k];
    // The fragments' masses and centres, and the inertia tensors the mass factors came from.
    std::vector<double> fmass, fcentre, fragin;
    fragment_frames(w.data() + n3, nf, fmass, fcentre, fragin);
    double total = 0, centre[3];
    cenmas(nat, nf, c.data(), x.data(), total, centre, mass.data(), fmass.data(), fcentre.data());
    // thermo takes the translational partition function from this total, so it must be set before
    // that call.
    ANHVIB.totm = total;
    const bool linear = nf == 0 && is_linear(mass);

    // Mode m fills q from m * n on. ts and rs keep three Sayvetz components per mode, tt and rt
    // their lengths.
    std::vector<double> eig(n), q(size_t(n) * n), redm(n), inten(n), ts(3 * size_t(n)), rs(3 * size_t(n)), tt(n),
        rt(n);
    int nneg = 0;
    if (!input_freq) {
        if (projct) {
            std::vector<double> p(size_t(n) * n), t(size_t(n) * n);
            prjfc(!stationary, EFLDC.ifield == 0, total, f.data(), g.data(), x.data(), w.data(),
                  nf > 0 ? fragin.data() : nullptr, p.data(), t.data(), nat, n3, n);
            // Packs the lower triangle of the projected matrix row by row, element (i, j) landing
            // at i(i+1)/2 + j. f is read back here because prjfc has worked on it in place.
            size_t ij = 0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j) fp[ij++] = f[i + size_t(j) * n];
        }
        std::vector<double> wrk(8 * size_t(n) + 8);
        std::vector<int> iwrk(n + 1);
        int ierr = 0;
        // What follows relies on ascending eigenvalues: the negative ones must come first for the
        // pairing with mode nrigid + i and for the imaginary mark in the table.
        gldiag(n, n, n, fp.data(), wrk.data(), eig.data(), q.data(), ierr, iwrk.data());
        if (ierr != 0) abrt();
        stfase(q.data(), n, n, n);
        // Sayvetz conditions of every mode, on the mass-weighted vectors.
        for (int m = 0; m < n; ++m) {
            // These sums need the normalised mass-weighted vectors, so they must be finished
            // before the next loop rescales q.
            const double* v = &q[size_t(m) * n];
            double t3[3] = {0, 0, 0}, r3[3] = {0, 0, 0};
            // Atoms, then each fragment's centre with its translations, and its own turn.
            for (int a = 0; a < nat + nf; ++a) {
                // Atoms take three rows each, fragments six, of which the first three are the
                // translation. The weights of a fragment's translation are stored three apart,
                // hence the separate pointer.
                const int k0 = a < nat ? 3 * a : n3 + 6 * (a - nat);
                const double* wk = a < nat ? &w[3 * a] : &w[n3 + 3 * (a - nat)];
                // Dividing by 1 / sqrt(mass) multiplies by sqrt(mass), so the sum is mass times
                // displacement. A component of 0.5 on a mass of 16 adds 2. For a pure vibration
                // the total vanishes.
                for (int k = 0; k < 3; ++k) t3[k] += v[k0 + k] / wk[k];
                for (int k = 0; k < 3; ++k) {
                    const int b = (k + 1) % 3, d = (k + 2) % 3;
                    // Component k of the cross product x x v, here without the division by the
                    // weight that the translation sum has.
                    r3[k] += x[3 * a + b] * v[k0 + d] - x[3 * a + d] * v[k0 + b];
                }
            }
            for (int fr = 0; fr < nf; ++fr) {
                // Adds each fragment's own turn to the turn of its centre about the common origin,
                // using the nine factors stored after the first twelve per fragment.
                const double* root = &w[n3 + 12 * nf + 9 * fr];
                for (int k = 0; k < 3; ++k)
                    for (int j = 0; j < 3; ++j) r3[k] += v[n3 + 6 * fr + 3 + j] * root[j + 3 * k];
            }
            for (int k = 0; k < 3; ++k) ts[3 * size_t(m) + k] = t3[k], rs[3 * size_t(m) + k] = r3[k];
            // The lengths do not depend on the axes, which makes them usable for telling rigid
            // modes from vibrations below.
            tt[m] = std::sqrt(t3[0] * t3[0] + t3[1] * t3[1] + t3[2] * t3[2]);
            rt[m] = std::sqrt(r3[0] * r3[0] + r3[1] * r3[1] + r3[2] * r3[2]);
        }
        for (int m = 0; m < n; ++m) {
            double* v = &q[size_t(m) * n];
            // Multiplying by the weight turns the normalised eigenvector into Cartesian
            // displacements, the form that the intensities, the table and modes_out use.
            for (int k = 0; k < n3; ++k) v[k] *= w[k];
            // The fragments' parts become translations of their centres and turns (rad).
            if (nf > 0) efgrdm(n3, 6 * nf, nf, v, w.data(), v, 0);
            double s = 0;
            for (int k = 0; k < n; ++k) s += v[k] * v[k];
            // The reduced mass is the inverse squared length of the displacement vector. Motion of
            // a single atom of mass 16 has components of total length 0.25, so 1 / 0.0625 = 16. A
            // zero vector reports 0.
            redm[m] = s > 0 ? 1.0 / s : 0.0;
            if (eig[m] < 0) ++nneg;
        }
    }

    // Translations and rotations.
    int nrigid = linear ? 5 : 6;
    if (!input_freq) {
        // The charge is cut to an integer, so anything below 1 counts as zero. A nonlinear
        // molecule with one such centre has 6 + 3 = 9 modes set aside.
        for (int i = 1; i <= nat; ++i)
            if (int(INFOA.zan[i]) == 0) nrigid += 3;
        // Projection at a nonstationary point takes out one direction more, which leaves one more
        // near-zero mode.
        if (projct && !stationary) nrigid += 1;
    }
    ANHVIB.nrigid = nrigid;
    // Number, counted from 1, of the last mode taken as rigid. The window of nrigid modes starts
    // at the lowest one and moves up by one for each negative mode accepted as a vibration.
    int last = nrigid;
    if (!input_freq) {
        for (int i = 1; i <= nneg; ++i) {
            // If negative mode i is a real vibration, the rigid window must reach up to mode k
            // instead. With nrigid = 6, mode 1 is weighed against mode 7; if mode 1 wins, modes 2
            // to 7 are rigid and mode 1 is imaginary.
            const int k = nrigid + i;
            if (k > n) break;
            const double li = std::abs(eig[i - 1]), lk = std::abs(eig[k - 1]);
            // Projected rigid modes have eigenvalues near zero, so size alone decides, and the
            // loop goes on to the next negative mode whichever way it falls.
            if (projct) {
                if (lk < li) ++last;
                continue;
            }
            // Three votes for mode i being the vibration: larger eigenvalue in magnitude, less
            // rotation, and less translation, the last two by a margin of 0.01. Three votes shift
            // the window silently and two shift it with a warning.
            const int score = (lk < li ? 1 : 0) + (rt[i - 1] + 0.01 < rt[k - 1] ? 1 : 0) +
                              (tt[i - 1] + 0.01 < tt[k - 1] ? 1 : 0);
            if (score >= 2) ++last;
            const char* warn =
                "(/,1X,'* * * WARNING, MODE',I2,' HAS BEEN CHOSEN AS A ','VIBRATION',/,10X,'WHILE MODE',I2,' IS "
                "ASSUMED TO BE A TRANSLATION/ROTATION.',/,1X,'PLEASE VERIFY THE PROGRAM''S DECISION MANUALLY!',/)";
            if (master && score == 2) fwrite(iw, warn, i, k);
            // One vote keeps mode i rigid and warns with the roles exchanged. The search ends
            // here, since later negative modes are smaller in magnitude.
            if (score == 1) {
                if (master) fwrite(iw, warn, k, i);
                break;
            }
            if (score < 2) break;
        }
        // The shift of the window equals the number of imaginary vibrations: last = 7 with nrigid
        // = 6 gives one. thermo starts at lastrg + 1 and so skips them along with the rigid modes.
        ANHVIB.nimag = last - nrigid;
        ANHVIB.lastrg = last;
        if (master && NEO_HESSIAN.on && NEO_HESSIAN.relax)
            fwrite(iw, "(/,1X,'NEO QM NUCLEI ARE EXCLUDED FROM THE VIB ANALYSIS',/,1X,'AS BY DEFINITION THEIR MODES "
                       "HAVE ZERO FREQUENCIES.',/,1X,'KORVID ALSO TREATS THEM AS FROZEN COODINATES.')");
        if (master)
            fwrite(iw, "(/,1X,'MODES',I2,' TO',I2,' ARE TAKEN AS ROTATIONS',' AND TRANSLATIONS.')",
                   ANHVIB.nimag + 1, last);
    } else {
        // An input list holds vibrations without rigid modes, n3 - nrigid of them, with imaginary
        // ones given as negative numbers. Setting lastrg to their count makes thermo skip just
        // those, provided they stand first in the list. Three atoms in a bent molecule have 9 - 6
        // = 3 entries.
        int cnt = 0;
        for (int i = 1; i <= n3 - nrigid; ++i)
            if (THERMD.freq[i] < 0) ++cnt;
        ANHVIB.nimag = cnt;
        ANHVIB.lastrg = cnt;
    }

    // Frozen coordinates of a partial Hessian: their count, and which modes they leave behind.
    {
        // All six coordinates of a fragment count as frozen here. thermo counts again over the
        // atoms alone and adds the fragments separately.
        int nfz = 6 * nf;
        for (int i = 1; i <= n3; ++i)
            if (FROZNC.ifreez[i] != 0) ++nfz;
        FROZNC.nfrz = nfz;
        const bool hessian_run = RUNOPT.runtyp == "HESSIAN" || RUNOPT.runtyp == "VSCF";
        const int l = ANHVIB.lastrg;
        if (master && hessian_run && nfz > 5) {
            // With 9 frozen coordinates and l = 6, modes 7 to 9 are internal to the frozen part,
            // 10 to 12 move it against the rest, and 7 to 12 are left out of the energies. Below 9
            // there is no internal group to report.
            if (nfz < 9)
                fwrite(
                    iw,
                    "(/,1X,'MODES',I3,' TO',I3,' ARE RELATIVE ','VIBRATIONS ','BETWEEN FROZEN AND UNFROZEN ATOMS.',/,"
                    "1X,'MODES',I3,' TO',I3,' DO NOT CONTRIBUTE TO ','VIBRATIONAL ','ENERGIES AND PARTITION "
                    "FUNCTION.',/)",
                    l + 1, l + nfz - 3, l + 1, l + nfz - 3);
            else
                fwrite(
                    iw,
                    "(/,1X,'MODES',I3,' TO',I3,' ARE INTERNAL ','VIBRATIONS ','OF FROZEN ATOMS AND FRAGMENTS.',/,1X,"
                    "'MODES',I3,' TO',I3,' ARE RELATIVE ','VIBRATIONS ','BETWEEN FROZEN AND UNFROZEN ATOMS.',/,1X,"
                    "'MODES',I3,' TO',I3,' DO NOT CONTRIBUTE TO ','VIBRATIONAL PARTITION FUNCTION',' AND ENERGY.',/)",
                    l + 1, l + nfz - 6, l + nfz - 5, l + nfz - 3, l + 1, l + nfz - 3);
        }
    }

    // The modes over the internal coordinates.
    if (!input_freq && VBDCMP.decomp != 0 && ZMAT.nvar > 0 && !(RUNOPT.exetyp == "CHECK"))
        decvib(q.data(), eig.data(), n, kToWavenumber2, THERMD.sclfac, ANHVIB.nimag + 1, ANHVIB.lastrg);

    if (!input_freq) {
        std::vector<double> nu(n);
        for (int m = 0; m < n; ++m) {
            // The sign is lost here, so an imaginary mode is stored as a positive number and is
            // recognised later by its position below nimag. The copy in THERMD.freq counts from 1
            // and is what thermo reads.
            nu[m] = std::sqrt(std::abs(eig[m] * kToWavenumber2));
            THERMD.freq[m + 1] = nu[m];
        }
        if (ir) {
            // Three dipole derivatives per coordinate. They are contracted with the displacements
            // in q, which already carry the mass factors, and the squares of the three components
            // are summed.
            std::vector<double> dd(3 * size_t(n));
            daread(IOFILE.idaf, IOFILE.dir(), dd.data(), 3 * int64_t(n), 34, 0);
            for (int m = 0; m < n; ++m) {
                double s = 0;
                for (int a = 0; a < 3; ++a) {
                    double d = 0;
                    for (int k = 0; k < n; ++k) d += q[size_t(m) * n + k] * dd[3 * size_t(k) + a];
                    s += d * d;
                }
                inten[m] = s;
            }
        }
        // Raman activities and depolarisations from the polarizability derivatives (bohr**2 to
        // angstrom**2), projected on each mode.
        std::vector<double> activity(n, 0.0), depol(n, 0.0);
        if (raman) {
            std::vector<double> pd(6 * size_t(n));
            daread(IOFILE.idaf, IOFILE.dir(), pd.data(), 6 * int64_t(n), 249, 0);
            for (double& v : pd) v *= 0.28002856111321306;
            for (int m = 0; m < n; ++m) {
                double a[6] = {0, 0, 0, 0, 0, 0};
                for (int c = 0; c < 6; ++c)
                    for (int k = 0; k < n; ++k) a[c] += q[size_t(m) * n + k] * pd[6 * size_t(k) + c];
                // The six components are stored as a packed lower triangle: xx, xy, yy, xz, yz,
                // zz.
                const double xx = a[0], xy = a[1], yy = a[2], xz = a[3], yz = a[4], zz = a[5];
                // al is the mean polarizability derivative and g2 the squared anisotropy. With xx
                // = 1 alone, al = 1/3 and g2 = 1, so the activity is 5 + 7 = 12 and the
                // depolarisation 3 / 9 = 0.333. Three equal diagonal elements give 45 and 0.
                const double al = (xx + yy + zz) / 3;
                const double g2 = 0.5 * ((xx - yy) * (xx - yy) + (yy - zz) * (yy - zz) + (zz - xx) * (zz - xx) +
                                         6 * (xy * xy + xz * xz + yz * yz));
                activity[m] = 45 * al * al + 7 * g2;
                const double den = 45 * al * al + 4 * g2;
                // A mode that leaves the polarizability unchanged has a zero denominator and
                // reports 0.
                depol[m] = den > 0 ? 3 * g2 / den : 0.0;
            }
        }
        if (master) {
            fwrite(iw,
                   "(/,5X,'FREQUENCIES IN CM**-1, IR INTENSITIES IN DEBYE**2/','AMU-ANGSTROM**2,',/,5X,'REDUCED "
                   "MASSES IN AMU.')");
            if (raman) fwrite(iw, "(5X,'RAMAN INTENSITIES IN ANGSTROM**4/AMU,',' DEPOLARIZATIONS ARE DIMENSIONLESS')");
            boxes(stationary, converged);
            // Nine columns is the most that the formats below can take on one line.
            const int per = OUTPUT.nprint == 6 ? 9 : 5;
            static const char* xyz[3] = {"   X", "   Y", "   Z"};
            for (int m0 = 0; m0 < n; m0 += per) {
                // m1 is the last mode of the block, included. Twelve modes at five per block print
                // as 1-5, 6-10 and 11-12.
                const int m1 = std::min(n, m0 + per) - 1;
                fwrite(iw, "(1X)");
                std::vector<int32_t> num;
                for (int m = m0; m <= m1; ++m) num.push_back(m + 1);
                fwrite(iw, "(20X,9(4X,I3,5X))", num);
                std::string fl;
                // The imaginary mark follows the choice made above and not the sign of the
                // eigenvalue, so a rigid mode with a small negative eigenvalue prints without it.
                for (int m = m0; m <= m1; ++m) fl += fformat("(F10.2,A2)", {nu[m], m < ANHVIB.nimag ? " I" : "  "});
                fwrite(iw, "(1X,'      FREQUENCY:',3X,A)", fl);
                fwrite(iw, "(1X,'   REDUCED MASS:',3X,A)", columns("(F10.5,2X)", redm, m0, m1));
                if (ir) fwrite(iw, "(1X,'   IR INTENSITY:',3X,A)", columns("(F10.5,2X)", inten, m0, m1));
                if (raman) {
                    fwrite(iw, "(1X,'RAMAN INTENSITY:',3X,A)", columns("(F10.3,2X)", activity, m0, m1));
                    fwrite(iw, "(1X,' DEPOLARIZATION:',3X,A)", columns("(F10.3,2X)", depol, m0, m1));
                }
                fwrite(iw, "(1X)");
                for (int a = 1; a <= nat; ++a)
                    for (int k = 0; k < 3; ++k) {
                        std::vector<double> v;
                        for (int m = m0; m <= m1; ++m) v.push_back(q[size_t(m) * n + 3 * (a - 1) + k]);
                        if (k == 0)
                            fwrite(iw, "(I3,3X,A8,A2,A4,9F12.8)", a, atom_name8(a), atom_name2(a), xyz[k], v);
                        else
                            fwrite(iw, "(16X,A4,9F12.8)", xyz[k], v);
                    }
                // Each massive fragment point moves by t + theta x (p - R).
                for (int fr = 1, pt = 0, num = nat; fr <= nf; ++fr)
                    for (int j = 0; j < FRGINF.n_mult_pts[fr]; ++j) {
                        // pk advances over massless points too, because it indexes the arrays of
                        // all fragment points. num advances for printed points alone and carries
                        // on from the last atom.
                        const int pk = ++pt;
                        if (!(FRGMSS.mult_mass[pk] > 0)) continue;
                        ++num;
                        const auto d3 = point_motion(q, n, n3, fr, pk, m0, m1);
                        for (int k = 0; k < 3; ++k) {
                            if (k == 0)
                                fwrite(iw, "(I3,I3,2X,A8,A4,9F12.8)", num, fr, EFMULT.mult_name[pk], xyz[k], d3[k]);
                            else
                                fwrite(iw, "(16X,A4,9F12.8)", xyz[k], d3[k]);
                        }
                    }
                fwrite(iw, "(1X)");
                for (int pass = 0; pass < 2; ++pass) {
                    // The first pass prints the translational sums, the second the rotational
                    // ones, each closed by its length.
                    const std::vector<double>& sv = pass == 0 ? ts : rs;
                    for (int k = 0; k < 3; ++k) {
                        std::vector<double> v;
                        for (int m = m0; m <= m1; ++m) v.push_back(sv[3 * size_t(m) + k]);
                        if (k == 0)
                            fwrite(iw, pass == 0 ? "(16H TRANS. SAYVETZ ,A4,9F12.8)" : "(16H   ROT. SAYVETZ ,A4,9F12.8)",
                                   xyz[k], v);
                        else
                            fwrite(iw, "(16X,A4,9F12.8)", xyz[k], v);
                    }
                    std::vector<double> v;
                    for (int m = m0; m <= m1; ++m) v.push_back(pass == 0 ? tt[m] : rt[m]);
                    fwrite(iw, "(15X,5HTOTAL,9F12.8)", v);
                    if (pass == 0) fwrite(iw, "(1X)");
                }
            }
            fwrite(iw, "(/,1X,'REFERENCE ON SAYVETZ CONDITIONS - A. SAYVETZ, J.CHEM.PHYS. 7, 383-389(1939).')");
            fwrite(iw,
                   "(/,1X,'NOTE - THE MODES J,K ARE ORTHONORMALIZED',' ACCORDING TO',/,1X,'SUM ON I   M(I) * "
                   "(X(I,J)*X(I,K) + Y(I,J)*','Y(I,K) + Z(I,J)*Z(I,K)) = DELTA(J,K)')");
            const int ip = IOFILE.ip;
            fwrite(ip, "('----- START OF NORMAL MODES FOR -PLOVAK- PROGRAM -----')");
            fwrite(ip, "('ATOMIC MASSES')");
            {
                // The punched masses have the order of the displacements below: atoms, then the
                // fragment points with mass. Both loops must skip the same points or masses and
                // motions no longer match.
                std::vector<double> pc, pm;
                massive_points(mass, pc, pm, true);
                fwrite(ip, "(5F12.5)", nf > 0 ? pm : std::vector<double>(mass.begin(), mass.begin() + nat));
            }
            for (int m = 0; m < n; ++m) {
                fwrite(ip, "('MODE',I5,'   FREQUENCY=',F10.5,' (CM**-1)')", m + 1, nu[m]);
                if (nat > 0)
                    fwrite(ip, "(1P,3E17.9)", std::vector<double>(q.begin() + size_t(m) * n, q.begin() + size_t(m) * n + n3));
                for (int fr = 1, pt = 0; fr <= nf; ++fr)
                    for (int j = 0; j < FRGINF.n_mult_pts[fr]; ++j) {
                        const int pk = ++pt;
                        if (!(FRGMSS.mult_mass[pk] > 0)) continue;
                        const auto d3 = point_motion(q, n, n3, fr, pk, m, m);
                        // One mode is asked for, so each component holds a single value.
                        fwrite(ip, "(1P,3E17.9)", d3[0][0], d3[1][0], d3[2][0]);
                    }
            }
            fwrite(ip, "('----- END OF NORMAL MODES FOR -PLOVAK- PROGRAM -----')");
        }
        // Raw eigenvalues, negative ones included, and Cartesian displacements, mode after mode; a
        // null pointer skips the copy.
        if (eig_out) std::copy(eig.begin(), eig.end(), eig_out);
        if (modes_out) std::copy(q.begin(), q.end(), modes_out);
    }
    // Set just for the length of this call. A call to thermo from elsewhere then sees no fragments
    // and works with the atoms alone.
    analysis_fragments = nf;
    thermo();
    analysis_fragments = 0;
    if (!input_freq && master) boxes(stationary, converged);
}

// Sums the electronic, translational, rotational and vibrational parts for each temperature.
// Frequencies come from THERMD.freq, or from fanh when anh is nonzero. The total mass and the mode
// limits are read from ANHVIB, which fgmtrx must have filled first.
void thermo(int32_t anh, double zpe_anh, const double* fanh, int32_t nanh) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int nat = INFOA.nat;
    constexpr double R = 8.31440869379, kB = 1.380662e-23, amu = 1.6605654723603032e-27, two_h2 = 4.555164460011699e+66,
                     hg = 8.28272e-44, ib_si = 4.6543201471703097e-48, ib_rot = 4.650057598593386e-25,
                     eight_h2 = 1.8220657840046795e+44, hc = 1.9864775901806078e-23, pres = 101325.0,
                     cm_h = 4.55633590401805e-06, h_kcal = 627.51, kcal_kj = 4.184, kj_kcal = 0.2390057361376673;
    const double pi = std::acos(-1.0);

    int first = ANHVIB.lastrg + 1;
    // Effective fragments add their rigid-body coordinates and their massive points.
    const int nfrg = analysis_fragments;
    // After a Hessian analysis the list includes the rigid modes, so it runs to the full count; an
    // input list is shorter by nrigid. A bent triatomic uses modes 7 to 9 in the first case and 1
    // to 3 in the second.
    int last = 3 * nat + 6 * nfrg - (THERMD.ifreq != 0 ? ANHVIB.nrigid : 0);
    // A lone atom has neither rotation nor vibration, so that whole block is skipped and the
    // neutral values set for it stand.
    const bool single = nat == 1 && nfrg == 0;
    // A copy, so that anharmonic values can replace it without changing THERMD.freq.
    std::vector<double> nu(THERMD.freq.begin(), THERMD.freq.end());
    if (anh != 0) {
        first = 1, last = nanh;
        // nu counts from 1 while fanh counts from 0, hence the extra element.
        if (int(nu.size()) < nanh + 1) nu.resize(nanh + 1);
        for (int i = 1; i <= nanh; ++i) nu[i] = fanh[i - 1];
    }
    // The modes a partial Hessian leaves to its frozen atoms make no contribution.
    const bool partial = FROZNC.ifreez[1] != 0 && (RUNOPT.runtyp == "HESSIAN" || RUNOPT.runtyp == "VSCF");
    {
        int nf = 0;
        for (int i = 1; i <= 3 * nat; ++i)
            if (FROZNC.ifreez[i] != 0) ++nf;
        FROZNC.nfrz = nf;
        // Skips the same modes that fgmtrx announces as not contributing: 9 frozen coordinates
        // after lastrg = 6 move the start from 7 to 13.
        if (nf != 0) first += nf - 3;
        if (partial) first += 6 * nfrg;
    }

    std::vector<double> mass(std::max(nat, 1));
    rams(mass.data(), 0);
    if (NEO_HESSIAN.on && THERMD.ifreq == 0) neo_masses(mass.data());
    for (int it = 1; it <= THERMD.ntemp; ++it) {
        const double t = THERMD.temp[it];
        // A scale factor other than 1 prints everything twice, unscaled first and scaled second.
        const int passes = THERMD.sclfac != 1.0 ? 2 : 1;
        for (int pass = 1; pass <= passes; ++pass) {
            const double scale = passes == 2 && pass == 1 ? 1.0 : THERMD.sclfac;
            if (master) {
                if (anh != 0)
                    fwrite(iw,
                           "(/,5X,31(1H-),/,5X,'THERMOCHEMISTRY AT T=',F8.2,' K',/,5X,31(1H-),/,/,1X,'USING IDEAL GAS, "
                           "RIGID ROTOR, ANHARMONIC',' APPROXIMATIONS.',/,1X,'P=',1P,E13.5,' PASCAL.')",
                           t, pres);
                else
                    fwrite(iw,
                           "(/,5X,31(1H-),/,5X,'THERMOCHEMISTRY AT T=',F8.2,' K',/,5X,31(1H-),/,/,1X,'USING IDEAL GAS, "
                           "RIGID ROTOR, HARMONIC NORMAL MODE',' APPROXIMATIONS.',/,1X,'P=',1P,E13.5,' PASCAL.')",
                           t, pres);
                fwrite(iw, "(1X,'ALL FREQUENCIES ARE SCALED BY',2X,F8.5)", scale);
                if (partial)
                    fwrite(iw,
                           "(/,/,1X,'PARTIAL HESSIAN ANALYSIS HAS BEEN DONE. ','FROZEN ATOMS AND FRAGMENTS',/,1X,'MAKE "
                           "NO CONTRIBUTION TO ZERO POINT ENERGY, ','VIBRATIONAL PARTITION FUNCTION',/,1X,'AND "
                           "THERMOCHEMICAL FUNCTIONS. BUT THEY STILL CONTRIBUTE ','TO TRANSLATIONAL',/,1X,'AND "
                           "ROTATIONAL ENERGIES AND PARTITION',' FUNCTIONS AS IF THEY WERE UNFROZEN.',/,/)");
            }
            // Parts: electronic, translational, rotational, vibrational.
            double q[4], lnq[4], e[4], h[4], g[4], cv[4], cp[4], s[4];
            // The electronic partition function is the spin multiplicity alone, with no excited
            // states. A triplet has ln 3 = 1.0986 and an entropy of about 9.13 J/mol-K.
            const double qe = INFOA.mul;
            lnq[0] = std::log(qe), q[0] = qe, s[0] = R * lnq[0], e[0] = h[0] = cv[0] = cp[0] = 0, g[0] = -R * t * lnq[0];
            const double m = ANHVIB.totm * amu;
            // Partition functions in logarithms: at a tiny temperature their powers of T underflow.
            lnq[1] = 1.5 * (std::log(pi * m * kB * two_h2) + std::log(t)) + std::log(kB / pres) + std::log(t);
            q[1] = std::exp(lnq[1]);
            // H exceeds E by RT, the pressure-volume term, which is counted in the translational
            // part alone. At 298.15 K E is about 3718 J/mol and H about 6197.
            e[1] = 1.5 * R * t, h[1] = 2.5 * R * t, cv[1] = 1.5 * R, cp[1] = 2.5 * R, s[1] = R * (lnq[1] + 2.5);
            g[1] = h[1] - t * s[1];
            double zpe_h = 0, zpe_cm = 0, zpe_kcal = 0, zpe_kj = 0, eth = 0;
            // Factors of 1 and terms of 0, so that the totals hold for a single atom as well.
            for (int k = 2; k < 4; ++k) q[k] = 1, lnq[k] = 0, e[k] = h[k] = g[k] = cv[k] = cp[k] = s[k] = 0;
            std::vector<double> si;
            if (!single) {
                double sigma = 1;
                // An axis order of 0 is raised to 1; otherwise the symmetry number would be 0 and
                // its logarithm infinite.
                const int naxis = std::max(SYMMOL.naxis, 1);
                const std::string gname = [&] {
                    std::string v(SYMMOL.group.str());
                    while (!v.empty() && v.back() == ' ') v.pop_back();
                    return v;
                }();
                // The symmetry number counts proper rotations: CNV with a twofold axis gives 2,
                // DNH with a sixfold axis 12. Names not listed keep 1, and a linear molecule
                // replaces the value below.
                if (gname == "C1" || gname == "CS" || gname == "CI") sigma = 1;
                else if (gname == "CN" || gname == "S2N" || gname == "CNH" || gname == "CNV") sigma = naxis;
                else if (gname == "DN" || gname == "DNH" || gname == "DND") sigma = 2 * naxis;
                else if (gname == "T" || gname == "TH" || gname == "TD") sigma = 12;
                else if (gname == "O" || gname == "OH") sigma = 24;
                std::vector<double> c, pm;
                massive_points(mass, c, pm, nfrg > 0);
                std::vector<double> xc(c.size());
                double mom[3];
                inrtia(c.data(), xc.data(), pm.data(), mom, int(pm.size()));
                const bool linear = mom[0] < 0.001;
                if (linear) {
                    // For a linear molecule the atoms decide instead of the group name. The number
                    // is 2 when some atom of equal mass sits opposite the first one through the
                    // centre of mass: N2 has 2, CO has 1, and N2 with two different isotopes has
                    // 1.
                    sigma = 1.0;
                    for (int i = 2; i <= nat; ++i) {
                        bool inv = mass[i - 1] == mass[0];
                        for (int k = 0; k < 3; ++k)
                            if (std::abs(xc[3 * (i - 1) + k] + xc[k]) >= 0.001) inv = false;
                        if (inv) sigma = 2.0;
                    }
                }
                double b[3];
                // A vanishing moment would give an infinite constant and is printed as 0.
                for (int k = 0; k < 3; ++k) b[k] = mom[k] > 0.001 ? (hg / (pi * pi)) / (mom[k] * ib_si) : 0.0;
                if (master) {
                    fwrite(iw,
                           "(1X,'THE MOMENTS OF INERTIA ARE (IN AMU*BOHR**2)',/,1X,3F12.5,/,1X,'THE ROTATIONAL "
                           "SYMMETRY NUMBER IS',F5.1)",
                           mom[0], mom[1], mom[2], sigma);
                    fwrite(iw, "(1X,'THE ROTATIONAL CONSTANTS ARE (IN GHZ)',/,1X,3F12.5)", b[0], b[1], b[2]);
                }
                if (!linear) {
                    const double la = std::log(pi * pi * kB * eight_h2) + std::log(t);
                    // Half the sum of logarithms stands for the square root of the product of
                    // three moments, each with its own factor exp(la). Three rotational degrees of
                    // freedom give 3/2 RT.
                    lnq[2] = 0.5 * (std::log(pi) + std::log(mom[0] * ib_rot) + std::log(mom[1] * ib_rot) +
                                    std::log(mom[2] * ib_rot) + 3 * la) -
                             std::log(sigma);
                    q[2] = std::exp(lnq[2]);
                    e[2] = h[2] = 1.5 * R * t, cv[2] = cp[2] = 1.5 * R, s[2] = R * (lnq[2] + 1.5);
                } else {
                    // A linear molecule turns about two equal axes, so one moment enters without a
                    // root and the energy is RT.
                    lnq[2] =
                        std::log(mom[2] * ib_rot) + std::log(pi * pi * kB * eight_h2) + std::log(t) - std::log(sigma);
                    q[2] = std::exp(lnq[2]);
                    e[2] = h[2] = R * t, cv[2] = cp[2] = R, s[2] = R * (lnq[2] + 1.0);
                }
                g[2] = h[2] - t * s[2];
                if (master && ANHVIB.nimag > 0)
                    fwrite(iw,
                           "(1X,I3,' IMAGINARY FREQUENCY VIBRATION(S) IS(ARE) EXCLUDED',/,5X,'FROM THE FOLLOWING "
                           "THERMOCHEMICAL ANALYSIS.')",
                           ANHVIB.nimag);
                for (int i = first; i <= last; ++i) zpe_cm += nu[i];
                zpe_cm *= 0.5 * scale;
                // The anharmonic value replaces the half sum of the frequencies as it was passed
                // in.
                if (anh != 0) zpe_cm = zpe_anh;
                // 1000 cm**-1 becomes 0.004556 hartree, 2.859 kcal/mol and 11.963 kJ/mol.
                zpe_h = zpe_cm * cm_h, zpe_kcal = zpe_h * h_kcal, zpe_kj = zpe_kcal * kcal_kj;
                if (master)
                    fwrite(iw,
                           anh != 0 ? "(1X,'THE ANHARMONIC ZERO POINT ENERGY IS (SCALED BY',F8.3,')',/,1X,F15.6,' "
                                      "HARTREE/MOLECULE',1X,F15.6,' CM**-1/MOLECULE ',/,1X,F15.6,' KCAL/MOL        ',"
                                      "1X,F15.6,' KJ/MOL')"
                                    : "(1X,'THE HARMONIC ZERO POINT ENERGY IS (SCALED BY',F8.3,')',/,1X,F15.6,' "
                                      "HARTREE/MOLECULE',1X,F15.6,' CM**-1/MOLECULE ',/,1X,F15.6,' KCAL/MOL        ',"
                                      "1X,F15.6,' KJ/MOL')",
                           scale, zpe_h, zpe_cm, zpe_kcal, zpe_kj);
                double qv = 1, cvv = 0, sv = 0;
                for (int i = first; i <= last; ++i) {
                    // A zero frequency would make 1 - emu zero and the partition function
                    // infinite, so the run stops. The stop is outside the master test and reaches
                    // every process.
                    if (nu[i] == 0.0) {
                        if (master) fwrite(iw, "(1X,'FREQUENCY NUMBER',I4,' IS UNEXPECTEDLY ZERO!')", i);
                        abrt();
                    }
                    // The vibrational quantum over kT: 1000 cm**-1 at 298.15 K gives about 4.83.
                    const double u = scale * nu[i] * hc / (kB * t);
                    // exp(u) is replaced by 1e35 from u = 80 on, which keeps its square within
                    // range; the terms divided by it are negligible there.
                    const double eu = u < 80 ? std::exp(u) : 1e35, emu = std::exp(-u);
                    // Levels are counted from the lowest vibrational state, so the zero-point
                    // energy is not in q; it is added to the energy after the loop.
                    qv /= (1 - emu);
                    // A mode far above kT adds nothing; its terms would be 0 times an overflow.
                    const bool frozen_out = u > 700;
                    if (!frozen_out) {
                        eth += R * t * u / (eu - 1);
                        cvv += R * u * u * eu / ((eu - 1) * (eu - 1));
                    }
                    const double s_i = frozen_out ? 0.0 : R * (u / (eu - 1) - std::log(1 - emu));
                    // Stored for modes without a contribution too, so that si[i - first] belongs
                    // to mode i in the entropy table.
                    si.push_back(s_i);
                    sv += s_i;
                }
                q[3] = qv, lnq[3] = std::log(qv);
                // E includes the zero-point energy, changed from kJ to J, while eth holds the
                // thermal part alone. Vibration adds no pressure-volume term, so H equals E and Cp
                // equals Cv.
                e[3] = h[3] = zpe_kj * 1000 + eth, cv[3] = cp[3] = cvv, s[3] = sv, g[3] = e[3] - t * sv;
            }
            double qt = 1, lnqt = 0, et = 0, ht = 0, gt = 0, cvt = 0, cpt = 0, st = 0;
            // Partition functions multiply; their logarithms and the other quantities add.
            for (int k = 0; k < 4; ++k)
                qt *= q[k], lnqt += lnq[k], et += e[k], ht += h[k], gt += g[k], cvt += cv[k], cpt += cp[k], st += s[k];
            static const char* lab[5] = {"ELEC. ", "TRANS.", "ROT.  ", "VIB.  ", "TOT.  "};
            if (master) {
                if (nfrg > 0)
                    fwrite(iw,
                           "(/,1X,'WARNING: THE HESSIAN MATRIX FOR AN EFFECTIVE',' FRAGMENT RUN',/,1X,'DOES NOT "
                           "INCLUDE THE INTERNAL VIBRATIONS OF THE',' FRAGMENTS.',/,1X,'THIS MEANS THE ZERO POINT "
                           "CONTRIBUTIONS OMIT THESE',' FREQUENCIES,',/,1X,'AND IN TURN THE THERMOCHEMICAL "
                           "QUANTITIES OMIT THESE',' TOO.')");
                fwrite(iw, "(/,1X,14X,'Q',15X,'LN Q')");
                for (int k = 0; k < 4; ++k) fwrite(iw, "(1X,A6,1P,E15.5,0P,F15.6)", lab[k], q[k], lnq[k]);
                fwrite(iw, "(1X,A6,1P,E15.5,0P,F15.6)", lab[4], qt, lnqt);
                for (int unit = 0; unit < 2; ++unit) {
                    // Energies are held in J/mol and divided by 1000 for print, while heat
                    // capacities and entropies stay per mole-kelvin. The second round converts the
                    // same numbers to calories.
                    const double f = unit == 0 ? 1.0 : kj_kcal;
                    fwrite(iw, "(/,14X,'E',9X,'H',9X,'G',9X,'CV',8X,'CP',8X,'S')");
                    if (unit == 0)
                        fwrite(iw, "(1X,6X,6A10)", "    KJ/MOL", "    KJ/MOL", "    KJ/MOL", "   J/MOL-K", "   J/MOL-K",
                               "   J/MOL-K");
                    else
                        fwrite(iw, "(1X,6X,6A10)", "  KCAL/MOL", "  KCAL/MOL", "  KCAL/MOL", " CAL/MOL-K", " CAL/MOL-K",
                               " CAL/MOL-K");
                    static const char* row[5] = {"ELEC. ", "TRANS.", "ROT.  ", "VIB.  ", "TOTAL "};
                    for (int k = 0; k < 5; ++k) {
                        const double ee = k < 4 ? e[k] : et, hh = k < 4 ? h[k] : ht, gg = k < 4 ? g[k] : gt,
                                     cc = k < 4 ? cv[k] : cvt, pp = k < 4 ? cp[k] : cpt, ss = k < 4 ? s[k] : st;
                        fwrite(iw, "(1X,A6,6F10.3)", row[k], f * ee / 1000, f * hh / 1000, f * gg / 1000, f * cc,
                               f * pp, f * ss);
                    }
                    // The thermal energy without the zero-point part. It is gathered in the
                    // vibrational loop alone, so it is 0 for a single atom.
                    fwrite(iw, "(1X,'E(T)-E(0) = H(T)-H(0) =',F10.3)", f * eth);
                }
                const double kc = kj_kcal / 1000;
                // Entry 0 is a filler. Entries 1 to 8 hold E and H of the four parts, 9 to 11 the
                // total E, H and G in kcal/mol, and 12 the zero-point energy in hartree. It is set
                // on the master alone and overwritten each round, so the last temperature with the
                // last scale factor remains.
                CXTHRM.v = {0,       e[0] * kc, h[0] * kc, e[1] * kc, h[1] * kc, e[2] * kc, h[2] * kc,
                            e[3] * kc, h[3] * kc, et * kc,   ht * kc,   gt * kc,   zpe_h};
                if (THERMD.prtscn != 0 && !single) {
                    fwrite(iw,
                           "(11X,33(1H-),/,11X,'VIBRATIONAL-ENTROPY DECOMPOSITION',/,11X,33(1H-),/,/,10X,'FREQUENCY',"
                           "3X,'ENTROPY',3X,'%-CONTRIBUTION',/,10X,9(1H-),3X,7(1H-),3X,14(1H-))");
                    for (int i = first; i <= last; ++i) {
                        // The entropies include the scale factor of the current pass, while the
                        // frequency beside them is printed unscaled. The percentage is the share
                        // in the vibrational entropy, not in the total.
                        const double s_i = si[i - first];
                        fwrite(iw, "(11X,F7.2,3X,F7.3,10X,F6.2)", nu[i], s_i * kj_kcal, 100 * s_i / s[3]);
                    }
                    fwrite(iw, "(11X,33(1H-))");
                }
            }
        }
    }
}

}  // namespace korvid
