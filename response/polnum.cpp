// Polarisabilities of the localized orbitals by finite fields (POLNUM): the wave function again in
// a small uniform field along x, y and z, localised again, each perturbed orbital matched to its
// field-free partner by overlap, and the change of the orbital's dipole divided by the field.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/local.h"
#include "core/records/molecule.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/efield.h"
#include "input/symmetry.h"
#include "integrals/prcalc.h"
#include "properties/edcomp.h"
#include "properties/local.h"
#include "properties/points.h"
#include "response/lpol.h"
#include "response/lpol_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

constexpr double kField = 1.0e-4;        // atomic units
constexpr double kDifference = 20000.0;  // 2 / field: two electrons in each orbital

void rd(double* v, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }
void wr(const double* v, int64_t n, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }

// Copies dictionary record `from` to `to` (n words).
void copy_record(int from, int to, int64_t n) {
    std::vector<double> v(static_cast<size_t>(std::max<int64_t>(n, 1)));
    rd(v.data(), n, from);
    wr(v.data(), n, to);
}

// The localized orbitals of record 71 with the nout excluded ones removed from the front: the
// columns nout+1..nout+nloc moved to the front and the rest cleared.
void compact(double* c, int num, int nout, int nloc) {
    rd(c, int64_t(num) * num, locrec::LMOA);
    for (int k = 0; k < nloc; ++k)
        std::copy(c + int64_t(nout + k) * num, c + int64_t(nout + k + 1) * num, c + int64_t(k) * num);
    std::fill(c + int64_t(nloc) * num, c + int64_t(num) * num, 0.0);
}

// <k|x_c|k> of the first nloc columns of c for the three components of records 95-97.
void orbital_dipoles(const double* c, double* dip, int num, int nloc) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> d(static_cast<size_t>(l2));
    for (int comp = 0; comp < 3; ++comp) {
        rd(d.data(), l2, 95 + comp);
        for (int k = 0; k < nloc; ++k) dip[3 * k + comp] = packed_expectation(d.data(), c + int64_t(k) * num, num);
    }
}

}  // namespace

