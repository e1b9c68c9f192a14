// Charges and dipole moment after a semi-empirical wave function: the electron population of each
// atom, the net charges, and the point-charge plus hybrid dipole.
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/prcalc.h"
#include "properties/dma.h"
#include "semiempirical/semiempirical.h"

namespace korvid {

namespace {

// Reduces the stored density to atomic populations, then to net charges and a dipole. mpcprp sums
// the spin densities where needed, calls chrge, stores core charge minus population in DIPSTO, and
// calls dipole, which reads those charges back. dipole may shift the shared coordinates, so mpcprp
// reloads them with rdmol afterwards.
inline int64_t ind(int i, int j) {
    return i >= j ? int64_t(i) * (i - 1) / 2 + j - 1 : int64_t(j) * (j - 1) / 2 + i - 1;
}

}  // namespace

// Sums the diagonal density over each atom's orbitals. q is filled from element 1, so it needs
// numat + 1 places.
void chrge(const double* p, double* q) {
    const Molkst& k = MOLKST;
    for (int i = 1; i <= k.numat; ++i) {
        double s = 0;
        for (int o = k.nfirst[i]; o <= k.nlast[i]; ++o) s += p[ind(o, o)];
        q[i] = s;
    }
}

double dipole(const double* p, double& chg) {
    const Molkst& k = MOLKST;
    ElemArray hyf{};
    // Starts at 2, leaving hydrogen's hybrid term at zero.
    for (int z = 2; z <= nddo::NELEM; ++z) hyf[z] = 5.0832 * MULTIP.dd[z];
    double mass = 0;
    chg = 0;
    for (int i = 1; i <= k.numat; ++i) {
        mass += MPCTAB.ams[k.nat[i]];
        chg += DIPSTO.chg[i];
    }
    // The dipole of a charged system depends on the origin, so the centre of mass is used once the
    // net charge exceeds 0.5 in size; a neutral one keeps its coordinates.
    if (std::fabs(chg) > 0.5 && mass > 0) {
        double c[3] = {0, 0, 0};
        for (int i = 1; i <= k.numat; ++i)
            for (int m = 0; m < 3; ++m) c[m] += MPCTAB.ams[k.nat[i]] * MPCGEO.c[i][m];
        for (int m = 0; m < 3; ++m) {
            c[m] /= mass;
            XYZPRP.c[m] = c[m];
        }
        // Shifts MPCGEO itself, not a copy: a caller that needs the old coordinates must run rdmol
        // again.
        for (int i = 1; i <= k.numat; ++i)
            for (int m = 0; m < 3; ++m) MPCGEO.c[i][m] -= c[m];
    }
    double d[3] = {0, 0, 0};
    for (int i = 1; i <= k.numat; ++i)
        for (int m = 0; m < 3; ++m) d[m] += MPCGEO.c[i][m] * DIPSTO.chg[i] * 4.803;
    for (int i = 1; i <= k.numat; ++i) {
        const int s = k.nfirst[i];
        // An atom without a full s and p set has no s-p density to contribute; the difference is 3
        // for four orbitals.
        if (k.nlast[i] - s < 3) continue;
        const double h = hyf[k.nat[i]];
        // The elements s+1, s+2 and s+3 against s are the px, py and pz mixings, matching m = 0,
        // 1, 2.
        for (int m = 0; m < 3; ++m) d[m] -= h * p[ind(s + 1 + m, s)];
    }
    for (int m = 0; m < 3; ++m) {
        XYZPRP.dm[m] = d[m];
        DIPSTO.dip[m] = d[m];
    }
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void mpcprp(int32_t doit, int32_t print) {
    if (doit == 0) return;
    if (RUNOPT.exetyp == "CHECK") return;
    const bool out = PAR.maswrk != 0 && print != 0;
    const int iw = IOFILE.iw;
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> p(l2), pb(l2);
    int32_t* dir = IOFILE.dir();
    daread(IOFILE.idaf, dir, p.data(), l2, 16, 0);
    // For RHF record 16 is already the total density; otherwise it is alpha and needs beta from
    // record 20.
    if (!(WFNOPT.scftyp == "RHF")) {
        daread(IOFILE.idaf, dir, pb.data(), l2, 20, 0);
        for (int64_t i = 0; i < l2; ++i) p[i] += pb[i];
    }
    std::vector<Word8> symbols(nddo::NELEM + 1);
    setlab(3, symbols.data());
    const Molkst& k = MOLKST;
    std::vector<double> q(k.numat + 1, 0.0);
    chrge(p.data(), q.data());
    prefin();
    std::vector<char> excluded(k.numat + 1, 0);
    for (int32_t a : EFPPRT.noprt)
        if (a > 0 && a <= k.numat) excluded[a] = 1;
    // A core charge of 4 with a population of 4.2 gives -0.2. An excluded atom keeps whatever
    // DIPSTO.chg already holds, and dipole still counts it.
    for (int i = 1; i <= k.numat; ++i)
        if (!excluded[i]) DIPSTO.chg[i] = MPCTAB.core[k.nat[i]] - q[i];
    if (out) {
        fwrite(iw, "(/,20X,13(1H-),/,20X,13HVESKA CHARGES,/,20X,13(1H-))");
        fwrite(iw, "(8X,' ATOM NO.   TYPE          CHARGE        ATOM','  ELECTRON DENSITY')");
        for (int i = 1; i <= k.numat; ++i) {
            if (excluded[i]) continue;
            const std::string sym = symbols[size_t(k.nat[i]) <= nddo::NELEM ? k.nat[i] : 0].str().substr(0, 4);
            fwrite(iw, "(I12,9X,A4,4X,F13.4,F16.4)", i, sym, DIPSTO.chg[i], q[i]);
        }
    }
    double chg = 0;
    const double dm = dipole(p.data(), chg);
    // Brings back the coordinates that dipole may have moved to the centre of mass.
    rdmol();
    if (out) {
        fwrite(iw, "(/,10X,21('-'),/,10X,'ELECTROSTATIC MOMENTS',/,10X,21('-'),/)");
        fwrite(iw,
               "(1X,'POINT',I4,11X,'X',11X,'Y',11X,'Z (ANGS)',6X,'CHARGE',/,13X,3F12.6,6X,F6.2,1X,'(A.U.)',/,9X,'DX',"
               "10X,'DY',10X,'DZ',9X,'/D/  (DEBYE)',/,1X,4F12.6)",
               1, XYZPRP.c[0], XYZPRP.c[1], XYZPRP.c[2], chg, XYZPRP.dm[0], XYZPRP.dm[1], XYZPRP.dm[2], dm);
        fwrite(IOFILE.ip, "(1X,'MOMENTS AT POINT',I5,' X,Y,Z=',3F10.6,/,1X,'DIPOLE     ',3F10.6)", 1, XYZPRP.c[0],
               XYZPRP.c[1], XYZPRP.c[2], XYZPRP.dm[0], XYZPRP.dm[1], XYZPRP.dm[2]);
        fwrite(iw, "(' ...... END OF PROPERTY EVALUATION ......')");
    }
    timit(1);
}

}  // namespace korvid
