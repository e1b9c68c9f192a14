// The general-CI densities: the list read back from GCILIST with its beta-major view, the vectors
// from CIVECTR, then the full CI's natural orbitals and density writer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/genci.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// The sorted list of the last CI step and the tables its kernels read.
struct ListStore {
    // These vectors own the storage for everything the kernels read through l.
    std::vector<int32_t> a, b, bma, bmb, bmi, table, orbsym, prod;
    // Holds bare pointers into the vectors above, so the store must outlive its use and the
    // vectors must not be resized once load_list has set it.
    GciList l;
};

// Reads GCILIST back for the routine who ("GCIDM1", "GCIDM2"); its count must be the CI's.
void load_list(const char* who, bool prt_short, ListStore& st) {
    const int iw = IOFILE.iw;
    const Detwfn& d = DETWFN;
    const int ncore = d.ncore, nact = d.nact, na = d.nalact, nb = d.nbeact;
    // The table needs nact+1 entries each way because counts from 0 to nact both occur.
    st.table.assign(size_t((nact + 1) * (nact + 1)), 0);
    binom6(st.table.data(), nact);
    const int unit = 37;
    seqopn(unit, "GCILIST", "UNKNOWN", false, "UNFORMATTED");
    seqrew(unit);
    int32_t ndet = 0, len = 1;
    sqrint(unit, &ndet, len);
    // A length of 0 coming back means nothing was read, and the count is then taken as 0 so that
    // the comparison below decides.
    if (len == 0) ndet = 0;
    if (ndet != d.ndetsy) {
        if (PAR.maswrk) {
            fwrite(iw, "(/1X,'***** ERROR IN -',A,'- ROUTINE *****')", who);
            fwrite(iw, "(1X,'SIZE OF LIST TO BE READ IN              = ',I10)", ndet);
            fwrite(iw, "(1X,'SIZE OF LIST IN CALCULATED WAVEFUNCTION = ',I10)", d.ndetsy);
        }
        abrt();
    }
    // At least one element is allocated so that an empty list still gives valid pointers to the
    // reads; it is turned away just afterwards.
    st.a.assign(size_t(std::max(ndet, 1)), 0), st.b.assign(st.a.size(), 0);
    int32_t la = ndet, lb = ndet;
    sqrint(unit, st.a.data(), la);
    sqrint(unit, st.b.data(), lb);
    if (ndet <= 0 || la == 0 || lb == 0) {
        if (prt_short) {
            fwrite(iw, "(1X,'NUMBER OF DETERMINANTS IN LIST IS LESS THAN ','NUMBER SPECIFIED.')");
            fwrite(iw, "(/1X,'STOPPING RUN NOW !!!!')");
        }
        abrt();
    }
    seqclo(unit, "KEEP");
    st.bma.assign(size_t(ndet), 0), st.bmb.assign(size_t(ndet), 0), st.bmi.assign(size_t(ndet), 0);
    std::vector<double> key(static_cast<size_t>(ndet));
    int32_t nstra = 0, nstrb = 0;
    // Needs both string arrays complete, and must run before the pointers are handed out through
    // l. The key array is scratch and is dropped on return.
    gcisrt(st.a.data(), st.b.data(), st.bma.data(), st.bmb.data(), st.bmi.data(), ndet, st.table.data(), nact, na, nb,
           key.data(), nstra, nstrb);
    st.orbsym = read_ints(INFOA.num, 262);
    cortra(st.orbsym.data(), ncore + nact, ncore);
    // From here entry 0 is the first active orbital, so that a 1-based active orbital o is looked
    // up at o-1 with no core offset.
    st.orbsym.resize(size_t(nact));
    // Each generator doubles the number of irreps, so 3 generators give 8 and a product table of
    // 64 entries.
    const int nir = 1 << d.ngen;
    st.prod.assign(size_t(nir * nir), 0);
    int32_t tab[64] = {};
    gmul(d.ngen, st.prod.data(), tab, tab + 3, tab + 6 + 34, tab + 6);
    GciList& l = st.l;
    l.nact = nact, l.na = na, l.nb = nb, l.ndet = ndet, l.nir = nir;
    l.alpha = st.a.data(), l.beta = st.b.data(), l.bma = st.bma.data(), l.bmb = st.bmb.data(), l.bmi = st.bmi.data();
    l.table = st.table.data(), l.orbsym = st.orbsym.data(), l.prod = st.prod.data();
}

