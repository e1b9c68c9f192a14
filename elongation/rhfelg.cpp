// The closed-shell SCF of a later elongation step. The region-A orbitals of the previous step are
// frozen; the orbitals of region B and of the new unit M are solved for in the frame T of the
// active orbitals, while the Fock matrix is built over the whole basis of the chain.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/elongation.h"
#include "core/run.h"
#include "elongation/elg_files.h"
#include "elongation/elg_internal.h"
#include "elongation/elongation.h"
#include "input/molecule.h"
#include "integrals/relativistic.h"
#include "scf/scf.h"
#include "scf/elg_hook.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Counts and orbital sets of the step.
struct Step {
    int num = 0, nocc = 0, jxx = 0, jww = 0, nocca = 0, noccb = 0, naao = 0, nhb = 0, nwm = 0, nocbm = 0;
    int nvira = 0, nvirb = 0, noccm = 0, nvirm = 0;
    int nclosed = 0;  // the doubly occupied orbitals (RHF all nocc; ROHF the first nb of the nocc alpha ones)
    // Frozen occupied orbitals in the first columns: all nocca but for ROHF with singly occupied
    // frozen orbitals, which follow the active occupied ones (columns nfc+nocbm+1..nocc), so that
    // they lie among the open shells.
    int nfc = 0;
    std::vector<double> froz, borb, t;
    bool first = true;
    // Column p (0-based) of V holds a frozen orbital of region A.
    bool frozen(int p) const { return p < nfc || (p >= nfc + nocbm && p < nocc + nvira); }
};
Step STEP, STEP_BETA;

void dashes() {
    if (master()) fwrite(6, "(40(1H-))");
}

// Starting orbitals: the stored orbitals of A and B, a unit vector for each function of M
// orthonormalised against them, in the order A-occ, B-occ, M-occ, A-vac, B-vac, M-vac.
void gestst(Step& g, double* v, const double* s) {
    const int n = g.num, rows = g.naao - g.nhb, nab = g.jxx + g.jww;
    std::vector<double> w(size_t(n) * n, 0.0);
    auto W = [&](int r, int c) -> double& { return w[size_t(c - 1) * n + r - 1]; };
    for (int r = 1; r <= rows; ++r) {
        int c = 0;
        for (int j = 1; j <= g.nocca; ++j) W(r, ++c) = g.froz[size_t(j - 1) * g.naao + r - 1];
        for (int j = 1; j <= g.noccb; ++j) W(r, ++c) = g.borb[size_t(j - 1) * g.naao + r - 1];
        for (int j = g.nocca + 1; j <= g.jxx; ++j) W(r, ++c) = g.froz[size_t(j - 1) * g.naao + r - 1];
        for (int j = g.noccb + 1; j <= g.jww; ++j) W(r, ++c) = g.borb[size_t(j - 1) * g.naao + r - 1];
    }
    for (int i = rows + 1; i <= n; ++i)
        if (i > nab && i <= nab + g.noccm + g.nvirm) W(i, i) = 1.0;
    newschmelg(w.data(), s, n, n, n, nab);
    auto put = [&](int vcol, int wcol) { std::copy_n(w.data() + size_t(wcol - 1) * n, n, v + size_t(vcol - 1) * n); };
    int c = 0;
    for (int j = 1; j <= g.nfc; ++j) put(++c, j);
    for (int j = g.nocca + 1; j <= g.nocca + g.noccb; ++j) put(++c, j);
    for (int j = 1; j <= g.noccm; ++j) put(++c, nab + j);
    for (int j = g.nfc + 1; j <= g.nocca; ++j) put(++c, j);
    for (int j = g.nocca + g.noccb + 1; j <= nab; ++j) put(++c, j);
    for (int j = nab + g.noccm + 1; j <= n; ++j) put(++c, j);
    g.t.assign(size_t(n) * g.nwm, 0.0);
    int tc = 0;
    for (int j = g.nfc + 1; j <= g.nfc + g.nocbm; ++j)
        std::copy_n(v + size_t(j - 1) * n, n, g.t.data() + size_t(tc++) * n);
    for (int j = g.nocc + g.nvira + 1; j <= n; ++j)
        std::copy_n(v + size_t(j - 1) * n, n, g.t.data() + size_t(tc++) * n);
}

