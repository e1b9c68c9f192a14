// General-CI input: the $CIGEN / $GEN keywords with their checks, and the list of a complete
// active space of chosen irreps written to GCILIST.
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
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
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/fmoinf.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/nameio.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// Only the master process prints, but every process that arrives here calls abrt. Being noreturn,
// the function needs no return path after it in gciinp.
[[noreturn]] void stop_list(const char* text) {
    if (PAR.maswrk) lwrite(IOFILE.iw, text);
    abrt();
}

// Shared by write_list and by the gcilu field that gciinp sets, so the unit recorded in DETWFN is
// the one the list was written on.
constexpr int kGciUnit = 37;

// Writes three unformatted records: the count, the alpha string addresses, then the beta ones, so
// that a reader can size the last two from the first. Entry k of a pairs with entry k of b, and
// both must have the same length because only a is measured. An empty list still writes a count of
// 0. KEEP leaves the file in place after closing.
void write_list(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    seqopn(kGciUnit, "GCILIST", "UNKNOWN", false, "UNFORMATTED");
    seqrew(kGciUnit);
    const int32_t n = int32_t(a.size());
    sqwint(kGciUnit, &n, 1);
    sqwint(kGciUnit, a.data(), n);
    sqwint(kGciUnit, b.data(), n);
    seqclo(kGciUnit, "KEEP");
}

}  // namespace

namespace {

[[noreturn]] void gcigen_stop(int iw, bool print, const char* what) {
    if (print) {
        fwrite(iw, "(/1X,'***** ERROR IN -GCIGEN- ROUTINE *****')");
        fwrite(iw, "(1X,A)", what);
    }
    abrt();
}

// Unlike gcigen_stop, this tests PAR.maswrk and not the print flag, so the rejected product and
// its occupations are shown even when normal output is suppressed.
[[noreturn]] void rspace_stop(int iw, const char* what, int n, const std::vector<int32_t>& occ) {
    if (PAR.maswrk) {
        fwrite(iw, "(/1X,'***** ERROR IN -RSPACE- ROUTINE *****')");
        fwrite(iw, "(1X,A,I6/1X,30I2)", what, n, occ);
    }
    abrt();
}

}  // namespace