void polnmm() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const int num = INFOA.num, nat = INFOA.nat;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, l3 = int64_t(num) * num;
    const Word8 scf = WFNOPT.scftyp;
    int ncore = 0, nclosed = 0, nopen = 0, nocc = 0;
    lmopsi(1, ncore, nclosed, nopen, nocc);
    const int nout = OPTLOC.nouta, nloc = nocc - nout;
    (void)nat;
    if (nloc <= 0 || RUNOPT.exetyp == "CHECK") return;

    // The field-free wave function, kept to be put back at the end: the localized orbitals, the
    // records the field runs overwrite, and the dipole integrals.
    const bool open_shell_density = !(scf == "RHF") && !(scf == "MCSCF" && WFNOPT.cityp == "NONE");
    copy_record(locrec::LMOA, 280, l3);
    copy_record(14, 283, l2);
    copy_record(16, 281, l2);
    if (open_shell_density) copy_record(20, 282, l2);
    // The orbitals and their energies of the run go on from here too (kept in memory).
    std::vector<double> v15(static_cast<size_t>(l3)), e17(static_cast<size_t>(num));
    rd(v15.data(), l3, 15);
    rd(e17.data(), num, 17);
    const double e0 = FUNCT.e;
    std::vector<double> w2(ENRGYS.w.begin(), ENRGYS.w.end());
    for (int c = 0; c < 3; ++c) copy_record(95 + c, lpol::kDipoleRecord + c, l2);

    std::vector<double> c0(static_cast<size_t>(l3)), c1(c0.size()), s(c0.size()), packed(static_cast<size_t>(l2));
    std::vector<double> dip0(size_t(3 * nloc)), dip1(dip0.size()), tensors(size_t(9 * nloc));
    compact(c0.data(), num, nout, nloc);
    // The labels of the field-free identification.
    std::vector<int32_t> natm(static_cast<size_t>(nloc)), atom1(natm.size()), atom2(natm.size());
    for (int k = 0; k < nloc; ++k) {
        const int n = nout + k + 1;
        natm[size_t(k)] = EDCMP.natm[size_t(n)];
        atom1[size_t(k)] = EDCMP.iatm[size_t(n)][1];
        atom2[size_t(k)] = EDCMP.iatm[size_t(n)][2];
    }
    orbital_dipoles(c0.data(), dip0.data(), num, nloc);
    rd(packed.data(), l2, 12);
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j) s[size_t(i) * num + j] = s[size_t(j) * num + i] = packed[size_t(i * (i + 1) / 2 + j)];

    if (master) {
        fwrite(iw, "(/,1X,'*** NUMERIC COMPUTATION OF LOCALIZED ORBITAL ','POLARIZABILITIES ***')");
    }
    const int32_t nprint0 = OUTPUT.nprint;
    EFLDC.evec = {0, 0, 0};
    EFLDC.ifield = 1;
    // A field breaks the point-group symmetry: the field runs go without it.
    symoff();
    for (int comp = 0; comp < 3; ++comp) {
        EFLDC.evec = {0, 0, 0};
        EFLDC.evec[size_t(comp)] = kField;
        if (master)
            fwrite(iw, "(/,1X,'APPLIED ELECTRIC FIELD: X=',F7.4,' Y=',F7.4,' Z=',F7.4)", EFLDC.evec[0], EFLDC.evec[1],
                   EFLDC.evec[2]);
        OUTPUT.nprint = -5;
        FUNCT.e = 0;
        DRIVER_STEPS.energx();
        double x = 0, y = 0, z = 0;
        calcom(x, y, z);
        dipint(x, y, z, 0);
        OUTPUT.nprint = -23;
        if (scf == "RHF") {
            moidm();
            diplmm();
        }
        if (CTLOPT.loccod == 2)
            loceng();
        else
            lmoloc(CTLOPT.loccod);
        compact(c1.data(), num, nout, nloc);
        orbital_dipoles(c1.data(), dip1.data(), num, nloc);
        // Each field-free orbital takes the perturbed orbital of largest overlap.
        std::vector<double> wrk(static_cast<size_t>(l3)), wvec(static_cast<size_t>(num)), e(static_cast<size_t>(num));
        std::vector<int32_t> iord(static_cast<size_t>(num)), iwrk(static_cast<size_t>(num));
        ovlsel(c1.data(), e.data(), c0.data(), s.data(), wrk.data(), wvec.data(), iord.data(), iwrk.data(), nloc, num);
        for (int k = 0; k < nloc; ++k)
            for (int j = 0; j < 3; ++j)
                tensors[size_t(9 * k + 3 * comp + j)] =
                    (dip0[size_t(3 * k + j)] - dip1[size_t(3 * (iord[size_t(k)] - 1) + j)]) * kDifference;
    }
    EFLDC.evec = {0, 0, 0};
    EFLDC.ifield = 0;
    symon();
    wr(tensors.data(), 9 * int64_t(nloc), lpol::kAlphaRecord);

    if (master) {
        const bool ang = EDCMP.polang != 0;
        const double f = ang ? lpol::kAngstrom3 : 1.0;
        fwrite(iw, "(/,10X,35(1H-),/,10X,' LOCALIZED ALPHA POLARIZABILITIES ',/,10X,A,/,10X,35(1H-))",
               std::string(ang ? "       IN ANGSTROMS**3            " : "       IN ATOMIC UNITS            "));
        for (int k = 0; k < nloc; ++k) {
            const double* a = tensors.data() + 9 * k;
            if (natm[size_t(k)] == 1)
                fwrite(iw, "(/,1X,' LMO NUMBER ',I3,' ALPHA POLARIZABILITY TENSOR ','FOR CORE OR LONE PAIR ON ATOM',I3)",
                       k + 1, atom1[size_t(k)]);
            else if (natm[size_t(k)] > 1)
                fwrite(iw,
                       "(/,1X,' LMO NUMBER ',I3,' ALPHA POLARIZABILITY TENSOR ','FOR BOND BETWEEN ATOM',I3,' AND ATOM',"
                       "I3)",
                       k + 1, atom1[size_t(k)], atom2[size_t(k)]);
            else
                fwrite(iw, "(/,1X,' LMO NUMBER ',I3,' ALPHA POLARIZABILITY TENSOR ')", k + 1);
            fwrite(iw, "(22X,'UX',13X,'UY',13X,'UZ')");
            static const char* rows[3] = {"(10X,' UX ',3F15.9)", "(10X,' UY ',3F15.9)", "(10X,' UZ ',3F15.9)"};
            for (int i = 0; i < 3; ++i) fwrite(iw, rows[i], f * a[3 * i], f * a[3 * i + 1], f * a[3 * i + 2]);
            fwrite(iw, "(/,10X,' MEAN ALPHA POLARIZABILITY = ',F15.9)", f * (a[0] + a[4] + a[8]) / 3.0);
        }
    }

    // The field-free wave function again.
    OUTPUT.nprint = nprint0;
    copy_record(280, locrec::LMOA, l3);
    copy_record(283, 14, l2);
    copy_record(281, 16, l2);
    if (open_shell_density) copy_record(282, 20, l2);
    wr(v15.data(), l3, 15);
    wr(e17.data(), num, 17);
    for (int c = 0; c < 3; ++c) copy_record(lpol::kDipoleRecord + c, 95 + c, l2);
    FUNCT.e = e0;
    std::copy(w2.begin(), w2.end(), ENRGYS.w.begin());
}

}  // namespace korvid
