// The QUAD converger and its pieces: the whole GUGA CI Hamiltonian over the CSFs in memory (from
// the loop files of the energy-matrix step, dictionary record 323), the MO-CI coupling vectors
// from the transition densities, and the coupled orbital and CI Newton-Raphson step solved by
// conjugate gradients on its normal equations.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/trans.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/mcscf.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The first record of a loop file is 180 bytes: three 32-bit counts, the integral cutoff, then two
// names of ten 8-character words each. gugaci accepts set 1 on the diagonal file and set 2 on the
// off-diagonal one, and compares both names to see that the two files belong together.
struct LoopHeader {
    int32_t set = 0, ncsf = 0, lbuf = 0;
    double cutoff = 0;
    std::vector<std::string> matrix = std::vector<std::string>(10), drt = std::vector<std::string>(10);
};

// Rewinds the unit and leaves it just behind the header, so callers also use it to position the
// file: dghij discards the result and goes straight on to the loop buffers. When the read fails
// the three counts stay zero, which gugaci then rejects because set matches neither 1 nor 2.
LoopHeader loop_header(int unit) {
    LoopHeader h;
    seqrew(unit);
    int32_t w[3] = {0, 0, 0};
    char m[80], d[80];
    std::memset(m, ' ', 80);
    std::memset(d, ' ', 80);
    if (sqread_parts(unit, {{w, 12}, {&h.cutoff, 8}, {m, 80}, {d, 80}})) h.set = w[0], h.ncsf = w[1], h.lbuf = w[2];
    for (int k = 0; k < 10; ++k) {
        h.matrix[size_t(k)] = std::string(m + 8 * k, 8);
        h.drt[size_t(k)] = std::string(d + 8 * k, 8);
    }
    return h;
}

// A label is one 8-byte word that carries two 32-bit integers, not a floating value. The bytes are
// copied out because no arithmetic on the double would recover them.
inline void label_pair(double d, int32_t& a, int32_t& b) {
    int32_t p[2];
    std::memcpy(p, &d, 8);
    a = p[0], b = p[1];
}

}  // namespace

// Sums the diagonal of H into diag, one value per CSF, and leaves the walk table in map for dghij,
// so it has to run first. The unit must stand just behind its header. Each buffer mixes run-length
// entries with loop values, and a run length stays in force, even across buffers, until the next
// one replaces it.
void dghii(int u15, int ncsf, double* diag, int32_t* map, int lbuf, double* val, double* lab) {
    const int nproc = PAR.goparr() ? PAR.nproc : 1;
    // Each process starts from its share of the constant energy terms, so that the global sum at
    // the end counts them once. With 4 processes every one adds a quarter.
    std::fill(diag, diag + ncsf, (ENRGYS.w[1] + ENRGYS.w[6]) / nproc);
    // The walk table is written in an even number of entries.
    if (!sqread_parts(u15, {{map, 4 * ((int64_t(ncsf) + 1) / 2 * 2)}})) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", u15, PAR.me, ncsf);
        abrt();
    }
    int32_t run = 0, count = 0;
    // The sign of count is the end marker: a negative count is a last buffer that still holds
    // abs(count) entries, and zero ends the loop with nothing to process.
    for (;;) {
        pxread(u15, val, lab, count, lbuf);
        if (count == 0) break;
        const int m = std::abs(count);
        for (int e = 0; e < m; ++e) {
            int32_t a, b;
            label_pair(lab[e], a, b);
            // A first label of zero marks an entry whose value is the run length for the loops
            // that follow, not a matrix contribution.
            if (a == 0) {
                run = int32_t(val[e]);
                continue;
            }
            // Here a is the 1-based place of the first walk in map and b the number of walks. Each
            // map entry starts a run of consecutive CSFs: with run = 3 and a map entry of 5, the
            // value goes to CSFs 5, 6 and 7, that is diag[4] to diag[6].
            for (int t = 0; t < b; ++t)
                for (int r = 0; r < run; ++r) diag[map[a + t - 1] + r - 1] += val[e];
        }
        if (count < 0) break;
    }
    if (PAR.goparr()) pxj_gsumf(1930, diag, ncsf);
}

// Sums the off-diagonal loops into the packed lower triangle h, using the walk table that dghii
// read. The diagonal elements are neither cleared nor given a meaning here; the caller has to
// store them afterwards, as gugaci does.
void dghij(int u16, int ncsf, double* h, const int32_t* map, int lbuf, double* val, double* lab, int32_t* walks) {
    fill_ijpair();
    // Clears row i up to but not including its diagonal. For i = 3 this is h[3] and h[4], while
    // h[5], the element (3,3), is left as it was.
    for (int i = 1; i <= ncsf; ++i) std::fill(h + int64_t(i) * (i - 1) / 2, h + int64_t(i) * (i + 1) / 2 - 1, 0.0);
    loop_header(u16);
    int32_t run = 0, count = 0;
    for (;;) {
        pkread(u16, val, lab, walks, count, lbuf);
        if (count == 0) break;
        const int m = std::abs(count);
        for (int e = 0; e < m; ++e) {
            int32_t a, b;
            label_pair(lab[e], a, b);
            if (a == 0) {
                run = int32_t(val[e]);
                continue;
            }
            // Unlike the diagonal file, both labels are now places in map, one for each side of
            // the matrix element, and the number of walks comes from the separate walks array.
            for (int t = 0; t < walks[e]; ++t) {
                const int i0 = map[a + t - 1], k0 = map[b + t - 1];
                for (int r = 0; r < run; ++r) {
                    const int I = i0 + r, K = k0 + r;
                    // Both indices grow with r, so once either passes ncsf no later member of the
                    // run can fit and the run is left.
                    if (I > ncsf || K > ncsf) break;
                    if (I == 0 || K == 0) continue;
                    // The file may give the pair in either order, and the larger index must be the
                    // row of the packed triangle. The value is added, not stored, because several
                    // loops can contribute to one element: I = 2, K = 4 goes to h[4 * 3 / 2 + 2 -
                    // 1] = h[7].
                    const int hi = std::max(I, K), lo = std::min(I, K);
                    h[int64_t(hi) * (hi - 1) / 2 + lo - 1] += val[e];
                }
            }
        }
        if (count < 0) break;
    }
    if (PAR.goparr()) pxj_gsumf(1931, h, int64_t(ncsf) * (ncsf + 1) / 2);
}

