// The MC-QDPT integral transformation: the plan (memory, passes, messages), the core Hamiltonian
// over the orbitals, the optional sort of the AO integrals by pair (MCQD55), the first
// half-transformation into MCQD56 or a distributed array, and the second into the three class
// files MCQD57-59.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ci/trans.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"
#include "mrpt/mqtrf_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Every process must reach this call with the same count, because a zero count skips the message
// altogether.
void bcast_if(int tag, char type, void* buf, int64_t count, int root) {
    if (PAR.nproc > 1 && count > 0) pxj_bcast(tag, type, buf, count, root);
}

void sync_if(int tag) {
    if (PAR.nproc > 1) pxj_sync(tag);
}

// Deals one-based pairs out in turn: with four processes, process 0 owns pairs 1, 5, 9 and so on.
// The local column formulas (q - u) / np rely on this rule and on batches that start at a multiple
// of np plus one.
bool own(int64_t q) { return (q - 1) % PAR.nproc == PAR.me; }

double cpu_now() {
    double t = 0;
    tsecnd(t);
    return t;
}

// Takes at most four words, the size of the local buffer. The reader must ask for the same number
// of words.
void write_head(int unit, std::initializer_list<int32_t> words) {
    int32_t h[4] = {0, 0, 0, 0};
    int n = 0;
    for (int32_t w : words) h[n++] = w;
    sqwrit_parts(unit, {{h, 4 * int64_t(n)}});
}

bool read_head(int unit, int32_t* h, int n) { return sqread_parts(unit, {{h, 4 * int64_t(n)}}); }

[[noreturn]] void short_file(int unit) {
    if (master()) fwrite(IOFILE.iw, "(1X,'*** ERROR *** MC-QDPT WORK FILE ON UNIT',I3,' ENDS TOO EARLY.')", unit);
    abrt();
}

[[noreturn]] void disk_io_error(int iw, int64_t nread, int mxtrfr, int64_t free, int64_t more) {
    if (master()) {
        fwrite(iw, "(//1X,'*** ERROR IN SUB.MQTRF *** EXCESSIVE DISK I/O')");
        fwrite(iw, "(1X,'NREAD =',I10,' IS GREATER THAN MXTRFR =',I10)", nread, mxtrfr);
        fwrite(iw, "(1X,'     AVAILABLE MEMORY IS',I12,' WORDS.')", free);
        fwrite(iw, "(1X,'TRY INCREASING MEMORY BY',I12,' WORDS, OR')", more);
        fwrite(iw, "(1X,'IF YOU DON''T MIND ABUSING YOUR DISK, INCREASE -MXTRFR- IN $MCQDPT.'//)");
    }
    abrt();
}

// Words a run needs beyond free so that npairs pairs of ngoij words take at most mxtrfr passes;
// with mxtrfr = 1 every pair must fit at once.
int64_t more_words(int64_t npairs, int64_t ngoij, int mxtrfr, int64_t free) {
    // Inverts passes = (npairs - 1) / width + 1. For 100 pairs and at most 4 passes the width is
    // 99 / 3 = 33, which gives 99 / 33 + 1 = 4 passes.
    const int64_t per = mxtrfr > 1 ? (npairs - 1) / (mxtrfr - 1) : npairs;
    return ngoij * per - free;
}

[[noreturn]] void no_column(int iw, const char* step, int64_t free, int64_t ngoij) {
    if (master())
        fwrite(iw,
               "(/1X,'*** ERROR IN SUB.MQTRF *** ',A,' NEEDS AT LEAST',I12,' WORDS FOR ONE COLUMN,'/"
               "1X,'BUT ONLY',I12,' WORDS ARE FREE.')",
               step, ngoij, free);
    abrt();
}

// The own AO integral list of this process, buffer by buffer: the in-memory part first, then
// the file. count: negative for the last buffer.
class AoList {
  public:
    // The buffers are borrowed and must outlive the list. buf needs nintmx values, ix needs one or
    // two 32-bit words per integral depending on the label size.
    AoList(int unit, int64_t nintmx, double* buf, int32_t* ix) : unit_(unit), nintmx_(nintmx), buf_(buf), ix_(ix) {}
    void rewind() {
        held_at_ = 0;
        seqrew(unit_);
    }
    // Delivers the next buffer and its signed count. A positive count promises a further buffer; a
    // count of zero or below ends the list, and its absolute value is still the number of valid
    // entries. Each call overwrites the previous buffer, so entries must be used before the next
    // call.
    int32_t next() {
        const int64_t held =
            INT2IC.nintic != 0 && INT2IC.values != nullptr ? std::min<int64_t>(INT2IC.inmem, INT2IC.nintic) : 0;
        // The file is read after the memory part when that part has filled all of its nintic
        // places, or when nothing is held in memory. Otherwise the list ends in memory.
        const bool file_too = held == 0 || INT2IC.inmem >= INT2IC.nintic;
        if (held_at_ < held) {
            const int64_t n = std::min(nintmx_, held - held_at_);
            const int lw = PCKLAB.labsiz == 2 ? 2 : 1;
            std::memcpy(buf_, INT2IC.values + held_at_, sizeof(double) * size_t(n));
            std::memcpy(ix_, INT2IC.labels + lw * held_at_, sizeof(int32_t) * size_t(lw * n));
            held_at_ += n;
            // The last memory buffer is marked with a negative count when no file part follows.
            // Without the sign the caller would come back and start reading the file.
            return held_at_ == held && !file_too ? -int32_t(n) : int32_t(n);
        }
        int32_t count = 0;
        pread(unit_, buf_, ix_, count, nintmx_);
        if (std::abs(int64_t(count)) > nintmx_) {
            fwrite(IOFILE.iw, "(1X,'*** ERROR *** AO INTEGRAL BUFFER OF',I12,' INTEGRALS, MORE THAN NINTMX =',I10)",
                   count, nintmx_);
            abrt();
        }
        return count;
    }
    double* buf() const { return buf_; }
    int32_t* ix() const { return ix_; }

  private:
    int unit_;
    int64_t nintmx_;
    double* buf_;
    int32_t* ix_;
    int64_t held_at_ = 0;
};

// The pair indices and the plain value of entry e of an AO buffer.
struct AoEntry {
    int64_t a, b;
    double x;
};
// The stored integrals carry a factor of one half for each coincidence of indices, which is undone
// here: an integral with four equal indices meets all three tests and is multiplied by 8. The pair
// table is filled for smaller index first, hence min and max.
AoEntry ao_entry(const MqPairs& t, const double* buf, const int32_t* ix, int64_t e) {
    int mu, nu, la, sg;
    unpack_label(ix, e, mu, nu, la, sg);
    AoEntry r{t.ao(std::min(mu, nu), std::max(mu, nu)), t.ao(std::min(la, sg), std::max(la, sg)), buf[e]};
    if (mu == nu) r.x *= 2;
    if (la == sg) r.x *= 2;
    if (r.a == r.b) r.x *= 2;
    return r;
}

