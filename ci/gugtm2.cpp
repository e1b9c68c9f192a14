// The one- and two-particle transition densities between the MCSCF state and every CSF, for the
// coupled orbital and CI step: accumulated from the coupling loops of the table into the layout
// of the sorted CI integrals (one NCSF-column per integral position, WORK15 by group), then
// labelled by orbitals with their index-symmetry factors (one record per element on WORK16).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "ci/gugloop.h"
#include "ci/labelled_out.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/nameio.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
// Triangular count for one-based pairs: tx(p) + q numbers the pair p >= q, so (4, 2) is 6 + 2 = 8,
// and tx(norb + 1) is the number of all pairs. With p < q the number would collide with another
// pair, so callers order the two first.
inline int64_t tx(int64_t x) { return x * (x - 1) / 2; }

// Ten 8-character words of a label, for 10A8.
std::vector<std::string> words10(const void* p) {
    const char* c = static_cast<const char*>(p);
    std::vector<std::string> w;
    for (int k = 0; k < 10; ++k) w.emplace_back(c + 8 * k, 8);
    return w;
}

// The accumulator: for each loop, every CSF pair (a, b) it couples adds the loop value times the
// other CSF's coefficient to both CSFs' entries of the slot's columns.
class Tm2Sink : public GugaLoopSink {
  public:
    // Both the tables and the CI vector are borrowed, not copied, so they must outlive the sink.
    // The buffer holds one whole group: mxnint columns of ncsf entries, column after column.
    Tm2Sink(const DrtTables& d, const double* ci, int64_t ncsf, bool verbose)
        : d_(d), ci_(ci), ncsf_(ncsf), verbose_(verbose) {
        buf_.assign(size_t(ncsf) * size_t(d.mxnint), 0.0);
    }
    // Turns a loop into weights for up to three consecutive columns starting at lp.ptr, then
    // spreads them over the CSF pairs of the loop. The code picks which columns get the plain
    // value and which get the product: code 9 with a = 0.5 and d = -2 gives weights 0.5, -1 and 0.
    void loop(const GugaLoop& lp) override {
        ++nloop_;
        double w[3] = {0, 0, 0};
        const double v1 = lp.a, v2 = lp.d;
        switch (lp.code) {
            case 1:
                w[0] = v1;
                break;
            case 2:
                w[1] = v1;
                break;
            case 3:
                w[2] = v1;
                break;
            case 7:
                w[0] = v1, w[2] = v1;
                break;
            case 8:
                w[0] = w[1] = w[2] = v1;
                break;
            case 9:
                w[0] = v1, w[1] = v1 * v2;
                break;
            case 10:
                w[0] = v1 * v2, w[1] = v1;
                break;
            case 11:
                w[0] = v1, w[2] = v1 * v2;
                break;
            case 12:
                w[1] = v1 * v2, w[2] = v1;
                break;
            case 13:
                w[1] = v1, w[2] = v1;
                break;
            default:
                // A loop with any other code adds nothing to the densities, though it has already
                // been counted in nloop_.
                return;
        }
        const int32_t* walk = d_.index.data();
        double* col = buf_.data() + size_t(lp.ptr) * size_t(ncsf_);
        // Lower walks go through the index table, while upper walks are consecutive offsets from
        // it, so nlwk = 2 and nuwk = 3 give six pairs. The resulting a and b are one-based CSF
        // numbers, hence the - 1 at each array access.
        for (int k = 0; k < lp.nlwk; ++k)
            for (int u = 0; u < lp.nuwk; ++u) {
                const int64_t a = walk[lp.iuwk + k] + u, b = walk[lp.juwk + k] + u;
                double ca = ci_[a - 1], cb = ci_[b - 1];
                // On the diagonal both updates below hit the same entry, so each coefficient is
                // halved to count the term once: weight 0.5 and coefficient 0.8 add 0.2 twice,
                // giving 0.4.
                if (a == b) ca *= 0.5, cb *= 0.5;
                for (int s = 0; s < 3; ++s) {
                    // Skipping zero weights also means that a loop touches no column beyond the
                    // ones it uses, so its position plus two need not lie inside the buffer.
                    if (w[s] == 0.0) continue;
                    double* c = col + size_t(s) * size_t(ncsf_);
                    c[a - 1] += w[s] * cb;
                    c[b - 1] += w[s] * ca;
                }
                if (verbose_) {
                    // Stepping back one entry lets the trace index by the one-based CSF numbers.
                    // The densities shown are those after the update, and on the diagonal ca and
                    // cb are shown already halved.
                    const double* c = col - 1;
                    const size_t n = size_t(ncsf_);
                    fwrite(IOFILE.iw, "(1X,2I10,4I4,5I6,I3,2F12.6,2E16.8,/,I10,3E16.8,I10,3E16.8)", int(nloop_), 0,
                           lp.i, lp.j, lp.l, lp.k, int(lp.ptr + 1), lp.nuwk, lp.nlwk, lp.juwk, lp.iuwk, lp.code, v1, v2,
                           ca, cb, int(a), c[a], c[n + size_t(a)], c[2 * n + size_t(a)], int(b), c[b], c[n + size_t(b)],
                           c[2 * n + size_t(b)]);
                }
            }
    }
    // tm2grp
    void next_group() override {
        if (group_ > d_.ngroup) {
            if (master()) lwrite(IOFILE.iw, "CONFUSION IN ENTRY POINT TM2GRP");
            abrt();
        }
        sqwrit(CIFILS.nft15, buf_.data(), int64_t(buf_.size()));
        ++group_;
        std::fill(buf_.begin(), buf_.end(), 0.0);
    }
    // tm2fin
    void finish() override {
        // The group still in progress has no next_group call after it, so it is written here. If
        // no loop was ever fed in, this is a record of zeros.
        sqwrit(CIFILS.nft15, buf_.data(), int64_t(buf_.size()));
        if (verbose_) {
            fwrite(IOFILE.iw, "(/,I12,' IS THE TOTAL NUMBER OF GENERATED LOOPS')", int(nloop_));
            fwrite(IOFILE.iw, "(I12,' WERE CREATED BY THE LOOP-DRIVEN ALGORITHM')", int(nloop_));
            fwrite(IOFILE.iw, "(I12,' WERE CREATED IMPLICITLY')", 0);
        }
        // Gives the group buffer back early; clear alone would keep its capacity. No loop may be
        // passed to the sink after this.
        buf_.clear();
        buf_.shrink_to_fit();
    }

