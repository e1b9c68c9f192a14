// The one-body elements of the similarity-transformed Hamiltonian of the open-shell CCSD
// amplitudes, written to INTERM1 for the left equations and the triples corrections.
//
// Letters name the indices as in the CCSD code (first letter fastest): i j k l m n alpha
// occupied, I J K L M N beta occupied, a b c d e f alpha virtual, A B C D E F beta virtual. The
// integral blocks keep their file orders: VHPRAA(e,m,f,n) = <mn||ef>, VHPRAB(e,m,F,N) = <mN|eF>,
// VEAA(e,f,a,m) = <am||ef>, VEBA(e,F,a,M) = <aM|eF>, VEAB(f,E,m,A) = <Am|Ef>,
// VMAA(m,n,i,e) = <mn||ie>, VMBA(m,N,i,E) = <mN|iE>, VMAB(n,M,e,I) = <Mn|Ie>.
//
// h_m^e is formed first; the singles products of h_m^i and h_a^e that contract t1 with t1 and
// <mn||ef> are then one product with it: h_m^i = f_mi + t_i^e h_m^e + ..., h_a^e = f_ea -
// h_m^e t_m^a + ... .
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "cc/ccio.h"
#include "cc/cctensor.h"
#include "cc/rocc.h"
#include "cc/rocctc.h"

namespace korvid {

// The factors are the tally of the size table in onehbar_layout, for example six entries of s[4]
// there and 6 * s[4] here. A change to one has to be made in both, or the last arrays run past the
// buffer.
int64_t onehbar_words() {
    const auto& s = NNMAX.s;
    return 4 * s[1] + 2 * s[2] + 2 * s[3] + 6 * s[4] + 4 * s[7] + 2 * s[8];
}

// Cuts one buffer into twenty consecutive arrays without allocating. The caller keeps ownership:
// the buffer must hold onehbar_words() doubles and outlive the returned pointers.
OneHbarWork onehbar_layout(double* at) {
    const auto& s = NNMAX.s;
    const int64_t size[21] = {0,    s[2], s[1], s[1], s[2], s[3], s[3], s[1], s[1], s[4], s[4],
                              s[4], s[8], s[4], s[4], s[4], s[8], s[7], s[7], s[7], s[7]};
    OneHbarWork w;
    double* x = at;
    // Slot 0 is skipped so that the numbering starts at 1. Each array begins where the one before
    // it ends: w[1] at 0, w[2] at s[2], w[3] at s[2] + s[1].
    for (int k = 1; k <= 20; ++k) {
        w.w[size_t(k)] = x;
        x += size[k];
    }
    return w;
}

namespace {

// Ties index letters to file records: a string such as "emfn" gives the length of a block and
// names its order. The length does not reveal swapped letters, since "em" and "me" have the same
// size, so a reader must spell the order in which the block was written.
struct OneBody {
    Letters L;
    int64_t n(const char* idx) const { return L.size(idx); }
    // An integral block is spread over records, one for each pair of the last two letters, with
    // the first two running inside the record. With nua = 4 and noa = 3, "efam" means 12 records
    // of 16 words.
    void load(int unit, const char* idx, double* buf) const {
        const int64_t len = L.ext[std::size_t(idx[0])] * L.ext[std::size_t(idx[1])];
        const int64_t nrec = L.ext[std::size_t(idx[2])] * L.ext[std::size_t(idx[3])];
        rdint(1, nrec, len, buf, unit);
    }
    // Unlike load, this and the two helpers below move a whole block as a single record.
    void fock(int rec, double* x, const char* idx) const { rdrle(CCOPIO.fockmtx(), rec, n(idx), x); }
    void amp(int rec, double* x, const char* idx) const { rdrle(CCOPIO.amprocc(), rec, n(idx), x); }
    void put(int rec, const double* x, const char* idx) const { wrrle(CCOPIO.interm1(), rec, n(idx), x); }
};

// out(remaining three indices, in order) = src with index pos (0..3) of extents n fixed at k.
void slice(const double* src, const int64_t n[4], int pos, int64_t k, double* out) {
    // The stride of an index is the product of the extents before it: extents 2, 3, 4, 5 give
    // strides 1, 2, 6, 24. Fixing pos = 2 leaves strides 1, 2, 24 and starts the copy at 6k.
    int64_t stride[4] = {1, n[0], n[0] * n[1], n[0] * n[1] * n[2]};
    int64_t e[3], st[3];
    // The three remaining indices keep their order, so the letters of a slice are those of the
    // full block with one letter struck out.
    for (int p = 0, q = 0; p < 4; ++p)
        if (p != pos) e[q] = n[p], st[q++] = stride[p];
    const double* base = src + k * stride[pos];
    int64_t q = 0;
    for (int64_t z = 0; z < e[2]; ++z)
        for (int64_t y = 0; y < e[1]; ++y)
            for (int64_t x = 0; x < e[0]; ++x) out[q++] = base[x * st[0] + y * st[1] + z * st[2]];
}

}  // namespace

// Each spin runs h_m^e, then h_m^i, then h_a^e, since the last two read the finished h_m^e. In
// INTERM1 records 1 and 2 are h_a^e, 3 and 4 h_m^i, 5 and 6 h_m^e, alpha on the odd number.
// twohbar reads 5 and 6 back, so this has to run before it.
void onehbar(int noa, int nua, int nob, int nub, const OneHbarWork& work) {
    const auto& w = work.w;
    double *hmi = w[1], *t1a = w[2], *t1b = w[3], *hMI = w[4], *hea = w[5], *hEA = w[6], *hme = w[7],
           *hME = w[8], *t2aa = w[9], *t2bb = w[10], *t2ab = w[11], *ve = w[12], *vprbb = w[13], *vpraa = w[14],
           *vprab = w[15], *scr = w[16], *vmba = w[17], *vmab = w[18], *vmaa = w[19], *vmbb = w[20];
    const OneBody o{Letters(noa, nua, nob, nub)};
    const Letters& L = o.L;

    // The doubles are stored as "iabj" for t_ij^ab, with the first occupied index fastest and the
    // second slowest; the mixed block "iaAI" has its alpha pair ahead of its beta pair. Every
    // product below spells its letters to fit this order.
    o.amp(1, t1a, "ia");
    o.amp(2, t1b, "IA");
    o.amp(3, t2aa, "iabj");
    o.amp(4, t2bb, "IABJ");
    o.amp(5, t2ab, "iaAI");
    o.load(CCOPIO.vhpraa(), "emfn", vpraa);
    o.load(CCOPIO.vhprbb(), "EMFN", vprbb);
    o.load(CCOPIO.vhprab(), "emFN", vprab);

    // Alpha: the product copies go to the scratch and to the three-occupied arrays of the
    // other spin.
    {
        // Arrays lent to the arena can be overwritten by any product. vmab and vmbb qualify
        // because the alpha half never loads them; vmaa and vmba are needed here and must stay
        // out.
        Arena ar;
        ar.add(scr, NNMAX.s[8]);
        ar.add(vmab, NNMAX.s[7]);
        ar.add(vmbb, NNMAX.s[7]);
        auto c = [&](double alpha, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, alpha, a, ia, b, ib, 1.0, out, io); };

        // scr is also lent to the arena, so the Fock block is safe in it only until the next
        // product; the permuted copy into hme is made first.
        o.fock(5, scr, "em");
        padd(L, 1.0, scr, "em", 0.0, hme, "me");
        // Both spins of the summed pair contribute: t_n^f <mn||ef> for alpha n and f, t_N^F
        // <mN|eF> for beta ones, where spin removes the exchange part.
        c(1.0, t1a, "nf", vpraa, "emfn", hme, "me");
        c(1.0, t1b, "NF", vprab, "emFN", hme, "me");
        o.put(5, hme, "me");

        o.fock(7, scr, "mi");
        padd(L, 1.0, scr, "mi", 0.0, hmi, "im");
        // hme already contains t_n^f <mn||ef>, so this one product adds the Fock term and the term
        // quadratic in t1 together. Adding the quadratic term separately would count it twice.
        c(1.0, t1a, "ie", hme, "me", hmi, "im");
        o.load(CCOPIO.vmaa(), "mnie", vmaa);
        c(1.0, t1a, "ne", vmaa, "mnie", hmi, "im");
        o.load(CCOPIO.vmba(), "mNiE", vmba);
        c(1.0, t1b, "NE", vmba, "mNiE", hmi, "im");
        // The sum runs over all e and f, so each same-spin pair appears twice, as (e,f) and (f,e),
        // with equal products; the factor one half corrects this. In the mixed product below each
        // pair e, F appears once and the factor is one.
        c(0.5, t2aa, "iefn", vpraa, "emfn", hmi, "im");
        c(1.0, t2ab, "ieFN", vprab, "emFN", hmi, "im");
        o.put(3, hmi, "im");

        // The record already has the order "ea" wanted for the result, so it is read in place
        // without a permutation.
        o.fock(9, hea, "ea");
        c(-1.0, hme, "me", t1a, "ma", hea, "ea");
        // ve serves both three-virtual blocks in turn, so the product with one has to be finished
        // before the other is loaded.
        o.load(CCOPIO.veaa(), "efam", ve);
        c(1.0, t1a, "mf", ve, "efam", hea, "ea");
        o.load(CCOPIO.veba(), "eFaM", ve);
        c(1.0, t1b, "MF", ve, "eFaM", hea, "ea");
        // Here the one half corrects the double count of the occupied pair m, n, as it did for the
        // virtual pair in h_m^i.
        c(-0.5, t2aa, "mafn", vpraa, "emfn", hea, "ea");
        c(-1.0, t2ab, "maFN", vprab, "emFN", hea, "ea");
        o.put(1, hea, "ea");
    }

