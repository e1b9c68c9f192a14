// CI-singles results: the $CISVEC punch, spin and space-symmetry labels, the state analysis and
// table, transition and state dipoles, and the natural orbitals of the state of interest.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/cispar.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "mp2/mp2_internal.h"
#include "response/cis_internal.h"
#include "scf/uhf.h"

namespace korvid {

namespace {


// Labels and reports the CI-singles states held in the vector array b, one column of ncfg numbers
// per state with the virtual index running fastest. The spin labels made by cisspn are 0 or 1 and
// are read as S by cisout and trdenm, which form multiplicities as 2S + 1. cis_state_irrep gives
// cisout its symmetry labels. ciscmb and cisaot_packed prepare a single state's amplitudes and
// density blocks for use elsewhere, while cisnos prints and punches natural orbitals. Energies in
// eig are excitation energies in hartree, so a total energy needs the reference energy added.
constexpr double kEv = 27.2113845, kKcal = 627.50956, kCm = 219474.6313705, kNm = 45.563352527603875;
// kErg and kInvH turn hartree into a frequency in 1/sec, and kInvC turns that into 1/cm. An energy
// of 0.1 gives about 6.58E14 1/sec and 21947 1/cm, which agrees with 0.1 * kCm, so these values
// must stay consistent with each other.
constexpr double kDebye = 2.541766, kErg = 4.3597441550643903E-11, kInvH = 1.5091903732428514E+26,
                 kInvC = 3.33564095198152E-11, kEa0h = 383600877.823599, kThirdC = 1.1118803173271735E-11;

// Looks up the irrep of the product of two irreps; for an excitation these are the irreps of the
// orbital left and the orbital entered.
int product(int a, int b) { return SYMMUL.mt[size_t(a)][size_t(b)][1][1]; }

}  // namespace

// Spin-adapted vectors all take the label implied by mult. A determinant vector holds nov alpha
// coefficients followed by nov beta ones, and its spin is read from their relative sign.
void cisspn(const double* b, int32_t* labels, int64_t nov, int64_t ncfg, int nstate, bool dets, int mult) {
    for (int k = 0; k < nstate; ++k) {
        if (!dets) {
            labels[k] = mult == 1 ? 0 : 1;
            continue;
        }
        const double* x = b + size_t(k) * ncfg;
        // The largest alpha coefficient is used because its sign is least affected by noise. With
        // 0.7 there and 0.7 for its beta partner the ratio is 1 and the label 0, a singlet; with
        // -0.7 the ratio is -1 and the label 1, a triplet.
        int64_t m = 0;
        for (int64_t j = 1; j < nov; ++j)
            if (std::fabs(x[j]) > std::fabs(x[m])) m = j;
        labels[k] = x[m] / x[m + nov] <= 0 ? 1 : 0;
    }
}

// Folds a determinant vector into spin-adapted form in place. Only the first nov entries are
// rewritten, and the beta half keeps its old contents. x must already point at the state's own
// column, while iroot, counted from 1, serves only to pick the label.
void ciscmb(double* x, const int32_t* labels, int64_t nov, int iroot, double& f) {
    const double r = 1.0 / std::sqrt(2.0);
    const int32_t s = labels[iroot - 1];
    if (s == 0) {
        // Alpha and beta halves add for a singlet and subtract for a triplet, and the 1/sqrt(2)
        // keeps the norm: 0.5 and 0.5 become 0.7071.
        for (int64_t m = 0; m < nov; ++m) x[m] = (x[m] + x[m + nov]) * r;
        f = 2.0;
        // CISMLT.mult is 1 for a singlet and 0 for a triplet, the reverse of the label tested
        // here.
        CISMLT.mult = 1;
    } else if (s == 1) {
        for (int64_t m = 0; m < nov; ++m) x[m] = (x[m] - x[m + nov]) * r;
        f = 0.0;
        CISMLT.mult = 0;
    } else {
        if (PAR.maswrk) lwrite(IOFILE.iw, "PROBLEM IN CISCMB - ABORTING");
        abrt();
    }
}

// Finds the irrep shared by the state's coefficients of at least tol in size. irrep is indexed by
// orbital from 0, with the active occupied ones starting at nc and the virtual ones at na. Only
// the first nocc * nvir coefficients are read, which is the alpha half of a determinant vector.
int cis_state_irrep(const double* x, int nocc, int nvir, int nc, int na, const std::vector<int32_t>& irrep, double tol,
                    bool& broken) {
    broken = false;
    // Zero means no label yet, so irrep numbers have to start from 1.
    int label = 0;
    for (int i = 0; i < nocc && !broken; ++i)
        for (int a = 0; a < nvir; ++a) {
            if (std::fabs(x[size_t(i) * nvir + a]) < tol) continue;
            const int p = product(irrep[size_t(nc + i)], irrep[size_t(na + a)]);
            if (label == 0) {
                label = p;
            } else if (p != label) {
                // Two sizeable coefficients of different symmetry settle the matter: the state is
                // reported as broken with label 1, and both loops end.
                broken = true;
                label = 1;
                break;
            }
        }
    if (label == 0) {
        // No coefficient reaches the print threshold: the largest one decides.
        int64_t m = 0;
        for (int64_t j = 1; j < int64_t(nocc) * nvir; ++j)
            if (std::fabs(x[j]) > std::fabs(x[m])) m = j;
        // Undoes the i * nvir + a packing: with nvir 8, m = 19 is occupied 2 and virtual 3, both
        // counted from 0.
        label = product(irrep[size_t(nc + m / nvir)], irrep[size_t(na + m % nvir)]);
    }
    return label;
}

void cisout(const CisData& d, const double* b, const double* eig, const int32_t* spin,
            const std::vector<int32_t>& irrep, double eref) {
    const int iw = IOFILE.iw;
    const double tol = CISPAR.prttol;
    if (d.dets) {
        fwrite(iw, "(/8X,56('-')/8X,'RESULTS FROM DETERMINANT BASED ATOMIC ORBITAL',' CI-SINGLES'/28X,"
                   "'ENERGY CALCULATION'/8X,56('-'))");
    } else {
        fwrite(iw, "(/8X,56('-')/8X,'RESULTS FROM SPIN-ADAPTED ANTISYMMETRIZED PRODUCT',' (SAPS)'/8X,"
                   "'BASED ATOMIC ORBITAL CI-SINGLES ENERGY',' CALCULATION'/8X,56('-'))");
    }
    fwrite(iw, "(/1X,'PRINTING CIS COEFFICIENTS LARGER THAN',F10.6)", tol);
    fwrite(iw, "(/1X,'RHF REFERENCE ENERGY  = ',F20.10)", eref);
    const int nstate = CISPAR.nstate;
    // Kept from the first loop so that the summary table can show the same labels without working
    // them out again.
    std::vector<int> sym(static_cast<size_t>(nstate));
    for (int k = 0; k < nstate; ++k) {
        const double* x = b + size_t(k) * d.ncfg;
        bool broken = false;
        sym[size_t(k)] = cis_state_irrep(x, d.nocc, d.nvir, d.nc, d.na, irrep, tol, broken);
        if (broken) fwrite(iw, "(/1X,'WARNING: THIS STATE HAS BROKEN SYMMETRY, CHECK MOS')");
        fwrite(iw, "(//1X,'EXCITED STATE',I4,'  ENERGY= ',F20.10,'  S =',F4.1,'  SPACE SYM = ',A4)", k + 1,
               eref + eig[k], double(spin[k]), d.irrep_names[size_t(sym[size_t(k)])]);
        // Prints one block of nov coefficients. Orbital numbers are shifted to count from 1 over
        // all orbitals, frozen core included, so i = 0 with nc = 1 prints as 2.
        auto lines = [&](const double* xs, const char* fmt) {
            for (int i = 0; i < d.nocc; ++i)
                for (int a = 0; a < d.nvir; ++a) {
                    const double c = xs[size_t(i) * d.nvir + a];
                    if (std::fabs(c) >= tol) fwrite(iw, fmt, d.nc + i + 1, d.na + a + 1, c);
                }
        };
        if (!d.dets) {
            fwrite(iw, "(/10X,46('-')/10X,'SINGLE EXCITATION',15X,'SAP COEFFICENT'/10X,'FROM MO',5X,'TO MO'/10X,"
                       "46('-'))");
            lines(x, "(9X,I5,6X,I5,17X,F12.8)");
            fwrite(iw, "(10X,46('-'))");
        } else {
            fwrite(iw, "(/7X,53('-')/7X,'SINGLE EXCITATION',14X,'COEFFICENT'/7X,'FROM SPIN ORB',5X,'TO SPIN ORB'/7X,"
                       "53('-'))");
            lines(x, "(7X,'ALPHA',3X,I5,12X,I5,10X,F12.8)");
            // The beta block starts nov entries into the same column.
            lines(x + d.nov, "(7X,'BETA ',3X,I5,12X,I5,10X,F12.8)");
            fwrite(iw, "(7X,53('-'))");
        }
    }
    fwrite(iw, "(/2X,69('-')/20X,'CI-SINGLES EXCITATION ENERGIES'/2X,'STATE',7X,'HARTREE',8X,'EV',6X,'KCAL/MOL',7X,"
               "'CM-1',9X,'NM'/2X,69('-'))");
    for (int k = 0; k < nstate; ++k) {
        const double e = eig[k];
        // The state is shown as multiplicity followed by irrep name. Wavelength goes as the
        // inverse of the energy, so it divides where the other units multiply: 0.5 hartree is
        // 91.13 nm.
        fwrite(iw, "(3X,I1,A4,2X,F12.10,4X,F7.4,4X,F8.4,4X,F10.2,4X,F7.2)", 2 * spin[k] + 1, d.irrep_names[size_t(sym[size_t(k)])],
               e, e * kEv, e * kKcal, e * kCm, kNm / e);
    }
}

// Transforms an occupied-occupied and a virtual-virtual block to the atomic orbital basis, adds
// them, and packs the symmetric part into out, which needs n(n+1)/2 entries.
void cisaot_packed(const CisData& d, const double* maa, const double* mvv, double* out) {
    const int n = d.nbf, o = d.nocc, v = d.nvir;
    // Orbitals are stored by column, so skipping nc or na columns of length n lands on the first
    // active occupied or first virtual orbital.
    const double* ca = d.c.data() + size_t(n) * d.nc;
    const double* cv = d.c.data() + size_t(n) * d.na;
    // t serves both half-transformations in turn and is therefore sized for the larger block.
    std::vector<double> t(size_t(n) * std::max(o, v)), sq(size_t(n) * n), sq2(size_t(n) * n);
    dgemm('N', 'N', n, o, o, ca, n, maa, o, t.data(), n);
    dgemm('N', 'T', n, n, o, t.data(), n, ca, n, sq.data(), n);
    dgemm('N', 'N', n, v, v, cv, n, mvv, v, t.data(), n);
    dgemm('N', 'T', n, n, v, t.data(), n, cv, n, sq2.data(), n);
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) {
            // a and bb are the two mirror positions of one element: for n = 3, mu = 2 and nu = 1
            // they are 5 and 7. Their average is stored, so off-diagonal elements are not doubled.
            const size_t a = size_t(nu) * n + mu, bb = size_t(mu) * n + nu;
            out[tri0(mu, nu)] = 0.5 * (sq[a] + sq[bb] + sq2[a] + sq2[bb]);
        }
}

