// Fock-like matrices of several symmetric AO densities in one pass over the two-electron
// integrals, recomputed (direct) or read from the stored AO integral file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"
#include "response/response_internal.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

// Contracts several packed lower-triangle densities at once, keeping the values of all densities
// for one element side by side so that the inner loops run over contiguous memory. aoflm2 is the
// entry: a direct run passes dirfck to twoei, with the shell-pair maxima of aoshld when Schwarz
// screening is on, while a stored run goes through aohst2, which reads either labelled integrals
// or supermatrix elements. The symmetry order, the cut-off and the disk flag are changed globally
// during the build and put back before the return. Parallel runs sum the partial matrices at the
// end, so every process has to take part.
void dirfck(const Word8& scftyp, const int32_t* ia, const double* d1, double* f1, const double* d2, double* f2,
            const double* ghondo, int64_t l2, int64_t& nint, int32_t nfock);

namespace {

// Halves every element, then doubles the diagonal back, of ndens interleaved packed matrices.
void halve_off_diagonal(double* fa, int num, int ndens) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    for (int64_t k = 0; k < l2 * ndens; ++k) fa[k] *= 0.5;
    for (int m = 1; m <= num; ++m) {
        // Diagonal element m sits at m(m+1)/2 - 1 from 0; with ndens = 2, m = 2 gives element 2
        // and offset 4.
        const int64_t e = (int64_t(m) * (m + 1) / 2 - 1) * ndens;
        for (int d = 0; d < ndens; ++d) fa[e + d] *= 2.0;
    }
}

void scale_diagonal(double* da, int num, int ndens, double s) {
    for (int m = 1; m <= num; ++m) {
        const int64_t e = (int64_t(m) * (m + 1) / 2 - 1) * ndens;
        for (int d = 0; d < ndens; ++d) da[e + d] *= s;
    }
}

// Work of the direct builds, sized for the current basis.
struct FlmWork {
    std::vector<double> xints, dsh, ghondo, ddij;
    // The -1 matches no pair count, so the first direct build always sizes the arrays.
    int64_t nsh2 = -1;
};
FlmWork FLW;

void size_work() {
    set_quartet_layout();
    const int64_t n = SHLEXC.nangm;
    const int64_t nsh = NSHEL.nshell;
    FLW.nsh2 = nsh * (nsh + 1) / 2;
    FLW.xints.assign(size_t(FLW.nsh2), 0.0);
    FLW.dsh.assign(size_t(FLW.nsh2), 0.0);
    FLW.ghondo.assign(size_t(n * n * n * n), 0.0);
    FLW.ddij.assign(size_t(RYS_PAIR_WORK), 0.0);
}

}  // namespace

// Takes the largest magnitude over all densities, so one bound per shell pair serves the whole
// batch. Pairs are stored with jj <= ii, at ii(ii-1)/2 + jj - 1 from 0.
void aoshld(const double* da, double* dsh, int num, int ndens) {
    (void)num;
    const int nshell = NSHEL.nshell;
    int64_t pos = 0;
    for (int ii = 1; ii <= nshell; ++ii) {
        const int p0 = NSHEL.kloc[ii], p1 = p0 + NSHEL.kmax[ii] - NSHEL.kmin[ii];
        for (int jj = 1; jj <= ii; ++jj, ++pos) {
            const int q0 = NSHEL.kloc[jj], q1 = q0 + NSHEL.kmax[jj] - NSHEL.kmin[jj];
            double big = 0.0;
            for (int p = p0; p <= p1; ++p)
                for (int q = q0; q <= (ii == jj ? p : q1); ++q) {
                    const int64_t e = (int64_t(p) * (p - 1) / 2 + q - 1) * ndens;
                    for (int d = 0; d < ndens; ++d) big = std::max(big, std::fabs(da[e + d]));
                }
            dsh[pos] = big;
        }
    }
}

