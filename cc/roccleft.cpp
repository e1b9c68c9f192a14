// The left (lambda) equations of open-shell CCSD: the de-excitation amplitudes of the left
// ground state of the similarity-transformed Hamiltonian, found by Jacobi steps with orbital-energy
// denominators and extrapolated every LMICRO steps. The residuals are the projections of
// <0|(1 + Lambda) H-bar onto the singles and doubles, with the H-bar elements read back from
// INTERM1, INTERM2 and INTERM3.
//
// Letters name the indices as in the CCSD code (first letter fastest): i j k l m n alpha
// occupied, I J K L M N beta occupied, a b c d e f alpha virtual, A B C D E F beta virtual. The
// left amplitudes keep the orders of the amplitudes: l_i^a (i,a), l_ij^ab (i,a,b,j), l_iJ^aB
// (i,a,B,J). An H-bar element h_pq^rs has the lower pair (p,q) and the upper pair (r,s); the
// letter string of a record read names its positions, so that for example record 1 of INTERM2,
// stored as (a,i,e,m) for h_ma^ie, read as "emai" gives h_ie^ma.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "cc/rocc.h"
#include "cc/rocctc.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

void resn2(int no, int nu, const double* x, double& sum) {
    const int64_t o = no, u = nu;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < b; ++a)
                for (int64_t i = 0; i < j; ++i) {
                    const double v = x[i + o * (a + u * (b + u * j))];
                    sum += v * v;
                }
}

void resnab(int noa, int nua, int nub, int nob, const double* x, double& sum) {
    const int64_t n = int64_t(noa) * nua * nub * nob;
    for (int64_t e = 0; e < n; ++e) sum += x[e] * x[e];
}

void prtl1a(int no, int nu, const double* t, int ncore) {
    prt_open1(no, nu, t, ncore, "(1X,'LA1=',1X,F14.10,1X,'FOR IA -> AA =',2I4)");
}
void prtl1b(int no, int nu, const double* t, int ncore) {
    prt_open1(no, nu, t, ncore, "(1X,'LA1=',1X,F14.10,1X,'FOR IB -> AB =',2I4)");
}
void prtl2aa(int no, int nu, const double* t, int ncore) {
    prt_open2same(no, nu, t, ncore, "(1X,'LA2=',1X,F14.10,1X,'FOR IA,JA -> AA, BA =',4I4)");
}
void prtl2bb(int no, int nu, const double* t, int ncore) {
    prt_open2same(no, nu, t, ncore, "(1X,'LA2=',1X,F14.10,1X,'FOR IB,JB -> AB, BB =',4I4)");
}
void prtl2ab(int noa, int nua, int nob, int nub, const double* t, int ncore) {
    prt_open2ab(noa, nua, nob, nub, t, ncore, "(1X,'LA2=',1X,F14.10,1X,'FOR IA,JB -> AA, BB =',4I4)");
}

int64_t openleft_words(int lmicro) {
    const auto& s = NNMAX.s;
    const int64_t l1 = int64_t(lmicro) + 1;
    return 4 * s[1] + 3 * s[2] + 3 * s[3] + 7 * s[4] + s[5] + s[6] + s[7] + 2 * s[8] + l1 * l1 + 2 * l1;
}

OpenLeftWork openleft_layout(double* at, int lmicro) {
    const auto& s = NNMAX.s;
    const int64_t l1 = int64_t(lmicro) + 1;
    const int64_t size[25] = {0,    s[1], s[1], s[1], s[4], s[4], s[4], s[4], s[8], s[7], s[2],    s[3], s[1],
                              s[8], s[4], s[5], s[6], s[4], s[4], s[2], s[2], s[3], s[3], l1 * l1, l1};
    OpenLeftWork w;
    double* x = at;
    for (int k = 1; k <= 24; ++k) {
        w.w[size_t(k)] = x;
        x += size[k];
    }
    w.ipvt = reinterpret_cast<int32_t*>(x);
    return w;
}