void elg_start(double* v, double* d, const double* s) {
    Step& g = STEP;
    g = Step{};
    g.num = INFOA.num;
    g.nocc = INFOA.ne / 2;
    g.nclosed = g.nocc;
    CUT_CHAIN = CutChain{};
    const std::vector<int32_t> r1 = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 1, 10, true);
    const std::vector<int32_t> r2 = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 2, 7, false);
    seqrew(ELGDAT_UNIT);
    g.jxx = r1[0], g.jww = r1[1], g.naao = r1[2], g.nocca = r1[3], g.noccb = r1[4], g.nhb = r1[8];
    g.nfc = g.nocca;
    ELGINF.w[1] = g.naao;
    ELGINF.w[14] = g.nhb;
    ELGINF.w[3] = r2[2];
    const int item4 = r2[3];
    g.nwm = g.num - g.jxx;
    ELGINF.w[11] = g.num, ELGINF.w[12] = g.nwm, ELGINF.w[13] = g.num;
    g.nocbm = g.nocc - g.nocca;
    g.nvira = g.jxx - g.nocca;
    g.nvirb = g.jww - g.noccb;
    g.noccm = g.nocc - g.nocca - g.noccb;
    g.nvirm = g.nwm - g.jww - g.noccm;
    if (master()) {
        dashes();
        lwrite(6, "   DOUBLY OCCUPIED MOLECULAR ORBITALS");
        dashes();
        lwrite(6, std::string("                 ALPHA           BETA           VACANT MOLECULAR ORBITALS").substr(0, 40));
        dashes();
        fwrite(6, "(' REGION A:',8X,I4,11X,I4)", g.nocca, r1[5]);
        fwrite(6, "(' REGION B:',8X,I4,11X,I4)", g.noccb, r1[6]);
        fwrite(6, "(' REGION M:',8X,I4,11X,I4)", g.noccm, g.noccm);
        dashes();
        lwrite(6, "        VACANT MOLECULAR ORBITALS");
        dashes();
        fwrite(6, "(' REGION A:',8X,I4,11X,I4)", g.jxx - g.nocca, g.jxx - r1[5]);
        fwrite(6, "(' REGION B:',8X,I4,11X,I4)", g.jww - g.noccb, g.jww - r1[6]);
        fwrite(6, "(' REGION M:',8X,I4,11X,I4)", g.nvirm, g.nvirm);
        dashes();
        lwrite(6, "          SUBSYSTEMS DIMENSIONS");
        dashes();
        fwrite(6, "(' FROZEN REGION   A: ',I6)", g.jxx);
        fwrite(6, "(' ACTIVE REGION B+M: ',I6)", g.nwm);
        dashes();
    }
    // The molecule of this step must be the previous one with the terminal atoms replaced by a
    // new unit at the end of the atom list: its first functions are those the stored orbitals of A
    // and B are expanded in, and its electrons fill them and the new unit.
    if (g.naao - g.nhb != g.jxx + g.jww || g.jxx + g.jww > g.num || g.noccm < 0 || g.nvirm < 0 || g.nocca < 0 ||
        g.noccb < 0 || g.nvira < 0 || g.nvirb < 0) {
        if (master())
            fwrite(6, "(1X,'THIS MOLECULE (',I0,' BASIS FUNCTIONS,',I4,' OCCUPIED ORBITALS) DOES NOT EXTEND THE "
                      "CHAIN OF THE PREVIOUS ELONGATION STEP',/,1X,'(',I0,' FUNCTIONS OF REGIONS A AND B,',I4,' OF "
                      "THEIR ORBITALS OCCUPIED): THE NEW UNIT MUST FOLLOW THE ATOMS OF THE PREVIOUS STEP.')",
                   g.num, g.nocc, g.jxx + g.jww, g.nocca + g.noccb);
        abrt();
    }
    g.froz = elg_read_reals(ELGVEC_UNIT, "ELGVEC", 1, int64_t(g.naao) * g.jxx, true);
    g.borb = elg_read_reals(ELGVEC_UNIT, "ELGVEC", 2, int64_t(g.naao) * g.jww, false);
    // On a cut chain the kept density was written over the kept functions already.
    const bool cut = ELGIDX.cut != 0;
    const int m = g.naao - g.nhb - (cut ? 0 : item4);
    const int64_t lm = int64_t(m) * (m + 1) / 2;
    const std::vector<double> dprev = elg_read_reals(ELGVEC_UNIT, "ELGVEC", 3, lm, false);
    if (cut) {
        CutChain& c = CUT_CHAIN;
        cutinf(c, g.nhb);
        c.da = elg_read_reals(ELGVEC_UNIT, "ELGVEC", 4, int64_t(c.ncpl) * (c.ncpl + 1) / 2, false);
        c.da.resize(size_t(c.ncpl) * (c.ncpl + 1) / 2);
    }
    elg_expect_end(ELGVEC_UNIT, "ELGVEC", cut ? 4 : 3, "AN RHF");
    seqrew(ELGVEC_UNIT);
    gestst(g, v, s);
    if (master()) lwrite(6, " CPU TIME FOR ELG-GUESS");
    timit(1);
    // The previous step's density of the kept A and B functions replaces the guess there.
    std::copy_n(dprev.data(), lm, d);
    g.first = true;
}

