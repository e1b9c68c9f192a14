// The step driver after the SCF of an elongation step: regions A and B and their orbital counts,
// the localisation of every space by region, its quality report, and the hand-over to elgprep,
// which writes what the next step needs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/elongation.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "elongation/elg_internal.h"
#include "elongation/elg_files.h"
#include "elongation/elongation.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

void dashes() {
    if (master()) fwrite(6, "(40(1H-))");
}

// S^1/2 and S^-1/2 of the packed overlap.
void sdgx(const double* s, int n, double* s12, double* sm12) {
    std::vector<double> a(size_t(n) * n), w(size_t(n), 0.0);
    expnd(s, a.data(), n, 0);
    sym_eigen_desc(n, a.data(), n, w.data());
    if (ELGPMT.ipri == 3 && master()) {
        lwrite(6, "EIGENVALUES/VECTORS OF WHOLE AO-BASIS S-MATRIX");
        writn4(n, 1, w.data(), 1);
        writn4(n, n, a.data(), n);
    }
    for (int k = n - 1; k >= 0; --k)
        if (w[k] <= 1.0e-8) {
            if (master()) fwrite(6, "('EIGENVALUE OF S-MAT IS NEGATIVE: I,S(I,I)=',I4,2X,F10.6)", n - k, w[k]);
            abrt();
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double p = 0, m = 0;
            for (int k = 0; k < n; ++k) {
                const double x = a[size_t(k) * n + i] * a[size_t(k) * n + j];
                p += x * std::sqrt(w[k]);
                m += x / std::sqrt(w[k]);
            }
            s12[size_t(j) * n + i] = p;
            sm12[size_t(j) * n + i] = m;
        }
    if (ELGPMT.ipri == 3 && master()) {
        lwrite(6, "X-MAT IN RAOLMO");
        writn4(n, n, s12, n);
    }
}

// The part of each orbital of one region that lies on the other region.
void chklocl(const double* c, const double* s, int nocc1, int nocc2, int nvac1, int iend, int num, int namo) {
    if (master()) {
        lwrite(6, "");
        lwrite(6, "LOCALIZATION QUALITY: <A|B>, <B|A> SHOULD BE SMALL");
        lwrite(6, "");
        lwrite(6, " I         <A|B>           <B|A>");
    }
    std::vector<double> qab(size_t(num) + 1, 0.0), qba(size_t(num) + 1, 0.0);
    auto part = [&](int a, int lo, int hi) {
        double q = 0;
        for (int i = lo; i <= hi; ++i)
            for (int j = lo; j <= hi; ++j)
                q += c[size_t(a - 1) * num + i - 1] * s[size_t(i - 1) * num + j - 1] * c[size_t(a - 1) * num + j - 1];
        return q;
    };
    double floc1 = 0, flvt1 = 0, floc2 = 0, flvt2 = 0, tab = 0, tba = 0, oab = 0, oba = 0;
    int imxo1 = 0, imxv1 = 0, imxo2 = 0, imxv2 = 0;
    const int no = nocc1 + nocc2;
    for (int a = 1; a <= namo; ++a) {
        const bool in_a = a <= nocc1 || (a > no && a <= no + nvac1);
        if (in_a) {
            qab[a] = part(a, iend + 1, num);
            if (a <= nocc1 && qab[a] > floc1) floc1 = qab[a], imxo1 = a;
            if (a > no && qab[a] > flvt1) flvt1 = qab[a], imxv1 = a;
        } else {
            qba[a] = part(a, 1, iend);
            if (a <= no && qba[a] > floc2) floc2 = qba[a], imxo2 = a;
            if (a > no && qba[a] > flvt2) flvt2 = qba[a], imxv2 = a;
        }
    }
    for (int k = 1; k <= namo; ++k) {
        tab += qab[k];
        tba += qba[k];
        if (k == no) oab = tab, oba = tba;
        if (master()) fwrite(6, "(I3,1X,2(F15.12,1X))", k, qab[k], qba[k]);
    }
    if (!master()) return;
    lwrite(6, "");
    fwrite(6, "(1X,'TOTAL <A|B>: ',F15.10,5X,' TOTAL <B|A>: ',F15.10)", tab, tba);
    fwrite(6, "(1X,' OCC  <A|B>: ',F15.10,5X,'  OCC  <B|A>: ',F15.10)", oab, oba);
    fwrite(6, "(1X,' VAC  <A|B>: ',F15.10,5X,'  VAC  <B|A>: ',F15.10)", tab - oab, tba - oba);
    lwrite(6, "");
    fwrite(6, "(1X,'WORST LMOS IN A REGION: IMXO1, FLOC1=',I3,F15.10,', IMXV1,FLVT1=',I3,F15.10)", imxo1, floc1, imxv1,
           flvt1);
    fwrite(6, "(1X,'WORST LMOS IN B REGION: IMXO2, FLOC2=',I3,F15.10,', IMXV2,FLVT2=',I3,F15.10)", imxo2, floc2, imxv2,
           flvt2);
    lwrite(6, "");
    lwrite(6, "FOUR WORST LMOS LOCALIZATION QUALITY");
    lwrite(6, "");
    lwrite(6, " I         <A|B>           <B|A>");
    for (int p : {imxo1, imxo2, imxv1, imxv2}) fwrite(6, "(I3,1X,2(F15.12,1X))", p, qab[size_t(p)], qba[size_t(p)]);
}