// Builds H in memory from the two loop files and saves the packed triangle as record 323, where
// qudeqs picks it up. A CHECK run still reads the headers, reports the memory and takes the work
// arrays, but forms and writes no matrix.
void gugaci(int32_t print) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool normal = master && print != -5, detail = master && print > 1;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (normal) fwrite(iw, "(/,10X,9(1H-),/,10X,'CI-MATRIX',/,10X,9(1H-))");
    const int64_t avail = gotfm();
    const int u15 = CIFILS.nft15, u16 = CIFILS.nft16;
    const LoopHeader h15 = loop_header(u15), h16 = loop_header(u16);
    // Loops from different matrices or different tables would combine without any read error and
    // give a wrong H, so set numbers and both names must agree before anything is summed.
    const bool same = h15.set == 1 && h16.set == 2 && h15.matrix == h16.matrix && h15.drt == h16.drt;
    if (!same) {
        if (master)
            fwrite(iw,
                   "(' -NFT15- AND -NFT16- DO NOT MATCH. ',/,' NFT15 HEADER RECORD @ ISET1 = ',I5,2X,10A8,/,' NFT16 "
                   "HEADER RECORD @ ISET2 = ',I5,2X,10A8)",
                   h15.set, h15.matrix, h16.set, h16.matrix);
        abrt();
    }
    const int ncsf = h16.ncsf, lbuf = h16.lbuf;
    // The buffer length of the file just opened is published here for other users of CIFILS; the
    // value read from WORK16 serves for both files below.
    CIFILS.mxneme = lbuf;
    if (detail) {
        fwrite(iw,
               "(/,' NAME OF THE ENERGY MATRIX ... ',10A8,/,' NAME OF THE -DRT- TABLE   ... ',10A8,/,' NUMBER OF "
               "CONFIGURATIONS  ... ',I10,/,1X,'INTEGRAL CUTOFF=',F20.10)",
               h16.matrix, h16.drt, ncsf, h16.cutoff);
    }
    const int64_t npair = int64_t(ncsf) * (ncsf + 1) / 2;
    const int64_t need = npair + 3 * int64_t(ncsf) + 3 * int64_t(lbuf);
    if (check && master)
        fwrite(iw,
               "(/,' STATISTICS FOR FORMING HAMILTONIAN MATRIX:',/,' NUMBER OF WORDS NEEDED    = ',I10,' NUMBER OF "
               "WORDS AVAILABLE = ',I10)",
               need, avail);
    McFrame f;
    double* hm = f.take(npair);
    double* diag = f.take(ncsf);
    // The table holds 32-bit integers but is taken in 8-byte words, which leaves ample room for
    // the even number of entries that dghii reads when ncsf is odd.
    int32_t* map = reinterpret_cast<int32_t*>(f.take(2 * int64_t(ncsf) + 1));
    double* val = f.take(lbuf);
    double* lab = f.take(lbuf);
    int32_t* walks = reinterpret_cast<int32_t*>(f.take(lbuf + 1));
    if (!check) {
        // The diagonal record set follows WORK15's header.
        loop_header(u15);
        dghii(u15, ncsf, diag, map, lbuf, val, lab);
        dghij(u16, ncsf, hm, map, lbuf, val, lab, walks);
        // The diagonal goes in last, since dghij sums the whole triangle over the processes and
        // its diagonal places hold no result. Element (i,i) is the last of row i, at i(i+1)/2 - 1
        // from zero.
        for (int i = 1; i <= ncsf; ++i) hm[int64_t(i) * (i + 1) / 2 - 1] = diag[i - 1];
        wr(hm, npair, 323);
        if (detail) prtri(hm, ncsf);
    }
    if (normal) fwrite(iw, "(' ...... END OF CI-MATRIX CONSTRUCTION ......')");
}

}  // namespace korvid

namespace korvid {

namespace {

// One-based place of a symmetric pair in a packed lower triangle, the same for either order:
// tri1(3,2) = tri1(2,3) = 3 + 2 = 5. Callers subtract 1 for the array index.
inline int64_t tri1(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

// CIVECTR's header: roots, CSFs, the run title and the table's name.
struct CiHeader {
    int32_t n[2] = {0, 0};
    char title[80], name[80];
};
// Leaves the unit in front of the first vector, where read_vectors has to start.
bool read_header(int u, CiHeader& h) {
    seqrew(u);
    return sqread_parts(u, {{h.n, 8}, {h.title, 80}, {h.name, 80}});
}
// Reads the vectors one behind the other into v, ncsf words each. It leaves the unit behind the
// last one, and both qudcup, which appends the coupling records there, and qudeqs, which reads
// them back, depend on that position.
void read_vectors(int u, int nroots, int64_t ncsf, double* v) {
    for (int r = 0; r < nroots; ++r) {
        // sqread gets the expected length and changes it when the record falls short, so it must
        // be set afresh for each vector.
        int64_t len = ncsf;
        sqread(u, v + size_t(r) * size_t(ncsf), len);
        if (len != ncsf) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'UNEXPECTED END OF FILE ON UNIT',I4)", u);
            abrt();
        }
    }
}

// The terms of the transition-density records on WORK16 for orbitals p = p0..p1; pq(p, x, y, z)
// gives the integral (p x|y z) with p in that range.
template <class Int>
void coupling_terms(double* coup, const double* hmo, int ncsf, int norbs, int ncorbs, int p0, int p1, int u16,
                    Int pint) {
    std::vector<double> d(static_cast<size_t>(ncsf));
    auto add = [&](int c, int p, double f) {
        if (f == 0.0) return;
        double* w = coup + size_t(ncsf) * (size_t(c - 1) + size_t(norbs) * size_t(p - 1));
        for (int k = 0; k < ncsf; ++k) w[k] += f * d[size_t(k)];
    };
    auto H = [&](int p, int q) { return hmo[size_t(tri1(p, q) - 1)]; };
    seqrew(u16);
    for (;;) {
        int32_t h[5];
        if (!sqread_parts(u16, {{h, 20}, {d.data(), 8 * int64_t(ncsf)}})) break;
        // A one-electron record uses the last two of its indices. They count from the first active
        // orbital, so the core orbitals are added to reach the numbering of the integrals.
        if (h[0] == 1) {
            const int K = h[3] + ncorbs, L = h[4] + ncorbs;
            for (int p = p0; p <= p1; ++p) {
                // The interaction of this density element with the doubly occupied core, Coulomb
                // minus exchange. K and L stand for both orders, so a diagonal element takes half:
                // for K = L the sum becomes 2(pc|KK) - (pK|Kc).
                for (int c = 1; c <= ncorbs; ++c) {
                    double v = 4.0 * pint(p, c, K, L) - pint(p, K, L, c) - pint(p, L, K, c);
                    if (K == L) v *= 0.5;
                    add(c, p, v);
                }
                add(K, p, H(p, L));
                if (K != L) add(L, p, H(p, K));
            }
        } else {
            const int I = h[1] + ncorbs, J = h[2] + ncorbs, K = h[3] + ncorbs, L = h[4] + ncorbs;
            // Each distinct density element appears once, so the factors make up for the orders
            // that are not listed. For I,J,K,L = 2,1,1,1 without core orbitals, f = 1 and fp = 2:
            // orbital 2 receives (p1|11), orbital 1 receives (p2|11) and then 2(p1|21).
            const double f = K != L ? 2.0 : 1.0, fp = I != J ? 2.0 : 1.0;
            const bool same = I == K && J == L;
            for (int p = p0; p <= p1; ++p) {
                add(I, p, f * pint(p, J, K, L));
                if (I != J) add(J, p, f * pint(p, I, K, L));
                // When both pairs are the same, exchanging them gives no new term, and adding it
                // would count the element twice.
                if (!same) {
                    add(K, p, fp * pint(p, L, I, J));
                    if (K != L) add(L, p, fp * pint(p, K, I, J));
                }
            }
        }
    }
    seqrew(u16);
}

}  // namespace

