// The triples-correction program after the EOM-CCSD states: the states sorted by energy with the
// degenerate and unconverged ones dropped, then for the ground state and every kept state its r1
// and R2 on the work files, its triples lists and its corrections, and the two summary tables.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/ccsym.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "cc/mm23/mm23.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"

namespace korvid {

namespace {

// In a check run the driver still reserves memory and prints the requirements, but the numerical
// steps are skipped and the orbital energies are set to zero.
bool check_run() { return RUNOPT.exetyp == "CHECK"; }

std::string lab(const std::array<char, 3>& s) { return std::string(s.data(), 3); }

// Irreps are numbered from 1 here and in iroot, while the name table starts at 0.
std::string rep_label(int r) { return lab(EOMSYM.names[size_t(r - 1)]); }

int nrep() { return EOMSYM.nirrep[size_t(EOMSYM.group - 1)]; }

// Hartree to eV. The heading in writeex1 repeats this number as plain text, so the two must be
// changed together.
constexpr double kEv = 27.2113957;

// Results are stored column by column: k is the state in sorted order and c the quantity, both
// counted from 1. A value of exactly 1000.0 in column 6 here, or in column 10 of resb, makes the
// tables leave out the III entry.
double& resa(int k, int c) { return EOMWFE.resa[size_t(k - 1) + MXEOMST * size_t(c - 1)]; }
double& resb(int k, int c) { return EOMWFE.resb[size_t(k - 1) + MXEOMST * size_t(c - 1)]; }

}  // namespace

// Dropped states are given artificial energies far above any real one, so a plain ascending sort
// moves them behind the n kept states. Only excen and r0gs are rearranged. The labels and the
// amplitude records stay in their original order and must be reached through iorder, which gives
// the original number, from 1, of each sorted state.
void mm_sort_states(int iw) {
    auto& w = EOMWFE;
    // Zero means that no CISD root is assigned. drxt3wt2 reads this map even when the matching
    // below is not run, so old entries must not survive.
    std::fill(w.icimap.begin(), w.icimap.end(), 0);
    const int nin = w.nrdone;
    if (nin > MXEOMST) {
        fwrite(iw, "(/,1X,'THE TRIPLES CORRECTIONS KEEP AT MOST',I4,' EOM-CCSD STATES; THIS RUN HAS',I6)", MXEOMST,
               nin);
        abrt();
    }
    if (nin > 0) {
        fwrite(iw,
               "(/,1X,'EOM-CCSD EXCITATION ENERGIES BEFORE ORDERING',/,1X,'      ENERGY     R0 AMPLITUDE   "
               "SYMMETRY')");
        for (int k = 1; k <= nin; ++k)
            fwrite(iw, "(1X,F12.6,2X,F12.6,8X,A3)", w.excen[size_t(k - 1)], w.r0gs[size_t(k - 1)],
                   lab(w.symlab[size_t(k - 1)]));
    }
    // iroot holds an irrep number and a position within that irrep. The position is counted here
    // in the original order, before any state is dropped. A position of 0 asks for the ground
    // state and leaves target at 0, which matches no j in the scan.
    auto& iroot = EOMPAR.iroot;
    int target = 0;
    if (iroot[1] > 0) {
        int count = 0;
        const std::string want = rep_label(iroot[0]);
        for (int k = 1; k <= nin && target == 0; ++k)
            if (lab(w.symlab[size_t(k - 1)]) == want && ++count == iroot[1]) target = k;
    }
    for (int k = nin + 1; k <= MXEOMST; ++k) w.excen[size_t(k - 1)] = 100.0 * k + 1000.0;
    // This has to come before the degeneracy scan, or an unconverged state could knock out a
    // converged one close to it. The artificial energies also stay apart from each other: state 3
    // gets 6413 if unconverged and 2300 if degenerate, and the two series never come closer than
    // 13. No state is therefore counted as dropped twice.
    for (int k = 1; k <= nin; ++k)
        if (w.iconv[size_t(k - 1)] == 0) w.excen[size_t(k - 1)] = 100.0 * k + 6113.0;
    int ndeg = 0;
    const double tol = EOMPAR.cvgeom;
    // The earlier state of a close pair survives. With 0.30, 0.30 and 0.45 and a small tolerance,
    // state 2 becomes 2200, ndeg is 1, two states are kept, and iorder ends as 1, 3, 2.
    for (int i = 1; i < nin; ++i)
        for (int j = i + 1; j <= nin; ++j) {
            // Written as a negated comparison, so a NaN difference also counts as not degenerate.
            if (!(std::fabs(w.excen[size_t(i - 1)] - w.excen[size_t(j - 1)]) < tol)) continue;
            // Replacing the energy at once takes state j out of all later pairs. In a threefold
            // degeneracy state 1 removes 2 and 3, and the pair 2, 3 then no longer matches.
            w.excen[size_t(j - 1)] = 100.0 * j + 2000.0;
            ++ndeg;
            // The requested state has just been dropped, so the request moves to its surviving
            // partner i: the irrep of i, and the place of i among the states with that label in
            // the original order.
            if (j != target) continue;
            const std::string li = lab(w.symlab[size_t(i - 1)]);
            // A copy, because iroot is a reference that is overwritten before the message prints
            // both pairs.
            const std::array<int32_t, 2> old = iroot;
            for (int r = 1; r <= nrep(); ++r)
                if (rep_label(r) == li) iroot[0] = r;
            int pos = 0;
            for (int k = 1; k <= i; ++k)
                if (lab(w.symlab[size_t(k - 1)]) == li) ++pos;
            iroot[1] = pos;
            fwrite(iw,
                   "(/,1X,'THE DESIRED STATE IROOT=',I2,',',I2,' IS DEGENERATE WITH ANOTHER STATE,',/,1X,'ENERGY "
                   "WILL BE SAVED FOR ITS DEGENERATE STATE IROOT=',I2,',',I2,' INSTEAD.',/)",
                   old[0], old[1], iroot[0], iroot[1]);
        }
    // This relies on nuncnv being the number of zero iconv flags among the first nin states, since
    // the sort places exactly those and the ndeg degenerate ones last.
    const int n = std::max(0, nin - ndeg - w.nuncnv);
    w.nmmst = n;
    std::vector<int> order(static_cast<size_t>(nin));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return w.excen[size_t(a)] < w.excen[size_t(b)]; });
    // Copies are taken because the loop below overwrites the same arrays in place. Only the first
    // n entries are rewritten; those after them keep earlier values, so readers must stop at
    // nmmst.
    const auto ex = w.excen, r0 = w.r0gs;
    for (int k = 0; k < nin; ++k) w.iorder[size_t(k)] = order[size_t(k)] + 1;
    for (int k = 0; k < n; ++k) {
        w.excen[size_t(k)] = ex[size_t(order[size_t(k)])];
        w.r0gs[size_t(k)] = r0[size_t(order[size_t(k)])];
    }
    if (n > 0) {
        fwrite(iw, "(1X,'EOM-CCSD EXCITATION ENERGIES AFTER SORTING,',' AND ELIMINATING ANY DEGENERACIES')");
        for (int k = 1; k <= n; ++k)
            fwrite(iw, "(1X,F12.6,2X,F12.6,8X,A3)", w.excen[size_t(k - 1)], w.r0gs[size_t(k - 1)],
                   lab(w.symlab[size_t(w.iorder[size_t(k - 1)] - 1)]));
    }
    // The matching reads the sorted r0gs and iorder, so it can only follow the rearrangement.
    if (EOMINF.mtrip > 1 && !check_run()) mm_match_cisd(iw, n);
    flshbf(iw);
}

