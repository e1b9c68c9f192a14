// The spin-orbit form factors between the CSFs of two CI blocks, sorted into bins on DAFL30.
#include "spinorbit/soffac.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/daf.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "spinorbit/soffpair.h"

namespace korvid {

namespace {

// Computes the form factors between two lists of CSFs, sorts them by orbital index into bins, one
// DAFL30 record per bin, and contracts the bins with CI vectors into transition densities. cimat
// loops over the CSF pairs, collects the contributions of a pair in an accumulator and moves them
// through a sort buffer per bin to disk as label and value words. The word counts in ibinp tie
// writing to reading: a bin is read back with its count and the same p.base. soffac chooses
// between one pass with a predicted record length and a counting pass followed by an exact writing
// pass.
constexpr int kDafl30 = 30;

// Bin capacities by NACT (1 to 26); 0 stands for "not predicted".
constexpr int64_t kCapacity[10] = {0, 2, 4, 30, 136, 672, 1500, 10290, 39096, 128802};

// A label as the first 32-bit integer of an 8-byte word.
double label_word(int32_t label) {
    double w = 0;
    std::memcpy(&w, &label, sizeof label);
    return w;
}
int32_t word_label(double w) {
    int32_t l = 0;
    std::memcpy(&l, &w, sizeof l);
    return l;
}

// The sort buffers of one bin family.
struct Family {
    int count = 0;   // bins
    int offset = 0;  // 0 one-particle, NPAIR two-particle
    // Bin t starts at word t * nbuf; fill[t] is the number of words in use there and returns to 0
    // after a flush.
    std::vector<double> s;
    std::vector<int64_t> fill;
};

// Until empty has run, ibinp leaves out the words still waiting in the buffers. The counting pass
// fills and flushes the buffers in the same way and leaves out just the disk writes, so its counts
// equal those of a writing pass over the same CSF pairs.
struct Sorter {
    SoFfPass& p;
    std::vector<int32_t>& ibinp;
    const std::vector<int32_t>& known;
    bool counting, second;
    std::vector<double> rec;

    // The second pass knows the final length of a bin; a single pass has to declare the longest
    // permitted one.
    int64_t declared(int bin) const { return second ? known[bin] : p.reclen; }

    // Writes the f buffered words of bin t behind the e words already stored.
    void put(Family& fam, int t, int64_t e, int64_t f, int64_t decl) {
        const int nrec = p.base + fam.offset + t + 1;
        const double* b = fam.s.data() + int64_t(t) * p.nbuf;
        // The slow path reads the e stored words back, appends the buffer and rewrites the record,
        // so e need not fall on a physical record boundary.
        if (p.slowff) {
            rec.resize(size_t(e + f));
            if (e > 0) raread(kDafl30, p.ioda, rec.data(), e, nrec, 0);
            std::copy(b, b + f, rec.begin() + e);
            rawrite(kDafl30, p.ioda, rec.data(), decl, e + f, nrec, 0);
        } else {
            // The offset is exact because earlier flushes were full buffers and nbuf is a multiple
            // of lphys. With nbuf 4096 and lphys 2048 the third flush has e = 8192 and starts 4
            // physical records into the bin.
            rawrite(kDafl30, p.ioda, b, decl, f, nrec, e / p.lphys);
        }
    }

    // Moves the touched bins of one CSF pair into the sort buffers, flushing full buffers.
    void keptrk(Family& fam, std::vector<double>& a, std::vector<uint8_t>& on, const std::vector<int32_t>& tl, int n,
                int32_t label) {
        const int m = std::min<int>(n, int(tl.size()));
        for (int i = 0; i < m; ++i) {
            const int t = tl[i];
            const double v = a[t];
            // Cleared before the threshold test, so that a value dropped as too small does not
            // leak into the next CSF pair.
            a[t] = 0;
            on[t] = 0;
            if (std::fabs(v) < p.tau) continue;
            if (t >= fam.count) {
                lwrite(IOFILE.iw, "TOO LARGE INDEX", t + 1, fam.count);
                abrt();
            }
            int64_t f = fam.fill[t];
            double* b = fam.s.data() + int64_t(t) * p.nbuf;
            b[f] = label_word(label);
            b[f + 1] = v;
            f += 2;
            // Goes on while two more words fit. With nbuf 5 a fill of 2 continues, and a fill of 4
            // is flushed with one word unused.
            if (f < p.nbuf - 1) {
                fam.fill[t] = f;
                continue;
            }
            const int bin = fam.offset + t;
            const int64_t e = ibinp[bin];
            // The counting pass checks no limit here; cimat compares reclen with the longest bin
            // at the end.
            if (!counting) {
                if (e + f > p.reclen) {
                    lwrite(IOFILE.iw, "*** ERROR KEPTRK: INCREASE RECLEN", int(e + f), int(p.reclen));
                    abrt();
                }
                if (!p.slowff && f != p.nbuf) {
                    lwrite(IOFILE.iw, "QUEER NFF", int(f), int(p.nbuf));
                    abrt();
                }
                put(fam, t, e, f, declared(bin));
            }
            ibinp[bin] = int32_t(e + f);
            fam.fill[t] = 0;
        }
    }