// ROHF: the first Fock operator takes its closed, open and vacant spaces from the starting
// columns, so the active occupied ones go in order of their beta occupation in the starting
// density pb: region B's singly occupied orbitals (none when the radical left with the new
// unit) come last, in the open columns, before them the doubly occupied ones, and the unit
// vectors of region M, half filled there, between them. (In the order of regions a radical in
// region B started doubly occupied and the new unit's vector singly: the first iteration then
// moved the density by 1.7.)
void open_last(Step& g, double* v, const double* s, const double* pb) {
    const int n = g.num, k0 = g.nfc, m = g.nocbm;
    if (m < 2) return;
    std::vector<double> ss(size_t(n) * n), ps(size_t(n) * n), w(n), occ(m);
    expnd(s, ss.data(), n, 0);
    expnd(pb, ps.data(), n, 0);
    for (int k = 0; k < m; ++k) {
        const double* c = v + size_t(k0 + k) * n;
        dgemm('N', 'N', n, 1, n, ss.data(), n, c, n, w.data(), n);
        double x = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) x += w[i] * ps[size_t(j) * n + i] * w[j];
        occ[k] = x;
    }
    std::vector<int> order(m);
    for (int k = 0; k < m; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return occ[a] > occ[b]; });
    std::vector<double> cols(size_t(n) * m), tcols(size_t(n) * m);
    std::copy_n(v + size_t(k0) * n, size_t(n) * m, cols.data());
    std::copy_n(g.t.data(), size_t(n) * m, tcols.data());
    for (int k = 0; k < m; ++k) {
        std::copy_n(cols.data() + size_t(order[k]) * n, n, v + size_t(k0 + k) * n);
        std::copy_n(tcols.data() + size_t(order[k]) * n, n, g.t.data() + size_t(k) * n);
    }
}

