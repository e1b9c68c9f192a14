// The closed-shell coupled-cluster work files, the Fock blocks of the correlated orbitals and the
// sort of the transformed integrals into CCINTS, one record per class and fixed index.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccladder.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {
bool check_run() { return RUNOPT.exetyp == "CHECK"; }
}  // namespace

// Resets CCFILE to its default values, then opens the work files with sizes in words built from
// the orbital counts. It has to run before ccfock and srting, which write their records to
// CCFILE.ints.
void cc_open_files(int no, int nu, int ieom) {
    CCFILE = Ccfile{};
    const int64_t o = no, u = nu;
    // An entry is taken as an integer of 8 / nwdvar bytes plus an 8-byte real, and the division by
    // 8 turns bytes into words. With nwdvar = 2 an entry has 12 bytes, so chunk = 1000 gives 1500
    // words.
    const int64_t rest = ((8 / MACHIN.nwdvar) + 8) * int64_t(CCFILE.chunk) / 8;
    cc_open(CCFILE.rest, rest, "CCREST");
    cc_open(CCFILE.diis, o * o * u * u + o * u, "CCDIIS");
    cc_open(CCFILE.ints, u * u * u, "CCINTS");
    cc_open(CCFILE.t1amp, o * u, "CCT1AMP");
    cc_open(CCFILE.t2amp, o * o * u * u, "CCT2AMP");
    cc_open(CCFILE.t3amp, u * u * u, "CCT3AMP");
    cc_open(CCFILE.vm, o * o * o * u, "CCVM");
    cc_open(CCFILE.ve, u * u * u, "CCVE");
    // Unit 85 is opened only for a non-zero ieom or quad. For no = 5 and nu = 20 its size is o^4 =
    // 625 words, the larger of 400 and 625.
    if (ieom != 0 || QUADRUPLE.quad != 0) cc_open(85, std::max(u * u, o * o * o * o), "EOMHHHH");
}

// Reads the AO Fock matrix and the orbital vectors, transforms the matrix into the packed triangle
// fmo and copies the blocks out of it. In fmo the occupied orbitals come first and virtual a sits
// at no + a.
void ccfock(int unit, double* fao, double* fmo, double* vec, double* foo, double* fvv, double* fov, double* work,
            double* eocc, double* evir, int nbf, int64_t l2, int nact, int64_t lact, int no, int nu, int ncore) {
    (void)lact;
    daread(IOFILE.idaf, IOFILE.dir(), fao, l2, 14, 0);
    daread(IOFILE.idaf, IOFILE.dir(), vec, int64_t(nbf) * nbf, 15, 0);
    // Skipping ncore columns of vec leaves the core out, so orbital 1 of fmo is column ncore + 1
    // of vec.
    tftri(fmo, fao, vec + int64_t(nbf) * ncore, work, nact, nbf, nbf);
    // The swap makes either index order valid. For f(2, 3) it gives p = 3, q = 2 and the offset 3
    // * 2 / 2 + 2 - 1 = 4.
    auto f = [&](int p, int q) {  // 1-based, packed lower triangle
        if (p < q) std::swap(p, q);
        return fmo[int64_t(p) * (p - 1) / 2 + q - 1];
    };
    // The diagonal goes to eocc and evir, which srting later uses in its denominators; foo and fvv
    // hold zeros there, so their readers must take the diagonal from the two energy arrays.
    for (int i = 1; i <= no; ++i) eocc[i - 1] = f(i, i);
    for (int a = 1; a <= nu; ++a) evir[a - 1] = f(no + a, no + a);
    for (int j = 1; j <= no; ++j)
        for (int i = 1; i <= no; ++i) foo[(i - 1) + int64_t(no) * (j - 1)] = i == j ? 0.0 : f(i, j);
    for (int b = 1; b <= nu; ++b)
        for (int a = 1; a <= nu; ++a) fvv[(a - 1) + int64_t(nu) * (b - 1)] = a == b ? 0.0 : f(no + a, no + b);
    for (int a = 1; a <= nu; ++a)
        for (int i = 1; i <= no; ++i) fov[(i - 1) + int64_t(no) * (a - 1)] = f(no + a, i);
    // The Fock blocks follow the integral records of srting, which end at 5 no + 2 nu. For no = 5
    // and nu = 10 the (ab|cd) records are 36 to 45 and the Fock blocks 46 to 48.
    const int64_t base = 5 * int64_t(no) + 2 * int64_t(nu);
    wccfl(unit, base + 1, int64_t(no) * no, foo);
    wccfl(unit, base + 2, int64_t(nu) * nu, fvv);
    wccfl(unit, base + 3, int64_t(no) * nu, fov);
}

