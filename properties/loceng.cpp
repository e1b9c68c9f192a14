// The Edmiston-Ruedenberg (energy) localisation of every spin: the orbitals to localise are
// arranged as one block on record 15, their two-electron integrals transformed and read back (or
// the Coulomb and exchange matrices read from a $TWOEI group), the sweeps run, and the localized
// orbitals stored, printed and punched; records 15 and 19 get the canonical orbitals back.
#include <algorithm>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/printers.h"
#include "core/records/optloc.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "properties/edcomp.h"
#include "properties/local.h"
#include "properties/off_forms.h"
#include "properties/work.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

void banner(bool uhf, int ispin) {
    if (!master()) return;
    fwrite(IOFILE.iw,
           "(/10X,39(1H-),/,10X,'EDMISTON-RUEDENBERG ENERGY LOCALIZATION',/,10X,39(1H-),/,"
           "10X,'C.EDMISTON, K.RUEDENBERG  REV.MOD.PHYS. 35, 457 (1963)')");
    if (uhf && ispin > 0)
        fwrite(IOFILE.iw, "(/10X,'*****',A6,' ORBITAL LOCALIZATION *****')", ispin == 1 ? " ALPHA" : "* BETA");
}

bool excluded(int ispin, int k) {
    const int nout = ispin == 1 ? OPTLOC.nouta : OPTLOC.noutb;
    const int32_t* out = ispin == 1 ? OPTLOC.moouta.data() : OPTLOC.mooutb.data();
    for (int n = 1; n <= nout; ++n)
        if (out[n] == k) return true;
    return false;
}

}  // namespace

void locset(int ispin, const double* v, double* arranged, const double* eig, double* fset, int32_t* idx, int num,
            int nloc, int nocc, const double* dens) {
    const int vec = ispin == 1 ? 15 : 19;
    wr(v, int64_t(num) * num, ispin == 1 ? locrec::LMOA : locrec::LMOB);
    int placed = 0, nl = 0;
    auto put = [&](int k) {  // canonical orbital k (1-based) to the next column
        std::copy(v + int64_t(num) * (k - 1), v + int64_t(num) * k, arranged + int64_t(num) * placed);
        ++placed;
    };
    for (int k = 1; k <= nocc; ++k)
        if (excluded(ispin, k)) put(k);
    for (int k = 1; k <= nocc; ++k)
        if (!excluded(ispin, k)) {
            put(k);
            if (nl < nloc) idx[nl] = k;
            ++nl;
        }
    if (placed != nocc || nl != nloc) {
        if (master()) {
            fwrite(IOFILE.iw, "(1X,'PROBLEM GETTING ORBITALS TO BE LOCALIZED')");
            fwrite(IOFILE.iw, "(1X,'NMO=',I5,' BUT NUMLOC=',I5)", placed, nocc);
        }
        abrt();
    }
    for (int k = nocc + 1; k <= num; ++k) put(k);
    std::fill(fset, fset + int64_t(nloc) * (nloc + 1) / 2, 0.0);
    if (dens) {
        for (int a = 0; a < nloc; ++a)
            for (int b = 0; b <= a; ++b) {
                const int64_t i = std::max(idx[a], idx[b]), j = std::min(idx[a], idx[b]);
                fset[int64_t(a) * (a + 1) / 2 + b] = dens[i * (i - 1) / 2 + j - 1];
            }
    } else {
        for (int k = 0; k < nloc; ++k) fset[int64_t(k) * (k + 1) / 2 + k] = eig[idx[k] - 1];
    }
    (void)vec;
    if (ispin == 2) {
        std::vector<double> a(size_t(num) * num);
        rd(a.data(), int64_t(num) * num, 15);
        wr(a.data(), int64_t(num) * num, 19);
    }
    wr(arranged, int64_t(num) * num, 15);
}