// The open-shell step: each spin has its frozen and region-B sets and its own occupied counts (a
// radical in region A freezes one alpha orbital more than beta ones); both spins share the
// regions and the frame size. On a cut chain each spin has its cut-off fragment density.
void elg_ustart(double* ca, double* cb, double* pa, double* pb, const double* s) {
    Step& a = STEP;
    Step& b = STEP_BETA;
    a = Step{};
    CUT_CHAIN = CutChain{};
    const std::vector<int32_t> r1 = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 1, 10, true);
    const std::vector<int32_t> r2 = elg_read_ints(ELGDAT_UNIT, "ELGDAT", 2, 7, false);
    seqrew(ELGDAT_UNIT);
    a.num = INFOA.num;
    a.jxx = r1[0], a.jww = r1[1], a.naao = r1[2], a.nhb = r1[8];
    a.nwm = a.num - a.jxx;
    b = a;
    a.nocc = INFOA.na, a.nocca = r1[3], a.noccb = r1[4];
    b.nocc = INFOA.nb, b.nocca = r1[5], b.noccb = r1[6];
    a.nfc = a.nocca, b.nfc = b.nocca;
    // ROHF has one orbital set, the alpha one. Its frozen occupied orbitals are the doubly
    // occupied ones of region A (ELGDAT's beta count) and, after them, those of region A's spin
    // excess; its beta column counts the singly occupied orbitals out of region M (when fewer beta
    // electrons are left than region B has alpha orbitals, as without beta electrons, region B
    // takes all that are left).
    const bool rohf = WFNOPT.scftyp == "ROHF";
    if (rohf) a.nclosed = INFOA.nb, a.nfc = r1[5], b.noccb = std::min(a.noccb, INFOA.nb - r1[5]);
    ELGINF.w[1] = a.naao;
    ELGINF.w[14] = a.nhb;
    ELGINF.w[3] = r2[2];
    ELGINF.w[11] = a.num, ELGINF.w[12] = a.nwm, ELGINF.w[13] = a.num;
    for (Step* g : {&a, &b}) {
        g->nocbm = g->nocc - g->nocca;
        g->nvira = g->jxx - g->nocca;
        g->nvirb = g->jww - g->noccb;
        g->noccm = g->nocc - g->nocca - g->noccb;
        g->nvirm = g->nwm - g->jww - g->noccm;
    }
    if (master()) {
        dashes();
        lwrite(6, "   DOUBLY OCCUPIED MOLECULAR ORBITALS");
        dashes();
        lwrite(6,
               std::string("                 ALPHA           BETA           VACANT MOLECULAR ORBITALS").substr(0, 40));
        dashes();
        fwrite(6, "(' REGION A:',8X,I4,11X,I4)", a.nocca, b.nocca);
        fwrite(6, "(' REGION B:',8X,I4,11X,I4)", a.noccb, b.noccb);
        fwrite(6, "(' REGION M:',8X,I4,11X,I4)", a.noccm, b.noccm);
        dashes();
        lwrite(6, "        VACANT MOLECULAR ORBITALS");
        dashes();
        fwrite(6, "(' REGION A:',8X,I4,11X,I4)", a.nvira, b.nvira);
        fwrite(6, "(' REGION B:',8X,I4,11X,I4)", a.nvirb, b.nvirb);
        fwrite(6, "(' REGION M:',8X,I4,11X,I4)", a.nvirm, b.nvirm);
        dashes();
        lwrite(6, "          SUBSYSTEMS DIMENSIONS");
        dashes();
        fwrite(6, "(' FROZEN REGION   A: ',I6)", a.jxx);
        fwrite(6, "(' ACTIVE REGION B+M: ',I6)", a.nwm);
        dashes();
    }
    if (rohf && (a.nfc < 0 || a.nfc > a.nocca || a.nfc > INFOA.nb || a.nocca - a.nfc > INFOA.na - INFOA.nb)) {
        if (master())
            fwrite(6,
                   "(1X,'THE',I4,' DOUBLY AND',I4,' SINGLY OCCUPIED FROZEN ORBITALS OF REGION A DO NOT FIT THE',I4,"
                   "' DOUBLY AND',I4,' SINGLY OCCUPIED ORBITALS OF THIS ROHF STEP.')",
                   a.nfc, a.nocca - a.nfc, INFOA.nb, INFOA.na - INFOA.nb);
        abrt();
    }
    for (const Step* g : {&a, &b})
        if ((g == &a || !rohf) && (g->naao - g->nhb != g->jxx + g->jww || g->jxx + g->jww > g->num || g->noccm < 0 ||
                                   g->nvirm < 0 || g->nocca < 0 || g->noccb < 0 || g->nvira < 0 || g->nvirb < 0)) {
            if (master())
                fwrite(6,
                       "(1X,'THIS MOLECULE (',I0,' BASIS FUNCTIONS,',I4,' ',A,' ELECTRONS) DOES NOT EXTEND THE "
                       "CHAIN OF THE PREVIOUS ELONGATION STEP',/,1X,'(',I0,' FUNCTIONS OF REGIONS A AND B,',I4,"
                       "' OF THEIR ',A,' ORBITALS OCCUPIED): THE NEW UNIT MUST FOLLOW THE ATOMS OF THE PREVIOUS "
                       "STEP.')",
                       g->num, g->nocc, std::string(g == &a ? "ALPHA" : "BETA"), g->jxx + g->jww, g->nocca + g->noccb,
                       std::string(g == &a ? "ALPHA" : "BETA"));
            abrt();
        }
    // UHF: both spins' frozen sets, both region-B sets, both densities; ROHF: one set of each.
    int rec = 0;
    const int64_t lf = int64_t(a.naao) * a.jxx, lb = int64_t(a.naao) * a.jww;
    a.froz = elg_read_reals(ELGVEC_UNIT, "ELGVEC", ++rec, lf, true);
    if (!rohf) b.froz = elg_read_reals(ELGVEC_UNIT, "ELGVEC", ++rec, lf, false);
    a.borb = elg_read_reals(ELGVEC_UNIT, "ELGVEC", ++rec, lb, false);
    if (!rohf) b.borb = elg_read_reals(ELGVEC_UNIT, "ELGVEC", ++rec, lb, false);
    const int m = a.naao - a.nhb;
    const int64_t lm = int64_t(m) * (m + 1) / 2;
    const std::vector<double> da = elg_read_reals(ELGVEC_UNIT, "ELGVEC", ++rec, lm, false);
    const std::vector<double> db = elg_read_reals(ELGVEC_UNIT, "ELGVEC", ++rec, lm, false);
    // On a cut chain the density of each spin's cut occupied orbitals follows.
    if (ELGIDX.cut != 0) {
        CutChain& c = CUT_CHAIN;
        cutinf(c, a.nhb);
        const int64_t lc = int64_t(c.ncpl) * (c.ncpl + 1) / 2;
        c.da = elg_read_reals(ELGVEC_UNIT, "ELGVEC", ++rec, lc, false);
        c.dab = elg_read_reals(ELGVEC_UNIT, "ELGVEC", ++rec, lc, false);
        c.da.resize(size_t(lc)), c.dab.resize(size_t(lc));
    }
    elg_expect_end(ELGVEC_UNIT, "ELGVEC", rec, rohf ? "AN ROHF" : "A UHF");
    seqrew(ELGVEC_UNIT);
    gestst(a, ca, s);
    if (!rohf) gestst(b, cb, s);
    if (master()) lwrite(6, " CPU TIME FOR ELG-GUESS");
    timit(1);
    // The previous step's densities of the kept A and B functions replace the guess there.
    std::copy_n(da.data(), lm, pa);
    std::copy_n(db.data(), lm, pb);
    if (rohf) open_last(a, ca, s, pb);
    a.first = b.first = true;
}