// Forms, for the chosen root, the coupling of every CSF with every pair of an occupied and a
// general orbital, and appends it to the vector file. It needs the transition densities on WORK16
// and the sorted or sortable integrals on the integral unit, and the vector unit must not be moved
// between reading the vectors and writing the records at the end.
void qudcup(int32_t print) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool normal = master && print != -5, debug = master && print >= 1;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (normal) fwrite(iw, "(/,10X,22(1H-),/,10X,'MO-CI COUPLING VECTORS',/,10X,22(1H-))");
    const int64_t avail = mc_words_available();
    const int norbs = MCPAR.nocc, ncorbs = MCPAR.ncore, norb = MCINP.norb, num = MCPAR.num;
    const int nvir = norb - norbs;
    const int64_t noo = int64_t(norbs) * (norbs + 1) / 2, nmo2 = int64_t(norb) * (norb + 1) / 2;
    const int u12 = CIFILS.nft12, u9 = IOFILE.ipk, u16 = CIFILS.nft16;
    CiHeader hd;
    read_header(u12, hd);
    const int nroots = hd.n[0], ncsf = hd.n[1], iroot = TM2AVG.state[0];
    if (debug) {
        fwrite(iw, "(/,' IN -QUDCUP- , NFZC,NCORBS,NCI,NORBS,NORB,NUM,NWKS =',6I4,I8)", MCPAR.nfzc, ncorbs,
               norbs - ncorbs, norbs, norb, num, ncsf);
        fwrite(iw, "(/,' IN -QUDCUP- , NROTCI,NWKS = ',I3,I8)", nroots, ncsf);
    }
    std::vector<double> vec(size_t(std::max(nroots, 1)) * size_t(ncsf));
    read_vectors(u12, nroots, ncsf, vec.data());
    const double* c0 = vec.data() + size_t(iroot - 1) * size_t(ncsf);
    const int64_t ncoup = int64_t(ncsf) * norbs * norb;
    std::vector<double> coup(static_cast<size_t>(ncoup), 0.0);
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t m = int64_t(norbs) * nvir;
    // One array serves both integral passes, so it is sized for the largest block in this list.
    // The occupied pass uses the first size and the pass with one virtual index the second.
    const int64_t nint = std::max(
        {noo * (noo + 1) / 2, int64_t(norbs) * nvir * noo, noo * int64_t(nvir) * (nvir + 1) / 2, m * (m + 1) / 2});
    if (check && master)
        fwrite(iw,
               "(/,' STATISTICS FOR FORMING LAGRANGIAN MATRIX IN CORE:',/,' NUMBER OF WORDS NEEDED    = ',I10,' NUMBER "
               "OF WORDS AVAILABLE = ',I10)",
               norb + ncoup + nmo2 + nint + ncsf + nintmx * (1 + PCKLAB.labsiz) + std::max<int64_t>(noo, norb), avail);
    if (!check) {
        // The one-electron operator of the CI (with the core orbitals outside it, their Fock
        // operator) over the orbitals.
        std::vector<double> hmo(static_cast<size_t>(nmo2));
        {
            const int64_t l2 = int64_t(num) * (num + 1) / 2;
            std::vector<double> hao(static_cast<size_t>(l2)), v(size_t(num) * num), wrk(static_cast<size_t>(num));
            rd(v.data(), int64_t(num) * num, 15);
            rd(hao.data(), l2, 35);
            tftri(hmo.data(), hao.data(), v.data(), wrk.data(), norb, num, num);
        }
        // The one-electron part of a doubly occupied core orbital has no density record of its
        // own. Its density is 2 for any CSF vector, so the term is 2 h(p,c) times the current
        // vector.
        for (int c = 1; c <= ncorbs; ++c)
            for (int p = 1; p <= norb; ++p) {
                const double f = 2.0 * hmo[size_t(tri1(p, c) - 1)];
                double* w = coup.data() + size_t(ncsf) * (size_t(c - 1) + size_t(norbs) * size_t(p - 1));
                for (int k = 0; k < ncsf; ++k) w[k] += f * c0[k];
            }
        std::vector<double> ints(static_cast<size_t>(std::max<int64_t>(nint, 1))), buf(static_cast<size_t>(nintmx));
        std::vector<int32_t> ix(size_t(nintmx) * size_t(PCKLAB.labsiz) + 2),
            ia(size_t(std::max<int64_t>(noo, norb)) + 1);
        // The record at the front of the integral unit is stepped over before each pass, and the
        // unit is rewound again for the virtual pass because the first one has read through it.
        seqrew(u9);
        seqadv(u9);
        m1eghr(u9, ints.data(), buf.data(), ix.data(), ia.data(), nintmx, norbs, ORDOPT.nsquar);
        {
            // With all four indices occupied, the integrals form a triangle of pair indices, so p,
            // x and y, z may come in any order.
            const double* egh = ints.data();
            auto pr = [](int a, int b) { return tri1(a, b); };
            coupling_terms(coup.data(), hmo.data(), ncsf, norbs, ncorbs, 1, norbs, u16,
                           [&](int p, int x, int y, int z) { return egh[size_t(tri1(pr(p, x), pr(y, z)) - 1)]; });
        }
        if (nvir > 0) {
            seqrew(u9);
            seqadv(u9);
            m1lgrr(u9, ints.data(), buf.data(), ix.data(), ia.data(), nintmx, norbs, nvir, noo, ORDOPT.nsquar);
            const double* lgr = ints.data();
            coupling_terms(coup.data(), hmo.data(), ncsf, norbs, ncorbs, norbs + 1, norb, u16,
                           [&](int p, int x, int y, int z) {
                               // The virtual index runs fastest, then the occupied pair y, z, then
                               // x. With norbs = 3, nvir = 2 and noo = 6, the integral p = 5, x =
                               // 2, y = 2, z = 1 has tri1(2,1) = 2 and lands at 2 + 2 * (6 + 2 -
                               // 1) - 1 = 15.
                               return lgr[size_t((p - norbs) + int64_t(nvir) * ((x - 1) * noo + tri1(y, z) - 1) - 1)];
                           });
        }
    }
    // Behind the last vector: one record per CSF.
    if (normal) fwrite(iw, "(/,10X,' MO-CI COUPLING VECTOR')");
    // Regroups coup so that one record holds the full norbs by norb block of a single CSF, the
    // order in which qudeqs reads it.
    std::vector<double> w(size_t(norbs) * size_t(norb));
    for (int k = 0; k < ncsf; ++k) {
        for (int p = 0; p < norb; ++p)
            for (int c = 0; c < norbs; ++c)
                w[size_t(c) + size_t(norbs) * p] = coup[size_t(k) + size_t(ncsf) * (size_t(c) + size_t(norbs) * p)];
        sqwrit(u12, w.data(), int64_t(w.size()));
        if (debug) {
            fwrite(iw, "(/,' IN -QUDWRC-, WRITE MO-CI COUPLING FOR -IWKS- =',I8)", k + 1);
            prsq(w.data(), norbs, norb, norbs);
        }
    }
    if (normal) {
        fwrite(iw, "(' ...... END OF MO-CI COUPLING CALCULATION ..... ')");
        texit(2, 2);
    }
}