void locana(const double* t, const double* fset, double* out, int nloc, int ispin) {
    if (!master()) return;
    if (WFNOPT.scftyp == "ROHF" || WFNOPT.scftyp == "GVB") return;
    std::vector<double> f(size_t(nloc) * nloc), w(size_t(nloc) * nloc), g(size_t(nloc) * nloc);
    for (int i = 0; i < nloc; ++i)
        for (int j = 0; j <= i; ++j)
            f[i + size_t(nloc) * j] = f[j + size_t(nloc) * i] = fset[int64_t(i) * (i + 1) / 2 + j];
    // T^T F T
    for (int i = 0; i < nloc; ++i)
        for (int j = 0; j < nloc; ++j) {
            double s = 0;
            for (int k = 0; k < nloc; ++k) s += f[i + size_t(nloc) * k] * t[k + size_t(nloc) * j];
            w[i + size_t(nloc) * j] = s;
        }
    int64_t p = 0;
    for (int i = 0; i < nloc; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < nloc; ++k) s += t[k + size_t(nloc) * i] * w[k + size_t(nloc) * j];
            out[p++] = s;
        }
    if (WFNOPT.scftyp == "MCSCF")
        fwrite(IOFILE.iw, "(/1X,'DENSITY MATRIX FOR THE LOCALIZED ORBITALS IS')");
    else
        fwrite(IOFILE.iw, "(/1X,'FOCK OPERATOR FOR THE LOCALIZED ORBITALS IS')");
    prtri(out, nloc);
    // One record for the run: a beta set of another size could not replace the alpha one.
    if (ispin == 1) wr(out, int64_t(nloc) * (nloc + 1) / 2, locrec::LOCFOCK);
}

void locfin(int ispin, double* v, const double* lmo, int num, int nloc, int nocc) {
    const int n2 = num * num;
    std::vector<double> a(static_cast<size_t>(n2));
    if (ispin == 2) {
        rd(a.data(), n2, 19);
        wr(a.data(), n2, 15);
    }
    const int saved = ispin == 1 ? locrec::LMOA : locrec::LMOB;
    rd(v, n2, saved);
    wr(v, n2, ispin == 1 ? 15 : 19);
    int next = 0;
    for (int k = 1; k <= nocc && next < nloc; ++k) {
        if (excluded(ispin, k)) continue;
        std::copy(lmo + int64_t(num) * next, lmo + int64_t(num) * (next + 1), v + int64_t(num) * (k - 1));
        ++next;
    }
    wr(v, n2, saved);
    if (!master()) return;
    fwrite(IOFILE.iw, "(/10X,'EDMISTON-RUEDENBERG ENERGY LOCALIZED ORBITALS')");
    prsql(v, nocc, num, num);
    const int ip = IOFILE.ip;
    if (ispin == 1) {
        fwrite(ip, "(A)", "ENERGY LOCALIZED ORBITALS");
        fwrite(ip, "(A)", " $VEC");
    }
    pusql(v, nocc, num, num);
    if (ispin == 2 || !(WFNOPT.scftyp == "UHF")) fwrite(ip, "(A)", " $END");
}