// Prints dipoles for each pair of states by contracting a density between them with the dipole
// integrals. Every process does the reads and products, and the master guards cover only the
// output.
void trdenm(const CisData& d, const double* b, const double* eig, const int32_t* spin, double eref, double cx,
            double cy, double cz) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int n = d.nbf, o = d.nocc, v = d.nvir;
    const int64_t ntt = d.ntt;
    // Dipole integrals about the centre of mass, unpacked.
    std::vector<double> mu(size_t(3) * n * n), pk(static_cast<size_t>(ntt)), dscf(static_cast<size_t>(ntt));
    for (int c = 0; c < 3; ++c) {
        // Three consecutive records, starting at 95, hold the x, y and z integrals as packed
        // triangles.
        daread(IOFILE.idaf, IOFILE.dir(), pk.data(), ntt, 95 + c, 0);
        double* m = mu.data() + size_t(c) * n * n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) m[size_t(i) * n + j] = m[size_t(j) * n + i] = pk[size_t(tri0(i, j))];
    }
    daread(IOFILE.idaf, IOFILE.dir(), dscf.data(), ntt, 16, 0);
    double g[3];
    const double com[3] = {cx, cy, cz};
    for (int c = 0; c < 3; ++c) {
        double s = 0;
        const double* m = mu.data() + size_t(c) * n * n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) s += dscf[size_t(tri0(i, j))] * m[size_t(i) * n + j];
        // The nuclei are measured from the same point as the integrals, which the caller must pass
        // as cx, cy and cz. s ends up as the electronic minus the nuclear part, and the sign is
        // reversed below because electrons carry negative charge.
        for (int a = 1; a <= INFOA.nat; ++a) s -= INFOA.zan[size_t(a)] * (INFOA.c[size_t(a)][size_t(c)] - com[c]);
        g[c] = -s * kDebye;
    }
    if (master) {
        fwrite(iw, "(/2X,69('-')/20X,'CIS TRANSITION DIPOLE MOMENTS AND'/20X,'EXPECTATION VALUES OF DIPOLE MOMENTS'/2X,"
                   "69('-'))");
        fwrite(iw, "(/1X,'GROUND STATE (SCF) DIPOLE=',3F13.6,' DEBYE')", g[0], g[1], g[2]);
    }
    const double* ca = d.c.data() + size_t(n) * d.nc;
    const double* cv = d.c.data() + size_t(n) * d.na;
    const int nstate = CISPAR.nstate;
    const double pi = std::acos(-1.0);
    std::vector<double> t(size_t(n) * n), w(size_t(n) * std::max(o, v)), maa(size_t(o) * o), mvv(size_t(v) * v);
    // I = 0 is the ground state. With two states the pairs are (0,1), (0,2), (1,1), (1,2) and
    // (2,2): a diagonal pair gives a state's own dipole, and (0,0) is left out because the SCF
    // dipole is already printed.
    for (int I = 0; I <= nstate; ++I)
        for (int J = std::max(I, 1); J <= nstate; ++J) {
            const double* xj = b + size_t(J - 1) * d.ncfg;
            const int mi = I == 0 ? 1 : 2 * spin[I - 1] + 1, mj = 2 * spin[J - 1] + 1;
            const double ei = I == 0 ? eref : eref + eig[I - 1], ej = eref + eig[J - 1];
            const double de = I == 0 ? eig[J - 1] : eig[J - 1] - eig[I - 1];
            // The dipole operator does not act on spin, so states of different multiplicity have
            // no transition dipole and the matrix work is skipped. The ground state counts as a
            // singlet.
            if (mi != mj) {
                if (!master) continue;
                if (I == 0) {
                    const double nu = de * kErg * kInvH;
                    fwrite(iw, "(/1X,'TRANSITION FROM THE GROUND STATE TO EXCITED STATE',I3,' IS OPTICALLY INACTIVE,')", J);
                    fwrite(iw, "(1X,'STATE ENERGY =  ',F20.10,' MULT=',I3)", ej, mj);
                    fwrite(iw, "(1X,'EXCITATION ENERGY =',1P,E12.4,' [1/SEC] =',0P,F12.2,' [1/CM] =',F10.2,' [EV]')", nu,
                           nu * kInvC, de * kEv);
                } else {
                    fwrite(iw, "(/1X,'TRANSITION FROM STATE',I3,', MULT=',I2,' TO STATE',I3,', MULT=',I2,"
                               "' IS OPTICALLY INACTIVE.')",
                           I, mi, J, mj);
                }
                continue;
            }
            double scale = 1.0;
            if (I == 0) {
                // T = Cv X_J Ca'
                dgemm('N', 'N', n, o, v, cv, n, xj, v, w.data(), n);
                dgemm('N', 'T', n, n, o, w.data(), n, ca, n, t.data(), n);
                // In a singlet spin-adapted excitation from a closed shell the alpha and beta
                // parts add up to this factor. Pairs of excited states keep a scale of 1.
                scale = std::sqrt(2.0);
            } else {
                const double* xi = b + size_t(I - 1) * d.ncfg;
                // Maa = -X_I' X_J, Mvv = X_I X_J'
                dgemm('T', 'N', o, o, v, xi, v, xj, v, maa.data(), o);
                for (double& e : maa) e = -e;
                dgemm('N', 'T', v, v, o, xi, v, xj, v, mvv.data(), v);
                std::vector<double> t2(size_t(n) * n);
                dgemm('N', 'N', n, o, o, ca, n, maa.data(), o, w.data(), n);
                dgemm('N', 'T', n, n, o, w.data(), n, ca, n, t.data(), n);
                dgemm('N', 'N', n, v, v, cv, n, mvv.data(), v, w.data(), n);
                dgemm('N', 'T', n, n, v, w.data(), n, cv, n, t2.data(), n);
                for (size_t e = 0; e < t.size(); ++e) t[e] += t2[e];
            }
            double dv[3];
            for (int c = 0; c < 3; ++c) {
                const double* m = mu.data() + size_t(c) * n * n;
                double s = 0;
                // T need not be symmetric, but the integrals are, so the plain element-by-element
                // sum equals the trace and storage order does not matter.
                for (size_t e = 0; e < t.size(); ++e) s += t[e] * m[e];
                dv[c] = scale * s;
            }
            if (!master) continue;
            if (I == J) {
                // The density is only the change from the ground state, so it is subtracted from
                // the SCF dipole, first brought back to atomic units: 1.0 with a change of 0.3
                // gives 0.7.
                for (int c = 0; c < 3; ++c) dv[c] = g[c] / kDebye - dv[c];
                const double nrm = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
                fwrite(iw, "(/1X,'EXPECTATION VALUE DIPOLE MOMENT FOR EXCITED',' STATE',I3)", J);
                fwrite(iw, "(1X,'STATE MULTIPLICITY = ',I3)", mj);
                fwrite(iw, "(1X,'STATE ENERGY =  ',F20.10)", ej);
                fwrite(iw, "(20X,'X',11X,'Y',11X,'Z',10X,'NORM')");
                fwrite(iw, "(1X,'     STATE DIPOLE =',4F12.6,' E*BOHR')", dv[0], dv[1], dv[2], nrm);
                fwrite(iw, "(1X,'     STATE DIPOLE =',4F12.6,' DEBYE')", dv[0] * kDebye, dv[1] * kDebye, dv[2] * kDebye,
                       nrm * kDebye);
                continue;
            }
            const double d2 = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2], nrm = std::sqrt(d2);
            const double nu = de * kErg * kInvH, nut = nu * kInvC;
            // Needs the energy in hartree and the dipole in atomic units: de = 0.3 and d2 = 1.5
            // give 2/3 * 0.3 * 1.5 = 0.3.
            const double fosc = 2.0 / 3.0 * de * d2;
            // B depends on the dipole alone. A is built from B and picks up the energy three
            // times, once directly and twice through nut, so B has to come first.
            const double bein = 8.0 * pi * pi * pi * kEa0h * kEa0h * kThirdC * d2;
            const double aein = 8.0 * pi * (de * kErg) * nut * nut * bein;
            if (I == 0) {
                fwrite(iw, "(/1X,'TRANSITION FROM THE GROUND STATE TO EXCITED',' STATE',I3)", J);
                fwrite(iw, "(1X,'STATE MULTIPLICITIES = ',2I3)", mi, mj);
                fwrite(iw, "(1X,'STATE ENERGIES =  ',2F20.10)", ei, ej);
                fwrite(iw, "(1X,'EXCITATION ENERGY =',1P,E12.4,' [1/SEC] =',0P,F12.2,' [1/CM] =',F10.2,' [EV]')", nu, nut,
                       de * kEv);
            } else {
                fwrite(iw, "(/1X,'TRANSITION BETWEEN EXCITED STATES ',I3,' AND',I3)", I, J);
                fwrite(iw, "(1X,'STATE MULTIPLICITIES=',2I3)", mi, mj);
                fwrite(iw, "(1X,'STATE ENERGIES =  ',2F20.10)", ei, ej);
                fwrite(iw, "(1X,'TRANSITION ENERGY =',1P,E12.4,' [1/SEC] =',0P,F12.2,' [1/CM] =',F12.2,' [EV]')", nu, nut,
                       de * kEv);
            }
            fwrite(iw, "(20X,'X',11X,'Y',11X,'Z',10X,'NORM')");
            fwrite(iw, "(1X,'TRANSITION DIPOLE =',4F12.6,' E*BOHR')", dv[0], dv[1], dv[2], nrm);
            fwrite(iw, "(1X,'TRANSITION DIPOLE =',4F12.6,' DEBYE')", dv[0] * kDebye, dv[1] * kDebye, dv[2] * kDebye,
                   nrm * kDebye);
            fwrite(iw, "(1X,'OSCILLATOR STRENGTH =',F12.6)", fosc);
            fwrite(iw, "(1X,'EINSTEIN COEFFICIENTS: A=',1P,E12.4,' 1/SEC; B=',E12.4,' SEC/G')", aein, bein);
        }
}

