// The one-electron step of a semi-empirical SCF: the NDDO core Hamiltonian, the two-centre
// integral list, the core-core repulsion and the overlaps derived back from the resonance terms.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/off_forms.h"
#include "semiempirical/semiempirical.h"

namespace korvid {

namespace {

// Turns the current geometry into the matrices the SCF starts from. mpcint refreshes the
// coordinates, lets mhcore fill the core Hamiltonian, integral list and repulsion in one sweep
// over atom pairs, and then has ovrlap recover overlaps from that Hamiltonian. The work is done in
// eV; the Hamiltonian and repulsion are converted to hartree just before they are stored, while
// the two-electron list is written in eV. The order of these steps matters, since ovrlap divides
// by parameters in the unconverted unit.
constexpr double EV_TO_HARTREE = 0.03674896327499705;

inline int64_t ind(int i, int j) {  // packed position, 0-based, of (i, j) counted from 1
    return i >= j ? int64_t(i) * (i - 1) / 2 + j - 1 : int64_t(j) * (j - 1) / 2 + i - 1;
}

// local is the orbital's place within its atom: 0 is s, 1 to 3 are p, 4 and up are d.
double beta_of(int z, int local) { return local == 0 ? BETAS.betas[z] : local < 4 ? BETAS.betap[z] : BETAS.betad[z]; }

// Adds an attraction block (packed s/p order) to atom a's diagonal block; d orbitals take element 1.
void add_block(double* h, int a, const double* e) {
    const int f = MOLKST.nfirst[a], m = MOLKST.nmidle[a], l = MOLKST.nlast[a];
    int k = 0;
    for (int i = f; i <= m; ++i)
        for (int j = f; j <= i; ++j) h[ind(i, j)] += e[k++];
    for (int i = m + 1; i <= l; ++i) h[ind(i, i)] += e[0];
}

}  // namespace

// Fills smat with the resonance integrals of one atom pair, ni's orbitals by row and nj's by
// column. The row stride is 9 whatever the atoms carry, so callers index it as [row * 9 + column].
void h1elec(int ni, int nj, const double* xi, const double* xj, double* smat) {
    for (int k = 0; k < 81; ++k) smat[k] = 0;
    if (ni == 102 || nj == 102) {
        double r2 = 0;
        for (int k = 0; k < 3; ++k) r2 += (xi[k] - xj[k]) * (xi[k] - xj[k]);
        // The limit is on the squared distance: beyond 1.8 angstrom a pair with element 102 keeps
        // a zero block.
        if (r2 > 3.24) return;
    }
    diat(ni, nj, xi, xj, smat);
    const int a = MPCTAB.natorb[ni], b = MPCTAB.natorb[nj];
    const bool nine = a == 9 || b == 9;
    for (int i = 0; i < a; ++i) {
        const double bi = 0.5 * beta_of(ni, i);
        for (int j = 0; j < b; ++j) {
            const double bj = 0.5 * beta_of(nj, j);
            // With a nine-orbital atom the mean of the betas is geometric, otherwise arithmetic.
            // Both betas being negative, the root loses their sign and the minus restores it: for
            // bi = bj = -5 either form gives -10 times the overlap.
            smat[i * 9 + j] = nine ? -2.0 * smat[i * 9 + j] * std::sqrt(bi * bj) : smat[i * 9 + j] * (bi + bj);
        }
    }
}

void mhcore(double* h, double* w, double& enuclr) {
    const Molkst& k = MOLKST;
    const int n = k.norbs;
    std::fill(h, h + int64_t(n) * (n + 1) / 2, 0.0);
    enuclr = 0;
    int64_t kr = 1;
    double smat[81], e1b[10], e2a[10];
    for (int i = 1; i <= k.numat; ++i) {
        const int fi = k.nfirst[i], li = k.nlast[i], ni = k.nat[i];
        // An assignment, so it must precede the pair loop: attraction from other atoms is added to
        // this diagonal afterwards and would be wiped out.
        for (int p = fi; p <= li; ++p) h[ind(p, p)] = MOLORB.uspd[p];
        for (int j = 1; j < i; ++j) {
            const int fj = k.nfirst[j], lj = k.nlast[j], nj = k.nat[j];
            h1elec(ni, nj, MPCGEO.c[i].data(), MPCGEO.c[j].data(), smat);
            for (int p = fi; p <= li; ++p)
                for (int q = fj; q <= lj; ++q) h[ind(p, q)] += smat[(p - fi) * 9 + (q - fj)];
            double enuc = 0;
            // rotate moves kr past the integrals it keeps, so the pair order here fixes the layout
            // of w.
            rotate(ni, nj, MPCGEO.c[i].data(), MPCGEO.c[j].data(), w, kr, e1b, e2a, enuc, 1.0e10);
            enuclr += enuc;
            add_block(h, i, e1b);
            add_block(h, j, e2a);
        }
    }
}

// Writes the diagonal and the two-centre elements only; s must arrive zeroed for the other
// elements within an atom to be zero.
void ovrlap(const double* h, double* s, int /*n*/) {
    const Molkst& k = MOLKST;
    for (int i = 1; i <= k.numat; ++i) {
        const int zi = k.nat[i];
        for (int p = k.nfirst[i]; p <= k.nlast[i]; ++p) {
            const double bp = p == k.nfirst[i] ? BETAS.betas[zi] : BETAS.betap[zi];
            s[ind(p, p)] = 1.0;
            for (int j = 1; j < i; ++j) {
                const int zj = k.nat[j];
                for (int q = k.nfirst[j]; q <= k.nlast[j]; ++q) {
                    const double bq = q == k.nfirst[j] ? BETAS.betas[zj] : BETAS.betap[zj];
                    // Undoes the arithmetic mean of h1elec: an overlap of 0.2 with betas -20 and
                    // -10 gave h = -3, and 2 * -3 / -30 is 0.2 again.
                    s[ind(p, q)] = 2.0 * h[ind(p, q)] / (bp + bq) + 1.0e-14;
                }
            }
        }
    }
}

void mpcint() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int nprint = OUTPUT.nprint;
    if (nprint != -5 && master) fwrite(iw, "(/,10X,26(1H*),/,10X,'1 AND 2 ELECTRON INTEGRALS',/,10X,26(1H*))");
    const bool debug = master && (nprint == 3 || nprint == 4 || RUNOPT.exetyp == "DEBUG");
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const int64_t words = 2 * l2 + N2ELCT;
    if (master) fwrite(iw, "(1X,'VESKA ONE- AND TWO-ELECTRON INTEGRALS REQUIRE',I10,' WORDS.')", words);
    // A pair in which an atom has no orbitals still writes at kr without advancing it, possibly
    // past the last kept integral; the 100 spare elements take that.
    std::vector<double> h(l2, 0.0), s(l2, 0.0), w(std::max<int64_t>(N2ELCT, 1) + 100, 0.0);
    rdmol();
    // The SCF's own overlap record is the unit matrix; the derived overlaps go to record 52, which
    // mpchck reads.
    for (int i = 1; i <= n; ++i) s[ind(i, i)] = 1.0;
    int32_t* dir = IOFILE.dir();
    dawrit(IOFILE.idaf, dir, s.data(), l2, 12, 0);
    double enuclr = 0;
    mhcore(h.data(), w.data(), enuclr);
    std::fill(s.begin(), s.end(), 0.0);
    ovrlap(h.data(), s.data(), n);
    // Must follow ovrlap, whose betas are in eV like h up to this point.
    for (double& v : h) v *= EV_TO_HARTREE;
    SCFLINKS.enuclr = enuclr * EV_TO_HARTREE;
    SCFLINKS.mpctyp = Word8(std::string(WFNOPT.semi, 4));
    dawrit(IOFILE.idaf, dir, h.data(), l2, 11, 0);
    dawrit(IOFILE.idaf, dir, s.data(), l2, 52, 0);
    if (N2ELCT > 0) dawrit(IOFILE.idaf, dir, w.data(), N2ELCT, 53, 0);
    if (debug) {
        fwrite(iw, "(/,10X,'H-CORE INTEGRALS')");
        prtril(h.data(), n);
        fwrite(iw, "(/,10X,'NON-ZDO OVERLAP INTEGRALS')");
        prtril(s.data(), n);
        fwrite(iw, "(/,10X,'TWO-ELECTRON INTEGRALS')");
        for (int64_t k = 0; k < N2ELCT; k += 10) {
            std::vector<double> row(w.begin() + k, w.begin() + std::min<int64_t>(k + 10, N2ELCT));
            fwrite(iw, "(1X,10F8.4)", std::span<const double>(row.data(), row.size()));
        }
    }
    if (master) fwrite(iw, "(1X,'...... END OF ONE- AND TWO-ELECTRON INTEGRALS......')");
    texit(1, 1);
}

}  // namespace korvid
