// The open-shell CCSD amplitude equations on spin blocks: singles T1a, T1b and doubles T2aa,
// T2bb, T2ab (same-spin doubles stored in full, antisymmetric). Each micro-step builds the one-
// and two-body intermediates from the amplitudes it reads, then the new amplitudes block by block
// (Jacobi steps), and every KMICRO micro-steps the stored sets are extrapolated.
//
// Letters name the indices (first letter fastest): i j k l alpha occupied, I J K L beta
// occupied, a b c d alpha virtual, A B C D beta virtual. The integral arrays keep their file
// orders: VHPRAA(a,i,b,j) = <ab||ij>, VHPLAA(a,i,b,j) = <aj||bi>, VHPRAB(a,i,A,I) = <aA|iI>,
// VHPLAB(a,I,b,J) = <aI|bJ>, VHPLBA(A,i,B,j) = <Ai|Bj>, VEAA(a,b,c,i) = <ab||ci>,
// VEAB(a,A,i,B) = <aA|iB>, VEBA(a,A,b,I) = <aA|bI>, VMAA(i,j,k,a) = <ij||ka>,
// VMAB(i,I,a,J) = <iI|aJ>, VMBA(i,I,j,A) = <iI|jA>, VHHAA(i,j,k,l) = <ij||kl>,
// VHHAB(i,I,j,J) = <iI|jJ>. Terms that contract the same amplitude block over the same pair
// are summed into one intermediate first, so that each ring of the doubles is one product.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "cc/rocc.h"
#include "cc/rocctc.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

// Denominators, change sums and printers of the amplitude blocks.
void denadd1(int no, int nu, double* t, const double* eo, const double* ev) {
    // The occupied index is fastest, so element (i,a) sits at i + no*a and is divided by eo[i] -
    // ev[a]. The difference is used as it comes, so no occupied energy may equal a virtual one.
    for (int a = 0; a < nu; ++a)
        for (int i = 0; i < no; ++i) t[i + int64_t(no) * a] /= eo[i] - ev[a];
}
// The same division for an array with the virtual index fastest. With nu = 3 the pair i = 2, a = 1
// is at 1 + 3*2 = 7, while the layout of denadd1 with no = 4 has it at 2 + 4*1 = 6, so the two are
// not interchangeable.
void denad1a(int no, int nu, double* t, const double* eo, const double* ev) {
    for (int i = 0; i < no; ++i)
        for (int a = 0; a < nu; ++a) t[a + int64_t(nu) * i] /= eo[i] - ev[a];
}
// Adds to sum without clearing it, which lets one variable gather the squared changes of several
// blocks. Both arrays are walked as flat lists of no*nu elements, so their index order does not
// matter as long as it is the same in x and y; doubles_mixed relies on this for its four-index
// block.
void resnt1a(int no, int nu, const double* x, const double* y, double& sum) {
    for (int64_t e = 0; e < int64_t(no) * nu; ++e) sum += (x[e] - y[e]) * (x[e] - y[e]);
}
// Gives the same total as resnt1a but runs the virtual index fastest, so the terms are added in
// another order and the last digits may differ.
void resnt1b(int no, int nu, const double* x, const double* y, double& sum) {
    for (int i = 0; i < no; ++i)
        for (int a = 0; a < nu; ++a) {
            const int64_t e = i + int64_t(no) * a;
            sum += (x[e] - y[e]) * (x[e] - y[e]);
        }
}
// The two arrays differ in layout: x is (i,a,b,j) and y is (a,i,b,j). With no = 2 and nu = 3, the
// element i = 0, a = 1, b = 2, j = 1 is x[0 + 2*(1 + 3*(2 + 3*1))] = x[32] and y[1 + 3*(0 + 2*(2 +
// 3*1))] = y[31].
void resnt2a(int no, int nu, const double* x, const double* y, double& sum) {
    const int64_t o = no, u = nu;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < b; ++a)
                for (int64_t i = 0; i < j; ++i) {
                    const double d = x[i + o * (a + u * (b + u * j))] - y[a + u * (i + o * (b + u * j))];
                    sum += d * d;
                }
}
// An antisymmetric block holds each amplitude four times up to sign and has zeros where i = j or a
// = b. Taking i < j and a < b counts each independent amplitude once. Unlike in resnt2a, x and y
// share one layout.
void resnt2b(int no, int nu, const double* x, const double* y, double& sum) {
    const int64_t o = no, u = nu;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < b; ++a)
                for (int64_t i = 0; i < j; ++i) {
                    const int64_t e = i + o * (a + u * (b + u * j));
                    sum += (x[e] - y[e]) * (x[e] - y[e]);
                }
}
// The two occupied indices belong to different spins, as do the two virtual ones, so no element
// repeats another and the full ranges are summed. x has the alpha occupied index fastest, y the
// alpha virtual one.
void resntab(int noa, int nua, int nub, int nob, const double* x, const double* y, double& sum) {
    const int64_t oa = noa, ua = nua, ub = nub, ob = nob;
    for (int64_t j = 0; j < ob; ++j)
        for (int64_t b = 0; b < ub; ++b)
            for (int64_t a = 0; a < ua; ++a)
                for (int64_t i = 0; i < oa; ++i) {
                    const double d = x[i + oa * (a + ua * (b + ub * j))] - y[a + ua * (i + oa * (b + ub * j))];
                    sum += d * d;
                }
}
void resn1(int no, int nu, const double* x, double& sum) {
    for (int64_t e = 0; e < int64_t(no) * nu; ++e) sum += x[e] * x[e];
}
// Element (i,a,b,j) is divided by eo[i] + eo[j] - ev[a] - ev[b]. The part without i is formed once
// per column, and the inner loop then runs over adjacent elements.
void denadd2(int no, int nu, double* x, const double* eo, const double* ev) {
    const int64_t o = no, u = nu;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) {
                double* col = x + o * (a + u * (b + u * j));
                const double ejab = eo[j] - ev[a] - ev[b];
                for (int64_t i = 0; i < o; ++i) col[i] /= eo[i] + ejab;
            }
}
// The sizes come in storage order, with nub before nob, whereas prt_open2ab takes nob before nub.
// They are plain ints, so a swapped call compiles and walks the array with the wrong strides.
void denadab(int noa, int nua, int nub, int nob, double* x, const double* eoa, const double* eob, const double* eva,
             const double* evb) {
    const int64_t oa = noa, ua = nua, ub = nub;
    for (int64_t j = 0; j < nob; ++j)
        for (int64_t b = 0; b < ub; ++b)
            for (int64_t a = 0; a < ua; ++a) {
                double* col = x + oa * (a + ua * (b + ub * j));
                const double ejab = eob[j] - eva[a] - evb[b];
                for (int64_t i = 0; i < oa; ++i) col[i] /= eoa[i] + ejab;
            }
}

namespace {
// Amplitudes are listed when their magnitude is strictly above this value. It affects the listing
// alone, not the amplitudes that are saved.
constexpr double kPrint = 0.025;
}

// Prints 1-based orbital numbers that count the core orbitals first, then the occupied, then the
// virtual ones. With ncore = 2 and no = 3, the element i = 0, a = 1 is shown as 3 -> 7. The format
// must take one real value followed by two integers.
void prt_open1(int no, int nu, const double* t, int ncore, const char* format) {
    for (int i = 0; i < no; ++i)
        for (int a = 0; a < nu; ++a) {
            const double v = t[i + int64_t(no) * a];
            if (std::fabs(v) > kPrint) fwrite(IOFILE.iw, format, v, ncore + i + 1, ncore + no + a + 1);
        }
}
// Lists the pairs i < j and a < b, so an amplitude is not repeated in its sign-changed copies.
void prt_open2same(int no, int nu, const double* t, int ncore, const char* format) {
    const int64_t o = no, u = nu;
    for (int64_t i = 0; i < o; ++i)
        for (int64_t j = i + 1; j < o; ++j)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t b = a + 1; b < u; ++b) {
                    const double v = t[i + o * (a + u * (b + u * j))];
                    if (std::fabs(v) > kPrint)
                        fwrite(IOFILE.iw, format, v, ncore + int(i) + 1, ncore + int(j) + 1, ncore + no + int(a) + 1,
                               ncore + no + int(b) + 1);
                }
}
// Alpha virtuals are numbered after noa occupied orbitals and beta virtuals after nob. With ncore
// = 1, noa = 3 and nob = 2, the first virtual of each spin prints as 5 for alpha and 4 for beta.
void prt_open2ab(int noa, int nua, int nob, int nub, const double* t, int ncore, const char* format) {
    const int64_t oa = noa, ua = nua, ub = nub;
    for (int64_t i = 0; i < oa; ++i)
        for (int64_t j = 0; j < nob; ++j)
            for (int64_t a = 0; a < ua; ++a)
                for (int64_t b = 0; b < ub; ++b) {
                    const double v = t[i + oa * (a + ua * (b + ub * j))];
                    if (std::fabs(v) > kPrint)
                        fwrite(IOFILE.iw, format, v, ncore + int(i) + 1, ncore + int(j) + 1, ncore + noa + int(a) + 1,
                               ncore + nob + int(b) + 1);
                }
}

