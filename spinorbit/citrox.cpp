// The CI states of a transition run: the GUGA CI of every block on its orbital set, the state
// energies, and the CI vectors with their CSF overlap factors on CSFSAVE or CIVECTR.
#include "spinorbit/citrox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "ci/guga.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/gugwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "spinorbit/sobrtx.h"
#include "spinorbit/soffpair.h"
#include "spinorbit/trnmom.h"

namespace korvid {

namespace {

// Large enough that taking off the core count still leaves a number above any level count, so the
// range test in save_so_csfs drops such a level.
constexpr int kNoLevel = 1 << 30;

// Exchanges records 15 and 19 of the dictionary file, l1 * l1 doubles each. It is its own inverse:
// citrox calls it before and after a block on the second orbital set, and the calls must stay
// paired.
void swap_sets(int l1) {
    const int64_t l3 = int64_t(l1) * l1;
    std::vector<double> a(static_cast<size_t>(l3)), b(static_cast<size_t>(l3));
    daread(IOFILE.idaf, IOFILE.dir(), a.data(), l3, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), b.data(), l3, 19, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), b.data(), l3, 15, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), a.data(), l3, 19, 0);
}

// Views n doubles as the 8 n characters stored in them; the 10 label words give an 80-character
// title.
std::string words(const double* w, int n) {
    std::string s(size_t(8 * n), ' ');
    std::memcpy(s.data(), w, size_t(8 * n));
    return s;
}