  private:
    const DrtTables& d_;
    const double* ci_;
    int64_t ncsf_;
    bool verbose_;
    std::vector<double> buf_;
    int64_t nloop_ = 0;
    int group_ = 1;
};

}  // namespace

// Reads the groups back one at a time and, for each, walks all orbital pairs and quartets, writing
// those whose levels fall in that group. The output is therefore ordered by group first, with
// one-particle elements ahead of two-particle ones inside each group, and not in one canonical
// sequence over the file.
void srt2tm(int ncsf, int32_t print, int32_t nword, int ngroups, int nxnint, int u11, int u15, int u16) {
    const int iw = IOFILE.iw;
    const bool dbg = master() && print > 2;
    if (dbg) fwrite(iw, "(/,10X,37(1H-),/,10X,'2-PARTICLE TRANSITION MATRIX SORTING',/,10X,37(1H-))");
    const int64_t free_words = gotfm();
    // A positive nword can only lower the limit; zero or a negative value leaves all free words
    // available.
    const int64_t avail = nword > 0 ? std::min<int64_t>(nword, free_words) : free_words;
    DrtTables d;
    read_drt(u11, d);
    if (dbg) fwrite(iw, "(/,' NAME OF THE DISTINCT ROW TABLE @ ',10A8)", words10(d.label.data()));
    const int norb = d.norbs;
    const int64_t np = tx(norb + 1), ns = int64_t(d.nsym) * norb;
    const int64_t need = int64_t(ncsf) * nxnint + 2 * np + 2 * ns;
    // The whole group buffer must be had: without it the sort cannot go on.
    if (need > avail) {
        if (master())
            fwrite(iw, "(' SRT2TM: NOT ENOUGH CORE AVAILABLE. LEFT = ',I10,' NEED ',I10,' MORE.')", avail,
                   need - avail);
        abrt();
    }
    // Counts the orbitals without a level so that the next loop can step over them. With two of
    // them, orbital 1 here is entry 3 of levlmo. The shift is right only when these orbitals come
    // first.
    int m = 0;
    for (int k = 1; k <= d.nmo; ++k)
        if (d.levlmo[size_t(k)] < 0) ++m;
    std::vector<int> lev(size_t(norb) + 1);
    for (int i = 1; i <= norb; ++i) lev[size_t(i)] = d.levlmo[size_t(m + i)];
    auto sym = [&](int p) { return d.symlev[size_t(p)]; };
    // Zero-based column of an integral within its group, summed from three offsets: one for the
    // pair pq, one for r under the symmetry product of p and q, and one for s under its own
    // symmetry. The slot, counted from 1, picks among neighbouring columns. Needs p >= q.
    auto pos = [&](int p, int q, int r, int s, int slot) {
        const int pq = int(tx(p) + q);
        const int spq = guga_mult(sym(p), sym(q));
        return int64_t(d.ijadd[size_t(pq)]) + d.kadd[size_t(spq - 1) * norb + r] +
               d.ladd[size_t(sym(s) - 1) * norb + s] + slot - 1;
    };
    auto group = [&](int p, int q) { return d.ijgrp[size_t(tx(p) + q)]; };
    std::vector<double> grp(size_t(ncsf) * size_t(nxnint), 0.0), col(static_cast<size_t>(ncsf));
    // Each element is one record: five integers (20 bytes), then the column of ncsf values. Kind 1
    // is a one-particle element with zeros in its first two labels, kind 2 a two-particle one. The
    // caller must fill col first.
    auto put = [&](int32_t kind, int p, int q, int r, int s) {
        const int32_t h[5] = {kind, p, q, r, s};
        sqwrit_parts(u16, {{h, 20}, {col.data(), 8 * int64_t(ncsf)}});
    };
    seqrew(u16);
    seqrew(u15);
    // Steps over the header record that gug2tm put in front; otherwise it would be read as the
    // first group.
    seqadv(u15);
    for (int g = 1; g <= ngroups; ++g) {
        // Goes in as the room in the buffer and comes back as the length read, which the test
        // below relies on. It must be reset for every group.
        int64_t len = int64_t(grp.size());
        sqread(u15, grp.data(), len);
        // A group without a record (a check run writes only the first) holds nothing.
        if (len != int64_t(grp.size())) std::fill(grp.begin(), grp.end(), 0.0);
        for (int i = 1; i <= norb; ++i)
            for (int j = 1; j <= i; ++j) {
                // Columns are addressed by level, and level order need not follow orbital order,
                // so the pair is sorted by level here while the record keeps the orbital labels i
                // and j.
                const int p = std::max(lev[size_t(i)], lev[size_t(j)]), q = std::min(lev[size_t(i)], lev[size_t(j)]);
                // Pairs of different symmetry get no record at all, so a reader must go by the
                // labels and not by position. The others are stored with the pair (p, p), and so
                // are picked up in that pair's group only.
                if (sym(p) != sym(q) || group(p, p) != g) continue;
                // One-particle values share the columns of the (pp|pq) integral: slot 2 when the
                // levels are equal, slot 3 otherwise.
                const int64_t f = pos(p, p, p, q, p == q ? 2 : 3);
                const double* v = grp.data() + size_t(f) * size_t(ncsf);
                const double fac = i == j ? 1.0 : 0.5;
                for (int k = 0; k < ncsf; ++k) col[size_t(k)] = fac * v[k];
                if (dbg)
                    for (int k = 0; k < ncsf; ++k)
                        fwrite(iw, "(4I5,2I10,I5,E20.12)", i, j, p, q, k + 1, g, int(f + 1), col[size_t(k)]);
                put(1, 0, 0, i, j);
            }
        // The walk already stands on (1,1,1,1) when built, so the body must run before the first
        // next().
        QuartetWalk cw(norb);
        do {
            const int i = cw.i, j = cw.j, k = cw.k, l = cw.l;
            int p, q, r, s, t;
            slot_of(lev[size_t(i)], lev[size_t(j)], lev[size_t(k)], lev[size_t(l)], p, q, r, s, t);
            // Kept only if the product of the first three symmetries equals the fourth. The
            // continue jumps to the loop condition, so the walk still advances.
            if (guga_mult(guga_mult(sym(p), sym(q)), sym(r)) != sym(s) || group(p, q) != g) continue;
            const int64_t f = pos(p, q, r, s, t);
            // Starts at 2 and halves for each way the labels differ: (1,1,1,1) keeps 2, (2,2,1,1)
            // gives 1, (2,1,2,1) gives 0.5, and (4,3,2,1) gives 0.25.
            double fac = 2.0;
            if (i != j) fac *= 0.5;
            if (k != l) fac *= 0.5;
            if (!(i == k && j == l)) fac *= 0.5;
            const double* v = grp.data() + size_t(f) * size_t(ncsf);
            for (int c = 0; c < ncsf; ++c) col[size_t(c)] = fac * v[c];
            if (dbg) {
                // For the trace only: the levels are put in descending order within each pair and
                // then between the pairs, to print beside the order that slot_of chose.
                int a = std::max(lev[size_t(i)], lev[size_t(j)]), b = std::min(lev[size_t(i)], lev[size_t(j)]);
                int cc = std::max(lev[size_t(k)], lev[size_t(l)]), dd = std::min(lev[size_t(k)], lev[size_t(l)]);
                if (a < cc || (a == cc && b < dd)) std::swap(a, cc), std::swap(b, dd);
                for (int c = 0; c < ncsf; ++c)
                    fwrite(iw, "(12I5,2I10,I5,E20.12)", i, j, k, l, a, b, cc, dd, p, q, r, s, c + 1, int(f + 1), g,
                           col[size_t(c)]);
            }
            put(2, i, j, k, l);
        } while (cw.next());
    }
    seqrew(u15);
    seqrew(u16);
    if (dbg) fwrite(iw, "(' ...... END OF TRANSITION MATRIX SORTING ...... ')");
}