void loceng() {
    const int iw = IOFILE.iw, num = INFOA.num;
    const bool uhf = WFNOPT.scftyp == "UHF";
    const bool mcscf = WFNOPT.scftyp == "MCSCF";
    banner(uhf, 0);
    const int32_t dirtrf = TRFOPT.dirtrf, dskwrk = PAR.dskwrk;
    int32_t ieof = 0;
    if (master()) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(" $TWOEI"), ieof);
    const bool twoei = ieof == 0;
    bool transform = !twoei;
    // One group holds one set of integrals; a UHF run punches a group for each spin, which a later
    // run cannot tell apart.
    if (twoei && uhf) {
        if (master()) fwrite(iw, "(/1X,'*** ERROR: A $TWOEI GROUP IS READ ONLY FOR RHF AND ROHF ORBITALS.')");
        abrt();
    }
    if (!twoei) {
        if (PKFIL.pk != 0) {
            if (master()) lwrite(iw, "LOCENG: SOMEHOW THIS IS A -PK- FILE");
            abrt();
        }
        // A property run has no AO integrals of its own: a serial one computes them here (over
        // all operations when the group is not Abelian, which the transformation cannot use); the
        // distributed transformation computes its own.
        if (RUNOPT.runtyp == "PROP" && OPTSCF.dirscf == 0 && !PAR.goparr()) {
            const int32_t nt = SYMTRY.nt;
            if (!abelpt()) SYMTRY.nt = 1;
            PAR.dskwrk = 1;
            jandk();
            SYMTRY.nt = nt;
        }
    }
    PAR.dskwrk = 1;
    const bool skip_energies = RUNOPT.runtyp == "PROP" || RUNOPT.exetyp == "CHECK";
    const bool distrib = PAR.goparr();
    for (int ispin = 1; ispin <= (uhf ? 2 : 1); ++ispin) {
        if (uhf && master())
            fwrite(iw, "(/10X,'*****',A6,' ORBITAL LOCALIZATION *****')", ispin == 1 ? " ALPHA" : "* BETA");
        int ncore = 0, nclosed = 0, nopen = 0, nocc = 0;
        lmopsi(ispin, ncore, nclosed, nopen, nocc);
        const int nout = ispin == 1 ? OPTLOC.nouta : OPTLOC.noutb;
        const int nloc = std::max(0, nocc - nout);
        const int64_t npair = int64_t(nloc) * (nloc + 1) / 2, nlist = npair * (npair + 1) / 2;
        const int64_t n2 = int64_t(num) * num;
        const int64_t block1 = 2 * n2 + int64_t(nocc) * (nocc + 1) / 2 + num + npair + nloc;
        std::vector<double> v(n2), arranged(n2), eig(num, 0.0), fset(std::max<int64_t>(npair, 1));
        std::vector<int32_t> idx(std::max(nloc, 1));
        std::vector<double> dens(mcscf ? size_t(nocc) * (nocc + 1) / 2 + 1 : 0, 0.0);
        rd(v.data(), n2, ispin == 1 ? 15 : 19);
        if (!skip_energies && mcscf)
            rd(dens.data(), int64_t(nocc) * (nocc + 1) / 2, 68);
        else if (!skip_energies && !(WFNOPT.scftyp == "ROHF"))
            rd(eig.data(), num, ispin == 1 ? 17 : 21);
        if (nloc > 0)
            locset(ispin, v.data(), arranged.data(), eig.data(), fset.data(), idx.data(), num, nloc, nocc,
                   mcscf ? dens.data() : nullptr);
        if (OPTSCF.dirscf) TRFOPT.dirtrf = 1;
        // The CPHF's transformation serves when the set is the canonical valence block as it
        // stands (the orbitals kept out are the lowest) and the CPHF's occupied orbitals are these.
        // On several processes each integral of the CPHF's list is written by one process, so the
        // files summed give each its one value. The sweeps then start from the canonical orbitals
        // of that run, whose last bits follow the process count as before: a symmetric molecule's
        // set may come out as a mirror image of the 1-process one, an equal localisation.
        bool shared = SHARED_CPHF_INTEGRALS.wanted && transform && nloc > 0 && ispin == 1 && !uhf && !mcscf &&
                      nocc == INFOA.na && !(SYMTRY.nt > 1 && !abelpt());
        for (int a = 0; shared && a < nloc; ++a) shared = idx[a] == nout + 1 + a;
        if (shared) {
            trfmcx(OUTPUT.nprint == -5 ? -5 : 0, 0, nocc, INFOA.nqmt, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
            SHARED_CPHF_INTEGRALS.made = true;
            SHARED_CPHF_INTEGRALS.orbitals = arranged;
            SHARED_CPHF_INTEGRALS.cleaned.resize(size_t(n2));
            rd(SHARED_CPHF_INTEGRALS.cleaned.data(), n2, 15);
            banner(uhf, ispin);
        } else if (transform && nloc > 0) {
            // The symmetry-unique AO integrals of a group that is not Abelian do not give the
            // integrals over single components of degenerate orbitals: the pass recomputes all.
            const int32_t nosym = TRFOPT.nosym;
            if (SYMTRY.nt > 1 && !abelpt()) TRFOPT.nosym = 1;
            trfmcx(0, -nout, nocc, nocc, 0, 0, distrib ? 1 : 0, 1, 0, 0, 0, 0, 0, 1);
            TRFOPT.nosym = nosym;
            banner(uhf, ispin);
        }
        const int64_t block2 = 5 * npair + nlist + 2 * int64_t(INTFIL.nintmx) + n2;
        if (master()) fwrite(iw, "(/10X,'THIS LOCALIZATION REQUIRES',I10,' WORDS OF MEMORY.')", block1 + block2);
        // The integral list over the set, the one large block, comes from the memory pool, so that
        // a set too large for MWORDS stops with the pool's message.
        prop::PoolWork work(nlist);
        if (RUNOPT.exetyp == "CHECK") {
            // Nothing is localised, but the canonical orbitals go back where they were.
            if (nloc > 0) {
                if (ispin == 2) {
                    rd(arranged.data(), n2, 19);
                    wr(arranged.data(), n2, 15);
                }
                wr(v.data(), n2, ispin == 1 ? 15 : 19);
            }
            continue;
        }
        std::vector<double> coul(std::max<int64_t>(npair, 1)), exch(std::max<int64_t>(npair, 1));
        std::vector<double> t(size_t(nloc) * nloc, 0.0), lmo(size_t(num) * std::max(nloc, 1));
        double* g = work.at(0);
        if (!twoei && nloc > 0) {
            const bool pxj = distrib && !shared;
            if (distrib && master()) {
                fwrite(iw, "(/1X,'THE ENERGY LOCALIZATION STEP RUNS IN SERIAL, BUT',' WILL USE WAVEFUNCTION')");
                fwrite(iw, "(1X,'AND TRANSFORMED INTEGRAL INFORMATION PREVIOUSLY',' GENERATED IN PARALLEL MODE.')");
            }
            std::fill(g, g + nlist, 0.0);
            std::vector<double> h1(static_cast<size_t>(npair));
            std::vector<int32_t> ia(static_cast<size_t>(npair));
            const int nall = nout + nloc;
            const int64_t nbuf = pxj ? int64_t(nall) * (nall + 1) / 2 : INTFIL.nintmx;
            std::vector<double> buf(size_t(std::max<int64_t>(nbuf, npair)));
            std::vector<int32_t> labels(size_t(pxj ? 1 : 2 * int64_t(INTFIL.nintmx)));
            // The CPHF's file labels every orbital: the set starts after the orbitals kept out.
            rdci12(pxj ? 1 : 0, IOFILE.ipk, h1.data(), g, distrib || shared ? nout : 0, nloc, int(npair), nlist,
                   ia.data(), buf.data(), labels.data(), INTFIL.nintmx);
            if (pxj) {
                if (master()) fwrite(iw, "(1X,'DESTROYING PXJ ARRAY [',I2,'] OF [OO|OO] INTEGRALS')", TRFDMS.handle[1]);
                if (TRFDMS.handle[1] >= 0) pxj_destroy(TRFDMS.handle[1]);
                TRFDMS.handle[1] = -1;
            }
        }
        if (master())
            fwrite(iw, "(/10X,'THIS LOCALIZATION HAS',I4,' ORBITALS, OF WHICH',I4,' ARE FROZEN.')", nocc, nout);
        if (nocc - nout <= 0) {
            if (master())
                fwrite(iw,
                       "(/1X,'*** ERROR ***',/,1X,'THIS LOCALIZATION HAS NO ORBITALS TO LOCALIZE.',/,1X,"
                       "'PLEASE RECONSIDER YOUR FCORE/MOIN/MOOUT INPUT.')");
            abrt();
        }
        rd(arranged.data(), n2, 15);
        const double* block = arranged.data() + int64_t(num) * nout;
        if (twoei) {
            tweiin(coul.data(), exch.data(), npair);
            for (int k = 0; k < nloc; ++k) t[k + size_t(nloc) * k] = 1.0;
            std::copy(block, block + int64_t(num) * nloc, lmo.begin());
            wr(t.data(), int64_t(nloc) * nloc, ispin == 1 ? locrec::ROTA : locrec::ROTB);
        } else {
            // The mask over the orbitals that take part, from the one over all occupied orbitals.
            std::vector<int32_t> full(size_t(nocc) * nocc), label(std::max(num, nocc)), mask(size_t(npair), 0);
            lmofrz(nout, ispin, ncore, nclosed, nocc, full.data(), label.data(), num);
            for (int a = 0; a < nloc; ++a)
                for (int b = 0; b <= a; ++b)
                    mask[size_t(a) * (a + 1) / 2 + b] = full[(idx[a] - 1) + size_t(nocc) * (idx[b] - 1)];
            ErBlock eb{num, nloc, block, t.data(), lmo.data(), coul.data(), exch.data(), g, mask.data()};
            locliz(eb, OPTLOC.cvgloc, OPTLOC.prtloc != 0, ispin);
            if (!(RUNOPT.runtyp == "PROP")) {
                std::vector<double> out(static_cast<size_t>(npair));
                locana(t.data(), fset.data(), out.data(), nloc, ispin);
            }
        }
        locfin(ispin, v.data(), lmo.data(), num, nloc, nocc);
        if (uhf && ispin == 2 && !twoei && OPTLOC.prtloc != 0) punch_twoei(coul.data(), exch.data(), nloc);
    }
    TRFOPT.dirtrf = dirtrf;
    PAR.dskwrk = dskwrk;
    if (master()) fwrite(iw, "(/1X,'... DONE WITH ENERGY LOCALIZATION ...')");
    timit(1);
}

}  // namespace korvid