    // Flushes what is left in the sort buffers; returns the words stored in the family.
    int64_t empty(Family& fam) {
        int64_t total = 0;
        for (int t = 0; t < fam.count; ++t) {
            const int bin = fam.offset + t;
            const int64_t f = fam.fill[t];
            if (f > 0) {
                const int64_t e = ibinp[bin];
                if (!counting) {
                    if (e + f > p.reclen) {
                        lwrite(IOFILE.iw, "*** ERROR IN EMPTY: INCREASE RECLEN", int(e + f), int(p.reclen));
                        abrt();
                    }
                    // A partly filled buffer may be written here because nothing is appended to
                    // the bin afterwards, and e + f is its final length.
                    put(fam, t, e, f, e + f);
                }
                ibinp[bin] = int32_t(e + f);
                fam.fill[t] = 0;
            }
            if (second && ibinp[bin] != known[bin]) {
                lwrite(IOFILE.iw, "IBINP SIZE MISMATCH", ibinp[bin], known[bin], t + 1, fam.offset);
                abrt();
            }
            total += ibinp[bin];
        }
        return total;
    }
};

}  // namespace

void outfb(const SoFfPass& p, const std::vector<int32_t>& ibinp) {
    const int npair = p.nact * p.nact;
    const bool par = PAR.goparr() && PAR.nproc > 1;
    std::vector<int32_t> labels;
    std::vector<double> values;
    for (int fam = 0; fam < 2; ++fam) {
        const int count = fam == 0 ? npair : npair * npair, offset = fam == 0 ? 0 : npair;
        const std::string head =
            std::string("*** ") + (fam == 0 ? "1P " : "2P ") + " FORM FACTORS SORTED BY ORBITAL INDEX ***";
        if (par)
            fwrite(IOFILE.iw, "(//1X,I3,':',A)", PAR.me, head);
        else
            fwrite(IOFILE.iw, "(//1X,A)", head);
        for (int k = 1; k <= count; ++k) {
            fwrite(IOFILE.iw, "(1X,'*** ORBITAL INDEX = ',I5,' ***')", k);
            // Bins count from 1 for the reader and from 0 in ibinp, hence the two different
            // indices.
            so_ff_read_bin(p, offset + k, ibinp[size_t(offset + k - 1)], labels, values);
            for (size_t e = 0; e < labels.size(); ++e) {
                char oct[32];
                std::snprintf(oct, sizeof oct, "%22o", uint32_t(labels[e]));
                fwrite(IOFILE.iw, "(1X,'LABEL = ',A,5X,'FF = ',E22.15)", std::string(oct), values[e]);
            }
        }
    }
}

// Packs the CSFs into one integer list: their number, then for each a header, the position of the
// next header and the determinant words. Occupation bits start at bit 12, so 2 nact of them fit a
// 32-bit word up to nact = 10. coef is extended and not cleared, so lists built in turn share its
// indices.
std::vector<int32_t> so_ff_csf_list(int nact, const std::vector<std::vector<SoFfDet>>& csfs, std::vector<double>& coef) {
    const uint32_t mask = (1u << nact) - 1u;
    std::vector<int32_t> list{int32_t(csfs.size())};
    for (const auto& csf : csfs) {
        uint32_t sig = 0;
        if (!csf.empty()) {
            // The first determinant stands for the CSF, so its determinants must share one spatial
            // occupation. Occupied orbitals go into the high nact bits, doubly occupied ones into
            // the low: for nact 2, a = 11 and b = 01 in binary give 1101.
            const uint32_t o = csf[0].occ, a = (o >> nact) & mask, b = o & mask;
            const uint32_t dbl = a & b, sgl = (a | b) & ~dbl;
            sig = ((dbl | sgl) << nact) | dbl;
        }
        if (csf.size() > 0xfffu) {
            lwrite(IOFILE.iw, "TOO MANY DETERMINANTS IN A CSF", int(csf.size()));
            abrt();
        }
        list.push_back(int32_t(sig << 12 | uint32_t(csf.size())));
        // size() is taken before the push and is this entry's own index. For a first CSF of two
        // determinants the header is at 1, this entry at 2 holds 2 + 1 + 2 = 5, and the next
        // header lands at 5.
        list.push_back(int32_t(list.size() + 1 + csf.size()));
        for (const auto& d : csf) {
            size_t k = 0;
            while (k < coef.size() && coef[k] != d.c) ++k;
            if (k == coef.size()) {
                if (coef.size() >= 4096) {
                    lwrite(IOFILE.iw, "MORE THAN 4096 UNIQUE CSF-TO-DETERMINANT COEFFICIENTS");
                    abrt();
                }
                coef.push_back(d.c);
            }
            list.push_back(int32_t(d.occ << 12 | uint32_t(k + 1)));
        }
    }
    return list;
}

int64_t so_ff_reclen(int nact, int nproc, int lb, bool print) {
    int64_t t = (nact >= 1 && nact <= 10) ? kCapacity[nact - 1] : 999998;
    if (t == 0) t = 999998;
    if (nproc <= 1) return t;
    const int64_t q = int64_t(std::sqrt(double(nproc)) + 0.5);
    int64_t pw = 1;
    for (int i = 0; i < (lb == 0 ? 3 : 2); ++i) pw *= nact;
    // A process gets its share of the capacity plus q * pw, capped at the serial value and rounded
    // up to even. For nact 6 on 4 processes t is 672 and q is 2: static gives 167 + 2 * 216 + 1 =
    // 600, dynamic 167 + 2 * 36 + 1 = 240.
    const int64_t r = 2 * ((std::min((t - 1) / nproc + q * pw + 1, t) + 1) / 2);
    if (print && PAR.maswrk)
        fwrite(IOFILE.iw, "(/1X,A7,' LOAD BALANCING CODE CORRECTED RECLEN TO',I7/)", std::string(lb ? "DYNAMIC" : "STATIC"),
               r);
    return r;
}

// CSFs differ in length, so their positions are found by following the chain of next-header
// entries; the results are 0-based.
std::vector<int64_t> so_ff_headers(const std::vector<int32_t>& list) {
    std::vector<int64_t> h;
    if (list.empty()) return h;
    int64_t pos = 1;
    for (int i = 0; i < list[0]; ++i) {
        h.push_back(pos);
        pos = list[pos + 1];  // the 1-based position before the next header is its 0-based one
    }
    return h;
}

// True means that the pair can be skipped. An orbital flips one bit per electron gained or lost,
// so the count is the sum of the occupation changes. Moving two electrons changes at most 4, and
// the sum is even for equal electron numbers, so more than 5 means at least three electrons moved.
bool compar(int32_t hbra, int32_t hket, int nact) {
    const uint32_t m = nact >= 10 ? 0xfffffu : ((1u << 2 * nact) - 1u);
    const uint32_t x = ((uint32_t(hbra) >> 12) ^ (uint32_t(hket) >> 12)) & m;
    return kountbit(x, 2 * nact) > 5;
}

// Mode 0 writes in a single pass, mode 1 counts, and mode 2 writes against the counts in known.
// Both families must be emptied before the longest bin is taken from ibinp, because the buffers
// still hold uncounted words.
void cimat(SoFfPass& p, const std::vector<int32_t>& bra, const std::vector<int32_t>& ket, const double* coef,
           std::vector<int32_t>& ibinp, const std::vector<int32_t>& known, int mode) {
    const int n = p.nact, npair = n * n, nquad = npair * npair, nbin = npair + nquad;
    const bool counting = mode == 1, second = mode == 2;
    Sorter srt{p, ibinp, known, counting, second, {}};
    ibinp.assign(nbin, 0);
    Family f1{npair, 0, std::vector<double>(size_t(p.nbuf) * npair), std::vector<int64_t>(npair, 0)};
    Family f2{nquad, npair, std::vector<double>(size_t(p.nbuf) * nquad), std::vector<int64_t>(nquad, 0)};
    SoFfAcc acc;
    const int cap1 = int(p.reclen * n / 2), cap2 = int(p.reclen * n);
    acc.init(n, cap1, cap2);
    if (p.debug) lwrite(IOFILE.iw, "THE MAX # OF UNIQUE COEFS(CSFDET) IS", p.ncoef);
    const std::vector<int64_t> hb = so_ff_headers(bra), hk = so_ff_headers(ket);
    const int nbra = int(hb.size()), nket = int(hk.size());
    const bool par = PAR.goparr() && PAR.nproc > 1;
    int64_t next = 0;
    if (par && p.lb == 1) pxj_dlbnext(next);
    int64_t nmate = 0;
    for (int i = 1; i <= nbra; ++i) {
        if (par) {
            if (p.lb == 1) {
                // Bra i is task i - 1. The loop runs upward once, so the counter has to hand out
                // rising numbers.
                if (next != i - 1) continue;
                pxj_dlbnext(next);
            } else if (i % PAR.nproc != PAR.me) {
                // With 4 processes, process 1 takes bra CSFs 1, 5, 9 and process 0 takes 4, 8, 12.
                continue;
            }
        }
        const int32_t hbra = bra[hb[i - 1]];
        const int ndb = hbra & 0xfff;
        for (int j = 1; j <= nket; ++j) {
            const int32_t hket = ket[hk[j - 1]];
            if (compar(hbra, hket, n)) continue;
            const int ndk = hket & 0xfff;
            // Resetting the counters is enough, since keptrk has zeroed the entries that the
            // previous pair touched.
            acc.n1 = acc.n2 = 0;
            slater(bra.data() + hb[i - 1] + 2, ndb, ket.data() + hk[j - 1] + 2, ndk, coef, acc, p.debug);
            if (acc.n1 <= 0 && acc.n2 <= 0) continue;
            if (acc.n1 > cap1 || acc.n2 > cap2) {
                lwrite(IOFILE.iw, "SEVERE THUNDERSTORM WARNING", acc.n1, acc.n2, cap1, cap2);
                abrt();
            }
            // Bra CSF in the high 16 bits, ket CSF in the low 16 (as unsigned: CSFs up to 65535).
            const int32_t label = int32_t(uint32_t(i) << 16 | uint32_t(j));
            ++nmate;
            srt.keptrk(f1, acc.a1, acc.on1, acc.tl1, acc.n1, label);
            srt.keptrk(f2, acc.a2, acc.on2, acc.tl2, acc.n2, label);
            if (p.debug) {
                fwrite(IOFILE.iw, "(3X,'NDT1:',I5,3X,'NDT2:',I5,3X,'IC1:',I5,3X,'IC2:',I5)", ndb, ndk,
                       int(hb[i - 1] + 1), int(hk[j - 1] + 1));
                fwrite(IOFILE.iw, "(' KFIG1=',I10,' KFIG2=',I10)", i, j);
            }
        }
    }
    if (par && p.lb == 1) pxj_dlbreset();
    int32_t tot[2] = {int32_t(srt.empty(f1)), int32_t(srt.empty(f2))};
    auto counts = [&](const int32_t* t) {
        fwrite(IOFILE.iw, "(I12,' 1-PARTICLE ACTIVE ORBITAL FFS,')", t[0]);
        fwrite(IOFILE.iw, "(I12,' 2-PARTICLE ACTIVE ORBITAL FFS,')", t[1]);
        fwrite(IOFILE.iw, "(1X,61('-'))");
        fwrite(IOFILE.iw, "(I12,' TOTAL FOR MS=',I2/)", t[0] + t[1], p.component);
    };
    if (par) {
        if (p.report) {
            lwrite(IOFILE.iw, "NODE", PAR.me, "ACCUMULATED:");
            counts(tot);
        }
        // Just the printed totals are summed; ibinp and the longest bin stay those of this
        // process.
        pxj_gsumi(0, tot, 2);
    }
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(/' ALL NODES TOGETHER GENERATED AND SORTED:'/)");
        counts(tot);
    }
    int nonzero = 0;
    int64_t mx = -1;
    for (int32_t c : ibinp) mx = std::max<int64_t>(mx, c), nonzero += c != 0;
    if (p.debug) lwrite(IOFILE.iw, "THE NUMBER OF ACTUAL INDICES WRITTEN TO DA", nonzero);
    if (p.report) {
        lwrite(IOFILE.iw, "IBINP ON NODE", PAR.me);
        fwrite(IOFILE.iw, "(9I8)", std::span<const int32_t>(ibinp.data(), ibinp.size()));
        if (!counting) outfb(p, ibinp);
    }
    if (p.debug) fwrite(IOFILE.iw, "(/' THE NUMBER OF PRODUCTIVE CSF PAIRS NMATE= ',I10)", int(nmate));
    if (counting) {
        if (mx > p.reclen) {
            lwrite(IOFILE.iw, "INSUFFICENT GUESS OF MAXGAM", int(p.reclen), int(mx));
            abrt();
        }
        // reclen becomes the exact longest bin, or 0 when no form factor reached the threshold,
        // which soffac tests before the second pass.
        p.reclen = mx;
    } else if (second) {
        if (mx != p.reclen) {
            lwrite(IOFILE.iw, "CONFUSION IN CIMAT, MAXGAM", int(p.reclen), int(mx));
            abrt();
        }
    } else if (p.reclen > mx) {
        // reclen is not lowered after a single pass, whose flushes may already have declared
        // records with it.
        if (p.report || PAR.maswrk)
            fwrite(IOFILE.iw, "(/' PREDICTED SORTING BUFFER LENGTH',I7,' IS GREATER THAN NEEDED',I7,' ON NODE',I3/)",
                   int(p.reclen), int(mx), PAR.me);
        if (p.action != "NORMAL" && PAR.maswrk)
            fwrite(IOFILE.iw,
                   "(/' FYI: SECOND MS (IF ANY) CANNOT BENEFIT FROM THE KNOWN'/"
                   "' MAXGAM BECAUSE YOU ARE SAVING FORM FACTORS AND NOT '/' USING DSKSAV=.T., CONTINUING...'/)");
    } else if (p.reclen == mx) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(/' PREDICTED SORTING BUFFER LENGTH',I7,' IS OPTIMUM ON NODE',I3/)", int(p.reclen), PAR.me);
    } else {
        lwrite(IOFILE.iw, "MAXGAM IS TOO SMALL ON NODE", PAR.me);
        abrt();
    }
}

