// Energy components with the virial ratio, and the sigma/pi split of the energy of a planar
// molecule.
#include <cmath>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/driver.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Two separate analyses read matrices by record number from the direct-access file and contract
// them with the density. enganl splits the total energy held in record 2 into one-electron,
// two-electron, kinetic and potential parts and writes that record back. pianl computes the energy
// anew from the Fock and bare Hamiltonian matrices, then lets pianl1 share out the same traces
// among sigma, pi and mixed pairs of basis functions. The matrix arguments are work space that
// gets overwritten, and only the master prints.
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

bool master() { return PAR.maswrk != 0; }

// Tells enganl whether db is a second density to be traced as well; with any CI, or another SCF
// type, da alone is used.
bool open_case() {
    const Word8& s = WFNOPT.scftyp;
    return (s == "UHF" || s == "ROHF" || s == "GVB") && WFNOPT.cityp == "NONE";
}

constexpr double kPlanar = 1.0e-06;

}  // namespace

// h is reused for one record after another, so it holds the overlap on return.
void enganl(double* da, double* db, double* h, int num, int64_t l2) {
    const bool open = open_case();
    wfnden(da, db, l2);
    rd(&ENRGYS.w[1], NREC2, 2);
    auto trace = [&](int rec) {
        rd(h, l2, rec);
        double x = tracep(da, h, num);
        if (open) x += tracep(db, h, num);
        return x;
    };
    const double e1 = trace(11);
    const double t = trace(13);
    const double count = trace(12);
    const double norm = INFOA.ne != 0 ? count / INFOA.ne : 0.0;
    const double enuc = ENRGYS.w[1], etot = ENRGYS.w[3];
    const double vne = e1 - t;
    // The two-electron part is not computed but is what remains of the stored total, so the total
    // printed below repeats etot by construction.
    const double e2 = etot - e1 - enuc;
    const double vee = e2;
    const double v = e2 + vne + enuc;
    // v + t equals etot, and the sign is turned so that a bound system gives a positive ratio: t =
    // 1 and etot = -1 give v = -2 and a ratio of 2.
    const double ratio = t != 0 ? -v / t : 0.0;
    ENRGYS.w[9] = e1;
    ENRGYS.w[10] = e2;
    ENRGYS.w[11] = vne;
    ENRGYS.w[12] = vee;
    ENRGYS.w[13] = v;
    ENRGYS.w[14] = t;
    if (VIRIAL.vtscal == 0 && master()) {
        fwrite(6, "(/,10X,17('-'),/,10X,'ENERGY COMPONENTS',/,10X,17('-'),/)");
        fwrite(6, "(1X,'        WAVEFUNCTION NORMALIZATION =',F19.10,/)", norm);
        fwrite(6, "(1X,'               ONE ELECTRON ENERGY =',F19.10)", e1);
        fwrite(6, "(1X,'               TWO ELECTRON ENERGY =',F19.10)", e2);
        fwrite(6, "(1X,'          NUCLEAR REPULSION ENERGY =',F19.10)", enuc);
        fwrite(6, "(38X,18('-'))");
        fwrite(6, "(1X,'                      TOTAL ENERGY =',F19.10,/)", e1 + e2 + enuc);
        fwrite(6, "(1X,'ELECTRON-ELECTRON POTENTIAL ENERGY =',F19.10)", vee);
        fwrite(6, "(1X,' NUCLEUS-ELECTRON POTENTIAL ENERGY =',F19.10)", vne);
        fwrite(6, "(1X,'  NUCLEUS-NUCLEUS POTENTIAL ENERGY =',F19.10)", enuc);
        fwrite(6, "(38X,18('-'))");
        fwrite(6, "(1X,'            TOTAL POTENTIAL ENERGY =',F19.10)", v);
        fwrite(6, "(1X,'              TOTAL KINETIC ENERGY =',F19.10)", t);
        fwrite(6, "(1X,'                VIRIAL RATIO (V/T) =',F19.10)", ratio);
    }
    // Writes back the whole record read at the start, so entries not set here keep their values.
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);
}

// Walks the packed lower triangle row by row, doubling the off-diagonal products because a pair is
// stored once. A diagonal element is never mixed. The results are added to the arguments, so the
// caller clears them first and can call once per spin to get the sum of both.
void pianl1(const double* d, const double* m, const int32_t* ipi, int num, double& sigma, double& pi, double& mixed) {
    int64_t k = 0;
    for (int i = 0; i < num; ++i) {
        for (int j = 0; j < i; ++j, ++k) {
            const double x = 2 * d[k] * m[k];
            if (ipi[i] && ipi[j])
                pi += x;
            else if (!ipi[i] && !ipi[j])
                sigma += x;
            else
                mixed += x;
        }
        const double x = d[k] * m[k];
        (ipi[i] ? pi : sigma) += x;
        ++k;
    }
}