namespace {

// One evaluation of the residuals: the sizes, the arrays of the caller and the arena built, for
// each term, from the arrays that hold nothing live at that moment.
struct LeftTerms {
    int noa, nua, nob, nub;
    Letters L;
    const OpenLeftWork& w;
    double *l1a, *l1b, *l2aa, *l2bb, *l2ab, *gmi, *gMI, *gef, *gEF;
    const double* pin = nullptr;  // an array live through a whole routine, never in the arena

    LeftTerms(int oa, int ua, int ob, int ub, const OpenLeftWork& work)
        : noa(oa), nua(ua), nob(ob), nub(ub), L(oa, ua, ob, ub), w(work) {
        l1a = w.w[1], l1b = w.w[2], l2aa = w.w[4], l2bb = w.w[5], l2ab = w.w[6];
        gmi = w.w[19], gMI = w.w[20], gef = w.w[21], gEF = w.w[22];
    }
    int64_t n(const char* idx) const { return L.size(idx); }

    // The scratch arrays (permutation scratch, H-bar blocks, the second accumulators and the
    // CCSD doubles) that are not in busy form the arena of a term.
    void arena(Arena& ar, std::initializer_list<const double*> busy) const {
        const auto& s = NNMAX.s;
        const int k[] = {8, 13, 14, 17, 18, 15, 9, 16, 11, 10};
        const int64_t len[] = {s[8], s[8], s[4], s[4], s[4], s[5], s[7], s[6], s[3], s[2]};
        for (size_t q = 0; q < sizeof(k) / sizeof(k[0]); ++q) {
            const double* p = w.w[size_t(k[q])];
            if (p != pin && std::find(busy.begin(), busy.end(), p) == busy.end()) ar.add(w.w[size_t(k[q])], len[q]);
        }
    }
    // out[io] += alpha a[ia] b[ib], the copies from the arrays not in busy.
    void c(std::initializer_list<const double*> busy, double alpha, const double* a, const char* ia, const double* b,
           const char* ib, double* out, const char* io) const {
        Arena ar;
        arena(ar, busy);
        ctr(L, ar, alpha, a, ia, b, ib, 1.0, out, io);
    }
    void rd(int unit, int rec, double* x, const char* idx) const { rdrle(unit, rec, n(idx), x); }
    void load(int unit, const char* idx, double* buf) const {
        const int64_t len = L.ext[size_t(idx[0])] * L.ext[size_t(idx[1])];
        const int64_t nrec = L.ext[size_t(idx[2])] * L.ext[size_t(idx[3])];
        rdint(1, nrec, len, buf, unit);
    }