// Each EOM-CCSD state, and the CCSD ground state, is expanded to its reference, singles and
// doubles part and overlapped with every stored CISD vector. A state is assigned the CISD root of
// largest absolute overlap, provided that it exceeds 0.6. The result goes to icimap, from which
// drxt3wt2 picks the CISD vector for the state.
void mm_match_cisd(int iw, int n) {
    const int no = CCPAR.nocc - CCPAR.ncore, nu = CCPAR.nmo - CCPAR.nfzv - CCPAR.nocc;
    const int64_t o = no, u = nu, n1 = o * u, n2 = n1 * n1, len = 1 + n1 + n2;
    auto& w = EOMWFE;
    std::vector<double> ovl(static_cast<size_t>(MXEOMST * MXEOMST), 0.0);
    std::vector<double> t1(static_cast<size_t>(n1)), t2(static_cast<size_t>(n2)), c(static_cast<size_t>(len)),
        x(static_cast<size_t>(len)), r(static_cast<size_t>(n1 + n2));
    ro1(1, no, nu, t1.data());
    ro2(1, no, nu, t2.data());
    // The singles and doubles of (r0 + r1 + r2) exp(T) on the reference, normalised in the metric.
    auto image = [&](int k) {
        std::fill(x.begin(), x.end(), 0.0);
        std::fill(r.begin(), r.end(), 0.0);
        double r0 = 1.0;
        // For k = 0 the amplitudes stay zero and r0 is 1, which leaves exp(T) on the reference,
        // the CCSD ground state.
        if (k > 0) {
            r0 = w.r0gs[size_t(k - 1)];
            // The amplitude file keeps the original numbering, so the sorted index is translated
            // first. If sorted state 2 was originally state 3, record 3 is read when meom is 2 and
            // record 5 otherwise.
            const int m = w.iorder[size_t(k - 1)];
            rccfl(EOMFIL.unit[7], EOMINF.meom == 2 ? m : m + 2, n1 + n2, r.data());
        }
        const double* r1 = r.data();
        const double* r2 = r1 + n1;
        // The layout must be that of the CISD vectors: the reference, then n1 singles, then n2
        // doubles with i running fastest, then a, b and j. For o = 2 and u = 3, the zero-based i =
        // 1, a = 2, b = 0, j = 1 gives p = 23 and element 30 of x.
        x[0] = r0;
        for (int64_t p = 0; p < n1; ++p) x[size_t(1 + p)] = r1[p] + r0 * t1[size_t(p)];
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) {
                        const size_t p = size_t(i + o * (a + u * (b + u * j)));
                        const double ta = t1[size_t(i + o * a)], tb = t1[size_t(j + o * b)];
                        x[1 + n1 + p] = r2[p] + r0 * (t2[p] + ta * tb) + r1[i + o * a] * tb + ta * r1[j + o * b];
                    }
        const double s = std::sqrt(cisd_metric(no, nu, x.data(), x.data()));
        for (double& v : x) v /= s;
    };
    // Row s is a CISD root and column col is state col - 1, so column 1 belongs to the ground
    // state. image overwrites x on each call, so the overlap must be taken before the next one.
    for (int s = 1; s <= w.ncicb; ++s) {
        rccfl(EOMFIL.unit[24], s, len, c.data());
        for (int col = 1; col <= n + 1; ++col) {
            image(col - 1);
            ovl[size_t(s - 1 + MXEOMST * (col - 1))] = cisd_metric(no, nu, c.data(), x.data());
        }
    }
    // The first CISD root must resemble the CCSD ground state before any excited state is matched.
    // If it does not, icimap stays zero for all of them, although drxt3wt2 still uses root 1 for
    // the ground state.
    if (std::fabs(ovl[0]) > 0.6) {
        for (int k = 1; k <= n; ++k) {
            double big = 0.0;
            int at = 0;
            // Root 1 is left to the ground state. Signs are ignored: overlaps of 0.10 and -0.85
            // with roots 2 and 3 select root 3, while a best value of 0.55 selects none. Nothing
            // prevents two states from sharing a root.
            for (int s = 2; s <= w.ncica; ++s) {
                const double v = std::fabs(ovl[size_t(s - 1 + MXEOMST * k)]);
                if (v > big) big = v, at = s;
            }
            w.icimap[size_t(k - 1)] = big > 0.6 ? at : 0;
        }
    } else {
        fwrite(iw,
               "(/,1X,'THERE ARE PROBLEMS WITH THE MAPPING OF THE GROUND',/,1X,'STATES OF THE CISD AND EOMSD "
               "METHODS')");
    }
    fwrite(iw, "(3X,'EOM-CCSD STATE      -->   CISD STATE    MAPPINGS ARE',/,3X,'SORTED    ORIG              ORIG')");
    for (int k = 1; k <= n; ++k) {
        // Original numbers are printed as m + 1 because the ground state counts as number 1.
        const int m = w.iorder[size_t(k - 1)];
        if (w.icimap[size_t(k - 1)] != 0)
            fwrite(iw, "(1X,I4,1X,A3,3X,I4,'    ------>   ',I4)", k, lab(w.symlab[size_t(m - 1)]), m + 1,
                   w.icimap[size_t(k - 1)]);
        else
            fwrite(iw, "(1X,I4,1X,A3,3X,I4,'    ------>   ','CISD VECTOR NOT FOUND')", k, lab(w.symlab[size_t(m - 1)]),
                   m + 1);
    }
    fwrite(iw,
           "(/,1X,'OVERLAP MATRIX <CISD|EOMCCSD> BETWEEN STATES.',/,1X,'CISD STATES ARE ROWS, GROUND STATE CCSD IS "
           "COLUMN 1',/,1X,'REORDERED EOM-CCSD STATES ARE COLUMNS 2-',I3)",
           n + 1);
    prsq(ovl.data(), n + 1, w.ncicb, MXEOMST);
}