// F' = T^T F T in the active frame, its eigenvectors back to the AO basis (motrao), and the
// orbital energies at the positions of their orbitals.
void diag_spin(Step& g, const double* f, double* v, double* e) {
    const int n = g.num, nwm = g.nwm;
    const int64_t lw = int64_t(nwm) * (nwm + 1) / 2;
    std::vector<double> fp(size_t(std::max<int64_t>(lw, 1))), wrk(8 * size_t(std::max(n, nwm))),
        cp(size_t(nwm) * nwm), ep(size_t(nwm), 0.0);
    std::vector<int> iwrk(size_t(std::max(n, nwm)));
    tftri(fp.data(), f, g.t.data(), wrk.data(), nwm, n, n);
    int ierr = 0;
    gldiag(nwm, nwm, nwm, fp.data(), wrk.data(), ep.data(), cp.data(), ierr, iwrk.data());
    if (ierr != 0) {
        if (master()) lwrite(6, "ELONGATION SCF: THE ACTIVE-SPACE DIAGONALISATION FAILED, IERR=", ierr);
        abrt();
    }
    std::vector<double> w(size_t(n) * nwm);
    dgemm('N', 'N', n, nwm, nwm, g.t.data(), n, cp.data(), nwm, w.data(), n);
    if (g.first && ELGOPT.done == 0) {
        if (master()) {
            lwrite(6, "ENTER MOTRAO");
            fwrite(6, "('NWA,NWM,NAAO,JXX,NOCC,NOCCA,NOCCB,NOCBM=',           8(I4,1X))", n, nwm, g.naao, g.jxx,
                   g.nocc, g.nocca, g.noccb, g.nocbm);
        }
        std::fill_n(v, size_t(n) * n, 0.0);
        std::fill_n(e, n, 0.0);
        const int rows = g.naao - g.nhb;
        for (int j = 1; j <= g.jxx; ++j) {
            const int col = j <= g.nfc ? j : j + g.nocbm;
            std::copy_n(g.froz.data() + size_t(j - 1) * g.naao, rows, v + size_t(col - 1) * n);
        }
    }
    g.first = false;
    for (int i = 1; i <= nwm; ++i) {
        const int col = i <= g.nocbm ? g.nfc + i : g.jxx + i;
        std::copy_n(w.data() + size_t(i - 1) * n, n, v + size_t(col - 1) * n);
    }
    // Region A keeps its orbitals; its entries of E are their Fock expectation values, which the
    // second-order step's diagonal Hessian takes.
    for (int j = 1; j <= g.jxx; ++j) {
        const int col = j <= g.nfc ? j : j + g.nocbm;
        const double* c = v + size_t(col - 1) * n;
        double x = 0;
        for (int i = 1; i <= n; ++i)
            for (int m = 1; m <= n; ++m) {
                const int a = std::max(i, m), b = std::min(i, m);
                x += c[i - 1] * f[int64_t(a) * (a - 1) / 2 + b - 1] * c[m - 1];
            }
        e[col - 1] = x;
    }
    for (int k = 1; k <= g.nocbm; ++k) e[g.nfc + k - 1] = ep[size_t(k - 1)];
    for (int k = 1; k <= nwm - g.nocbm; ++k) e[g.nocc + g.jxx - g.nocca + k - 1] = ep[size_t(g.nocbm + k - 1)];
}