// Turns each card of orbital occupations into one determinant of its spin family through
// product_det, then hands the distinct ones to write_list. It takes the orbital and electron
// counts, ngen and istsym from DETWFN, so gciinp must have filled those first. A bad card aborts
// the run; a repeated one is only skipped.
void gcigen(int iw, bool print) {
    const Detwfn& d = DETWFN;
    const int nact = d.nact, na = d.nalact, nb = d.nbeact, ngen = d.ngen, nir = 1 << d.ngen;
    if (print) fwrite(iw, "(/1X,50('-')/1X,' READING GENERAL CI LIST FROM $GCILST GROUP '/1X,50('-'))");
    int32_t ieof = 0;
    // gciinp has just read another group from this same unit, and $GCILST may stand ahead of it,
    // so the search has to start from the top of the input.
    if (PAR.maswrk) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(" $GCILST"), ieof);
    if (ieof != 0) gcigen_stop(iw, print, "INPUT GCI LIST SPECIFIED BUT NO $GCILST GROUP FOUND.");
    rdcard(Word8("GCILST"), ieof);
    if (ieof != 0) gcigen_stop(iw, print, "END OF FILE PREMATURELY HIT IN $GCILIST GROUP.");
    int32_t err = 30;
    const int32_t lstsze = ifind(Word8("LSTSZE"), err);
    if (err != 0) gcigen_stop(iw, print, "CANNOT DECIPHER NUMBER OF SPACE PRODUCTS TO BE READ.");
    if (print) fwrite(iw, "(1X,'NUMBER OF SPACE PRODUCTS TO BE READ IN = ',I6)", lstsze);
    // ISYMO is optional: if it cannot be read it becomes 0, which switches the irrep check on.
    // LSTSZE has no such default and stops the run.
    err = 30;
    int32_t isymo = ifind(Word8("ISYMO"), err);
    if (err != 0) isymo = 0;
    if (print) {
        if (isymo == 0) fwrite(iw, "(1X,'WILL CHECK THAT SPACE PRODUCTS HAVE CORRECT IRREP.')");
        if (isymo == 1 || isymo == 2) fwrite(iw, "(1X,'WILL KEEP ALL SPACE PRODUCTS REGARDLESS OF IRREP.')");
        if (isymo == 2) fwrite(iw, "(1X,'WILL PRINT OUT IRREPS OF ALL SPACE PRODUCTS')");
        fwrite(iw, "(1X,'*** NOTE THAT IRREP NUMBERS BELOW CORRESPOND'/1X,'WITH DETERMINANT CODE LABELLING')");
    }
    // Table of binomial coefficients for up to nact orbitals; product_det needs it to convert
    // strings to addresses and to size spin families.
    std::vector<int32_t> table(static_cast<size_t>((nact + 1) * (nact + 1)));
    binom6(table.data(), nact);
    std::vector<int32_t> orbsym = read_ints(INFOA.num, 262);
    cortra(orbsym.data(), d.ncore + nact, d.ncore);
    // After cortra only the first nact entries are kept, since getsym1 is given the active
    // orbitals alone and the strings number them from 1.
    orbsym.resize(size_t(nact));
    // One work array is cut into four pieces at offsets 0, 3, 40 and 6. gmul and the later getsym1
    // calls must receive the same pieces in the same order, because the latter use what gmul set
    // up.
    int32_t tab[64] = {};
    std::vector<int32_t> prod(static_cast<size_t>(nir * nir));
    gmul(ngen, prod.data(), tab, tab + 3, tab + 6 + 34, tab + 6);
    // At least one element is kept even for zero electrons of a spin, so data() always points at
    // real storage.
    std::vector<int32_t> alpha, beta, occ(static_cast<size_t>(nact)), sa(static_cast<size_t>(std::max(na, 1))),
        sb(static_cast<size_t>(std::max(nb, 1)));
    std::array<int32_t, 8> counts{};
    std::set<std::pair<int32_t, int32_t>> seen;
    if (isymo == 2 && print) fwrite(iw, "(/1X,'SPACE PRODUCT      IRREP')");
    for (int n = 1; n <= lstsze; ++n) {
        rdcard(Word8("GCILST"), ieof);
        if (ieof != 0) gcigen_stop(iw, print, "END OF FILE PREMATURELY HIT IN $GCILIST GROUP.");
        for (int o = 0; o < nact; ++o) {
            // A card that ends before its last orbital has no field left to read.
            bool blank = true;
            for (int col = std::max<int32_t>(FREFM1.loc, 1); col <= FREFM1.len && blank; ++col)
                blank = FREFM2.at(col) == ' ';
            err = 30;
            // A blank remainder never reaches ifind; the 0 stored in its place is not used, as the
            // run stops just below.
            occ[size_t(o)] = blank ? 0 : ifind(Word8("OCC"), err);
            if (blank || err != 0) {
                if (PAR.maswrk) {
                    fwrite(iw, "(/1X,'***** ERROR IN -RSPACE- ROUTINE *****')");
                    fwrite(iw, "(1X,'ERROR READING SPACE FUNCTION',I6)", n);
                }
                abrt();
            }
        }
        int32_t a = 0, b = 0, fam = 0;
        // The nonzero codes each end in rspace_stop, which does not return, so no case falls
        // through into the next. Code 0 takes the default branch with a, b and fam filled in.
        switch (product_det(occ.data(), nact, na, nb, table.data(), sa.data(), sb.data(), a, b, fam)) {
            case 1:
                rspace_stop(iw, "ORBITAL OCCUPATION NOT CORRECT IN PRODUCT", n, occ);
            case 2:
                rspace_stop(iw, "NO OF ELECTRONS NOT CORRECT IN PRODUCT", n, occ);
            case 3:
                rspace_stop(iw, "MS IS NOT CORRECT IN PRODUCT", n, occ);
            default:
                break;
        }
        // A spin with no electrons keeps irrep 1, the totally symmetric one, and getsym1 is not
        // called for it.
        int32_t ia = 1, ib = 1;
        if (na > 0) getsym1(iw, sa.data(), nact, na, orbsym.data(), ngen, ia, tab, tab + 3, tab + 6 + 34, tab + 6);
        if (nb > 0) getsym1(iw, sb.data(), nact, nb, orbsym.data(), ngen, ib, tab, tab + 3, tab + 6 + 34, tab + 6);
        // The product table is stored by columns and irreps count from 1. With nir = 4, ia = 2 and
        // ib = 3 the entry read is 1 + 4 * 2 = 9.
        const int32_t irrep = prod[size_t(ia - 1) + size_t(nir) * size_t(ib - 1)];
        // Only ISYMO = 0 insists on the state's irrep. Otherwise the product is kept, and its
        // irrep matters just for the counts and the optional printout.
        if (isymo == 0 && irrep != d.istsym) {
            if (PAR.maswrk) {
                fwrite(iw, "(/1X,'***** ERROR IN -RSPACE- ROUTINE *****')");
                fwrite(iw, "(1X,'INCORRECT IRREP FOR SPACE PRODUCT',I6/1X,30I2)", n, occ);
                fwrite(iw, "(1X,'IRREP OF SPACE PRODUCT = ',I2/1X,'KSTSYM                 = ',I2)", irrep, d.istsym);
            }
            abrt();
        }
        // The address pair identifies the occupation pattern, because product_det places
        // open-shell electrons by a fixed rule. A repeat is dropped before the counts and maxfam
        // are touched, though its card still counts towards LSTSZE.
        if (!seen.insert({a, b}).second) {
            if (print) {
                fwrite(iw, "(1X,'IGNORING PRODUCT  ',I2,1X,30I2)", n, occ);
                fwrite(iw, "(1X,'THIS PRODUCT HAS BEEN FOUND EARLIER IN LIST.')");
            }
            continue;
        }
        alpha.push_back(a);
        beta.push_back(b);
        ++counts[size_t(irrep - 1)];
        // Keeps the largest spin family met so far; gciinp resets it to 0 before the list is read.
        DONASK.maxfam = std::max(DONASK.maxfam, fam);
        if (isymo == 2 && print) fwrite(iw, "(I4,I15)", n, irrep);
    }
    if (print) {
        fwrite(iw, "(/1X,'NO OF UNIQUE SPACE PRODUCTS READ = ',I6)", int32_t(alpha.size()));
        if (isymo != 0)
            fwrite(iw, "(1X,'NO OF SPACE PRODUCTS IN EACH IRREP.'/1X,8I5)",
                   std::vector<int32_t>(counts.begin(), counts.begin() + nir));
    }
    write_list(alpha, beta);
    if (print) {
        fwrite(iw, "(1X,'NUMBER OF DETERMINANTS WRITTEN TO DISK = ',I6)", int32_t(alpha.size()));
        fwrite(iw, "(1X,'THESE WILL BE SPIN COMPLEMENTED LATER.')");
    }
}