// Puts r0, the excitation energy and the amplitudes of one state where the later steps find them.
// istate is the sorted index, so r0gs and excen are used directly, while the amplitude record is
// found through iorder. For the ground state zero amplitudes are written, replacing those of any
// earlier state.
void initr12(int istate, int no, int nu) {
    const int64_t n1 = int64_t(no) * nu, n2 = n1 * n1;
    std::vector<double> w(size_t(n1 + n2), 0.0);
    if (istate == 0) {
        EOMTRP(R0) = 1.0;
        EOMTRP(OMEGA) = 0.0;
    } else {
        EOMTRP(R0) = EOMWFE.r0gs[size_t(istate - 1)];
        EOMTRP(OMEGA) = EOMWFE.excen[size_t(istate - 1)];
        const int n = EOMWFE.iorder[size_t(istate - 1)];
        rccfl(EOMFIL.unit[7], EOMINF.meom == 2 ? n : n + 2, n1 + n2, w.data());
    }
    wrr1(no, nu, w.data());
    wrr2(no, nu, w.data() + n1);
}

// EOMINF.mtrip selects the route: 1 runs den12cr and xt3wt2nnn, 2 runs den12n and xt3wt2n with its
// last flag false, 3 runs den12n and xt3wt2n with that flag true, and 4 runs den12n followed by
// both xt3wt2nnn and xt3wt2n. With 0 or less, e comes back unchanged.
void drxt3wt2(int iw, double eref, double ecc, double& e, int istate, int no, int nu, const double* eo,
              const double* ev, bool left) {
    const int64_t o = no, u = nu, d = o * u, f = d * d, t = o * o * o * u, g = o * u * u * u, h = u * u * u;
    const int64_t len = 1 + d + f;
    // Measured before anything is reserved here. Each step returns what it took, so the figure
    // still holds when the mtrip 2 branch compares it with its need.
    const int64_t avail = gotfm();
    // Prints, reserves, runs and releases one stage. The reservation is made in a check run too;
    // only the work itself is skipped.
    auto step = [&](const char* name, int64_t need, auto run) {
        fwrite(iw, "(1X,'MEMORY REQUIRED FOR ',A9,'=',I12,' MTRIP=',I2)", std::string(name), need, EOMINF.mtrip);
        getfm(need);
        if (!check_run()) {
            flshbf(iw);
            run();
        }
        retfm(need);
    };
    // The matched CISD root of the state (root 1 for the ground state), or none.
    const int root = istate == 0 ? 1 : EOMWFE.icimap[size_t(istate - 1)];
    std::vector<double> cvec(static_cast<size_t>(len), 0.0);
    // Without builder only cvec is filled, as den12n needs it. With builder the doubles part is
    // also written out through wo2, or a message is printed if the state has no root. A missing
    // root leaves cvec zero, and the callers of xt3wt2n pass root != 0 to tell the two cases
    // apart.
    auto load_cisd = [&](bool builder) {
        std::fill(cvec.begin(), cvec.end(), 0.0);
        if (root != 0) {
            rccfl(EOMFIL.unit[24], root, len, cvec.data());
            if (builder) wo2(7, no, nu, cvec.data() + 1 + d);
        } else if (builder) {
            fwrite(iw, "(1X,'NO CISD ROOT HAS BEEN FOUND TO DESCRIBE',' THE GIVEN EOMSD ROOT')");
            std::fill(cvec.begin(), cvec.end(), 0.0);
        }
    };
    // Workspace shared by both forms of xt3wt2n. They differ in the large arrays: for o = 5 and u
    // = 20, t is 2500 and g is 40000, so the mtrip 2 form adds 127500 words and the other 85000.
    const int64_t common = 7 * d + 5 * f + 3 * h + o + u + 4 * u * u + 4 * o * o + 2 * o * u * u + 2 * o * o * u;
    int mtrip = EOMINF.mtrip;
    if (mtrip <= 0) return;
    if (mtrip == 1) step("  DEN12CR", 2 * d + 2 * f, [&] { den12cr(no, nu); });
    if (mtrip > 1)
        step("   DEN12N", 3 * d + 3 * f + 1, [&] {
            load_cisd(false);
            den12n(no, nu, cvec.data());
        });
    if (mtrip == 2) {
        const int64_t need = common + 3 * t + 3 * g;
        fwrite(iw, "(1X,'MEMORY REQUIRED FOR ',A9,'=',I12,' MTRIP=',I2)", std::string(" XT3WT2N"), need, mtrip);
        if (avail < need) {
            fwrite(iw,
                   "(1X,'       THE AVAILABLE MEMORY=',I12,/,1X,'THE PROGRAM WILL TRY USING MTHTRIP=4 CODE INSTEAD')",
                   avail);
            // The local copy is changed so that the two blocks below now run for this state. The
            // global one is changed so that later states go straight to route 4 and the summary
            // tables see the route really used. den12n has already run and serves both routes.
            EOMINF.mtrip = mtrip = 4;
        } else {
            getfm(need);
            if (!check_run()) {
                load_cisd(true);
                flshbf(iw);
                xt3wt2n(eref, ecc, e, no, nu, eo, ev, istate, cvec.data() + 1, root != 0, false);
            }
            retfm(need);
        }
    }
    if (mtrip == 1 || mtrip == 4)
        step("XT3WT2NNN",
             6 * d + 5 * f + 3 * t + 3 * g + 3 * h + o + u + 2 * u * u + 2 * o * o + 2 * o * u * u + 2 * o * o * u,
             [&] { xt3wt2nnn(eref, ecc, e, no, nu, eo, ev, istate, left); });
    if (mtrip == 3 || mtrip == 4)
        step(" XT3WT2NN", common + 2 * t + 2 * g, [&] {
            load_cisd(true);
            xt3wt2n(eref, ecc, e, no, nu, eo, ev, istate, cvec.data() + 1, root != 0, true);
        });
}