void elg_diag(const double* f, double* v, double* e, int /*iter*/) { diag_spin(STEP, f, v, e); }
void elg_udiag(const double* f, double* v, double* e, int spin) { diag_spin(spin == 2 ? STEP_BETA : STEP, f, v, e); }

// With F = S V F' V^T S and D = V N V^T (V^T S V = 1): FDS - SDF = S V (F'N - NF') V^T S, here
// with F' cleared wherever a frozen orbital takes part. For ROHF F is the combined operator and N
// holds 2, 1 and 0, so that the closed-open, closed-vacant and open-vacant blocks all count.
void elg_uerror(const double* f, const double* v, const double* s, double* err, int spin) {
    const Step& g = spin == 2 ? STEP_BETA : STEP;
    const int n = g.num;
    std::vector<double> fs(size_t(n) * n), ss(size_t(n) * n), w(size_t(n) * n), fm(size_t(n) * n);
    expnd(f, fs.data(), n, 0);
    expnd(s, ss.data(), n, 0);
    dgemm('N', 'N', n, n, n, fs.data(), n, v, n, w.data(), n);
    dgemm('T', 'N', n, n, n, v, n, w.data(), n, fm.data(), n);
    auto frozen = [&](int p) { return g.frozen(p); };
    for (int q = 0; q < n; ++q)
        for (int p = 0; p < n; ++p) {
            const double np = (p < g.nocc) + (p < g.nclosed), nq = (q < g.nocc) + (q < g.nclosed);
            double& x = fm[size_t(q) * n + p];
            x = (frozen(p) || frozen(q)) ? 0.0 : x * (nq - np);
        }
    dgemm('N', 'N', n, n, n, ss.data(), n, v, n, w.data(), n);
    dgemm('N', 'N', n, n, n, w.data(), n, fm.data(), n, fs.data(), n);
    dgemm('N', 'T', n, n, n, fs.data(), n, w.data(), n, err, n);
}