// Solves a x = bx for a packed symmetric a and returns x in bx. It minimises the squared residual
// |a x - b|^2 by conjugate gradients, so a need not be positive definite, which a Hessian away
// from the minimum may not be. The right-hand side doubles as the starting guess. A zero
// right-hand side returns zero at once.
void spmrsq(const double* a, double* bx, int n) {
    // The lower triangle by rows is the upper triangle by columns.
    auto mul = [&](const double* x, double* y) {
        const double one = 1.0, zero = 0.0;
        const int inc = 1;
        dspmv_("U", &n, &one, a, x, &inc, &zero, y, &inc);
    };
    auto dot = [n](const double* x, const double* y) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += x[i] * y[i];
        return s;
    };
    const size_t N = size_t(n);
    std::vector<double> b(bx, bx + n), x(bx, bx + n), r(N), d(N), p(N), q(N), xo(N), sv(N);
    // Tolerance on the squared residual relative to |b|^2. For n = 100 it is 1e-8, so the residual
    // must fall to 1e-4 of the length of b.
    const double tau = n * 1.0e-5 * 1.0e-5;
    // Recomputes r = a x - b from x each time instead of updating it along with x, which costs one
    // more product but keeps rounding errors from building up.
    auto residual = [&] {
        mul(x.data(), r.data());
        for (size_t i = 0; i < N; ++i) r[i] -= b[i];
        return dot(r.data(), r.data());
    };
    bool done = false;
    // A pass starts from steepest descent. Another pass follows only when a step made the residual
    // grow, with three passes at most; whatever x is reached then is returned.
    for (int pass = 1; pass <= 3 && !done; ++pass) {
        double rho = residual();
        const double limit = dot(b.data(), b.data()) * tau;
        if (rho <= limit) break;
        // The gradient of the squared residual is proportional to a r, because a is symmetric. Its
        // negative is the descent direction d and the first search direction p.
        mul(r.data(), d.data());
        for (size_t i = 0; i < N; ++i) d[i] = -d[i];
        p = d;
        bool restart = false;
        for (int it = 1; it <= 10 * n; ++it) {
            mul(p.data(), q.data());
            const double qq = dot(q.data(), q.data());
            // A zero product means that the search direction lies in the null space of the matrix,
            // and the step length below would divide by zero.
            if (qq == 0.0) {
                if (PAR.maswrk) fwrite(IOFILE.iw, "(/,' STOP IN SPMRSQ : VERY SINGULAR MATRIX')");
                abrt();
            }
            // The step that minimises the squared residual along p. The previous x is kept so that
            // a step which fails in practice can be undone.
            const double alpha = dot(p.data(), d.data()) / qq;
            xo = x;
            for (size_t i = 0; i < N; ++i) x[i] += alpha * p[i];
            const double rnew = residual();
            // An unchanged residual means that the precision is exhausted, and it counts as
            // finished in the same way as reaching the limit.
            if (rnew == rho || rnew <= limit) {
                done = true;
                break;
            }
            if (rnew > rho) {
                x = xo;
                restart = true;
                break;
            }
            mul(r.data(), sv.data());
            const double dd = dot(d.data(), d.data());
            if (dd == 0.0) {
                done = true;
                break;
            }
            double gamma = 0;
            // This must come before d is overwritten. The new descent direction is -sv, so the sum
            // is its product with the change in direction, new minus old, divided by the old
            // squared length: the Polak-Ribiere form, which falls back towards steepest descent
            // when successive directions hardly differ.
            for (size_t i = 0; i < N; ++i) gamma += (d[i] + sv[i]) * sv[i];
            gamma /= dd;
            for (size_t i = 0; i < N; ++i) {
                d[i] = -sv[i];
                p[i] = -sv[i] + gamma * p[i];
            }
            rho = rnew;
        }
        if (!done && !restart) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(' IN SPMRSQ : TOO MANY ITERATIONS')");
            done = true;
        }
    }
    std::copy(x.begin(), x.end(), bx);
}