// Opens CIVECTR and checks that it holds this calculation's vectors.
void check_civec(const char* who, int unit) {
    const Detwfn& d = DETWFN;
    civec_open(unit);
    int32_t nvec = 0, ndet = 0;
    civec_header(unit, nvec, ndet);
    // Both counts must match exactly, whereas the diagonaliser also accepts a file with more
    // vectors than it starts from. The readers below walk through nstate vectors and size their
    // buffers by ndetsy.
    if (nvec != d.nstate || ndet != d.ndetsy) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw,
                   "(/1X,'***** ERROR IN -',A,'- ROUTINE *****'/1X,'CI EIGENVECTOR FILE HAS DATA FOR "
                   "NSTATE,NDETS=',I3,I10/1X,'BUT THE PRESENT CALCULATION HAS NSTATE,NDETS=',I3,I10)",
                   who, nvec, ndet, d.nstate, d.ndetsy);
        abrt();
    }
}

// Vectors come off the file in order, so a caller has to read each state in turn, even those it
// has no use for.
void read_vector(int unit, double* v, int64_t n) {
    if (!civec_read(unit, v, n)) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "UNEXPECTED END OF FILE ON UNIT", unit);
        abrt();
    }
}

// As in the diagonaliser, dskwrk is zero for the rewind alone and then gets its former value back.
void rewind_civec(int unit) {
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqrew(unit);
    PAR.dskwrk = dsk;
}

}  // namespace