// Prints nothing if no excited state was kept, which includes every check run. Energies are stored
// in hartree and converted while printing, and labels go through iorder because symlab is not
// sorted.
void writeex(int iw, int mtrip) {
    const int n = EOMWFE.nmmst;
    if (n == 0) return;
    fwrite(iw,
           "(/,7X,'SUMMARY OF CR-EOMCCSD(T) RESULTS FOR ALL STATES',/,7X,'EXCITATION ENERGIES IN EV, 1 H =',F10.6,"
           "' EV',/)",
           kEv);
    auto sym = [&](int k) { return lab(EOMWFE.symlab[size_t(EOMWFE.iorder[size_t(k - 1)] - 1)]); };
    auto ex = [&](int k) { return EOMWFE.excen[size_t(k - 1)] * kEv; };
    if (mtrip == 2 || mtrip == 4) {
        fwrite(iw,
               "(1X,'STATE    EOMCCSD ','  ID/IA ','    IID/IA ','   ID/IB ','    IID/IB ','   III  ','    "
               "(T)/R')");
        for (int k = 1; k <= n; ++k) {
            // The marker is compared before conversion to eV. The 10X in this format is as wide as
            // the F7.3,3X field it replaces, so the last column stays aligned.
            if (resa(k, 6) == 1000.0)
                fwrite(iw, "(3X,A3,2X,5(F7.3,3X),10X,F7.3,3X)", sym(k), ex(k), resa(k, 2) * kEv, resa(k, 3) * kEv,
                       resa(k, 4) * kEv, resa(k, 5) * kEv, resa(k, 7) * kEv);
            else
                fwrite(iw, "(3X,A3,2X,7(F7.3,3X))", sym(k), ex(k), resa(k, 2) * kEv, resa(k, 3) * kEv, resa(k, 4) * kEv,
                       resa(k, 5) * kEv, resa(k, 6) * kEv, resa(k, 7) * kEv);
        }
    } else if (mtrip == 1) {
        fwrite(iw, "(1X,'STATE  EOMCCSD ','    ID/IA ','     IID/IA ','    ID/IB ','    IID/IB    (T)/R')");
        for (int k = 1; k <= n; ++k)
            fwrite(iw, "(3X,A3,1X,6(F7.3,4X))", sym(k), ex(k), resa(k, 2) * kEv, resa(k, 3) * kEv, resa(k, 4) * kEv,
                   resa(k, 5) * kEv, resa(k, 7) * kEv);
    } else if (mtrip == 3) {
        fwrite(iw, "(17X,'STATE  EOMCCSD      III ')");
        for (int k = 1; k <= n; ++k) {
            if (resa(k, 6) == 1000.0)
                fwrite(iw, "(19X,A3,1X,F7.3,4X)", sym(k), ex(k));
            else
                fwrite(iw, "(19X,A3,1X,2(F7.3,4X))", sym(k), ex(k), resa(k, 6) * kEv);
        }
    }
}

