// Ordering of the stored two-electron integrals into supermatrix order for J and K builds: an
// in-memory sort when the supermatrix fits, else one pass of a bin sort through DASORT. The
// ordered list (file ORDINT) then takes the place of the AO integral file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"

namespace korvid {

namespace {

// Unit of the ordered list; exchanged with the AO integral unit after every ordering.
int ORDINT_UNIT = 24;
// Keeps the open to the first call. After that call the units have been exchanged, so ORDINT_UNIT
// holds the number of the former AO integral file, and opening ORDINT on it would hit the wrong
// unit.
bool ORDINT_OPEN = false;

// Counts the elements of a packed lower triangle that precede row p, with rows from 1. Pair (3,2)
// gives tri(3) + 2 = 5.
inline int64_t tri(int64_t p) { return p * (p - 1) / 2; }

// Reads the AO integral file from the start and hands every entry to place(element, value), once
// or (square list) twice with the halvings undone. Element indices from 1.
template <class Place>
void scan_file(double* buf, int32_t* ix, int64_t nintmx, int64_t npair, bool square, Place&& place) {
    const int unit = IOFILE.is;
    seqrew(unit);
    for (;;) {
        int32_t count = 0;
        pread(unit, buf, ix, count, nintmx);
        // A zero count ends the file without data. A negative count marks the last record, which
        // still carries its entries, so the loop leaves only after placing them.
        if (count == 0) break;
        const int64_t n = std::llabs(int64_t(count));
        // A count larger than the buffers would send the loop past the end of buf and ix, so the
        // run stops here.
        if (n > nintmx) abrt();
        for (int64_t m = 0; m < n; ++m) {
            int i, j, k, l;
            unpack_label(ix, m, i, j, k, l);
            const int64_t ij = tri(i) + j, kl = tri(k) + l;
            double v = buf[m];
            if (!square) {
                // The triangular position presumes ij >= kl. With ij = 3 and kl = 2 the element is
                // tri(3) + 2 = 5.
                place(tri(ij) + kl, v);
                continue;
            }
            // Each coincidence (i = j, k = l, ij = kl) doubles the stored value once, so an entry
            // with four equal indices is multiplied by 8.
            if (i == j) v *= 2;
            if (k == l) v *= 2;
            if (ij == kl) v *= 2;
            place(kl + npair * (ij - 1), v);
            // The mirror element fills the other half of the square. A diagonal element has no
            // mirror, and since place adds up, a second call would count it twice.
            if (ij != kl) place(ij + npair * (kl - 1), v);
        }
        if (count < 0) break;
    }
}

// Appends the nonzero elements of a stretch of the supermatrix, in list order, to ORDINT.
struct Writer {
    double* buf;
    int32_t* ix;
    int64_t nintmx;
    int unit;
    bool debug;
    // held counts the entries waiting in the buffers, records the records written so far, and
    // total the entries over all records.
    int64_t held = 0, records = 0, total = 0;
    void add(int i, int j, int k, int l, double v) {
        if (v == 0.0) return;
        // A full buffer is written only when another entry arrives. At least one entry is
        // therefore left for finish() whenever anything was added: 6 entries with nintmx = 3 give
        // a record with count 3 and then one with count -3.
        if (held == nintmx) {
            pwrit(unit, buf, ix, int32_t(nintmx), nintmx);
            ++records;
            held = 0;
        }
        if (debug) intout(i, j, k, l, 1.0, 0, v);
        buf[held] = v;
        pack_label(ix, held, i, j, k, l);
        ++held;
        ++total;
    }
    void finish() {
        // The negative count tells a reader that this is the last record. With nothing held the
        // count is 0, which scan_file also takes as the end.
        pwrit(unit, buf, ix, -int32_t(held), nintmx);
        ++records;
        held = 0;
    }
};

// Labels of the elements first..last (from 1) of the supermatrix in list order; seg holds them
// from seg[0].
void walk(const double* seg, int64_t first, int64_t last, int num, int64_t npair, bool square, Writer& w) {
    // pos is the position in the whole supermatrix, not in seg, and has to advance over elements
    // outside the stretch too.
    int64_t pos = 0;
    for (int i = 1; i <= num; ++i)
        for (int j = 1; j <= i; ++j) {
            const int64_t ij = tri(i) + j;
            // Skip whole rows outside the stretch.
            const int64_t row0 = square ? npair * (ij - 1) : tri(ij);
            const int64_t rowlen = square ? npair : ij;
            // Row ij covers positions row0 + 1 to row0 + rowlen. Skipping it whole matters because
            // orderb calls this once for each box and each call starts again from the first row.
            if (row0 + rowlen < first || row0 + 1 > last) {
                pos = row0 + rowlen;
                continue;
            }
            pos = row0;
            for (int k = 1; k <= (square ? num : i); ++k)
                for (int l = 1; l <= (square ? k : (k == i ? j : k)); ++l) {
                    ++pos;
                    if (pos < first || pos > last) continue;
                    w.add(i, j, k, l, seg[pos - first]);
                }
        }
}

void incore(double* x, double* buf, int32_t* ix, int num, int64_t npair, int64_t lword, int iw, int ordint,
            int64_t nintmx, bool square, bool debug) {
    std::fill(x, x + lword, 0.0);
    // Entries are added to the zeroed matrix, so several entries for one element sum up. The scan
    // must be over before the Writer is made, since it reuses buf and ix for output.
    scan_file(buf, ix, nintmx, npair, square, [x](int64_t e, double v) { x[e - 1] += v; });
    seqrew(ordint);
    Writer w{buf, ix, nintmx, ordint, debug};
    walk(x, 1, lword, num, npair, square, w);
    w.finish();
    if (PAR.maswrk)
        fwrite(iw, "(1X,I8,' RECORDS OF',I6,' INTEGRALS WRITTEN ON UNIT',I3,', NSQUAR=',I3)", w.records, nintmx,
               ordint, int(square));
}

// Sort-file records: LDAR values, LDAR indices (an int32 in the first half of each word), the
// entry count and the previous record of the box.
struct Boxes {
    // ldar is the number of entries in a bin, e the most records one box may take, c = ldar * e
    // the elements in a box, and d the number of boxes.
    int64_t ldar, e, c, d;
    int32_t* ioda;
    double* bins;  // d bins of 2 ldar + 2 words
    // For each box, fill counts the entries waiting in its bin and last is its newest record on
    // the sort file. Record numbers start at 1, so last = 0 means none yet.
    std::vector<int64_t> fill, last;
    int next_record = 0;
    double* bin(int64_t b) { return bins + b * (2 * ldar + 2); }
    void flush(int64_t b) {
        double* r = bin(b);
        int32_t* w = reinterpret_cast<int32_t*>(r + 2 * ldar);
        // Slots 0 and 2 are the first halves of the two closing words: the entry count and the
        // link to the box's previous record. The link must be stored before last moves on to the
        // new record.
        w[0] = int32_t(fill[size_t(b)]);
        w[2] = int32_t(last[size_t(b)]);
        ++next_record;
        rawrit(CIFILS.idaf20, ioda, r, 2 * ldar + 2, next_record, 0);
        last[size_t(b)] = next_record;
        fill[size_t(b)] = 0;
    }
};

void ordera(int64_t first, int64_t last, Boxes& bx, double* buf, int32_t* ix, int64_t nintmx, int64_t npair,
            bool square) {
    for (int64_t b = 0; b < bx.d; ++b) bx.fill[size_t(b)] = 0, bx.last[size_t(b)] = 0;
    scan_file(buf, ix, nintmx, npair, square, [&](int64_t e, double v) {
        if (v == 0.0 || e < first || e > last) return;
        const int64_t rel = e - first;
        const int64_t b = rel / bx.c;
        // A full bin goes out only when another entry arrives, so a box never takes more records
        // than it has bins.
        if (bx.fill[size_t(b)] == bx.ldar) bx.flush(b);
        double* r = bx.bin(b);
        const int64_t s = bx.fill[size_t(b)]++;
        r[s] = v;
        // The index is kept relative to the start of the box, so orderb can use it directly as an
        // offset into seg.
        reinterpret_cast<int32_t*>(r + bx.ldar + s)[0] = int32_t(rel - b * bx.c);
    });
    // Empties every bin, including those without entries. This has to finish before orderb runs,
    // because the collection buffers lie over the bins.
    for (int64_t b = 0; b < bx.d; ++b) bx.flush(b);
}

void orderb(int64_t first, int64_t last, Boxes& bx, double* seg, double* rec, int num, int64_t npair, bool square,
            Writer& w) {
    for (int64_t b = 0; b < bx.d; ++b) {
        const int64_t b0 = first + b * bx.c;
        if (b0 > last) break;
        const int64_t b1 = std::min(last, b0 + bx.c - 1);
        std::fill(seg, seg + bx.c, 0.0);
        // Follows the chain from the newest record back to the link 0. The backward order does no
        // harm, since each entry carries its own offset.
        for (int64_t r = bx.last[size_t(b)]; r > 0;) {
            raread(CIFILS.idaf20, bx.ioda, rec, 2 * bx.ldar + 2, int(r), 0);
            const int32_t* tail = reinterpret_cast<const int32_t*>(rec + 2 * bx.ldar);
            for (int32_t s = 0; s < tail[0]; ++s) seg[reinterpret_cast<const int32_t*>(rec + bx.ldar + s)[0]] += rec[s];
            r = tail[2];
        }
        // Boxes are taken in ascending order and share one Writer, so the output is in list order
        // and a record may span two boxes. The caller ends the list with finish().
        walk(seg, b0, b1, num, npair, square, w);
    }
}

[[noreturn]] void not_enough(int64_t ngot, int64_t more) {
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'NOT ENOUGH MEMORY. NGOT =',I10,', NEED ',I10,' MORE.')", ngot, more);
    abrt();
}

}  // namespace