namespace {

// Reads the transformed-integral file once: fn(p, q, r, s, value) for every integral.
template <class Fn>
void integral_pass(int iunit, double* values, int32_t* labels, int64_t nintmx, Fn fn) {
    seqrew(iunit);
    if (PAR.maswrk) seqadv(iunit);
    const int labsiz = PCKLAB.labsiz;
    for (;;) {
        int32_t count = 0;
        pread(iunit, values, labels, count, nintmx);
        // A zero count ends the pass at once. A negative one marks the last buffer, whose
        // integrals are still delivered: -40 hands 40 integrals to fn and then leaves the loop.
        if (count == 0) break;
        // Widening before std::abs keeps the most negative 32-bit count from overflowing.
        const int64_t n = std::abs(int64_t(count));
        if (n > nintmx) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "CONFUSION WITH INTEGRALS IN -SRTING-");
            abrt();
        }
        for (int64_t e = 0; e < n; ++e) {
            int p, q, r, s;
            unpack_label(labels, e, labsiz, p, q, r, s);
            fn(p, q, r, s, values[e]);
        }
        if (count < 0) break;
    }
}

}  // namespace

// Sorts by reading the integral file several times, since the classes do not share memory at once.
// The caller lays w3 and w4 over the arrays of pass 1, so the records of pass 1 must be written
// before w3 is cleared. eocc and evir must already be set by ccfock.
void srting(int iunit, double* values, int32_t* labels, int64_t nintmx, int no, int nu, int kmax, double* voooo,
            double* vooov, double* w1, double* w2, double* wrec, double* w3, double* w4, double* w5, const double* eocc,
            const double* evir) {
    const int64_t o = no, u = nu;
    const int64_t o2 = o * o, o3 = o2 * o, u2 = u * u, u3 = u2 * u;
    const int ints = CCFILE.ints;
    int64_t nijkl = 0, najkl = 0, nabij = 0, niabj = 0, nabci = 0, nabcd = 0;
    int passes = 0;

    // Pass 1: every class with at most two virtual indices.
    std::fill(voooo, voooo + o2 * o2, 0.0);
    std::fill(vooov, vooov + o3 * u, 0.0);
    std::fill(w1, w1 + o2 * u2, 0.0);
    std::fill(w2, w2 + o2 * u2, 0.0);
    auto V4 = [&](int64_t i, int64_t j, int64_t k, int64_t l) -> double& {
        return voooo[i + o * (j + o * (k + o * l))];
    };
    integral_pass(iunit, values, labels, nintmx, [&](int p, int q, int r, int s, double x) {
        // The class tests rely on labels with p >= q, r >= s and r >= p, so that r is the highest
        // index. An occupied r then means four occupied indices, and a virtual p implies a virtual
        // r.
        if (r <= no) {
            ++nijkl;
            const int64_t i = p - 1, j = q - 1, k = r - 1, l = s - 1;
            // An integral is expected once in the file, so its eight index permutations are filled
            // here. Plain assignment makes coinciding positions harmless, as for i = j, where
            // adding would count the value twice.
            V4(i, j, k, l) = V4(j, i, k, l) = V4(i, j, l, k) = V4(j, i, l, k) = x;
            V4(k, l, i, j) = V4(l, k, i, j) = V4(k, l, j, i) = V4(l, k, j, i) = x;
        } else if (p > no) {
            if (q <= no && s <= no) {
                // (ai|bj): w1(i,a,b,j) and w1(j,b,a,i)
                ++niabj;
                const int64_t a = p - no - 1, i = q - 1, b = r - no - 1, j = s - 1;
                w1[i + o * (a + u * (b + u * j))] = x;
                w1[j + o * (b + u * (a + u * i))] = x;
            } else if (q <= no || s <= no) {
                // The (ab|ci) integrals are just counted here; pass 2 stores them, because their
                // array takes the words that w1 and w2 still occupy.
                ++nabci;
            }
        } else if (s > no) {
            // (ij|ab): w2(a,b,i,j) in the four orderings
            ++nabij;
            const int64_t i = p - 1, j = q - 1, a = r - no - 1, b = s - no - 1;
            w2[a + u * (b + u * (i + o * j))] = x;
            w2[b + u * (a + u * (i + o * j))] = x;
            w2[a + u * (b + u * (j + o * i))] = x;
            w2[b + u * (a + u * (j + o * i))] = x;
        } else {
            // (jk|la): vooov(a,j,k,l) and vooov(a,k,j,l)
            ++najkl;
            const int64_t j = p - 1, k = q - 1, a = r - no - 1, l = s - 1;
            vooov[a + u * (j + o * (k + o * l))] = x;
            vooov[a + u * (k + o * (j + o * l))] = x;
        }
    });
    ++passes;
    // wrec (one record of nu^2 no words) holds the record being written.
    for (int64_t j = 0; j < o; ++j) {
        wccfl(ints, 2 * o + j + 1, u2 * o, w2 + u2 * o * j);
        // w1(i,b,a,j) is (bi|aj), so the copy puts the virtual pair first and i last, the index
        // order of the w2 records.
        for (int64_t i = 0; i < o; ++i)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) wrec[a + u * b + u2 * i] = w1[i + o * (b + u * (a + u * j))];
        wccfl(ints, o + j + 1, u2 * o, wrec);
        // The division is done in place, so the undivided record has to be on file before this
        // loop starts.
        for (int64_t i = 0; i < o; ++i)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) wrec[a + u * b + u2 * i] /= eocc[i] + eocc[j] - evir[a] - evir[b];
        wccfl(ints, j + 1, u2 * o, wrec);
    }
    // The virtual index runs fastest in vooov, so the o^3 words of one a lie nu apart and are
    // gathered into w5 to form a contiguous record.
    for (int64_t a = 0; a < u; ++a) {
        for (int64_t jkl = 0; jkl < o3; ++jkl) w5[jkl] = vooov[a + u * jkl];
        wccfl(ints, 4 * o + a + 1, o3, w5);
    }
    // The array is reordered in place before the gather below, so the records carry the index
    // order that mtrans leaves.
    mtrans(voooo, no, 7);
    for (int64_t i = 0; i < o; ++i) {
        for (int64_t jkl = 0; jkl < o3; ++jkl) w5[jkl] = voooo[i + o * jkl];
        wccfl(ints, 4 * o + u + i + 1, o3, w5);
    }

    // Pass 2: (ab|ci) in both orderings of the virtual pair of one charge cloud.
    std::fill(w3, w3 + u3 * o, 0.0);
    integral_pass(iunit, values, labels, nintmx, [&](int p, int q, int r, int s, double x) {
        if (r <= no || p <= no) return;
        const bool qv = q > no, sv = s > no;
        // With p and r virtual, exactly one of q and s must be virtual for this class; two give
        // (ab|cd) and none gives (ai|bj).
        if (qv == sv) return;
        int64_t a, b, c, i;
        if (qv) {
            a = p - no - 1, b = q - no - 1, c = r - no - 1, i = s - 1;  // (ab|ci)
        } else {
            a = r - no - 1, b = s - no - 1, c = p - no - 1, i = q - 1;  // (ci|ab) = (ab|ci)
        }
        w3[a + u * (b + u * (c + u * i))] = x;
        w3[b + u * (a + u * (c + u * i))] = x;
    });
    ++passes;
    for (int64_t i = 0; i < o; ++i) wccfl(ints, 3 * o + i + 1, u3, w3 + u3 * i);

    // Passes 3 on: (ab|cd) for a batch of first indices at a time. When one batch holds every
    // first index, the integrals go into a symmetric matrix over the pairs a >= b and c >= d (a
    // quarter of the words), which the records are written from and which stays for their readers.
    if (kmax >= nu && nu > 0) {
        VvvvMatrix sq;
        sq.make(nu, cc_virtual_reps(CCPAR.ncore, no, nu));
        // Maps an unordered pair to its place in a 0-based packed triangle: (3,1) and (1,3) both
        // give 3 * 4 / 2 + 1 = 7.
        auto pair = [](int64_t x, int64_t y) { return x >= y ? x * (x + 1) / 2 + y : y * (y + 1) / 2 + x; };
        integral_pass(iunit, values, labels, nintmx, [&](int p, int q, int r, int s, double x) {
            if (p <= no || q <= no || r <= no || s <= no) return;
            ++nabcd;
            sq.put(pair(p - no - 1, q - no - 1), pair(r - no - 1, s - no - 1), x);
        });
        ++passes;
        // The matrix is handed over by move, so sq must not be used after this call.
        cc_vvvv_keep(no, nu, std::move(sq));
        // Most runs read the records only through rdvvvv, from the matrix: they are written when
        // a reader of the file asks for them.
        cc_vvvv_defer_records(no, nu);
    }
    // Each batch costs one full read of the file. With nu = 10 and kmax = 4 the batches are 1-4,
    // 5-8 and 9-10, the last with nb = 2.
    for (int first = 1; kmax < nu && first <= nu; first += kmax) {
        const int last = std::min(nu, first + kmax - 1);
        const int64_t f0 = first - 1, nb = last - first + 1;
        // Integrals absent from the file must read as zero, and w3 still holds the previous batch
        // or pass 2.
        std::fill(w3, w3 + u3 * nb, 0.0);
        // Later batches meet the same integrals again, so counting in the first alone keeps nabcd
        // from being multiplied by the number of batches.
        const bool counting = first == 1;
        integral_pass(iunit, values, labels, nintmx, [&](int p, int q, int r, int s, double x) {
            if (p <= no || q <= no || r <= no || s <= no) return;
            if (counting) ++nabcd;
            const int64_t a = p - no - 1, b = q - no - 1, c = r - no - 1, d = s - no - 1;
            // Any of the four indices can fall into the batch, so all eight permutations are
            // offered and those whose first index w lies outside it are dropped.
            auto put = [&](int64_t w, int64_t x1, int64_t y1, int64_t z1) {
                if (w >= f0 && w < f0 + nb) w3[(w - f0) + nb * (x1 + u * (y1 + u * z1))] = x;
            };
            put(a, b, c, d), put(b, a, c, d), put(a, b, d, c), put(b, a, d, c);
            put(c, d, a, b), put(d, c, a, b), put(c, d, b, a), put(d, c, b, a);
        });
        ++passes;
        // w3(a,b,c,d) with the batch index first: gather each a into one record.
        for (int64_t a = 0; a < nb; ++a) {
            // The stride is nb, not kmax, because the last batch may be shorter.
            for (int64_t bcd = 0; bcd < u3; ++bcd) w4[bcd] = w3[a + nb * bcd];
            wccfl(ints, 5 * o + u + f0 + a + 1, u3, w4);
        }
    }
    seqrew(iunit);

    if (PAR.maswrk) {
        const int64_t total = nijkl + najkl + nabij + niabj + nabci + nabcd;
        fwrite(IOFILE.iw, "(1X,I12,' NON-ZERO TRANSFORMED 2E- INTEGRALS WERE',' SORTED INTO FILE',I3,':')", total,
               ints);
        fwrite(IOFILE.iw, "(1X,I12,' [IJ|KL] TYPE,',I12,' [AJ|KL] TYPE,')", nijkl, najkl);
        fwrite(IOFILE.iw, "(1X,I12,' [AB|IJ] TYPE,',I12,' [IA|BJ] TYPE,')", nabij, niabj);
        fwrite(IOFILE.iw, "(1X,I12,' [AB|CI] TYPE,',I12,' [AB|CD] TYPE.')", nabci, nabcd);
        fwrite(IOFILE.iw, "(1X,'TRANSFORMED INTEGRAL FILE',I3,' WAS READ',I5,' TIMES.')", iunit, passes);
    }
}