// Reads the AO lists of all processes in turn for one batch lo..hi of AO pairs; store gets every
// entry of a buffer that touches the batch, on every process.
template <class Store>
void read_in_turn(const MqPairs& t, AoList& list, int64_t lo, int64_t hi, int64_t& nread, Store store) {
    const int np = PAR.nproc;
    // Status of each process's list: 1 or more means buffers remain, zero or below means it is
    // finished. All processes hold the same copy, updated from the broadcast header, and so take
    // the same turns without further agreement.
    std::vector<int32_t> status(size_t(np), 1);
    int c = -1, seen = 1;
    list.rewind();
    ++nread;
    const int lw = PCKLAB.labsiz == 2 ? 2 : 1;
    for (;;) {
        bool done = false;
        do {
            c = (c + 1) % np;
            if (c == 0) {
                // A full round in which no list reported more buffers means that all lists are at
                // their end. The test has to sit inside the search loop, which would otherwise
                // circle for ever over finished lists.
                if (seen == 0) {
                    done = true;
                    break;
                }
                seen = 0;
            }
        } while (status[size_t(c)] < 1);
        if (done) break;
        int32_t head[2] = {0, 0};  // hit flag, count
        // One process reads and looks for the first entry that touches the batch; the others learn
        // the outcome from the header. Buffers without a hit are never sent, which saves the two
        // large messages.
        if (PAR.me == c) {
            head[1] = list.next();
            const int64_t n = std::abs(int64_t(head[1]));
            for (int64_t e = 0; e < n && head[0] == 0; ++e) {
                const AoEntry r = ao_entry(t, list.buf(), list.ix(), e);
                if ((r.a >= lo && r.a <= hi) || (r.b >= lo && r.b <= hi)) head[0] = 1;
            }
        }
        bcast_if(2501, 'I', head, 2, c);
        status[size_t(c)] = head[1];
        if (head[1] >= 1) seen = 1;
        const int64_t n = std::abs(int64_t(head[1]));
        if (n != 0 && head[0] == 1) {
            // The incoming data overwrite the buffers of the other processes. Nothing is lost,
            // since a process has finished with its own buffer before the turn passes on.
            bcast_if(2502, 'F', list.buf(), n, c);
            bcast_if(2503, 'I', list.ix(), lw * n, c);
            for (int64_t e = 0; e < n; ++e) store(ao_entry(t, list.buf(), list.ix(), e));
        }
    }
}

// Column of pair q of a distributed batch starting at u (1-based).
int64_t dist_column(int64_t q, int64_t u, int64_t ncpp) {
    // Pairs are dealt out in turn, but a process's columns lie side by side in the array. With
    // four processes, u = 1 and ncpp = 3, pairs 1, 5, 9 take columns 1 to 3, and pair 6 takes 5/4
    // + (5%4)*3 + 1 = 5. The owner agrees with own() when u - 1 is a multiple of the process
    // count, which holds because the batch widths used with the array are such multiples.
    return (q - u) / PAR.nproc + ((q - u) % PAR.nproc) * ncpp + 1;
}

// Writes n labels and values as one coupling-constant record (labels are overwritten).
void write_list(int unit, int64_t n, int32_t* lab, const double* val) { mqgenw(unit, n, n, lab, val); }

// ---- the sort ----

struct SortWork {
    AoList* list;
    int32_t* lab;   // ngoij
    double* val;    // ngoij
    double* block;  // ngoij x iwidth
    int64_t iwidth;
    int handle = -1;
    // Zero selects the replicated-memory path of mqord0; a positive value is the width of the
    // distributed array and must equal iwidth.
    int64_t idmwth = 0;
};

// Packs one column into a sparse record: header with flag, pair and count, then labels and values
// at or above the threshold. A record is written even when nothing survives, because mqord1
// expects one for each pair it owns. The flag is 0 for the very last pair and 1 before it.
void write_sorted_pair(const MqPairs& t, int unit, int64_t q, const double* col, double thr, int32_t* lab,
                       double* val) {
    int64_t n = 0;
    for (int64_t r = 1; r <= t.ngoij; ++r)
        if (std::abs(col[r - 1]) >= thr) {
            lab[n] = int32_t(r);
            val[n++] = col[r - 1];
        }
    write_head(unit, {q == t.ngoij ? 0 : 1, int32_t(q), int32_t(n)});
    write_list(unit, n, lab, val);
}