// Overwrites fa. The supermatrix branch rescales da in place and restores it, so da must be
// writable and must not overlap fa.
void aohst2(double* da, double* fa, double* buf, int32_t* ix, int64_t nintmx, const int32_t* ia, int nopk, int ndens) {
    const int num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    const int64_t nd = ndens;
    std::fill(fa, fa + l2 * nd, 0.0);
    const int unit = IOFILE.is;
    const int labsiz = FILELINKS.labsiz;
    seqrew(unit);
    // Element p (from 1) of density d (from 0).
    auto at = [nd](int64_t p, int64_t d) { return (p - 1) * nd + d; };
    if (nopk == 1) {
        const bool square = SCFLINKS.nsquar == 1;
        auto contract = [&](const double* v, const int32_t* lab, int64_t n) {
            for (int64_t m = 0; m < n; ++m) {
                int i, j, k, l;
                unpack_label(lab, m, labsiz, i, j, k, l);
                const int64_t ij = ia[i] + j, kl = ia[k] + l;
                double w = v[m];
                if (square) {
                    // Each unordered pair of index pairs is counted once, from its ij >= kl entry.
                    // The halvings then offset the repeated updates of coincident indices: (11|11)
                    // = v gets w = v/8, the two Coulomb updates add v D and the four exchange
                    // updates take off v D/2, leaving v D/2.
                    if (ij < kl) continue;
                    if (i == j) w *= 0.5;
                    if (k == l) w *= 0.5;
                    if (ij == kl) w *= 0.5;
                }
                // Exchange pairs mix indices of the two sides, whose order is not known, so the
                // larger one must select the packed row.
                const int64_t ik = ia[std::max(i, k)] + std::min(i, k), il = ia[std::max(i, l)] + std::min(i, l);
                const int64_t jk = ia[std::max(j, k)] + std::min(j, k), jl = ia[std::max(j, l)] + std::min(j, l);
                const double w4 = 4.0 * w;
                for (int64_t d = 0; d < nd; ++d) {
                    fa[at(ij, d)] += w4 * da[at(kl, d)];
                    fa[at(kl, d)] += w4 * da[at(ij, d)];
                    fa[at(ik, d)] -= w * da[at(jl, d)];
                    fa[at(il, d)] -= w * da[at(jk, d)];
                    fa[at(jk, d)] -= w * da[at(il, d)];
                    fa[at(jl, d)] -= w * da[at(ik, d)];
                }
            }
        };
        // The integral step's in-memory block comes first; when it did not fill up, it holds all.
        const bool incore = INT2IC.nintic > 0 && INT2IC.values != nullptr;
        bool file = true;
        if (incore) {
            contract(INT2IC.values, INT2IC.labels, INT2IC.inmem);
            // A block shorter than the total means that the remaining integrals are on the file.
            file = INT2IC.inmem >= INT2IC.nintic;
        }
        while (file) {
            int32_t cnt = 0;
            pread(unit, buf, ix, cnt, nintmx);
            if (cnt == 0) break;
            // A negative count marks the last record; its integrals are still contracted before
            // the loop ends. Zero ends the loop with nothing to add.
            const int64_t n = std::llabs(int64_t(cnt));
            if (n > nintmx) abrt();
            contract(buf, ix, n);
            if (cnt < 0) break;
        }
        halve_off_diagonal(fa, num, ndens);
    } else {
        // A packed off-diagonal element stands for both (p,q) and (q,p), so the diagonal is halved
        // to keep the relative weights right in the plain pair sums below.
        scale_diagonal(da, num, ndens, 0.5);
        for (;;) {
            int32_t cnt = 0;
            pread(unit, buf, ix, cnt, nintmx);
            if (cnt == 0) break;
            const int64_t n = std::llabs(int64_t(cnt));
            if (n > nintmx) abrt();
            for (int64_t m = 0; m < n; ++m) {
                int64_t ij, kl;
                if (labsiz == 2) {
                    ij = ix[2 * m], kl = ix[2 * m + 1];
                } else {
                    // Both pair indices share one word, 16 bits each, which holds pairs up to
                    // 65535, or 361 basis functions (65341 pairs). The unsigned cast keeps an
                    // upper index such as 40000 from turning negative in the shift.
                    const uint32_t w = uint32_t(ix[m]);
                    ij = int64_t(w >> 16), kl = int64_t(w & 0xffff);
                }
                const double w = buf[m];
                for (int64_t d = 0; d < nd; ++d) {
                    fa[at(ij, d)] += w * da[at(kl, d)];
                    fa[at(kl, d)] += w * da[at(ij, d)];
                }
            }
            if (cnt < 0) break;
        }
        // Undoes the halving so that the caller gets its densities back.
        scale_diagonal(da, num, ndens, 2.0);
        for (int64_t k = 0; k < l2 * nd; ++k) fa[k] *= 0.5;
    }
    seqrew(unit);
}