    void intermediates();
    void singles_alpha(double* r);
    void singles_beta(double* r);
    void doubles_same(bool alpha, double* r);
    void doubles_mixed(double* r);
    // r(x,y,z,u) += alpha sum l(...) h(...) over the four-virtual records ioff+1..ioff+nrec of
    // INTERM3, one upper virtual index per record; the slice of that index is the third position.
    void fourvirt(int ioff, int nrec, const double* l, const char* il, const char* ih, const char* islice, double alpha,
                  double* r, const char* ir, std::initializer_list<const double*> busy);
};

void LeftTerms::intermediates() {
    double* t2 = w.w[18];
    const int amp = CCOPIO.amprocc();
    const std::initializer_list<const double*> busy = {t2};
    std::fill(gmi, gmi + n("mi"), 0.0);
    std::fill(gMI, gMI + n("MI"), 0.0);
    std::fill(gef, gef + n("ef"), 0.0);
    std::fill(gEF, gEF + n("EF"), 0.0);
    rd(amp, 3, t2, "iabj");
    c(busy, 0.5, t2, "mefn", l2aa, "iefn", gmi, "mi");
    c(busy, 0.5, t2, "mcen", l2aa, "mcfn", gef, "ef");
    rd(amp, 4, t2, "IABJ");
    c(busy, 0.5, t2, "MEFN", l2bb, "IEFN", gMI, "MI");
    c(busy, 0.5, t2, "MCEN", l2bb, "MCFN", gEF, "EF");
    rd(amp, 5, t2, "iaBJ");
    c(busy, 1.0, t2, "meFN", l2ab, "ieFN", gmi, "mi");
    c(busy, 1.0, t2, "neFM", l2ab, "neFI", gMI, "MI");
    c(busy, 1.0, t2, "meCN", l2ab, "mfCN", gef, "ef");
    c(busy, 1.0, t2, "mcEN", l2ab, "mcFN", gEF, "EF");
}

// R_i^a, the whole residual of the alpha singles.
void LeftTerms::singles_alpha(double* r) {
    const int i1 = CCOPIO.interm1(), i2 = CCOPIO.interm2();
    double *s1 = w.w[12], *s3 = w.w[11], *s2 = w.w[10], *o3 = w.w[9], *v3 = w.w[13], *ring = w.w[14];
    rd(i1, 5, s1, "ia");
    veccop(n("ia"), r, s1);
    rd(i1, 1, s3, "ae");
    c({s3}, 1.0, l1a, "ie", s3, "ae", r, "ia");
    rd(i1, 3, s2, "mi");
    c({s2}, -1.0, l1a, "ma", s2, "mi", r, "ia");
    rd(i2, 1, ring, "emai");
    c({ring}, -1.0, l1a, "me", ring, "emai", r, "ia");
    rd(i2, 6, ring, "EMai");
    c({ring}, -1.0, l1b, "ME", ring, "EMai", r, "ia");
    rd(i1, 10, o3, "mnie");
    c({o3}, 0.5, l2aa, "naem", o3, "mnie", r, "ia");
    rd(i1, 12, o3, "mNiE");
    c({o3}, -1.0, l2ab, "maEN", o3, "mNiE", r, "ia");
    rd(i2, 7, v3, "efam");
    c({v3}, 0.5, l2aa, "iefm", v3, "efam", r, "ia");
    rd(i2, 9, v3, "eFaM");
    c({v3}, 1.0, l2ab, "ieFM", v3, "eFaM", r, "ia");
    rd(i1, 14, o3, "mina");
    c({o3}, -1.0, gmi, "mn", o3, "mina", r, "ia");
    rd(i1, 17, o3, "iMaN");
    c({o3}, -1.0, gMI, "MN", o3, "iMaN", r, "ia");
    rd(i2, 11, v3, "ieaf");
    c({v3}, 1.0, gef, "ef", v3, "ieaf", r, "ia");
    rd(i2, 14, v3, "iEaF");
    c({v3}, 1.0, gEF, "EF", v3, "iEaF", r, "ia");
}

// R_I^A, the mirror of the alpha singles.
void LeftTerms::singles_beta(double* r) {
    const int i1 = CCOPIO.interm1(), i2 = CCOPIO.interm2();
    double *s1 = w.w[3], *s3 = w.w[11], *s2 = w.w[10], *o3 = w.w[9], *v3 = w.w[13], *ring = w.w[14];
    rd(i1, 6, s1, "IA");
    veccop(n("IA"), r, s1);
    rd(i1, 2, s3, "AE");
    c({s3, r}, 1.0, l1b, "IE", s3, "AE", r, "IA");
    rd(i1, 4, s2, "MI");
    c({s2, r}, -1.0, l1b, "MA", s2, "MI", r, "IA");
    rd(i2, 2, ring, "EMAI");
    c({ring, r}, -1.0, l1b, "ME", ring, "EMAI", r, "IA");
    rd(i2, 5, ring, "AIme");
    c({ring, r}, -1.0, l1a, "me", ring, "AIme", r, "IA");
    rd(i1, 11, o3, "MNIE");
    c({o3, r}, 0.5, l2bb, "NAEM", o3, "MNIE", r, "IA");
    rd(i1, 13, o3, "nMeI");
    c({o3, r}, -1.0, l2ab, "neAM", o3, "nMeI", r, "IA");
    rd(i2, 8, v3, "EFAM");
    c({v3, r}, 0.5, l2bb, "IEFM", v3, "EFAM", r, "IA");
    rd(i2, 10, v3, "fEmA");
    c({v3, r}, 1.0, l2ab, "mfEI", v3, "fEmA", r, "IA");
    rd(i1, 15, o3, "MINA");
    c({o3, r}, -1.0, gMI, "MN", o3, "MINA", r, "IA");
    rd(i1, 16, o3, "mInA");
    c({o3, r}, -1.0, gmi, "mn", o3, "mInA", r, "IA");
    rd(i2, 12, v3, "IEAF");
    c({v3, r}, 1.0, gEF, "EF", v3, "IEAF", r, "IA");
    rd(i2, 13, v3, "fAeI");
    c({v3, r}, 1.0, gef, "ef", v3, "fAeI", r, "IA");
}

void LeftTerms::fourvirt(int ioff, int nrec, const double* l, const char* il, const char* ih, const char* islice,
                         double alpha, double* r, const char* ir, std::initializer_list<const double*> busy) {
    double* rec = w.w[16];
    // The record holds three virtual indices; the result slice lacks the record's index, which
    // is the third letter of ir.
    const int64_t len = n(ih);
    const int64_t s0 = L.ext[size_t(ir[0])], s1 = L.ext[size_t(ir[1])], s2 = L.ext[size_t(ir[2])],
                  s3 = L.ext[size_t(ir[3])];
    for (int q = 0; q < nrec; ++q) {
        rdrle(CCOPIO.interm3(), ioff + q + 1, len, rec);
        Arena ar;
        arena(ar, busy);  // busy lists the record buffer
        Tmp part(ar, n(islice));
        ctr(L, ar, alpha, l, il, rec, ih, 0.0, part, islice);
        for (int64_t u = 0; u < s3; ++u)
            for (int64_t y = 0; y < s1; ++y) {
                double* col = r + s0 * (y + s1 * (q + s2 * u));
                const double* src = part.p() + s0 * (y + s1 * u);
                for (int64_t x = 0; x < s0; ++x) col[x] += src[x];
            }
    }
}

// R_ij^ab (alpha) or R_IJ^AB (beta): the bare integral plus P(ij)P(ab) of the sum X, formed in
// the second doubles accumulator.
void LeftTerms::doubles_same(bool alpha, double* r) {
    const int i1 = CCOPIO.interm1(), i2 = CCOPIO.interm2();
    double *x = w.w[17], *v = w.w[14], *s1 = w.w[3], *s2 = w.w[10], *s3 = w.w[11], *o3 = w.w[9], *o4 = w.w[15],
           *v3 = w.w[13], *ring = w.w[18], *rec = w.w[16];
    const int64_t len = n(alpha ? "iabj" : "IABJ");
    std::fill(x, x + len, 0.0);
    pin = x;
    const double* l1 = alpha ? l1a : l1b;
    const double* l2 = alpha ? l2aa : l2bb;
    const double* go = alpha ? gmi : gMI;
    const double* gv = alpha ? gef : gEF;
    // The letters of this spin, and the record numbers of its blocks.
    struct Spin {
        const char *X, *jb, *ia, *je, *iabe, *iabm, *mj, *iaej, *be, *mb, *ijma, *mabn, *mnij, *iefj, *efa, *iaj, *iaem,
            *embj, *aibm, *aiej, *eb, *aibj, *vhpr;
        int hov, hoo, hvv, hvvov, hooov, hoooo, hring, hmix, off;
        const char *lmix, *hmixidx;
    };
    const Spin sa{"iabj", "jb",   "ia",  "je",  "iabe", "iabm", "mj",   "iaej", "be",   "mb",   "ijma",  "mabn",
                  "mnij", "iefj", "efa", "iaj", "iaem", "embj", "aibm", "aiej", "eb",   "aibj", nullptr, 5,
                  3,      1,      11,    14,    7,      1,      6,      0,      "iaEM", "EMbj"};
    const Spin sb{"IABJ", "JB",   "IA",  "JE",  "IABE", "IABM", "MJ",   "IAEJ", "BE",   "MB",   "IJMA",  "MABN",
                  "MNIJ", "IEFJ", "EFA", "IAJ", "IAEM", "EMBJ", "AIBM", "AIEJ", "EB",   "AIBJ", nullptr, 6,
                  4,      2,      12,    15,    8,      2,      5,      nua,    "meAI", "BJme"};
    const Spin& s = alpha ? sa : sb;

    rd(i1, s.hov, s1, s.ia);
    c({s1, rec}, 1.0, l1, s.jb, s1, s.ia, x, s.X);
    rd(i2, s.hvvov, v3, s.iabe);
    c({v3, rec}, -0.5, l1, s.je, v3, s.iabe, x, s.X);
    rd(i1, s.hoo, s2, s.mj);
    c({s2, rec}, -0.5, l2, s.iabm, s2, s.mj, x, s.X);
    rd(i1, s.hvv, s3, s.be);
    c({s3, rec}, 0.5, l2, s.iaej, s3, s.be, x, s.X);
    rd(i1, s.hooov, o3, s.ijma);
    c({o3, rec}, 0.5, l1, s.mb, o3, s.ijma, x, s.X);
    rd(i1, alpha ? 7 : 8, o4, s.mnij);
    c({o4, rec}, 0.125, l2, s.mabn, o4, s.mnij, x, s.X);
    fourvirt(s.off, alpha ? nua : nub, l2, s.iefj, s.efa, s.iaj, 0.125, x, s.X, {rec});
    rd(i2, s.hring, ring, s.embj);
    c({ring, rec}, -1.0, l2, s.iaem, ring, s.embj, x, s.X);
    rd(i2, s.hmix, ring, s.hmixidx);
    c({ring, rec}, -1.0, l2ab, s.lmix, ring, s.hmixidx, x, s.X);
    load(alpha ? CCOPIO.vhpraa() : CCOPIO.vhprbb(), s.aibj, v);
    c({v, rec}, -0.5, v, s.aibm, go, s.mj, x, s.X);
    c({v, rec}, -0.5, v, s.aiej, gv, s.eb, x, s.X);

    // r = <ab||ij> + Y - Y(i<->j) with Y = X - X(a<->b): each difference is exactly
    // antisymmetric, so the elements with i = j or a = b come out exactly zero.
    const char* X = s.X;
    const char swab[5] = {X[0], X[2], X[1], X[3], 0};
    const char swij[5] = {X[3], X[1], X[2], X[0], 0};
    Arena ar;
    arena(ar, {v, rec});
    Tmp y(ar, len);
    padd(L, 1.0, x, X, 0.0, y, X);
    padd(L, -1.0, x, swab, 1.0, y, X);
    padd(L, 1.0, v, s.aibj, 0.0, r, X);
    padd(L, 1.0, y, X, 1.0, r, X);
    padd(L, -1.0, y, swij, 1.0, r, X);
    pin = nullptr;
}

// R_iJ^aB.
void LeftTerms::doubles_mixed(double* r) {
    const int i1 = CCOPIO.interm1(), i2 = CCOPIO.interm2();
    double *v = w.w[14], *s1 = w.w[12], *s2 = w.w[10], *s3 = w.w[11], *o4 = w.w[15], *v3 = w.w[13], *ring = w.w[18],
           *o3 = w.w[9], *rec = w.w[16];
    load(CCOPIO.vhprab(), "aiBJ", v);
    padd(L, 1.0, v, "aiBJ", 0.0, r, "iaBJ");
    const std::initializer_list<const double*> B = {v, rec};
    auto with = [&](std::initializer_list<const double*> busy, double al, const double* a, const char* ia,
                    const double* b, const char* ib) { c(busy, al, a, ia, b, ib, r, "iaBJ"); };

    rd(i1, 6, s1, "JB");
    with({v, rec, s1}, 1.0, l1a, "ia", s1, "JB");
    rd(i1, 5, s1, "ia");
    with({v, rec, s1}, 1.0, l1b, "JB", s1, "ia");
    rd(i2, 13, v3, "eBaJ");
    with({v, rec, v3}, 1.0, l1a, "ie", v3, "eBaJ");
    rd(i2, 14, v3, "iBaE");
    with({v, rec, v3}, 1.0, l1b, "JE", v3, "iBaE");
    rd(i1, 16, o3, "iJmB");
    with({v, rec, o3}, -1.0, l1a, "ma", o3, "iJmB");
    rd(i1, 17, o3, "iJaM");
    with({v, rec, o3}, -1.0, l1b, "MB", o3, "iJaM");
    rd(i1, 1, s3, "ae");
    with({v, rec, s3}, 1.0, l2ab, "ieBJ", s3, "ae");
    rd(i1, 2, s3, "BE");
    with({v, rec, s3}, 1.0, l2ab, "iaEJ", s3, "BE");
    rd(i1, 3, s2, "mi");
    with({v, rec, s2}, -1.0, l2ab, "maBJ", s2, "mi");
    rd(i1, 4, s2, "MJ");
    with({v, rec, s2}, -1.0, l2ab, "iaBM", s2, "MJ");
    rd(i1, 9, o4, "mMiJ");
    with({v, rec, o4}, 1.0, l2ab, "maBM", o4, "mMiJ");
    fourvirt(nua + nub, nub, l2ab, "ieEJ", "eEa", "iaJ", 1.0, r, "iaBJ", B);
    rd(i2, 1, ring, "emai");
    with({v, rec, ring}, -1.0, l2ab, "meBJ", ring, "emai");
    rd(i2, 2, ring, "EMBJ");
    with({v, rec, ring}, -1.0, l2ab, "iaEM", ring, "EMBJ");
    rd(i2, 3, ring, "EmBi");
    with({v, rec, ring}, -1.0, l2ab, "maEJ", ring, "EmBi");
    rd(i2, 4, ring, "eMaJ");
    with({v, rec, ring}, -1.0, l2ab, "ieBM", ring, "eMaJ");
    rd(i2, 5, ring, "BJme");
    with({v, rec, ring}, -1.0, l2aa, "iaem", ring, "BJme");
    rd(i2, 6, ring, "EMai");
    with({v, rec, ring}, -1.0, l2bb, "MEBJ", ring, "EMai");
    with(B, -1.0, v, "amBJ", gmi, "mi");
    with(B, -1.0, v, "aiBM", gMI, "MJ");
    with(B, -1.0, v, "eiBJ", gef, "ea");
    with(B, -1.0, v, "aiEJ", gEF, "EB");
}

}  // namespace