// Turns the CI part of the Newton-Raphson solution into a new normalised vector for iroot and
// rewrites the vector file from its header on. qudeqs must have read the coupling records behind
// the old vectors before this call. dx is changed in place.
void qudvci(int unit, int iroot, int nroots, int ncsf, double* dx, double e0) {
    CiHeader hd;
    read_header(unit, hd);
    std::vector<double> v(size_t(nroots) * size_t(ncsf));
    read_vectors(unit, nroots, ncsf, v.data());
    double* c = v.data() + size_t(iroot - 1) * size_t(ncsf);
    // The part of the step along the current vector would merely change its length, so it is
    // projected out; this takes c to be normalised.
    double along = 0;
    for (int k = 0; k < ncsf; ++k) along += dx[k] * c[k];
    double s = 0;
    for (int k = 0; k < ncsf; ++k) {
        dx[k] -= along * c[k];
        s += dx[k] * dx[k];
    }
    double nrm = 0;
    for (int k = 0; k < ncsf; ++k) {
        // 1 - s/2 is the cosine of the rotation angle to second order. With s = 0.02 the old
        // vector is scaled by 0.99 and the squared norm is 0.9801 + 0.02 = 1.0001, which the
        // division below brings back to 1.
        c[k] = (1.0 - 0.5 * s) * c[k] + dx[k];
        nrm += c[k] * c[k];
    }
    nrm = 1.0 / std::sqrt(nrm);
    for (int k = 0; k < ncsf; ++k) c[k] *= nrm;
    // The step determines a single root, so the other vectors and their stored energies are set to
    // zero. The records stay in the file because the header still announces nroots of them.
    for (int r = 1; r <= nroots; ++r) {
        if (r == iroot) continue;
        std::fill(v.begin() + size_t(r - 1) * size_t(ncsf), v.begin() + size_t(r) * size_t(ncsf), 0.0);
        if (14 + r < int(ENRGYS.w.size())) ENRGYS.w[size_t(14 + r)] = 0.0;
    }
    // This is the energy of the vector before the update, as qudeqs computed it.
    ENRGYS.w[size_t(14 + iroot)] = e0;
    seqrew(unit);
    sqwrit_parts(unit, {{hd.n, 8}, {hd.title, 80}, {hd.name, 80}});
    for (int r = 0; r < nroots; ++r) sqwrit(unit, v.data() + size_t(r) * size_t(ncsf), ncsf);
    seqrew(unit);
    if (PAR.maswrk && MCINP.npflg[7] >= 1) {
        fwrite(IOFILE.iw, "(/,' NEW -CI- VECTOR ',/)");
        fwrite(IOFILE.iw, "(6F20.12)", std::span<const double>(c, size_t(ncsf)));
    }
}

