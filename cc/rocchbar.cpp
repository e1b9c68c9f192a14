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

#include "cc/ccio.h"
#include "cc/cctensor.h"
#include "cc/rocc.h"
#include "cc/rocctc.h"

namespace korvid {

int64_t onehbar_words() {
    const auto& s = NNMAX.s;
    return 4 * s[1] + 2 * s[2] + 2 * s[3] + 6 * s[4] + 4 * s[7] + 2 * s[8];
}

OneHbarWork onehbar_layout(double* at) {
    const auto& s = NNMAX.s;
    const int64_t size[21] = {0,    s[2], s[1], s[1], s[2], s[3], s[3], s[1], s[1], s[4], s[4],
                              s[4], s[8], s[4], s[4], s[4], s[8], s[7], s[7], s[7], s[7]};
    OneHbarWork w;
    double* x = at;
    for (int k = 1; k <= 20; ++k) {
        w.w[size_t(k)] = x;
        x += size[k];
    }
    return w;
}

namespace {

struct OneBody {
    Letters L;
    int64_t n(const char* idx) const { return L.size(idx); }
    void load(int unit, const char* idx, double* buf) const {
        const int64_t len = L.ext[std::size_t(idx[0])] * L.ext[std::size_t(idx[1])];
        const int64_t nrec = L.ext[std::size_t(idx[2])] * L.ext[std::size_t(idx[3])];
        rdint(1, nrec, len, buf, unit);
    }
    void fock(int rec, double* x, const char* idx) const { rdrle(CCOPIO.fockmtx(), rec, n(idx), x); }
    void amp(int rec, double* x, const char* idx) const { rdrle(CCOPIO.amprocc(), rec, n(idx), x); }
    void put(int rec, const double* x, const char* idx) const { wrrle(CCOPIO.interm1(), rec, n(idx), x); }
};

}  // namespace

void onehbar(int noa, int nua, int nob, int nub, const OneHbarWork& work) {
    const auto& w = work.w;
    double *hmi = w[1], *t1a = w[2], *t1b = w[3], *hMI = w[4], *hea = w[5], *hEA = w[6], *hme = w[7],
           *hME = w[8], *t2aa = w[9], *t2bb = w[10], *t2ab = w[11], *ve = w[12], *vprbb = w[13], *vpraa = w[14],
           *vprab = w[15], *scr = w[16], *vmba = w[17], *vmab = w[18], *vmaa = w[19], *vmbb = w[20];
    const OneBody o{Letters(noa, nua, nob, nub)};
    const Letters& L = o.L;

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
        Arena ar;
        ar.add(scr, NNMAX.s[8]);
        ar.add(vmab, NNMAX.s[7]);
        ar.add(vmbb, NNMAX.s[7]);
        auto c = [&](double alpha, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, alpha, a, ia, b, ib, 1.0, out, io); };

        o.fock(5, scr, "em");
        padd(L, 1.0, scr, "em", 0.0, hme, "me");
        c(1.0, t1a, "nf", vpraa, "emfn", hme, "me");
        c(1.0, t1b, "NF", vprab, "emFN", hme, "me");
        o.put(5, hme, "me");

        o.fock(7, scr, "mi");
        padd(L, 1.0, scr, "mi", 0.0, hmi, "im");
        c(1.0, t1a, "ie", hme, "me", hmi, "im");
        o.load(CCOPIO.vmaa(), "mnie", vmaa);
        c(1.0, t1a, "ne", vmaa, "mnie", hmi, "im");
        o.load(CCOPIO.vmba(), "mNiE", vmba);
        c(1.0, t1b, "NE", vmba, "mNiE", hmi, "im");
        c(0.5, t2aa, "iefn", vpraa, "emfn", hmi, "im");
        c(1.0, t2ab, "ieFN", vprab, "emFN", hmi, "im");
        o.put(3, hmi, "im");

        o.fock(9, hea, "ea");
        c(-1.0, hme, "me", t1a, "ma", hea, "ea");
        o.load(CCOPIO.veaa(), "efam", ve);
        c(1.0, t1a, "mf", ve, "efam", hea, "ea");
        o.load(CCOPIO.veba(), "eFaM", ve);
        c(1.0, t1b, "MF", ve, "eFaM", hea, "ea");
        c(-0.5, t2aa, "mafn", vpraa, "emfn", hea, "ea");
        c(-1.0, t2ab, "maFN", vprab, "emFN", hea, "ea");
        o.put(1, hea, "ea");
    }

    // Beta, the same with the spins exchanged.
    {
        Arena ar;
        ar.add(scr, NNMAX.s[8]);
        ar.add(vmaa, NNMAX.s[7]);
        ar.add(vmba, NNMAX.s[7]);
        auto c = [&](double alpha, const double* a, const char* ia, const double* b, const char* ib, double* out,
                     const char* io) { ctr(L, ar, alpha, a, ia, b, ib, 1.0, out, io); };

        o.fock(6, scr, "EM");
        padd(L, 1.0, scr, "EM", 0.0, hME, "ME");
        c(1.0, t1b, "NF", vprbb, "EMFN", hME, "ME");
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