void openleft_residuals(int noa, int nua, int nob, int nub, const OpenLeftWork& w, double* r1a, double* r1b,
                        double* r2aa, double* r2bb, double* r2ab) {
    LeftTerms t(noa, nua, nob, nub, w);
    t.intermediates();
    t.singles_alpha(r1a);
    t.doubles_same(true, r2aa);
    t.singles_beta(r1b);
    t.doubles_same(false, r2bb);
    t.doubles_mixed(r2ab);
}

void openleft(int noa, int nua, int nob, int nub, const OpenLeftWork& w, const double* eoa, const double* eva,
              const double* eob, const double* evb) {
    const int iw = IOFILE.iw;
    fwrite(iw, "(/,6X,'BEGINNING LAMBDA VECTOR ITERATIONS')");
    double thresh = 1.0;
    for (int k = 0; k < CCINFO.iconv; ++k) thresh *= 0.1;
    const int lmicro = CCOPIN.lmicro, maxcc = CCINFO.maxcc, ncore = CCOPIN.ncore;
    const int it = CCOPIO.itopncc(), amp = CCOPIO.amprocc();
    const int64_t s1a = int64_t(noa) * nua, s1b = int64_t(nob) * nub;
    const int64_t len[5] = {s1a, s1b, s1a * s1a, s1b * s1b, s1a * s1b};
    double* const lam[5] = {w.w[1], w.w[2], w.w[4], w.w[5], w.w[6]};
    const auto& m = NNMAX.s;
    const int64_t full[5] = {m[1], m[1], m[4], m[4], m[4]};

    // The starting vector: the CCSD amplitudes, or the left amplitudes of an earlier run.
    const int first = CCOPIN.lrest == 0 ? 1 : 6;
    for (int b = 0; b < 5; ++b) {
        std::fill(lam[b], lam[b] + full[b], 0.0);
        rdrle(amp, first + b, len[b], lam[b]);
        wrrle(it, b + 1, len[b], lam[b]);
    }

    LeftTerms t(noa, nua, nob, nub, w);
    double *r1 = w.w[3], *r1b = w.w[12], *r2 = w.w[7];
    auto slot = [&](int k, int b) { return 5 * int64_t(k - 1) + b + 1; };
    int n = 0;
    for (int cycle = 1; cycle <= maxcc; ++cycle) {
        for (int k = 1; k <= lmicro; ++k) {
            ++n;
            for (int b = 0; b < 5; ++b) {
                std::fill(lam[b], lam[b] + full[b], 0.0);
                rdrle(it, slot(k, b), len[b], lam[b]);
            }
            t.intermediates();
            double norm2 = 0;
            t.singles_alpha(r1);
            denadd1(noa, nua, r1, eoa, eva);
            resn1(noa, nua, r1, norm2);
            vecadd(r1, w.w[1], s1a);
            wrrle(it, slot(k + 1, 0), len[0], r1);
            t.doubles_same(true, r2);
            denadd2(noa, nua, r2, eoa, eva);
            resn2(noa, nua, r2, norm2);
            vecadd(r2, w.w[4], len[2]);
            wrrle(it, slot(k + 1, 2), len[2], r2);
            t.singles_beta(r1b);
            denadd1(nob, nub, r1b, eob, evb);
            resn1(nob, nub, r1b, norm2);
            t.doubles_same(false, r2);
            denadd2(nob, nub, r2, eob, evb);
            resn2(nob, nub, r2, norm2);
            vecadd(r2, w.w[5], len[3]);
            wrrle(it, slot(k + 1, 3), len[3], r2);
            vecadd(r1b, w.w[2], s1b);
            wrrle(it, slot(k + 1, 1), len[1], r1b);
            t.doubles_mixed(r2);
            denadab(noa, nua, nub, nob, r2, eoa, eob, eva, evb);
            resnab(noa, nua, nub, nob, r2, norm2);
            vecadd(r2, w.w[6], len[4]);
            wrrle(it, slot(k + 1, 4), len[4], r2);

            const double conv = std::sqrt(norm2);
            fwrite(iw, "(1X,'ITERATION: ',I5,4X,'CONV: ',F15.9)", n, conv);
            flshbf(iw);
            if (n == maxcc) break;
            if (conv < thresh) {
                fwrite(iw,
                       "(/,1X,'LAMBDA VECTOR ITERATIONS HAVE CONVERGED,',/,1X,"
                       "'THE LARGEST LA1 AND LA2 AMPLITUDES ARE')");
                for (int b = 0; b < 5; ++b) {
                    double* x = b < 2 ? r1 : r2;
                    rdrle(it, slot(k + 1, b), len[b], x);
                    if (b == 0) prtl1a(noa, nua, x, ncore);
                    if (b == 1) prtl1b(nob, nub, x, ncore);
                    if (b == 2) prtl2aa(noa, nua, x, ncore);
                    if (b == 3) prtl2bb(nob, nub, x, ncore);
                    if (b == 4) prtl2ab(noa, nua, nob, nub, x, ncore);
                    wrrle(amp, 6 + b, len[b], x);
                }
                return;
            }
        }
        if (n == maxcc) break;
        int nk = lmicro;
        opendiis(noa, nob, nua, nub, w.w[2], w.w[5], w.w[1], w.w[4], w.w[3], w.w[7], w.w[6], w.w[23], w.w[24], w.ipvt,
                 nk);
        fwrite(iw, "(6X,'DOING DIIS EXTRAPOLATION (DIM.OF THE SPACE=',I3,')')", lmicro);
        for (int b = 0; b < 5; ++b) wrrle(amp, 6 + b, len[b], lam[b]);
    }
    fwrite(iw, "(1X,'LAMBDA VECTOR ITERATIONS DID NOT CONVERGE')");
    abrt();
}

}  // namespace korvid