// Assembles one symmetric system with the orbital rotations first and the CSFs behind them, solves
// it with spmrsq, and applies both parts of the solution. It needs record 322 with the rotation
// numbers, record 323 from gugaci, the orbital gradient and Hessian on unit 23, and the records of
// qudcup behind the vectors.
void qudeqs(int32_t print) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool normal = master && print != -5, debug = master && print >= 1;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (normal) fwrite(iw, "(/,10X,30(1H-),/,10X,'QUADRATIC ORBITAL OPTIMIZATION',/,10X,30(1H-))");
    const int64_t avail = mc_words_available();
    const int u12 = CIFILS.nft12;
    CiHeader hd;
    read_header(u12, hd);
    const int nroots = hd.n[0], ncsf = hd.n[1];
    const int norbs = MCPAR.nocc, ncorbs = MCPAR.ncore, norb = MCINP.norb, num = MCPAR.num;
    if (debug) {
        fwrite(iw, "(' IN -QUDEQS- , NFZC,NCORBS,NCI,NORBS,NORB,NUM,NWKS =',6I4,I8)", MCPAR.nfzc, ncorbs,
               norbs - ncorbs, norbs, norb, num, ncsf);
        fwrite(iw, "(' IN -QUDEQS-   1 RECORD(S) READ FROM -NFT12- ')");
    }
    const int64_t nl = int64_t(norb) * norbs;
    std::vector<int32_t> imrot(static_cast<size_t>(nl) + 1, 0);
    {
        // Two 32-bit rotation numbers share each 8-byte word of the record, so the word count is
        // rounded up. An entry of zero means that the orbital pair is not a free rotation.
        std::vector<double> rec(size_t(nl + 1) / 2);
        rd(rec.data(), int64_t(rec.size()), 322);
        std::memcpy(imrot.data(), rec.data(), sizeof(int32_t) * size_t(nl));
    }
    int32_t mrot = 0;
    // The rotations are numbered from 1, so the largest number is also the size of the orbital
    // block.
    for (int64_t k = 0; k < nl; ++k) mrot = std::max(mrot, imrot[size_t(k)]);
    const int64_t ntot = int64_t(mrot) + ncsf, nh = ntot * (ntot + 1) / 2;
    const int64_t need =
        std::max({nl + ntot + nh + ncsf + int64_t(ncsf) * (ncsf + 1) / 2 + ntot, nl + ntot + nh + 6 * ntot,
                  2 * nl + ntot + int64_t(num) * num + int64_t(norb) * norb + norb});
    if (avail < need) {
        if (master)
            fwrite(iw,
                   "(' NEED MORE CORE TO SOLVE QUADRATIC EQUATIONS.',/,' INCREASE CORE BY AT LEAST ',I10,' WORDS. "
                   "NEED,NGOT = ',2I10)",
                   need - avail, need, avail);
        abrt();
    }
    if (normal || (check && master))
        fwrite(iw,
               "(/,' STATISTICS FOR QUADRATIC ORBITAL OPTIMIZATION: ',/,' NUMBER OF WORDS NEEDED    = ',I10,' NUMBER "
               "OF WORDS AVAILABLE = ',I10)",
               need, avail);
    // The equations below are built around a single vector c0. This test precedes the CHECK
    // return, so a CHECK run reports averaging too.
    if (TM2AVG.navg != 1) {
        if (master) fwrite(iw, "(' QUADRATIC -MCHF- PROGRAM CAN NOT HANDLE STATE',' AVERAGING. STOP ')");
        abrt();
    }
    const int iroot = TM2AVG.state[0];
    if (check) {
        NTNOPT.sqcdf = 0;
        if (normal) fwrite(iw, "(' ...... END OF QUADRATIC ORBITAL OPTIMIZATION ...... ')");
        return;
    }
    std::vector<double> hess(static_cast<size_t>(nh), 0.0), g(static_cast<size_t>(ntot), 0.0);
    auto HS = [&](int64_t r, int64_t c) -> double& {
        return hess[size_t(r * (r - 1) / 2 + c - 1)];
    };  // 1-based, c <= r
    // Because the rotations come first and the triangle is packed by rows, the orbital Hessian
    // fills exactly the first mrot(mrot+1)/2 words of the full matrix and can be read in place.
    if (mrot > 0) {
        seqrew(23);
        int64_t len = mrot;
        sqread(23, g.data(), len);
        len = int64_t(mrot) * (mrot + 1) / 2;
        sqread(23, hess.data(), len);
        seqrew(23);
    }
    if (debug) fwrite(iw, "(' -MO- PART OF N-R EQUATIONS READ FROM SEQUENTIAL FILE 23')");
    if (debug) fwrite(iw, "(' IN -QUDEQS- , ISTAT = ',I4)", iroot);
    std::vector<double> vec(size_t(nroots) * size_t(ncsf));
    read_vectors(u12, nroots, ncsf, vec.data());
    const double* c0 = vec.data() + size_t(iroot - 1) * size_t(ncsf);
    if (debug) fwrite(iw, "(' IN -QUDEQS-',I3,' RECORD(S) READ FROM -NFT12- ')", nroots);
    // The orbital-CI block from the coupling records.
    {
        std::vector<double> w(static_cast<size_t>(nl));
        for (int k = 1; k <= ncsf; ++k) {
            int64_t len = nl;
            sqread(u12, w.data(), len);
            if (len != nl) {
                if (master) fwrite(iw, "(1X,'UNEXPECTED END OF FILE ON UNIT',I4)", u12);
                abrt();
            }
            for (int i = 1; i <= norb; ++i)
                for (int j = 1; j <= norbs; ++j) {
                    const int32_t r = imrot[size_t((j - 1) + int64_t(i - 1) * norbs)];
                    if (r == 0) continue;
                    // A rotation is antisymmetric in its two orbitals, so entries above the
                    // diagonal enter with the opposite sign. If the pairs (3,1) and (1,3) share a
                    // number r, its element is 2 w(1,3) - 2 w(3,1). The same sign rule returns
                    // when the solution is unpacked below.
                    HS(mrot + k, r) += (j <= i ? 2.0 : -2.0) * w[size_t((j - 1) + int64_t(i - 1) * norbs)];
                }
        }
        if (debug) {
            fwrite(iw, "(' -MO-CI- COUPLING TERMS READ FROM -NFT12- ')");
            for (int r = 1; r <= mrot; ++r) {
                double s = 0;
                // Contracting the couplings with c0 gives a number for each rotation that can be
                // compared with the orbital gradient in g.
                for (int k = 1; k <= ncsf; ++k) s += c0[k - 1] * HS(mrot + k, r);
                fwrite(iw, "(' IN -QUDCIC- CHECK -IROT- AND -G- = ',I10,F20.12)", r, s);
            }
        }
    }
    seqrew(u12);
    // Energy, CI blocks and right-hand side.
    const int64_t nci = int64_t(ncsf) * (ncsf + 1) / 2;
    std::vector<double> h(static_cast<size_t>(nci));
    rd(h.data(), nci, 323);
    auto HC = [&](int k, int l) -> double& { return h[size_t(tri1(k, l) - 1)]; };
    double e0 = 0;
    for (int k = 1; k <= ncsf; ++k) {
        // The triangle holds each off-diagonal element once, hence the factor 2 in the next loop.
        e0 += c0[k - 1] * HC(k, k) * c0[k - 1];
        for (int l = 1; l < k; ++l) e0 += 2.0 * c0[k - 1] * HC(k, l) * c0[l - 1];
    }
    NTNOPT.e_step = e0;
    // From here on HC is H - E0. The energy has to be complete before the shift, and gc below is
    // then the residual (H - E0) c0, which vanishes when c0 is an eigenvector.
    for (int k = 1; k <= ncsf; ++k) HC(k, k) -= e0;
    std::vector<double> gc(static_cast<size_t>(ncsf), 0.0);
    for (int k = 1; k <= ncsf; ++k) {
        double s = 0;
        for (int l = 1; l <= ncsf; ++l) s += HC(k, l) * c0[l - 1];
        gc[size_t(k - 1)] = s;
        g[size_t(mrot + k - 1)] = s;
    }
    // The terms with c0 take out the direction of c0 itself: for a normalised c0 both the CI block
    // and the coupling rows give zero along it, as a change of length must not affect the energy.
    // The coupling rows use the orbital gradient with its original sign, so this loop must precede
    // the negation of g.
    for (int k = 1; k <= ncsf; ++k) {
        for (int l = 1; l <= k; ++l)
            HS(mrot + k, mrot + l) = 2.0 * (HC(k, l) - gc[size_t(k - 1)] * c0[l - 1] - c0[k - 1] * gc[size_t(l - 1)]);
        for (int r = 1; r <= mrot; ++r) HS(mrot + k, r) = 2.0 * HS(mrot + k, r) - 2.0 * g[size_t(r - 1)] * c0[k - 1];
    }
    // The right-hand side is minus the gradient. The CI part was stored as the bare residual and
    // gets its factor 2 here, to match the factor 2 in the CI block.
    for (int64_t r = 0; r < ntot; ++r) g[size_t(r)] = -g[size_t(r)];
    for (int k = 0; k < ncsf; ++k) g[size_t(mrot + k)] *= 2.0;
    if (debug) {
        fwrite(iw, "(' ENERGY FOR THE -C0- VECTOR, E0 = ',F20.12)", e0);
        fwrite(iw, "(/,' HESSIAN MATRIX ')");
        prtri(hess.data(), int(ntot));
        fwrite(iw, "(/,' GRADIENT VECTOR ',/)");
        fwrite(iw, "(F20.12)", std::span<const double>(g));
        fwrite(iw, "(' N-R EQUATIONS NOW COMPLETE ')");
    }
    spmrsq(hess.data(), g.data(), int(ntot));
    if (debug) {
        fwrite(iw, "(/,' SOLUTION OF NEWTON-RAPHSON EQUATIONS ',/)");
        fwrite(iw, "(F20.12)", std::span<const double>(g));
    }
    // The solution has replaced g: its first mrot entries are the rotations, and the CI changes
    // follow.
    qudvci(u12, iroot, nroots, ncsf, g.data() + mrot, e0);
    // The orbital part.
    double sqcdf = 0;
    // Squared length of the orbital step, which mcqud prints and, in the first phase, compares
    // with its threshold.
    for (int r = 0; r < mrot; ++r) sqcdf += g[size_t(r)] * g[size_t(r)];
    NTNOPT.sqcdf = sqcdf;
    if (debug) fwrite(iw, "(/,' SQCDF = ',E20.7)", sqcdf);
    if (mrot > 0) {
        std::vector<double> t(static_cast<size_t>(nl), 0.0), u(size_t(norb) * norb);
        // Spreads the rotation parameters back over the orbital pairs, with the sign reversed
        // above the diagonal as in the coupling block, for ntntrf to transform the orbitals.
        for (int i = 1; i <= norb; ++i)
            for (int j = 1; j <= norbs; ++j) {
                const int32_t r = imrot[size_t((j - 1) + int64_t(i - 1) * norbs)];
                if (r != 0) t[size_t((j - 1) + int64_t(i - 1) * norbs)] = j <= i ? g[size_t(r - 1)] : -g[size_t(r - 1)];
            }
        ntntrf(num, norb, norbs, ncorbs, MCINP.fcore != 0, MCINP.damp, t.data(), u.data(), debug);
    }
    if (normal) {
        fwrite(iw, "(' ...... END OF QUADRATIC ORBITAL OPTIMIZATION ...... ')");
        texit(2, 2);
    }
}