// Picks one state, loads its CI vector, accumulates the densities by group on unit 15 and has
// srt2tm relabel them onto unit 16. The checks on weights, root and memory all come before
// anything is written to unit 15.
void gug2tm(int32_t print) {
    const int iw = IOFILE.iw;
    const bool some = master() && print != -5;
    const bool verbose = master() && print >= 1;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (some) fwrite(iw, "(/,10X,40(1H-),/,10X,'2-PARTICLE TRANSITION MATRIX CALCULATION',/,10X,40(1H-))");
    double cutoff = 1.0e-9;
    int32_t nword = 0, ndar = 4000, ldar = rasize(), nboxmx = 200, nomem = 0;
    std::vector<double> wstate(100, 0.0);
    wstate[0] = 1.0;
    {
        static const Word8 names[7] = {"CUTOFF", "NWORD", "WSTATE", "NDAR", "LDAR", "NBOXMX", "NOMEM"};
        static const int32_t types[7] = {NAMEIO_REAL8,   NAMEIO_INTEGER, 1003,          NAMEIO_INTEGER,
                                         NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER};
        // The names, types and addresses are matched by position, so a new keyword must go in the
        // same place in all three arrays and the count passed below must follow.
        void* const vars[7] = {&cutoff, &nword, wstate.data(), &ndar, &ldar, &nboxmx, &nomem};
        if (nameio(IOFILE.ir, Word8("GUGDM2"), 7, names, types, vars) == 2) {
            if (master()) fwrite(iw, "(1X,'**** ERROR READING $GUGDM2.')");
            abrt();
        }
    }
    const int64_t free_words = gotfm();
    const int64_t avail = (nword > 0 && nword < free_words) ? int64_t(nword) : free_words;
    const int u12 = CIFILS.nft12, u11 = CIFILS.nft11, u15 = CIFILS.nft15, u16 = CIFILS.nft16;
    seqrew(u12);
    int32_t vh[2] = {0, 0};
    char vtitle[80], vname[80];
    std::memset(vtitle, ' ', 80);
    std::memset(vname, ' ', 80);
    // A failed read leaves zero roots, and the root check further down then stops the run, because
    // the chosen root is at least 1.
    if (!sqread_parts(u12, {{vh, 8}, {vtitle, 80}, {vname, 80}})) vh[0] = vh[1] = 0;
    for (int k = 1; k <= 10; ++k) std::memcpy(RUNLAB.title[size_t(k)].c, vtitle + 8 * (k - 1), 8);
    const int nroots = vh[0];
    Tm2avg& avg = TM2AVG;
    avg = Tm2avg{};
    double sum = 0;
    for (int i = 1; i <= 100; ++i) {
        const double w = wstate[size_t(i - 1)];
        if (w < 0) {
            if (master()) lwrite(iw, "STATE ", i, " HAS WEIGHT ", w);
            abrt();
        }
        // Only nonzero weights are packed into the list, each with its one-based state number, so
        // navg counts the states really asked for.
        if (w != 0) {
            avg.weight[size_t(avg.navg)] = w;
            avg.state[size_t(avg.navg)] = i;
            ++avg.navg;
        }
        sum += w;
    }
    // With a single state this makes its weight exactly 1. If all weights are zero the loop body
    // never runs, so nothing is divided by zero, and the next test stops the run.
    for (int s = 0; s < avg.navg; ++s) avg.weight[size_t(s)] /= sum;
    if (avg.navg != 1) {
        if (master()) fwrite(iw, "(' QUADRATIC MCHF PROGRAM CAN NOT HANDLE',' STATE AVERAGING. STOP ')");
        abrt();
    }
    const int root = avg.state[0];
    if (root > nroots) {
        TM2BUG = root;
        if (master()) fwrite(iw, "(' INCONSISTENCY IN -GUGTM2- .    ICI,NCI = ',2I5)", root, nroots);
        abrt();
    }
    const int64_t ncsf = vh[1];
    std::vector<double> ci(static_cast<size_t>(std::max<int64_t>(ncsf, 1)), 0.0), skip(ci.size());
    for (int r = 1; r <= nroots; ++r) {
        int64_t len = ncsf;
        // The file is sequential, so the vectors of the other roots must be read past too; they
        // land in a scratch buffer and only the chosen root is kept.
        sqread(u12, r == root ? ci.data() : skip.data(), len);
        if (len != ncsf) {
            if (master()) fwrite(iw, "(1X,'UNEXPECTED END OF FILE ON UNIT',I4)", u12);
            abrt();
        }
    }
    seqrew(u12);
    TM2BUG = root;
    FUNCT.e = avg.weight[0] * ENRGYS.w[size_t(14 + root)];
    DrtTables d;
    read_drt(u11, d);
    const int64_t nrows = d.nrows, npair = tx(d.norbs + 1), ns = int64_t(d.nsym) * d.norbs;
    const int64_t nb = int64_t(d.nsym) * std::max(d.lev1, 1);
    // A tally of words for the memory test and the printed statistics; nothing is allocated from
    // it.
    const int64_t drt_words = ncsf + 14 * nrows + 2 * npair + 2 * ns + 600 + 5 * nb;
    const int64_t block = ncsf * d.mxnint;
    // Printed before the memory test, so a check run reports its sizes even when that test then
    // stops it.
    if (check && master())
        fwrite(iw,
               "(/,' STATISTICS FOR FORMING TRANSITION DENSITY MATRIX:',/,' NUMBER OF WORDS NEEDED    = ',I10,' NUMBER "
               "OF WORDS AVAILABLE = ',I10)",
               drt_words + ncsf + block, avail);
    // May go negative when the tables alone exceed the limit; the signed comparison still stops
    // the run then.
    const int64_t left = avail - ncsf - drt_words;
    if (block > left) {
        if (master())
            fwrite(iw,
                   "(' *** ERROR *** MORE MEMORY IS NEEDED IN GUG2TM.',/,' NEED MEMORY = NXNINT*NO.CSFS = ',I10,' "
                   "REMAINING MEMORY = ',I10,/,' SEE MXNINT IN $DRT, BUT DO NOT ADJUST MXNINT SO LOW',/,' THAT THE "
                   "NUMBER OF INTEGRALS GROUPS EXCEEDS 8-10.',/)",
                   block, left);
        abrt();
    }
    seqrew(u15);
    {
        const int32_t h[3] = {3, int32_t(ncsf), CIFILS.mxneme};
        char title[80];
        std::memset(title, ' ', 80);
        for (int k = 1; k <= 10; ++k) std::memcpy(title + 8 * (k - 1), RUNLAB.title[size_t(k)].c, 8);
        sqwrit_parts(u15, {{h, 12}, {&cutoff, 8}, {title, 80}, {d.label.data(), 80}});
    }
    if (some) {
        fwrite(iw,
               "(/,' NAME OF ENERGY MATRIX TAPE ... ',10A8,/,' NAME OF THE -DRT- TABLE    ... ',10A8,/,' NUMBER OF "
               "CONFIGURATIONS = ',I7)",
               words10(vtitle), words10(d.label.data()), int(ncsf));
        fwrite(iw, "(' STATE NUMBER = ',I5,' WEIGHT = ',F8.5)", root, avg.weight[0]);
        fwrite(iw, "(' -GUGA- LOOPS ARE GENERATED HERE TOO.')");
    }
    {
        // The inner scope frees the sink's group buffer before srt2tm allocates one of the same
        // size; without it both would be held at once.
        Tm2Sink sink(d, ci.data(), ncsf, verbose);
        if (verbose) fwrite(iw, "(' CALCULATE 2-PARTICLE TRANSITION MATRIX ')");
        // A check run generates no loops and writes a single zero record, which still lets the
        // sort run through all its groups.
        if (check)
            sink.finish();
        else
            loopy(d, sink, 1, 0, false);
    }
    srt2tm(int(ncsf), print, nword, d.ngroup, d.mxnint, u11, u15, u16);
    seqrew(u11);
    if (some) {
        fwrite(iw, "(' ...... END OF 2-PARTICLE TRANSITION MATRIX ','CALCULATION ...... ')");
        texit(2, 2);
    }
}

}  // namespace korvid
