// The two-particle density of a GUGA CI in the AO basis: the ordered MO-basis density of WORK15
// back-transformed over all four indices (pair by pair, as matrix products), then written per
// symmetry-unique shell quartet to WORK16 for the derivative-integral code, straight from memory or
// by a bin sort of the AO elements through DASORT.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/labelled_out.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
inline int64_t tx(int64_t x) { return x * (x - 1) / 2; }
inline int64_t tri(int i, int j) { return i >= j ? tx(i) + j : tx(j) + i; }

// Columns of a pair transformation handled together.
constexpr int KBLOCK = 16;

// Words of the pair-transformation work space for columns of ncol.
int64_t kernel_words(int num, int norb) {
    return int64_t(num) * num + int64_t(KBLOCK) * (int64_t(norb) * norb + int64_t(num) * norb);
}

// The back-transformation of a pair index by matrix products: for each column c of P (packed MO
// pairs, stride ldp) the symmetric matrix M it packs becomes C M C^T over the AO pairs. out(c, lambda,
// v) receives row lambda (from lam0(c) to NUM) of C M C^T, v[s - 1] for sigma = s = 1..NUM.
struct PairTransform {
    int num, norb;
    const double* c;  // NUM x NORB, leading dimension num
    double* work;     // kernel_words(num, norb)
    template <class First, class Out>
    void run(const double* p, int64_t ldp, int64_t ncol, First lam0, Out out) const {
        const int64_t l1 = tx(norb + 1);
        double* v = work;
        double* x = v + int64_t(num) * num;
        double* w = x + int64_t(KBLOCK) * norb * norb;
        for (int64_t c0 = 0; c0 < ncol; c0 += KBLOCK) {
            const int nb = int(std::min<int64_t>(KBLOCK, ncol - c0));
            for (int b = 0; b < nb; ++b) {
                const double* col = p + (c0 + b) * ldp;
                double* m = x + int64_t(b) * norb * norb;
                for (int i = 1; i <= norb; ++i)
                    for (int j = 1; j <= i; ++j)
                        m[(i - 1) + int64_t(norb) * (j - 1)] = m[(j - 1) + int64_t(norb) * (i - 1)] =
                            col[tx(i) + j - 1];
            }
            (void)l1;
            dgemm('N', 'N', num, norb * nb, norb, c, num, x, norb, w, num);
            for (int b = 0; b < nb; ++b) {
                const int f = lam0(c0 + b);
                if (f > num) continue;
                dgemm('N', 'T', num - f + 1, num, norb, w + int64_t(b) * num * norb + (f - 1), num, c, num, v, num);
                for (int lam = f; lam <= num; ++lam) out(c0 + b, lam, v, lam - f, num);
            }
        }
    }
};

// The MO 2-PDM of the ordered file into the pair matrix D (leading dimension ld), both triangles.
void rdsqu(int unit, int norb, int64_t ld, double* d, double* val, int32_t* lab) {
    const int64_t l1 = tx(norb + 1);
    for (int64_t c = 0; c < l1; ++c) std::fill(d + c * ld, d + c * ld + ld, 0.0);
    const int64_t nintmx = INTFIL.nintmx;
    const int labsiz = PCKLAB.labsiz;
    seqrew(unit);
    for (;;) {
        int32_t nx = 0;
        pread(unit, val, lab, nx, nintmx);
        if (std::abs(int64_t(nx)) > nintmx) {
            if (master()) lwrite(IOFILE.iw, "MX.GT.NINTMX IN RDSQU");
            abrt();
        }
        for (int e = 0; e < std::abs(nx); ++e) {
            int i, j, k, l;
            unpack_label(lab, e, labsiz, i, j, k, l);
            const int64_t ij = tx(i) + j - 1, kl = tx(k) + l - 1;
            d[ij + kl * ld] = d[kl + ij * ld] = val[e];
        }
        if (nx <= 0) break;
    }
}