// The CI vectors of the current block with their CSF overlap factors, to unit u; the
// spin-orbit operators save the CSFs that matter in their own layout.
void savcim(int u, int b, const std::vector<double>& cmoovl, CiBlocks& st, int nosym) {
    // Expects the DRT and CI vector files to hold block b, so it has to run before the next block
    // reuses them. After the checks the operator decides the layout: HSOZEFF and HSO2FF return
    // early, the rest falls through to the vectors and overlap factors.
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, num = INFOA.num, mxst = TRNMOM.mxst;
    if (mas) fwrite(iw, "(/5X,21('-')/5X,'STORE CSF INFORMATION'/5X,20('-'))");
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    if (mas) {
        fwrite(iw, "(/1X,'READING THE DRT FILE'/1X,'TITLE=',A)", words(d.label.data(), 10));
        fwrite(iw, "(1X,' NUMBER OF CONFIGURATIONS = ',I10)", d.nwks);
    }
    const int nwks = d.nwks, nroot = st.iroots[size_t(b)];
    // The full count for now; the HSOZEFF branch replaces it with the number of records written.
    st.ncsf[size_t(b)] = nwks;
    st.nrows = d.nrows;

    const int c12 = CIFILS.nft12;
    seqrew(c12);
    // The leading record holds two 4-byte integers, the number of states and of CSFs, and then the
    // two titles.
    int32_t r1[2] = {0, 0};
    char t1[80], t2[80];
    if (!sqread_parts(c12, {{r1, 8}, {t1, 80}, {t2, 80}})) {
        if (mas) fwrite(iw, "(1X,'***** ERROR ***** THE CI VECTOR FILE HOLDS NO VECTORS OF BLOCK',I4)", b + 1);
        abrt();
    }
    const int nstc = r1[0];
    if (mas) {
        fwrite(iw, "(/1X,'READING THE CI VECTOR FILE'/1X,'RUN TITLE=',A/1X,'DRT TITLE=',A)", std::string(t1, 80),
               std::string(t2, 80));
        fwrite(iw, "(1X,I5,' STATES WERE COMPUTED, NWKS=',I10)", nstc, r1[1]);
    }
    if (r1[1] != nwks) {
        if (mas) fwrite(iw, "(1X,'***** ERROR ***** DIFFERENT NUMBERS OF WALKS:',2I5)", r1[1], nwks);
        abrt();
    }
    if (nroot > nstc) {
        if (mas)
            fwrite(iw,
                   "(1X,'***** ERROR ***** YOU WANT TO COMPUTE A TRANSITION'/1X,'INVOLVING STATE',I4,"
                   "' BUT ASKED FOR ONLY',I4,' ROOTS.')",
                   nroot, nstc);
        abrt();
    }
    std::vector<double> ci(size_t(nwks) * nroot);
    // Reads only the first nroot of the nstc vectors, each into its own column of ci.
    for (int k = 0; k < nroot; ++k) {
        // len goes in as the wanted length and comes back as 0 at the end of the file.
        int64_t len = nwks;
        sqread(c12, ci.data() + size_t(k) * nwks, len);
        if (len == 0) {
            if (mas) fwrite(iw, "(1X,'UNEXPECTED END OF FILE ON UNIT',I4)", c12);
            abrt();
        }
    }
    seqrew(c12);

    if (mas) {
        fwrite(iw,
               "(/1X,'STORING CSF AND CI COEF. INFORMATION FOR ',I4,' STATES ON FILE',I4,'.'/1X,'ENERGIES ARE ...')",
               nroot, u);
        // The energies must already be in estate; citrox fills its column before this call unless
        // they were supplied or come from perturbation theory.
        fwrite(iw, "(1X,5F15.7)", std::span<const double>(st.estate.data() + size_t(b) * mxst, size_t(nroot)));
    }
    // The MO of each level; several MOs on one level keep the last.
    int32_t* ivc = st.ivcorb.data() + size_t(b) * num;
    for (int l = 1; l <= num; ++l) ivc[l - 1] = kNoLevel;
    // Inverts the MO-to-level table: levlmo[5] = 2 stores 5 in ivc[1]. MOs whose level lies
    // outside 1..num are passed over.
    for (int j = 1; j <= d.nmo && j <= MXORB_DRT; ++j) {
        const int lev = d.levlmo[size_t(j)];
        if (lev >= 1 && lev <= num) ivc[lev - 1] = j;
    }
    if (TRNMOM.operat == "HSOZEFF") {
        const int32_t saved = save_so_csfs(u, "DRT" + std::to_string(b + 1), drt_csfs(d), ci.data(), nwks, nroot, ivc,
                                           GUGWFN.nfzc, st.csfthr, nosym);
        // f17pnt skips a block by this count, so it must be the records saved and not the CSFs of
        // the DRT.
        st.ncsf[size_t(b)] = saved;
        if (mas) {
            fwrite(iw, "(1X,'SAVING CSFS WITH COEFS LARGER THAN ',1P,E8.2)", st.csfthr);
            fwrite(iw, "(1X,'SAVED CSFS: ',I10/1X,'TOTAL CSFS: ',I10)", saved, nwks);
            fwrite(iw, "(1X,'...... DONE STORING CSF INFORMATION ......')");
        }
        timit(1);
        return;
    }
    // The form-factor route: every CSF, its determinant lists and occupations on SOCCDAT, the CI
    // vectors of the blocks one after the other on CSFSAVE.
    if (TRNMOM.operat == "HSO2FF") {
        const auto csfs = drt_csfs(d);
        const int nact = csfs.empty() ? 0 : int(csfs[0].size());
        std::vector<int32_t> orbs(static_cast<size_t>(nact));
        for (int l = 0; l < nact; ++l) orbs[size_t(l)] = ivc[l] - GUGWFN.nfzc;
        if (!(RUNOPT.exetyp == "CHECK")) savgso(b + 1, csfs, orbs.data(), st.mult[size_t(b)]);
        // Rewinding for a later block as well would write its vectors over those of the first.
        if (b == 0) seqrew(u);
        for (int k = 0; k < nroot; ++k) sqwrit(u, ci.data() + size_t(k) * nwks, nwks);
        if (mas) fwrite(iw, "(1X,'...... DONE STORING CSF INFORMATION ......')");
        timit(1);
        return;
    }
    // Each CSF's overlap: the product over its orbitals of their corresponding-orbital overlaps.
    std::vector<double> ovl(static_cast<size_t>(nwks), 1.0);
    // With a single orbital set the factors stay 1 and the CSF list is not built.
    if (TRNMOM.numvec != 1) {
        const auto csfs = drt_csfs(d);
        for (int w = 0; w < nwks; ++w) {
            double f = 1.0;
            const auto& steps = csfs[size_t(w)];
            for (size_t l = 0; l < steps.size(); ++l) {
                // Step 1 is an empty level, step 4 a doubly occupied one, and the two others hold
                // one electron. A double occupation at overlap 0.9 and a single one at 0.8 give
                // 0.81 * 0.8 = 0.648.
                const int occ = steps[l] == 1 ? 0 : steps[l] == 4 ? 2 : 1;
                const int m = ivc[l];
                if (occ > 0 && m != kNoLevel)
                    f *= occ == 2 ? cmoovl[size_t(m - 1)] * cmoovl[size_t(m - 1)] : cmoovl[size_t(m - 1)];
            }
            // The comparison is signed, so a negative product stops the run as a tiny one does.
            if (f < 1e-10) {
                if (mas) lwrite(iw, "CSF OVERLAP TOO SMALL, IWKS,OVLP=", w + 1, f);
                abrt();
            }
            ovl[size_t(w)] = f;
        }
    }
    // u may be the CI vector file itself. Its vectors are in memory by now, so it can be
    // overwritten from the start, after which it no longer has the leading record with the counts.
    seqrew(u);
    for (int k = 0; k < nroot; ++k) sqwrit(u, ci.data() + size_t(k) * nwks, nwks);
    sqwrit(u, ovl.data(), nwks);
    if (u == c12) seqrew(u);
    if (mas) fwrite(iw, "(1X,'...... DONE STORING CSF INFORMATION ......')");
    timit(1);
}

}  // namespace