// Same conventions as writeex, but for resb: columns 2 to 5 are IA to ID, 6 to 9 are IIA to IID,
// and 10 is III.
void writeex1(int iw, int mtrip) {
    const int n = EOMWFE.nmmst;
    if (n == 0) return;
    fwrite(iw,
           "(/,7X,' EXCITATION ENERGIES (IN EV; 1 H = 27.2113957 EV)',/,7X,'        DELTA-CR-EOMCCSD(T) "
           "METHODS',/)");
    auto sym = [&](int k) { return lab(EOMWFE.symlab[size_t(EOMWFE.iorder[size_t(k - 1)] - 1)]); };
    auto ex = [&](int k) { return EOMWFE.excen[size_t(k - 1)] * kEv; };
    if (mtrip == 2 || mtrip == 4) {
        fwrite(iw,
               "(3X,'STATE  EOMCCSD DEL(IA) DEL(IB) ',' DEL(IC)  DEL(ID)  DEL(IIA) DEL(IIB) DEL(III)',/,53X,"
               "'DEL(IIC) DEL(IID)')");
        for (int k = 1; k <= n; ++k) {
            // The format has room for eight numbers. With the marker set only seven are passed,
            // and the line simply ends before the III column.
            if (resb(k, 10) == 1000.0)
                fwrite(iw, "(3X,A3,2X,8(F7.3,2X))", sym(k), ex(k), resb(k, 2) * kEv, resb(k, 3) * kEv, resb(k, 4) * kEv,
                       resb(k, 5) * kEv, resb(k, 6) * kEv, resb(k, 7) * kEv);
            else
                fwrite(iw, "(3X,A3,2X,8(F7.3,2X))", sym(k), ex(k), resb(k, 2) * kEv, resb(k, 3) * kEv, resb(k, 4) * kEv,
                       resb(k, 5) * kEv, resb(k, 6) * kEv, resb(k, 7) * kEv, resb(k, 10) * kEv);
            // IIC and IID go on a second line under IIA and IIB. The label takes 8 characters and
            // the five numbers before IIA take 9 each, which gives the offset of 53.
            fwrite(iw, "(53X,F7.3,2X,F7.3)", resb(k, 8) * kEv, resb(k, 9) * kEv);
        }
    } else if (mtrip == 1) {
        fwrite(iw,
               "(3X,'STATE  EOMCCSD DEL(IA) DEL(IB) ',' DEL(IC)  DEL(ID)  DEL(IIA) DEL(IIB)',/,53X,'DEL(IIC) "
               "DEL(IID)')");
        for (int k = 1; k <= n; ++k)
            fwrite(iw, "(3X,A3,2X,7(F7.3,2X),/,53X,F7.3,2X,F7.3)", sym(k), ex(k), resb(k, 2) * kEv, resb(k, 3) * kEv,
                   resb(k, 4) * kEv, resb(k, 5) * kEv, resb(k, 6) * kEv, resb(k, 7) * kEv, resb(k, 8) * kEv,
                   resb(k, 9) * kEv);
    } else if (mtrip == 3) {
        fwrite(iw, "(17X,'STATE  EOMCCSD  DEL(III)')");
        for (int k = 1; k <= n; ++k) {
            if (resb(k, 10) == 1000.0)
                fwrite(iw, "(19X,A3,1X,F7.3,4X)", sym(k), ex(k));
            else
                fwrite(iw, "(19X,A3,1X,2(F7.3,4X))", sym(k), ex(k), resb(k, 10) * kEv);
        }
    }
    fwrite(iw,
           "(/,7X,'IF DEGENERATE STATES OF DIFFERENT SYMMETRIES',/,7X,'ARE CALCULATED IN A SINGLE EOM-CCSD RUN, "
           "ONLY ONE',/,7X,'OF THESE TWO STATES WILL BE LISTED HERE; IN ORDER',/,7X,'TO SEE THE CR-EOMCCSD(T) "
           "ENERGIES OF ALL DEGENERATE',/,7X,'STATES, YOU MUST RUN CALCULATIONS FOR DIFFERENT',/,7X,'SYMMETRIES "
           "SEPARATELY.')");
}