// Turns the AO list into one record per AO pair holding all its partners, written by the owner of
// the pair in ascending order. As many pairs as fit are collected per pass over the list. An
// oerflg of 1 means that the sorted file already exists; the routine then returns at once, and it
// sets the flag itself when it has finished.
void mqord0(const MqTrfInput& in, const MqPairs& t, SortWork& w, int64_t& nread, int& oerflg) {
    if (oerflg == 1) return;
    const int np = PAR.nproc;
    const int64_t ngoij = t.ngoij;
    if (in.lpout < 0 && master()) {
        fwrite(in.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQORD0 ***')");
        mqdebg(in.iw, {"LUNERI", "LUNOER", "NGO", "NGOIJ", "IWIDTH", "IDMWTH", "NPROC"},
               {in.luneri, in.lunoer, in.ngo, ngoij, w.iwidth, w.idmwth, np});
    }
    seqrew(in.lunoer);
    nread = 0;
    if (w.idmwth > 0) {
        if (w.idmwth != w.iwidth) {
            if (master()) lwrite(in.iw, "MQORD0: ERROR, IDMWTH SHOULD BE EQUAL IWIDTH");
            abrt();
        }
        int ilo, ihi, jlo, jhi;
        pxj_distrib(w.handle, PAR.me, ilo, ihi, jlo, jhi);
        const int64_t ncpp = int64_t(jhi - jlo + 1);
        // Zeros for the columns held here, put into the array to clear it before each batch.
        std::vector<double> zero(size_t(ngoij * std::max<int64_t>(ncpp, 1)), 0.0);
        for (int64_t u = 1; u <= ngoij; u += w.iwidth) {
            const int64_t l = std::min(ngoij, u + w.iwidth - 1);
            // The block covers the whole batch and not just the local columns, because an integral
            // read here may belong to a column of any process.
            std::fill(w.block, w.block + ngoij * w.iwidth, 0.0);
            if (ncpp > 0) pxj_put(w.handle, 1, int(ngoij), jlo, jhi, zero.data());
            // All columns must be cleared before the first accumulation arrives, or a late clear
            // would wipe out contributions.
            sync_if(2511);
            w.list->rewind();
            ++nread;
            for (;;) {
                const int32_t count = w.list->next();
                const int64_t n = std::abs(int64_t(count));
                for (int64_t e = 0; e < n; ++e) {
                    const AoEntry r = ao_entry(t, w.list->buf(), w.list->ix(), e);
                    // An integral is listed once but belongs to two columns: a = 5 and b = 2 fill
                    // row 2 of column 5 and row 5 of column 2. Each is stored only if its column
                    // is in the batch. When a equals b both lines write the same element, which is
                    // why they assign and do not add.
                    if (r.a >= u && r.a <= l) w.block[(r.b - 1) + ngoij * (dist_column(r.a, u, ncpp) - 1)] = r.x;
                    if (r.b >= u && r.b <= l) w.block[(r.a - 1) + ngoij * (dist_column(r.b, u, ncpp) - 1)] = r.x;
                }
                if (count <= 0) break;
            }
            // Adds up the partial blocks of the processes, each built from its own list. The
            // barrier that follows makes the sums complete before columns are fetched.
            pxj_acc(w.handle, 1, int(ngoij), 1, int(w.iwidth), w.block);
            sync_if(2512);
            if (ncpp > 0) pxj_get(w.handle, 1, int(ngoij), jlo, jhi, w.block);
            int64_t k = 0;
            // Local columns follow the owned pairs in ascending order, so a running counter k is
            // enough to locate them.
            for (int64_t q = u; q <= l; ++q)
                if (own(q)) write_sorted_pair(t, in.lunoer, q, w.block + ngoij * k++, in.threri, w.lab, w.val);
            // Keeps a fast process from clearing the array for the next batch while another is
            // still fetching its columns.
            sync_if(2513);
        }
    } else {
        // Every process's list is read in turn, so the batch is complete whether the lists are
        // duplicated or spread over the processes.
        const int64_t width = w.iwidth * np;
        for (int64_t u = 1; u <= ngoij; u += width) {
            const int64_t l = std::min(ngoij, u + width - 1);
            std::fill(w.block, w.block + ngoij * w.iwidth, 0.0);
            // Every process sees every entry that touches the batch but keeps only its own
            // columns, so memory for iwidth columns per process serves a batch of iwidth * np
            // pairs. With np = 4 and u = 1, process 1 stores pairs 2 and 6 in columns 0 and 1.
            read_in_turn(t, *w.list, u, l, nread, [&](const AoEntry& r) {
                if (r.a >= u && r.a <= l && own(r.a)) w.block[(r.b - 1) + ngoij * ((r.a - u) / np)] = r.x;
                if (r.b >= u && r.b <= l && own(r.b)) w.block[(r.a - 1) + ngoij * ((r.b - u) / np)] = r.x;
            });
            for (int64_t q = u; q <= l; ++q)
                if (own(q))
                    write_sorted_pair(t, in.lunoer, q, w.block + ngoij * ((q - u) / np), in.threri, w.lab, w.val);
        }
    }
    // End header after the last record. From here on oerflg sends the first half-transformation to
    // the sorted file.
    write_head(in.lunoer, {0, 0, 0});
    oerflg = 1;
}

// ---- the two half-transformations ----

// The symmetric ngo x ngo matrix of one AO- or MO-pair vector over the AO pairs.
void unpack_pair(const MqPairs& t, const double* v, double* a) {
    const int n = t.ngo;
    for (int mu = 1; mu <= n; ++mu)
        for (int nu = 1; nu <= mu; ++nu) {
            const double x = v[t.ao(nu, mu) - 1];
            a[size_t(mu - 1) + size_t(n) * (nu - 1)] = x;
            a[size_t(nu - 1) + size_t(n) * (mu - 1)] = x;
        }
}

// h (np x nr) := C(:, 1..np)^T A C(:, 1..nr), from ct (row p = orbital p); g: ngo x np.
void two_index(int ngo, int np, int nr, const double* a, const double* ct, double* g, double* h) {
    const double one = 1.0, zero = 0.0;
    // First half of the product: g = A C, with ngo rows. ct keeps its leading dimension ngo
    // although just the first np or nr rows take part.
    dgemm_("N", "T", &ngo, &np, &ngo, &one, a, &ngo, ct, &ngo, &zero, g, &ngo);
    // Reads g and ct but not a, which is what allows the callers to pass the same storage for a
    // and h.
    dgemm_("T", "T", &np, &nr, &ngo, &one, g, &ngo, ct, &ngo, &zero, h, &np);
}

// Transforms one AO pair's vector to the MO pairs. Since the result is written over a, nmotrf must
// not exceed ngo.
void mqtrf1(const MqPairs& t, const double* ct, const double* v, double* f, double* a, double* g) {
    const int n = t.nmotrf;
    unpack_pair(t, v, a);
    // h lands on a, which is no longer needed.
    two_index(t.ngo, n, n, a, ct, g, a);
    std::fill(f, f + t.ijlast, 0.0);
    // jlast limits the smaller index. When it equals nmoint, pairs of two external orbitals are
    // left out, and ijlast is shortened to match.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= std::min(i, t.jlast); ++j) f[t.mo(j, i) - 1] = a[size_t(i - 1) + size_t(n) * (j - 1)];
}

// Pointers into the pool, owned by mq_transform and valid until it releases them. block holds
// iwidth AO-pair columns; with the sorted file a single column is enough.
struct HalfWork {
    AoList* list = nullptr;
    int32_t* lab = nullptr;
    double* val = nullptr;
    double* f = nullptr;  // ijlast
    double* a = nullptr;  // ngo^2
    double* g = nullptr;  // ngo^2
    double* block = nullptr;
    int64_t iwidth = 0;
    int handle = -1;
    // Width of the distributed array, a multiple of the process count; 0 means there is none and
    // everything goes through the file.
    int64_t ncol = 0;
};

void store_first_half(const MqTrfInput& in, const MqPairs& t, HalfWork& w, int64_t q, std::vector<double>& row) {
    // Holds when the array takes all MO pairs at once. The row then goes straight into it and no
    // record is written. If several passes are needed, the file is written and mqord2 loads the
    // array from it batch by batch.
    if (w.ncol > 0 && (t.ijlast - 1) / w.ncol + 1 == 1) {
        // ncol is rounded up to a multiple of the process count, so some columns may have no pair.
        // Clearing the row gives them zeros.
        std::fill(row.begin(), row.end(), 0.0);
        const int64_t ncpp = w.ncol / PAR.nproc;
        for (int64_t p = 1; p <= t.ijlast; ++p) row[size_t(dist_column(p, 1, ncpp) - 1)] = w.f[p - 1];
        pxj_put(w.handle, int(q), int(q), 1, int(w.ncol), row.data());
        return;
    }
    int64_t n = 0;
    for (int64_t p = 1; p <= t.ijlast; ++p)
        if (std::abs(w.f[p - 1]) >= in.threri) {
            w.lab[n] = int32_t(p);
            w.val[n++] = w.f[p - 1];
        }
    write_head(in.lunjma, {q == t.ngoij ? 0 : 1, int32_t(q), int32_t(n)});
    write_list(in.lunjma, n, w.lab, w.val);
}

// Runs the first half-transformation over the AO pairs this process owns, taking each pair's
// vector from the sorted file or, without one, collecting it from the AO lists in batches as the
// replicated sort does. Every result goes through store_first_half. There is no barrier at the
// end; mqord2 supplies it before the array is read.
void mqord1(const MqTrfInput& in, const MqPairs& t, const double* ct, HalfWork& w, int64_t& nread, int oerflg) {
    const int np = PAR.nproc;
    const int64_t ngoij = t.ngoij;
    if (in.lpout < 0 && master()) {
        fwrite(in.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQORD1 ***')");
        mqdebg(in.iw, {"LUNERI", "LUNOER", "LUNJMA", "NCOL", "NGOIJ", "IWIDTH", "IJLAST"},
               {in.luneri, in.lunoer, in.lunjma, w.ncol, ngoij, w.iwidth, t.ijlast});
    }
    std::vector<double> row(size_t(std::max<int64_t>(w.ncol, 1)));
    seqrew(in.lunjma);
    if (oerflg == 1) {
        seqrew(in.lunoer);
        for (int64_t q = 1; q <= ngoij; ++q) {
            if (!own(q)) continue;
            int32_t h[3];
            if (!read_head(in.lunoer, h, 3)) short_file(in.lunoer);
            // The file holds the owned pairs in ascending order, so a different pair number means
            // that file and process layout do not match, for example after a change in the number
            // of processes.
            if (h[1] != q) {
                if (master()) lwrite(in.iw, "IAB,K,ICD,N=", q, h[0], h[1], h[2]);
                abrt();
            }
            mqgenr(in.lunoer, h[2], h[2], w.lab, w.val);
            // The record is sparse, so the column has to be cleared before its entries are
            // scattered into it.
            std::fill(w.block, w.block + ngoij, 0.0);
            for (int32_t e = 0; e < h[2]; ++e) w.block[w.lab[e] - 1] = w.val[e];
            mqtrf1(t, ct, w.block, w.f, w.a, w.g);
            store_first_half(in, t, w, q, row);
        }
        return;
    }
    const int64_t width = w.iwidth * np;
    for (int64_t u = 1; u <= ngoij; u += width) {
        const int64_t l = std::min(ngoij, u + width - 1);
        std::fill(w.block, w.block + ngoij * w.iwidth, 0.0);
        read_in_turn(t, *w.list, u, l, nread, [&](const AoEntry& r) {
            if (r.a >= u && r.a <= l && own(r.a)) w.block[(r.b - 1) + ngoij * ((r.a - u) / np)] = r.x;
            if (r.b >= u && r.b <= l && own(r.b)) w.block[(r.a - 1) + ngoij * ((r.b - u) / np)] = r.x;
        });
        for (int64_t q = u; q <= l; ++q) {
            if (!own(q)) continue;
            mqtrf1(t, ct, w.block + ngoij * ((q - u) / np), w.f, w.a, w.g);
            store_first_half(in, t, w, q, row);
        }
    }
}

// Work areas of the second half. lab and val serve twice, for the half-transformed records being
// read and for the output blocks, which need two labels per entry; hence the larger of the two
// sizes. block is null when the distributed array is used, and col then receives one column at a
// time.
struct SecondWork {
    int32_t* lab = nullptr;  // max(2 maxeri, ngoij)
    double* val = nullptr;
    double* f = nullptr;    // ijlast
    double* a = nullptr;    // ngo^2
    double* d = nullptr;    // nmotrf x ngo
    double* col = nullptr;  // ngoij
    double* block = nullptr;
    int64_t iwidth = 0;
    int handle = -1;
    int64_t ncol = 0;
};

// Blocks of at most maxeri entries of one bra pair on one file.
class BlockWriter {
  public:
    BlockWriter(int unit, int maxeri, int32_t i, int32_t j, int32_t* lab, double* val)
        : unit_(unit), maxeri_(maxeri), i_(i), j_(j), lab_(lab), val_(val) {}
    // A full block goes out only when a further entry arrives, so flag 10 always promises another
    // block of the same pair. With maxeri = 100, a pair with 250 entries gives two blocks with
    // flag 10 and a closing one of 50, while 200 entries give one with flag 10 and a closing one
    // of 100.
    void add(int32_t k, int32_t l, double x) {
        if (n_ == maxeri_) {
            write_head(unit_, {10, i_, j_, n_});
            mqgenw(unit_, 2 * int64_t(n_), n_, lab_, val_);
            n_ = 0;
        }
        lab_[2 * n_] = k;
        lab_[2 * n_ + 1] = l;
        val_[n_++] = x;
    }
    // To be called once after the last add. It writes the remaining entries even if there are
    // none, so a pair without integrals still leaves a block. Flag 0 marks the last pair of the
    // file, 1 an earlier one.
    void end(bool last) {
        write_head(unit_, {last ? 0 : 1, i_, j_, n_});
        mqgenw(unit_, 2 * int64_t(n_), n_, lab_, val_);
    }

  private:
    int unit_, maxeri_;
    int32_t i_, j_;
    int32_t* lab_;
    double* val_;
    int32_t n_ = 0;
};

// Finishes one MO pair ij from its vector over the AO pairs. An internal-internal pair goes to the
// first file. An external-internal pair is transformed over all nmotrf orbitals on one side: its
// internal-internal partners go to the second file, its external-internal partners to the third.
void mqtrf2(const MqTrfInput& in, const MqPairs& t, const double* ct, const int32_t* isym, SecondWork& w, int64_t ij,
            const double* v) {
    const int32_t i = t.imopri[size_t(ij - 1)], j = t.imoprj[size_t(ij - 1)];
    // Zero-based symmetry of the bra pair. An integral can differ from zero only if the product
    // over all four orbitals is totally symmetric, that is, if the XOR of the four labels is zero.
    const int s = (isym[i - 1] - 1) ^ (isym[j - 1] - 1);
    auto allowed = [&](int k, int l) { return (s ^ (isym[k - 1] - 1) ^ (isym[l - 1] - 1)) == 0; };
    const int ni = t.nmoint, nt = t.nmotrf;
    if (ij > t.las2) return;  // external-external bra pairs are not kept
    unpack_pair(t, v, w.a);
    const bool class1 = ij <= t.las1;
    // The first ket index needs external orbitals only for an external-internal bra, so the first
    // class is spared that work.
    const int np = class1 ? ni : nt;
    two_index(t.ngo, np, ni, w.a, ct, w.d, w.a);  // h (np x ni) on a
    auto h = [&](int p, int l) { return w.a[size_t(p - 1) + size_t(np) * (l - 1)]; };
    const bool last = ij == (class1 ? t.las1 : t.las2);
    {
        BlockWriter out(class1 ? in.lunjm1 : in.lunjm2, in.maxeri, i, j, w.lab, w.val);
        for (int k = 1; k <= ni; ++k)
            for (int l = 1; l <= k; ++l) {
                const double x = h(k, l);
                if (std::abs(x) >= in.threri && allowed(k, l)) out.add(k, l, x);
            }
        out.end(last);
    }
    if (class1) return;
    BlockWriter out(in.lunjm3, in.maxeri, i, j, w.lab, w.val);
    for (int p = ni + 1; p <= nt; ++p)
        for (int l = 1; l <= ni; ++l) {
            const double x = h(p, l);
            if (std::abs(x) >= in.threri && allowed(p, l)) out.add(p, l, x);
        }
    out.end(last);
}

// The next MCQD56 record as an MO-pair vector f; returns its AO pair.
int32_t read_half(int unit, const MqPairs& t, SecondWork& w) {
    int32_t h[3];
    if (!read_head(unit, h, 3)) short_file(unit);
    mqgenr(unit, h[2], h[2], w.lab, w.val);
    // Elements below the threshold are absent from the record and must read as zero.
    std::fill(w.f, w.f + t.ijlast, 0.0);
    for (int32_t e = 0; e < h[2]; ++e) w.f[w.lab[e] - 1] = w.val[e];
    return h[1];
}

// Transposes the half-transformed integrals: they arrive with one AO pair and all its MO pairs,
// while mqtrf2 needs one MO pair with all AO pairs. Either a replicated block or the distributed
// array does the regrouping, as many MO pairs at a time as it holds. In both cases a process
// writes its own MO pairs, in ascending order.
void mqord2(const MqTrfInput& in, const MqPairs& t, const double* ct, const int32_t* isym, SecondWork& w) {
    const int np = PAR.nproc;
    const int64_t ngoij = t.ngoij;
    if (in.lpout < 0 && master()) {
        fwrite(in.iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQORD2 ***')");
        mqdebg(in.iw, {"LUNJMA", "LUNJM1", "LUNJM2", "LUNJM3", "NCOL", "IWIDTH", "MAXERI"},
               {in.lunjma, in.lunjm1, in.lunjm2, in.lunjm3, w.ncol, w.iwidth, in.maxeri});
    }
    for (int u : {in.lunjma, in.lunjm1, in.lunjm2, in.lunjm3}) seqrew(u);
    if (w.ncol == 0) {
        std::vector<double> row(size_t(w.iwidth));
        for (int64_t u = 1; u <= t.ijlast; u += w.iwidth) {
            const int64_t l = std::min(t.ijlast, u + w.iwidth - 1), m = l - u + 1;
            // The file is read from the start for each batch of MO pairs, so a smaller iwidth
            // costs more passes.
            seqrew(in.lunjma);
            for (int64_t q = 1; q <= ngoij; ++q) {
                if (!own(q)) continue;
                const int32_t qq = read_half(in.lunjma, t, w);
                for (int64_t p = u; p <= l; ++p) w.block[(qq - 1) + ngoij * (p - u)] = w.f[p - 1];
            }
            // A process's file has just the rows of the AO pairs it owns. The owners send theirs
            // in turn, after which the block is complete everywhere and each process can transform
            // its own MO pairs.
            if (np > 1)
                for (int64_t r = 1; r <= ngoij; ++r) {
                    const int owner = int((r - 1) % np);
                    if (owner == PAR.me)
                        for (int64_t p = 0; p < m; ++p) row[size_t(p)] = w.block[(r - 1) + ngoij * p];
                    bcast_if(2521, 'F', row.data(), m, owner);
                    if (owner != PAR.me)
                        for (int64_t p = 0; p < m; ++p) w.block[(r - 1) + ngoij * p] = row[size_t(p)];
                }
            for (int64_t ij = u; ij <= l; ++ij)
                if (own(ij)) mqtrf2(in, t, ct, isym, w, ij, w.block + ngoij * (ij - u));
        }
    } else {
        const int64_t npass = (t.ijlast - 1) / w.ncol + 1, ncpp = w.ncol / np;
        std::vector<double> row(size_t(w.ncol));
        int ilo, ihi, jlo, jhi;
        pxj_distrib(w.handle, PAR.me, ilo, ihi, jlo, jhi);
        for (int64_t u = 1; u <= t.ijlast; u += w.ncol) {
            const int64_t l = std::min(t.ijlast, u + w.ncol - 1);
            // With a single pass mqord1 has already filled the array and the file holds no
            // records, so reading it here would fail.
            if (npass > 1) {
                seqrew(in.lunjma);
                for (int64_t q = 1; q <= ngoij; ++q) {
                    if (!own(q)) continue;
                    const int32_t qq = read_half(in.lunjma, t, w);
                    std::fill(row.begin(), row.end(), 0.0);
                    for (int64_t p = u; p <= l; ++p) row[size_t(dist_column(p, u, ncpp) - 1)] = w.f[p - 1];
                    pxj_put(w.handle, qq, qq, 1, int(w.ncol), row.data());
                }
            }
            // Waits until the rows put by all processes have arrived, those from mqord1 included,
            // before any column is read.
            sync_if(2522);
            for (int64_t ij = u; ij <= l; ++ij) {
                const int64_t c = dist_column(ij, u, ncpp);
                // Each process handles the columns it holds itself, so the fetch below stays
                // local.
                if (c < jlo || c > jhi) continue;
                pxj_get(w.handle, 1, int(ngoij), int(c), int(c), w.col);
                mqtrf2(in, t, ct, isym, w, ij, w.col);
            }
            // The next batch reuses the same columns, and another process may put into them, so
            // all must have finished reading first.
            sync_if(2523);
        }
    }
    // The closing header is written by each process on its own files. It matters most to a process
    // that does not own the last pair of a class, since its file then has no block with flag 0.
    for (int u : {in.lunjm1, in.lunjm2, in.lunjm3}) write_head(u, {0, 0, 0, 0});
}

int64_t tri(int64_t n) { return n * (n + 1) / 2; }

}  // namespace

// Numbers the orbital pairs so that each class is a contiguous range: internal-internal,
// external-internal, external-external. With nmoint = 2 and nmotrf = nmo = 4 the ranges end at 3,
// 7 and 10; pair (1,3) gets number 4 and pair (4,4) gets 7 + 1 + 2 = 10. Transforming a range can
// thus be cut short at ijlast.
MqPairs mq_pairs(int ngo, int nmoint, int nmo, int nmotrf, int iswtch) {
    MqPairs t;
    t.ngo = ngo, t.nmoint = nmoint, t.nmo = nmo, t.nmotrf = nmotrf;
    t.ngoij = tri(ngo);
    t.ini1 = 1, t.las1 = tri(nmoint);
    if (nmotrf == nmo) {
        t.ini2 = t.las1 + 1, t.las2 = t.las1 + int64_t(nmoint) * (nmotrf - nmoint);
        t.ini3 = t.las2 + 1, t.las3 = t.las2 + tri(nmotrf - nmoint);
        // iswtch = -1 leaves out the external-external pairs by ending the range at las2;
        // otherwise it runs over all pairs.
        t.jlast = iswtch == -1 ? nmoint : nmo;
        t.ijlast = iswtch == -1 ? t.las2 : tri(nmo);
    } else {
        // Without external orbitals the second and third class are empty, shown by a start one
        // beyond the end.
        t.las2 = t.las1, t.ini2 = t.ini3 = t.las1 + 1, t.las3 = t.las1;
        t.jlast = nmoint, t.ijlast = t.las1;
    }
    t.iaopr.assign(size_t(ngo) * ngo, 0);
    // Only entries with the smaller index first are filled; the reverse order stays 0, so callers
    // have to sort the indices. The MO table below follows the same rule.
    for (int mu = 1; mu <= ngo; ++mu)
        for (int nu = 1; nu <= mu; ++nu) t.iaopr[size_t(nu - 1) + size_t(ngo) * (mu - 1)] = mu * (mu - 1) / 2 + nu;
    t.imopr.assign(size_t(nmotrf) * nmotrf, 0);
    t.imopri.assign(size_t(t.las3), 0);
    t.imoprj.assign(size_t(t.las3), 0);
    auto set = [&](int j, int i, int64_t p) {
        t.imopr[size_t(j - 1) + size_t(nmotrf) * (i - 1)] = int32_t(p);
        t.imopri[size_t(p - 1)] = i;
        t.imoprj[size_t(p - 1)] = j;
    };
    for (int i = 1; i <= nmoint; ++i)
        for (int j = 1; j <= i; ++j) set(j, i, int64_t(i) * (i - 1) / 2 + j);
    if (nmotrf == nmo)
        for (int i = nmoint + 1; i <= nmo; ++i) {
            const int64_t e = i - nmoint;
            for (int j = 1; j <= nmoint; ++j) set(j, i, t.las1 + (e - 1) * nmoint + j);
            for (int j = nmoint + 1; j <= i; ++j) set(j, i, t.las2 + (e - 1) * e / 2 + (j - nmoint));
        }
    return t;
}

// Transforms a symmetric matrix to the orbital basis, reading just its lower triangle. The
// diagonal of a is halved in place and not restored, so the caller must pass a copy it can spare.
void mqhtrn(int iw, int lpout, int ngo, int nmo, const double* c, double* a, double* amo) {
    if (lpout < 0 && master()) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQHTRN ***')");
        fwrite(iw, "(1X,'NGO   =',I10,' NMO   =',I10)", ngo, nmo);
    }
    if (lpout < -9 && master()) {
        fwrite(iw, "(1X,'CORE HAMILTONIAN ON GO BASE')");
        mqwmag(iw, a, ngo, ngo, ngo, "TRIG");
    }
    std::fill(amo, amo + size_t(nmo) * nmo, 0.0);
    // The symmetrised sum counts each element of the triangle twice, which is right for an
    // off-diagonal pair but doubles the diagonal. Halving it first makes up for that.
    for (int k = 0; k < ngo; ++k) a[size_t(k) * (ngo + 1)] *= 0.5;
    // Over the lower triangle of A only: x(i,j) = sum_{l>=k} A(l,k) (C(l,j)C(k,i) + C(l,i)C(k,j)).
    // B = L C with L the lower triangle, then C^T B + B^T C, whose entries are the x.
    std::vector<double> b(size_t(ngo) * nmo, 0.0);
    for (int j = 0; j < nmo; ++j)
        for (int k = 0; k < ngo; ++k) {
            const double ckj = c[size_t(k) + size_t(ngo) * j];
            if (ckj == 0.0) continue;
            for (int l = k; l < ngo; ++l) b[size_t(l) + size_t(ngo) * j] += a[size_t(l) + size_t(ngo) * k] * ckj;
        }
    const double one = 1.0, zero = 0.0;
    dgemm_("T", "N", &nmo, &nmo, &ngo, &one, c, &ngo, b.data(), &ngo, &zero, amo, &nmo);
    for (int i = 0; i < nmo; ++i) {
        // Adds the transpose to C^T B. On the diagonal this is a doubling: for one function, c *
        // (a/2) * c becomes a * c * c.
        amo[size_t(i) * (nmo + 1)] *= 2.0;
        for (int j = 0; j < i; ++j) {
            const double x = amo[size_t(i) + size_t(nmo) * j] + amo[size_t(j) + size_t(nmo) * i];
            amo[size_t(i) + size_t(nmo) * j] = amo[size_t(j) + size_t(nmo) * i] = x;
        }
    }
    if (lpout < -9 && master()) {
        fwrite(iw, "(1X,'CORE HAMILTONIAN ON MO BASE')");
        mqwmag(iw, amo, nmo, nmo, nmo, "TRIG");
    }
}

// Plans and runs the stages in order. Each stage lays out its fixed arrays, reserves them, asks
// what is left, and sizes its block from that. Reservations are released in reverse order. A check
// run goes through the same planning and prints, including the stops for lack of memory, but reads
// no integrals and leaves hmo at zero. oerflg comes back as 1 if the sort was done.
MqPairs mq_transform(const MqTrfInput& in, const double* c, const double* hao, const int32_t* isym, double* hmo,
                     int& oerflg) {
    const int iw = in.iw, np = PAR.nproc, ngo = in.ngo, nmo = in.nmo;
    const bool check = in.check;
    MqPairs t = mq_pairs(ngo, in.nmoint, nmo, in.nmotrf, in.iswtch);
    const int64_t ngoij = t.ngoij, nintmx = in.nintmx;
    if (in.lpout < 0 && master()) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQTRF ***')");
        mqdebg(iw, {"ISWTCH", "LUNERI", "LUNOER", "LUNJMA", "LUNJM1", "LUNJM2", "LUNJM3"},
               {in.iswtch, in.luneri, in.lunoer, in.lunjma, in.lunjm1, in.lunjm2, in.lunjm3});
        mqdebg(iw, {"NMOTRF", "NGO", "NMOINT", "NMO", "MAXERI", "MXTRFR", "IDAF"},
               {in.nmotrf, ngo, in.nmoint, nmo, in.maxeri, in.mxtrfr, IOFILE.idaf});
        mqdebg(iw, {"NAV", "IDAF50", "NAV50", "NINTMX", "     -", "     -", "     -"},
               {IOFILE.nav, MQIOFI.idaf50, MQIOFI.nav50, nintmx, 0, 0, 0});
    }

    // CT, the transposed orbitals, for the whole call.
    mqinit(valfm() + 1);
    const int64_t lct = mqaddr(int64_t(ngo) * ngo, 'D');
    const int64_t nct = mqmnxt() - lct;
    getfm(nct);
    double* ct = FMCOM.x(lct);
    // ct is ngo by ngo although nmo may be smaller, so rows past nmo are defined and zero.
    std::fill(ct, ct + size_t(ngo) * ngo, 0.0);
    for (int p = 0; p < nmo; ++p)
        for (int mu = 0; mu < ngo; ++mu) ct[size_t(p) + size_t(ngo) * mu] = c[size_t(mu) + size_t(ngo) * p];

    // The core Hamiltonian over the orbitals.
    {
        // A square copy, since mqhtrn alters its input.
        std::vector<double> sq(size_t(ngo) * ngo);
        mqtrsq(hao, sq.data(), ngo);
        if (check)
            std::fill(hmo, hmo + size_t(nmo) * nmo, 0.0);
        else
            mqhtrn(iw, in.lpout, ngo, nmo, c, sq.data(), hmo);
    }

    // Largest number of AO pairs one process can own, ngoij / np rounded up. A wider block would
    // never be filled.
    const int64_t cpp = (ngoij - 1) / np + 1;
    const int lw = PCKLAB.labsiz == 2 ? 2 : 1;

    // The sort by AO pair.
    if (in.doord0 && oerflg == 0) {
        const double t0 = cpu_now();
        mqinit(valfm() + 1);
        const int64_t lbuf = mqaddr(nintmx, 'D'), lix = mqaddr(lw * nintmx, 'I'), llab = mqaddr(ngoij, 'I'),
                      lval = mqaddr(ngoij, 'D');
        mqaddr(np, 'I');
        const int64_t need = mqmnxt() - lbuf;
        getfm(need);
        const int64_t free = gotfm();
        int64_t iwidth = 0, nread = 0;
        bool dist = false;
        if (in.aoints == 2 && in.paraio) {
            // Rounded down to a multiple of the process count so that all processes hold equally
            // many columns: room for 10 columns with 4 processes gives 4 * (10 / 4) = 8.
            iwidth = np * std::min<int64_t>(free / ngoij / np, cpp);
            // Columns that fit in distributed memory: mempxj in millions of words, less the local
            // block, divided by the column length, and capped at the number that can be used.
            const float avf = float(np * cpp) < (float(in.mempxj) * 1.0e6f - float(ngoij * iwidth)) / float(ngoij)
                                  ? float(np * cpp)
                                  : (float(in.mempxj) * 1.0e6f - float(ngoij * iwidth)) / float(ngoij);
            const int64_t avail = std::max<int64_t>(0, int64_t(avf));
            // Too little distributed memory for one batch, or no room for one column per process:
            // the sort falls back to replicated memory.
            if (avail < iwidth || iwidth == 0) {
                if (master()) fwrite(iw, "(1X,'SORTING DISTRIBUTED AO INTEGRAL LIST USING REPLICATED MEMORY')");
            } else {
                dist = true;
                if (master()) {
                    fwrite(iw, "(1X,'SORTING DISTRIBUTED AO INTEGRAL LIST USING DISTRIBUTED MEMORY')");
                    fwrite(iw, "(1X,'MAXIMUM MEMPXJ THAT CAN BE USED IN THE AO INTEGRAL SORTING IS',I6,' MWORDS')",
                           int64_t(double(np * cpp) * double(ngoij) * 1e-6 + 1));
                    fwrite(iw, "(1X,'   THE MEMPXJ THAT WILL BE USED IN THE AO INTEGRAL SORTING IS',I6,' MWORDS')",
                           avail == 0 ? 0 : int64_t(double(avail) * double(ngoij) * 1e-6 + 1));
                    if (avail < np * cpp) fwrite(iw, "(1X,'SMALLER AMOUNTS OF PXJ MEMORY RUN WITH INCREASED I/O')");
                }
                nread = (ngoij - 1) / iwidth + 1;
            }
        } else if (master()) {
            fwrite(iw, "(1X,'SORTING DUPLICATED AO INTEGRAL LIST')");
        }
        if (!dist) {
            // Here the width counts columns per process, so one pass covers iwidth * np pairs. In
            // the distributed case above it is the width of the whole batch.
            iwidth = std::min<int64_t>(free / ngoij, cpp);
            if (iwidth <= 0) no_column(iw, "THE AO INTEGRAL SORT", free, ngoij);
            nread = (ngoij - 1) / (iwidth * np) + 1;
        }
        if (in.lpout < 0 && master())
            lwrite(iw, "NR=", free, ", NGOIJ=", ngoij, ", NPROC=", np, ", IWIDTH(1)=", std::min(ngoij, free / ngoij),
                   ", IWIDTH=", iwidth, ", NREAD=", nread);
        if (!dist && nread > in.mxtrfr)
            disk_io_error(iw, nread, in.mxtrfr, free, more_words(ngoij, ngoij, in.mxtrfr, free));
        const int64_t nblock = ngoij * iwidth;  // own pairs, or the whole batch with the sort array
        getfm(nblock);
        const int64_t lblock = valfm() - nblock + 1;
        AoList list(in.luneri, nintmx, FMCOM.x(lbuf), FMCOM.ix(lix));
        SortWork w{&list, FMCOM.ix(llab), FMCOM.x(lval), FMCOM.x(lblock), iwidth};
        // Setting the flag as a real sort would makes the planning of the first half below take
        // the same branch as in a full run.
        if (check) {
            nread = 0;
            oerflg = 1;
        } else {
            if (dist) {
                pxj_create(int(ngoij), int(iwidth), w.handle);
                w.idmwth = iwidth;
            }
            mqord0(in, t, w, nread, oerflg);
            if (dist) pxj_destroy(w.handle);
        }
        retfm(nblock);
        retfm(need);
        if (master())
            fwrite(iw, "(1X,'AO INTEGRAL FILE',I3,' READ',I6,' TIMES, SORTING TIME=',F10.2)", in.luneri, nread,
                   cpu_now() - t0);
    }

    // The transformation array.
    const double nc_real = double(in.mempxj) * 1.0e6 / (double(np) * double(ngoij)) - 1.0;
    const int64_t nc = int64_t(nc_real);
    // ijlast rounded up to a multiple of the process count, for example 10 to 12 with 4 processes,
    // so that dist_column finds blocks of equal length.
    const int64_t rr = int64_t(np) * ((t.ijlast - 1) / np + 1);
    int64_t ncol = std::max<int64_t>(0, std::min<int64_t>(rr, int64_t(np) * nc));
    if (master()) {
        fwrite(iw, "(1X)");
        fwrite(iw, "(1X,'MAXIMUM MEMPXJ THAT CAN BE USED IN THE INTEGRAL TRANSFORMATION IS',I6,' MWORDS')",
               int64_t(double(rr) * double(ngoij) * 1e-6 + 1));
        fwrite(iw, "(1X,'   THE MEMPXJ THAT WILL BE USED IN THE INTEGRAL TRANSFORMATION IS',I6,' MWORDS')",
               ncol == 0 ? 0 : int64_t(double(ncol) * double(ngoij) * 1e-6 + 1));
        if (int64_t(np) * nc < rr) fwrite(iw, "(1X,'SMALLER AMOUNTS OF PXJ MEMORY RUN WITH INCREASED I/O')");
    }
    int handle = -1;
    if (ncol > 0) {
        const int64_t npass = (t.ijlast - 1) / ncol + 1;
        // Too many passes even with the array: it is given up, and the second half uses a
        // replicated block, which has its own pass limit.
        if (npass > in.mxtrfr)
            ncol = 0;
        else if (!check)
            pxj_create(int(ngoij), int(ncol), handle);
    }

    // First half-transformation.
    seqopn(in.lunjma, "MCQD56", "UNKNOWN", false, "UNFORMATTED");
    {
        const double t0 = cpu_now();
        mqinit(valfm() + 1);
        const int64_t lbuf = mqaddr(nintmx, 'D'), lix = mqaddr(lw * nintmx, 'I'), llab = mqaddr(ngoij, 'I'),
                      lval = mqaddr(ngoij, 'D');
        mqaddr(np, 'I');
        const int64_t lf = mqaddr(t.ijlast, 'D'), la = mqaddr(int64_t(ngo) * ngo, 'D'),
                      lg = mqaddr(int64_t(ngo) * ngo, 'D');
        const int64_t need = mqmnxt() - lbuf;
        getfm(need);
        const int64_t free = gotfm();
        int64_t iwidth = 1, nread = 0;
        // With the sorted file each pair comes as a complete record, so one column is enough and
        // there is no pass count to limit. Without it, the width follows from the free memory as
        // in the replicated sort.
        if (oerflg != 1) {
            iwidth = std::min<int64_t>(cpp, free / ngoij);
            if (iwidth <= 0) no_column(iw, "THE FIRST HALF-TRANSFORMATION", free, ngoij);
            nread = (ngoij - 1) / (iwidth * np) + 1;
            if (nread > in.mxtrfr) disk_io_error(iw, nread, in.mxtrfr, free, more_words(ngoij, ngoij, in.mxtrfr, free));
            if (master()) fwrite(iw, "(1X,'NO. DISK READS FOR SUB.MQORD1 =',I10)", nread);
        }
        const int64_t nblock = ngoij * iwidth;
        getfm(nblock);
        const int64_t lblock = valfm() - nblock + 1;
        AoList list(in.luneri, nintmx, FMCOM.x(lbuf), FMCOM.ix(lix));
        HalfWork w;
        w.list = &list, w.lab = FMCOM.ix(llab), w.val = FMCOM.x(lval), w.f = FMCOM.x(lf), w.a = FMCOM.x(la);
        w.g = FMCOM.x(lg), w.block = FMCOM.x(lblock), w.iwidth = iwidth, w.handle = handle, w.ncol = ncol;
        int64_t reads = 0;
        if (!check) mqord1(in, t, ct, w, reads, oerflg);
        retfm(nblock);
        retfm(need);
        if (master()) fwrite(iw, "(1X,'TIME FOR FIRST TWO INDEX TRANSFORM=',F10.2)", cpu_now() - t0);
    }

    // Second half-transformation.
    {
        const double t0 = cpu_now();
        mqinit(valfm() + 1);
        const int64_t nlv = std::max<int64_t>(2 * int64_t(in.maxeri), ngoij);
        const int64_t llab = mqaddr(nlv, 'I'), lval = mqaddr(nlv, 'D'), lf = mqaddr(t.ijlast, 'D'),
                      la = mqaddr(int64_t(ngo) * ngo, 'D'), ld = mqaddr(int64_t(in.nmotrf) * ngo, 'D');
        mqaddr(nmo, 'I');
        const int64_t lcol = mqaddr(ngoij, 'D');
        const int64_t need = mqmnxt() - llab;
        getfm(need);
        const int64_t free = gotfm();
        // With the distributed array no block is reserved, since columns are fetched one at a time
        // into col.
        int64_t iwidth = ncol, nblock = 0;
        if (ncol == 0) {
            iwidth = std::min<int64_t>(t.ijlast, free / ngoij);
            if (iwidth <= 0) no_column(iw, "THE SECOND HALF-TRANSFORMATION", free, ngoij);
            const int64_t nread = (t.ijlast - 1) / iwidth + 1;
            if (nread > in.mxtrfr)
                disk_io_error(iw, nread, in.mxtrfr, free, more_words(t.ijlast, ngoij, in.mxtrfr, free));
            if (master()) fwrite(iw, "(1X,'NO. DISK READS FOR SUB.MQORD2 =',I10)", nread);
            nblock = ngoij * iwidth;
        }
        getfm(nblock);
        SecondWork w;
        w.lab = FMCOM.ix(llab), w.val = FMCOM.x(lval), w.f = FMCOM.x(lf), w.a = FMCOM.x(la), w.d = FMCOM.x(ld);
        w.col = FMCOM.x(lcol), w.block = nblock > 0 ? FMCOM.x(valfm() - nblock + 1) : nullptr;
        w.iwidth = iwidth, w.handle = handle, w.ncol = ncol;
        if (!check) mqord2(in, t, ct, isym, w);
        // The half-transformed file is of no use after this point. delscr decides whether it stays
        // on disk.
        seqclo(in.lunjma, in.delscr ? "DELETE" : "KEEP");
        retfm(nblock);
        retfm(need);
        if (master()) fwrite(iw, "(1X,'TIME FOR  LAST TWO INDEX TRANSFORM=',F10.2)", cpu_now() - t0);
    }
    retfm(nct);
    // The handle stays at -1 when no array was created, as in a check run.
    if (handle >= 0) pxj_destroy(handle);
    return t;
}

