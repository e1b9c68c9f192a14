// Pieces of the QUAD converger: the whole GUGA CI Hamiltonian over the CSFs in memory, from the
// loop files that the energy-matrix step has just written (diagonal loops on WORK15,
// off-diagonal ones on WORK16), as dictionary record 323.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "mcscf/mcscf_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

struct LoopHeader {
    int32_t set = 0, ncsf = 0, lbuf = 0;
    double cutoff = 0;
    std::vector<std::string> matrix = std::vector<std::string>(10), drt = std::vector<std::string>(10);
};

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

inline void label_pair(double d, int32_t& a, int32_t& b) {
    int32_t p[2];
    std::memcpy(p, &d, 8);
    a = p[0], b = p[1];
}

}  // namespace

void dghii(int u15, int ncsf, double* diag, int32_t* map, int lbuf, double* val, double* lab) {
    const int nproc = PAR.goparr() ? PAR.nproc : 1;
    std::fill(diag, diag + ncsf, (ENRGYS.w[1] + ENRGYS.w[6]) / nproc);
    // The walk table is written in an even number of entries.
    if (!sqread_parts(u15, {{map, 4 * ((int64_t(ncsf) + 1) / 2 * 2)}})) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", u15, PAR.me, ncsf);
        abrt();
    }
    int32_t run = 0, count = 0;
    for (;;) {
        pxread(u15, val, lab, count, lbuf);
        if (count == 0) break;
        const int m = std::abs(count);
        for (int e = 0; e < m; ++e) {
            int32_t a, b;
            label_pair(lab[e], a, b);
            if (a == 0) {
                run = int32_t(val[e]);
                continue;
            }
            for (int t = 0; t < b; ++t)
                for (int r = 0; r < run; ++r) diag[map[a + t - 1] + r - 1] += val[e];
        }
        if (count < 0) break;
    }
    if (PAR.goparr()) pxj_gsumf(1930, diag, ncsf);
}

void dghij(int u16, int ncsf, double* h, const int32_t* map, int lbuf, double* val, double* lab, int32_t* walks) {
    fill_ijpair();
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
            for (int t = 0; t < walks[e]; ++t) {
                const int i0 = map[a + t - 1], k0 = map[b + t - 1];
                for (int r = 0; r < run; ++r) {
                    const int I = i0 + r, K = k0 + r;
                    if (I > ncsf || K > ncsf) break;
                    if (I == 0 || K == 0) continue;
                    const int hi = std::max(I, K), lo = std::min(I, K);
                    h[int64_t(hi) * (hi - 1) / 2 + lo - 1] += val[e];
                }
            }
        }
        if (count < 0) break;
    }
    if (PAR.goparr()) pxj_gsumf(1931, h, int64_t(ncsf) * (ncsf + 1) / 2);
}

void gugaci(int32_t print) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool normal = master && print != -5, detail = master && print > 1;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (normal) fwrite(iw, "(/,10X,9(1H-),/,10X,'CI-MATRIX',/,10X,9(1H-))");
    const int64_t avail = gotfm();
    const int u15 = CIFILS.nft15, u16 = CIFILS.nft16;
    const LoopHeader h15 = loop_header(u15), h16 = loop_header(u16);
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
    int32_t* map = reinterpret_cast<int32_t*>(f.take(2 * int64_t(ncsf) + 1));
    double* val = f.take(lbuf);
    double* lab = f.take(lbuf);
    int32_t* walks = reinterpret_cast<int32_t*>(f.take(lbuf + 1));
    if (!check) {
        // The diagonal record set follows WORK15's header.
        loop_header(u15);
        dghii(u15, ncsf, diag, map, lbuf, val, lab);
        dghij(u16, ncsf, hm, map, lbuf, val, lab, walks);
        for (int i = 1; i <= ncsf; ++i) hm[int64_t(i) * (i + 1) / 2 - 1] = diag[i - 1];
        wr(hm, npair, 323);
        if (detail) prtri(hm, ncsf);
    }
    if (normal) fwrite(iw, "(' ...... END OF CI-MATRIX CONSTRUCTION ......')");
}

}  // namespace korvid