namespace {

// One state's table: the determinants by decreasing coefficient magnitude (the lower number first
// on ties), as occupation patterns of the active orbitals. mode 1: at most count lines of
// magnitude 1e-10 or more; mode 2: every magnitude of at least thresh. c is destroyed.
void gprici(int iw, int na, int nb, int nact, double* c, int mode, double thresh, int count, const int32_t* alpha,
            const int32_t* beta, int ndet) {
    // Only the master goes on, so c is destroyed there and left whole elsewhere. Callers must not
    // rely on its contents afterwards.
    if (!PAR.maswrk) return;
    // The column has one blank on either side of the orbitals. With nact 8 the width is 10 and the
    // heading starts at offset 2; with nact 1 the width is 3 and the heading is cut to three
    // letters.
    const int w = nact + 2, at = std::max(1, w / 2 - 2) - 1;
    auto label = [&](const char* word) {
        std::string f(size_t(w), ' ');
        for (int k = 0; k < 5 && at + k < w; ++k) f[size_t(at + k)] = word[k];
        return f;
    };
    fwrite(iw, "(4A)", label("ALPHA"), "|", label("BETA "), "| COEFFICIENT");
    fwrite(iw, "(4A)", std::string(size_t(w), '-'), "|", std::string(size_t(w), '-'), "|------------");
    // Starts from the lowest string and steps addr-1 times, so the cost grows with the address.
    // Orbital o lands at character o because character 0 is blank: address 1 with 2 electrons in 4
    // orbitals prints as 1100.
    auto field = [&](int32_t addr, int nel) {
        std::vector<int32_t> str(size_t(std::max(nel, 1)));
        for (int k = 0; k < nel; ++k) str[size_t(k)] = k + 1;
        for (int32_t k = 1; k < addr; ++k) advanc(str.data(), nel, nact);
        std::string f(size_t(w), ' ');
        for (int o = 1; o <= nact; ++o) f[size_t(o)] = '0';
        for (int k = 0; k < nel; ++k) f[size_t(str[size_t(k)])] = '1';
        return f;
    };
    const int reps = mode == 1 ? count : ndet;
    // Each line scans the whole vector for the largest remaining magnitude. Setting the printed
    // coefficient to zero takes it out of the next scan, and the strict comparison keeps the lower
    // number on ties. As magnitudes only fall, the first one under the limit ends the table.
    for (int r = 0; r < reps; ++r) {
        int top = 0;
        double big = -1;
        for (int k = 0; k < ndet; ++k)
            if (std::fabs(c[k]) > big) big = std::fabs(c[k]), top = k;
        if (big < (mode == 1 ? 1.0e-10 : thresh)) break;
        fwrite(iw, "(4A,F10.7)", field(alpha[top], na), "|", field(beta[top], nb), "|  ", c[top]);
        c[top] = 0.0;
    }
}

// The irrep of the determinant of largest coefficient magnitude (the higher number on ties).
int gcisym(const GciList& l, const double* c) {
    // Only one determinant is examined, so the answer speaks for the state as far as its
    // determinants share one irrep.
    int top = 0;
    double big = -1;
    for (int k = 0; k < l.ndet; ++k)
        if (std::fabs(c[k]) >= big) big = std::fabs(c[k]), top = k;
    auto irrep = [&](int32_t addr, int nel) {
        std::vector<int32_t> str(size_t(std::max(nel, 1)));
        for (int k = 0; k < nel; ++k) str[size_t(k)] = k + 1;
        for (int32_t k = 1; k < addr; ++k) advanc(str.data(), nel, l.nact);
        // Irreps are numbered from 1, and 1 is the starting value that leaves the first product
        // unchanged. The table is stored by columns: with 4 irreps, the product of 2 and 3 is at
        // 1+4*2, which is 9.
        int sym = 1;
        for (int k = 0; k < nel; ++k) sym = l.prod[(sym - 1) + l.nir * (l.orbsym[str[size_t(k)] - 1] - 1)];
        return sym;
    };
    const int sa = irrep(l.alpha[top], l.na), sb = irrep(l.beta[top], l.nb);
    return l.prod[(sa - 1) + l.nir * (sb - 1)];
}

}  // namespace

void gciprt(int iw, int unit, bool print) {
    const Detwfn& d = DETWFN;
    const int32_t dsk = PAR.dskwrk;
    // The flag stays zero through all file work of this routine and is restored only at the end.
    PAR.dskwrk = 0;
    const int ndet = d.ndetsy;
    int mode = 1;
    if (print) fwrite(iw, "(/1X,'CI EIGENVECTORS WILL BE LABELED IN GROUP=',A8)", d.group.str());
    // Up to 20 determinants, every coefficient of at least 1e-10 is printed; a longer list is cut
    // at prttol.
    if (ndet > 20) {
        mode = 2;
        if (print) fwrite(iw, "(1X,'PRINTING CI COEFFICIENTS LARGER THAN',F10.6)", d.prttol);
    } else if (print) {
        fwrite(iw, "(1X,'PRINTING ALL NON-ZERO CI COEFFICIENTS')");
    }
    ListStore st;
    load_list("GCIPRT", print, st);
    // An index below 1 is raised to 1, so the labels always have a group to come from.
    const int gidx = std::max(detgroup_index(d.group), 1);
    check_civec("GCIPRT", unit);
    std::vector<double> c(static_cast<size_t>(std::max(ndet, 1)));
    for (int r = 1; r <= d.nstate; ++r) {
        read_vector(unit, c.data(), ndet);
        // The symmetry has to be found before gprici runs, because that routine zeroes the
        // coefficients as it prints them.
        const Word8 lab = detgroup_label(gidx, gcisym(st.l, c.data()));
        // States past the size of the per-state tables share the last entry.
        const int rr = std::min(r, MXDETST);
        if (print)
            fwrite(iw, "(/1X,'STATE',I4,'  ENERGY= ',F20.10,'  S=',F6.2,'  SZ=',F6.2,'  SPACE SYM=',A4,/)", r,
                   ENRGYS.w[size_t(14 + rr)], d.stspin[size_t(rr)], d.sz, lab.str().substr(0, 4));
        // A check run still reads the vectors and prints the headings but leaves out the
        // coefficients.
        if (print && !(RUNOPT.exetyp == "CHECK"))
            gprici(iw, st.l.na, st.l.nb, st.l.nact, c.data(), mode, d.prttol, ndet, st.l.alpha, st.l.beta, ndet);
    }
    seqrew(unit);
    PAR.dskwrk = dsk;
}