// With savdsk, ibinp and known hold the same counts on return. Without it the counts are in ibinp
// alone and known is left as it came.
void soffac(SoFfPass& p, const std::vector<int32_t>& bra, const std::vector<int32_t>& ket, const double* coef,
            std::vector<int32_t>& ibinp, std::vector<int32_t>& known, bool savdsk, int nrec) {
    // The determinant words hold 2 NACT occupation bits above the coefficient index, the labels
    // two 16-bit CSF numbers: nothing is formed beyond them.
    so_ff_limits(p.nact, std::max<int64_t>(bra.empty() ? 0 : bra[0], ket.empty() ? 0 : ket[0]));
    const int nbin = p.nact * p.nact * (1 + p.nact * p.nact);
    if (savdsk) {
        known.assign(nbin, 0);
        known[0] = -1;
    } else if (p.action == "NORMAL") {
        raopen2(kDafl30, p.ioda, 1, nrec, p.reclen, OUTPUT.nprint);
    }
    cimat(p, bra, ket, coef, ibinp, known, savdsk ? 1 : 0);
    timit(1);
    if (!savdsk) return;
    // A pair without a form factor above the threshold (two singlets, reached with NOSYM > 1)
    // has nothing to write: a second pass would open records of no length.
    if (p.reclen <= 0) {
        known = ibinp;
        p.reclen = 0;
        // The file is still opened, with a nominal length of 2 words; gammso skips bins whose
        // count is 0 and reads none of them.
        if (p.action == "NORMAL") raopen2(kDafl30, p.ioda, 1, nrec, 2, OUTPUT.nprint);
        return;
    }
    if (PAR.maswrk) fwrite(IOFILE.iw, "(/' DOING THE SECOND FF CALCULATION...'/)");
    if (p.action == "NORMAL") raopen2(kDafl30, p.ioda, 1, nrec, p.reclen, OUTPUT.nprint);
    // The counts of the counting pass become the reference; the second pass writes exactly them
    // and leaves its own counts in known.
    cimat(p, bra, ket, coef, known, ibinp, 2);
    timit(1);
}