// Opens the files, writes the Fock blocks, then sizes the memory for the sort and runs it. The
// Fock step comes first because it fills eocc and evir.
void drsrting(int no, int nu, double* eocc, double* evir, int ncore, int ieom) {
    const int iw = IOFILE.iw;
    cc_open_files(no, nu, ieom);
    const int64_t memav = std::min<int64_t>(CCINFO.nword, gotfm());
    const int64_t o = no, u = nu;

    // The Fock blocks.
    {
        const int nbf = INFOA.num;
        const int nact = CCPAR.nmo - ncore - CCPAR.nfzv;
        const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2, lact = int64_t(nact) * (nact + 1) / 2;
        const int64_t need = l2 + lact + int64_t(nbf) * nbf + o * o + u * u + o * u + nbf;
        const int64_t at = valfm() + 1;
        getfm(need);
        // A check run reserves and returns the same memory but skips the numerical work, so the
        // memory demand is still exercised.
        if (!check_run()) {
            double* fao = FMCOM.x(at);
            double* fmo = fao + l2;
            double* vec = fmo + lact;
            double* foo = vec + int64_t(nbf) * nbf;
            double* fvv = foo + o * o;
            double* fov = fvv + u * u;
            double* work = fov + o * u;
            ccfock(CCFILE.ints, fao, fmo, vec, foo, fvv, fov, work, eocc, evir, nbf, l2, nact, lact, no, nu, ncore);
        }
        retfm(need);
    }

    // The sort.
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t u3 = u * u * u;
    // Pass 1 needs the integral buffer (2 nintmx words for values and labels), wrec, w5, voooo,
    // vooov, and w1 with w2. m2 is the same sum for pass 2, with w4 and the no * u^3 words of w3.
    const int64_t m1 = 2 * nintmx + o * u * u + o * o * o + o * o * o * o + o * o * o * u + 2 * o * o * u * u;
    const int64_t m2 = 2 * nintmx + u3 + o * u3;
    // The batch is as large as memory allows, but not below no, since pass 2 needs that much
    // anyway, nor above nu. With no = 3, nu = 10, nintmx = 1000 and memav = 8000, (8000 - 2000 -
    // 1000) / 1000 gives kmax = 5, and m3 is exactly 8000.
    const int64_t kmax = std::min<int64_t>(nu, std::max<int64_t>(no, (memav - 2 * nintmx - u3) / u3));
    const int64_t m3 = 2 * nintmx + u3 + kmax * u3;
    const int64_t used = std::max({m1, m2, m3});
    const int64_t minimum = std::max(m1, m2);
    fwrite(iw,
           "(/,1X,'MEMORY TO BE USED IN CC INTEGRAL SORTING IS',I12,' WORDS.',/,1X,'THE MINIMUM MEMORY TO "
           "ACCOMPLISH SORTING IS',I12,' WORDS.')",
           used, minimum);
    // A batch size taken from the free memory fits by construction, so this test fails the run
    // only when the minimum itself does not fit.
    if (used > memav) {
        fwrite(iw, "(1X,'INSUFFICIENT MEMORY FOR CC INTEGRAL SORTING',/,1X,'REQUIRED:',I12,'     AVAILABLE:',I12)",
               used, memav);
        abrt();
    }
    const int64_t at = valfm() + 1;
    getfm(used);
    cc_vvvv_release(false);
    if (!check_run()) {
        double* values = FMCOM.x(at);
        // The labels share the reserved block with the values and get nintmx words, room for two
        // 32-bit integers per integral.
        int32_t* labels = reinterpret_cast<int32_t*>(values + nintmx);
        double* rest = values + 2 * nintmx;
        // Pass 1 arrays, then (in the same words) pass 2 and the batches.
        double* voooo = rest;
        double* vooov = voooo + o * o * o * o;
        double* w1 = vooov + o * o * o * u;
        double* w2 = w1 + o * o * u * u;
        double* w5 = w2 + o * o * u * u;  // o^3
        double* wrec = w5 + o * o * o;    // o u^2: a record of pass 1
        // The later passes reuse the words of pass 1.
        double* w4 = rest;     // u^3: one record
        double* w3 = w4 + u3;  // max(kmax, o) u^3
        srting(IOFILE.ipk, values, labels, nintmx, no, nu, int(kmax), voooo, vooov, w1, w2, wrec, w3, w4, w5, eocc,
               evir);
    }
    retfm(used);
}

}  // namespace korvid