// Masks the region-A rotations of the orbital gradient (NVIR x NA, vacant index fastest).
void mask_spin(const Step& g, double* grad, int nrot, double& gmax) {
    const int na = g.nocc, nvir = g.num - na, nva = g.jxx - g.nocca;
    for (int i = 0; i < na; ++i)
        for (int a = 0; a < nvir; ++a)
            if (g.frozen(i) || a < nva) grad[size_t(i) * nvir + a] = 0;
    gmax = 0;
    for (int k = 0; k < nrot; ++k) gmax = std::max(gmax, std::abs(grad[k]));
}

void soelg(double* grad, int nrot, double& gmax) { mask_spin(STEP, grad, nrot, gmax); }
// The combined ROHF rotations (spin 3): closed i with open j, then occupied i with vacant j, the
// first index fastest as the second-order step lays them out.
void mask_rohf(const Step& g, double* grad, int nrot, double& gmax) {
    const int na = g.nocc, nb = g.nclosed, nmo = g.num;
    auto frozen = [&](int p) { return g.frozen(p - 1); };
    int k = 0;
    for (int i = 1; i <= na; ++i)
        for (int j = (i <= nb ? nb : na) + 1; j <= nmo && k < nrot; ++j, ++k)
            if (frozen(i) || frozen(j)) grad[k] = 0;
    gmax = 0;
    for (int q = 0; q < nrot; ++q) gmax = std::max(gmax, std::abs(grad[q]));
}
void elg_umask(double* grad, int nrot, double& gmax, int spin) {
    if (spin == 3) return mask_rohf(STEP, grad, nrot, gmax);
    mask_spin(spin == 2 ? STEP_BETA : STEP, grad, nrot, gmax);
}

// The region-A orbitals are the columns Step::frozen names.
void elg_freeze_mo(double* fmo, int nmo) {
    const Step& g = STEP;
    auto frozen = [&](int p) { return g.frozen(p - 1); };
    for (int p = 2; p <= nmo; ++p)
        for (int q = 1; q < p; ++q)
            if (frozen(p) || frozen(q)) fmo[int64_t(p) * (p - 1) / 2 + q - 1] = 0;
}

// The step's frame keeps the active occupied orbitals a orthogonal to the frozen orbitals v that
// the spin leaves vacant (region A's vacant ones, and for beta a frozen singly occupied one), so
// the energy is not stationary in those rotations: each pair's multiplier, the Fock coupling
// F(a, v), enters W as F(a, v) (a v^T + v a^T), once per spin, twice for a closed shell.
void frozen_vacant_spin(const Step& g, int nocc, int vrec, int frec, double factor, double* w, int num) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> c(size_t(num) * num), f(static_cast<size_t>(l2)), fs(size_t(num) * num);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, vrec, 0);
    daread(IOFILE.idaf, IOFILE.dir(), f.data(), l2, frec, 0);
    expnd(f.data(), fs.data(), num, 0);
    std::vector<int> act, vac;
    for (int p = 0; p < g.num; ++p) {
        if (p < nocc && !g.frozen(p)) act.push_back(p);
        if (p >= nocc && g.frozen(p)) vac.push_back(p);
    }
    if (act.empty() || vac.empty()) return;
    // T(:, v) = F C_v, then U(:, a) = sum_v C_v F(a, v).
    std::vector<double> t(static_cast<size_t>(num)), u(size_t(num) * act.size(), 0.0);
    for (const int v : vac) {
        const double* cv = c.data() + size_t(v) * num;
        for (int i = 0; i < num; ++i) {
            double x = 0;
            for (int j = 0; j < num; ++j) x += fs[size_t(j) * num + i] * cv[j];
            t[size_t(i)] = x;
        }
        for (size_t k = 0; k < act.size(); ++k) {
            const double* ca = c.data() + size_t(act[k]) * num;
            double fav = 0;
            for (int i = 0; i < num; ++i) fav += ca[i] * t[size_t(i)];
            for (int i = 0; i < num; ++i) u[k * num + i] += fav * cv[i];
        }
    }
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j) {
            double x = 0;
            for (size_t k = 0; k < act.size(); ++k) {
                const double* ca = c.data() + size_t(act[k]) * num;
                x += ca[i] * u[k * num + j] + u[k * num + i] * ca[j];
            }
            w[size_t(i) * (i + 1) / 2 + j] -= factor * x;
        }
}