namespace {

// Gathers the settings for ntnstp from the input and the unit tables. norot and mofrz are views of
// the arrays in MCINP, not copies, so those must stay in place while the step is in use.
NtnStep quad_newton(const QuadRun& q, bool quad) {
    NtnStep o;
    o.method = MCINP.method;
    o.npflg8 = MCINP.npflg[7];
    o.norb = q.norb, o.nocc = q.nocc, o.ncore = q.ncore, o.nao = MCPAR.num;
    o.acurcy = q.acurcy, o.damp = MCINP.damp;
    o.fors = MCINP.fors != 0, o.fcore = MCINP.fcore != 0, o.dropc = CASOPT.dropc != 0;
    o.norot = std::span<const std::array<int32_t, 2>>(MCINP.norot.data(), MCINP.norot.size());
    o.mofrz = std::span<const int32_t>(MCINP.mofrz.data(), MCINP.mofrz.size());
    o.u9 = IOFILE.ipk, o.u15 = CIFILS.nft15, o.u16 = CIFILS.nft16;
    o.quad = quad;
    return o;
}

// Transforms the integrals and takes one orbital step. dskwrk is forced to 1 and quad_step is set
// only around ntnstp, and both are put back so that the other steps of the iteration do not see
// them.
void run_newton(const QuadRun& q, bool quad) {
    int imax = 0, jmax = 0;
    // The transformation over every orbital counts them all as occupied in MCPAR; the coupling
    // steps read the CI's counts there.
    const Mcpar kept = MCPAR;
    fullnr_transform(MCINP.npflg[1], q.nocc, q.norb);
    MCPAR = kept;
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    NTNOPT.quad_step = quad ? 1 : 0;
    ntnstp(quad_newton(q, quad), imax, jmax);
    NTNOPT.quad_step = 0;
    PAR.dskwrk = dsk;
}

}  // namespace