// Appends at the current position without a rewind, so successive blocks follow one another. The
// record layout is shared with read_so_csf and f17pnt, and the three must change together.
int32_t save_so_csfs(int u, const std::string& group, const std::vector<std::vector<int8_t>>& csfs, const double* ci,
                     int nwks, int nroot, const int32_t* ivc, int ncorbs, double thresh, int nosym) {
    char name[8];
    // Blank padding matters: f17pnt compares the full 8 characters. A longer name is cut, and no
    // terminator is stored.
    std::memset(name, ' ', 8);
    std::memcpy(name, group.data(), std::min<size_t>(8, group.size()));
    sqwrit_parts(u, {{name, 8}});
    int32_t saved = 0;
    std::vector<int32_t> steps, occ;
    std::vector<double> coef(size_t(std::max(nroot, 1)));
    for (int w = 0; w < nwks; ++w) {
        const auto& s = csfs[size_t(w)];
        const int nlevs = int(s.size());
        steps.assign(size_t(nlevs), 0);
        occ.assign(size_t(nlevs), 0);
        int32_t nsomo = 0;
        for (int l = 0; l < nlevs; ++l) {
            steps[size_t(l)] = s[size_t(l)];
            // Turns the level's MO into an active orbital number: MO 7 with 4 core orbitals is
            // orbital 3, stored in occ[2]. Out-of-range numbers are left out of occ, though a
            // single occupation still counts in nsomo.
            const int m = ivc[l] - ncorbs;
            const int32_t o = s[size_t(l)] == 1 ? 0 : s[size_t(l)] == 4 ? 2 : 1;
            if (o == 1) ++nsomo;
            if (m >= 1 && m <= nlevs) occ[size_t(m - 1)] = o;
        }
        double big = 0;
        for (int k = 0; k < nroot; ++k) {
            coef[size_t(k)] = ci[size_t(w) + size_t(k) * nwks];
            big = std::max(big, std::fabs(coef[size_t(k)]));
        }
        // One large coefficient keeps the CSF for all the states: 0.0003 and -0.02 against a
        // threshold of 0.01 save both values.
        if (!(big > thresh || nosym > 1)) continue;
        // For 6 levels and 3 states the record has 4 + 24 + 24 + 24 = 76 bytes. It does not carry
        // these sizes, so the reader has to know them.
        sqwrit_parts(u, {{&nsomo, 4},
                         {steps.data(), int64_t(4 * nlevs)},
                         {occ.data(), int64_t(4 * nlevs)},
                         {coef.data(), int64_t(8 * nroot)}});
        ++saved;
    }
    return saved;
}