// Runs the whole correction. eout receives the energy of the state named by iroot and is left
// untouched if that state is not among those corrected.
void mmdrv(double eref, double ecc, double& eout) {
    const int iw = IOFILE.iw;
    const bool left = CCNEWL.left == 1;
    if (left)
        fwrite(iw, "(/,1X,18('-'),/,1X,'CR-CC(2,3) PROGRAM',/,1X,18('-'))");
    else
        fwrite(iw, "(/,1X,35('-'),/,1X,'MMCC(2,3) METHOD OF MOMENTS PROGRAM',/,1X,35('-'))");
    // Only correlated orbitals count. With nocc = 5, ncore = 1, nmo = 25 and nfzv = 0, no is 4 and
    // nu is 20.
    const int no = CCPAR.nocc - CCPAR.ncore, nu = CCPAR.nmo - CCPAR.nfzv - CCPAR.nocc;
    eom_switches();
    // DENID and GSCOR keep the values they arrive with. DENID is cleared later for each state,
    // GSCOR is not.
    for (int m = 0; m < EOMTRP_SIZE; ++m)
        if (m != DENID && m != GSCOR) EOMTRP.v[size_t(m)].fill(0.0);

    {
        // One record holds a full CISD vector, 6481 words for no = 4 and nu = 20. unit[24] is the
        // file that mm_match_cisd and drxt3wt2 read, so it must be set before either is called.
        const int64_t len = 1 + int64_t(no) * nu + int64_t(no) * nu * no * nu;
        EOMFIL.unit[24] = 92;
        EOMFIL.unit[26] = 93;
        EOMFIL.unit[25] = 94;
        cc_open(92, len, "MMCIVEC");
        cc_open(93, len, "MMCIVC1");
        cc_open(94, len, "MMCIITR");
    }
    // The position is taken before the reservation, so eo starts at the first new word and ev
    // follows directly. Both stay reserved until the end because every state uses them; the
    // scratch space behind them is released at once.
    const int64_t at = valfm() + 1;
    getfm(int64_t(no) + nu);
    double* eo = FMCOM.x(at);
    double* ev = eo + no;
    getfm(INFOA.num);
    if (check_run())
        std::fill(eo, eo + no + nu, 0.0);
    else
        eomeig(eo, ev, ev + nu, INFOA.num, no, nu, CCPAR.ncore);
    retfm(INFOA.num);

    // Runs under the same mtrip condition as the matching in mm_sort_states and has to come before
    // it.
    if (EOMINF.mtrip > 1) drdiagh(iw, check_run(), EOMPAR.minit, eref, no, nu, eo, ev);
    {
        // The sorting and the matching reserve two CISD vectors, the amplitudes and the overlap matrix.
        const int64_t n1 = int64_t(no) * nu, n2 = n1 * n1, need = 2 * (1 + n1 + n2) + n1 + n2 + 10000;
        // Tested before reserving, so that a shortage is reported with both figures. For no = 4
        // and nu = 20 the need is 29442 words.
        if (gotfm() < need) {
            fwrite(iw, "(1X,'*** MEMORY REQUIRED FOR EOM-CI-DIAGNOSTIC:',I12,/,1X,'AVAILABLE MEMORY IS JUST',I12)",
                   need, gotfm());
            abrt();
        }
        getfm(need);
        if (!check_run())
            mm_sort_states(iw);
        else
            EOMWFE.nmmst = 0;
        retfm(need);
    }
    fwrite(iw, "(/,1X,'A TOTAL OF',I3,' STATES WILL BE TRIPLES CORRECTED')", EOMWFE.nmmst + 1);
    int count = 0;
    // State 0 is the ground state; the others follow in ascending energy.
    for (int istate = 0; istate <= EOMWFE.nmmst; ++istate) {
        fwrite(iw, "(/,1X,'BEGINNING TRIPLES CORRECTION FOR STATE',I3)", istate);
        // These sums belong to one state and must start from zero each time. R0 and OMEGA are not
        // in the list because initr12 sets them for every state.
        for (int m : {PR0T1T2, PR0T1T1T1, PR1T2, PR1T1T1, PR2T1, NUMIID, NUMID, DENID, NUMIA, NUMIB, NUMIC, DENIA,
                      DENIB, DENIC, NUMIII, DENIII})
            EOMTRP(m) = 0.0;
        double c0 = 0.0;
        tsecnd(c0);
        const int64_t n1 = int64_t(no) * nu, n2 = n1 * n1;
        getfm(2 * (n1 + n2));
        if (!check_run()) initr12(istate, no, nu);
        retfm(2 * (n1 + n2));
        drxintri(iw, check_run(), istate, no, nu);
        double e = 0.0;
        drxt3wt2(iw, eref, ecc, e, istate, no, nu, eo, ev, left);
        // Read after the sorting, which may have redirected the request. Here the position is
        // counted over the kept states in ascending energy: an iroot of 2, 2 takes the second kept
        // state of irrep 2. A position of 0 takes the ground state, and no excited state can
        // replace it because count is at least 1 when compared.
        const auto& iroot = EOMPAR.iroot;
        if (istate == 0) {
            if (iroot[1] == 0) eout = e;
        } else if (lab(EOMWFE.symlab[size_t(EOMWFE.iorder[size_t(istate - 1)] - 1)]) == rep_label(iroot[0])) {
            if (++count == iroot[1]) eout = e;
        }
        double c1 = 0.0;
        tsecnd(c1);
        fwrite(iw, "(1X,'CPU TIME FOR TRIPLES CORRECTION FOR THIS STATE=',F10.1)", c1 - c0);
    }
    // The global mtrip is passed because a shortage of memory may have changed it from 2 to 4
    // during the loop.
    writeex(iw, EOMINF.mtrip);
    writeex1(iw, EOMINF.mtrip);
    retfm(int64_t(no) + nu);
}

}  // namespace korvid
