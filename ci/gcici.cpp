// The general-CI run and its CI step: the list from GCILIST sorted and made spin-complete, the
// active integrals, the Davidson roots, and the vectors on CIVECTR.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ci/det.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/genci.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

// Runs a CI over an explicit list of determinants, each held as an alpha and a beta string
// address. detgci reads the list, sorts it, adds the determinants needed for spin completeness,
// solves for the roots, then stores energies, spins and vectors in the shared records and on the
// vector file. The sorted order matters to the end, because the optional correlation analysis
// finds coefficients by binary search in it. zegnci wraps this step for a full run: input first,
// then the integral transformation, detgci, and the density matrices on request.
void detgci(int print, int caller, int distrib) {
    const int iw = IOFILE.iw;
    const bool prt = PAR.maswrk && print != -5;
    Detwfn& d = DETWFN;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (prt) fwrite(iw, "(/1X,50('-')/10X,'DETERMINANT GENERAL CI COMPUTATION'/1X,50('-'))");
    const double econst = ENRGYS.w[1] + ENRGYS.w[6];
    d.ncstr = 0;
    d.norbst = d.nact;
    const int ncore = d.ncore, nact = d.nact, na = d.nalact, nb = d.nbeact, nir = 1 << d.ngen;
    std::vector<int32_t> table(static_cast<size_t>((nact + 1) * (nact + 1)));
    binom6(table.data(), nact);
    const int unit = 37;
    seqopn(unit, "GCILIST", "UNKNOWN", false, "UNFORMATTED");
    seqrew(unit);
    int32_t ndet = 0, len = 1;
    sqrint(unit, &ndet, len);
    // A length of 0 coming back means that no count was read, which is treated as an empty list.
    if (len == 0) ndet = 0;
    if (prt) fwrite(iw, "(/1X,'NUMBER OF DETERMINANTS TO BE READ IN   = ',I15)", ndet);
    // At least one element, so the buffers exist even for an empty list.
    std::vector<int32_t> a(static_cast<size_t>(std::max(ndet, 1))), b(a.size());
    int32_t la = ndet, lb = ndet;
    if (ndet > 0) sqrint(unit, a.data(), la);
    if (ndet > 0) sqrint(unit, b.data(), lb);
    if (ndet <= 0 || la == 0 || lb == 0) {
        if (prt) {
            fwrite(iw, "(1X,'NUMBER OF DETERMINANTS IN LIST IS LESS THAN ','NUMBER SPECIFIED.')");
            fwrite(iw, "(/1X,'STOPPING RUN NOW !!!!')");
            // No number was given by the user: say where an empty SACAS list comes from.
            if (d.glist == "SACAS" && ndet <= 0)
                fwrite(iw,
                       "(1X,'GLIST=SACAS KEEPS ONLY THE DETERMINANTS OF THE IRREPS NAMED BY IRREPS,'/1X,"
                       "'WHICH NAMES NONE BY DEFAULT: FOR THE STATE SYMMETRY GIVE IRREPS(1)=',I1,'.')",
                       d.istsym);
        }
        abrt();
    }
    std::vector<int32_t> bma, bmb, bmi;
    std::vector<double> key;
    int32_t nstra = 0, nstrb = 0;
    // Called again once the list has grown; the work arrays are sized from the current ndet each
    // time.
    auto sort = [&] {
        bma.assign(size_t(ndet), 0), bmb.assign(size_t(ndet), 0), bmi.assign(size_t(ndet), 0),
            key.assign(size_t(ndet), 0);
        gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), ndet, table.data(), nact, na, nb, key.data(),
               nstra, nstrb);
    };
    // Count, alpha addresses, beta addresses: the same record order as the reads above and below.
    auto rewrite = [&] {
        seqrew(unit);
        sqwint(unit, &ndet, 1);
        sqwint(unit, a.data(), ndet);
        sqwint(unit, b.data(), ndet);
    };
    sort();
    rewrite();
    std::vector<std::pair<int32_t, int32_t>> extra;
    spchek(a.data(), b.data(), ndet, na, nb, nact, table.data(), DONASK.maxfam, extra);
    // The extras go behind the beta record, one pair per record, where readex picks them up later.
    for (const auto& e : extra) {
        const int32_t rec[2] = {e.first, e.second};
        sqwint(unit, rec, 2);
    }
    int32_t nextra = int32_t(extra.size());
    if (nextra > 0) {
        if (prt) {
            fwrite(iw, "(/1X,50('*'))");
            fwrite(iw, "(1X,'DETERMINANT LIST IS NOT SPIN CONSISTENT')");
            fwrite(iw, "(1X,'NUMBER OF EXTRA DETERIMINANTS NEEDED     = ',I7)", nextra);
            fwrite(iw, "(1X,'DETERMINANT LIST WILL BE AMENDED TO INCLUDE EXTRAS')");
            fwrite(iw, "(1X,'TOTAL NUMBER OF DETERMINANTS IN LIST NOW = ',I7)", ndet + nextra);
            fwrite(iw, "(1X,50('*'))");
        }
        // Count, alpha and beta records are read again to bring the file to the first extra record
        // before readex runs.
        seqrew(unit);
        int32_t skip = 0, one = 1;
        sqrint(unit, &skip, one);
        a.resize(size_t(ndet + nextra)), b.resize(size_t(ndet + nextra));
        la = lb = ndet;
        sqrint(unit, a.data(), la);
        sqrint(unit, b.data(), lb);
        readex(unit, a.data(), b.data(), ndet, nextra);
        // nextra is passed to readex and tested again afterwards: zero now means that no extras
        // came back.
        if (nextra == 0) {
            if (prt) fwrite(iw, "(1X,'SOMETHING UNUSUAL HAS HAPPENED!!')");
            abrt();
        }
        ndet += nextra;
        // The extras sit at the tail, so order and index arrays are rebuilt before the file is
        // overwritten.
        sort();
        rewrite();
        if (prt) fwrite(iw, "(1X,'OLD LIST HAS BEEN OVERWRITTEN WITH NEW EXPANDED LIST')");
    }
    seqclo(unit, "KEEP");
    d.ndetsy = ndet;
    if (prt) fwrite(iw, "(1X,'NUMBER OF FULL SPACE DETERMINANTS FOR ACTIVE SPACE = ',I10)", nstra * nstrb);

    std::vector<int32_t> orbsym = read_ints(INFOA.num, 262);
    // Moves the active orbitals to the front; the resize then drops the leftover tail. With ncore
    // = 2 and nact = 3, entries 3 to 5 become 1 to 3.
    cortra(orbsym.data(), ncore + nact, ncore);
    orbsym.resize(size_t(nact));
    std::vector<int32_t> prod(static_cast<size_t>(nir * nir));
    int32_t tab[64] = {};
    // One buffer serves all the work arrays: 3 irrep counts, 3 starts, 34 signs from offset 6, and
    // the scratch row from offset 40.
    gmul(d.ngen, prod.data(), tab, tab + 3, tab + 6 + 34, tab + 6);
    GciList l;
    l.nact = nact, l.na = na, l.nb = nb, l.ndet = ndet, l.nir = nir;
    // These point into the vectors above, which must not be resized from here on.
    l.alpha = a.data(), l.beta = b.data(), l.bma = bma.data(), l.bmb = bmb.data(), l.bmi = bmi.data();
    l.table = table.data(), l.orbsym = orbsym.data(), l.prod = prod.data();

    // Orbital pairs, then packed pairs of pairs: nact = 4 gives p = 10 and p2 = 55.
    const int p = nact * (nact + 1) / 2;
    const int64_t p2 = int64_t(p) * (p + 1) / 2, nintmx = INTFIL.nintmx;
    const int nocc = ncore + nact;
    const int64_t nbuf = distrib ? int64_t(nocc) * (nocc + 1) / 2 : nintmx;
    std::vector<double> h1(static_cast<size_t>(p)), h2(static_cast<size_t>(p2)),
        buf(static_cast<size_t>(std::max<int64_t>(nbuf, p)));
    std::vector<int32_t> ia(static_cast<size_t>(p)), labels(static_cast<size_t>(std::max<int64_t>(2 * nintmx, 1)));
    GciDavArgs o;
    o.iw = iw, o.print = prt, o.econst = econst, o.nstate = d.nstate, o.nguess = d.nstart, o.mxxpan = d.maxexp;
    o.nhgss = d.nhgss, o.itermx = d.itermx, o.cvgtol = d.cvgtol;
    // One column of ndet numbers per expansion vector. The states are later taken from the leading
    // columns of c.
    std::vector<double> c(static_cast<size_t>(ndet) * o.mxxpan), s(c.size()),
        eig(static_cast<size_t>(std::max(o.nhgss, o.mxxpan) + ndet)), spin(static_cast<size_t>(std::max(d.nstate, 1)));
    // A reference into the shared record, so the outcome is visible after this routine returns.
    int32_t& notconv = JACOBI.cinotc;
    notconv = 0;
    const int nroot = std::min(d.nstate, MXDETST);
    if (check) {
        // A check run solves nothing, but energies and spins still get defined values for the code
        // below.
        for (int r = 1; r <= nroot; ++r) ENRGYS.w[size_t(14 + r)] = 0.0, d.stspin[size_t(r)] = d.spinmu;
    } else {
        rdci12(distrib, IOFILE.ipk, h1.data(), h2.data(), (caller || distrib) ? ncore : 0, nact, p, p2, ia.data(),
               buf.data(), labels.data(), nintmx);
        notconv = gcidav(h1.data(), h2.data(), l, o, c.data(), s.data(), eig.data(), spin.data());
        for (int r = 1; r <= nroot; ++r) {
            // Root r goes to element 14 + r with the constant energy added; the eigenvalues
            // themselves do not contain it.
            ENRGYS.w[size_t(14 + r)] = eig[size_t(r - 1)] + econst;
            d.stspin[size_t(r)] = spin[size_t(r - 1)];
        }
    }
    const int ir = std::max(d.iroot, 1);
    ENRGYS.w[3] = ENRGYS.w[size_t(14 + ir)];
    ENRGYS.w[2] = ENRGYS.w[3] - ENRGYS.w[1];
    ENRGYS.w[4] = d.stspin[size_t(ir)];
    // S(S+1) from the spin of the selected state, for example 2 for S = 1.
    ENRGYS.w[5] = d.stspin[size_t(ir)] * (d.stspin[size_t(ir)] + 1.0);
    ENRGYS.w[115] = d.nstate;

    const int cu = CIFILS.nft12;
    civec_open(cu);
    civec_write_header(cu, d.nstate, ndet);
    for (int r = 0; r < d.nstate; ++r) {
        double* v = c.data() + int64_t(r) * ndet;
        // Applied to the vector in memory, so the file and the analysis below use the same signs.
        stfase(v, ndet, ndet, 1);
        if (PAR.maswrk) sqwrit(cu, v, ndet);
    }
    seqrew(cu);
    gciprt(iw, cu, prt);
    if (DETPAR.analys && prt && !check && notconv == 0) {
        // The reference is the first determinant of the list, the lowest alpha and beta strings.
        std::vector<int32_t> sa0(size_t(na) + 1), sb0(size_t(nb) + 1);
        for (int k = 0; k < na; ++k) sa0[size_t(k)] = k + 1;
        for (int k = 0; k < nb; ++k) sb0[size_t(k)] = k + 1;
        // Address 1 is the lowest string, so a[0] - 1 steps lead to the first alpha string; beta
        // likewise.
        for (int32_t k = 1; k < a[0]; ++k) advanc(sa0.data(), na, nact);
        for (int32_t k = 1; k < b[0]; ++k) advanc(sb0.data(), nb, nact);
        // Equal alpha addresses form one block, inside which beta addresses ascend. For a = {1, 1,
        // 2} and b = {1, 3, 1}, the pair (1, 3) is found at position 1, while (2, 3) is not in the
        // list and counts as 0. Indexing c without a column offset selects the first state.
        auto coef = [&](const int32_t* sa, const int32_t* sb) {
            const int32_t ia = posdet(nact, na, sa, table.data()), ib = posdet(nact, nb, sb, table.data());
            const int32_t* const a0 = a.data();
            const int32_t* lo = std::lower_bound(a0, a0 + ndet, ia);
            const int32_t* hi = std::upper_bound(lo, a0 + ndet, ia);
            const int32_t* const b0 = b.data();
            const int32_t* at = std::lower_bound(b0 + (lo - a0), b0 + (hi - a0), ib);
            return at < b0 + (hi - a0) && *at == ib ? c[size_t(at - b0)] : 0.0;
        };
        // Element 15 is the first root, matching the first column of c. The analysis counts as
        // usable only if both addresses are 1, the lowest strings that ecorr_sums assumes.
        ecorr_run(iw, ENRGYS.w[15], econst, h1.data(), h2.data(), nact, na, nb, orbsym.data(), prod.data(), nir,
                  sa0.data(), sb0.data(), c[0], a[0] == 1 && b[0] == 1, coef, true);
    }
    if (prt) fwrite(iw, "(/1X,'..... DONE WITH GENERAL CI COMPUTATION .....')");
    timit(prt ? 1 : 0);
    // An MCSCF run carries on with an unconverged CI and can read the flag in JACOBI; other runs
    // stop here, after the vectors have been written.
    if (!check && notconv != 0 && !(WFNOPT.scftyp == "MCSCF")) {
        if (PAR.maswrk) fwrite(iw, "(/1X,'CI COMPUTATION DID NOT CONVERGE, JOB CANNOT CONTINUE')");
        abrt();
    }
}

void zegnci(int32_t* nrnfg, int32_t* npflg) {
    gciinp(npflg[0], Word8("CIGEN"));
    const Detwfn& d = DETWFN;
    int32_t distrib = PAR.goparr() ? 1 : 0;
    const int norb = d.ncore + d.nact;
    // Has to come before detgci, which reads the transformed integrals; both get the same distrib
    // flag.
    trfmcx(npflg[1], d.ncore, norb, norb, 0, WFNOPT.scftyp == "NONE" ? 1 : 0, distrib, 1, 0, 0, 0, 0, 0, 1);
    detgci(npflg[2], 0, distrib);
    if (nrnfg[4] > 0) gcidm1(npflg[4]);
    if (nrnfg[5] > 0) gcidm2(npflg[5]);
    if (distrib != 0 && TRFDMS.handle[1] >= 0) {
        pxj_destroy(TRFDMS.handle[1]);
        // Marks the distributed array as gone, so the test above does not destroy it a second
        // time.
        TRFDMS.handle[1] = -1;
    }
}

}  // namespace korvid