    // Beta, the same with the spins exchanged.
    {
        // The alpha integrals vmaa and vmba are used up by now and become workspace, while vmbb
        // and vmab are about to be loaded and are not lent.
        Arena ar;
        ar.add(scr, NNMAX.s[8]);
        ar.add(vmaa, NNMAX.s[7]);
        ar.add(vmba, NNMAX.s[7]);
        auto c = [&](double alpha, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, alpha, a, ia, b, ib, 1.0, out, io); };

        o.fock(6, scr, "EM");
        padd(L, 1.0, scr, "EM", 0.0, hME, "ME");
        c(1.0, t1b, "NF", vprbb, "EMFN", hME, "ME");
        // The mixed block is the same array as before, now read as "fnEM": its first two indices
        // are summed and the beta pair is left free, so no spin-exchanged copy is needed.
        c(1.0, t1a, "nf", vprab, "fnEM", hME, "ME");
        o.put(6, hME, "ME");

        o.fock(8, scr, "MI");
        padd(L, 1.0, scr, "MI", 0.0, hMI, "IM");
        c(1.0, t1b, "IE", hME, "ME", hMI, "IM");
        o.load(CCOPIO.vmbb(), "MNIE", vmbb);
        c(1.0, t1b, "NE", vmbb, "MNIE", hMI, "IM");
        o.load(CCOPIO.vmab(), "nMeI", vmab);
        c(1.0, t1a, "ne", vmab, "nMeI", hMI, "IM");
        c(0.5, t2bb, "IEFN", vprbb, "EMFN", hMI, "IM");
        // The alpha pair leads in t2ab, so t_In^Ef of the beta equation is spelled "nfEI".
        c(1.0, t2ab, "nfEI", vprab, "fnEM", hMI, "IM");
        o.put(4, hMI, "IM");

        o.fock(10, hEA, "EA");
        c(-1.0, hME, "ME", t1b, "MA", hEA, "EA");
        o.load(CCOPIO.vebb(), "EFAM", ve);
        c(1.0, t1b, "MF", ve, "EFAM", hEA, "EA");
        o.load(CCOPIO.veab(), "fEmA", ve);
        c(1.0, t1a, "mf", ve, "fEmA", hEA, "EA");
        c(-0.5, t2bb, "MAFN", vprbb, "EMFN", hEA, "EA");
        c(-1.0, t2ab, "nfAM", vprab, "fnEM", hEA, "EA");
        o.put(2, hEA, "EA");
    }
}

}  // namespace korvid