// Active columns of the SCF orbitals of one spin: all of them in a first step; in a later step
// the stored order is frozen occupied, active occupied, frozen vacant, active vacant, the first
// active occupied one after nfirst frozen ones (ROHF: after the doubly occupied frozen ones; its
// singly occupied frozen ones follow the active occupied ones).
void egsave(double* c, int rec, int naao, int namo, int nact_occ, int nact_vac, int noc1x, int nvc1x, int nfirst) {
    std::vector<double> w(size_t(naao) * naao);
    rd(w.data(), int64_t(naao) * naao, rec);
    if (naao == namo) {
        std::copy(w.begin(), w.end(), c);
        return;
    }
    for (int k = 0; k < nact_occ; ++k) std::copy_n(w.data() + size_t(nfirst + k) * naao, naao, c + size_t(k) * naao);
    for (int k = 0; k < nact_vac; ++k)
        std::copy_n(w.data() + size_t(nact_occ + noc1x + nvc1x + k) * naao, naao, c + size_t(nact_occ + k) * naao);
}

// ROHF with singly occupied orbitals in region A: the doubly and the singly occupied active
// orbitals (the first nclosed and the next nopen columns of c) are localised apart, so that
// region A's orbitals are each wholly doubly or singly occupied; one localisation of all the
// alpha orbitals would mix the two in every orbital, and the later steps, which hold region A's
// orbitals fixed with an occupation each, would take a part of a doubly occupied orbital as
// singly occupied. The columns become region A's doubly, then its singly occupied orbitals, then
// region B's doubly and singly occupied ones.
void raolmo_rohf_occ(double* c, int n, int namo, const StepCounts& k, const double* s12, const double* sm12, int iend) {
    const int ac = k.nocc1b, ao = k.nocc1 - k.nocc1b, bc = k.nocc2b, bo = k.nocc2 - k.nocc2b;
    const int nclosed = ac + bc, nopen = ao + bo;
    RaoSpace closed{nclosed, ac, iend - ac, 0, 0, bc, true};
    raolmo(c, n, namo, closed, s12, sm12, iend);
    RaoSpace open{nopen, ao, iend - ao, 0, 0, bo, true};
    raolmo(c + size_t(nclosed) * n, n, namo, open, s12, sm12, iend);
    std::vector<double> w(c, c + size_t(n) * (nclosed + nopen));
    int col = 0;
    auto take = [&](int first, int count) {
        for (int j = first; j < first + count; ++j) std::copy_n(w.data() + size_t(j) * n, n, c + size_t(col++) * n);
    };
    take(0, ac);
    take(nclosed, ao);
    take(ac, bc);
    take(nclosed + ao, bo);
}