// CISEN.ecis and CISPAR.iroot label the punched orbitals, so both must already belong to the state
// whose density is being analysed.
void cisnos() {
    if (RUNOPT.exetyp == "CHECK") return;
    const int n = CISPAR.nbf, mq = INFOA.nqmt;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    // Work space for uhfnos: packed triangles for pt and pw, full squares for vec, q and w, and
    // eight columns of length n in v.
    std::vector<double> occ(static_cast<size_t>(n)), v(size_t(8) * n), pt(static_cast<size_t>(l2)),
        pw(static_cast<size_t>(l2)), vec(size_t(n) * n), q(size_t(n) * n), w(size_t(n) * n);
    std::vector<int32_t> iw(static_cast<size_t>(n));
    uhfnos(occ.data(), iw.data(), v.data(), pt.data(), pw.data(), vec.data(), q.data(), w.data(), mq, n, int(l2), 1);
    double prin = 0, sec = 0;
    // The first noa natural orbitals count as principal and the rest as secondary. With noa = 5,
    // entries 0 to 4 go into prin, so sec shows how much of the density lies outside the
    // reference's occupied count.
    for (int k = 0; k < mq; ++k) (k < CISPAR.noa ? prin : sec) += occ[size_t(k)];
    if (PAR.maswrk) {
        const int out = IOFILE.iw;
        fwrite(out, "(/1X,'CIS NATURAL ORBITAL OCCUPATION NUMBERS FOR EXCITED',' STATE',I5,' ARE')", CISPAR.iroot);
        fwrite(out, "(1X,10F7.4)", std::span<const double>(occ.data(), size_t(mq)));
        fwrite(out, "(1X,'THERE ARE',F11.4,' ELECTRONS IN PRINCIPAL CIS',' NATURAL ORBITALS.')", prin);
        fwrite(out, "(1X,'THERE ARE',F11.4,' ELECTRONS IN SECONDARY CIS',' NATURAL ORBITALS.')", sec);
        fwrite(out, "(/10X,20('-')/10X,'CIS NATURAL ORBITALS'/10X,20('-'))");
    }
    prev(vec.data(), occ.data(), mq, n, n);
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(/1X,'THE CIS NATURAL ORBITALS HAVE BEEN PUNCHED.')");
        fwrite(IOFILE.ip, "('CIS NATURAL ORBITALS, E(CIS)=',F20.10,2X,'EXCITED STATE ',I5)", CISEN.ecis, CISPAR.iroot);
        fwrite(IOFILE.ip, "(' $VEC')");
    }
    // Called by all processes, like prev above, and it must stay between the $VEC and $END lines
    // so that the punched group can be read back as input.
    pusql(vec.data(), mq, n, n);
    if (PAR.maswrk) fwrite(IOFILE.ip, "(' $END')");
    flshbf(IOFILE.ip);
}

}  // namespace korvid