// The shells, their pairs and the canonical quartet loop of the AO-basis file.
struct Shells {
    int nsh = 0, num = 0;
    std::vector<int> first, size, atom;       // 1-based shells
    std::vector<int> of;                      // shell of each AO, 1-based
    std::vector<int64_t> npair, pstart, blk;  // pair sizes, their running sums (before), block start of each pair
    Shells() {
        nsh = NSHEL.nshell;
        num = INFOA.num;
        first.assign(size_t(nsh) + 1, 0), size.assign(size_t(nsh) + 1, 0), atom.assign(size_t(nsh) + 1, 0);
        of.assign(size_t(num) + 1, 0);
        for (int s = 1; s <= nsh; ++s) {
            first[size_t(s)] = NSHEL.kloc[size_t(s)];
            size[size_t(s)] = NSHEL.kmax[size_t(s)] - NSHEL.kmin[size_t(s)] + 1;
            atom[size_t(s)] = NSHEL.katom[size_t(s)];
            for (int f = 0; f < size[size_t(s)]; ++f) of[size_t(first[size_t(s)] + f)] = s;
        }
        const int64_t nsh2 = tx(nsh + 1);
        npair.assign(size_t(nsh2) + 1, 0), pstart.assign(size_t(nsh2) + 1, 0), blk.assign(size_t(nsh2) + 1, 0);
        int64_t run = 0, pos = 0;
        for (int i = 1; i <= nsh; ++i)
            for (int j = 1; j <= i; ++j) {
                const int64_t p = tx(i) + j;
                npair[size_t(p)] = int64_t(size[size_t(i)]) * size[size_t(j)];
                pstart[size_t(p)] = run;
                run += npair[size_t(p)];
                blk[size_t(p)] = pos;
                pos += npair[size_t(p)] * run;
            }
    }
    int64_t pair(int i, int j) const { return tx(i) + j; }
    int64_t block_size(int i, int j, int k, int l) const {
        return npair[size_t(pair(i, j))] * npair[size_t(pair(k, l))];
    }
    // Start (0-based) of the quartet's block in the global order of blocks.
    int64_t block_start(int i, int j, int k, int l) const {
        const int64_t pij = pair(i, j);
        return blk[size_t(pij)] + npair[size_t(pij)] * pstart[size_t(pair(k, l))];
    }
    bool one_centre(int i, int j, int k, int l) const {
        return atom[size_t(i)] == atom[size_t(j)] && atom[size_t(i)] == atom[size_t(k)] &&
               atom[size_t(i)] == atom[size_t(l)];
    }
    // The operations that map the quartet onto itself, or 0 when an image comes later in the loop.
    int stabiliser(int ii, int jj, int kk, int ll) const {
        int n = 0;
        for (int t = 1; t <= SYMTRY.nt; ++t) {
            int a = SYMSHL.mapshl[size_t(ii)][size_t(t)], b = SYMSHL.mapshl[size_t(jj)][size_t(t)];
            int c = SYMSHL.mapshl[size_t(kk)][size_t(t)], d = SYMSHL.mapshl[size_t(ll)][size_t(t)];
            if (a < b) std::swap(a, b);
            if (c < d) std::swap(c, d);
            if (a < c || (a == c && b < d)) std::swap(a, c), std::swap(b, d);
            const int cmp = a != ii   ? (a > ii ? 1 : -1)
                            : b != jj ? (b > jj ? 1 : -1)
                            : c != kk ? (c > kk ? 1 : -1)
                            : d != ll ? (d > ll ? 1 : -1)
                                      : 0;
            if (cmp > 0) return 0;
            if (cmp == 0) ++n;
        }
        return n;
    }
};

// The block of one kept quartet: every function quadruple, i outermost, then the end entry.
// gamma(i, j, k, l) gives the density element of the quadruple.
template <class G>
void write_block(const Shells& sh, int ii, int jj, int kk, int ll, double fq, double cutoff, LabelledOut& out,
                 G gamma) {
    const int i0 = sh.first[size_t(ii)], j0 = sh.first[size_t(jj)], k0 = sh.first[size_t(kk)],
              l0 = sh.first[size_t(ll)];
    for (int i = i0; i < i0 + sh.size[size_t(ii)]; ++i)
        for (int j = j0; j < j0 + sh.size[size_t(jj)]; ++j)
            for (int k = k0; k < k0 + sh.size[size_t(kk)]; ++k)
                for (int l = l0; l < l0 + sh.size[size_t(ll)]; ++l) {
                    double v = fq * gamma(i, j, k, l);
                    if (i != j) v *= 2.0;
                    if (k != l) v *= 2.0;
                    if (std::fabs(v) >= cutoff) out.add(i, j, k, l, v);
                }
    out.add(0, 0, 0, 0, 0.0);
}

}  // namespace

void wt2dm0(int unit, int num, int64_t l2, const double* d, double cutoff, bool debug, bool print) {
    seqrew(unit);
    const Shells sh;
    LabelledOut out(unit, INTFIL.nintmx, debug, true);
    (void)num;
    auto gamma = [&](int i, int j, int k, int l) {
        const int64_t a = tri(i, j), b = tri(k, l);
        return d[(std::min(a, b) - 1) + l2 * (std::max(a, b) - 1)];
    };
    QuartetWalk q(sh.nsh);
    if (sh.nsh > 0) do {
            if (sh.one_centre(q.i, q.j, q.k, q.l)) continue;
            const int n = sh.stabiliser(q.i, q.j, q.k, q.l);
            if (n == 0) continue;
            write_block(sh, q.i, q.j, q.k, q.l, double(SYMTRY.nt) / n, cutoff, out, gamma);
        } while (q.next());
    out.close();
    out.report(print, "TOTAL NUMBER OF NONZERO -DM2- ELEMENTS IN AO BASIS");
}