void elg_frozen_vacant(double* w, int num) {
    const Word8& scf = WFNOPT.scftyp;
    if (scf == "UHF") {
        frozen_vacant_spin(STEP, STEP.nocc, scfrec::VECA, scfrec::FOCKA, 1.0, w, num);
        frozen_vacant_spin(STEP_BETA, STEP_BETA.nocc, scfrec::VECB, scfrec::FOCKB, 1.0, w, num);
    } else if (scf == "ROHF") {
        frozen_vacant_spin(STEP, STEP.nocc, scfrec::VECA, scfrec::FOCKA, 1.0, w, num);
        frozen_vacant_spin(STEP, STEP.nclosed, scfrec::VECA, scfrec::FOCKB, 1.0, w, num);
    } else {
        frozen_vacant_spin(STEP, STEP.nocc, scfrec::VECA, scfrec::FOCKA, 2.0, w, num);
    }
}

}  // namespace

void newschmelg(double* c, const double* s, int n, int ncol, int ld, int nskip) {
    if (nskip >= ncol) return;
    std::vector<double> w(size_t(n), 0.0);
    auto smul = [&](const double* x) {
        for (int i = 1; i <= n; ++i) {
            double acc = 0;
            for (int j = 1; j <= n; ++j) {
                const int a = std::max(i, j), b = std::min(i, j);
                acc += s[int64_t(a) * (a - 1) / 2 + b - 1] * x[j - 1];
            }
            w[size_t(i - 1)] = acc;
        }
    };
    for (int k = nskip + 1; k <= ncol; ++k) {
        double* ck = c + size_t(k - 1) * ld;
        smul(ck);
        std::vector<double> proj(size_t(k), 0.0);
        for (int j = 1; j < k; ++j) {
            const double* cj = c + size_t(j - 1) * ld;
            double p = 0;
            for (int i = 0; i < n; ++i) p += w[size_t(i)] * cj[i];
            proj[size_t(j)] = p;
        }
        for (int j = 1; j < k; ++j) {
            const double* cj = c + size_t(j - 1) * ld;
            for (int i = 0; i < n; ++i) ck[i] -= proj[size_t(j)] * cj[i];
        }
        smul(ck);
        double nn = 0;
        for (int i = 0; i < n; ++i) nn += w[size_t(i)] * ck[i];
        const double norm = std::sqrt(std::abs(nn));
        if (!(norm >= 1.0e-15)) {
            if (master()) lwrite(6, "TOO SMALL NORM IN SCHMIDT", norm);
            abrt();
        }
        for (int i = 0; i < n; ++i) ck[i] /= norm;
    }
}

void elongation_install_hooks() {
    ELG_SCF_HOOKS.start = elg_start;
    ELG_SCF_HOOKS.diag = elg_diag;
    ELG_SCF_HOOKS.ustart = elg_ustart;
    ELG_SCF_HOOKS.udiag = elg_udiag;
    ELG_SCF_HOOKS.uerror = elg_uerror;
    ELG_SCF_HOOKS.umask = elg_umask;
    ELG_SCF_HOOKS.mask = soelg;
    ELG_SCF_HOOKS.freeze = elg_freeze_mo;
    ELG_SCF_HOOKS.cut_fock = cut_fock2e;
    ELG_SCF_HOOKS.cut_density = cut_add_frozen;
    ELG_SCF_HOOKS.ucut_fock = cut_ufock2e;
    ELG_SCF_HOOKS.ucut_density = cut_uadd_frozen;
    ONEEI_STEPS.elg_cut = cut_oneei;
    ELG_GRAD_HOOKS.cut_terms = cut_gradient;
    ELG_GRAD_HOOKS.frozen_vacant = elg_frozen_vacant;
}

}  // namespace korvid