// Scans from the start of the file on each call. ncsf is indexed by the block number found in the
// name, not by the position in the file.
void f17pnt(int u, int block, const int32_t* ncsf) {
    seqrew(u);
    const bool mas = PAR.maswrk != 0;
    char name[8];
    auto expected = [](int p) {
        std::string id = "DRT" + std::to_string(p);
        id.resize(8, ' ');
        return id;
    };
    // The blocks need not lie in block order (the MC-QDPT states keep the block of the kept
    // orbitals for last): each block met is skipped by its own CSF count. The names run to DRT99.
    const int limit = TRNMOM.numci > 0 ? TRNMOM.numci : 99;
    // met counts the blocks passed, so the search ends after limit of them even if names repeat.
    for (int met = 0;; ++met) {
        std::memset(name, ' ', 8);
        const bool read = sqread_parts(u, {{name, 8}});
        const std::string id(name, 8);
        if (read && id == expected(block)) return;
        // Stays 0 for a name without the DRT prefix, which the range test below then rejects.
        int p = 0;
        if (read && id.compare(0, 3, "DRT") == 0) p = std::atoi(id.c_str() + 3);
        if (!read || p < 1 || p > limit || met >= limit) {
            if (mas)
                fwrite(IOFILE.iw,
                       "(1X,'ERROR: FAIL TO FIND THE',I3,'-TH CI INFORMATION.'/1X,'       ID =',A8,A8,' WAS FOUND.')",
                       block, expected(block), id);
            abrt();
        }
        // Only the length matters: skip the block's CSF records.
        int32_t jopen = 0;
        for (int k = 0; k < ncsf[p - 1]; ++k) {
            // Reading one double is enough to move past a whole record. Its first 4 bytes are the
            // open-shell count, kept for the error message.
            double head = 0;
            int64_t len = 1;
            sqread(u, &head, len);
            if (len == 1) {
                std::memcpy(&jopen, &head, 4);
                continue;
            }
            if (mas)
                fwrite(IOFILE.iw, "(1X,'ERROR: FAIL TO READ THE',I3,'-TH CI DATA.'/1X,'       IOPEN =',I5)", p, jopen);
            abrt();
        }
    }
}

// nact and nst must equal the level and state counts used in writing. The vectors are resized
// before their addresses are taken, and one record object can serve for a whole block.
bool read_so_csf(int u, int nact, int nst, SoCsfRecord& r) {
    r.steps.resize(size_t(nact));
    r.occ.resize(size_t(nact));
    r.coef.resize(size_t(nst));
    return sqread_parts(u, {{&r.jopen, 4},
                            {r.steps.data(), int64_t(4 * nact)},
                            {r.occ.data(), int64_t(4 * nact)},
                            {r.coef.data(), int64_t(8 * nst)}});
}