// Runs in two phases. The first alternates a CI step with up to micit orbital steps until the
// orbital step is small; the second repeats the coupled orbital and CI step. Both share the energy
// history, the damping and the tests through the lambdas below. Returns whether the run converged;
// if not, e comes back as zero.
bool mcqud(const QuadRun& q, double& e) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    auto& npflg = MCINP.npflg;
    const bool check = RUNOPT.exetyp == "CHECK";
    double eold = 0, dele = 0, dele_prev = 0, avg = 0;
    bool damping_on = q.damping_on, converged = false, quadratic = false, first_quad = false;
    int iter = 0;
    // With two iterations a CHECK run passes through the first phase once and the quadratic phase
    // once.
    const int maxit = check ? 2 : q.maxit;
    auto heading = [&] {
        fwrite(iw, "(/,1X,'ITER',4X,'TOTAL ENERGY',10X,'DEL(E)',4X,'LAG.ASYMM.',2X,'SQCDF',2X,'MICIT',3X,'DAMP')");
    };
    auto line = [&] {
        fwrite(iw, "(1X,I3,2F18.9,F10.6,1P,E10.3,0P,I3,F9.4)", iter, e, dele, NTNOPT.demax, NTNOPT.sqcdf, NTNOPT.micit,
               MCINP.damp);
        flshbf(iw);
    };
    // Keeps the last two energy changes and a running mean of their size. The weights 0.2, 1 and 1
    // add up to 2.2, and the constant is 1/2.2. The first change is measured from zero and is
    // really the total energy, so the mean starts with the second iteration.
    auto energy = [&](double enew) {
        e = enew;
        dele_prev = dele;
        dele = e - eold;
        eold = e;
        ENRGYS.w[3] = e;
        if (iter == 1)
            avg = 0;
        else if (iter == 2)
            avg = std::fabs(dele);
        else
            avg = (0.2 * avg + std::fabs(dele) + std::fabs(dele_prev)) * 0.45454545454545453;
    };
    // Returns near-convergence.
    auto damping = [&] {
        const bool near = dele < 0.005 && MCINP.damp < 0.2;
        if (near && damping_on) MCINP.damp = 0;
        if (!near && damping_on && MCINP.damp == 0) MCINP.damp = 0.2;
        if (iter > 2 && !near) {
            double damp = MCINP.damp;
            ntndmp(dele, dele_prev, avg, damp);
            MCINP.damp = damp;
        }
        if (!damping_on && MCINP.damp > 0) damping_on = true;
        return near;
    };
    // Two ways to converge: a Lagrangian asymmetry below acurcy with an energy change allowed up
    // to 100 times engtol, or an energy change below engtol with the asymmetry tested against
    // thre. With engtol = 1e-8 a change of 5e-7 can pass the first test but not the second.
    auto tests = [&](bool near) {
        if (!near) return false;
        if (std::fabs(dele) < 100.0 * q.engtol && NTNOPT.demax < q.acurcy) {
            if (master) fwrite(iw, "(/,10X,20(1H-),/,10X,20HLAGRANGIAN CONVERGED,/,10X,20(1H-))");
            return true;
        }
        if (std::fabs(dele) < q.engtol && NTNOPT.demax < q.thre) {
            if (master) fwrite(iw, "(/,10X,16(1H-),/,10X,16HENERGY CONVERGED,/,10X,16(1H-))");
            return true;
        }
        return false;
    };
    // Time and iteration limits; true ends the run unconverged.
    auto limits = [&] {
        double tnow = 0;
        tsecnd(tnow);
        const double r = RESTAR.timlim - tnow;
        const char* why = nullptr;
        // Stops when less than 1.5 average iterations remain. With t0 = 1000, r = 100 and iter =
        // 6, the average is 900 / 6 = 150, and 100 is below 225, so the run ends.
        if (r < 1.5 * (q.t0 - r) / iter)
            why = "(1X,'RUNNING OUT OF CPU TIME...')";
        else if (iter >= maxit)
            why = "(1X,'EXCESSIVE NUMBER OF ITERATIONS...')";
        if (!why) return false;
        if (master) {
            fwrite(iw, why);
            fwrite(iw,
                   "(1X,'MCSCF IS NOT CONVERGED!',/,1X,'A $VEC GROUP OF CURRENT MO-S IS IN THE PUNCH FILE',/,1X,"
                   "'USE THIS WITH GUESS=MOREAD TO RESTART THIS RUN')");
        }
        return true;
    };
    bool ended = false;
    while (!quadratic && !ended) {
        ++iter;
        NTNOPT.iter = iter;
        castrf(npflg[1], false);
        mc_ci_step(npflg[2], npflg[5], npflg[3]);
        energy(FUNCT.e);
        // The orbital steps need not be finished exactly before the next CI step: the asymmetry
        // must fall below about 3.2e-4 of the energy, or 0.032 for an energy of -100.
        const double bound = std::fabs(e) * std::sqrt(1.0e-7);
        const bool near = damping();
        NTNOPT.e_prev_step = 0;
        NTNOPT.micit = 0;
        for (;;) {
            ++NTNOPT.micit;
            // After the first orbital step the integrals must be transformed to the rotated
            // orbitals, while the CI step is not repeated.
            if (NTNOPT.micit > 1) castrf(npflg[1], false);
            run_newton(q, false);
            if (master) {
                if (iter == 1) heading();
                line();
            }
            OUTPUT.nprint = -5;
            // -5 silences the normal printing of the steps after their first pass; flags set above
            // zero keep their output.
            for (int k : {0, 1, 2, 3, 5, 7})
                if (npflg[size_t(k)] <= 0) npflg[size_t(k)] = -5;
            // Leaves when the asymmetry is small enough or the energy has risen since the previous
            // orbital step. e_prev_step starts at zero, so a negative energy cannot trigger the
            // second test on the first pass.
            if (NTNOPT.demax < bound || NTNOPT.e_prev_step < NTNOPT.e_step) break;
            NTNOPT.e_prev_step = NTNOPT.e_step;
            if (NTNOPT.micit >= MCINP.micit) break;
        }
        if (check) {
            quadratic = true;
        } else if (tests(near)) {
            converged = true;
            ended = true;
        } else if (limits()) {
            ended = true;
        } else if (!damping_on && NTNOPT.sqcdf <= QUDMC.qudthr) {
            quadratic = true;
        }
        if (quadratic) {
            if (master) fwrite(iw, "(6X,9(1H-),'SWITCHING TO FULLY QUADRATIC PROCEDURE',9(1H-))");
            timit(1);
            // Lifts the silence so that the first quadratic iteration prints its headings.
            for (auto& f : npflg)
                if (f == -5) f = 0;
            first_quad = true;
        }
    }
    while (quadratic && !ended) {
        ++iter;
        NTNOPT.iter = iter;
        // The CI Hamiltonian over these orbitals, the densities of the vector, the orbital
        // gradient and Hessian, the transition densities and the couplings, then the step.
        castrf(npflg[1], false);
        {
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 1;
            // gugaci reads its loops from WORK16, and qudcup later expects the transition
            // densities on that same unit, so H must be built and saved before gug2tm runs.
            gugsrt(npflg[2], 0);
            gugaem(npflg[2]);
            gugaci(npflg[3]);
            gug2dm(npflg[5]);
            PAR.dskwrk = dsk;
        }
        // In this phase the step supplies the orbital gradient and Hessian that qudeqs reads from
        // unit 23, so it has to come before the coupled solution.
        run_newton(q, true);
        {
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 1;
            gug2tm(npflg[5]);
            qudcup(npflg[7]);
            qudeqs(npflg[7]);
            PAR.dskwrk = dsk;
        }
        // The energy belongs to the orbitals and vector at the start of this iteration; qudeqs has
        // already updated both by now.
        energy(NTNOPT.e_step);
        NTNOPT.e_prev_step = e;
        if (master) {
            if (first_quad) heading();
            line();
        }
        first_quad = false;
        const bool near = damping();
        if (tests(near)) {
            converged = true;
            ended = true;
        } else if (limits()) {
            ended = true;
        } else {
            for (int k : {1, 2, 3, 5, 7})
                if (npflg[size_t(k)] <= 0) npflg[size_t(k)] = -5;
            FUNCT.e = 0;
        }
    }
    // One more transformation, CI step and orbital pass for the final orbitals. qudeqs is not
    // called, so no further coupled step is taken, and e keeps the value that passed the tests.
    if (converged && !check) {
        castrf(npflg[1], false);
        mc_ci_step(npflg[2], npflg[5], npflg[3]);
        run_newton(q, true);
    }
    if (!converged) e = 0, FUNCT.e = 0;
    return converged;
}

}  // namespace korvid