// Gathers the options and the stored data, runs the transformation, and saves the core Hamiltonian
// over the orbitals. crec chooses the orbital record. The symmetry labels are 32-bit integers
// packed into whole words on the file, so they are read into a double buffer and copied out
// bytewise.
MqPairs mqtrf(int iw, int lpout, int iswtch, int ngo, int nmoint, int nmo, int nmotrf, int& oerflg, int crec) {
    const Mq2par& q = MQ2PAR;
    MqTrfInput in;
    in.iw = iw, in.lpout = lpout, in.iswtch = iswtch, in.luneri = IOFILE.is;
    in.ngo = ngo, in.nmoint = nmoint, in.nmo = nmo, in.nmotrf = nmotrf;
    in.maxeri = q.maxeri, in.mxtrfr = q.mxtrfr, in.threri = q.threri;
    in.paraio = q.paraio != 0, in.delscr = q.delscr != 0, in.doord0 = q.doord0 != 0;
    in.check = RUNOPT.exetyp == "CHECK";
    in.aoints = TRFOPT.aoints, in.mempxj = MQMEM.mempxj;
    // A positive value in the MC-QDPT options takes precedence over the general buffer length.
    in.nintmx = q.nintmx > 0 ? q.nintmx : INTFIL.nintmx;
    const int64_t ltri = int64_t(ngo) * (ngo + 1) / 2, lc = int64_t(ngo) * nmo;
    std::vector<double> hao(static_cast<size_t>(ltri)), c(static_cast<size_t>(lc)), hmo(static_cast<size_t>(nmo) * nmo);
    std::vector<double> sbuf(static_cast<size_t>(mqdsiz(nmo, 'I')));
    std::vector<int32_t> isym(static_cast<size_t>(nmo));
    daread(IOFILE.idaf, IOFILE.dir(), hao.data(), ltri, 11, 0);
    mqdare(MQIOFI.idaf50, MQIOFI.dir(), c.data(), lc, crec, 0);
    mqdare(MQIOFI.idaf50, MQIOFI.dir(), sbuf.data(), mqdsiz(nmo, 'I'), 10, 1);
    std::memcpy(isym.data(), sbuf.data(), sizeof(int32_t) * size_t(nmo));
    MqPairs t = mq_transform(in, c.data(), hao.data(), isym.data(), hmo.data(), oerflg);
    mqdawr(MQIOFI.idaf50, MQIOFI.dir(), hmo.data(), int64_t(nmo) * nmo, 16, 0);
    return t;
}