// Density of states of the active canonical orbitals: Gaussians of 0.3 eV on an energy grid of
// 1001 points from the first to the last energy, split by atom through the gross populations,
// written to ELGDOS.
void elgdos(const std::vector<double>& e, const double* c, const double* s, int num, int namo,
            const std::vector<int32_t>& atom) {
    constexpr int npt = 1001;
    constexpr double two_sigma2 = 0.00024309211355231367, sigma_root2pi = 0.027635057410498792, ev = 27.2113957;
    const int nat = INFOA.nat;
    const double e0 = e.front(), de = (e[size_t(namo - 1)] - e0) / (npt - 1);
    seqopn(ELGDOS_UNIT, "ELGDOS", "UNKNOWN", false, "FORMATTED");
    seqrew(ELGDOS_UNIT);
    std::vector<double> w(size_t(num) * namo, 0.0);
    for (int kk = 0; kk < namo; ++kk)
        for (int i = 0; i < num; ++i) {
            double x = 0;
            for (int j = 0; j < num; ++j) x += s[size_t(j) * num + i] * c[size_t(kk) * num + j];
            w[size_t(kk) * num + i] = c[size_t(kk) * num + i] * x;
        }
    std::vector<double> dosat(size_t(nat + 1) * npt, 0.0), dost(size_t(npt), 0.0);
    for (int p = 0; p < npt; ++p) {
        const double ep = e0 + p * de;
        for (int kk = 0; kk < namo; ++kk) {
            const double x = ep - e[size_t(kk)];
            const double g = std::exp(-x * x / two_sigma2) / sigma_root2pi;
            for (int i = 1; i <= num; ++i) dosat[size_t(atom[size_t(i)]) * npt + p] += w[size_t(kk) * num + i - 1] * g;
        }
        for (int a = 1; a <= nat; ++a) dost[size_t(p)] += dosat[size_t(a) * npt + p];
    }
    if (!master()) return;
    for (int a = 1; a <= nat; ++a) {
        fwrite(ELGDOS_UNIT, "(' ATOM: ', I4)", a);
        double sum = 0;
        for (int p = 0; p < npt; ++p) {
            fwrite(ELGDOS_UNIT, "(F10.4,F14.8)", (e0 + p * de) * ev, dosat[size_t(a) * npt + p]);
            sum += de * dosat[size_t(a) * npt + p];
        }
        fwrite(ELGDOS_UNIT, "(/,10X,F14.8)", sum);
    }
    lwrite(ELGDOS_UNIT, "TOTAL DOS");
    double sum = 0;
    for (int p = 0; p < npt; ++p) {
        fwrite(ELGDOS_UNIT, "(F10.4,F14.8)", (e0 + p * de) * ev, dost[size_t(p)]);
        sum += de * dost[size_t(p)];
    }
    fwrite(ELGDOS_UNIT, "(/,'TOTAL DOS: ',10X,F14.8)", sum);
    std::fflush(unit_stream(ELGDOS_UNIT));
}

}  // namespace

bool elg_semi() { return std::string(WFNOPT.semi, 4) != "NONE"; }

int elg_atom_electrons(int a) {
    const int z = int(std::lround(INFOA.zan[size_t(a)]));
    if (!elg_semi()) return z;
    if (!SEMI_HOOKS.core_charge) not_connected_off("THE SEMI-EMPIRICAL CORE CHARGES OF THE ELONGATION METHOD");
    return int(std::lround(SEMI_HOOKS.core_charge(z)));
}

std::vector<int32_t> function_atoms() {
    std::vector<int32_t> at(size_t(INFOA.num) + 1, 0);
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
        const int first = NSHEL.kloc[sh], count = NSHEL.kmax[sh] - NSHEL.kmin[sh] + 1;
        for (int f = first; f < first + count && f <= INFOA.num; ++f) at[size_t(f)] = NSHEL.katom[sh];
    }
    return at;
}