void gcidm1(int print) {
    const int iw = IOFILE.iw;
    // The value -5 silences the routine; otherwise only the master prints.
    const bool prt = PAR.maswrk && print != -5;
    const Detwfn& d = DETWFN;
    const bool check = RUNOPT.exetyp == "CHECK";
    const int ncore = d.ncore, nact = d.nact, num = INFOA.num;
    // Lengths of packed triangles: 4 active orbitals give 10 elements.
    const int64_t np = int64_t(nact) * (nact + 1) / 2, l2 = int64_t(num) * (num + 1) / 2;
    if (prt) {
        fwrite(iw, "(/1X,27('-')/1X,'ONE PARTICLE DENSITY MATRIX'/1X,27('-')/)");
        fwrite(iw, "(1X,'DENSITY MATRIX WILL BE SAVED FOR PROPERTIES OF STATE',I4)", d.iroot);
    }
    // A check run computes no densities but still writes records 16, 19 and 21 at full length,
    // filled with zeros.
    if (check) {
        std::vector<double> zero(static_cast<size_t>(int64_t(num) * num), 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), l2, 16, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), int64_t(num) * num, 19, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), num, 21, 0);
    } else {
        ListStore st;
        load_list("GCIDM1", prt, st);
        const int64_t ndet = st.l.ndet;
        std::vector<double> c(static_cast<size_t>(ndet)), den(static_cast<size_t>(np)), work(static_cast<size_t>(l2)),
            mo(size_t(num) * num), no(size_t(num) * num), occ(static_cast<size_t>(num)),
            wrk8(8 * size_t(std::max(nact, num))), eig(static_cast<size_t>(std::max(nact, 1)));
        std::vector<int32_t> iwrk(static_cast<size_t>(std::max(nact, 1)));
        // The root is held between 1 and the table size before the lookup; state 1 is at entry 15.
        FUNCT.e = ENRGYS.w[size_t(14 + std::min(std::max(d.iroot, 1), MXDETST))];
        const int unit = CIFILS.nft12;
        check_civec("GCIDM1", unit);
        std::vector<double> energies(static_cast<size_t>(d.nstate));
        for (int r = 1; r <= d.nstate; ++r) energies[size_t(r - 1)] = ENRGYS.w[size_t(14 + std::min(r, MXDETST))];
        for (int r = 1; r <= d.nstate; ++r) {
            // The read comes before the test because the file is sequential: passing over a state
            // without reading it would give its vector to the next one.
            read_vector(unit, c.data(), ndet);
            if (d.nflgdm[size_t(std::min(r, MXDETST))] == 0) continue;
            if (prt) fwrite(iw, "(/1X,'CI EIGENSTATE',I4,' TOTAL ENERGY =',F20.10)", r, energies[size_t(r - 1)]);
            gcima2(st.l, c.data(), den.data());
            if (prt) {
                fwrite(iw, "(/1X,'1-PARTICLE DENSITY MATRIX IN MO BASIS')");
                prtri(den.data(), nact);
            }
            detno(prt ? 1 : 0, den.data(), work.data(), mo.data(), no.data(), occ.data(), iwrk.data(), wrk8.data(),
                  eig.data(), energies.data(), d.iroot, r, ncore, nact, nact, np, num, l2);
        }
        rewind_civec(unit);
    }
    if (prt) fwrite(iw, "(/1X,'..... DONE WITH ONE PARTICLE DENSITY MATRIX .....')");
    timit(prt ? 1 : 0);
}