void grddm2(int32_t ndar, int32_t ldar, int32_t nboxmx, int32_t nword, double cutoff, bool detail, bool debug,
            bool print) {
    const int iw = IOFILE.iw, u15 = CIFILS.nft15, u16 = CIFILS.nft16, uda = CIFILS.idaf20;
    if (print) fwrite(iw, "(/10X,13('-')/10X,'-DM2- SORTING'/10X,13('-'))");
    const Shells sh;
    const int num = sh.num;
    const int64_t nintmx = INTFIL.nintmx, nsh2 = tx(sh.nsh + 1);
    int64_t ngot = gotfm();
    if (nword > 0) ngot = std::min<int64_t>(ngot, nword);
    const int64_t lmin = 6 * int64_t(nboxmx) + 4 * nintmx + 4 * nsh2 + num + 2 * int64_t(ldar) + ndar + 5003;
    if (ngot - lmin <= 0) {
        if (master())
            fwrite(iw, "(1X,' NOT ENOUGH MEMORY AVAILABLE. NGOT = ',I10,' LMIN=',I10,' NOT INCLUDING BOX SPACE!')",
                   ngot, lmin);
        abrt();
    }
    // The total number of values and the largest block, over every canonical quartet.
    int64_t ndm2 = 0, biggest = 0;
    {
        QuartetWalk q(sh.nsh);
        if (sh.nsh > 0) do {
                const int64_t b = sh.block_size(q.i, q.j, q.k, q.l);
                ndm2 += b;
                biggest = std::max(biggest, b);
            } while (q.next());
    }
    auto count_boxes = [&](int64_t lbox) {
        int64_t boxes = 0, open = 0;
        QuartetWalk q(sh.nsh);
        if (sh.nsh > 0) do {
                const int64_t b = sh.block_size(q.i, q.j, q.k, q.l);
                if (boxes == 0 || open + b > lbox) ++boxes, open = 0;
                open += b;
            } while (q.next());
        return boxes;
    };
    const int32_t ndar0 = ndar;
    int64_t nbin = 0, lbox = 0, nb = 0, npass = 0, boxes = 0;
    for (int attempt = 1;; ++attempt) {
        nbin = std::min<int64_t>(ndar, (ngot - lmin) / ldar);
        lbox = int64_t(ldar) * nbin;
        if (nbin < 1) {
            if (master())
                fwrite(iw, "(1X,' NOT ENOUGH MEMORY TO FIT ONE BIN INTO ONE BOX.',' LBOX,LBIN = ',2I10)", lbox, ldar);
            abrt();
        }
        // One quartet's block must fit in a box.
        if (biggest > lbox) {
            if (master())
                fwrite(iw, "(1X,' A SHELL QUARTET OF',I10,' -DM2- VALUES DOES NOT FIT INTO A BOX OF',I10,'.')", biggest,
                       lbox);
            abrt();
        }
        boxes = count_boxes(lbox);
        nb = std::min({(ngot - lmin) / (2 * int64_t(ldar) + 2), int64_t(ndar) / nbin, boxes, int64_t(nboxmx)});
        if (nb < 1) {
            if (master()) {
                fwrite(iw, "(1X,' INCOHERENT PARAMETERS IN THE SORTING OF -DM2-.')");
                fwrite(iw, "(1X,' GIVEN NDAR, LDAR, NGOT, NBOXMX = ',4I10)", ndar, ldar, ngot, nboxmx);
                fwrite(iw, "(1X,' REEVALUATE THE INPUT PARAMETERS. STOP.')");
            }
            abrt();
        }
        npass = (boxes - 1) / nb + 1;
        if (npass == 1) break;
        if (attempt == 6) {
            if (master()) {
                lwrite(iw, "FAILED TO ADJUST -NDAR- IN DM2 SORTING.");
                lwrite(iw, "ADJUST $TRFDM2 FOR NDAR GREATER THAN", ndar0);
            }
            abrt();
        }
        ndar += 1000;
    }
    const int64_t lrec = 2 * int64_t(ldar) + 2;
    const int64_t nwords = 1 + num + 4 * nsh2 + 1 + 4 * nintmx + 6 * nb + nbin * nb + lrec + std::max(lrec * nb, lbox);
    if (print) {
        fwrite(iw, "(1X,' NUMBER OF -DM2-         = ',I10)", ndm2);
        fwrite(iw, "(1X,' GIVEN NDAR,LDAR,LWORD   = ',3I10)", ndar, ldar, ngot);
        fwrite(iw, "(1X,' USED  NDAR,LDAR,LWORD   = ',3I10)", nbin * nb, lrec, nwords);
        fwrite(iw, "(1X,' NUMBER OF PASSES        = ',I10)", npass);
        fwrite(iw, "(1X,' NUMBER OF -DM2- PER PASS= ',I10)", lbox * nb);
        fwrite(iw, "(1X,' NUMBER OF BOXES PER PASS= ',I10,' MAXIMUM GIVEN = ',I10)", nb, nboxmx);
        fwrite(iw, "(1X,' NUMBER OF -DM2- PER BOX = ',I10)", lbox);
        fwrite(iw, "(1X,' NUMBER OF BINS PER BOX  = ',I10)", nbin);
        fwrite(iw, "(1X,' NUMBER OF -DM2- PER BIN = ',I10)", ldar);
        fwrite(iw, "(1X,' TOTAL NUMBER OF BOXES   = ',I10)", nb * npass);
    }
    const int64_t l0 = valfm();
    getfm(nwords);
    // The bin buffers while binning and the box while writing share the last area.
    double* area = FMCOM.x(l0 + 1 + (nwords - std::max(lrec * nb, lbox)));
    double* rec = area - lrec;
    const int64_t nrec = nbin * nb;
    std::vector<int32_t> ioda(size_t(nrec) + 1, -1);
    raopen(uda, ioda.data() + 1, 0, int(nrec), lrec, print ? 0 : -5);
    if (!(RUNOPT.exetyp == "CHECK")) {
        seqrew(u16);
        LabelledOut out(u16, INTFIL.nintmx, debug, true);
        const int labsiz = PCKLAB.labsiz;
        std::vector<double> val(static_cast<size_t>(nintmx));
        std::vector<int32_t> lab(size_t(label_count(labsiz, nintmx, MACHIN.nwdvar)) + 2);
        QuartetWalk loop(sh.nsh);
        bool finished = sh.nsh == 0;
        while (!finished) {
            // grddma: the boxes of this sweep.
            std::vector<int64_t> bfirst, blast;  // first and last global position (0-based) of each box
            std::vector<std::array<int, 4>> qfirst;
            QuartetWalk q = loop;
            int64_t open = -1;
            for (;;) {
                const int64_t b = sh.block_size(q.i, q.j, q.k, q.l);
                const int64_t s = sh.block_start(q.i, q.j, q.k, q.l);
                if (open < 0 || open + b > lbox) {
                    if (int64_t(bfirst.size()) == nb) break;
                    bfirst.push_back(s), blast.push_back(s - 1), qfirst.push_back({q.i, q.j, q.k, q.l});
                    open = 0;
                }
                open += b;
                blast.back() = s + b - 1;
                if (!q.next()) {
                    finished = true;
                    break;
                }
            }
            if (debug) {
                fwrite(iw, "(1X,' ISH0,JSH0,KSH0,LSH0,II,JJ,KK,LL = ',8I5)", loop.i, loop.j, loop.k, loop.l, q.i, q.j,
                       q.k, q.l);
                fwrite(iw, "(1X,' MBOX = ',I5)", int(bfirst.size()));
            }
            const int64_t mbox = int64_t(bfirst.size());
            std::vector<int64_t> fill(size_t(mbox), 0), last(size_t(mbox), 0);
            int64_t next = 1;
            auto flush = [&](int64_t b) {
                double* bin = area + b * lrec;
                bin[2 * ldar] = double(fill[size_t(b)]);
                bin[2 * ldar + 1] = double(last[size_t(b)]);
                if (next > nrec) {
                    if (master()) fwrite(iw, "(1X,'THE RECORD INDEX OF DASORT IS FULL AT',I10,' RECORDS')", nrec);
                    abrt();
                }
                rawrit(uda, ioda.data() + 1, bin, lrec, int(next), 0);
                last[size_t(b)] = next++;
                fill[size_t(b)] = 0;
            };
            auto place = [&](int64_t pos, double v) {
                const auto it = std::upper_bound(bfirst.begin(), bfirst.end(), pos);
                if (it == bfirst.begin()) return;
                const int64_t b = (it - bfirst.begin()) - 1;
                if (pos > blast[size_t(b)]) return;
                double* bin = area + b * lrec;
                const int64_t f = fill[size_t(b)]++;
                bin[f] = v;
                bin[ldar + f] = double(pos - bfirst[size_t(b)] + 1);
                if (fill[size_t(b)] == ldar) flush(b);
            };
            seqrew(u15);
            for (;;) {
                int32_t nx = 0;
                pread(u15, val.data(), lab.data(), nx, nintmx);
                if (std::abs(int64_t(nx)) > nintmx) {
                    if (master()) lwrite(iw, "MX.GT.NINTMX IN GRDDMA");
                    abrt();
                }
                for (int e = 0; e < std::abs(nx); ++e) {
                    int mu, nu, la, si;
                    unpack_label(lab.data(), e, labsiz, mu, nu, la, si);
                    double v = val[size_t(e)];
                    if (mu != nu) v *= 2.0;
                    if (la != si) v *= 2.0;
                    // The canonical quartet of the element: pairs high-low, the higher pair first.
                    int f[4] = {mu, nu, la, si};
                    int s[4] = {sh.of[size_t(mu)], sh.of[size_t(nu)], sh.of[size_t(la)], sh.of[size_t(si)]};
                    if (s[0] < s[1]) std::swap(s[0], s[1]), std::swap(f[0], f[1]);
                    if (s[2] < s[3]) std::swap(s[2], s[3]), std::swap(f[2], f[3]);
                    if (s[0] < s[2] || (s[0] == s[2] && s[1] < s[3]))
                        std::swap(s[0], s[2]), std::swap(s[1], s[3]), std::swap(f[0], f[2]), std::swap(f[1], f[3]);
                    if (sh.one_centre(s[0], s[1], s[2], s[3])) continue;
                    const int64_t start = sh.block_start(s[0], s[1], s[2], s[3]);
                    const int64_t n1 = sh.size[size_t(s[1])], n2 = sh.size[size_t(s[2])], n3 = sh.size[size_t(s[3])];
                    auto at = [&](int a, int b, int c, int d) {
                        return start + (a - sh.first[size_t(s[0])]) * n1 * n2 * n3 +
                               (b - sh.first[size_t(s[1])]) * n2 * n3 + (c - sh.first[size_t(s[2])]) * n3 +
                               (d - sh.first[size_t(s[3])]);
                    };
                    // Positions that coinciding shells make equivalent.
                    const bool sij = s[0] == s[1] && f[0] != f[1], skl = s[2] == s[3] && f[2] != f[3];
                    const bool spair = s[0] == s[2] && s[1] == s[3] && !(f[0] == f[2] && f[1] == f[3]);
                    int64_t pos[8];
                    int np = 0;
                    auto add4 = [&](int a, int b, int c, int d) {
                        const int64_t p = at(a, b, c, d);
                        for (int k = 0; k < np; ++k)
                            if (pos[k] == p) return;
                        pos[np++] = p;
                    };
                    for (int x = 0; x < (spair ? 2 : 1); ++x) {
                        const int a = x ? f[2] : f[0], b = x ? f[3] : f[1], c = x ? f[0] : f[2], d = x ? f[1] : f[3];
                        add4(a, b, c, d);
                        if (sij) add4(b, a, c, d);
                        if (skl) add4(a, b, d, c);
                        if (sij && skl) add4(b, a, d, c);
                    }
                    for (int k = 0; k < np; ++k) {
                        if (detail)
                            fwrite(iw, "(4I4,4I4,I5,4I3,I10,E20.12,I10)", mu, nu, la, si, s[0], s[1], s[2], s[3], k + 1,
                                   f[0], f[1], f[2], f[3], pos[k] + 1, v, np);
                        place(pos[k], v);
                    }
                }
                if (nx <= 0) break;
            }
            for (int64_t b = 0; b < mbox; ++b)
                if (fill[size_t(b)] > 0) flush(b);
            // grddmb: each box from its chain, then its quartets in order.
            QuartetWalk w = loop;
            for (int64_t b = 0; b < mbox; ++b) {
                double* box = area;
                const int64_t len = blast[size_t(b)] - bfirst[size_t(b)] + 1;
                std::fill(box, box + len, 0.0);
                for (int64_t r = last[size_t(b)]; r != 0;) {
                    raread(uda, ioda.data() + 1, rec, lrec, int(r), 0);
                    const int64_t n = int64_t(rec[2 * ldar]);
                    for (int64_t e = 0; e < n; ++e) box[int64_t(rec[ldar + e]) - 1] = rec[e];
                    r = int64_t(rec[2 * ldar + 1]);
                }
                // Every quartet of the box gets its block, also a box that received no value.
                for (;;) {
                    const int64_t s = sh.block_start(w.i, w.j, w.k, w.l);
                    if (s > blast[size_t(b)]) break;
                    const int n = sh.one_centre(w.i, w.j, w.k, w.l) ? 0 : sh.stabiliser(w.i, w.j, w.k, w.l);
                    if (n > 0) {
                        const int64_t n1 = sh.size[size_t(w.j)], n2 = sh.size[size_t(w.k)], n3 = sh.size[size_t(w.l)];
                        const int i0 = sh.first[size_t(w.i)], j0 = sh.first[size_t(w.j)], k0 = sh.first[size_t(w.k)],
                                  m0 = sh.first[size_t(w.l)];
                        const double fq = double(SYMTRY.nt) / n;
                        for (int i = i0; i < i0 + sh.size[size_t(w.i)]; ++i)
                            for (int j = j0; j < j0 + n1; ++j)
                                for (int k = k0; k < k0 + n2; ++k)
                                    for (int l = m0; l < m0 + n3; ++l) {
                                        const int64_t p =
                                            s + (i - i0) * n1 * n2 * n3 + (j - j0) * n2 * n3 + (k - k0) * n3 + (l - m0);
                                        const double v = fq * box[p - bfirst[size_t(b)]];
                                        if (std::fabs(v) >= cutoff) {
                                            out.add(i, j, k, l, v);
                                            if (detail)
                                                fwrite(iw, "(4I4,4I4,2I10)", i, j, k, l, w.i, w.j, w.k, w.l, int(p + 1),
                                                       int(out.written));
                                        }
                                    }
                        out.add(0, 0, 0, 0, 0.0);
                    }
                    if (!w.next()) break;
                }
            }
            loop = q;
        }
        out.close();
        out.report(print, "TOTAL NUMBER OF SORTED -DM2- ELEMENTS IN AO BASIS");
    }
    raclos(uda, "DELETE");
    retfm(nwords);
    if (print) {
        fwrite(iw, "(1X,' ...... END OF -DM2- SORTING ...... ')");
        timit(1);
    }
}