void gulocl() {
    const int num = INFOA.num, nat = INFOA.nat;
    const bool uhf = WFNOPT.scftyp == "UHF", rohf = WFNOPT.scftyp == "ROHF";
    if (!(WFNOPT.scftyp == "RHF") && !uhf && !rohf) {
        if (master()) lwrite(6, "THE ELONGATION METHOD WORKS WITH SCFTYP=RHF, UHF OR ROHF ONLY.");
        abrt();
    }
    if (master())
        fwrite(6, "(/,5X,49(1H=),/,5X,'=                                               =',/,5X,'= ELONGATION METHOD FOR "
                  "(NON-)PERIODIC POLYMERS =',/,5X,'=                                               =',/,5X,49(1H=),/)");
    // Orbitals of an SCF that did not converge are no start for the next step: its files are left
    // as the previous step wrote them, and the run ends without an energy.
    if (!SCFSTATE.converged || CONV.etot == 0) {
        if (master())
            lwrite(6, "THE SCF OF THIS ELONGATION STEP DID NOT CONVERGE (ETOT=0): NO FILES FOR THE NEXT STEP ARE "
                      "WRITTEN.");
        abrt();
    }
    StepCounts k;
    k.uhf = uhf, k.rohf = rohf;
    k.naao = num;
    k.namo = ELGPMT.nelong == 3 ? ELGINF.w[12] : num;
    std::vector<int32_t> natct;
    if (ELGPMT.nelong == 3) {
        const std::vector<int32_t> r1 = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 1, 10, true);
        const std::vector<int32_t> r2 = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 2, 10, false);
        k.jxxx = r1[0], k.jwwx = r1[1], k.naaox = r1[2], k.noc1x = r1[3], k.noc2x = r1[4], k.noc1xb = r1[5],
        k.noc2xb = r1[6];
        k.prev_nctmo = r2[1], k.prev_cutstep = r2[2], k.prev_step = r2[4];
        elg_skip(ELGDAT_UNIT, "ELGDAT", 3, 2);
        natct = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 5, k.prev_step, false);
        seqrew(ELGDAT_UNIT);
    }
    k.kelg = k.prev_step + 1;
    if (master()) {
        fwrite(6, "(' TOTAL NUMBER OF ATOMS: ',I4)", nat);
        fwrite(6, "('       ATOMS IN PART A: ',I4)", ELGPMT.natm);
        fwrite(6, "('       ATOMS IN PART B: ',I4)", nat - ELGPMT.natm);
        fwrite(6, "(' NUMBER OF ELONGATION STEPS: ',I4)", k.kelg);
    }
    // The history lists of the step files hold ELG_MAX_STEPS steps; a longer chain would write
    // past them.
    if (k.kelg > ELG_MAX_STEPS) {
        if (master())
            fwrite(6, "(1X,'ELONGATION STEP',I6,' IS BEYOND THE',I4,' STEPS THE STEP HISTORY HOLDS: START A NEW "
                      "CHAIN FROM A LONGER FIRST OLIGOMER.')",
                   k.kelg, ELG_MAX_STEPS);
        abrt();
    }
    if (ELGPMT.natm < 0 || ELGPMT.natm > nat) {
        if (master())
            fwrite(6, "(1X,'$ELG NATM=',I0,' IS NOT A NUMBER OF ATOMS OF THIS MOLECULE (NAT=',I0,').')",
                   ELGPMT.natm, nat);
        abrt();
    }
    if (k.kelg == 1) ELGINF.w[3] = 0;

    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> sp(size_t(l2), 0.0), s(size_t(num) * num);
    rd(sp.data(), l2, scfrec::OVERLAP);
    expnd(sp.data(), s.data(), num, 0);

    // Regions and their orbital counts.
    const std::vector<int32_t> atom = function_atoms();
    int iend = 0, nhb = 0;
    for (int i = 1; i <= num; ++i) {
        if (atom[size_t(i)] <= ELGPMT.natm) ++iend;
        if (atom[size_t(i)] > nat - ELGPMT.ntmlb) ++nhb;
    }
    ELGINF.w[14] = nhb;
    k.iend = iend, k.nhb = nhb;
    int za = 0;
    for (int a = 1; a <= ELGPMT.natm; ++a) za += elg_atom_electrons(a);
    const int ne = INFOA.ne;
    if (uhf || rohf) {
        // The molecule's charge and spin excess beyond NASPIN belong to region B.
        const int naspin = ELGPMT.naspin, mul = INFOA.mul;
        int n = za;
        while ((n + naspin) % 2 != 0) --n;
        const int sb = mul - 1 - naspin;
        k.nocc1 = (n + naspin) / 2;
        k.nocc1b = k.nocc1 - naspin;
        k.nocc2 = (ne - n + sb) / 2;
        k.nocc2b = k.nocc2 - sb;
        k.nvac1 = iend - k.nocc1, k.nvac1b = iend - k.nocc1b;
        k.nvac2 = num - iend - k.nocc2, k.nvac2b = num - iend - k.nocc2b;
        // ROHF has no singly occupied beta orbitals: region B cannot hold fewer alpha than beta ones.
        if (n < 1 || k.nocc1 + k.nocc2 != INFOA.na || k.nocc1b + k.nocc2b != INFOA.nb || k.nocc1b < 0 || k.nocc2b < 0 ||
            (rohf && sb < 0)) {
            if (master())
                fwrite(6,
                       "(1X,'THE SPIN EXCESS NASPIN=',I0,' OF REGION A (',I0,' ELECTRONS) AND MULT=',I0,' DO NOT "
                       "SPLIT THE',I4,' ALPHA AND',I4,' BETA ELECTRONS INTO REGIONS A AND B.')",
                       naspin, n, mul, INFOA.na, INFOA.nb);
            abrt();
        }
    } else {
        int n = za - INFOA.ich;
        if (ELGPMT.nbndab != 0) n += CTSHFT.atob ? -ELGPMT.nbndab : ELGPMT.nbndab;
        const int r = n % 2;
        k.nocc1 = CTSHFT.atob ? (n - r) / 2 : (n + r) / 2;
        k.nocc2 = ne / 2 - k.nocc1;
        k.nvac1 = iend - k.nocc1;
        k.nvac2 = num - iend - k.nocc2;
        k.nocc1b = k.nocc1, k.nocc2b = k.nocc2, k.nvac1b = k.nvac1, k.nvac2b = k.nvac2;
    }
    if (k.nocc1 < 0 || k.nocc2 < 0 || k.nvac1 < 0 || k.nvac2 < 0 || k.nvac1b < 0 || k.nvac2b < 0) {
        if (master())
            fwrite(6, "(1X,'THE ELECTRONS OF REGION A (',I0,' OCCUPIED ORBITALS) DO NOT FIT ITS',I5,' BASIS "
                      "FUNCTIONS AND THOSE OF REGION B: CHECK NATM, NBNDAB AND ATOB OF $ELG.')",
                   k.nocc1, iend);
        abrt();
    }
    k.nocc = k.nocc1 + k.nocc2;
    k.noccb = k.nocc1b + k.nocc2b;
    if (master()) {
        dashes();
        lwrite(6, "         OCCUPIED MOLECULAR ORBITALS");
        dashes();
        lwrite(6, "                 ALPHA           BETA   ");
        dashes();
        fwrite(6, "(' REGION A:',8X,I4,11X,I4)", k.nocc1, k.nocc1b);
        fwrite(6, "(' REGION B:',8X,I4,11X,I4)", k.nocc2, k.nocc2b);
        dashes();
        fwrite(6, "('TOTAL A+B:',8X,I4,11X,I4)", k.nocc, k.noccb);
        dashes();
        lwrite(6, "        VACANT MOLECULAR ORBITALS");
        dashes();
        fwrite(6, "(' REGION A:',8X,I4,11X,I4)", k.nvac1, k.nvac1b);
        fwrite(6, "(' REGION B:',8X,I4,11X,I4)", k.nvac2, k.nvac2b);
        dashes();
    }
    k.nvc1x = k.jxxx - k.noc1x;
    k.nvc1xb = k.jxxx - k.noc1xb;
    const int nvc2x = k.jwwx - k.noc2x, nvc2xb = k.jwwx - k.noc2xb;
    (void)nvc2x, (void)nvc2xb;
    k.nocc1 -= k.noc1x;
    k.nvac1 -= k.nvc1x;
    k.nocc1b -= k.noc1xb;
    k.nvac1b -= k.nvc1xb;
    if (master()) {
        lwrite(6, "       REGION A - EXACT DESCRIPTION");
        dashes();
        fwrite(6, "(' FROZEN OCCUPIED: ',I4,11X,I4)", k.noc1x, k.noc1xb);
        fwrite(6, "(' FROZEN   VACANT: ',I4,11X,I4)", k.nvc1x, k.nvc1xb);
        fwrite(6, "(' ACTIVE OCCUPIED: ',I4,11X,I4)", k.nocc1, k.nocc1b);
        fwrite(6, "(' ACTIVE   VACANT: ',I4,11X,I4)", k.nvac1, k.nvac1b);
        dashes();
    }
    // The frozen part of A must be a part of the new region A, and the active orbitals of this
    // step must be those the SCF of the step solved for.
    const int nact_occ = k.nocc1 + k.nocc2, nact_vac = k.nvac1 + k.nvac2;
    const int nact_occb = k.nocc1b + k.nocc2b, nact_vacb = k.nvac1b + k.nvac2b;
    if (k.nocc1 < 0 || k.nvac1 < 0 || nact_occ + nact_vac != k.namo ||
        (uhf && (k.nocc1b < 0 || k.nvac1b < 0 || nact_occb + nact_vacb != k.namo))) {
        if (master())
            fwrite(6, "(1X,'REGION A OF THIS STEP (NATM=',I0,') DOES NOT HOLD THE ORBITALS THE PREVIOUS STEP "
                      "FROZE: ACTIVE OCCUPIED',I5,', ACTIVE VACANT',I5,', ORBITALS OF THE SCF',I5)",
                   ELGPMT.natm, k.nocc1, k.nvac1, k.namo);
        abrt();
    }

    std::vector<double> ca(size_t(num) * std::max(k.namo, 1), 0.0), cb;
    const int nfirst = rohf ? k.noc1xb : k.noc1x;
    egsave(ca.data(), scfrec::VECA, num, k.namo, nact_occ, nact_vac, k.noc1x, k.nvc1x, nfirst);
    if (uhf) {
        cb.assign(ca.size(), 0.0);
        // Without beta electrons the first step's SCF leaves no beta orbitals: every orbital is a
        // vacant beta one, and the alpha set is a basis of that space.
        const bool no_beta = INFOA.nb == 0 && ELGPMT.nelong < 3;
        egsave(cb.data(), no_beta ? scfrec::VECA : scfrec::VECB, num, k.namo, nact_occb, nact_vacb, k.noc1xb,
               k.nvc1xb, k.noc1xb);
    }
    const bool show = ELGPMT.ipri == 1 || (ELGPMT.ipri == 3 && master());
    if (show) {
        fwrite(6, "(' LCAO COEFFICIENTS BEFORE LOCALIZATION')");
        writn4(k.namo, num, ca.data(), num);
        if (uhf) {
            fwrite(6, "(' LCAO COEFFICIENTS --- BETA PART---')");
            writn4(k.namo, num, cb.data(), num);
        }
    }
    if (ELGPMT.ldos != 0) {
        lwrite(6, "NOC1X,NVC1X,JXXX,NOC2X,NVC2X=", k.noc1x, k.nvc1x, k.jxxx, k.noc2x, k.jwwx - k.noc2x);
        std::vector<double> eall(size_t(num), 0.0), e;
        rd(eall.data(), num, scfrec::EIGA);
        if (ELGPMT.nelong < 3) {
            e = eall;
        } else {
            for (int i = nfirst + 1; i <= nfirst + nact_occ; ++i) e.push_back(eall[size_t(i - 1)]);
            for (int i = k.nocc + k.nvc1x + 1; i <= num; ++i) e.push_back(eall[size_t(i - 1)]);
        }
        elgdos(e, ca.data(), s.data(), num, k.namo, atom);
    }
    if (master())
        fwrite(6, "(/,5X,49(1H-),/,5X,'-                                               -',/,5X,'-   RAO-LMO "
                  "LOCALIZATION METHOD FOR ELONGATION  -',/,5X,'-                                               "
                  "-',/,5X,49(1H-),/)");
    std::vector<double> s12(size_t(num) * num, 0.0), sm12(size_t(num) * num, 0.0);
    // A semi-empirical basis is orthonormal: both powers are the unit matrix.
    if (elg_semi()) {
        for (int i = 0; i < num; ++i) s12[size_t(i) * num + i] = sm12[size_t(i) * num + i] = 1.0;
    } else {
        sdgx(sp.data(), num, s12.data(), sm12.data());
    }
    seqrew(EGTDHF_UNIT);
    RaoSpace occ{k.nocc, k.nocc1, k.nvac1, k.noc1x, k.nvc1x, k.nocc2, true};
    // On a cut chain the SCF's occupied orbitals hold part of their norm on the cut-off
    // fragment; the localised ones, orthonormal over the current functions, would lose it.
    const bool cut = ELGIDX.cut != 0 && CUT_CHAIN.on;
    std::vector<double> v0;
    if (cut) v0.assign(ca.begin(), ca.begin() + std::ptrdiff_t(num) * nact_occ);
    if (rohf && k.nocc1 > k.nocc1b)
        raolmo_rohf_occ(ca.data(), num, k.namo, k, s12.data(), sm12.data(), iend);
    else
        raolmo(ca.data(), num, k.namo, occ, s12.data(), sm12.data(), iend);
    if (cut) keep_fragment_norms(ca.data(), v0.data(), num, nact_occ, s.data());
    RaoSpace vac{num - k.nocc, k.nvac1, k.nocc1, k.nvc1x, k.noc1x, k.nvac2, false};
    raolmo(ca.data(), num, k.namo, vac, s12.data(), sm12.data(), iend);
    if (master()) lwrite(6, "AFTER LOCALIZATION - ALPHA PART");
    chklocl(ca.data(), s.data(), k.nocc1, k.nocc2, k.nvac1, iend, num, k.namo);
    if (uhf) {
        RaoSpace occb{k.noccb, k.nocc1b, k.nvac1b, k.noc1xb, k.nvc1xb, k.nocc2b, true};
        std::vector<double> v0b;
        if (cut) v0b.assign(cb.begin(), cb.begin() + std::ptrdiff_t(num) * nact_occb);
        raolmo(cb.data(), num, k.namo, occb, s12.data(), sm12.data(), iend);
        if (cut) keep_fragment_norms(cb.data(), v0b.data(), num, nact_occb, s.data());
        RaoSpace vacb{num - k.noccb, k.nvac1b, k.nocc1b, k.nvc1xb, k.noc1xb, k.nvac2b, false};
        raolmo(cb.data(), num, k.namo, vacb, s12.data(), sm12.data(), iend);
        if (master()) lwrite(6, "AFTER LOCALIZATION - BETA PART");
        chklocl(cb.data(), s.data(), k.nocc1b, k.nocc2b, k.nvac1b, iend, num, k.namo);
    }
    if (ELGPMT.ipri == 3 && master()) {
        lwrite(6, "");
        lwrite(6, "ALPHA SPIN-LCAO COEFFICIENTS AFTER LOCALIZATION");
        writn4(k.namo, num, ca.data(), num);
        if (uhf) {
            lwrite(6, "");
            lwrite(6, "BETA SPIN-LCAO COEFFICIENTS AFTER LOCALIZATION");
            writn4(k.namo, num, cb.data(), num);
        }
    }
    k.natct_hist = natct;
    elgprep(s.data(), ca.data(), cb.empty() ? nullptr : cb.data(), k);
}

}  // namespace korvid
