// The two-particle density of a GUGA CI, averaged over the chosen states: accumulated from the
// coupling loops of the Hamiltonian into the layout of the sorted CI integrals (WORK15), then
// labelled by orbitals with the one-particle density taken out (WORK16), then put in canonical
// order, in memory or by a bin sort through DASORT (WORK15 again), for the MCSCF code and the
// back-transformation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "ci/gugloop.h"
#include "ci/labelled_out.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/records/detwfn.h"
#include "core/records/gugwfn.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// Number of pairs below row x of a lower triangle, so tx(i) + j is the one-based place of (i,j)
// with i >= j: (3,2) gives 3 + 2 = 5. It follows that tx(n + 1) is the length of a triangle over n
// orbitals. The arithmetic is 64-bit because canon applies it twice.
inline int64_t tx(int64_t x) { return x * (x - 1) / 2; }
// Canonical index of (ij|kl), i >= j, k >= l, (ij) >= (kl).
inline int64_t canon(int i, int j, int k, int l) { return tx(tx(i) + j) + tx(k) + l; }

// The states of the average and their weights.
struct Dm2avg {
    // The two vectors run in parallel, and navg is their common length. gug2dm fills them in
    // ascending state order, leaves out zero weights and scales the rest to sum to one; the vector
    // reading there relies on that order.
    int navg = 0;
    std::vector<int> state;
    std::vector<double> weight;
};

// The accumulation module: the density of each loop added at the integral positions of its slot,
// in the group buffer of the integral group in hand.
class Dm2Sink : public GugaLoopSink {
  public:
    // The tables, the average and the CI vectors are held by reference or pointer, so they must
    // outlive the sink. ci points at navg vectors of nwks coefficients, one straight after the
    // other.
    Dm2Sink(const DrtTables& d, const Dm2avg& avg, const double* ci, int64_t nwks, bool some, bool verbose)
        : d_(d), avg_(avg), ci_(ci), nwks_(nwks), some_(some), verbose_(verbose) {
        // setdm2
        buf_.assign(size_t(d.mxnint), 0.0);
    }
    // Turns one loop into density: the CI coefficients of the bra and ket walks are multiplied and
    // summed into h, which is then scaled by the loop values and added at up to three neighbouring
    // slots of the group buffer.
    void loop(const GugaLoop& lp) override {
        ++nloop_;
        // h = sum over states of w times the overlap of the bra and ket stretches.
        const int32_t* w = d_.index.data();
        double h = 0;
        for (int s = 0; s < avg_.navg; ++s) {
            // The walk table holds one-based positions, so the base is moved back by one: an entry
            // of 1 for the first state then reaches ci[0]. Each entry starts a run of nuwk
            // consecutive coefficients.
            const double* c = ci_ + size_t(s) * nwks_ - 1;
            double t = 0;
            for (int k = 0; k < lp.nlwk; ++k) {
                const double* p = c + w[lp.iuwk + k];
                const double* q = c + w[lp.juwk + k];
                for (int u = 0; u < lp.nuwk; ++u) t += p[u] * q[u];
            }
            h += avg_.weight[size_t(s)] * t;
        }
        // A loop with different bra and ket stretches stands for the swapped pair as well, so it
        // counts twice. When both offsets agree the loop is diagonal and counts once.
        if (lp.iuwk != lp.juwk) h *= 2.0;
        double* x = buf_.data() + lp.ptr;
        const double a = lp.a, dd = lp.d;
        // The code picks which of the three slots the loop feeds. In codes 9 to 12 one slot takes
        // a and another a times d: code 9 with a = 0.5, d = -2 and h = 0.1 adds 0.05 to x[0] and
        // -0.1 to x[1]. Codes not listed add nothing.
        switch (lp.code) {
            case 1:
                x[0] += a * h;
                break;
            case 2:
                x[1] += a * h;
                break;
            case 3:
                x[2] += a * h;
                break;
            case 7:
                x[0] += a * h, x[2] += a * h;
                break;
            case 8:
                x[0] += a * h, x[1] += a * h, x[2] += a * h;
                break;
            case 9:
                x[0] += a * h, x[1] += a * dd * h;
                break;
            case 10:
                x[0] += a * dd * h, x[1] += a * h;
                break;
            case 11:
                x[0] += a * h, x[2] += a * dd * h;
                break;
            case 12:
                x[1] += a * dd * h, x[2] += a * h;
                break;
            case 13:
                x[1] += a * h, x[2] += a * h;
                break;
            default:
                break;
        }
        if (verbose_) {
            const int iw = IOFILE.iw;
            fwrite(iw, "(1X,2I10)", int(nloop_), int(nimpl_));
            fwrite(iw, "(1X,4I4)", lp.i, lp.j, lp.k, lp.l);
            fwrite(iw, "(1X,5I6,I3,2F12.6,E16.8)", int(lp.ptr + 1), lp.nuwk, lp.nlwk, lp.iuwk, lp.juwk, lp.code, a, dd,
                   h);
            fwrite(iw, "(1X,3E16.8)", x[0], x[1], x[2]);
        }
    }
    // nxgrp2
    void next_group() override {
        // lgrp_ counts from one and names the group now in the buffer, so going past ngroup means
        // the generator and the tables disagree on the number of groups.
        if (lgrp_ > d_.ngroup) {
            if (master()) lwrite(IOFILE.iw, " LGRP .GT. NGRPS IN ENTRY NXGRP2");
            abrt();
        }
        // The record has the full length mxnint however much of it the group uses, because lab2dm
        // rejects a record of another length. It also reads the groups by position, so they must
        // be written in order.
        sqwrit(CIFILS.nft15, buf_.data(), d_.mxnint);
        ++nrec_;
        ++lgrp_;
        // Loops only add to the buffer, so without this reset the next group would carry the sums
        // of the last one.
        std::fill(buf_.begin(), buf_.end(), 0.0);
    }
    // finou2
    void finish() override {
        // The group still in the buffer has had no next_group call to write it, so it goes out
        // here. In a check run gug2dm calls this directly, and a single record of zeros is
        // written.
        sqwrit(CIFILS.nft15, buf_.data(), d_.mxnint);
        ++nrec_;
        int32_t n = int32_t(nloop_);
        // Only the loop count is summed over the processes here. The density records remain each
        // process's own share; lab2dm sums the one-particle part and ord2dm the two-particle part.
        if (PAR.goparr()) pxj_gsumi(1906, &n, 1);
        if (some_) {
            fwrite(IOFILE.iw, "(/1X,I12,' -DM2- LOOPS WERE GENERATED')", int(n + nimpl_));
            fwrite(IOFILE.iw, "(1X,I12,' WERE CREATED BY THE LOOP-DRIVEN ALGORITHM')", n);
            fwrite(IOFILE.iw, "(1X,I12,' WERE CREATED IMPLICITLY')", int(nimpl_));
            fwrite(IOFILE.iw, "(1X,I10,' RECORDS OF LENGTH',I6,' WRITTEN TO FILE',I3)", int(nrec_), d_.mxnint,
                   CIFILS.nft15);
        }
        buf_.clear();
        buf_.shrink_to_fit();
    }