namespace {

// The second pair of the rows of H (AO pairs mu nu, leading dimension ldh, columns over the MO
// pairs) written as unsorted AO elements (lambda sigma) >= (mu nu) of magnitude CUTOFF or more.
void rstokl_rows(const PairTransform& pt, const double* h, int64_t ldh, int64_t row0, int64_t nrow,
                 const std::vector<std::pair<int, int>>& pairs, double cutoff, LabelledOut& out) {
    // Rows become columns of the transform: gather them.
    const int64_t l1 = tx(pt.norb + 1);
    std::vector<double> p(static_cast<size_t>(l1 * nrow));
    for (int64_t r = 0; r < nrow; ++r)
        for (int64_t kl = 0; kl < l1; ++kl) p[size_t(r * l1 + kl)] = h[row0 + r + kl * ldh];
    pt.run(
        p.data(), l1, nrow, [&](int64_t c) { return pairs[size_t(row0 + c)].first; },
        [&](int64_t c, int lam, const double* v, int row, int ldv) {
            const auto [mu, nu] = pairs[size_t(row0 + c)];
            for (int s = lam == mu ? nu : 1; s <= lam; ++s) {
                const double y = v[row + int64_t(ldv) * (s - 1)];
                if (std::fabs(y) >= cutoff) out.add(mu, nu, lam, s, y);
            }
        });
}

}  // namespace