void gcidm2(int print) {
    const int iw = IOFILE.iw;
    const bool prt = PAR.maswrk && print != -5;
    const Detwfn& d = DETWFN;
    const bool check = RUNOPT.exetyp == "CHECK";
    const int ncore = d.ncore, n = d.nact, num = INFOA.num, nocc = ncore + n;
    if (prt)
        fwrite(iw,
               "(/1X,50('-')/1X,'       COMPLETELY ARBITRARY SELECTED CI '/1X,' ONE AND TWO PARTICLE DENSITY MATRIX "
               "COMPUTATION'/1X,50('-'))");
    // Going downwards, the first weight met marks the highest root needed, and the count covers
    // only roots of positive weight. Weights 0.5, 0, 0.5 give kmax 3 and navg 2.
    int kmax = 0, navg = 0;
    for (int k = MXDETST; k >= 1; --k)
        if (d.wstate[size_t(k)] > 0) {
            if (kmax == 0) kmax = k;
            ++navg;
        }
    if (navg == 0) {
        if (PAR.maswrk) lwrite(iw, "OOPS, IN -GCIDM2-, SOMETHING HAPPENED TO WSTATE");
        abrt();
    }
    // The two-particle density is a triangle over orbital pairs: 4 active orbitals give 10 pairs
    // and 55 elements. The array full also covers the core orbitals.
    const int64_t npair = int64_t(n) * (n + 1) / 2, np2 = npair * (npair + 1) / 2,
                  nfull = int64_t(nocc) * (nocc + 1) / 2, nintmx = INTFIL.nintmx;
    const int64_t ndet = std::max(d.ndetsy, 1);
    std::vector<double> vecs(static_cast<size_t>(ndet * navg)), d1(static_cast<size_t>(npair)),
        d2(static_cast<size_t>(np2)), vbuf(static_cast<size_t>(nintmx)), full(static_cast<size_t>(nfull)),
        w(static_cast<size_t>(navg));
    std::vector<int32_t> lbuf(static_cast<size_t>(2 * nintmx)), labw(static_cast<size_t>(2 * num)),
        sieve(static_cast<size_t>(std::max(n, 1))), gtabs(48);
    if (prt) {
        const int64_t words = ndet * navg + npair + np2 + 2 * nintmx + nfull + 2 * navg;
        fwrite(iw, "(/1X,I10,' WORDS WILL BE USED TO FORM THE DENSITIES')", words);
        fwrite(iw, "(1X,'THE DENSITIES ARE STATE AVERAGED OVER',I4,' ROOT(S)')", navg);
    }
    // With pures set, a state whose spin is more than 0.03 away from spinmu does not count.
    // Weights are therefore numbered over the states that remain, not over all states.
    auto skipped = [&](int r) {
        return d.pures && std::fabs(d.stspin[size_t(std::min(r, MXDETST))] - d.spinmu) > 0.03;
    };
    FUNCT.e = 0;
    int k = 0;
    // For states of spin 0, 1, 0 and spinmu 0, the third state is k 2 and takes the second weight.
    // The loop stops at kmax, and FUNCT.e becomes the weighted sum of the energies.
    for (int r = 1; r <= d.nstate && k < kmax; ++r) {
        if (skipped(r)) continue;
        ++k;
        const double wk = d.wstate[size_t(k)];
        if (wk > 0) {
            const double e = ENRGYS.w[size_t(14 + std::min(r, MXDETST))];
            FUNCT.e += wk * e;
            if (prt)
                fwrite(iw, "(1X,'STATE=',I4,'   ENERGY=',F20.10,'   WEIGHT=',F8.5,'   S=',F6.2)", r, e, wk,
                       d.stspin[size_t(std::min(r, MXDETST))]);
        }
    }
    // The states ran out before the highest weighted root was reached, so the requested average
    // cannot be formed.
    if (k < kmax) {
        if (PAR.maswrk) {
            fwrite(iw, "(/1X,'***** ERROR *****'/1X,'THIS RUN FOUND',I5,' CI EIGENVECTORS WITH S=',F5.2,',')", k,
                   d.spinmu);
            fwrite(iw,
                   "(1X,'BUT YOU REQUESTED STATE AVERAGING OF',I5,' ROOTS.'/1X,'PLEASE EXAMINE YOUR CHOICE OF "
                   "-NSTATE- INPUT DATA.'/)",
                   kmax);
        }
        if (!prt) gciprt(iw, CIFILS.nft12, PAR.maswrk != 0);
        abrt();
    }
    ListStore st;
    load_list("GCIDM2", PAR.maswrk != 0, st);
    Word8 gname;
    int32_t nsub = 0, nlab = 0;
    Lab4 glab[12];
    detgrp(d.group, labw.data(), sieve.data(), gname, gtabs.data(), glab, nsub, nlab, num, n, ncore);
    if (check) {
        std::fill(d1.begin(), d1.end(), 0.0);
        std::fill(d2.begin(), d2.end(), 0.0);
    } else {
        const int unit = CIFILS.nft12;
        check_civec("GCIDM2", unit);
        std::vector<double> skip(static_cast<size_t>(ndet));
        int col = 0, kk = 0;
        // The counter kk must follow the same skipping rule as k above, or weights and vectors
        // would belong to different states. Since avglst is matched in one forward pass, its roots
        // must be ascending: 1 and 3 fill columns 0 and 1. Unwanted vectors go to a spare buffer
        // to keep the file in step.
        for (int r = 1; r <= d.nstate; ++r) {
            bool take = false;
            if (!skipped(r)) {
                ++kk;
                take = col < navg && kk == d.avglst[size_t(col + 1)];
            }
            if (take) w[size_t(col)] = d.wstate[size_t(kk)];
            read_vector(unit, take ? vecs.data() + ndet * col : skip.data(), ndet);
            if (take) ++col;
        }
        rewind_civec(unit);
        // The number of columns actually filled is passed, and w holds the weights in the same
        // column order.
        gcisa2(st.l, vecs.data(), col, w.data(), d1.data(), d2.data());
    }
    if (prt)
        fwrite(iw, "(/1X,'SIEVING THE ',A4,' SYMMETRY NONZERO DENSITY ELEMENTS IN GROUP ',A8)",
               std::string(glab[0].sv()), gname.str());
    const int u15 = CIFILS.nft15;
    seqopn(u15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    seqrew(u15);
    int nbuf = 0;
    int64_t nelem = 0;
    // The input cutoff is never taken below 1e-11: icut 9 gives 1e-9, while icut 12 gives 1e-11.
    const double cutoff = std::max(std::pow(10.0, -OUTPUT.icut), 1.0e-11);
    wtdm12(RUNOPT.exetyp, d1.data(), d2.data(), sieve.data(), vbuf.data(), lbuf.data(), nintmx, PCKLAB.labsiz, n, npair,
           np2, full.data(), nfull, ncore, cutoff, u15, nbuf, nelem);
    // Leaves the density file at its start, ready to be read.
    seqrew(u15);
    if (prt) fwrite(iw, "(1X,I10,' NONZERO DM2 ELEMENTS WRITTEN IN',I8,' RECORDS TO FILE',I3)", nelem, nbuf, u15);
    if (prt) fwrite(iw, "(/1X,'..... DONE WITH 1 AND 2 PARTICLE DENSITY MATRIX .....')");
    timit(prt ? 1 : 0);
}

}  // namespace korvid