  private:
    const DrtTables& d_;
    const Dm2avg& avg_;
    const double* ci_;
    int64_t nwks_;
    bool some_, verbose_;
    std::vector<double> buf_;
    int64_t nloop_ = 0, nimpl_ = 0, nrec_ = 0;
    int lgrp_ = 1;
};

// The position in the group record of type t of slot (p, q, r, s), and the group.
struct SlotPos {
    // Holds a reference to the tables, so it must not outlive them. Levels, symmetries and groups
    // are one-based here, while the position from at() is zero-based.
    const DrtTables& d;
    int32_t sym(int l) const { return d.symlev[size_t(l)]; }
    // The leading pair alone decides the group, so slots that share p and q lie in the same
    // record.
    int group(int p, int q) const { return d.ijgrp[size_t(tx(p) + q)]; }
    // The position is a sum of three offsets, for the pair pq, for r given the symmetry of pq, and
    // for s given the symmetry of pqr, plus the type. With norbs = 4, pair symmetry 2 and r = 3,
    // the second offset is kadd[7]. Type 1 adds nothing, since t counts from one.
    int64_t at(int p, int q, int r, int s, int t) const {
        const int pq = int(tx(p) + q);
        const int spq = guga_mult(sym(p), sym(q));
        const int spqr = guga_mult(spq, sym(r));
        return int64_t(d.ijadd[size_t(pq)]) + d.kadd[size_t(spq - 1) * d.norbs + r] +
               d.ladd[size_t(spqr - 1) * d.norbs + s] + t - 1;
    }
};

}  // namespace