// Builds the list from whole irreps instead of from cards: gcicas_list pairs the strings and
// write_list stores the result, whether or not anything is printed. The irreps array must have
// eight entries, with unused ones zero at the end.
void gcicasg(int iw, bool print, const int32_t* irreps) {
    const Detwfn& d = DETWFN;
    if (print) fwrite(iw, "(/1X,45('-')/1X,' CAS MULTI-IRREP DETERMINANT LIST GENERATION.'/1X,45('-'))");
    std::vector<int32_t> orbsym = read_ints(INFOA.num, 262);
    cortra(orbsym.data(), d.ncore + d.nact, d.ncore);
    orbsym.resize(size_t(d.nact));
    std::vector<int32_t> a, b;
    int32_t counts[8] = {};
    gcicas_list(d.nact, d.nalact, d.nbeact, orbsym.data(), d.ngen, irreps, a, b, counts);
    write_list(a, b);
    if (!print) return;
    // counts runs parallel to irreps, so counts[k] belongs to irrep irreps[k] and not to irrep k +
    // 1. The first zero ends the printout.
    for (int k = 0; k < 8 && irreps[k] != 0; ++k)
        fwrite(iw, "(1X,'NUMBER OF DETERMINANTS OF SYMMETRY',I2,' IS',I9)", irreps[k], counts[k]);
    fwrite(iw, "(1X,'TOTAL NUMBER OF DETERMINANTS = ',I6)", int32_t(a.size()));
    fwrite(iw, "(1X,'THEY WILL BE SPIN COMPLEMENTED LATER.')");
}