// Multiplies the weights of the electrons left once t is taken out of occ. A field of 1 is an
// untouched single, 3 an untouched double, 2 a double that lost one electron. With occ 11 01 00
// and t 01 00 00 the fields are 10 01 00: distinct gives weight[0] * weight[1], otherwise
// weight[1].
double so_ff_weight(uint32_t occ, uint32_t t, bool distinct, int nact, const double* weight) {
    uint32_t x = occ ^ t;
    double w = 1.0;
    for (int o = nact; o >= 1; --o) {
        const uint32_t f = x & 3u;
        x >>= 2;
        if (f == 1 || (f == 2 && distinct)) w *= weight[o - 1];
        else if (f == 3) w *= weight[o - 1] * weight[o - 1];
    }
    return w;
}

// The densities are stored as (b * mxst + a) * count + k, so nbra and nket must not exceed mxst.
// With same set, elements with b < a stay zero. occ must belong to the ket block, as it is indexed
// by ket CSF.
void gammso(const SoFfPass& p, const std::vector<int32_t>& ibinp, const double* cbra, int nbra, const double* cket,
            int nket, int ld, bool same, int mxst, std::vector<double>& g1, std::vector<double>& g2,
            const int32_t* occ, const double* weight) {
    const int n = p.nact, npair = n * n, nquad = npair * npair;
    g1.assign(size_t(npair) * mxst * mxst, 0.0);
    g2.assign(size_t(nquad) * mxst * mxst, 0.0);
    std::vector<double> rec;
    const bool weighted = occ != nullptr && weight != nullptr;
    auto family = [&](int count, int offset, std::vector<double>& g) {
        for (int k = 0; k < count; ++k) {
            // The ket orbitals the operator empties: q of (p, q); r and s of (p, q, r, s).
            uint32_t toggle = 0;
            bool distinct = false;
            if (weighted) {
                if (offset == 0) {
                    const int pp = k / n + 1, q = k % n + 1;
                    toggle = 1u << (2 * n - 2 * q), distinct = q != pp;
                } else {
                    // The last orbital runs fastest in k. For n = 3 and k = 5, r is 2 and s is 3,
                    // so toggle is 4 | 1 = 5.
                    const int r = (k / n) % n + 1, s = k % n + 1;
                    toggle = s == r ? 3u << (2 * n - 2 * r) : (1u << (2 * n - 2 * r)) | (1u << (2 * n - 2 * s));
                    distinct = s != r;
                }
            }
            const int32_t len = ibinp[offset + k];
            // An empty bin was not written, so it has to be skipped before the read.
            if (len <= 0) continue;
            if (len > p.reclen) {
                if (p.debug) fwrite(IOFILE.iw, "(' BEQUEATH THYSELF A LARGER BUFFER IN GAMMSO',2I10)", len, int(p.reclen));
                abrt();
            }
            rec.resize(size_t(len));
            raread(kDafl30, p.ioda, rec.data(), len, p.base + offset + k + 1, 0);
            for (int32_t e = 0; e + 1 < len; e += 2) {
                const int32_t label = word_label(rec[e]);
                // The mask removes the sign extension that a bra number of 32768 or more would
                // bring. Label 196613 = 3 * 65536 + 5 gives v = 2 and u = 4.
                const int u = (label & 0xffff) - 1, v = ((label >> 16) & 0xffff) - 1;
                const double ff = weighted ? rec[e + 1] * so_ff_weight(uint32_t(occ[u]), toggle, distinct, n, weight)
                                           : rec[e + 1];
                for (int a = 0; a < nbra; ++a) {
                    const double gv = ff * cbra[size_t(a) * ld + v];
                    for (int b = same ? a : 0; b < nket; ++b)
                        g[(size_t(b) * mxst + a) * count + k] += gv * cket[size_t(b) * ld + u];
                }
            }
        }
    };
    family(npair, 0, g1);
    // Bins hold the CSF pairs of one process, so the densities are complete after this sum, which
    // the processes must reach in the same order.
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(0, g1.data(), int64_t(g1.size()));
    family(nquad, npair, g2);
    if (PAR.goparr() && PAR.nproc > 1) pxj_gsumf(0, g2.data(), int64_t(g2.size()));
}

// k counts from 1 through both families, the two-particle bins following the nact * nact
// one-particle ones. A count of 0 returns empty vectors without a read.
void so_ff_read_bin(const SoFfPass& p, int k, int32_t words, std::vector<int32_t>& labels, std::vector<double>& values) {
    labels.clear(), values.clear();
    if (words <= 0) return;
    std::vector<double> rec(static_cast<size_t>(words));
    raread(kDafl30, p.ioda, rec.data(), words, p.base + k, 0);
    for (int32_t i = 0; i + 1 < words; i += 2) labels.push_back(word_label(rec[i])), values.push_back(rec[i + 1]);
}

}  // namespace korvid