// Goes through the group records in order and, for each, walks the orbital pairs and quartets,
// keeping those whose slot lies in that group. The elements go to WORK16 as labelled records,
// followed by the one-particle density, which ord2dm expects in that place.
void lab2dm(int32_t print, double cutoff) {
    const int iw = IOFILE.iw;
    const bool dbg = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "LAB2DM";
    const bool some = master() && (print != -5 || dbg);
    const bool verbose = master() && (print > 0 || dbg);
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    const int norbs = d.norbs;
    // A negative level marks an orbital that is outside the table. The lookup of lev below takes
    // these to be the first ncore orbitals.
    int ncore = 0;
    for (int m = 1; m <= d.nmo; ++m)
        if (d.levlmo[size_t(m)] < 0) ++ncore;
    const int64_t npair = tx(norbs + 1);
    std::vector<double> dm1(static_cast<size_t>(npair), 0.0);
    const int u15 = CIFILS.nft15, u16 = CIFILS.nft16;
    if (!check_run()) {
        // lbldm2
        std::vector<int> lev(size_t(norbs) + 1);
        // Maps an orbital, counted after the core, to its level in the table. The output labels
        // are orbital numbers, while the slots are addressed by level.
        for (int k = 1; k <= norbs; ++k) lev[size_t(k)] = d.levlmo[size_t(ncore + k)];
        const SlotPos sp{d};
        seqrew(u15);
        // Skips the header record that gug2dm put in front of the group records.
        seqadv(u15);
        seqrew(u16);
        std::vector<double> grp(static_cast<size_t>(d.mxnint));
        LabelledOut out(u16, INTFIL.nintmx, false);
        int64_t nread = 0;
        for (int g = 1; g <= d.ngroup; ++g) {
            int64_t len = d.mxnint;
            // len goes in as the length asked for and is tested afterwards as the length found, so
            // a short record stops the run.
            sqread(u15, grp.data(), len);
            if (len != d.mxnint) {
                if (master())
                    fwrite(iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", u15, PAR.me, d.mxnint);
                abrt();
            }
            ++nread;
            for (int k = 1; k <= norbs; ++k)
                for (int l = 1; l <= k; ++l) {
                    // Orbital order and level order may differ, so the pair is sorted to put the
                    // higher level first, as the slot addressing requires.
                    const int a = std::max(lev[size_t(k)], lev[size_t(l)]),
                              b = std::min(lev[size_t(k)], lev[size_t(l)]);
                    // A pair of different symmetry has no density element. The group test lets
                    // each remaining pair be picked up once, while the record holding its slot is
                    // in memory.
                    if (sp.sym(a) != sp.sym(b) || sp.group(a, a) != g) continue;
                    // The one-particle element sits among the two-particle slots at levels
                    // (a,a,a,b), as type 2 on the diagonal and type 3 off it.
                    const int64_t at = sp.at(a, a, a, b, a == b ? 2 : 3);
                    const double v = grp[size_t(at)];
                    // An off-diagonal slot covers both (k,l) and (l,k), so half goes into the
                    // triangle: a value of 0.3 is stored as 0.15.
                    dm1[size_t(tx(k) + l - 1)] = k == l ? v : 0.5 * v;
                    if (verbose) fwrite(iw, "(1X,4I5,I10,I5,E20.12)", k, l, a, b, int(at + 1), g, v);
                }
            // The walk restarts for each group and covers the whole set of quartets, with the
            // group test below passing only those in the current record. The cost is therefore the
            // number of groups times the number of quartets.
            QuartetWalk cw(norbs);
            do {
                const int i = cw.i, j = cw.j, k = cw.k, l = cw.l;
                int p, q, r, s, t;
                // Gives the four levels in slot order, p to s, and the type t that tells apart the
                // different pairings of the same levels.
                slot_of(lev[size_t(i)], lev[size_t(j)], lev[size_t(k)], lev[size_t(l)], p, q, r, s, t);
                // If the product of the first three symmetries is not that of the fourth, the
                // element vanishes and at() has no valid slot for it, so this test must come
                // before the lookup.
                if (guga_mult(guga_mult(sp.sym(p), sp.sym(q)), sp.sym(r)) != sp.sym(s) || sp.group(p, q) != g) continue;
                const int64_t at = sp.at(p, q, r, s, t);
                double v = grp[size_t(at)];
                // These factors turn a slot sum into one element per canonical label. (11|11) ends
                // as 2v, (22|11) as v, (21|11), (22|21) and (21|21) as v/2, and (43|21) as v/4.
                if (i == j) v *= 2.0;
                if (k != l) v *= 0.5;
                if (!(k == i && l == j)) v *= 0.5;
                // The cutoff acts after the factors, on the value that would be stored. A dropped
                // element simply has no label, and the ordering step reads its absence as zero.
                if (std::fabs(v) < cutoff) continue;
                out.add(i, j, k, l, v);
                if (verbose)
                    fwrite(iw, "(1X,12I5,I10,I5,E20.12)", i, j, k, l, lev[size_t(i)], lev[size_t(j)], lev[size_t(k)],
                           lev[size_t(l)], p, q, r, s, int(at + 1), t, v);
            } while (cw.next());
        }
        // Closing completes the labelled records, and must come before the one-particle density is
        // written to the same unit and before out.records is reported.
        out.close();
        if (some) {
            fwrite(iw, "(1X,I10,' RECORDS OF LENGTH',I6,'  READ FROM FILE',I3)", int(nread), d.mxnint, u15);
            fwrite(iw, "(1X,I10,' RECORDS OF LENGTH',I6,' WRITTEN TO FILE',I3)", int(out.records), int(INTFIL.nintmx),
                   u16);
        }
        // From here on each process has the full one-particle density, while the elements just
        // written to WORK16 are still its own share.
        if (PAR.goparr()) pxj_gsumf(1900, dm1.data(), npair);
        dawrit(IOFILE.idaf, IOFILE.dir(), dm1.data(), npair, 320, 0);
        // The orbitals outside the table are doubly occupied.
        const int n = ncore + norbs;
        std::vector<double> ext(static_cast<size_t>(tx(n + 1)), 0.0);
        // The core block is diagonal with occupation 2, and its coupling to the table orbitals
        // stays at zero. With ncore = 2, the diagonal of the first table orbital lands at index
        // tx(3) + 3 - 1 = 5.
        for (int i = 1; i <= ncore; ++i) ext[size_t(tx(i) + i - 1)] = 2.0;
        for (int i = 1; i <= norbs; ++i)
            for (int j = 1; j <= i; ++j) ext[size_t(tx(ncore + i) + ncore + j - 1)] = dm1[size_t(tx(i) + j - 1)];
        // ord2dm makes the same test to decide how long a triangle to read back, so the two
        // conditions must stay alike.
        const bool dropc = GUGWFN.icidrt == 0 && CASOPT.dropc != 0;
        // The ordering reads the triangle over the orbitals it labels.
        if (dropc)
            sqwrit(u16, ext.data(), tx(n + 1));
        else
            sqwrit(u16, dm1.data(), npair);
        // Record 68 gets the triangle including the core in either case, while record 320 above
        // holds the table orbitals alone.
        dawrit(IOFILE.idaf, IOFILE.dir(), ext.data(), tx(n + 1), 68, 0);
        // A nonzero nosmall turns off the occupation test. Otherwise the run stops when a diagonal
        // element is below 1.0e-07 in size, but only after the loop has listed each such orbital.
        if (GUGWFN.nosmall == 0) {
            bool small = false;
            const int nchk = dropc ? n : norbs;
            const std::vector<double>& t = dropc ? ext : dm1;
            for (int i = 1; i <= nchk; ++i) {
                const double x = t[size_t(tx(i) + i - 1)];
                if (std::fabs(x) < 1.0e-07) {
                    if (master()) fwrite(iw, "(1X,'ORBITAL',I5,' HAS VERY SMALL OCCUPANCY=',1P,E15.7)", i, x);
                    small = true;
                }
            }
            if (small) {
                if (master()) lwrite(iw, "CHECK YOUR ACTIVE SPACE CAREFULLY");
                abrt();
            }
        }
    }
    seqrew(u15);
    seqrew(u16);
}

namespace {

// The ordered 2-PDM from a dense array over the canonical indices.
void write_ordered(const double* a, int norbs, LabelledOut& out) {
    // Relies on the walk visiting quartets in canonical order, so a plain counter is the index and
    // canon need not be evaluated. Zeros are left out, but the counter still moves past them.
    QuartetWalk cw(norbs);
    int64_t c = 0;
    do {
        const double v = a[c++];
        if (v != 0.0) out.add(cw.i, cw.j, cw.k, cw.l, v);
    } while (cw.next());
}

// Reads the labelled element records of WORK16 from its start; f(canonical index, value).
template <class F>
int64_t read_labelled(int unit, const char* what, F f) {
    // The caller must rewind the unit first. On return it stands just behind the last element
    // record, where lab2dm wrote the one-particle density.
    const int64_t nintmx = INTFIL.nintmx;
    const int labsiz = PCKLAB.labsiz;
    std::vector<double> v(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(label_count(labsiz, nintmx, MACHIN.nwdvar)) + 2);
    int64_t nrec = 0;
    for (;;) {
        int32_t nx = 0;
        pread(unit, v.data(), ix.data(), nx, nintmx);
        ++nrec;
        // The sign of the count marks the end of the list: -12 means twelve elements in a last
        // record, and 0 an empty last record. The size is checked against the buffer length before
        // the elements are used.
        const int64_t m = std::abs(int64_t(nx));
        if (m > nintmx) {
            if (master()) lwrite(IOFILE.iw, what);
            abrt();
        }
        for (int64_t e = 0; e < m; ++e) {
            int i, j, k, l;
            unpack_label(ix.data(), e, labsiz, i, j, k, l);
            f(canon(i, j, k, l), v[size_t(e)]);
        }
        if (nx <= 0) break;
    }
    return nrec;
}

}  // namespace

// Sorts the elements of WORK16 into canonical order on WORK15, then copies the one-particle
// density behind them. If the whole triangle fits it is filled in memory; otherwise the index
// range is cut into boxes, several per pass, and sorted through a direct access file.
void ord2dm(int32_t print, int32_t ndar, int32_t ldar, int32_t nboxmx, int32_t nword, int norbs, int ncore,
            int64_t nintmx, int32_t nomem) {
    const int iw = IOFILE.iw;
    const bool dbg = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "ORD2DM";
    const bool some = master() && (print != -5 || dbg);
    const bool verbose = master() && (print > 0 || dbg);
    const bool check = check_run();
    const int u15 = CIFILS.nft15, u16 = CIFILS.nft16, uda = CIFILS.idaf20;
    if (some) fwrite(iw, "(/10X,14('-')/10X,'-DM2- ORDERING'/10X,14('-'))");
    // A positive nword limits the memory to be used; otherwise what the pool has free is taken.
    const int64_t lword = nword >= 1 ? int64_t(nword) : gotfm();
    seqrew(u16);
    seqrew(u15);
    // ndm2 is a triangle over pairs: 10 orbitals give 55 pairs and 1540 elements.
    const int64_t npair = tx(norbs + 1), ndm2 = tx(npair + 1);
    const int64_t needm = ndm2 + npair + 2 * nintmx + 1;
    if (some)
        fwrite(iw, "(1X,I10,' WORDS NEEDED (',I10,' AVAILABLE) TO ORDER',' DM2 IN MEMORY')", needm,
               std::min<int64_t>(lword, 9999999999));
    LabelledOut out(u15, nintmx, verbose);
    int64_t nread = 0;
    // A nonzero nomem forces the bin sort even when the triangle would fit.
    if (nomem == 0 && needm <= lword) {
        if (some) fwrite(iw, "(1X,'CHOOSING IN MEMORY ORDERING...')");
        // The top of the pool is noted before the request, so the new block begins at l0 + 1. The
        // request is made in a check run too, so that run also tests the memory.
        const int64_t l0 = valfm();
        getfm(needm);
        if (!check) {
            // ordd2c
            double* a = FMCOM.x(l0 + 1);
            // Elements that were zero or under the cutoff have no record, so their places must be
            // cleared beforehand.
            std::fill(a, a + ndm2, 0.0);
            if (verbose) tr2out(0, 0, 0, 0, 0, 0.0, -1);
            // A plain store is enough because lab2dm writes a canonical index at most once per
            // process. The index counts from one, hence c - 1.
            nread = read_labelled(u16, "MX.GT.NINTMX IN ORDD2C", [&](int64_t c, double v) { a[c - 1] = v; });
            // This sum joins the shares of the processes into the full density, so it has to come
            // before the ordered list is written.
            if (PAR.goparr()) pxj_gsumf(1905, a, ndm2);
            write_ordered(a, norbs, out);
            out.close();
            if (verbose) tr2out(0, 0, 0, 0, 0, 0.0, 1);
        }
        retfm(needm);
    } else {
        if (some) fwrite(iw, "(1X,'CHOOSING OUT OF MEMORY ORDERING...')");
        // r is what remains after the two record buffers and the table of record numbers. s is the
        // part of it left for the bins of the first step, and if it is not positive the run stops
        // and prints the shortfall.
        const int64_t r = lword - 2 * nintmx - ndar;
        const int64_t s = r - 4 * int64_t(nboxmx) - npair - 1;
        if (s <= 0) {
            if (master()) {
                fwrite(iw, "(1X,'***** ERROR: NOT ENOUGH MEMORY AVAILABLE. NGOT =',2I10)", lword, -s);
                fwrite(iw, "(1X,' NEEDED FOR STEP A OF OUT OF MEMORY SORT')");
            }
            abrt();
        }
        // The second step must hold one box of nbin * ldar elements beside one record of 2 * ldar
        // + 2 words. That limits the bins per box, as does the number of records allowed in the
        // file.
        const int64_t nbin = std::min<int64_t>(ndar, (r - nboxmx - 2 * int64_t(ldar) - 3) / ldar);
        const int64_t m = int64_t(ldar) * std::max<int64_t>(nbin, 0);
        int64_t nb = 0;
        // The boxes per pass are the smallest of four limits: the input maximum, the boxes needed
        // for the whole triangle, the boxes whose bins fit in memory, and the file records. With
        // ndar = 4000 and 50 bins per box, the last allows 80. If nbin is below one, nb stays zero
        // and the run stops below.
        if (nbin >= 1)
            nb = std::min({int64_t(nboxmx), (ndm2 - 1) / m + 1, s / (2 * int64_t(ldar) + 2), int64_t(ndar) / nbin});
        if (nb < 1) {
            if (master()) {
                fwrite(iw, "(1X,'INCOHERENT PARAMETERS IN THE ORDERING OF -DM2-.')");
                fwrite(iw, "(1X,' GIVEN NDAR, LDAR, NGOT, NBOXMX = ',4I10)", ndar, ldar, lword, nboxmx);
                fwrite(iw, "(1X,' REEVALUATE THE INPUT PARAMETERS. STOP.')");
            }
            abrt();
        }
        // A record holds ldar values, ldar positions, the number of entries in use and the number
        // of the previous record of the same box.
        const int64_t lrec = 2 * int64_t(ldar) + 2;
        // Rounded up: 1540 elements in boxes of 200, three boxes to a pass, take 1539 / 600 + 1 =
        // 3 passes.
        const int64_t np = (ndm2 - 1) / (m * nb) + 1;
        // Binning and box writing use the same memory one after the other, so the request is the
        // larger of their needs, not the sum.
        const int64_t used = std::max(nbin * nb + 2 * nintmx + 4 * nb + npair + lrec * nb + 1,
                                      nbin * nb + 2 * nintmx + nb + m + 2 * int64_t(ldar) + 3);
        if (some) {
            fwrite(iw, "(1X,' NUMBER OF -DM2-         = ',I10)", ndm2);
            fwrite(iw, "(1X,' GIVEN NDAR,LDAR,LWORD   = ',3I10)", ndar, ldar, lword);
            fwrite(iw, "(1X,' USED  NDAR,LDAR,LWORD   = ',3I10)", nbin * nb, ldar, used);
            fwrite(iw, "(1X,' NUMBER OF PASSES        = ',I10)", np);
            fwrite(iw, "(1X,' NUMBER OF   -DM2-  /PASS= ',I10)", m * nb);
            fwrite(iw, "(1X,' NUMBER OF BOXES/PASS    = ',I10,' MAXIMUM GIVEN = ',I10)", nb, nboxmx);
            fwrite(iw, "(1X,' NUMBER OF   -DM2-  /BOX = ',I10)", m);
            fwrite(iw, "(1X,' NUMBER OF BINS/BOX      = ',I10)", nbin);
            fwrite(iw, "(1X,' NUMBER OF   -DM2-  /BIN = ',I10)", ldar);
            fwrite(iw, "(1X,' TOTAL NUMBER OF BOXES   = ',I10)", nb * np);
        }
        // Each process holds only its share of the density until the in-memory sum.
        if (PAR.goparr()) {
            if (master()) {
                fwrite(iw, "(1X,'---- DM2 ORDERING IN PARALLEL MUST BE IN MEMORY ----')");
                fwrite(iw, "(1X,'PLEASE RESUBMIT JOB WITH MORE MEMORY ALLOCATED.')");
            }
            abrt();
        }
        const int64_t area0 = valfm() + 1;
        getfm(used);
        const int64_t nrecda = nbin * nb + 1;
        std::vector<int32_t> ioda(size_t(nrecda) + 1, -1);
        raopen(uda, ioda.data() + 1, 0, int(nrecda), lrec, print);
        if (!check) {
            if (verbose) tr2out(0, 0, 0, 0, 0, 0.0, -1);
            // The bins of the boxes while binning and the box being written share one area.
            double* bins = FMCOM.x(area0);
            double* box = bins;
            // The record buffer lies just behind the box. Both overlap the bins, which is allowed
            // only because each bin has been written to the file before the box is cleared.
            double* rec = bins + m;
            // fill counts the entries in the open bin of a box, and last is the number of its
            // latest record, with 0 for none.
            std::vector<int64_t> fill(static_cast<size_t>(nb)), last(static_cast<size_t>(nb));
            // One walk runs across the passes and boxes, since they cover the canonical indices in
            // rising order. Restarting it inside a pass would give the values wrong labels.
            QuartetWalk cw(norbs);
            bool more = true;
            for (int64_t pass = 1; pass <= np; ++pass) {
                // One-based index of the first element of the pass. With 200 elements to a box and
                // three boxes, pass 2 starts at 601.
                const int64_t first = (pass - 1) * m * nb + 1;
                // The last pass may need fewer boxes: for 1540 elements, pass 3 starts at 1201 and
                // has 339 / 200 + 1 = 2.
                const int64_t nbp = std::min(nb, (ndm2 - first) / m + 1);
                // orddma
                std::fill(fill.begin(), fill.end(), 0);
                std::fill(last.begin(), last.end(), 0);
                // Record numbers start again in each pass and overwrite those of the pass before,
                // whose boxes are already written out. The file thus needs room for one pass only.
                int64_t next = 1;
                // Writes the open bin of a box and links it to the box's previous record. The old
                // number must go into the bin before last is updated, or the record would point to
                // itself.
                auto flush = [&](int64_t b) {
                    double* bin = bins + size_t(b) * lrec;
                    bin[2 * ldar] = double(fill[size_t(b)]);
                    bin[2 * ldar + 1] = double(last[size_t(b)]);
                    rawrit(uda, ioda.data() + 1, bin, lrec, int(next), 0);
                    last[size_t(b)] = next++;
                    fill[size_t(b)] = 0;
                };
                seqrew(u16);
                nread += read_labelled(u16, " MX .GT. NINTMX IN ORDDMA", [&](int64_t c, double v) {
                    // Each pass reads the whole of WORK16 again and keeps only the elements in its
                    // own index range.
                    if (c < first || c >= first + nbp * m) return;
                    // Splits the index into box and place: in pass 2 with first = 601 and boxes of
                    // 200, index 845 goes to box 1 at position 845 - 801 + 1 = 45.
                    const int64_t b = (c - first) / m;
                    double* bin = bins + size_t(b) * lrec;
                    const int64_t f = fill[size_t(b)]++;
                    bin[f] = v;
                    bin[ldar + f] = double(c - (first + b * m) + 1);
                    // A full bin is written at once, so the next entry for that box starts at 0
                    // and stays within ldar.
                    if (fill[size_t(b)] == ldar) flush(b);
                });
                // A bin left empty adds no record, so a box never needs more than NBIN records.
                for (int64_t b = 0; b < nbp; ++b)
                    if (fill[size_t(b)] > 0) flush(b);
                // orddmb
                for (int64_t b = 0; b < nbp; ++b) {
                    // Clears what the bins or the previous box left here; positions without an
                    // entry must read as zero.
                    std::fill(box, box + m, 0.0);
                    // Follows the chain from the newest record back to the link 0. The reverse
                    // order does no harm, as each entry carries its own position. An empty box has
                    // last = 0 and stays zero.
                    for (int64_t rn = last[size_t(b)]; rn != 0;) {
                        raread(uda, ioda.data() + 1, rec, lrec, int(rn), 0);
                        const int64_t n = int64_t(rec[size_t(2 * ldar)]);
                        for (int64_t e = 0; e < n; ++e)
                            box[size_t(int64_t(rec[size_t(ldar + e)]) - 1)] = rec[size_t(e)];
                        rn = int64_t(rec[size_t(2 * ldar + 1)]);
                    }
                    // The last box is cut at the end of the triangle: with 1540 elements, the box
                    // starting at 1401 ends at 1540, not 1600.
                    const int64_t c0 = first + b * m, c1 = std::min(ndm2, c0 + m - 1);
                    for (int64_t c = c0; c <= c1 && more; ++c) {
                        const double v = box[size_t(c - c0)];
                        if (v != 0.0) out.add(cw.i, cw.j, cw.k, cw.l, v);
                        // The walk advances for zeros as well, which keeps the labels in step with
                        // the index.
                        more = cw.next();
                    }
                }
            }
            out.close();
            if (verbose) tr2out(0, 0, 0, 0, 0, 0.0, 1);
        }
        raclos(uda, "DELETE");
        retfm(used);
    }
    if (some && !check) {
        fwrite(iw, "(25X,I7,' RECORDS OF LENGTH',I6,'  READ FROM FILE',I3)", int(nread), int(nintmx), u16);
        fwrite(iw, "(1X,I10,' DM2 VALUES IN',I7,' RECORDS OF LENGTH',I6,' WRITTEN TO FILE',I3)", int(out.written),
               int(out.records), int(nintmx), u15);
    }
    // The one-particle density after the elements.
    int n1 = norbs;
    // In this case lab2dm wrote the triangle with the core included, so the length grows to match,
    // and the shared orbital count is raised with it.
    if (GUGWFN.icidrt == 0 && CASOPT.dropc != 0) {
        n1 = norbs + ncore;
        ORBSET.norbs = n1;
    }
    const int64_t np1 = tx(n1 + 1);
    std::vector<double> dm1(static_cast<size_t>(np1), 0.0);
    if (!check) {
        int64_t len = np1;
        // This read depends on the position of WORK16: both sorting branches leave it just behind
        // the last element record, so no rewind may come in between.
        sqread(u16, dm1.data(), len);
        if (len != np1) {
            if (master())
                fwrite(iw, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", u16, PAR.me, int(np1));
            abrt();
        }
    }
    // Also done in a check run, where the triangle is all zeros.
    sqwrit(u15, dm1.data(), np1);
    seqrew(u15);
    seqrew(u16);
    if (some) {
        fwrite(iw, "(1X,' ...... END OF -DM2- ORDERING ...... ')");
        texit(2, 2);
    }
}

// Drives the three steps: it reads the input, checks the average against the derivatives asked
// for, loads the CI vectors, has the loops accumulate the density, then calls lab2dm and ord2dm.
void gug2dm(int32_t print) {
    const int iw = IOFILE.iw;
    const bool dbg = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "GUGDM2";
    const bool some = master() && (print != -5 || dbg);
    const bool verbose = master() && (print >= 1 || dbg);
    const bool check = check_run();
    if (some) fwrite(iw, "(/10X,37('-')/10X,'2-PARTICLE DENSITY MATRIX CALCULATION'/10X,37('-'))");

    Detwfn& dw = DETWFN;
    // Kept so that the last line can put it back, which it does only when PSILVL.level is 1.
    // Otherwise the value from this input group stays in place.
    const int32_t kept_iroot = dw.iroot;
    double cutoff = 1.0e-9;
    int32_t nword = 0, ndar = 4000, ldar = rasize(), nboxmx = 200, nomem = 0, wtsok = 0, iroot = 0;
    std::vector<double> wstate(100, 0.0);
    // Without input the average is the first state alone.
    wstate[0] = 1.0;
    {
        static const Word8 names[9] = {"CUTOFF", "NWORD", "WSTATE", "NDAR", "LDAR",
                                       "NBOXMX", "NOMEM", "WTSOK",  "IROOT"};
        static const int32_t types[9] = {NAMEIO_REAL8,   NAMEIO_INTEGER, 1003,           NAMEIO_INTEGER, NAMEIO_INTEGER,
                                         NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_LOGICAL, NAMEIO_INTEGER};
        void* const vars[9] = {&cutoff, &nword, wstate.data(), &ndar, &ldar, &nboxmx, &nomem, &wtsok, &iroot};
        if (nameio(IOFILE.ir, Word8("GUGDM2"), 9, names, types, vars) == 2) {
            if (master()) fwrite(iw, "(1X,'**** ERROR READING $GUGDM2.')");
            abrt();
        }
    }
    dw.iroot = iroot;
    Dm2avg avg;
    double sum = 0;
    for (int i = 1; i <= 100; ++i) {
        const double w = wstate[size_t(i - 1)];
        if (w < 0) {
            if (master()) lwrite(iw, "STATE ", i, " HAS WEIGHT ", w);
            abrt();
        }
        // States with zero weight are left out, so they cost no vector storage. Going through i in
        // order keeps the list ascending.
        if (w != 0) avg.state.push_back(i), avg.weight.push_back(w);
        sum += w;
    }
    avg.navg = int(avg.state.size());
    // Only the ratios of the input weights matter: 1, 1, 2 become 0.25, 0.25, 0.5.
    for (double& w : avg.weight) w /= sum;

    int nder = 0;
    derchk(nder);
    // A single state passes without these tests; they concern derivatives requested for an average
    // of several states.
    if (avg.navg > 1 && nder > 0) {
        const std::string runtyp = RUNOPT.runtyp.str();
        // An analytic gradient for an average stops the run unless wtsok is set, in which case a
        // warning is printed instead. Numerical differentiation, numgrd = 1, is let through here.
        if (nder == 1 && RUNOPT.numgrd != 1) {
            if (wtsok == 0) {
                if (some) {
                    fwrite(iw, "(/1X,'**** ERROR, RUNTYP=',A8,' REQUIRES NUCLEAR GRADIENT.')", runtyp);
                    fwrite(iw, "(1X,'THIS IS IMPOSSIBLE WHILE STATE AVERAGING. NAVG=',I5)", avg.navg);
                    fwrite(iw, "(1X,'A POSSIBLE RECOURSE, FOR VERY SMALL MOLECULES, IS',' TO SELECT')");
                    fwrite(iw, "(1X,'A SPECIFIC STATE ENERGY TO BE NUMERICALLY',' DIFFERENTIATED:')");
                    fwrite(iw, "(1X,' $GUGDM2 IROOT=NNN')");
                    fwrite(iw, "(1X,' $CONTRL NUMGRD=.TRUE.')");
                }
                abrt();
            }
            if (some) {
                fwrite(iw, "(/1X,'**** WARNING ****')");
                fwrite(iw, "(1X,'RUNTYP=',A8,' INVOLVING A NUCLEAR GRADIENT')", runtyp);
                fwrite(iw, "(1X,'HAS BEEN REQUESTED FOR A RUN AVERAGING OVER',I4,' STATES.')", avg.navg);
                fwrite(iw, "(1X,'THIS MAKES SENSE ONLY IF THE STATES ARE DEGENERATE.')");
                fwrite(iw, "(1X,'THE RUN IS ALLOWED TO PROCEED BECAUSE USER INPUT')");
                fwrite(iw, "(1X,'REQUESTS THIS.  PLEASE CHECK THAT THE STATES ARE IN')");
                fwrite(iw, "(1X,'FACT DEGENERATE, AFTER THEY ARE COMPUTED BELOW.')");
            }
        }
        // The Hessian test has no override by wtsok; only ihesskind = 2 gets past it.
        if (nder == 2 && RUNOPT.ihesskind != 2) {
            if (some) {
                fwrite(iw, "(/1X,'**** ERROR, RUNTYP=',A8,' REQUIRES NUCLEAR HESSIAN.')", runtyp);
                fwrite(iw, "(1X,'THIS IS IMPOSSIBLE WHILE STATE AVERAGING. NAVG=',I5)", avg.navg);
                fwrite(iw, "(1X,'A POSSIBLE RECOURSE, FOR VERY SMALL MOLECULES, IS',' TO SELECT')");
                fwrite(iw, "(1X,'A SPECIFIC STATE ENERGY TO BE NUMERICALLY',' DIFFERENTIATED:')");
                fwrite(iw, "(1X,' $GUGDM2 IROOT=NNN')");
                fwrite(iw, "(1X,' $HESS   METHOD=FULLNUM')");
            }
            abrt();
        }
        // Numerical differentiation needs one definite state energy, so iroot must have been given
        // in the input group.
        if (dw.iroot == 0 && RUNOPT.numgrd + RUNOPT.ihesskind > 0) {
            if (some) {
                fwrite(iw, "(/1X,'**** ERROR, YOUR SA-MCSCF REQUESTS ENERGY',' DERIVATIVES, BUT YOU DID')");
                fwrite(iw, "(1X,'NOT SPECIFY BY -IROOT- WHICH SPECIFIC STATE YOU',' WANT.')");
            }
            abrt();
        }
    }

    DrtTables d;
    read_drt(CIFILS.nft11, d);
    const int64_t nwks = d.nwks;
    const int64_t mxneme = std::max(d.mxneme, 1);
    // The block of the CI vectors, the walk table, the DRT arrays and the generator's buffers.
    const int64_t words = int64_t(avg.navg) * nwks + nwks + (4 + 6 + 4) * int64_t(d.nrows) + 2 * tx(d.norbs + 1) +
                          2 * int64_t(d.nsym) * d.norbs + 600 + 5 * mxneme;
    const int64_t l0 = valfm();
    getfm(words);
    double* ci = FMCOM.x(l0 + 1);

    const int u15 = CIFILS.nft15, u12 = CIFILS.nft12;
    seqrew(u15);
    {
        // The header record comes first on WORK15, and lab2dm skips it before reading the groups.
        const int32_t h[3] = {3, int32_t(nwks), d.mxnint};
        char title[80];
        std::memset(title, ' ', 80);
        for (int k = 1; k <= 10; ++k) std::memcpy(title + 8 * (k - 1), RUNLAB.title[size_t(k)].c, 8);
        sqwrit_parts(u15, {{h, 12}, {title, 80}, {d.label.data(), 80}});
    }
    seqrew(u12);
    int32_t vh[2] = {0, 0};
    char vtitle[80], vname[80];
    std::memset(vtitle, ' ', 80);
    std::memset(vname, ' ', 80);
    // If the header cannot be read, both counts become zero, and the checks against the states and
    // the configurations below then stop the run.
    if (!sqread_parts(u12, {{vh, 8}, {vtitle, 80}, {vname, 80}})) vh[0] = vh[1] = 0;
    // The run title is replaced by the one on the vector file, after the earlier title has gone
    // into the WORK15 header.
    for (int k = 1; k <= 10; ++k) std::memcpy(RUNLAB.title[size_t(k)].c, vtitle + 8 * (k - 1), 8);
    if (verbose) {
        fwrite(iw, "(1X,'NAME OF HAMILTONIAN IS ',A)", std::string(vtitle, 80));
        fwrite(iw, "(1X,'NAME OF THE -DRT-   IS ',A)", std::string(vname, 80));
        fwrite(iw, "(1X,'NUMBER OF CONFIGURATIONS =',I10)", vh[1]);
    }
    // The list is ascending, so its last entry is the highest state that has to be on the file.
    const int top = avg.navg > 0 ? avg.state.back() : 0;
    if (top > vh[0]) {
        if (master()) {
            fwrite(iw, "(1X,'YOU ASKED FOR ONLY',I5,' STATES IN $GUGDIA,')", vh[0]);
            fwrite(iw, "(1X,'BUT YOU ARE TRYING TO AVERAGE UP TO STATE',I5)", top);
        }
        abrt();
    }
    if (vh[1] != nwks) {
        if (master()) {
            fwrite(iw, "(/1X,'ERROR IN CI VECTOR TAPE AND DRT TAPE.')");
            fwrite(iw, "(1X,' NWKS, NWKS0, TITLE = ',2I7,1X,A)", vh[1], int(nwks), std::string(vname, 80));
        }
        abrt();
    }
    if (!check) {
        int slot = 0;
        // The vectors lie one after another on the file, so those of unused states must be read
        // too; they go to the spare vector behind the kept ones. For states 1 and 3, vector 1
        // fills slot 0, vector 2 the spare place and vector 3 slot 1.
        for (int s = 1; s <= top; ++s) {
            const bool keep = std::find(avg.state.begin(), avg.state.end(), s) != avg.state.end();
            int64_t len = nwks;
            sqread(u12, keep ? ci + size_t(slot) * nwks : FMCOM.x(l0 + 1 + int64_t(avg.navg) * nwks), len);
            if (len != nwks) {
                if (master()) fwrite(iw, "(1X,'UNEXPECTED END OF FILE ON UNIT',I4)", u12);
                abrt();
            }
            if (keep) ++slot;
        }
    }
    seqrew(u12);
    double eavg = 0;
    // State energies start at index 15, so state s is found at 14 + s.
    for (int s = 0; s < avg.navg; ++s) eavg += avg.weight[size_t(s)] * ENRGYS.w[size_t(14 + avg.state[size_t(s)])];
    if (some) {
        fwrite(iw, "(/1X,'2 BODY DENSITY IS AN AVERAGE OF',I3,' STATE(S).')", avg.navg);
        fwrite(iw, "(3X,'STATE',4X,'WEIGHT',10X,'ENERGY')");
        for (int s = 0; s < avg.navg; ++s)
            fwrite(iw, "(I5,F12.6,F20.10)", avg.state[size_t(s)], avg.weight[size_t(s)],
                   ENRGYS.w[size_t(14 + avg.state[size_t(s)])]);
    }
    // The weighted average now stands as the energy of the run in both places.
    FUNCT.e = ENRGYS.w[3] = eavg;
    {
        Dm2Sink sink(d, avg, ci, nwks, some, verbose);
        // In a parallel run each process gets its own number and the process count, and its sink
        // then collects just a share of the loops.
        if (!check)
            loopy(d, sink, PAR.goparr() ? PAR.nproc : 1, PAR.goparr() ? PAR.me : 0, verbose);
        else
            sink.finish();
    }
    // The CI vectors are needed only while loops are accumulated, so their block is given back
    // before labelling asks for memory.
    retfm(words);
    if (some) {
        fwrite(iw, "(1X,'...... END OF 2-PARTICLE DENSITY MATRIX ','CALCULATION ......')");
        texit(2, 2);
        fwrite(iw, "(/10X,34('-')/10X,'2-PARTICLE DENSITY MATRIX LABELING'/10X,34('-'))");
    }
    {
        int32_t hdr[12];
        double lab[10];
        rddrt(CIFILS.nft11, hdr, lab);
        seqrew(CIFILS.nft11);
        const int64_t n = int64_t(d.norbs) + hdr[11];
        const int64_t need = d.mxnint + tx(n + 1) + 2 * INTFIL.nintmx + 2 * (tx(d.norbs + 1) / 2) +
                             2 * ((int64_t(d.norbs) * d.nsym) / 2) + 16388;
        if (some) fwrite(iw, "(1X,I10,' WORDS NEEDED TO LABEL DM2 MATRIX')", need);
        getfm(need);
        lab2dm(print, cutoff);
        retfm(need);
        if (some) {
            fwrite(iw, "(1X,' ...... END OF 2-PARTICLE DENSITY MATRIX LABELING ......')");
            texit(2, 2);
        }
        // Must follow lab2dm, because it overwrites WORK15, from which the labelling took its
        // input. hdr[11] is passed on as the number of core orbitals.
        ord2dm(print, ndar, ldar, nboxmx, nword, d.norbs, hdr[11], INTFIL.nintmx, nomem);
    }
    if (PSILVL.level == 1) dw.iroot = kept_iroot;
}

}  // namespace korvid