void prt1a(int no, int nu, const double* t, int ncore) {
    prt_open1(no, nu, t, ncore, "(1X,'T1=',1X,F14.10,1X,'FOR IA -> AA =',2I4)");
}
void prt1b(int no, int nu, const double* t, int ncore) {
    prt_open1(no, nu, t, ncore, "(1X,'T1=',1X,F14.10,1X,'FOR IB -> AB =',2I4)");
}
void prt2aa(int no, int nu, const double* t, int ncore) {
    prt_open2same(no, nu, t, ncore, "(1X,'T2=',1X,F14.10,1X,'FOR IA,JA -> AA, BA =',4I4)");
}
void prt2bb(int no, int nu, const double* t, int ncore) {
    prt_open2same(no, nu, t, ncore, "(1X,'T2=',1X,F14.10,1X,'FOR IB,JB -> AB, BB =',4I4)");
}
void prt2ab(int noa, int nua, int nob, int nub, const double* t, int ncore) {
    prt_open2ab(noa, nua, nob, nub, t, ncore, "(1X,'T2=',1X,F14.10,1X,'FOR IA,JB -> AA, BB =',4I4)");
}

// The sum, in doubles, of the slots that open_ccsd_layout hands out; the two must change together
// or the last slots run past the caller's block. The nine s[4], for example, are slots 5 to 9, 12
// to 14 and 22. With kmicro = 6, k1 is 7 and the last three slots take 49 + 14 = 63 doubles.
int64_t open_ccsd_words(int kmicro) {
    const auto& s = NNMAX.s;
    const int64_t k1 = int64_t(kmicro) + 1;
    return 4 * s[1] + 2 * s[2] + 2 * s[3] + 9 * s[4] + s[5] + s[6] + s[7] + 3 * s[8] + k1 * k1 + 2 * k1;
}

// Cuts the block at into consecutive slots and allocates nothing, so the pointers are good only
// while that block lives. Slots are numbered from 1, and entry 0 of size is a filler that keeps
// the table in step with the numbers.
OpenCcsdWork open_ccsd_layout(double* at, int kmicro) {
    const auto& s = NNMAX.s;
    const int64_t k1 = int64_t(kmicro) + 1;
    const int64_t size[27] = {0,    s[1], s[1], s[1], s[5], s[4], s[4], s[4], s[4], s[4], s[8],    s[8], s[4], s[4],
                              s[4], s[8], s[7], s[1], s[2], s[2], s[3], s[3], s[4], s[6], k1 * k1, k1,   k1};
    OpenCcsdWork w;
    double* x = at;
    for (int k = 1; k <= 25; ++k) {
        w.w[size_t(k)] = x;
        x += size[k];
    }
    // The loop ends with x at the start of slot 26, which is handed out as integers instead of
    // doubles.
    w.ipvt = reinterpret_cast<int32_t*>(x);
    return w;
}

namespace {

// One call of the iterations: the sizes, the arrays that live through a micro-step and the work
// arena made of the others.
struct Ccsd {
    int noa, nua, nob, nub;
    Letters L;
    Arena ar;
    const double *eoa, *eva, *eob, *evb;
    double *t1a, *t1b, *t2aa, *t2bb, *t2ab;  // amplitudes read for the micro-step
    double *vhpraa, *vhprbb, *vhprab;        // <ab||ij>-type integrals, read once
    double *fooa, *foob, *f3, *f4;           // Foo intermediates and the virtual Fock blocks
    int64_t s1a, s1b, s2aa, s2bb, s2ab;      // block lengths
    // Running sums over the five amplitude stages of one micro-step: each stage adds its share,
    // and open_ccsd clears both before the first one.
    double ecorr = 0, change = 0;

    // The block lengths are built from 64-bit factors, so a product of four sizes is not formed in
    // int. The array and orbital energy pointers stay unset here and must be filled in before a
    // stage is called.
    Ccsd(int oa, int ua, int ob, int ub) : noa(oa), nua(ua), nob(ob), nub(ub), L(oa, ua, ob, ub) {
        s1a = int64_t(oa) * ua, s1b = int64_t(ob) * ub;
        s2aa = s1a * s1a, s2bb = s1b * s1b, s2ab = s1a * s1b;
    }

    int64_t n(const char* idx) const { return L.size(idx); }
    // A whole integral file: records over the last two letters, each of the first two.
    void load(int unit, const char* idx, double* buf) const {
        // The letters decide the record shape as well as the total. With nua = 5 and noa = 3,
        // "aibj" means 15 records of 15 elements and "abcj" 15 records of 25. buf must hold n(idx)
        // elements.
        const int64_t len = L.ext[size_t(idx[0])] * L.ext[size_t(idx[1])];
        const int64_t nrec = L.ext[size_t(idx[2])] * L.ext[size_t(idx[3])];
        rdint(1, nrec, len, buf, unit);
    }
    // Adds alpha times the contraction to out, so out must hold valid numbers beforehand. The
    // letters follow the storage order of each array; a letter found in both ia and ib but not in
    // io is summed over.
    void c(double alpha, const double* a, const char* ia, const double* b, const char* ib, double* out,
           const char* io) {
        ctr(L, ar, alpha, a, ia, b, ib, 1.0, out, io);
    }
    // Like c, but with factor 0 for the old contents of out, which makes it the form to use on a
    // fresh work array.
    void set(double alpha, const double* a, const char* ia, const double* b, const char* ib, double* out,
             const char* io) {
        ctr(L, ar, alpha, a, ia, b, ib, 0.0, out, io);
    }
    // Reorders while adding: add(1.0, x, "jika", z, "ijka") adds x with its first two indices
    // exchanged.
    void add(double alpha, const double* a, const char* ia, double* out, const char* io) {
        padd(L, alpha, a, ia, 1.0, out, io);
    }
    // Record numbers on this unit, shared by the writers and readers below: 3 and 4 Foo, 5 and 6
    // Fov, 7 to 9 Woooo (aa, bb, ab), 10 to 13 Z (aa, bb, ab, ba), 14 and 15 same-spin Wooov, 16
    // the block (i,I,j,A) and 17 the block (i,I,a,J).
    void wr1(int rec, const double* x, const char* idx) const { wrrle(CCOPIO.interm1(), rec, n(idx), x); }
    void rd1(int rec, double* x, const char* idx) const { rdrle(CCOPIO.interm1(), rec, n(idx), x); }
    void fock(int rec, double* x, const char* idx) const { rdrle(CCOPIO.fockmtx(), rec, n(idx), x); }
    // tau(i,a,A,I) = t2ab + t1a t1b.
    void tau_ab(double* tau) {
        // The copy has to come first because the product is added to it. Callers may name the same
        // storage with other letters, such as "iaBI" or "ibAI", since the order stays alpha
        // occupied, alpha virtual, beta virtual, beta occupied.
        veccop(s2ab, tau, t2ab);
        c(1.0, t1a, "ia", t1b, "IA", tau, "iaAI");
    }
    // tau(i,b,c,j) = t2/2 + t1(i,b) t1(j,c) for a same-spin block.
    void tau_half(double* tau, const double* t2, const double* t1, const char* it2, const char* it1i,
                  const char* it1j) {
        // The half fits a free sum over both virtuals against antisymmetric integrals. Such a sum
        // meets each pair twice, as (b,c) and (c,b), with equal t2 contributions, so t2/2 gives
        // one full share. The t1 product is not antisymmetrized here; the integrals supply its
        // exchanged partner, so it keeps weight 1.
        padd(L, 0.5, t2, it2, 0.0, tau, it2);
        c(1.0, t1, it1i, t1, it1j, tau, it2);
    }