void trf2dm() {
    const int iw = IOFILE.iw;
    // Every process reads the ordered density of its own WORK15 and writes its own WORK16.
    struct PrivateFiles {
        int32_t saved = PAR.dskwrk;
        PrivateFiles() { PAR.dskwrk = 1; }
        ~PrivateFiles() { PAR.dskwrk = saved; }
    } private_files;
    int32_t ndar = 2000, ldar = rasize(), nboxmx = 200, nword = 0, nomem = 0, npflg = 0;
    double cutoff = 1.0e-9;
    {
        static const Word8 names[7] = {"NDAR", "LDAR", "NBOXMX", "NWORD", "CUTOFF", "NOMEM", "NPFLG"};
        static const int32_t types[7] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                                         NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_INTEGER};
        void* const vars[7] = {&ndar, &ldar, &nboxmx, &nword, &cutoff, &nomem, &npflg};
        if (nameio(IOFILE.ir, Word8("TRFDM2"), 7, names, types, vars) >= 2) {
            if (master()) fwrite(iw, "(1X,'SYNTAX ERROR IN NAMELIST $TRFDM2 FOUND. STOP.')");
            abrt();
        }
    }
    bool debug = master() && npflg > 0, detail = master() && npflg >= 2;
    bool some = master() && (OUTPUT.nprint != -5 || debug);
    if (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "TRFDM2") debug = detail = some = master();
    const bool check = RUNOPT.exetyp == "CHECK";
    if (some) {
        fwrite(iw, "(/10X,25('-')/10X,'-DM2- BACK TRANSFORMATION'/10X,25('-'))");
        fwrite(iw, "(/1X,'PARAMETERS CONTROLLING THE BACK TRANSFORMATION')");
        fwrite(iw, "(1X,'NWORD =',I12,'  NDAR  =',I6)", nword, ndar);
        fwrite(iw, "(1X,'NOMEM =',I12,'  LDAR  =',I6)", nomem, ldar);
        fwrite(iw, "(1X,'NPFLG =',I12,'  NBOXMX=',I6)", npflg, nboxmx);
        fwrite(iw, "(1X,'CUTOFF=',1P,E12.4)", cutoff);
    }
    const int64_t loadfm = valfm();
    int64_t ngot = gotfm();
    if (nword > 0) ngot = std::min<int64_t>(nword, ngot);
    if (some) fwrite(iw, "(1X,I10,' WORDS ARE AVAILABLE.')", ngot);
    // The density's orbitals are the MOs after those the table leaves out. The header's core
    // count is that of the DRT input; a gradient's table keeps its frozen core as levels, so the
    // MOs without a level are counted instead.
    DrtTables drt;
    read_drt(CIFILS.nft11, drt);
    seqrew(CIFILS.nft11);
    const int norb = drt.norbs;
    int ncore = 0;
    for (int m = 1; m <= drt.nmo; ++m)
        if (drt.levlmo[size_t(m)] < 0) ++ncore;
    const int num = INFOA.num;
    const int64_t l1 = tx(norb + 1), l2 = tx(num + 1), n2 = int64_t(num) * num, nintmx = INTFIL.nintmx;
    const int64_t kw = kernel_words(num, norb);
    const int u15 = CIFILS.nft15, u16 = CIFILS.nft16, uda = CIFILS.idaf20;
    std::vector<std::pair<int, int>> pairs;  // AO pair m (0-based) -> (mu, nu)
    pairs.reserve(size_t(l2));
    for (int mu = 1; mu <= num; ++mu)
        for (int nu = 1; nu <= mu; ++nu) pairs.push_back({mu, nu});

    const int64_t need1 = l2 * l2 + int64_t(num) * (norb + num + 2) + 2 * nintmx + kw;
    if (some) fwrite(iw, "(1X,I10,' WORDS NEEDED TO TRANSFORM AND SORT DM2 IN MEMORY')", need1);
    const int64_t need2 = n2 + l1 * l2 + int64_t(num) * (norb + 1) + 2 * nintmx - 1 + kw;
    int way = 1;
    if (!(need1 <= ngot && nomem <= 0)) {
        if (some) fwrite(iw, "(1X,I10,' WORDS NEEDED TO TRANSFORM DM2 IN MEMORY')", need2);
        way = need2 <= ngot && nomem <= 1 ? 2 : 3;
    }
    // The MO coefficients of the table's orbitals and the kernel's work space come first.
    auto coefficients = [&](double* c) {
        std::vector<double> all(static_cast<size_t>(n2));
        daread(IOFILE.idaf, IOFILE.dir(), all.data(), n2, 15, 0);
        std::copy(all.begin() + int64_t(num) * ncore, all.begin() + int64_t(num) * (ncore + norb), c);
    };
    std::vector<double> val(static_cast<size_t>(nintmx));
    std::vector<int32_t> lab(size_t(label_count(PCKLAB.labsiz, nintmx, MACHIN.nwdvar)) + 2);
    if (way == 1 || way == 2) {
        if (some)
            fwrite(iw, way == 1 ? "(1X,'CHOOSING IN MEMORY TRANSFORM AND IN MEMORY SORT...')"
                                : "(1X,'CHOOSING IN MEMORY TRANSFORM, OUT OF MEMORY SORT...')");
        const int64_t need = way == 1 ? need1 : need2;
        getfm(need);
        if (!check) {
            double* c = FMCOM.x(loadfm + 1);
            double* work = c + int64_t(num) * norb;
            double* d = work + kw;
            coefficients(c);
            const PairTransform pt{num, norb, c, work};
            rdsqu(u15, norb, l2, d, val.data(), lab.data());
            if (debug) lwrite(iw, "TRANSFORMED -DM2- ELEMENTS");
            // First pair, column by column in place: D(mu nu, kl).
            pt.run(
                d, l2, l1, [](int64_t) { return 1; },
                [&](int64_t col, int lam, const double* v, int row, int ldv) {
                    double* o = d + col * l2 + tx(lam);
                    for (int s = 1; s <= lam; ++s) o[s - 1] = v[row + int64_t(ldv) * (s - 1)];
                });
            if (way == 1) {
                // Second pair, rows in blocks; a row's results go to its own row only.
                std::vector<double> p(size_t(l1) * KBLOCK);
                for (int64_t r0 = 0; r0 < l2; r0 += KBLOCK) {
                    const int64_t nr = std::min<int64_t>(KBLOCK, l2 - r0);
                    for (int64_t r = 0; r < nr; ++r)
                        for (int64_t kl = 0; kl < l1; ++kl) p[size_t(r * l1 + kl)] = d[r0 + r + kl * l2];
                    pt.run(
                        p.data(), l1, nr, [&](int64_t c0) { return pairs[size_t(r0 + c0)].first; },
                        [&](int64_t c0, int lam, const double* v, int row, int ldv) {
                            const int64_t m = r0 + c0;
                            const auto [mu, nu] = pairs[size_t(m)];
                            for (int s = lam == mu ? nu : 1; s <= lam; ++s)
                                d[m + l2 * (tx(lam) + s - 1)] = v[row + int64_t(ldv) * (s - 1)];
                        });
                }
                wt2dm0(u16, num, l2, d, cutoff, debug, some);
            } else {
                seqrew(u15);
                LabelledOut out(u15, INTFIL.nintmx, debug, true);
                for (int64_t r0 = 0; r0 < l2; r0 += KBLOCK)
                    rstokl_rows(pt, d, l2, r0, std::min<int64_t>(KBLOCK, l2 - r0), pairs, cutoff, out);
                out.close();
                out.report(some, "TOTAL NUMBER OF NONZERO -DM2- ELEMENTS IN AO BASIS");
            }
        }
        retfm(need);
        if (master()) fwrite(iw, "(1X,' ...... END OF -DM2- TRANSFORMATION ......')");
        timit(master() ? 1 : 0);
        if (way == 2) grddm2(ndar, ldar, nboxmx, nword, cutoff, detail, debug, some);
        seqrew(u15);
        seqrew(u16);
        return;
    }

    // Way 3: strips of the pair-pair matrix through DASORT.
    const int i2 = MACHIN.nwdvar;
    const int64_t f = n2 + num + int64_t(num) * norb + 2 * nintmx + 1 + kw;
    int64_t nstrip = 0, lwidth = 0, mstrip = 0, nsquar = 0, larea = 0;
    for (int attempt = 1;; ++attempt) {
        const int64_t r = ngot - f - ndar / i2;
        if (r <= 0) {
            // The shortfall: strips of about sqrt(LDAR) pairs need L2 of them.
            const int64_t want = l2 * int64_t(std::sqrt(double(ldar))) - r;
            if (master()) fwrite(iw, "(1X,'NEED MORE MEMORY. INCREASE BY AT LEAST',I10,' WORDS.')", want);
            abrt();
        }
        nstrip = (l2 * l2 - 1) / r + 1;
        if (nstrip == 1) nstrip = 2;
        lwidth = (l2 - 1) / nstrip + 1;
        mstrip = (l1 - 1) / lwidth + 1;
        nsquar = nstrip * mstrip;
        larea = lwidth * lwidth;
        if (nsquar * larea < l1 * l2) {
            if (master()) {
                fwrite(iw, "(1X,'NEED MORE DISK SPACE')");
                fwrite(iw, "(1X,' GIVEN NGOT,NDAR,LDAR = ',3I10)", ngot, ndar, ldar);
                fwrite(iw, "(1X,' CALCULATED LWIDTH,NSTRIP,NSQUAR,LAREA = ',4I10)", lwidth, nstrip, nsquar, larea);
                fwrite(iw, "(1X,' -DA- SPACE AVAILABLE = ',I10,' NEEDED = ',I10)", nsquar * larea, l1 * l2);
            }
            abrt();
        }
        if (nsquar <= ndar) break;
        if (attempt == 2) {
            if (master()) lwrite(iw, "GIVING UP ON DM2 BKTF MEMORY ALLOC");
            abrt();
        }
        ndar = int32_t(nsquar + 50);
    }
    const int64_t need3 = f + nstrip * larea + (nsquar - 1) / i2;
    if (some) {
        fwrite(iw, "(1X,I10,' WORDS NEEDED TO TRANSFORM DM2 OUT OF MEMORY')", need3);
        fwrite(iw, "(1X,'GIVEN NDAR, LDAR, NWORD   = ',3I10)", ndar, ldar, ngot);
        fwrite(iw, "(1X,'USED  NDAR, LDAR, NWORD   = ',3I10)", nsquar, larea, need3);
        fwrite(iw, "(1X,' LWIDTH, NSTRIP, MSTRIP   = ',3I10)", lwidth, nstrip, mstrip);
    }
    if (need3 > ngot) {
        if (master()) fwrite(iw, "(1X,'NEED MORE MEMORY. INCREASE BY AT LEAST',I10,' WORDS.')", need3 - ngot);
        abrt();
    }
    getfm(need3);
    std::vector<int32_t> ioda(size_t(nsquar) + 1, -1);
    raopen(uda, ioda.data() + 1, 0, int(nsquar), larea, some ? 0 : -5);
    if (!check) {
        double* c = FMCOM.x(loadfm + 1);
        double* work = c + int64_t(num) * norb;
        double* strip = work + kw;  // LWIDTH pair columns of at most NSTRIP * LWIDTH >= L2 rows
        const int64_t lds = nstrip * lwidth;
        coefficients(c);
        const PairTransform pt{num, norb, c, work};
        // Block (p, q) of a strip is record (p-1) NSTRIP + q: LWIDTH x LWIDTH, column by column,
        // rows the pairs of strip p, columns those of block q.
        auto wblock = [&](int64_t p, int64_t q, const double* a) {
            rawrit(uda, ioda.data() + 1, a, larea, int((p - 1) * nstrip + q), 0);
        };
        auto rblock = [&](int64_t p, int64_t q, double* a) {
            raread(uda, ioda.data() + 1, a, larea, int((p - 1) * nstrip + q), 0);
        };
        std::vector<double> blk(static_cast<size_t>(larea));
        // squcan: the MO 2-PDM by strips of rows ij (blocks q <= p over columns kl <= ij); the
        // strip buffer holds the strip's rows as columns: strip[(ij local) * lds + kl].
        {
            const int labsiz = PCKLAB.labsiz;
            int64_t cur = 1;
            std::fill(strip, strip + lwidth * lds, 0.0);
            auto emit = [&](int64_t p) {
                // The diagonal block's upper triangle mirrors its lower one.
                const int64_t r0 = (p - 1) * lwidth;
                for (int64_t a = 0; a < lwidth; ++a)
                    for (int64_t b = 0; b < a; ++b)
                        if (r0 + a < l1) strip[b * lds + r0 + a] = strip[a * lds + r0 + b];
                for (int64_t q = 1; q <= p; ++q) {
                    for (int64_t a = 0; a < lwidth; ++a)
                        for (int64_t b = 0; b < lwidth; ++b)
                            blk[size_t(a + lwidth * b)] = strip[a * lds + (q - 1) * lwidth + b];
                    wblock(p, q, blk.data());
                }
                std::fill(strip, strip + lwidth * lds, 0.0);
            };
            seqrew(u15);
            for (;;) {
                int32_t nx = 0;
                pread(u15, val.data(), lab.data(), nx, nintmx);
                if (std::abs(int64_t(nx)) > nintmx) {
                    if (master()) lwrite(iw, "MX.GT.NINTMX IN SQUCAN");
                    abrt();
                }
                for (int e = 0; e < std::abs(nx); ++e) {
                    int i, j, k, l;
                    unpack_label(lab.data(), e, labsiz, i, j, k, l);
                    const int64_t ij = tx(i) + j, kl = tx(k) + l;
                    const int64_t p = (ij - 1) / lwidth + 1;
                    while (p > cur) emit(cur++);
                    strip[(ij - 1 - (p - 1) * lwidth) * lds + kl - 1] = val[size_t(e)];
                }
                if (nx <= 0) break;
            }
            while (cur <= mstrip) emit(cur++);
        }
        seqrew(u15);
        if (debug) lwrite(iw, "TRANSFORMED -DM2- ELEMENTS");
        // passpq: strip p of MO pairs kl, its L1 entries gathered from blocks (p, q <= p) and the
        // transposes of blocks (p' > p, p); each column transformed to the AO pairs, written back
        // as NSTRIP blocks over AO pairs.
        std::vector<double> half(static_cast<size_t>(lwidth * l2));
        for (int64_t p = 1; p <= mstrip; ++p) {
            std::fill(strip, strip + lwidth * lds, 0.0);
            for (int64_t q = 1; q <= mstrip; ++q) {
                if (q <= p) {
                    rblock(p, q, blk.data());
                    for (int64_t a = 0; a < lwidth; ++a)
                        for (int64_t b = 0; b < lwidth; ++b)
                            strip[a * lds + (q - 1) * lwidth + b] = blk[size_t(a + lwidth * b)];
                } else {
                    rblock(q, p, blk.data());
                    for (int64_t a = 0; a < lwidth; ++a)
                        for (int64_t b = 0; b < lwidth; ++b)
                            strip[b * lds + (q - 1) * lwidth + a] = blk[size_t(a + lwidth * b)];
                }
            }
            const int64_t ncol = std::min(lwidth, l1 - (p - 1) * lwidth);
            std::fill(half.begin(), half.end(), 0.0);
            pt.run(
                strip, lds, ncol, [](int64_t) { return 1; },
                [&](int64_t col, int lam, const double* v, int row, int ldv) {
                    double* o = half.data() + col * l2 + tx(lam);
                    for (int s = 1; s <= lam; ++s) o[s - 1] = v[row + int64_t(ldv) * (s - 1)];
                });
            // Records (p, q) now: rows the MO pairs of strip p, columns the AO pairs of block q.
            for (int64_t q = 1; q <= nstrip; ++q) {
                std::fill(blk.begin(), blk.end(), 0.0);
                for (int64_t a = 0; a < ncol; ++a)
                    for (int64_t b = 0; b < lwidth && (q - 1) * lwidth + b < l2; ++b)
                        blk[size_t(a + lwidth * b)] = half[size_t(a * l2 + (q - 1) * lwidth + b)];
                wblock(p, q, blk.data());
            }
        }
        // passrs: strip q of AO pairs with their L1 MO-pair entries from the MSTRIP blocks (p, q),
        // then the second pair of each AO pair, written unsorted to WORK15.
        {
            LabelledOut out(u15, INTFIL.nintmx, debug, true);
            std::vector<double> rows(static_cast<size_t>(l1 * lwidth));
            for (int64_t q = 1; q <= nstrip && (q - 1) * lwidth < l2; ++q) {
                for (int64_t p = 1; p <= mstrip; ++p) {
                    rblock(p, q, blk.data());
                    for (int64_t a = 0; a < lwidth && (p - 1) * lwidth + a < l1; ++a)
                        for (int64_t b = 0; b < lwidth; ++b)
                            rows[size_t(b * l1 + (p - 1) * lwidth + a)] = blk[size_t(a + lwidth * b)];
                }
                const int64_t r0 = (q - 1) * lwidth, nr = std::min(lwidth, l2 - r0);
                for (int64_t b0 = 0; b0 < nr; b0 += KBLOCK) {
                    const int64_t nb = std::min<int64_t>(KBLOCK, nr - b0);
                    pt.run(
                        rows.data() + b0 * l1, l1, nb, [&](int64_t cc) { return pairs[size_t(r0 + b0 + cc)].first; },
                        [&](int64_t cc, int lam, const double* v, int row, int ldv) {
                            const auto [mu, nu] = pairs[size_t(r0 + b0 + cc)];
                            for (int s = lam == mu ? nu : 1; s <= lam; ++s) {
                                const double y = v[row + int64_t(ldv) * (s - 1)];
                                if (std::fabs(y) >= cutoff) out.add(mu, nu, lam, s, y);
                            }
                        });
                }
            }
            out.close();
            out.report(some, "TOTAL NUMBER OF NONZERO -DM2- ELEMENTS IN AO BASIS");
        }
    }
    raclos(uda, "DELETE");
    retfm(need3);
    if (master()) fwrite(iw, "(1X,' ...... END OF -DM2- TRANSFORMATION ......')");
    timit(master() ? 1 : 0);
    grddm2(ndar, ldar, nboxmx, nword, cutoff, detail, debug, some);
    seqrew(u15);
    seqrew(u16);
}

}  // namespace korvid