namespace korvid {

// Must equal the sum of the size table in twohbar_layout: seven arrays of s[4] there, for example,
// give the 7 * s[4] here.
int64_t twohbar_words() {
    const auto& s = NNMAX.s;
    return 3 * s[1] + 7 * s[4] + s[5] + s[6] + 3 * s[7] + 4 * s[8];
}

// Same scheme as onehbar_layout with nineteen arrays. The order of the table fixes which number
// each array has in twohbar, where they are picked up by number.
TwoHbarWork twohbar_layout(double* at) {
    const auto& s = NNMAX.s;
    const int64_t size[20] = {0,    s[1], s[1], s[5], s[4], s[4], s[4], s[4], s[8], s[8],
                              s[8], s[4], s[4], s[4], s[8], s[7], s[7], s[7], s[1], s[6]};
    TwoHbarWork w;
    double* x = at;
    for (int k = 1; k <= 19; ++k) {
        w.w[size_t(k)] = x;
        x += size[k];
    }
    return w;
}

// The two-body elements whose indices are at most two virtual: h_mn^ie, h_mn^ij, h_ma^ie and
// h_am^ef, every spin case. Further letters of the integral files: VHHAA(m,n,i,j) = <mn||ij>,
// VHHAB(m,N,i,J) = <mN|iJ>, VHPLAA(a,i,e,m) = <ma||ie>, VHPLAB(a,I,e,M) = <Ma|Ie>,
// VHPLBA(A,i,E,m) = <mA|iE>, VMAB(m,N,e,I) = <mN|eI>, VEAB(f,E,m,A) = <fE|mA>,
// VEBA(f,E,a,M) = <fE|aM>.
void twohbar(int noa, int nua, int nob, int nub, const TwoHbarWork& work) {
    // The sections depend on each other through the files: h_mn^ie and h_mn^ij are written first
    // and read back by the later ones, and h_am^ef and h_ma^ie enter h_ab^ei. Moving a section
    // ahead of one it reads from would pick up records not yet written in this run.
    const auto& w = work.w;
    double *t1a = w[1], *t1b = w[2], *o4 = w[3], *x = w[4], *t2aa = w[5], *t2bb = w[6], *t2ab = w[7], *e1 = w[8],
           *e2 = w[9], *e3 = w[10], *vpraa = w[11], *vprbb = w[12], *vprab = w[13], *scr = w[14], *m1 = w[15],
           *m2 = w[16], *m3 = w[17], *v4 = w[19];
    const OneBody o{Letters(noa, nua, nob, nub)};
    const Letters& L = o.L;
    const auto& s = NNMAX.s;
    // These lambdas take the record length from the letters, so a block written with one string
    // can be read under other letters as long as the positions keep their spin and their kind.
    auto i1 = [&](int rec, const double* y, const char* idx) { wrrle(CCOPIO.interm1(), rec, o.n(idx), y); };
    auto i2 = [&](int rec, const double* y, const char* idx) { wrrle(CCOPIO.interm2(), rec, o.n(idx), y); };
    auto r1 = [&](int rec, double* y, const char* idx) { rdrle(CCOPIO.interm1(), rec, o.n(idx), y); };

    o.amp(1, t1a, "ia");
    o.amp(2, t1b, "IA");
    o.amp(3, t2aa, "iabj");
    o.amp(4, t2bb, "IABJ");
    o.amp(5, t2ab, "iaAI");
    o.load(CCOPIO.vhpraa(), "emfn", vpraa);
    o.load(CCOPIO.vhprbb(), "EMFN", vprbb);
    o.load(CCOPIO.vhprab(), "emFN", vprab);

    // h_mn^ie = <mn||ie> + t_i^f <mn||fe>, records 14 to 17 of INTERM1.
    {
        // Each section opens its own arena over arrays that it does not use itself. An array still
        // read or written by name inside a section has to be left out of the list; m1 holds the
        // result here and is therefore missing.
        Arena ar;
        ar.add(scr, s[8]);
        ar.add(e1, s[8]);
        ar.add(e2, s[8]);
        ar.add(x, s[4]);
        auto c = [&](double al, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, al, a, ia, b, ib, 1.0, out, io); };
        o.load(CCOPIO.vmaa(), "mnie", m1);
        // "fmen" reads <mn||fe> from the block stored as <mn||ef> simply by exchanging the names
        // of the two virtual indices.
        c(1.0, t1a, "if", vpraa, "fmen", m1, "mnie");
        i1(14, m1, "mnie");
        o.load(CCOPIO.vmbb(), "MNIE", m1);
        c(1.0, t1b, "IF", vprbb, "FMEN", m1, "MNIE");
        i1(15, m1, "MNIE");
        o.load(CCOPIO.vmba(), "mNiE", m1);
        c(1.0, t1a, "if", vprab, "fmEN", m1, "mNiE");
        i1(16, m1, "mNiE");
        o.load(CCOPIO.vmab(), "mNeI", m1);
        // For h_mN^eI the contracted virtual index is the beta one, so t1b multiplies <mN|eF>; in
        // record 16 above it is the alpha one.
        c(1.0, t1b, "IF", vprab, "emFN", m1, "mNeI");
        i1(17, m1, "mNeI");
    }