void pianl(double* h, double* t, double* fa, double* fb, double* da, double* db, int32_t* ipi, int num, int64_t l2) {
    const Word8& scftyp = WFNOPT.scftyp;
    const int nat = INFOA.nat;
    if (nat <= 1) return;
    if (!(scftyp == "RHF" || scftyp == "UHF" || scftyp == "ROHF") || !(WFNOPT.cityp == "NONE")) return;
    int lmax = 0;
    baschk(lmax);
    if (lmax >= 3) return;
    double sum[3] = {0, 0, 0};
    for (int a = 1; a <= nat; ++a)
        for (int x = 0; x < 3; ++x) sum[x] += std::fabs(INFOA.c[a][x]);
    // plane[x] means that no atom leaves the plane where coordinate x is zero. The molecule must
    // lie in a coordinate plane; a tilted planar one gets no analysis. A linear molecule along z
    // sets both plane[0] and plane[1].
    const bool plane[3] = {sum[0] < kPlanar, sum[1] < kPlanar, sum[2] < kPlanar};
    if (!plane[0] && !plane[1] && !plane[2]) return;
    if (master()) fwrite(6, "(/,1X,'...... PI ENERGY ANALYSIS ......')");

    // Pi flags by Cartesian component.
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int loc0 = NSHEL.kloc[s] - NSHEL.kmin[s];
        for (int c = NSHEL.kmin[s]; c <= NSHEL.kmax[s]; ++c) {
            bool p = false;
            switch (c) {
                case 2:
                    p = plane[0];
                    break;
                case 3:
                    p = plane[1];
                    break;
                case 4:
                    p = plane[2];
                    break;
                case 8:
                    // A product of two coordinates is pi when just one of them is normal to a
                    // molecular plane. For a linear molecule along z this makes xz and yz pi but
                    // leaves xy with sigma.
                    p = plane[0] != plane[1];
                    break;
                case 9:
                    p = plane[0] != plane[2];
                    break;
                case 10:
                    p = plane[1] != plane[2];
                    break;
                default:
                    p = false;
                    break;
            }
            // loc0 turns a component number into a basis function: a shell with kloc 5 and kmin 2
            // has loc0 = 3, so c = 2 sets ipi[4], the fifth function.
            ipi[loc0 + c - 1] = p ? 1 : 0;
        }
    }

    const bool open = scftyp == "UHF" || scftyp == "ROHF";
    // Beside polarisable fragments the SCF's Hamiltonian holds the operator of their induced
    // dipoles (record 80; record 11 is the one without it), as its Fock matrix does.
    rd(h, l2, SCFLINKS.nfrag > 0 ? 80 : 11);
    rd(t, l2, 13);
    rd(fa, l2, 14);
    rd(da, l2, 16);
    if (open) {
        rd(fb, l2, 18);
        rd(db, l2, 20);
    }
    double fock = tracep(da, fa, num), bare = tracep(da, h, num), kin = tracep(da, t, num);
    if (open) {
        fock += tracep(db, fb, num);
        bare += tracep(db, h, num);
        kin += tracep(db, t, num);
    }
    // The Fock trace counts the electron repulsion twice, so its mean with the bare trace counts
    // it once.
    const double elec = (fock + bare) / 2;
    const double enuc = CONV.enucr;
    const double total = elec + enuc;
    // Replaces the shared energies in CONV, not just the printed ones.
    CONV.eelec = elec;
    CONV.etot = total;
    if (master()) {
        fwrite(6, "(1X,'ENERGY ANALYSIS:')");
        fwrite(6, "(1X,'           FOCK ENERGY=',F18.10)", fock);
        fwrite(6, "(1X,'         BARE H ENERGY=',F18.10)", bare);
        fwrite(6, "(1X,'    ELECTRONIC ENERGY =',F18.10)", elec);
        fwrite(6, "(1X,'        KINETIC ENERGY=',F18.10)", kin);
        fwrite(6, "(1X,'         N-N REPULSION=',F18.10)", enuc);
        fwrite(6, "(1X,'          TOTAL ENERGY=',F18.10)", total);
    }

    // Split of trace(D F), trace(D H), trace(D T) over both spins.
    double f[3] = {}, hh[3] = {}, tt[3] = {};  // sigma, pi, mixed
    pianl1(da, fa, ipi, num, f[0], f[1], f[2]);
    pianl1(da, h, ipi, num, hh[0], hh[1], hh[2]);
    pianl1(da, t, ipi, num, tt[0], tt[1], tt[2]);
    if (open) {
        pianl1(db, fb, ipi, num, f[0], f[1], f[2]);
        pianl1(db, h, ipi, num, hh[0], hh[1], hh[2]);
        pianl1(db, t, ipi, num, tt[0], tt[1], tt[2]);
    }
    double part[3], kpart[3], v1[3], v2[3];
    for (int k = 0; k < 3; ++k) {
        // The three pieces add up to part[k]: traces of -6 for F, -10 for H and 4 for T give part
        // = -8 from 4 kinetic, -14 attraction and 2 repulsion.
        part[k] = (f[k] + hh[k]) / 2;
        kpart[k] = tt[k];
        v1[k] = hh[k] - tt[k];
        v2[k] = (f[k] - hh[k]) / 2;
    }
    const double skeleton = part[0] + enuc;
    // The parts come from the same matrices as elec, so only rounding should remain here.
    const double error = elec - part[0] - part[1] - part[2];
    if (master()) {
        fwrite(6, "(1X,'       SIGMA PART(1+2)=',F18.10)", part[0]);
        fwrite(6, "(1X,'              (K,V1,2)=',3F18.10)", kpart[0], v1[0], v2[0]);
        fwrite(6, "(1X,'          PI PART(1+2)=',F18.10)", part[1]);
        fwrite(6, "(1X,'              (K,V1,2)=',3F18.10)", kpart[1], v1[1], v2[1]);
        fwrite(6, "(1X,' SIGMA SKELETON, ERROR=',2F18.10)", skeleton, error);
        fwrite(6, "(1X,'            MIXED PART=',1P,4E12.5)", part[2], kpart[2], v1[2], v2[2]);
        fwrite(6, "(1X,'...... END OF PI ENERGY ANALYSIS ......')");
    }
}

}  // namespace korvid