// Reads the keyword group gname, checks it, and fills DETWFN, after which the list is generated if
// GLIST asks for it. Errors abort the run rather than return. It also overwrites INFOA.na and
// INFOA.nb.
void gciinp(int print, const Word8& gname) {
    const int iw = IOFILE.iw;
    // A print value of -23 selects a quick pass that fills DETWFN but skips several checks, all
    // normal printing and the list; -5 only silences the printing.
    const bool quick = print == -23;
    const bool prt = PAR.maswrk && print != -5 && !quick;
    Detwfn& d = DETWFN;
    if (prt)
        fwrite(iw, "(/1X,50('-')/11X,'DETERMINANT GENERAL CI INPUT'/11X,'READ FROM THE $',A,' GROUP'/1X,50('-'))",
               gname.trimmed());
    int nder = 0;
    derchk(nder);
    // The default is ten times tighter when derivatives, perturbation theory, a CI step or a
    // fragment run are in play. It is set before nameio, so a CVGTOL in the input still wins.
    double cvgtol = 1.0e-5;
    if (nder > 0 || WFNOPT.mplevl > 0 || !(WFNOPT.cityp == "NONE") || FMOINF.nfg != 0) cvgtol = 1.0e-6;
    Word8 group = det_default_group(), glist("INPUT");
    int32_t istsym = 1, ncore = 0, nact = 0, nels = 0, nstate = 1, nstgss = 1, nhgss = 300, mxxpan = 10, itermx = 100;
    int32_t iroot = 1, pures = 1, analys = 0;
    // The default is the highest spin projection of the multiplicity: a triplet, mul = 3, gives sz
    // = 1.0.
    double sz = (INFOA.mul - 1) / 2.0, prttol = 0.05;
    std::array<int32_t, MXDETST> nflgdm{};
    std::array<double, MXDETST> wstate{};
    std::array<int32_t, 8> irreps{};
    nflgdm[0] = 1;
    wstate[0] = 1.0;
    // names, types and vars are matched by position. A new keyword needs an entry at the same
    // index in all three, and the 20 passed to nameio must grow with them. Logical keywords are
    // received in int32_t variables.
    static const Word8 names[20] = {"GROUP",  "ISTSYM", "NCORE",  "NACT",   "NELS",   "SZ",     "NSTATE",
                                    "NSTGSS", "NHGSS",  "MXXPAN", "ITERMX", "CVGTOL", "PRTTOL", "IROOT",
                                    "NFLGDM", "PURES",  "WSTATE", "GLIST",  "IRREPS", "ANALYS"};
    const int32_t types[20] = {NAMEIO_TEXT8,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_REAL8,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_REAL8,
                               NAMEIO_REAL8,
                               NAMEIO_INTEGER,
                               1001,
                               NAMEIO_LOGICAL,
                               1003,
                               NAMEIO_TEXT8,
                               81,
                               NAMEIO_LOGICAL};
    void* const vars[20] = {&group,        &istsym, &ncore,        &nact,   &nels,         &sz,     &nstate,
                            &nstgss,       &nhgss,  &mxxpan,       &itermx, &cvgtol,       &prttol, &iroot,
                            nflgdm.data(), &pures,  wstate.data(), &glist,  irreps.data(), &analys};
    if (nameio(IOFILE.ir, gname, 20, names, types, vars) == 2) {
        if (PAR.maswrk) fwrite(iw, "(1X,'**** ERROR, THIS RUN REQUIRES INPUT OF A $',A8,' GROUP')", gname.str());
        abrt();
    }
    // In C2H the irreps 2 and 3 trade places between the input and the internal numbering: 5 - 2 =
    // 3 and 5 - 3 = 2. This must precede the label lookup and the storing of istsym.
    if (group == "C2H" && (istsym == 2 || istsym == 3)) istsym = 5 - istsym;
    const int gidx = detgroup_index(group);
    if (gidx == 0) stop_list("$DET POINT GROUP IS UNRECOGNIZED!");
    const int ngen = detgroup_ngen(gidx);
    if ((group == "C1" && istsym > 1) || istsym < 1) stop_list("$DET STATE SYMM IS NOT CORRECT IRREP");
    if (istsym > (1 << ngen)) stop_list("$DET STATE SYMMETRY IS TOO LARGE FOR THIS GROUP");
    d.group = group, d.ngen = ngen, d.istsym = istsym, d.stlabl = detgroup_label(gidx, istsym);

    std::vector<int32_t> irr;
    std::vector<Lab4> lab;
    if (!quick) {
        det_orbital_irreps(group, irr, lab, false);
        // When no count of independent orbitals is set, the basis size is the limit. The 64-bit
        // sum keeps huge NCORE and NACT values from wrapping past the test.
        const int64_t nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : INFOA.num;
        if (ncore < 0 || nact <= 0 || nels <= 0 || int64_t(ncore) + nact > nqmt) {
            if (PAR.maswrk)
                fwrite(iw,
                       "(/1X,'**** ERROR, THIS RUN DOES NOT CORRECTLY SPECIFY',' THE CI SPACE'/1X,'CHECK $',A8,"
                       "' INPUT: NCORE=',I4,' NACT=',I4,' NELS=',I4)",
                       gname.str(), ncore, nact, nels);
            abrt();
        }
    }
    // x is the excess of alpha over beta electrons, and the small addend guards against truncating
    // a value just under an integer. NELS = 5 with SZ = 0.5 gives x = 1, nb = 2, na = 3. With NELS
    // = 6 the halving drops an electron, and na + nb = 5 fails the check below.
    const int x = int(2.0 * sz + 0.0001);
    const int32_t nb = (nels - x) / 2, na = nb + x;
    d.ncore = d.ncstr = ncore, d.nact = nact, d.norbst = ncore + nact, d.nalact = na, d.nbeact = nb, d.sz = sz;
    INFOA.na = ncore + na;
    INFOA.nb = ncore + nb;
    if (!quick && (nb < 0 || na + nb != nels || na + nb + 2 * ncore != INFOA.ne || na < nb || na <= 0)) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/1X,'**** ERROR, GCI INPUT NCORE=',I4,' NELS=',I4,' SZ=',F6.3/' IS INCONSISTENT WITH $CONTRL "
                   "INPUT ICH=',I4,' MULT=',I4)",
                   ncore, nels, sz, INFOA.ich, INFOA.mul);
        abrt();
    }
    // The spin comes from the multiplicity, not from SZ, so a triplet may be run with SZ = 0.
    d.spinmu = (INFOA.mul - 1) / 2.0;
    d.nstate = nstate, d.nstart = std::max(nstate, nstgss);
    // The expansion space must hold more vectors than the start uses: NSTATE = 12 with MXXPAN = 10
    // gives 13. The comparison with INT32_MAX avoids overflow in the addition.
    d.maxexp = std::max(mxxpan, d.nstart + (d.nstart < INT32_MAX ? 1 : 0));
    d.nhgss = nhgss, d.itermx = itermx, d.cvgtol = cvgtol, d.prttol = prttol, d.glist = glist, d.gcilu = kGciUnit;
    DETPAR.analys = analys;
    DONASK.maxfam = 0;
    if (!quick) {
        const std::string g = gname.trimmed();
        // Results are gathered with &= so that every range is tested before the run stops. IRREPS
        // accepts 0 because that marks an unused slot.
        bool ok = keyword_in_range(g.c_str(), "NHGSS", nhgss, 1, INT32_MAX);
        ok &= keyword_in_range(g.c_str(), "ITERMX", itermx, 1, INT32_MAX);
        ok &= keyword_in_range(g.c_str(), "IROOT", iroot, 1, INT32_MAX);
        for (size_t k = 0; k < irreps.size(); ++k)
            ok &= keyword_in_range(g.c_str(), "IRREPS", int(k) + 1, irreps[k], 0, 1 << ngen);
        if (!ok) abrt();
    }
    if (!quick && (nstate > MXDETST || nstate < 1)) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/1X,'***** ERROR, REQUESTED NUMBER OF CI ROOTS=',I5/1X,'EXCEEDS THE DIMENSION LIMIT FOR NUMBER "
                   "OF STATES',I5)",
                   nstate, MXDETST);
        abrt();
    }
    auto root_error = [&](const char* second, int value) {
        if (PAR.maswrk)
            fwrite(iw, std::string("(/1X,'**** ERROR, YOUR STATE SELECTED FOR PROPERTIES=',I5/1X,'") + second + "',I5)",
                   iroot, value);
        abrt();
    };
    if (iroot > nstate) root_error("EXCEEDS THE NUMBER OF ROOTS YOU REQUESTED=", nstate);
    // In a quick pass NSTATE has not been bounded, so this test is what keeps iroot inside the
    // arrays indexed next.
    if (iroot > MXDETST) root_error("EXCEEDS THE DIMENSION LIMIT FOR NUMBER OF STATES", MXDETST);
    // The root chosen for properties always gets a density, even if NFLGDM left it at 0. The lower
    // bound matters in a quick pass, where IROOT was not range-checked.
    if (iroot >= 1 && nflgdm[size_t(iroot - 1)] == 0) nflgdm[size_t(iroot - 1)] = 1;
    d.pures = pures ? 1 : 0;
    double sum = 0;
    int navg = 0;
    d.avglst.fill(0);
    // Collects the states with positive weight into avglst from index 1. Weights 1, 0, 2 give
    // avglst 1, 3, navg = 2 and sum = 3, hence normalised weights 1/3, 0 and 2/3.
    for (int k = 1; k <= MXDETST; ++k) {
        const double w = wstate[size_t(k - 1)];
        if (w > 0 && k > nstate) {
            if (PAR.maswrk)
                fwrite(iw, "(/1X,'**** ERROR, WEIGHTS ASSIGNED TO STATES HIGHER',' THAN NSTATE=',I5)", nstate);
            abrt();
        }
        if (w < 0) {
            if (PAR.maswrk) fwrite(iw, "(/1X,'**** ERROR, NEGATIVE VALUE FOR -WSTATE- \\?\\?\\?')");
            abrt();
        }
        if (w > 0) sum += w, d.avglst[size_t(++navg)] = k;
    }
    // Weights that are all zero cannot be normalised.
    if (!(sum > 0)) {
        if (PAR.maswrk) fwrite(iw, "(/1X,'**** ERROR, EVERY -WSTATE- WEIGHT IS ZERO, NO STATE TO AVERAGE OVER')");
        abrt();
    }
    // The input arrays start at 0 while those in DETWFN are indexed by state number, so values
    // shift up one place and slot 0 stays zero.
    d.wstate.fill(0), d.nflgdm.fill(0);
    for (int k = 1; k <= MXDETST; ++k) {
        d.wstate[size_t(k)] = wstate[size_t(k - 1)] / sum;
        d.nflgdm[size_t(k)] = nflgdm[size_t(k - 1)];
    }
    d.iroot = iroot;
    if (quick) return;

    if (prt && PAR.nproc > 1) {
        lwrite(iw, "**** CAUTION: GENERAL CI PROGRAM DOES NOT YET", " RUN IN PARALLEL.");
        lwrite(iw, "A REDUNDANT GENERAL CI COMPUTATION WILL BE PERF", "ORMED BY ALL NODES.");
        lwrite(iw, "THIS MAY INHIBIT SCALABILITY.");
    }
    // The gradient is refused for more than one weighted state; a single state passes, whichever
    // its number.
    if (navg > 1 && nder > 0) {
        if (prt)
            fwrite(iw,
                   "(/1X,'**** ERROR, RUNTYP=',A8,' REQUIRES ENERGY GRADIENT.'/1X,'THIS IS IMPOSSIBLE WHILE STATE "
                   "AVERAGING. NAVG=',I5)",
                   RUNOPT.runtyp.str(), navg);
        abrt();
    }
    if (!(glist == "EXTRNL" || glist == "INPUT" || glist == "SACAS")) {
        if (PAR.maswrk)
            fwrite(iw, "(/1X,'**** ERROR, GLIST SPECIFICATION NOT RECOGNIZED.'/1X,'GLIST MUST BE ONE OF',3(1X,A8))",
                   "EXTRNL", "INPUT", "SACAS");
        abrt();
    }
    if (prt) {
        fwrite(iw, "(/1X,'THE POINT GROUP                  =',3X,A8)", d.group.str());
        fwrite(iw, "(1X,'THE STATE SYMMETRY               =',3X,A8)", d.stlabl.str());
        fwrite(iw, "(1X,'NUMBER OF CORE ORBITALS          =',I5)", ncore);
        fwrite(iw, "(1X,'NUMBER OF ACTIVE ORBITALS        =',I5)", nact);
        fwrite(iw, "(1X,'NUMBER OF ALPHA ELECTRONS        =',I5,' (',I4,' ACTIVE)')", ncore + na, na);
        fwrite(iw, "(1X,'NUMBER OF BETA ELECTRONS         =',I5,' (',I4,' ACTIVE)')", ncore + nb, nb);
        fwrite(iw, "(1X,'NUMBER OF OCCUPIED ORBITALS      =',I5)", ncore + nact);
        fwrite(iw, "(1X,'NUMBER OF CI STATES REQUESTED    =',I5)", nstate);
        fwrite(iw, "(1X,'NUMBER OF CI STARTING VECTORS    =',I5)", d.nstart);
        fwrite(iw, "(1X,'MAX. NO. OF CI EXPANSION VECTORS =',I5)", d.maxexp);
        fwrite(iw, "(1X,'SIZE OF INITIAL CI GUESS MATRIX  =',I5)", nhgss);
        fwrite(iw, "(1X,'MAX. NO. OF CI ITERS/STATE       =',I5)", itermx);
        fwrite(iw, "(1X,'CI DIAGONALIZATION CRITERION     =',1P,E9.2)", cvgtol);
        fwrite(iw, "(1X,'GLIST SPECIFICATION              =',3X,A8)", glist.str());
        if (gname == "CIGEN") {
            fwrite(iw, "(1X,'CI PROPERTIES WILL BE FOUND FOR ROOT NUMBER',I4)", iroot);
            std::vector<int32_t> f(d.nflgdm.begin() + 1, d.nflgdm.begin() + 1 + nstate);
            fwrite(iw, "(1X,'1E- DENSITY MATRIX OPTIONS ARE'/(1X,20I2))", f);
        }
        if (gname == "GEN") {
            fwrite(iw, "(1X,'PURE SPIN STATE AVERAGED 1E- AND 2E- DENSITY MATRIX',' OPTION=.',L1,'.')", pures != 0);
            // Two states share a printed line: the $ after an odd k holds the line open and the
            // even one closes it. With navg = 3 the last line stays open, so the blank format
            // below ends it.
            for (int k = 1; k <= navg; ++k) {
                const int r = d.avglst[size_t(k)];
                fwrite(iw, k % 2 ? "(1X,'STATE=',I4,' DM2 WEIGHT=',F10.5,$)" : "(1X,'STATE=',I4,' DM2 WEIGHT=',F10.5)",
                       r, d.wstate[size_t(r)]);
            }
            if (navg % 2) fwrite(iw, "(1X)");
        }
        fwrite(iw, "(1X,'CORRELATION ENERGY ANALYSIS      =',L5)", analys != 0);
        fwrite(iw, "(/1X,'SYMMETRIES FOR THE',I4,' CORE,',I4,' ACTIVE ARE')", ncore, nact);
        mosypr(lab.data(), ncore, nact);
    }
    // This comes last because both generators read DETWFN. EXTRNL passes the GLIST check but
    // writes no list here.
    if (glist == "INPUT") gcigen(iw, prt);
    if (glist == "SACAS") gcicasg(iw, prt, irreps.data());
}

}  // namespace korvid