// Passes this process's own AO list to the callback, one buffer at a time. The pointers are valid
// during the call only, because the next buffer overwrites them. An empty final buffer is not
// passed on.
void mq_ao_buffers(int unit, int64_t nintmx, const std::function<void(const double*, const int32_t*, int64_t)>& each) {
    const int lw = PCKLAB.labsiz == 2 ? 2 : 1;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(static_cast<size_t>(lw * nintmx));
    AoList list(unit, nintmx, buf.data(), ix.data());
    list.rewind();
    for (;;) {
        const int32_t count = list.next();
        const int64_t n = std::abs(int64_t(count));
        if (n > 0) each(buf.data(), ix.data(), n);
        if (count <= 0) break;
    }
}

// Reads back what BlockWriter and mqord2 wrote. The same block object is refilled for each call,
// so a callback that wants to keep the data must copy it.
void mq_each_int_block(int unit, int maxeri, const std::function<void(const MqIntBlock&)>& each) {
    seqrew(unit);
    MqIntBlock b;
    std::vector<int32_t> lab(size_t(2 * maxeri + 2));
    std::vector<double> val(size_t(maxeri + 1));
    for (;;) {
        int32_t h[4];
        if (!read_head(unit, h, 4)) short_file(unit);
        // The closing header alone, met when this process did not write the last pair. A genuine
        // last block without entries also has flag 0 and count 0, but its orbital number is at
        // least 1, which is why h[1] is tested too.
        if (h[0] == 0 && h[3] == 0 && h[1] == 0) break;
        b.flag = h[0], b.i = h[1], b.j = h[2];
        if (size_t(h[3]) + 1 > val.size()) {
            lab.resize(2 * size_t(h[3]) + 2);
            val.resize(size_t(h[3]) + 1);
        }
        mqgenr(unit, 2 * int64_t(h[3]), h[3], lab.data(), val.data());
        b.kl.assign(lab.begin(), lab.begin() + 2 * h[3]);
        b.v.assign(val.begin(), val.begin() + h[3]);
        each(b);
        if (h[0] == 0) {
            // The end header follows the last block of the range.
            if (!read_head(unit, h, 4)) short_file(unit);
            break;
        }
    }
}

// Holds all blocks of the file in memory at once; mq_each_int_block avoids that when one block at
// a time will do.
std::vector<MqIntBlock> mq_read_int_file(int unit, int maxeri) {
    std::vector<MqIntBlock> out;
    mq_each_int_block(unit, maxeri, [&](const MqIntBlock& b) { out.push_back(b); });
    return out;
}

}  // namespace korvid