// Takes iroots, ivex and nstate from st and fills in the multiplicities, CSF counts and level maps
// block by block. Energies are taken from the CI unless egiven is set or a perturbation level is
// active.
void citrox(int iw17, int l1, int32_t& nosym, const std::vector<double>& cmoovl, CiBlocks& st, bool egiven,
            double uppren) {
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, numci = TRNMOM.numci, mxst = TRNMOM.mxst;
    const int32_t iprint = OUTPUT.nprint > 7 ? 1 : 0;
    // Kept so that the setting forced on for a parallel run can be put back at the end.
    const int32_t dskwrk = PAR.dskwrk;
    if (PAR.goparr()) PAR.dskwrk = 1;
    seqopn(iw17, "CSFSAVE", "UNKNOWN", false, "UNFORMATTED");
    seqrew(iw17);
    int unit = iw17;
    for (int b = 0; b < numci; ++b) {
        TRNMOM.icurci = b + 1;
        const char* suffix = b == 0 ? "ST" : b == 1 ? "ND" : b == 2 ? "RD" : "TH";
        // Done before the integral transformation so that the block's CI uses the second set, and
        // undone at the end of the same pass.
        if (st.ivex[size_t(b)] == 2) swap_sets(l1);
        const Word8 group(TRNMOM.operat == "DM" ? std::string("DRT1") : "DRT" + std::to_string(b + 1));
        if (mas) fwrite(iw, "(/5X,25('-')/5X,I2,'-',A2,A7,' CALCULATION'/5X,25('-'))", b + 1, suffix, "     CI");
        // A provisional 1 while the DRT is built; it then becomes the CSF count, and before the
        // diagonalisation the number of roots.
        TRNMOM.nblkcnt = 1;
        drtgen(iprint, group);
        {
            DrtTables d;
            read_drt(CIFILS.nft11, d);
            TRNMOM.nblkcnt = d.nwks;
            // The determinant words and pair labels of the form factors bound the active space
            // and the CSFs of a block: checked before the CI.
            if (TRNMOM.operat == "HSO2FF") so_ff_limits(d.norbs, d.nwks);
            if (WFNOPT.mplevl != 0 && st.mult[size_t(b)] != INFOA.mul) {
                if (mas) fwrite(iw, "(1X,'MULTIPLICITIES DIFFER IN $MCQD AND $DRT.')");
                abrt();
            }
            st.mult[size_t(b)] = INFOA.mul;
            // Equal neighbours pass: 1, 3, 3 is accepted, 3, 1 stops the run.
            if (b > 0 && st.mult[size_t(b)] < st.mult[size_t(b - 1)]) {
                if (mas) fwrite(iw, "(1X,'MULTIPLICITIES MUST BE GIVEN IN INCREASING ORDER.')");
                abrt();
            }
            if (TRNMOM.nfzc != GUGWFN.nfzc) {
                if (mas)
                    fwrite(iw,
                           "(1X,'*** ERROR ***'/1X,'RUNNING CI COMPUTATION NUMBER',I4/1X,'NFZC=',I5,"
                           "' IN $TRNSTN GROUP, BUT'/1X,'NFZC=',I5,' IN THE $DRT GROUP. THESE MUST MATCH.')",
                           b + 1, TRNMOM.nfzc, GUGWFN.nfzc);
                abrt();
            }
            if (d.nmo != TRNMOM.nocc) {
                if (mas)
                    fwrite(iw,
                           "(1X,'ERROR: CHECK THE NUMBER OF ACTIVE ORBITALS...'/1X,'NOCC=',I5,'     NFT11:',2I5,"
                           "' NSYM',I5)",
                           TRNMOM.nocc, d.nmo, d.norbs, d.nsym);
                abrt();
            }
        }
        int32_t ncore = 0;
        // A negative level marks a core orbital, and their number goes to the transformation.
        for (int m = 1; m <= ORBSET.nmo; ++m)
            if (ORBSET.levlmo[size_t(m)] < 0) ++ncore;
        trfmcx(iprint, ncore, ORBSET.nmo, ORBSET.nmo, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
        gugsrt(iprint, 0);
        gugaem(iprint);
        erasci();
        // The larger of the roots used and the roots reported, since both the cut below and the
        // copy into estate read that many energies.
        TRNMOM.nblkcnt = std::max(st.iroots[size_t(b)], st.nstate[size_t(b)]);
        gugadg(iprint);
        // A value of 100 or more switches the cut off. Otherwise the leading energies up to uppren
        // are counted, which relies on ascending order: -100.5, -100.3 and -99.9 against -100.0
        // give 2.
        if (uppren < 100.0) {
            if (mas) fwrite(iw, "(1X,'ENERGY TOLERANCE FOR SOC MATRIX =',F20.10)", uppren);
            int n = 0;
            while (n < TRNMOM.nblkcnt && ENRGYS.w[size_t(15 + n)] <= uppren) ++n;
            if (st.iroots[size_t(b)] != n) {
                if (mas)
                    fwrite(iw, "(1X,'UPPREN CAUSES IROOTS(',I2,') TO BE CHANGED FROM ',I2,' TO ',I2)", b + 1,
                           st.iroots[size_t(b)], n);
                // The count can also rise: with 2 roots asked for, 5 computed and 4 within the
                // limit, it becomes 4.
                st.iroots[size_t(b)] = n;
            }
        }
        if (!egiven && WFNOPT.mplevl == 0)
            for (int k = 0; k < st.nstate[size_t(b)]; ++k) st.estate[size_t(b) * mxst + k] = ENRGYS.w[size_t(15 + k)];
        savcim(unit, b, cmoovl, st, nosym);
        // From the second block on, the DM vectors go to the CI vector file, leaving block 1
        // untouched on CSFSAVE.
        if (TRNMOM.operat == "DM") unit = CIFILS.nft12;
        if (st.ivex[size_t(b)] == 2) swap_sets(l1);
    }
    // The saving step has already seen -1, which like 0 does not keep every CSF; the caller gets 0
    // back.
    if (nosym == -1) nosym = 0;
    PAR.dskwrk = dskwrk;
    timit(1);
}

}  // namespace korvid