    void onebody();
    void twobody();
    void singles_alpha(int k, double* t1new);
    void singles_beta(int k, double* t1new);
    void doubles_alpha(int k, double* r);
    void doubles_beta(int k, double* r);
    void doubles_mixed(int k, double* r);
};

// Builds Fov first and Foo from it, for alpha and then for beta. Fov is a local array that later
// stages read back from records 5 and 6, while Foo also stays in fooa and foob for the amplitude
// stages.
void Ccsd::onebody() {
    Tmp fova(ar, n("ia"));
    {
        Tmp f5(ar, n("ai"));
        fock(5, f5, "ai");
        padd(L, 1.0, f5, "ai", 0.0, fova, "ia");
    }
    // vhpraa under the letters "ajbi" is <ab||ji>, which is -<ab||ij>, so the factor -1 adds
    // t1a(j,b) <ab||ij> with a plus sign. The same exchange explains the negative factors on other
    // same-spin terms.
    c(-1.0, t1a, "jb", vhpraa, "ajbi", fova, "ia");
    c(1.0, t1b, "IA", vhprab, "aiAI", fova, "ia");
    wr1(5, fova, "ia");
    // Foo_a(i,j) = f1 - t2aa.<ab||jk>/2 + t2ab.<aA|jI> + t1a.Fov_a + <kj||ia>.t1a... (see the head)
    fock(1, fooa, "ij");
    c(-0.5, t2aa, "iabk", vhpraa, "akbj", fooa, "ij");
    c(1.0, t2ab, "iaAI", vhprab, "ajAI", fooa, "ij");
    // fova must already contain its t1 parts at this point: this product is what brings the terms
    // quadratic in t1 into Foo.
    c(1.0, t1a, "ia", fova, "ja", fooa, "ij");
    {
        Tmp v(ar, n("ijka"));
        load(CCOPIO.vmaa(), "kjia", v);
        c(-1.0, v, "kjia", t1a, "ka", fooa, "ij");
    }
    {
        Tmp v(ar, n("jIiA"));
        load(CCOPIO.vmba(), "jIiA", v);
        c(1.0, v, "jIiA", t1b, "IA", fooa, "ij");
    }
    wr1(3, fooa, "ij");

    // The beta half mirrors the alpha half. The alpha pair comes first in vhprab, so the mixed
    // terms now sum over its leading a and i, where the alpha half summed over the trailing A and
    // I.
    Tmp fovb(ar, n("IA"));
    {
        Tmp f6(ar, n("AI"));
        fock(6, f6, "AI");
        padd(L, 1.0, f6, "AI", 0.0, fovb, "IA");
    }
    c(-1.0, t1b, "JB", vhprbb, "AJBI", fovb, "IA");
    c(1.0, vhprab, "aiAI", t1a, "ia", fovb, "IA");
    wr1(6, fovb, "IA");
    fock(2, foob, "IJ");
    c(-0.5, t2bb, "IABK", vhprbb, "AKBJ", foob, "IJ");
    c(1.0, vhprab, "aiAJ", t2ab, "iaAI", foob, "IJ");
    c(1.0, fovb, "JA", t1b, "IA", foob, "IJ");
    {
        Tmp v(ar, n("iJaI"));
        load(CCOPIO.vmab(), "iJaI", v);
        c(1.0, t1a, "ia", v, "iJaI", foob, "IJ");
    }
    {
        Tmp v(ar, n("KJIA"));
        load(CCOPIO.vmbb(), "KJIA", v);
        c(-1.0, t1b, "KA", v, "KJIA", foob, "IJ");
    }
    wr1(4, foob, "IJ");
}

// The blocks depend on each other through the file: records 14 to 17 are written before the Woooo
// and Z blocks that read them, and each Woooo before the Z that uses it. Fov must be there from
// onebody. Moving a block up would pick up a record from the previous micro-step.
void Ccsd::twobody() {
    // Wooov blocks.
    {
        Tmp w(ar, n("ijka"));
        load(CCOPIO.vmaa(), "ijka", w);
        // Dresses <ij||ka> with t1a: vhpraa under "biaj" is <ba||ij>, and t1a(k,b) turns its
        // virtual index b into the occupied index k.
        c(1.0, t1a, "kb", vhpraa, "biaj", w, "ijka");
        wr1(14, w, "ijka");
    }
    {
        Tmp w(ar, n("IJKA"));
        load(CCOPIO.vmbb(), "IJKA", w);
        c(1.0, t1b, "KB", vhprbb, "BIAJ", w, "IJKA");
        wr1(15, w, "IJKA");
    }
    {
        Tmp w(ar, n("iIjA"));
        load(CCOPIO.vmba(), "iIjA", w);
        c(1.0, t1a, "ja", vhprab, "aiAI", w, "iIjA");
        wr1(16, w, "iIjA");
    }
    // Woooo_aa and Wooov_ba.
    {
        Tmp o(ar, n("ijkl"));
        load(CCOPIO.vhhaa(), "ijkl", o);
        // a and b run freely and meet each pair twice with the same product, hence the factor 0.5.
        c(0.5, vhpraa, "akbl", t2aa, "iabj", o, "ijkl");
        Tmp w(ar, n("klia"));
        rd1(14, w, "klia");
        c(1.0, w, "klia", t1a, "ja", o, "ijkl");
        // The bare integrals are loaded over the dressed block on purpose. The product with record
        // 14 has already brought in t1a(i,b) t1a(j,a) <ba||kl> in full; using the dressed block
        // again for the exchanged term would count that part twice.
        load(CCOPIO.vmaa(), "klja", w);
        c(-1.0, t1a, "ia", w, "klja", o, "ijkl");
        wr1(7, o, "ijkl");
    }
    {
        Tmp w(ar, n("iIaJ"));
        load(CCOPIO.vmab(), "iIaJ", w);
        c(1.0, vhprab, "aiAI", t1b, "JA", w, "iIaJ");
        wr1(17, w, "iIaJ");
    }
    // Z_aa(i,j,k,a).
    {
        Tmp z(ar, n("ijka"));
        load(CCOPIO.vmaa(), "ijka", z);
        {
            Tmp fov(ar, n("kb"));
            rd1(5, fov, "kb");
            c(1.0, fov, "kb", t2aa, "ibaj", z, "ijka");
        }
        {
            Tmp x(ar, n("ijka"));
            {
                Tmp w(ar, n("klib"));
                rd1(14, w, "klib");
                set(1.0, w, "klib", t2aa, "jbal", x, "ijka");
            }
            // x is not antisymmetric in i and j by itself. Subtracting x(i,j,k,a) and adding
            // x(j,i,k,a) puts the missing antisymmetry into z; the two later fillings of x go
            // through the same pair of calls, with the signs reversed for the mixed-spin one.
            add(-1.0, x, "ijka", z, "ijka");
            add(1.0, x, "jika", z, "ijka");
            {
                Tmp w(ar, n("kIiA"));
                rd1(16, w, "kIiA");
                set(1.0, w, "kIiA", t2ab, "jaAI", x, "ijka");
            }
            add(1.0, x, "ijka", z, "ijka");
            add(-1.0, x, "jika", z, "ijka");
            {
                Tmp v(ar, n("ajbk"));
                load(CCOPIO.vhplaa(), "ajbk", v);
                set(1.0, t1a, "ib", v, "ajbk", x, "ijka");
            }
            add(-1.0, x, "ijka", z, "ijka");
            add(1.0, x, "jika", z, "ijka");
        }
        {
            Tmp v(ar, n("cbak"));
            load(CCOPIO.veaa(), "cbak", v);
            Tmp tau(ar, n("ibcj"));
            tau_half(tau, t2aa, t1a, "ibcj", "ib", "jc");
            c(1.0, tau, "ibcj", v, "cbak", z, "ijka");
        }
        {
            Tmp o(ar, n("ijkl"));
            rd1(7, o, "ijkl");
            // Half weight, because doubles_alpha multiplies z by -0.5 t1a and then
            // antisymmetrizes. The term becomes 0.25 t1a(k,a) t1a(l,b) Woooo(i,j,k,l), which is
            // already antisymmetric in both pairs, and its four equal copies add up to 1.
            c(-0.5, o, "ijkl", t1a, "la", z, "ijka");
        }
        wr1(10, z, "ijka");
    }
    // Woooo_bb and Z_bb.
    {
        Tmp o(ar, n("IJKL"));
        load(CCOPIO.vhhbb(), "IJKL", o);
        c(0.5, vhprbb, "AKBL", t2bb, "IABJ", o, "IJKL");
        Tmp w(ar, n("KLIA"));
        rd1(15, w, "KLIA");
        c(1.0, w, "KLIA", t1b, "JA", o, "IJKL");
        // Bare integrals again, for the reason given in the alpha block: the part quadratic in t1b
        // is already complete.
        load(CCOPIO.vmbb(), "KLJA", w);
        c(-1.0, t1b, "IA", w, "KLJA", o, "IJKL");
        wr1(8, o, "IJKL");
    }
    {
        Tmp z(ar, n("IJKA"));
        load(CCOPIO.vmbb(), "IJKA", z);
        {
            Tmp fov(ar, n("KB"));
            rd1(6, fov, "KB");
            c(1.0, fov, "KB", t2bb, "IBAJ", z, "IJKA");
        }
        {
            Tmp x(ar, n("IJKA"));
            {
                Tmp w(ar, n("KLIB"));
                rd1(15, w, "KLIB");
                set(1.0, w, "KLIB", t2bb, "JBAL", x, "IJKA");
            }
            add(-1.0, x, "IJKA", z, "IJKA");
            add(1.0, x, "JIKA", z, "IJKA");
            {
                // The opposite-spin sum runs over the alpha pair (i,a) here, so record 17 takes
                // the place that record 16 has in the alpha block.
                Tmp w(ar, n("iKaI"));
                rd1(17, w, "iKaI");
                set(1.0, w, "iKaI", t2ab, "iaAJ", x, "IJKA");
            }
            add(1.0, x, "IJKA", z, "IJKA");
            add(-1.0, x, "JIKA", z, "IJKA");
            {
                Tmp v(ar, n("AJBK"));
                load(CCOPIO.vhplbb(), "AJBK", v);
                set(1.0, t1b, "IB", v, "AJBK", x, "IJKA");
            }
            add(-1.0, x, "IJKA", z, "IJKA");
            add(1.0, x, "JIKA", z, "IJKA");
        }
        {
            Tmp v(ar, n("CBAK"));
            load(CCOPIO.vebb(), "CBAK", v);
            Tmp tau(ar, n("IBCJ"));
            tau_half(tau, t2bb, t1b, "IBCJ", "IB", "JC");
            c(1.0, tau, "IBCJ", v, "CBAK", z, "IJKA");
        }
        {
            Tmp o(ar, n("IJKL"));
            rd1(8, o, "IJKL");
            c(-0.5, o, "IJKL", t1b, "LA", z, "IJKA");
        }
        wr1(11, z, "IJKA");
    }
    // Woooo_ab(i,I,j,J).
    {
        Tmp o(ar, n("iIjJ"));
        load(CCOPIO.vhhab(), "iIjJ", o);
        // No factor 0.5 in the mixed block: a and A have different spins, so each pair is met
        // once.
        c(1.0, vhprab, "ajAJ", t2ab, "iaAI", o, "iIjJ");
        {
            Tmp w(ar, n("jJiA"));
            rd1(16, w, "jJiA");
            c(1.0, w, "jJiA", t1b, "IA", o, "iIjJ");
        }
        Tmp w(ar, n("jJaI"));
        // Record 16 above carries the t1a t1b product, so this term takes the bare integrals and
        // not record 17, which would add the product a second time.
        load(CCOPIO.vmab(), "jJaI", w);
        c(1.0, t1a, "ia", w, "jJaI", o, "iIjJ");
        wr1(9, o, "iIjJ");
    }
    // Z_ab(i,I,j,A).
    {
        Tmp z(ar, n("iIjA"));
        load(CCOPIO.vmba(), "iIjA", z);
        {
            Tmp w(ar, n("jkia"));
            rd1(14, w, "jkia");
            c(1.0, w, "jkia", t2ab, "kaAI", z, "iIjA");
        }
        {
            Tmp fov(ar, n("ja"));
            rd1(5, fov, "ja");
            c(1.0, fov, "ja", t2ab, "iaAI", z, "iIjA");
        }
        {
            Tmp w(ar, n("jJiB"));
            rd1(16, w, "jJiB");
            c(1.0, w, "jJiB", t2bb, "IABJ", z, "iIjA");
        }
        {
            Tmp w(ar, n("jJaI"));
            rd1(17, w, "jJaI");
            c(-1.0, t2ab, "iaAJ", w, "jJaI", z, "iIjA");
        }
        {
            Tmp v(ar, n("aBjA"));
            load(CCOPIO.veab(), "aBjA", v);
            Tmp tau(ar, n("iaBI"));
            // tau carries t2ab and the t1a t1b product together, so one contraction with the
            // three-virtual integrals covers both.
            tau_ab(tau);
            c(1.0, tau, "iaBI", v, "aBjA", z, "iIjA");
        }
        c(1.0, t1a, "ia", vhprab, "ajAI", z, "iIjA");
        {
            Tmp v(ar, n("AiBj"));
            load(CCOPIO.vhplba(), "AiBj", v);
            c(1.0, t1b, "IB", v, "AiBj", z, "iIjA");
        }
        {
            Tmp o(ar, n("iIjJ"));
            rd1(9, o, "iIjJ");
            // The term t1a(j,a) t1b(J,A) Woooo(i,I,j,J) reaches doubles_mixed by two ways, through
            // this block times t1a and through the next one times t1b. Each gives (-1)(-0.5) =
            // 0.5, so together they count it once.
            c(-0.5, o, "iIjJ", t1b, "JA", z, "iIjA");
        }
        wr1(12, z, "iIjA");
    }
    // Z_ba(i,I,a,J).
    {
        Tmp z(ar, n("iIaJ"));
        load(CCOPIO.vmab(), "iIaJ", z);
        {
            Tmp w(ar, n("JKIA"));
            rd1(15, w, "JKIA");
            c(1.0, w, "JKIA", t2ab, "iaAK", z, "iIaJ");
        }
        {
            Tmp fov(ar, n("JA"));
            rd1(6, fov, "JA");
            c(1.0, fov, "JA", t2ab, "iaAI", z, "iIaJ");
        }
        {
            Tmp w(ar, n("jJbI"));
            rd1(17, w, "jJbI");
            c(1.0, t2aa, "jbai", w, "jJbI", z, "iIaJ");
        }
        {
            Tmp w(ar, n("jJiA"));
            rd1(16, w, "jJiA");
            c(-1.0, w, "jJiA", t2ab, "jaAI", z, "iIaJ");
        }
        {
            Tmp v(ar, n("bAaJ"));
            load(CCOPIO.veba(), "bAaJ", v);
            Tmp tau(ar, n("ibAI"));
            tau_ab(tau);
            c(1.0, v, "bAaJ", tau, "ibAI", z, "iIaJ");
        }
        c(1.0, vhprab, "aiAJ", t1b, "IA", z, "iIaJ");
        {
            Tmp o(ar, n("iIjJ"));
            rd1(9, o, "iIjJ");
            // The other half of the shared t1a t1b Woooo term. If the weight is changed here, the
            // one in the (i,I,j,A) block must change with it.
            c(-0.5, t1a, "ja", o, "iIjJ", z, "iIaJ");
        }
        {
            Tmp v(ar, n("aIbJ"));
            load(CCOPIO.vhplab(), "aIbJ", v);
            c(1.0, t1a, "ib", v, "aIbJ", z, "iIaJ");
        }
        wr1(13, z, "iIaJ");
    }
}

// Sums the right-hand side into r from the old amplitudes, divides by the denominators and writes
// the result to the file. t1a itself is left alone, so the stages that follow still work with the
// old set.
void Ccsd::singles_alpha(int k, double* t1new) {
    double* r = t1new;
    {
        Tmp f5(ar, n("ai"));
        fock(5, f5, "ai");
        padd(L, 1.0, f5, "ai", 0.0, r, "ia");
    }
    c(-1.0, fooa, "ij", t1a, "ja", r, "ia");
    {
        Tmp fov(ar, n("jb"));
        rd1(5, fov, "jb");
        c(-1.0, t2aa, "ibaj", fov, "jb", r, "ia");
    }
    {
        Tmp fov(ar, n("IA"));
        rd1(6, fov, "IA");
        c(1.0, t2ab, "iaAI", fov, "IA", r, "ia");
    }
    {
        Tmp w(ar, n("jkib"));
        rd1(14, w, "jkib");
        // The sum over j and k is free and meets each pair twice, hence 0.5. Record 16 below mixes
        // the spins and enters with full weight.
        c(-0.5, w, "jkib", t2aa, "kbaj", r, "ia");
    }
    {
        Tmp w(ar, n("jIiA"));
        rd1(16, w, "jIiA");
        c(-1.0, w, "jIiA", t2ab, "jaAI", r, "ia");
    }
    {
        Tmp v(ar, n("aibj"));
        load(CCOPIO.vhplaa(), "aibj", v);
        c(-1.0, v, "aibj", t1a, "jb", r, "ia");
    }
    c(1.0, vhprab, "aiAI", t1b, "IA", r, "ia");
    {
        Tmp v(ar, n("bcaj"));
        load(CCOPIO.veaa(), "bcaj", v);
        Tmp tau(ar, n("jbci"));
        tau_half(tau, t2aa, t1a, "jbci", "jb", "ic");
        c(-1.0, v, "bcaj", tau, "jbci", r, "ia");
    }
    {
        Tmp v(ar, n("bAaI"));
        load(CCOPIO.veba(), "bAaI", v);
        Tmp tau(ar, n("ibAI"));
        tau_ab(tau);
        c(1.0, v, "bAaI", tau, "ibAI", r, "ia");
    }
    c(1.0, f3, "ab", t1a, "ib", r, "ia");
    denadd1(noa, nua, r, eoa, eva);
    // Must follow the division, since it compares finished amplitudes, and it needs t1a still to
    // be the set read at the start of the micro-step.
    resnt1a(noa, nua, r, t1a, change);
    {
        Tmp f5(ar, n("ai"));
        fock(5, f5, "ai");
        ecorr += dotp(L, ar, f5, "ai", r, "ia");
        Tmp x(ar, n("ia"));
        set(1.0, vhpraa, "aibj", r, "jb", x, "ia");
        // The energy uses the new amplitudes. The factor 0.5 is there because the double sum meets
        // the pair (i,a), (j,b) in both orders.
        ecorr += 0.5 * dotp(L, ar, x, "ia", r, "ia");
    }
    // Set k takes records 5k+1 to 5k+5 in the order T1a, T1b, T2aa, T2bb, T2ab; for k = 2 these
    // are 11 to 15. Set 0 holds the starting amplitudes.
    wrrle(CCOPIO.itopncc(), 5 * int64_t(k) + 1, s1a, r);
}

void Ccsd::singles_beta(int k, double* t1new) {
    double* r = t1new;
    {
        Tmp f6(ar, n("AI"));
        fock(6, f6, "AI");
        padd(L, 1.0, f6, "AI", 0.0, r, "IA");
    }
    c(-1.0, foob, "IJ", t1b, "JA", r, "IA");
    {
        Tmp fov(ar, n("JB"));
        rd1(6, fov, "JB");
        c(-1.0, t2bb, "IBAJ", fov, "JB", r, "IA");
    }
    {
        Tmp fov(ar, n("ia"));
        rd1(5, fov, "ia");
        c(1.0, t2ab, "iaAI", fov, "ia", r, "IA");
    }
    {
        Tmp w(ar, n("JKIB"));
        rd1(15, w, "JKIB");
        c(-0.5, w, "JKIB", t2bb, "KBAJ", r, "IA");
    }
    {
        Tmp w(ar, n("iJaI"));
        rd1(17, w, "iJaI");
        c(-1.0, t2ab, "iaAJ", w, "iJaI", r, "IA");
    }
    {
        Tmp v(ar, n("AIBJ"));
        load(CCOPIO.vhplbb(), "AIBJ", v);
        c(-1.0, v, "AIBJ", t1b, "JB", r, "IA");
    }
    c(1.0, t1a, "ia", vhprab, "aiAI", r, "IA");
    {
        Tmp v(ar, n("BCAJ"));
        load(CCOPIO.vebb(), "BCAJ", v);
        Tmp tau(ar, n("JBCI"));
        tau_half(tau, t2bb, t1b, "JBCI", "JB", "IC");
        c(-1.0, v, "BCAJ", tau, "JBCI", r, "IA");
    }
    {
        Tmp v(ar, n("aBiA"));
        load(CCOPIO.veab(), "aBiA", v);
        Tmp tau(ar, n("iaBI"));
        tau_ab(tau);
        c(1.0, tau, "iaBI", v, "aBiA", r, "IA");
    }
    c(1.0, t1b, "IB", f4, "AB", r, "IA");
    denadd1(nob, nub, r, eob, evb);
    resnt1a(nob, nub, r, t1b, change);
    {
        Tmp f6(ar, n("AI"));
        fock(6, f6, "AI");
        ecorr += dotp(L, ar, f6, "AI", r, "IA");
        Tmp t1n(ar, n("ia"));
        // The alpha-beta part of the energy needs the new alpha singles, while t1a still holds the
        // old ones and both singles stages are given the same result buffer. They are therefore
        // read from the file, which requires singles_alpha to have run first with the same k.
        rdrle(CCOPIO.itopncc(), 5 * int64_t(k) + 1, s1a, t1n);
        Tmp x(ar, n("ia"));
        set(1.0, vhprab, "aiAI", r, "IA", x, "ia");
        ecorr += dotp(L, ar, x, "ia", t1n, "ia");
        Tmp y(ar, n("IA"));
        set(1.0, vhprbb, "AIBJ", r, "JB", y, "IA");
        ecorr += 0.5 * dotp(L, ar, y, "IA", r, "IA");
    }
    wrrle(CCOPIO.itopncc(), 5 * int64_t(k) + 2, s1b, r);
}

// Gathers the terms that still lack antisymmetry in r, antisymmetrizes once with symetr2, then
// adds the bare integrals and divides. It also leaves ring record 6 on the second intermediate
// file for doubles_mixed.
void Ccsd::doubles_alpha(int k, double* r) {
    std::fill(r, r + s2aa, 0.0);  // X_aa(i,a,b,j)
    c(-0.5, t2aa, "iabk", fooa, "jk", r, "iabj");
    {
        Tmp o(ar, n("ijkl"));
        rd1(7, o, "ijkl");
        // 0.125 is the usual 1/2 for the free pair sum over k and l, times 1/4: the product is
        // already antisymmetric in i,j and in a,b, so the antisymmetrization returns it four
        // times.
        c(0.125, t2aa, "kabl", o, "ijkl", r, "iabj");
    }
    {
        Tmp z(ar, n("ijkb"));
        rd1(10, z, "ijkb");
        c(-0.5, t1a, "ka", z, "ijkb", r, "iabj");
    }
    // The same-spin ring: t2aa(i,c,b,k) W(j,a,c,k), W = -<aj||ck>... + t2aa.<dc||kl>/2 - t1a.<cd||ak>.
    {
        Tmp w(ar, n("jack"));
        {
            Tmp v(ar, n("ajck"));
            load(CCOPIO.vhplaa(), "ajck", v);
            padd(L, -1.0, v, "ajck", 0.0, w, "jack");
        }
        // The term quadratic in t2aa is unchanged when (i,a) and (j,b) trade places, so the
        // antisymmetrization produces it twice; the factor 0.5 makes up for that.
        c(0.5, t2aa, "jdal", vhpraa, "dkcl", w, "jack");
        Tmp v(ar, n("cdak"));
        load(CCOPIO.veaa(), "cdak", v);
        c(-1.0, t1a, "jd", v, "cdak", w, "jack");
        // The same VEAA block: t1a(i,c) <ab||cj>/2 and the virtual-virtual terms.
        c(0.5, t1a, "ic", v, "abcj", r, "iabj");
        Tmp g(ar, n("bc"));
        // A copy, because f3 is read once for the whole run and has to stay the bare Fock block.
        // doubles_mixed builds the same intermediate again as ga, so a change to one set of terms
        // belongs in both.
        veccop(n("bc"), g, f3);
        c(-1.0, v, "dcbk", t1a, "kd", g, "bc");
        {
            Tmp vb(ar, n("cAbI"));
            load(CCOPIO.veba(), "cAbI", vb);
            c(1.0, vb, "cAbI", t1b, "IA", g, "bc");
        }
        c(-0.5, t2aa, "kbdl", vhpraa, "ckdl", g, "bc");
        c(-1.0, t2ab, "kbAI", vhprab, "ckAI", g, "bc");
        // Half weight, since this product is already antisymmetric in i and j and would otherwise
        // be doubled by the antisymmetrization.
        c(0.5, g, "bc", t2aa, "jcai", r, "iabj");
        c(1.0, t2aa, "icbk", w, "jack", r, "iabj");
    }
    // The mixed ring: t2ab(i,a,A,I) W2(j,b,A,I), W2 = Ring_ab - P/2 + t2aa.<cA|kI>,
    // Ring_ab = P + t1a.<bA|cI>... + <bA|jI>, P = t2ab.<BA||JI>.
    {
        Tmp ring(ar, n("jbAI"));
        Tmp p(ar, n("jbAI"));
        set(1.0, t2ab, "jbBJ", vhprbb, "BJAI", p, "jbAI");
        padd(L, 1.0, vhprab, "bjAI", 0.0, ring, "jbAI");
        add(1.0, p, "jbAI", ring, "jbAI");
        {
            Tmp v(ar, n("cAbI"));
            load(CCOPIO.veba(), "cAbI", v);
            c(1.0, t1a, "jc", v, "cAbI", ring, "jbAI");
        }
        // Written with p in full but before the t2aa product is added. doubles_mixed contracts
        // this record with t2bb, and the term made of t2aa, <cA|kI> and t2bb already reaches it
        // through record 5; having it here too would count it twice.
        wrrle(CCOPIO.interm2(), 6, n("jbAI"), ring);
        // p := ring - p/2 + t2aa.<cA|kI>
        padd(L, 1.0, ring, "jbAI", -0.5, p, "jbAI");
        // p now holds the ring with half of the t2ab <BA||JI> part. Its product with t2ab is the
        // same under exchange of (i,a) and (j,b) and comes back twice from the antisymmetrization.
        // The t2aa term has no such symmetry and enters in full.
        c(1.0, t2aa, "jbck", vhprab, "ckAI", p, "jbAI");
        c(1.0, t2ab, "iaAI", p, "jbAI", r, "iabj");
    }
    // The particle-particle ladder with (t2aa/2 + t1a t1a) / 4 over the four-virtual block.
    {
        Tmp t2(ar, n("icjd"));
        padd(L, 0.5, t2aa, "icdj", 0.0, t2, "icjd");
        Tmp lad(ar, n("ijba"));
        std::fill(lad.p(), lad.p() + n("ijba"), 0.0);
        {
            Tmp tau(ar, n("icjd"));
            Tmp wrec(ar, NNMAX.s[6]);
            ccmatmul4p(wrec, t1a, t2, lad, tau, noa, nua, 0);
        }
        // The ladder comes back with both occupied indices first; the letters "ijba" let add sort
        // it into the (i,a,b,j) order of r.
        add(0.25, lad, "ijba", r, "iabj");
    }
    {
        Tmp w(ar, s2aa);
        symetr2(r, noa, nua, w);
    }
    // The integrals are antisymmetric already, so they join after symetr2 with weight 1 and before
    // the division by the denominators.
    add(1.0, vhpraa, "aibj", r, "iabj");
    denadd2(noa, nua, r, eoa, eva);
    resnt2b(noa, nua, r, t2aa, change);
    // The full sum meets each set i < j, a < b four times with equal products, hence 0.25.
    ecorr += 0.25 * dotp(L, ar, vhpraa, "aibj", r, "iabj");
    wrrle(CCOPIO.itopncc(), 5 * int64_t(k) + 3, s2aa, r);
}

// The beta counterpart of doubles_alpha, with the same weights before symetr2. It leaves ring
// record 5 for doubles_mixed.
void Ccsd::doubles_beta(int k, double* r) {
    std::fill(r, r + s2bb, 0.0);  // X_bb(I,A,B,J)
    c(-0.5, t2bb, "IABK", foob, "JK", r, "IABJ");
    {
        Tmp o(ar, n("IJKL"));
        rd1(8, o, "IJKL");
        c(0.125, t2bb, "KABL", o, "IJKL", r, "IABJ");
    }
    {
        Tmp z(ar, n("IJKB"));
        rd1(11, z, "IJKB");
        c(-0.5, t1b, "KA", z, "IJKB", r, "IABJ");
    }
    // The same-spin ring: W(I,B,C,K) t2bb(J,C,A,K).
    {
        Tmp w(ar, n("IBCK"));
        {
            Tmp v(ar, n("BICK"));
            load(CCOPIO.vhplbb(), "BICK", v);
            padd(L, -1.0, v, "BICK", 0.0, w, "IBCK");
        }
        c(0.5, t2bb, "IDBL", vhprbb, "DKCL", w, "IBCK");
        Tmp v(ar, n("CDBK"));
        load(CCOPIO.vebb(), "CDBK", v);
        c(-1.0, t1b, "ID", v, "CDBK", w, "IBCK");
        c(0.5, t1b, "IC", v, "ABCJ", r, "IABJ");
        Tmp g(ar, n("BC"));
        // Copied for the same reason as f3 in the alpha stage: f4 must survive unchanged into the
        // next micro-step.
        veccop(n("BC"), g, f4);
        c(-1.0, v, "DCBK", t1b, "KD", g, "BC");
        {
            Tmp va(ar, n("aCiB"));
            load(CCOPIO.veab(), "aCiB", va);
            c(1.0, va, "aCiB", t1a, "ia", g, "BC");
        }
        c(-0.5, vhprbb, "DKCL", t2bb, "KDBL", g, "BC");
        c(-1.0, vhprab, "aiCK", t2ab, "iaBK", g, "BC");
        c(0.5, g, "BC", t2bb, "JCAI", r, "IABJ");
        c(1.0, w, "IBCK", t2bb, "JCAK", r, "IABJ");
    }
    // The mixed ring: t2ab(i,a,A,I) (Ring_ba(B,J,a,i) - P/2), P = t2ab.<ba||ji>.
    {
        Tmp ring(ar, n("BJai"));
        Tmp p(ar, n("BJai"));
        set(1.0, t2ab, "jbBJ", vhpraa, "bjai", p, "BJai");
        padd(L, 1.0, vhprab, "aiBJ", 0.0, ring, "BJai");
        add(1.0, p, "BJai", ring, "BJai");
        // This stage puts the t2bb term into the ring before writing it, unlike doubles_alpha with
        // its t2aa term. That makes record 5 the single carrier of the product of t2aa, the mixed
        // integrals and t2bb.
        c(1.0, t2bb, "KCBJ", vhprab, "aiCK", ring, "BJai");
        {
            Tmp v(ar, n("aCiB"));
            load(CCOPIO.veab(), "aCiB", v);
            c(1.0, t1b, "JC", v, "aCiB", ring, "BJai");
        }
        wrrle(CCOPIO.interm2(), 5, n("BJai"), ring);
        // ring contains p in full, so taking away p/2 leaves the half that the antisymmetrization
        // will double. The record on the file keeps the full weight, which the mixed equations
        // need.
        padd(L, 1.0, ring, "BJai", -0.5, p, "BJai");
        c(1.0, t2ab, "iaAI", p, "BJai", r, "IABJ");
    }
    {
        Tmp t2(ar, n("ICJD"));
        padd(L, 0.5, t2bb, "ICDJ", 0.0, t2, "ICJD");
        Tmp lad(ar, n("IJBA"));
        std::fill(lad.p(), lad.p() + n("IJBA"), 0.0);
        {
            Tmp tau(ar, n("ICJD"));
            Tmp wrec(ar, NNMAX.s[6]);
            ccmatmul4p(wrec, t1b, t2, lad, tau, nob, nub, nua);
        }
        add(0.25, lad, "IJBA", r, "IABJ");
    }
    {
        Tmp w(ar, s2bb);
        symetr2(r, nob, nub, w);
    }
    add(1.0, vhprbb, "AIBJ", r, "IABJ");
    denadd2(nob, nub, r, eob, evb);
    resnt2b(nob, nub, r, t2bb, change);
    ecorr += 0.25 * dotp(L, ar, vhprbb, "AIBJ", r, "IABJ");
    wrrle(CCOPIO.itopncc(), 5 * int64_t(k) + 4, s2bb, r);
}

// The alpha-beta block has no antisymmetry to restore, so there is no symetr2 step and each term
// enters with its full weight. Needs the Woooo and Z records of twobody and both ring records, so
// it runs after the two same-spin stages.
void Ccsd::doubles_mixed(int k, double* r) {
    // R2ab(i,a,A,I).
    padd(L, 1.0, vhprab, "aiAI", 0.0, r, "iaAI");
    c(-1.0, t2ab, "jaAI", fooa, "ij", r, "iaAI");
    c(-1.0, t2ab, "iaAJ", foob, "IJ", r, "iaAI");
    {
        Tmp z(ar, n("iIjA"));
        rd1(12, z, "iIjA");
        c(-1.0, t1a, "ja", z, "iIjA", r, "iaAI");
    }
    {
        Tmp z(ar, n("iIaJ"));
        rd1(13, z, "iIaJ");
        c(-1.0, z, "iIaJ", t1b, "JA", r, "iaAI");
    }
    {
        Tmp o(ar, n("iIjJ"));
        rd1(9, o, "iIjJ");
        c(1.0, t2ab, "jaAJ", o, "iIjJ", r, "iaAI");
    }
    // Virtual-virtual intermediates of each spin.
    {
        Tmp ga(ar, n("ab"));
        // f3 and f4 are copied before the dressing terms are added, since both are needed bare in
        // later micro-steps.
        veccop(n("ab"), ga, f3);
        c(-0.5, t2aa, "jack", vhpraa, "bjck", ga, "ab");
        c(-1.0, t2ab, "jaBJ", vhprab, "bjBJ", ga, "ab");
        {
            Tmp v(ar, n("bBaJ"));
            load(CCOPIO.veba(), "bBaJ", v);
            c(1.0, v, "bBaJ", t1b, "JB", ga, "ab");
        }
        Tmp gb(ar, n("AB"));
        veccop(n("AB"), gb, f4);
        c(-0.5, vhprbb, "CJBK", t2bb, "JCAK", gb, "AB");
        c(-1.0, vhprab, "bjBJ", t2ab, "jbAJ", gb, "AB");
        {
            Tmp v(ar, n("bBjA"));
            // One load serves two products. The letters name positions only, so the block read as
            // <bB|jA> for gb is used again as <aA|iB> below.
            load(CCOPIO.veab(), "bBjA", v);
            c(1.0, t1a, "jb", v, "bBjA", gb, "AB");
            // t1b(I,B) <aA|iB>
            c(1.0, t1b, "IB", v, "aAiB", r, "iaAI");
        }
        {
            Tmp v(ar, n("CBAJ"));
            load(CCOPIO.vebb(), "CBAJ", v);
            c(-1.0, v, "CBAJ", t1b, "JC", gb, "AB");
            // The beta ring of pattern (A,I,C,J) t2ab(i,a,C,J): -<AJ||CI>-type and t1b.<CB||AJ>.
            Tmp w(ar, n("AICJ"));
            {
                Tmp u(ar, n("AICJ"));
                load(CCOPIO.vhplbb(), "AICJ", u);
                padd(L, -1.0, u, "AICJ", 0.0, w, "AICJ");
            }
            c(-1.0, t1b, "IB", v, "CBAJ", w, "AICJ");
            // The product of t2ab, <bC|jJ> and t2ab enters through this beta ring alone. The alpha
            // ring further down has no such term, because it would give the same product again.
            c(1.0, vhprab, "bjCJ", t2ab, "jbAI", w, "AICJ");
            c(1.0, w, "AICJ", t2ab, "iaCJ", r, "iaAI");
        }
        {
            Tmp v(ar, n("bcaj"));
            load(CCOPIO.veaa(), "bcaj", v);
            c(-1.0, v, "cbaj", t1a, "jc", ga, "ab");
            // The alpha ring of pattern (a,i,b,j) t2ab(j,b,A,I).
            Tmp w(ar, n("aibj"));
            {
                Tmp u(ar, n("aibj"));
                load(CCOPIO.vhplaa(), "aibj", u);
                padd(L, -1.0, u, "aibj", 0.0, w, "aibj");
            }
            // The same integrals as in the ga term above, with the first two letters exchanged:
            // there t1a closes the sum over j and c, here it replaces the virtual index c by i.
            c(-1.0, v, "bcaj", t1a, "ic", w, "aibj");
            c(1.0, w, "aibj", t2ab, "jbAI", r, "iaAI");
        }
        c(1.0, ga, "ab", t2ab, "ibAI", r, "iaAI");
        c(1.0, t2ab, "iaBI", gb, "AB", r, "iaAI");
    }
    // The ring intermediates of the same-spin stages.
    {
        Tmp ring(ar, n("AIbj"));
        // Stored by doubles_beta as (B,J,a,i) and read here as (A,I,b,j), which is the same order
        // under other names. The second record has the same number of elements, so the one buffer
        // serves both.
        rdrle(CCOPIO.interm2(), 5, n("AIbj"), ring);
        c(1.0, t2aa, "iabj", ring, "AIbj", r, "iaAI");
        rdrle(CCOPIO.interm2(), 6, n("iaBJ"), ring);
        c(1.0, t2bb, "IABJ", ring, "iaBJ", r, "iaAI");
    }
    // The crossed rings: W(A,i,B,j) t2ab(j,a,B,I) and W(a,I,b,J) t2ab(i,b,A,J).
    {
        Tmp w(ar, n("AiBj"));
        {
            Tmp u(ar, n("AiBj"));
            load(CCOPIO.vhplba(), "AiBj", u);
            padd(L, -1.0, u, "AiBj", 0.0, w, "AiBj");
        }
        {
            Tmp v(ar, n("bBjA"));
            load(CCOPIO.veab(), "bBjA", v);
            c(-1.0, t1a, "ib", v, "bBjA", w, "AiBj");
        }
        // The term quadratic in t2ab is placed in this crossed ring only. The (a,I,b,J) ring below
        // leaves it out, since its product with t2ab would be the same contribution.
        c(1.0, t2ab, "ibAJ", vhprab, "bjBJ", w, "AiBj");
        c(1.0, w, "AiBj", t2ab, "jaBI", r, "iaAI");
    }
    {
        Tmp w(ar, n("aIbJ"));
        {
            Tmp u(ar, n("aIbJ"));
            load(CCOPIO.vhplab(), "aIbJ", u);
            padd(L, -1.0, u, "aIbJ", 0.0, w, "aIbJ");
        }
        Tmp v(ar, n("bBaJ"));
        load(CCOPIO.veba(), "bBaJ", v);
        c(-1.0, t1b, "IB", v, "bBaJ", w, "aIbJ");
        c(1.0, w, "aIbJ", t2ab, "ibAJ", r, "iaAI");
        // <aA|bI> t1a(i,b)
        c(1.0, v, "aAbI", t1a, "ib", r, "iaAI");
    }
    // The alpha-beta ladder.
    {
        Tmp t2(ar, n("iaIA"));
        // The ladder routine is given the occupied and virtual indices in the order (i,a,I,A), so
        // the two beta indices are exchanged first.
        padd(L, 1.0, t2ab, "iaAI", 0.0, t2, "iaIA");
        Tmp lad(ar, n("aAiI"));
        std::fill(lad.p(), lad.p() + n("aAiI"), 0.0);
        {
            Tmp tau(ar, n("iaIA"));
            Tmp wrec(ar, NNMAX.s[6]);
            ccmatmul4pab(wrec, t1a, t1b, t2, tau, lad, noa, nob, nua, nub);
        }
        add(1.0, lad, "aAiI", r, "iaAI");
    }
    denadab(noa, nua, nub, nob, r, eoa, eob, eva, evb);
    // r and t2ab have the same layout, so the flat sum of resnt1a does, with the two products
    // supplying just the total length. Each mixed amplitude is independent and counts once.
    resnt1a(noa * nua, nub * nob, r, t2ab, change);
    // Full weight, since no alpha-beta amplitude is repeated in the sum. After this ecorr holds
    // the complete energy of the micro-step.
    ecorr += dotp(L, ar, vhprab, "aiAI", r, "iaAI");
    wrrle(CCOPIO.itopncc(), 5 * int64_t(k) + 5, s2ab, r);
}

}  // namespace