    // h_mn^ij = <mn||ij> + P(ij) t_j^e <mn||ie> + t2/2 <mn||ef> + t_i^e t_j^f <mn||ef>, records 7 to 9.
    {
        Arena ar;
        ar.add(scr, s[8]);
        ar.add(e1, s[8]);
        ar.add(e2, s[8]);
        ar.add(e3, s[8]);
        ar.add(x, s[4]);
        ar.add(m2, s[7]);
        ar.add(m3, s[7]);
        auto c = [&](double al, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, al, a, ia, b, ib, 1.0, out, io); };
        // One body for both same-spin cases; the caller passes each index string in the letters of
        // its spin. The pairs vm_j, t1_j and vm_i, t1_i carry the two terms of the permutation
        // P(ij).
        auto same = [&](int unit_hh, int unit_m, const double* t1, const double* t2, const double* vpr, int rec,
                        const char* hh, const char* out, const char* vm_j, const char* t1_j, const char* vm_i,
                        const char* t1_i, const char* t2idx, const char* vpridx, const char* half, const char* t1b_) {
            o.load(unit_hh, hh, m1);
            // The copy to o4 turns (m,n,i,j) into (i,j,m,n) and also frees m1, which the next load
            // overwrites.
            padd(L, 1.0, m1, hh, 0.0, o4, out);
            // The bare integrals are loaded here, not the dressed record 14 or 15. The dressed
            // ones contain t_i^f <mn||fe>, and with both terms of P(ij) they would bring in the t1
            // t1 term twice, on top of the one added at the end.
            o.load(unit_m, vm_j, m1);
            c(1.0, t1, t1_j, m1, vm_j, o4, out);
            // The same array is read with i and j exchanged in the letters, which gives the second
            // term of P(ij) with its minus sign and no further read.
            c(-1.0, t1, t1_i, m1, vm_i, o4, out);
            c(0.5, t2, t2idx, vpr, vpridx, o4, out);
            // The t1 t1 term is built in two steps, first y(i,m,f,n) = t_i^e <mn||ef>, then y
            // times t_j^f. It needs no P(ij), because the antisymmetry of <mn||ef> makes the
            // result change sign when i and j are exchanged.
            Tmp y(ar, o.n(half));
            ctr(L, ar, 1.0, t1, t1_i, vpr, vpridx, 0.0, y, half);
            c(1.0, t1, t1b_, y, half, o4, out);
            i1(rec, o4, out);
        };
        same(CCOPIO.vhhaa(), CCOPIO.vmaa(), t1a, t2aa, vpraa, 7, "mnij", "ijmn", "mnie", "je", "mnje", "ie", "iefj",
             "emfn", "imfn", "jf");
        same(CCOPIO.vhhbb(), CCOPIO.vmbb(), t1b, t2bb, vprbb, 8, "MNIJ", "IJMN", "MNIE", "JE", "MNJE", "IE", "IEFJ",
             "EMFN", "IMFN", "JF");
        o.load(CCOPIO.vhhab(), "mNiJ", m1);
        padd(L, 1.0, m1, "mNiJ", 0.0, o4, "iJmN");
        // With i alpha and J beta there is no permutation. The two single-t1 terms come from
        // different integral files instead, one with the beta virtual index contracted and one
        // with the alpha one.
        o.load(CCOPIO.vmba(), "mNiE", m1);
        c(1.0, t1b, "JE", m1, "mNiE", o4, "iJmN");
        o.load(CCOPIO.vmab(), "mNeJ", m1);
        c(1.0, t1a, "ie", m1, "mNeJ", o4, "iJmN");
        // The factor is one, not one half, since e and F differ in spin and each pair is met once.
        c(1.0, t2ab, "ieFJ", vprab, "emFN", o4, "iJmN");
        {
            Tmp y(ar, o.n("imFN"));
            ctr(L, ar, 1.0, t1a, "ie", vprab, "emFN", 0.0, y, "imFN");
            c(1.0, t1b, "JF", y, "imFN", o4, "iJmN");
        }
        i1(9, o4, "iJmN");
    }

    // h_am^ef = <am||ef> - t_n^a <nm||ef>, records 11 to 14 of INTERM2.
    {
        // The three-occupied arrays can all be lent because h_mn^ie is on INTERM1 by now; later
        // sections read it back from there.
        Arena ar;
        ar.add(scr, s[8]);
        ar.add(e3, s[8]);
        ar.add(x, s[4]);
        ar.add(m1, s[7]);
        ar.add(m2, s[7]);
        ar.add(m3, s[7]);
        auto c = [&](double al, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, al, a, ia, b, ib, 1.0, out, io); };
        o.load(CCOPIO.veaa(), "efam", e1);
        padd(L, 1.0, e1, "efam", 0.0, e2, "mefa");
        // "enfm" spells <nm||ef>, with the summed n in the first occupied place. The result is
        // kept as (m,e,f,a), unlike the integral order (e,f,a,m), and later readers rely on that.
        c(-1.0, t1a, "na", vpraa, "enfm", e2, "mefa");
        i2(11, e2, "mefa");
        o.load(CCOPIO.vebb(), "EFAM", e1);
        padd(L, 1.0, e1, "EFAM", 0.0, e2, "MEFA");
        c(-1.0, t1b, "NA", vprbb, "ENFM", e2, "MEFA");
        i2(12, e2, "MEFA");
        o.load(CCOPIO.veba(), "fEaM", e1);
        padd(L, 1.0, e1, "fEaM", 0.0, e2, "aEfM");
        // For h_aM^fE only the alpha index a is dressed, through t_n^a; record 14 below dresses
        // the beta index A through t_N^A.
        c(-1.0, t1a, "na", vprab, "fnEM", e2, "aEfM");
        i2(13, e2, "aEfM");
        o.load(CCOPIO.veab(), "fEmA", e1);
        padd(L, 1.0, e1, "fEmA", 0.0, e2, "mEfA");
        c(-1.0, t1b, "NA", vprab, "fmEN", e2, "mEfA");
        i2(14, e2, "mEfA");
    }

    // h_ma^ie = <ma||ie> + t_i^f <ma||fe> - t_n^a h_mn^ie - t_in^af <mn||ef>, records 1 to 6 of
    // INTERM2 (the ring sums over both spins of n and f).
    {
        // x collects the result, m1 holds the dressed h_mn^ie and e1 the three-virtual integrals,
        // so none of the three is lent.
        Arena ar;
        ar.add(scr, s[8]);
        ar.add(e2, s[8]);
        ar.add(e3, s[8]);
        ar.add(m2, s[7]);
        ar.add(m3, s[7]);
        ar.add(v4, s[6]);
        auto c = [&](double al, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, al, a, ia, b, ib, 1.0, out, io); };
        o.load(CCOPIO.vhplaa(), "aiem", x);
        o.load(CCOPIO.veaa(), "feam", e1);
        // The file holds <am||fe>, which is -<ma||fe>, hence the minus sign on a term that is
        // positive in the formula.
        c(-1.0, t1a, "if", e1, "feam", x, "aiem");
        // Using the dressed h_mn^ie brings in -t_n^a t_i^f <mn||fe> with the linear term, so no
        // separate product with two t1 is formed.
        r1(14, m1, "mnie");
        c(-1.0, t1a, "na", m1, "mnie", x, "aiem");
        c(-1.0, t2aa, "iafn", vpraa, "emfn", x, "aiem");
        c(-1.0, t2ab, "iaFN", vprab, "emFN", x, "aiem");
        i2(1, x, "aiem");

        o.load(CCOPIO.vhplbb(), "AIEM", x);
        o.load(CCOPIO.vebb(), "FEAM", e1);
        c(-1.0, t1b, "IF", e1, "FEAM", x, "AIEM");
        r1(15, m1, "MNIE");
        c(-1.0, t1b, "NA", m1, "MNIE", x, "AIEM");
        c(-1.0, t2bb, "IAFN", vprbb, "EMFN", x, "AIEM");
        c(-1.0, t2ab, "nfAI", vprab, "fnEM", x, "AIEM");
        i2(2, x, "AIEM");

        o.load(CCOPIO.vhplba(), "AiEm", x);
        o.load(CCOPIO.veab(), "fEmA", e1);
        // The mixed block holds <mA|fE> itself, with no antisymmetry to turn it round, so the sign
        // stays positive here, unlike in the same-spin case.
        c(1.0, t1a, "if", e1, "fEmA", x, "AiEm");
        r1(16, m1, "mNiE");
        c(-1.0, t1b, "NA", m1, "mNiE", x, "AiEm");
        // Spin leaves only one ring term here: n has to be beta and f alpha. The same-spin records
        // need two.
        c(-1.0, t2ab, "ifAN", vprab, "fmEN", x, "AiEm");
        i2(3, x, "AiEm");

        o.load(CCOPIO.vhplab(), "aIeM", x);
        o.load(CCOPIO.veba(), "eFaM", e1);
        c(1.0, t1b, "IF", e1, "eFaM", x, "aIeM");
        r1(17, m1, "nMeI");
        c(-1.0, t1a, "na", m1, "nMeI", x, "aIeM");
        c(-1.0, t2ab, "naFI", vprab, "enFM", x, "aIeM");
        i2(4, x, "aIeM");

        // The case with beta M, E and alpha m, e: spin removes the direct integral and leaves
        // minus the exchange one, which for real orbitals is the stored <mM|eE>. The terms from t1
        // carry the opposite signs to those of record 3 for the same reason.
        padd(L, -1.0, vprab, "emEM", 0.0, x, "EMme");
        o.load(CCOPIO.veba(), "fEeM", e1);
        c(-1.0, t1a, "mf", e1, "fEeM", x, "EMme");
        r1(16, m1, "nMmE");
        c(1.0, t1a, "ne", m1, "nMmE", x, "EMme");
        c(-1.0, t2aa, "mefn", vprab, "fnEM", x, "EMme");
        c(-1.0, t2ab, "meFN", vprbb, "EMFN", x, "EMme");
        i2(5, x, "EMme");

        // Starts from the same integrals as record 5 but ends in the order (E,M,e,m), not
        // (E,M,m,e). Both records have the same length, so a reader using the wrong order would
        // get no error.
        padd(L, -1.0, vprab, "emEM", 0.0, x, "EMem");
        o.load(CCOPIO.veab(), "eFmE", e1);
        c(-1.0, t1b, "MF", e1, "eFmE", x, "EMem");
        r1(17, m1, "mNeM");
        c(1.0, t1b, "NE", m1, "mNeM", x, "EMem");
        c(-1.0, t2bb, "MEFN", vprab, "emFN", x, "EMem");
        c(-1.0, t2ab, "nfEM", vpraa, "emfn", x, "EMem");
        i2(6, x, "EMem");
    }

    // h_me^ij = <me||ij> + P(ij) t_j^f <me||if> + tau_ij^fg <me||fg>/2 + h_m^f t_ij^fe
    // - t_n^e h_mn^ij - P(ij) h_mn^if t_jn^fe, records 10 to 13 of INTERM1. <me||ab> is
    // -VEAA(a,b,e,m), <me||if> VHPLAA(e,i,f,m), <mE|iF> VHPLBA(E,i,F,m), <mE|fJ> VHPRAB(f,m,E,J),
    // <mE|aA> VEAB(a,A,m,E), <eM|aA> VEBA(a,A,e,M), <Me|Jf> VHPLAB(e,J,f,M).
    {
        // The result is built in m3 and the reread intermediates go to m1, m2, o4 and hm, so only
        // the arrays outside these are lent.
        Arena ar;
        ar.add(e1, s[8]);
        ar.add(e2, s[8]);
        ar.add(e3, s[8]);
        ar.add(scr, s[8]);
        ar.add(x, s[4]);
        ar.add(v4, s[6]);
        auto c = [&](double al, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, al, a, ia, b, ib, 1.0, out, io); };
        double* out = m3;
        double* hm = w[18];

        // Alpha-alpha.
        o.load(CCOPIO.vmaa(), "ijme", out);
        {
            Tmp v(ar, o.n("eifm"));
            o.load(CCOPIO.vhplaa(), "eifm", v);
            c(1.0, t1a, "jf", v, "eifm", out, "ijme");
            // The second term of P(ij), taken from the same v by exchanging i and j in the
            // letters.
            c(-1.0, t1a, "if", v, "ejfm", out, "ijme");
        }
        {
            Tmp v(ar, o.n("abem"));
            o.load(CCOPIO.veaa(), "abem", v);
            // The minus sign comes from the file order <em||ab> = -<me||ab>, and the one half from
            // the double count of the pair a, b.
            c(-0.5, t2aa, "iabj", v, "abem", out, "ijme");
            Tmp y(ar, o.n("ibem"));
            // The t1 t1 part of tau goes through y(i,b,e,m) and takes no one half: the two
            // products inside tau give equal contributions, which cancel it.
            ctr(L, ar, 1.0, t1a, "ia", v, "abem", 0.0, y, "ibem");
            c(-1.0, t1a, "jb", y, "ibem", out, "ijme");
        }
        r1(5, hm, "mf");
        c(1.0, hm, "mf", t2aa, "ifej", out, "ijme");
        r1(7, o4, "ijmn");
        c(-1.0, t1a, "ne", o4, "ijmn", out, "ijme");
        r1(14, m1, "mnif");
        // m1 is read twice under different letters to get both terms of P(ij) from one copy of
        // record 14.
        c(-1.0, m1, "mnif", t2aa, "jfen", out, "ijme");
        c(1.0, m1, "mnjf", t2aa, "ifen", out, "ijme");
        r1(16, m2, "mNiF");
        // The ring with beta N and F has a plus sign where the alpha one has a minus, because
        // t_jN^Fe is -t_jN^eF in the stored mixed order.
        c(1.0, m2, "mNiF", t2ab, "jeFN", out, "ijme");
        c(-1.0, m2, "mNjF", t2ab, "ieFN", out, "ijme");
        i1(10, out, "ijme");

        // Beta-beta.
        o.load(CCOPIO.vmbb(), "IJME", out);
        {
            Tmp v(ar, o.n("EIFM"));
            o.load(CCOPIO.vhplbb(), "EIFM", v);
            c(1.0, t1b, "JF", v, "EIFM", out, "IJME");
            c(-1.0, t1b, "IF", v, "EJFM", out, "IJME");
        }
        {
            Tmp v(ar, o.n("ABEM"));
            o.load(CCOPIO.vebb(), "ABEM", v);
            c(-0.5, t2bb, "IABJ", v, "ABEM", out, "IJME");
            Tmp y(ar, o.n("IBEM"));
            ctr(L, ar, 1.0, t1b, "IA", v, "ABEM", 0.0, y, "IBEM");
            c(-1.0, t1b, "JB", y, "IBEM", out, "IJME");
        }
        r1(6, hm, "MF");
        c(1.0, hm, "MF", t2bb, "IFEJ", out, "IJME");
        r1(8, o4, "IJMN");
        c(-1.0, t1b, "NE", o4, "IJMN", out, "IJME");
        r1(15, m1, "MNIF");
        c(-1.0, m1, "MNIF", t2bb, "JFEN", out, "IJME");
        c(1.0, m1, "MNJF", t2bb, "IFEN", out, "IJME");
        // Record 17 has its alpha indices n and f in the first and third places, so it provides
        // the opposite-spin ring of the beta equation, as record 16 did for alpha.
        r1(17, m2, "nMfI");
        c(1.0, m2, "nMfI", t2ab, "nfEJ", out, "IJME");
        c(-1.0, m2, "nMfJ", t2ab, "nfEI", out, "IJME");
        i1(11, out, "IJME");

        // h_mE^iJ.
        o.load(CCOPIO.vmba(), "iJmE", out);
        {
            Tmp v(ar, o.n("EiFm"));
            o.load(CCOPIO.vhplba(), "EiFm", v);
            c(1.0, t1b, "JF", v, "EiFm", out, "iJmE");
        }
        // <mE|fJ> needs no file of its own: for real orbitals it equals <mJ|fE>, which is vprab
        // read as "fmEJ".
        c(1.0, t1a, "if", vprab, "fmEJ", out, "iJmE");
        {
            Tmp v(ar, o.n("aAmE"));
            o.load(CCOPIO.veab(), "aAmE", v);
            // tau is applied in two parts, the doubles directly and t_i^a t_J^A through y, both
            // with factor one since a and A differ in spin.
            c(1.0, t2ab, "iaAJ", v, "aAmE", out, "iJmE");
            Tmp y(ar, o.n("aJmE"));
            ctr(L, ar, 1.0, t1b, "JA", v, "aAmE", 0.0, y, "aJmE");
            c(1.0, t1a, "ia", y, "aJmE", out, "iJmE");
        }
        r1(5, hm, "mf");
        c(1.0, hm, "mf", t2ab, "ifEJ", out, "iJmE");
        r1(9, o4, "iJmN");
        c(-1.0, t1b, "NE", o4, "iJmN", out, "iJmE");
        r1(14, m1, "mnif");
        // Three rings remain for mixed spin: n and f both alpha, both beta, and f alpha with N
        // beta. i and J are distinct by spin, so no exchanged terms follow.
        c(1.0, m1, "mnif", t2ab, "nfEJ", out, "iJmE");
        r1(16, m2, "mNiF");
        c(-1.0, m2, "mNiF", t2bb, "JFEN", out, "iJmE");
        r1(17, m1, "mNfJ");
        c(-1.0, m1, "mNfJ", t2ab, "ifEN", out, "iJmE");
        i1(12, out, "iJmE");

        // h_eM^iJ = -h_Me^iJ.
        o.load(CCOPIO.vmab(), "iJeM", out);
        // The roles of the integrals change with the free virtual index now alpha: vprab takes the
        // t_J^F term, and the file VHPLAB the t_i^f term.
        c(1.0, t1b, "JF", vprab, "eiFM", out, "iJeM");
        {
            Tmp v(ar, o.n("eJfM"));
            o.load(CCOPIO.vhplab(), "eJfM", v);
            c(1.0, t1a, "if", v, "eJfM", out, "iJeM");
        }
        {
            Tmp v(ar, o.n("aAeM"));
            o.load(CCOPIO.veba(), "aAeM", v);
            c(1.0, t2ab, "iaAJ", v, "aAeM", out, "iJeM");
            Tmp y(ar, o.n("iAeM"));
            ctr(L, ar, 1.0, t1a, "ia", v, "aAeM", 0.0, y, "iAeM");
            c(1.0, t1b, "JA", y, "iAeM", out, "iJeM");
        }
        r1(6, hm, "MF");
        c(1.0, hm, "MF", t2ab, "ieFJ", out, "iJeM");
        r1(9, o4, "iJnM");
        c(-1.0, t1a, "ne", o4, "iJnM", out, "iJeM");
        r1(16, m1, "nMiF");
        c(-1.0, m1, "nMiF", t2ab, "neFJ", out, "iJeM");
        r1(17, m2, "nMfJ");
        // The ring over n and f alpha pairs the mixed h_nM^fJ with the same-spin doubles, and the
        // one below pairs the beta h_MN^JF with the mixed doubles.
        c(-1.0, m2, "nMfJ", t2aa, "ifen", out, "iJeM");
        r1(15, m1, "MNJF");
        c(1.0, m1, "MNJF", t2ab, "ieFN", out, "iJeM");
        i1(13, out, "iJeM");
    }

    // h_ab^ef = <ab||ef> + tau_mn^ab <mn||ef>/2 - P(ab) t_m^b <am||ef>, one record (one f) at a
    // time from the VPPPP record of the same number: same spin, with t_m^a t_n^b <mn||ef> held
    // in h_am^ef, as <ab||ef> + t2/2 <mn||ef> + t_m^a VE(e,f,b,m) - t_m^b h_am^ef; mixed spin,
    // h_aB^eF = <aB|eF> + tau_mN^aB <mN|eF> - t_M^B VEBA(e,F,a,M) - t_m^a VEAB(e,F,m,B).
    {
        // e1, e2 and v4 are left out of the arena: the first two hold whole three-virtual blocks
        // through the loop over f, and v4 holds the record being built.
        Arena ar;
        ar.add(e3, s[8]);
        ar.add(scr, s[8]);
        ar.add(x, s[4]);
        ar.add(m1, s[7]);
        ar.add(m2, s[7]);
        ar.add(m3, s[7]);
        auto c = [&](double al, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, al, a, ia, b, ib, 1.0, out, io); };
        // ioff is the number of records before this spin's block. With nua = 3 and nub = 4, alpha
        // uses records 1 to 3, beta 4 to 7 and the mixed block 8 to 11.
        auto same = [&](int ioff, int nu, int veunit, int hrec, const double* t1, const double* t2, const double* vpr,
                        const char* lt) {
            // lt: the letters m n a b e f of this spin.
            const char m_ = lt[0], n_ = lt[1], a_ = lt[2], b_ = lt[3], e_ = lt[4];
            // The index strings are put together from lt so that one body serves both spins; each
            // has to repeat the storage order of its block, such as (e,f,b,m) for the integrals
            // and (m,e,f,a) for the INTERM2 record.
            const std::string abe{a_, b_, e_}, emn{e_, m_, n_}, manb{m_, a_, b_, n_}, ebm{e_, b_, m_},
                ma{m_, a_}, mb{m_, b_}, mea{m_, e_, a_}, efbm{e_, lt[5], b_, m_}, mefa{m_, e_, lt[5], a_},
                emfn{e_, m_, lt[5], n_};
            const int64_t no = L.ext[std::size_t(m_)], u = nu;
            o.load(veunit, efbm.c_str(), e1);
            rdrle(CCOPIO.interm2(), hrec, o.n(mefa.c_str()), e2);
            // Extents in storage order for slice, which fixes f: at position 1 in the integrals
            // but at position 2 in the h_am^ef record and in vpr.
            const int64_t nve[4] = {u, u, u, no}, nh[4] = {no, u, u, u}, np[4] = {u, no, u, no};
            for (int64_t f = 0; f < nu; ++f) {
                rdrle(CCOPIO.vpppp(), ioff + f + 1, u * u * u, v4);
                Tmp pf(ar, o.n(emn.c_str()));
                slice(vpr, np, 2, f, pf);
                // Only t2 enters here, not tau. The t1 t1 part arrives with the last product,
                // because h_am^ef contains -t_n^a <nm||ef> and is multiplied by -t_m^b.
                c(0.5, t2, manb.c_str(), pf, emn.c_str(), v4, abe.c_str());
                Tmp ef(ar, o.n(ebm.c_str()));
                slice(e1, nve, 1, f, ef);
                c(1.0, t1, ma.c_str(), ef, ebm.c_str(), v4, abe.c_str());
                Tmp hf(ar, o.n(mea.c_str()));
                slice(e2, nh, 2, f, hf);
                c(-1.0, hf, mea.c_str(), t1, mb.c_str(), v4, abe.c_str());
                // The dressed record goes to INTERM3 and VPPPP stays as it was, which the last
                // section needs, since it streams the bare integrals.
                wrrle(CCOPIO.interm3(), ioff + f + 1, u * u * u, v4);
            }
        };
        same(0, nua, CCOPIO.veaa(), 11, t1a, t2aa, vpraa, "mnabef");
        same(nua, nub, CCOPIO.vebb(), 12, t1b, t2bb, vprbb, "MNABEF");

        // Mixed spin: the two three-virtual blocks in e1 and e2, tau in x.
        o.load(CCOPIO.veba(), "eFaM", e1);
        o.load(CCOPIO.veab(), "eFmB", e2);
        Tmp tau(ar, o.n("maBN"));
        padd(L, 1.0, t2ab, "maBN", 0.0, tau, "maBN");
        // The mixed case uses the bare three-virtual integrals on both sides, so t_m^a t_N^B has
        // to be part of tau here; the same-spin case took it from h_am^ef.
        ctr(L, ar, 1.0, t1a, "ma", t1b, "NB", 1.0, tau, "maBN");
        const int64_t ua = nua, ub = nub, oa = noa, ob = nob;
        // F is the fixed index: position 2 in vprab and position 1 in both three-virtual blocks,
        // (e,F,a,M) and (e,F,m,B).
        const int64_t np[4] = {ua, oa, ub, ob}, n1[4] = {ua, ub, ua, ob}, n2[4] = {ua, ub, oa, ub};
        for (int64_t f = 0; f < nub; ++f) {
            const int64_t rec = nua + nub + f + 1;
            rdrle(CCOPIO.vpppp(), rec, ua * ub * ua, v4);
            Tmp pf(ar, o.n("emN"));
            slice(vprab, np, 2, f, pf);
            c(1.0, tau, "maBN", pf, "emN", v4, "aBe");
            Tmp s1(ar, o.n("eaM"));
            slice(e1, n1, 1, f, s1);
            c(-1.0, t1b, "MB", s1, "eaM", v4, "aBe");
            Tmp s2(ar, o.n("emB"));
            slice(e2, n2, 1, f, s2);
            c(-1.0, t1a, "ma", s2, "emB", v4, "aBe");
            wrrle(CCOPIO.interm3(), rec, ua * ub * ua, v4);
        }
    }

    // h_ab^ei = <ab||ei> + t_mn^ab h_nm^ie/2 - h_ma^ie t_m^b - h_m^e t_mi^ab + t_mi^fb h_am^ef
    // + (t_mi^af + t_i^f t_m^a) <ef||bm> + t_m^a <mb||ie> + t_i^f <ab||ef>, the sums over both
    // spins; records 7 to 10 of INTERM2. The last term streams the VPPPP records.
    {
        // One block read at a time into e1; the product copies take the rest (the same-spin
        // <ab||ij> blocks are not used again).
        Arena ar;
        // Lending vpraa and vprbb destroys them, so no later product may name them. vprab is kept,
        // because h_aB^eI still needs it as <mB|eI>.
        ar.add(x, s[4]);
        ar.add(vpraa, s[4]);
        ar.add(vprbb, s[4]);
        ar.add(m1, s[7]);
        ar.add(m2, s[7]);
        ar.add(m3, s[7]);
        ar.add(o4, s[5]);
        ar.add(v4, s[6]);
        ar.add(e2, s[8]);
        ar.add(scr, s[8]);
        auto c = [&](double al, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, al, a, ia, b, ib, 1.0, out, io); };
        double* out = e3;
        double* hm = w[18];
        // Reads one record into e1 and hands it to the product at once. The pointer is good only
        // inside the call, as the next with or withf overwrites e1.
        auto with = [&](int unit, int rec, const char* idx, const std::function<void(const double*)>& use) {
            rdrle(unit, rec, o.n(idx), e1);
            use(e1);
        };
        auto withf = [&](int unit, const char* idx, const std::function<void(const double*)>& use) {
            o.load(unit, idx, e1);
            use(e1);
        };
        const int I1 = CCOPIO.interm1(), I2 = CCOPIO.interm2();
        // out(x,y,z,i) += sum_f V_f(x,y,z) t(i,f) over the records ioff+1..ioff+nf of VPPPP.
        auto stream = [&](int ioff, int nf, int64_t len, const double* t, int64_t no) {
            for (int f = 0; f < nf; ++f) {
                rdrle(CCOPIO.vpppp(), ioff + f + 1, len, v4);
                for (int64_t i = 0; i < no; ++i) {
                    const double tf = t[i + no * f];
                    double* col = out + len * i;
                    for (int64_t q = 0; q < len; ++q) col[q] += tf * v4[q];
                }
            }
        };

        // Alpha-alpha.
        o.load(CCOPIO.veaa(), "abei", out);
        with(I1, 14, "nmie", [&](const double* b) { c(0.5, t2aa, "mabn", b, "nmie", out, "abei"); });
        // This uses the dressed h_ma^ie, while the product with t_m^a further down takes the bare
        // <mb||ie>. The two are not the two halves of one permutation and cannot be merged.
        with(I2, 1, "aiem", [&](const double* b) { c(-1.0, b, "aiem", t1a, "mb", out, "abei"); });
        r1(5, hm, "me");
        c(-1.0, hm, "me", t2aa, "mabi", out, "abei");
        with(I2, 11, "mefa", [&](const double* b) { c(1.0, t2aa, "mfbi", b, "mefa", out, "abei"); });
        with(I2, 13, "aFeM", [&](const double* b) { c(1.0, t2ab, "ibFM", b, "aFeM", out, "abei"); });
        {
            Tmp tau(ar, o.n("mafi"));
            // This tau is t_mi^af + t_m^a t_i^f, with a single t1 product and no exchanged one, so
            // it is not the antisymmetric tau of the pair equations.
            padd(L, 1.0, t2aa, "mafi", 0.0, tau, "mafi");
            ctr(L, ar, 1.0, t1a, "ma", t1a, "if", 1.0, tau, "mafi");
            withf(CCOPIO.veaa(), "efbm", [&](const double* b) { c(1.0, tau, "mafi", b, "efbm", out, "abei"); });
        }
        // The opposite-spin part of the same sum uses t2ab alone, since a product of t1 with the
        // spins of i and F cannot occur; the minus sign comes from the stored index order.
        withf(CCOPIO.veba(), "eFbM", [&](const double* b) { c(-1.0, t2ab, "iaFM", b, "eFbM", out, "abei"); });
        withf(CCOPIO.vhplaa(), "biem", [&](const double* b) { c(1.0, t1a, "ma", b, "biem", out, "abei"); });
        // Runs over the bare records 1 to nua, each holding (a,b,e) for one f, which matches the
        // leading three indices of out.
        stream(0, nua, int64_t(nua) * nua * nua, t1a, noa);
        i2(7, out, "abei");

        // Beta-beta.
        o.load(CCOPIO.vebb(), "ABEI", out);
        with(I1, 15, "NMIE", [&](const double* b) { c(0.5, t2bb, "MABN", b, "NMIE", out, "ABEI"); });
        with(I2, 2, "AIEM", [&](const double* b) { c(-1.0, b, "AIEM", t1b, "MB", out, "ABEI"); });
        r1(6, hm, "ME");
        c(-1.0, hm, "ME", t2bb, "MABI", out, "ABEI");
        with(I2, 12, "MEFA", [&](const double* b) { c(1.0, t2bb, "MFBI", b, "MEFA", out, "ABEI"); });
        with(I2, 14, "mEfA", [&](const double* b) { c(1.0, t2ab, "mfBI", b, "mEfA", out, "ABEI"); });
        {
            Tmp tau(ar, o.n("MAFI"));
            padd(L, 1.0, t2bb, "MAFI", 0.0, tau, "MAFI");
            ctr(L, ar, 1.0, t1b, "MA", t1b, "IF", 1.0, tau, "MAFI");
            withf(CCOPIO.vebb(), "EFBM", [&](const double* b) { c(1.0, tau, "MAFI", b, "EFBM", out, "ABEI"); });
        }
        withf(CCOPIO.veab(), "fEmB", [&](const double* b) { c(-1.0, t2ab, "mfAI", b, "fEmB", out, "ABEI"); });
        withf(CCOPIO.vhplbb(), "BIEM", [&](const double* b) { c(1.0, t1b, "MA", b, "BIEM", out, "ABEI"); });
        // Skips the nua alpha records to reach the beta ones.
        stream(nua, nub, int64_t(nub) * nub * nub, t1b, nob);
        i2(8, out, "ABEI");

        // h_aB^eI.
        o.load(CCOPIO.veba(), "aBeI", out);
        with(I1, 17, "mNeI", [&](const double* b) { c(1.0, t2ab, "maBN", b, "mNeI", out, "aBeI"); });
        with(I2, 4, "aIeM", [&](const double* b) { c(-1.0, b, "aIeM", t1b, "MB", out, "aBeI"); });
        r1(5, hm, "me");
        c(-1.0, hm, "me", t2ab, "maBI", out, "aBeI");
        with(I2, 11, "mefa", [&](const double* b) { c(1.0, t2ab, "mfBI", b, "mefa", out, "aBeI"); });
        with(I2, 13, "aFeM", [&](const double* b) { c(1.0, t2bb, "MFBI", b, "aFeM", out, "aBeI"); });
        {
            Tmp tau(ar, o.n("maFI"));
            padd(L, 1.0, t2ab, "maFI", 0.0, tau, "maFI");
            ctr(L, ar, 1.0, t1a, "ma", t1b, "IF", 1.0, tau, "maFI");
            withf(CCOPIO.veab(), "eFmB", [&](const double* b) { c(-1.0, tau, "maFI", b, "eFmB", out, "aBeI"); });
        }
        // vprab read as "emBI" is <mB|eI> for real orbitals; the minus sign is that of exchanging
        // the two indices of <mB||Ie>.
        c(-1.0, t1a, "ma", vprab, "emBI", out, "aBeI");
        // The mixed records follow both same-spin groups and hold (a,B,e) for one beta F, so they
        // contract with t1b.
        stream(nua + nub, nub, int64_t(nua) * nub * nua, t1b, nob);
        i2(9, out, "aBeI");

        // h_aB^iE = -h_aB^Ei.
        o.load(CCOPIO.veab(), "aBiE", out);
        with(I1, 16, "mNiE", [&](const double* b) { c(1.0, t2ab, "maBN", b, "mNiE", out, "aBiE"); });
        // Record 5 was written as (E,M,m,e) and is read with m renamed i and e renamed a. The sign
        // is plus because the whole block is stored with reversed sign.
        with(I2, 5, "EMia", [&](const double* b) { c(1.0, b, "EMia", t1b, "MB", out, "aBiE"); });
        r1(6, hm, "ME");
        c(-1.0, hm, "ME", t2ab, "iaBM", out, "aBiE");
        with(I2, 13, "aEfM", [&](const double* b) { c(-1.0, t2ab, "ifBM", b, "aEfM", out, "aBiE"); });
        {
            Tmp tau(ar, o.n("mafi"));
            padd(L, 1.0, t2aa, "mafi", 0.0, tau, "mafi");
            ctr(L, ar, 1.0, t1a, "ma", t1a, "if", 1.0, tau, "mafi");
            // The same alpha tau as in the first block, now with the mixed integrals; it is
            // rebuilt because the earlier one went out of scope with its workspace.
            withf(CCOPIO.veab(), "fEmB", [&](const double* b) { c(-1.0, tau, "mafi", b, "fEmB", out, "aBiE"); });
        }
        withf(CCOPIO.vebb(), "EFBM", [&](const double* b) { c(1.0, t2ab, "iaFM", b, "EFBM", out, "aBiE"); });
        withf(CCOPIO.vhplba(), "BiEm", [&](const double* b) { c(-1.0, t1a, "ma", b, "BiEm", out, "aBiE"); });
        // t_i^f <aB|fE> from the mixed records, one E at a time.
        {
            const int64_t ua = nua, ub = nub, oa = noa;
            Tmp part(ar, o.n("aBi"));
            for (int64_t E = 0; E < nub; ++E) {
                rdrle(CCOPIO.vpppp(), nua + nub + E + 1, ua * ub * ua, v4);
                ctr(L, ar, 1.0, v4, "aBf", t1a, "if", 0.0, part, "aBi");
                double* col = out + ua * ub * oa * E;
                for (int64_t q = 0; q < ua * ub * oa; ++q) col[q] += part[q];
            }
        }
        i2(10, out, "aBiE");
    }
}

}  // namespace korvid