void ordrjk() {
    const int iw = IOFILE.iw;
    const bool print = OUTPUT.nprint != -5 && PAR.maswrk;
    const bool debug = PAR.maswrk && (OUTPUT.nprint == 4 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "ORDRJK");
    const bool check = RUNOPT.exetyp == "CHECK";
    if (print) fwrite(iw, "(/,10X,A,/,10X,A,/,10X,A)", "-----------------", "INTEGRAL ORDERING", "-----------------");
    // Every process sorts its own share of the integrals into a file of its own.
    const int32_t dskwrk = PAR.dskwrk;
    // Stays in force until the saved value is put back at the end; the open, the rewinds and the
    // sort file all fall in between.
    PAR.dskwrk = 1;
    if (!ORDINT_OPEN) {
        seqopn(ORDINT_UNIT, "ORDINT", "UNKNOWN", false, "UNFORMATTED");
        ORDINT_OPEN = true;
    }
    const int num = INFOA.num;
    const int64_t npair = int64_t(num) * (num + 1) / 2;
    const bool square = ORDOPT.nsquar == 1;
    // With num = 10 there are 55 pairs, giving 1540 elements in the triangular list and 3025 in
    // the square one.
    const int64_t lword = square ? npair * npair : npair * (npair + 1) / 2;
    const int64_t nintmx = INTFIL.nintmx;
    int64_t ngot = gotfm();
    // A positive nword can only lower the memory considered here, never raise it.
    if (ORDOPT.nword > 0) ngot = std::min<int64_t>(ngot, ORDOPT.nword);
    const int64_t need = lword + 3 * nintmx + (npair - 1) / 2 + 1;
    if (print) fwrite(iw, "(1X,I10,' WORDS NEEDED TO ORDER IN MEMORY (',I10,' AVAILABLE).')", need, ngot);
    const int64_t base = valfm();
    reset_intout();
    SHLT.out = debug ? 1 : 0;
    // Setting nomem to 1 forces the bin sort even when the matrix would fit.
    if (need <= ngot && ORDOPT.nomem != 1) {
        if (print) fwrite(iw, "(1X,'CHOOSING IN MEMORY ORDERING OF INTEGRALS.')");
        getfm(need);
        double* x = FMCOM.x(base + 1);
        double* buf = FMCOM.x(base + 1 + lword);
        int32_t* ix = FMCOM.ix(base + 1 + lword + nintmx);
        if (!check) incore(x, buf, ix, num, npair, lword, iw, ORDINT_UNIT, nintmx, square, debug);
        retfm(need);
    } else {
        if (print) fwrite(iw, "(1X,'CHOOSING OUT OF MEMORY ORDERING OF INTEGRALS.')");
        const int64_t ndar_given = ORDOPT.ndar, ldar = ORDOPT.ldar, nboxmx = ORDOPT.nboxmx;
        int64_t e = 0, c = 0, d = 0, k = 0, words = 0;
        for (int attempt = 0;; ++attempt) {
            const int64_t ndar = ORDOPT.ndar;
            const int64_t t = ngot - 2 * nintmx - ndar;
            // h is the room left for the bins while distributing, and g the room left for a box
            // segment while collecting. Both phases use the same memory in turn, so each limit is
            // worked out separately.
            const int64_t h = t - 4 * nboxmx - npair - 1;
            const int64_t g = t - nboxmx - 2 * ldar - 3;
            if (h <= 0) not_enough(ngot, -h);
            if (g < ldar) not_enough(ngot, ldar - g);
            // With ldar = 100, ndar = 50, nboxmx = 10, g = 800, h = 917 and lword = 1540, e =
            // min(8, 50) = 8 and c = 800. Then d = min(4, 6, 2, 10) = 2, and k = 1539 / 1600 + 1 =
            // 1 pass.
            e = std::min(g / ldar, ndar);
            c = ldar * e;
            d = std::min({h / (2 * ldar + 2), ndar / e, (lword - 1) / c + 1, nboxmx});
            if (d <= 0) {
                if (PAR.maswrk) {
                    lwrite(iw, "INCOHERENT PARAMETERS IN THE ORDERING OF INTEGRALS.");
                    fwrite(iw, "(1X,'GIVEN NDAR, LDAR, NGOT, NBOXMX = ',4I10)", ndar, ldar, ngot, nboxmx);
                    lwrite(iw, "REEVALUATE THE INPUT PARAMETERS. STOP.");
                }
                abrt();
            }
            k = (lword - 1) / (c * d) + 1;
            words = std::max(e * d + 2 * nintmx + 4 * d + npair + (2 * ldar + 2) * d + 1,
                             e * d + 2 * nintmx + d + c + 2 * ldar + 3);
            if (k <= 1 || attempt == 5) break;
            // The larger ndar stays in ORDOPT after the call. It also reduces t by 1000 words, so
            // a retry can end in not_enough.
            ORDOPT.ndar += 1000;
        }
        if (print) {
            fwrite(iw, "(/,' NUMBER OF INTEGRALS     = ',I10)", lword);
            fwrite(iw, "(' GIVEN NDAR,LDAR,LWORD   = ',3I10)", ndar_given, ldar, ngot);
            fwrite(iw, "(' USED  NDAR,LDAR,LWORD   = ',3I10)", e * d, ldar, words);
            fwrite(iw, "(' NUMBER OF PASSES        = ',I10)", k);
            fwrite(iw, "(' NUMBER OF INTEGRALS/PASS= ',I10)", c * d);
            fwrite(iw, "(' NUMBER OF BOXES/PASS    = ',I10,' MAXIMUM GIVEN = ',I10)", d, nboxmx);
            fwrite(iw, "(' NUMBER OF INTEGRALS/BOX = ',I10)", c);
            fwrite(iw, "(' NUMBER OF BINS/BOX      = ',I10)", e);
            fwrite(iw, "(' NUMBER OF INTEGRALS/BIN = ',I10)", ldar);
            fwrite(iw, "(' TOTAL NUMBER OF BOXES   = ',I10,/)", d * k);
        }
        // Past this point one pass covers the list: c * d >= lword, so every box number formed in
        // ordera is below d.
        if (k > 1) {
            if (PAR.maswrk)
                fwrite(iw,
                       "(/,1X,'*** ERROR ***',I5,' PASSES NEEDED TO SORT INTEGRALS',/,1X,'BUT KORVID DOES NOT WORK "
                       "FOR MORE THAN ONE PASS.',/,/,1X,'KORVID HAS ALREADY ATTEMPTED TO ADJUST THE $INTGRL',"
                       "'PARAMETER \"NDAR\" UPWARDS',/,1X,'BY 1000 FIVE TIMES, BUT THIS IS STILL NOT ENOUGH.',/,1X,"
                       "'PLEASE CHECK HOW MUCH DISK YOUR COMPUTER HAS FOR THE ','SORT FILE \"DASORT\",',/,1X,'AND "
                       "INCREASE \"NDAR\" ACCORDINGLY (TO MAYBE DOUBLE OR ','TREBLE THE CURRENT?).',/,/,1X,'YOUR "
                       "INPUT NDAR WAS',I8,' THE CURRENT NDAR=',I8)",
                       k, ndar_given, ORDOPT.ndar);
            abrt();
        }
        // Work space: the two buffers, the record index, then the bins of the distribution, in
        // whose place the collection keeps one record and one box segment.
        const int64_t nrec = e * d + 1;
        // The record index holds two int32 entries per word. For e * d = 16, nrec is 17 and 17 / 2
        // + 1 = 9 words hold the 18 entries that the fill below sets.
        const int64_t lbuf = base + 1, lix = lbuf + nintmx, lioda = lix + nintmx, lwork = lioda + nrec / 2 + 1;
        const int64_t lrec = lwork, lseg = lrec + 2 * ldar + 2;
        const int64_t top = lwork + std::max(d * (2 * ldar + 2), 2 * ldar + 2 + c);
        // Takes the larger of the printed estimate and the extent of the layout above, so no
        // section can run past the reserved block.
        const int64_t reserve = std::max(words, top - base - 1);
        if (reserve > gotfm()) not_enough(ngot, reserve - gotfm());
        getfm(reserve);
        Boxes bx{ldar, e, c, d, FMCOM.ix(lioda), FMCOM.x(lwork), std::vector<int64_t>(size_t(d)),
                 std::vector<int64_t>(size_t(d)), 0};
        std::fill(bx.ioda, bx.ioda + nrec + 1, -1);
        raopen(CIFILS.idaf20, bx.ioda, 0, int(nrec), 2 * ldar + 2, OUTPUT.nprint);
        seqrew(ORDINT_UNIT);
        if (!check) {
            double* buf = FMCOM.x(lbuf);
            int32_t* ix = FMCOM.ix(lix);
            ordera(1, lword, bx, buf, ix, nintmx, npair, square);
            // Takes over buf and ix, which are free once ordera has read the whole integral file.
            Writer w{buf, ix, nintmx, ORDINT_UNIT, debug};
            orderb(1, lword, bx, FMCOM.x(lseg), FMCOM.x(lrec), num, npair, square, w);
            w.finish();
            if (PAR.maswrk)
                fwrite(iw, "(1X,'TOTAL NUMBER OF ORDERED 2E-INTEGRALS KEPT = ',I10,' IN ',I10,' RECORD(S) OF ',I5,"
                           "' INTEGRALS.')",
                       w.total, w.records, nintmx);
        }
        raclos(CIFILS.idaf20, "DELETE");
        retfm(reserve);
    }
    if (debug) final_intout();
    SHLT.out = 0;
    // From here on, code reading IOFILE.is gets the ordered list, and the former integral unit
    // becomes the target of the next ordering. A CHECK run exchanges the units too, although it
    // sorts nothing.
    std::swap(IOFILE.is, ORDINT_UNIT);
    seqrew(IOFILE.is);
    seqrew(ORDINT_UNIT);
    PAR.dskwrk = dskwrk;
    if (PAR.maswrk) lwrite(iw, "...... END OF INTEGRAL ORDERING ......");
    timit(1);
}

}  // namespace korvid