// Runs up to maxcc macro-steps of kmicro micro-steps, with an extrapolation after each macro-step.
// Returns only on convergence and otherwise ends in abrt. The slots of w and the sizes in NNMAX
// must belong to the same layout.
void open_ccsd(int noa, int nua, int nob, int nub, const OpenCcsdWork& w, const double* eoa, const double* eva,
               const double* eob, const double* evb) {
    const int iw = IOFILE.iw;
    fwrite(iw, "(/,6X,'BEGINNING OPEN SHELL CCSD ITERATIONS')");
    double thresh = 1.0;
    // Makes the threshold 10 to the power -iconv: iconv = 7 gives about 1e-7, and iconv = 0 leaves
    // it at 1.
    for (int k = 0; k < CCINFO.iconv; ++k) thresh *= 0.1;
    const int kmicro = CCOPIN.kmicro, maxcc = CCINFO.maxcc, ncore = CCOPIN.ncore;

    Ccsd s(noa, nua, nob, nub);
    s.eoa = eoa, s.eva = eva, s.eob = eob, s.evb = evb;
    s.t1a = w.w[1], s.t1b = w.w[3], s.t2aa = w.w[7], s.t2bb = w.w[8], s.t2ab = w.w[9];
    s.vhprbb = w.w[12], s.vhpraa = w.w[13], s.vhprab = w.w[14];
    s.fooa = w.w[18], s.foob = w.w[19], s.f3 = w.w[20], s.f4 = w.w[21];
    const auto& m = NNMAX.s;
    // The length spans slots 4, 5 and 6, which open_ccsd_layout places back to back, as the next
    // one spans 10 and 11. A change of slot order or size there has to be carried over to these
    // sums.
    s.ar.add(w.w[4], m[5] + 2 * m[4]);
    s.ar.add(w.w[10], 2 * m[8]);
    s.ar.add(w.w[15], m[8] + m[7] + m[1]);
    s.ar.add(w.w[22], m[4] + m[6]);
    s.ar.add(w.w[2], m[1]);

    const int it = CCOPIO.itopncc(), amp = CCOPIO.amprocc();
    const int64_t len[5] = {s.s1a, s.s1b, s.s2aa, s.s2bb, s.s2ab};
    // These three blocks and the virtual Fock blocks stay in memory for the whole run; the larger
    // integral files are loaded again by each stage that needs them.
    s.load(CCOPIO.vhpraa(), "aibj", s.vhpraa);
    s.load(CCOPIO.vhprbb(), "AIBJ", s.vhprbb);
    s.load(CCOPIO.vhprab(), "aiAI", s.vhprab);
    s.fock(3, s.f3, "ab");
    s.fock(4, s.f4, "AB");

    // Starting amplitudes: the saved set, or the first-order amplitudes.
    double* const amps[5] = {s.t1a, s.t1b, s.t2aa, s.t2bb, s.t2ab};
    // A restart takes the five blocks from the file that is also written at convergence, in the
    // order T1a, T1b, T2aa, T2bb, T2ab. The sizes must match those of the run that saved them.
    if (CCOPIN.krest != 0) {
        for (int b = 0; b < 5; ++b) rdrle(amp, b + 1, len[b], amps[b]);
    } else {
        // t2aa serves as scratch for the Fock blocks, which come as (a,i) and must be turned to
        // (i,a). Its own starting values are set further down, after both singles blocks are done.
        s.fock(5, s.t2aa, "ai");
        padd(s.L, 1.0, s.t2aa, "ai", 0.0, s.t1a, "ia");
        denadd1(noa, nua, s.t1a, eoa, eva);
        s.fock(6, s.t2aa, "AI");
        padd(s.L, 1.0, s.t2aa, "AI", 0.0, s.t1b, "IA");
        denadd1(nob, nub, s.t1b, eob, evb);
        padd(s.L, 1.0, s.vhpraa, "aibj", 0.0, s.t2aa, "iabj");
        denadd2(noa, nua, s.t2aa, eoa, eva);
        padd(s.L, 1.0, s.vhprbb, "AIBJ", 0.0, s.t2bb, "IABJ");
        denadd2(nob, nub, s.t2bb, eob, evb);
        padd(s.L, 1.0, s.vhprab, "aiAI", 0.0, s.t2ab, "iaAI");
        denadab(noa, nua, nub, nob, s.t2ab, eoa, eob, eva, evb);
    }
    // Stores the starting amplitudes as set 0, records 1 to 5, where the first micro-step looks
    // for them.
    for (int b = 0; b < 5; ++b) wrrle(it, b + 1, len[b], amps[b]);

    int n = 0;
    for (int macro = 1; macro <= maxcc; ++macro) {
        for (int k = 1; k <= kmicro; ++k) {
            ++n;
            s.ecorr = 0;
            s.change = 0;
            // The stages put their new amplitudes on the file and leave these arrays as they were,
            // so each micro-step begins by reading set k-1. At k = 1 that is set 0.
            for (int b = 0; b < 5; ++b) rdrle(it, 5 * int64_t(k - 1) + b + 1, len[b], amps[b]);
            // The order of these calls is fixed: twobody reads the Fov records of onebody,
            // singles_beta reads the new alpha singles from the file, and doubles_mixed reads the
            // ring records of both same-spin doubles stages.
            s.onebody();
            s.twobody();
            s.singles_alpha(k, w.w[2]);
            s.singles_beta(k, w.w[2]);
            s.doubles_alpha(k, w.w[22]);
            s.doubles_beta(k, w.w[22]);
            s.doubles_mixed(k, w.w[22]);
            CCENGY.ecorr = s.ecorr;
            // The root of the summed squared changes over independent amplitudes. Convergence is
            // judged by this number, not by the change in energy.
            const double norm = std::sqrt(s.change);
            fwrite(iw, "(1X,'ITERATION:',I4,'  CCSD CORR E=',F15.10,'  CONV:',F15.9)", n, s.ecorr, norm);
            flshbf(iw);
            if (n == maxcc) {
                fwrite(iw, "(/,5X,'THE CCSD ITERATIONS DID NOT CONVERGE')");
                abrt();
            }
            if (thresh > norm) {
                fwrite(iw, "(/,5X,'THE CCSD ITERATIONS HAVE CONVERGED',/,5X,'CCSD CORRELATION ENERGY:',F15.10,/)",
                       s.ecorr);
                fwrite(iw, "(1X,'THE LARGEST T1 AND T2 AMPLITUDES ARE')");
                for (int b = 0; b < 5; ++b) {
                    // The converged set k is on the file, while the arrays in memory still hold
                    // set k-1. Each block goes through one buffer to be printed and then saved for
                    // a later restart.
                    rdrle(it, 5 * int64_t(k) + b + 1, len[b], w.w[22]);
                    if (b == 0) prt1a(noa, nua, w.w[22], ncore);
                    if (b == 1) prt1b(nob, nub, w.w[22], ncore);
                    if (b == 2) prt2aa(noa, nua, w.w[22], ncore);
                    if (b == 3) prt2bb(nob, nub, w.w[22], ncore);
                    if (b == 4) prt2ab(noa, nua, nob, nub, w.w[22], ncore);
                    wrrle(amp, b + 1, len[b], w.w[22]);
                }
                fwrite(iw,
                       "(/,25X,'SUMMARY OF CCSD RESULTS',/,/,5X,'REFERENCE ENERGY:',F20.10,/,10X,'CCSD ENERGY:',"
                       "F20.10,3X,'CORR. E=',F15.10,/,/)",
                       CCENGY.eref, CCENGY.eref + s.ecorr, s.ecorr);
                return;
            }
        }
        int nk = kmicro;
        opendiis(noa, nob, nua, nub, w.w[1], w.w[7], w.w[3], w.w[8], w.w[2], w.w[22], w.w[9], w.w[24], w.w[25], w.ipvt,
                 nk);
        fwrite(iw, "(6X,'DOING DIIS EXTRAPOLATION (DIM.OF THE SPACE=',I3,')')", kmicro);
        const double* ext[5] = {w.w[3], w.w[1], w.w[8], w.w[7], w.w[9]};
        for (int b = 0; b < 5; ++b) wrrle(amp, b + 1, len[b], ext[b]);
    }
    fwrite(iw, "(/,5X,'THE CCSD ITERATIONS DID NOT CONVERGE')");
    abrt();
}

}  // namespace korvid