void aoflm2(double* da, double* fa, int num, int ndens, int64_t& nint, int64_t& nskip) {
    const int32_t nt = SYMTRY.nt;
    SYMTRY.nt = 1;  // the response densities are not totally symmetric
    nint = 0;
    nskip = 0;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // Row offsets for indices from 1: element (i, j) with i >= j is ia[i] + j, so (3, 2) is 3 + 2
    // = 5.
    for (int i = 1; i <= num; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    const int32_t* ia = IJPAIR.ia.data();
    if (OPTSCF.dirscf != 0) {
        const int64_t nsh = NSHEL.nshell;
        // The work arrays persist between calls and are sized again when the number of shell pairs
        // changes.
        if (FLW.nsh2 != nsh * (nsh + 1) / 2 || FLW.ghondo.empty()) size_work();
        const bool schwarz = INTOPT.schwrz == 1;
        if (schwarz) {
            daread(IOFILE.idaf, IOFILE.dir(), FLW.xints.data(), FLW.nsh2, 54, 0);
            aoshld(da, FLW.dsh.data(), num, ndens);
        }
        std::fill(fa, fa + l2 * ndens, 0.0);
        const double saved = SHLT.cutoff;
        // Only ever tightens the cut-off: 1e-9 becomes 1e-10, while 1e-11 stays as it is.
        SHLT.cutoff = std::min(saved, 1.0e-10);
        twoei(Word8("RHF"), true, false, false, false, INTFIL.inttyp, schwarz, nint, nskip, 0, l2, nullptr, nullptr,
              nullptr, 0, FLW.xints.data(), FLW.nsh2, FLW.ghondo.data(), int64_t(FLW.ghondo.size()), FLW.ddij.data(),
              ia, da, fa, nullptr, nullptr, schwarz ? FLW.dsh.data() : nullptr, nullptr, nullptr, ndens, &dirfck);
        SHLT.cutoff = saved;
        // aohst2 applies this same final scaling to its labelled integrals, so both routes return
        // the same normalisation.
        halve_off_diagonal(fa, num, ndens);
    } else {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;  // every process reads its own integral file
        const int64_t nintmx = INTFIL.nintmx;
        std::vector<double> buf(static_cast<size_t>(nintmx));
        // Two integers per integral leave room for the wide label format.
        std::vector<int32_t> ix(size_t(2 * nintmx));
        aohst2(da, fa, buf.data(), ix.data(), nintmx, ia, OUTPUT.nopk, ndens);
        PAR.dskwrk = dsk;
    }
    if (PAR.goparr()) {
        pxj_gsumf(2401, fa, l2 * ndens);
        // The counts travel as doubles to use the same sum routine, which is exact up to 2^53. A
        // stored run leaves both at zero.
        double c[2] = {double(nint), double(nskip)};
        pxj_gsumf(2402, c, 2);
        nint = int64_t(c[0]), nskip = int64_t(c[1]);
    }
    SYMTRY.nt = nt;
}

}  // namespace korvid
