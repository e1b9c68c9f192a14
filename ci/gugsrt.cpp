// The CI integral sort: every MO integral goes to the position of the GUGA integral list that
// the distinct row table fixed for it, and the list is written to CIINTS one integral group a
// record. In memory when the list fits, otherwise by a two-phase bin sort through DASORT.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/records/gugwfn.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// What the sort needs of the distinct row table, and the addressing of one integral.
struct SortTables {
    DrtTables d;
    int32_t ncore = 0;           // MOs left out of the table (negative map entries)
    std::vector<int32_t> level;  // level of CI orbital k (k from 1), through map entry NCORE + k
    int64_t nlist = 0;           // NGROUP * MXNINT
    int32_t sym(int l) const { return d.symlev[size_t(l)]; }
    // Position (1-based) of type t of slot (p, q, r, s).
    int64_t pos(int p, int q, int r, int s, int t) const {
        const int pq = p * (p - 1) / 2 + q;
        const int spq = guga_mult(sym(p), sym(q));
        const int spqr = guga_mult(spq, sym(r));
        return int64_t(d.ijgrp[size_t(pq)] - 1) * d.mxnint + d.ijadd[size_t(pq)] +
               d.kadd[size_t(spq - 1) * d.norbs + r] + d.ladd[size_t(spqr - 1) * d.norbs + s] + t;
    }
};

struct Counts {
    int64_t n1 = 0, n2 = 0;
};

// Placing the integrals, in memory or into the bins of the disk sort: the sink receives the
// list position and the value.
template <class Sink>
struct Placer {
    const SortTables& st;
    Sink sink;
    bool verbose;
    bool disk;
    Counts c;
    void one(int i, int j, double v) {
        const int li = st.level[size_t(i)], lj = st.level[size_t(j)];
        if (st.sym(li) != st.sym(lj)) return;
        const int a = std::max(li, lj), b = std::min(li, lj);
        const int64_t at = a > b ? st.pos(a, a, a, b, 3) : st.pos(a, a, a, a, 2);
        if (sink(at, v)) {
            ++c.n1;
            if (verbose) fwrite(IOFILE.iw, "(1X,'1E',2I4,2X,2I4,I10,1P,E20.12)", i, j, li, lj, int(at), v);
        }
    }
    void two(int i, int j, int k, int l, double v) {
        const int li = st.level[size_t(i)], lj = st.level[size_t(j)], lk = st.level[size_t(k)],
                  ll = st.level[size_t(l)];
        int p, q, r, s, t;
        slot_of(li, lj, lk, ll, p, q, r, s, t);
        const int need = guga_mult(guga_mult(st.sym(p), st.sym(q)), st.sym(r));
        if (st.sym(s) != need) {
            if (std::fabs(v) >= 10.0 * std::pow(10.0, -OUTPUT.icut)) {
                if (master()) {
                    const int n = st.ncore;
                    if (!disk) {
                        fwrite(IOFILE.iw, "(1X,'INACCURATE INTEGRAL=',1P,E20.12,' FOUND.')", v);
                        fwrite(IOFILE.iw, "(1X,'THIS INTEGRAL SHOULD BE ZERO BY SYMMETRY.')");
                        fwrite(IOFILE.iw, "(1X,'ORBITAL INDICES OF THE BAD INTEGRAL ARE ',4I5)", i + n, j + n, k + n,
                               l + n);
                        fwrite(IOFILE.iw, "(1X,'CHECK YOUR INPUT ORBITALS FOR THEIR SYMMETRY QUALITY,')");
                        fwrite(IOFILE.iw, "(1X,'CHECK YOUR GROUP ASSIGNMENT IN YOUR DRT INPUT.')");
                    } else {
                        fwrite(IOFILE.iw, "(1X,'INACCURATE INTEGRAL',E20.12,' FOUND, SHOULD BE ZERO.')", v);
                        fwrite(IOFILE.iw, "(1X,'CHECK YOUR ORBITAL SYMMETRY ASSIGNMENTS IN $DRTINP.')");
                        fwrite(IOFILE.iw, "(1X,'ESPECIALLY FOR ORBITALS',4I5)", i + n, j + n, k + n, l + n);
                    }
                }
                abrt();
            }
            return;
        }
        const int64_t at = st.pos(p, q, r, s, t);
        if (sink(at, v)) {
            ++c.n2;
            if (verbose)
                fwrite(IOFILE.iw, "(1X,'2E',4I4,2X,4I4,I2,I10,1P,E20.12)", i, j, k, l, p, q, r, s, t, int(at), v);
        }
    }
};

// The one-electron record of MOINTS (master only) handed to the placer.
template <class P>
void place_one_electron(P& pl, int unit, int norbs, bool distrib) {
    if (!master()) return;
    const int64_t n = int64_t(norbs) * (norbs + 1) / 2;
    std::vector<double> h(static_cast<size_t>(n));
    if (distrib) seqrew(unit);
    int64_t len = n;
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    sqread(unit, h.data(), len);
    PAR.dskwrk = dsk;
    if (distrib) seqrew(unit);
    int64_t k = 0;
    for (int i = 1; i <= norbs; ++i)
        for (int j = 1; j <= i; ++j) pl.one(i, j, h[size_t(k++)]);
}

// The two-electron records of this process's MOINTS handed to the placer.
template <class P>
void place_two_electron(P& pl, int unit, int norbs, int ncore, bool disk) {
    const int64_t nintmx = INTFIL.nintmx;
    const int labsiz = PCKLAB.labsiz;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(label_count(labsiz, nintmx, MACHIN.nwdvar)) + 2);
    const bool shift = GUGWFN.icidrt == 0 && CASOPT.dropc != 0;
    for (;;) {
        int32_t nx = 0;
        pread(unit, buf.data(), ix.data(), nx, nintmx);
        const int64_t m = std::abs(int64_t(nx));
        if (m > nintmx) {
            if (master())
                fwrite(IOFILE.iw,
                       disk ? "(1X,'CONFUSION: MX.GT.NINTMX IN GGSRTA')" : "(1X,' MX .GT. NINTMX IN CORSRT')");
            abrt();
        }
        for (int64_t e = 0; e < m; ++e) {
            int i, j, k, l;
            unpack_label(ix.data(), e, labsiz, i, j, k, l);
            if (shift) i -= ncore, j -= ncore, k -= ncore, l -= ncore;
            if (std::max({i, j, k, l}) > norbs || std::min({i, j, k, l}) < 1) continue;
            pl.two(i, j, k, l, buf[size_t(e)]);
        }
        if (nx <= 0) break;
    }
}

void read_tables(SortTables& st, bool verbose) {
    read_drt(CIFILS.nft11, st.d);
    const DrtTables& d = st.d;
    st.ncore = 0;
    for (int m = 1; m <= d.nmo; ++m)
        if (d.levlmo[size_t(m)] < 0) ++st.ncore;
    st.level.assign(size_t(d.norbs) + 1, 0);
    for (int k = 1; k <= d.norbs; ++k) st.level[size_t(k)] = d.levlmo[size_t(st.ncore + k)];
    st.nlist = int64_t(d.ngroup) * d.mxnint;
    if (verbose) {
        std::string name;
        for (double w : d.label) {
            char c[8];
            std::memcpy(c, &w, 8);
            name.append(c, 8);
        }
        fwrite(IOFILE.iw, "(1X,' NAME OF THE DISTINCT ROW TABLE - ',A)", name);
        fwrite(IOFILE.iw, "(1X,'NEXT=',I5)", d.nblock);
    }
}

void write_groups(const SortTables& st, const double* list, bool verbose) {
    const int u = CIFILS.nft14;
    if (verbose) fwrite(IOFILE.iw, "(/1X,'SORTED MO INTEGRALS ARE')");
    for (int g = 0; g < st.d.ngroup; ++g) {
        const double* rec = list + size_t(g) * st.d.mxnint;
        sqwrit(u, rec, st.d.mxnint);
        if (verbose) {
            std::vector<double> v(rec, rec + st.d.mxnint);
            fwrite(IOFILE.iw, "(1X,6E20.12)", v);
        }
    }
}

}  // namespace

void gugsrt(int32_t print, int32_t distrib) {
    const int iw = IOFILE.iw;
    const bool debug = RUNOPT.exetyp == "DEBUG";
    const bool some = debug ? master() : (print != -5 && master());
    const bool verbose = debug ? master() : (print >= 1 && master());
    const bool check = RUNOPT.exetyp == "CHECK";
    if (some) fwrite(iw, "(/5X,24('-'),/5X,'GUGA-CI INTEGRAL SORTING',/5X,24('-'))");

    int32_t ndar = 2000, ldar = rasize(), nboxmx = 200, nword = 0, nomem = 0;
    {
        static const Word8 names[5] = {"NDAR", "LDAR", "NBOXMX", "NWORD", "NOMEM"};
        static const int32_t types[5] = {NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                                         NAMEIO_INTEGER};
        void* const vars[5] = {&ndar, &ldar, &nboxmx, &nword, &nomem};
        if (nameio(IOFILE.ir, Word8("CISORT"), 5, names, types, vars) >= 2) {
            if (master()) fwrite(iw, "(1X,'ERROR READING $CISORT, THIS JOB IS ENDING...')");
            abrt();
        }
    }
    SortTables st;
    read_tables(st, verbose);
    const DrtTables& d = st.d;
    const int norbs = d.norbs, nsym = d.nsym;
    const int mo = IOFILE.ipk;
    if (!distrib) seqrew(mo);
    seqrew(CIFILS.nft14);

    const int64_t npair = int64_t(norbs) * (norbs + 1) / 2;
    const int64_t tables = npair + int64_t(norbs) * nsym;  // the four DRT tables, two integers a word
    int64_t ngot = gotfm();
    if (nword > 0) ngot = std::min<int64_t>(ngot, nword);
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t nall = st.ncore + norbs;
    const int64_t bufw = distrib ? nall * (nall + 1) / 2 : 2 * nintmx;
    int64_t need = tables + d.ngroup + 2 * npair + st.nlist + bufw;
    if (some) {
        fwrite(iw, "(/1X,I10,' WORDS NEEDED TO SORT',I15,' GUGA INTEGRALS IN MEMORY')",
               int(std::min<int64_t>(need, INT32_MAX)), d.nintot);
        fwrite(iw, "(1X,I10,' WORDS ARE AVAILABLE')", int(std::min<int64_t>(ngot, INT32_MAX)));
    }
    const int64_t l0 = valfm();
    if (distrib || (need <= ngot && nomem != 1)) {
        getfm(need);
        if (!check) {
            if (some) fwrite(iw, "(1X,'CHOOSING IN-MEMORY SORTING...')");
            double* list = FMCOM.x(l0 + 1 + tables + d.ngroup + 2 * npair);
            std::fill(list, list + st.nlist, 0.0);
            auto sink = [list](int64_t at, double v) {
                list[at - 1] = v;
                return true;
            };
            Placer<decltype(sink)> pl{st, sink, verbose, false, {}};
            place_one_electron(pl, mo, norbs, distrib != 0);
            if (!distrib) {
                place_two_electron(pl, mo, norbs, st.ncore, false);
                seqrew(mo);
            } else {
                const int h = TRFDMS.handle[1];
                int ilo, ihi, jlo, jhi;
                pxj_distrib(h, PAR.me, ilo, ihi, jlo, jhi);
                const int64_t rows = nall * (nall + 1) / 2;
                std::vector<double> col(static_cast<size_t>(rows));
                const double cut = std::pow(10.0, -OUTPUT.icut);
                const int64_t nc = st.ncore;
                for (int p = 1; p <= norbs; ++p)
                    for (int o = 1; o <= p; ++o) {
                        const int64_t c = (nc + p) * (nc + p - 1) / 2 + nc + o;
                        if (c < jlo || c > jhi) continue;
                        pxj_get(h, 1, int(rows), int(c), int(c), col.data());
                        const int64_t po = int64_t(p) * (p - 1) / 2 + o;
                        for (int uu = 1; uu <= p; ++uu)
                            for (int i = 1; i <= uu; ++i) {
                                if (int64_t(uu) * (uu - 1) / 2 + i > po) break;
                                const double v = col[size_t((nc + uu) * (nc + uu - 1) / 2 + nc + i - 1)];
                                if (std::fabs(v) >= cut) pl.two(p, o, uu, i, v);
                            }
                    }
            }
            if (PAR.goparr()) {
                pxj_gsumf(1801, list, st.nlist);
                int32_t n2 = int32_t(pl.c.n2);
                pxj_gsumi(1802, &n2, 1);
                pl.c.n2 = n2;
            }
            write_groups(st, list, verbose);
            if (some) {
                fwrite(iw, "(1X,'IN CORE ALGORITHM SORTED',I15,' NON-ZERO 1E- INTEGRALS')", int(pl.c.n1));
                fwrite(iw, "(1X,'IN CORE ALGORITHM SORTED',I15,' NON-ZERO 2E- INTEGRALS')", int(pl.c.n2));
            }
        }
        retfm(need);
    } else {
        if (some) fwrite(iw, "(1X,'CHOOSING OUT-OF-MEMORY SORTING...')");
        if (PAR.nproc > 1) {
            if (master()) {
                fwrite(iw, "(1X,'2 PHASE INTEGRAL SORT DOES NOT RUN IN PARALLEL')");
                fwrite(iw, "(1X,'SO SORRY, PLEASE INCREASE MEMORY TO RUN INCORE')");
            }
            abrt();
        }
        const int64_t lw = ngot - (int64_t(norbs) * (norbs + 1) + 2 * int64_t(norbs) * nsym);
        const int64_t left = lw - ndar - 4 * int64_t(nboxmx) - int64_t(norbs) * (norbs + 1) - 1;
        const int64_t lwordb = lw - ndar - nboxmx - 1;
        const int64_t mxnint = d.mxnint, ngroup = d.ngroup;
        if (left < 0) {
            if (master())
                fwrite(iw, "(1X,' NOT ENOUGH MEMORY AVAILABLE. LEFT = ',I10,' NEED ',I10,' MORE.')", int(lw),
                       int(-left));
            abrt();
        }
        const int64_t g_box =
            std::min<int64_t>(ngroup, int64_t(ldar) * std::min<int64_t>(ndar, lwordb / ldar) / mxnint);
        if (lwordb < mxnint || g_box < 1) {
            if (master()) {
                fwrite(iw,
                       "(1X,' IN -GUGACI- INTEGRAL SORTING, THERE IS NOT',' ENOUGH MEMORY TO ACCOMODATE ONE GROUP OF "
                       "INTEGRALS.')");
                fwrite(iw, "(1X,' LWORDB AND MXNINT = ',2I10)", int(lwordb), int(mxnint));
            }
            abrt();
        }
        const int64_t e_box = g_box * mxnint;
        const int64_t bins = (e_box - 1) / ldar + 1;
        const int64_t nbox =
            std::min({int64_t(nboxmx), ndar / bins, left / (2 * int64_t(ldar) + 2), (ngroup * mxnint - 1) / e_box + 1});
        if (nbox < 1) {
            if (master()) {
                fwrite(iw, "(1X,' INCOHERENT PARAMETERS IN THE SORTING OF INTEGRALS.')");
                fwrite(iw, "(1X,' GIVEN NDAR, LDAR, NGOT, NBOXMX = ',4I10,/,1X,'REEVALUATE THE INPUT PARAMETERS.')",
                       ndar, ldar, int(ngot), nboxmx);
            }
            abrt();
        }
        const int64_t npass = (ngroup * mxnint - 1) / (e_box * nbox) + 1;
        const int64_t lrec = 2 * int64_t(ldar) + 2;
        // A box writes a record per LDAR entries and a final one, so Bn + 1 records at most.
        const int64_t nrec = nbox * (bins + 1) + 1;
        const int64_t need2 = tables + nrec / 2 + 1 + 4 * nbox + ngroup + 2 * npair + nbox * lrec + 2 * nintmx;
        const int64_t need3 = tables + nrec / 2 + 1 + e_box + lrec;
        const int64_t needd = std::max(need2, need3);
        if (some) {
            fwrite(iw, "(1X,' NUMBER OF ELEMENTS SORTED = ',I10)", int(ngroup * mxnint));
            fwrite(iw, "(1X,' GIVEN NDAR,LDAR,LWORD     = ',3I10)", ndar, ldar, int(ngot));
            fwrite(iw, "(1X,' USED  NDAR,LDAR,LWORD     = ',3I10)", int(nbox * bins), ldar, int(needd));
            fwrite(iw, "(1X,' NUMBER OF PASSES          = ',I10)", int(npass));
            fwrite(iw, "(1X,' NUMBER OF ELEMENTS/PASS   = ',I10)", int(e_box * nbox));
            fwrite(iw, "(1X,' NUMBER OF BOXES/PASS      = ',I10,' MAXIMUM GIVEN = ',I10)", int(nbox), nboxmx);
            fwrite(iw, "(1X,' NUMBER OF ELEMENTS/BOX    = ',I10)", int(e_box));
            fwrite(iw, "(1X,' NUMBER OF GROUPS/BOX      = ',I10)", int(g_box));
            fwrite(iw, "(1X,' NUMBER OF ELEM./GROUP     = ',I10)", int(mxnint));
            fwrite(iw, "(1X,' NUMBER OF BINS/BOX        = ',I10)", int(bins));
            fwrite(iw, "(1X,' NUMBER OF ELEMENTS/BIN    = ',I10)", ldar);
            fwrite(iw, "(1X,' TOTAL NUMBER OF BOXES     = ',I10)", int(npass * nbox));
        }
        getfm(needd);
        std::vector<int32_t> ioda(size_t(nrec) + 1, -1);
        const int da = CIFILS.idaf20;
        raopen(da, ioda.data() + 1, 0, int(nrec), lrec, print);
        if (!check) {
            Counts total;
            int64_t nread = 0;
            std::vector<double> box(static_cast<size_t>(e_box)), rec(static_cast<size_t>(lrec));
            const int64_t boxes_all = (ngroup * mxnint - 1) / e_box + 1;
            int64_t done = 0;
            for (int64_t pass = 1; pass <= npass; ++pass) {
                const int64_t lo = (pass - 1) * e_box * nbox + 1;
                const int64_t nb = std::min(nbox, boxes_all - done);
                const int64_t hi = lo + nb * e_box - 1;
                // Phase 1: every integral of the window into the bin buffer of its box.
                std::vector<std::vector<double>> bin(size_t(nb), std::vector<double>(static_cast<size_t>(lrec), 0.0));
                std::vector<int64_t> fillv(size_t(nb), 0), last(size_t(nb), 0);
                int64_t next = 1;
                auto flush = [&](int64_t b) {
                    if (next > nrec) {
                        if (master())
                            fwrite(iw, "(1X,'THE RECORD INDEX OF DASORT IS FULL AT',I10,' RECORDS')", int(nrec));
                        abrt();
                    }
                    std::vector<double>& r = bin[size_t(b)];
                    r[size_t(2 * ldar)] = double(fillv[size_t(b)]);
                    r[size_t(2 * ldar + 1)] = double(last[size_t(b)]);
                    rawrit(da, ioda.data() + 1, r.data(), lrec, int(next), 0);
                    last[size_t(b)] = next++;
                    fillv[size_t(b)] = 0;
                };
                auto sink = [&](int64_t at, double v) {
                    if (at < lo || at > hi) return false;
                    const int64_t b = (at - lo) / e_box;
                    std::vector<double>& r = bin[size_t(b)];
                    const int64_t f = fillv[size_t(b)]++;
                    r[size_t(f)] = v;
                    r[size_t(ldar + f)] = double(at - lo - b * e_box + 1);
                    if (fillv[size_t(b)] == ldar) flush(b);
                    return true;
                };
                Placer<decltype(sink)> pl{st, sink, verbose && pass == 1, true, {}};
                seqrew(mo);
                place_one_electron(pl, mo, norbs, false);
                place_two_electron(pl, mo, norbs, st.ncore, true);
                for (int64_t b = 0; b < nb; ++b) flush(b);
                total.n1 += pl.c.n1;
                total.n2 += pl.c.n2;
                // Phase 2: each box from its chain of records, then its groups to CIINTS.
                for (int64_t b = 0; b < nb; ++b) {
                    std::fill(box.begin(), box.end(), 0.0);
                    for (int64_t r = last[size_t(b)]; r != 0;) {
                        raread(da, ioda.data() + 1, rec.data(), lrec, int(r), 0);
                        const int64_t n = int64_t(rec[size_t(2 * ldar)]);
                        for (int64_t e = 0; e < n; ++e)
                            box[size_t(int64_t(rec[size_t(ldar + e)]) - 1)] = rec[size_t(e)];
                        nread += n;
                        r = int64_t(rec[size_t(2 * ldar + 1)]);
                    }
                    const int64_t g0 = (lo - 1) / mxnint + b * g_box;
                    for (int64_t g = 0; g < g_box && g0 + g < ngroup; ++g)
                        sqwrit(CIFILS.nft14, box.data() + g * mxnint, mxnint);
                }
                done += nb;
            }
            if (some) {
                fwrite(iw, "(1X,'ON DISK ALGORITHM SORTED',I15,' NON-ZERO 1E- INTEGRALS')", int(total.n1));
                fwrite(iw, "(1X,'ON DISK ALGORITHM SORTED',I15,' NON-ZERO 2E- INTEGRALS')", int(total.n2));
            }
            if (total.n1 + total.n2 != nread) {
                if (some) {
                    fwrite(iw, "(1X,'MISMATCHED INTEGRAL COUNT IN GUGA SORTING')");
                    fwrite(iw, "(1X,'ON DISK METHOD INPUT ',I15,' NON-ZERO 1E- INTEGRALS')", int(total.n1));
                    fwrite(iw, "(1X,'ON DISK METHOD INPUT ',I15,' NON-ZERO 2E- INTEGRALS')", int(total.n2));
                    fwrite(iw, "(1X,'ON DISK METHOD OUTPUT',I15,' NON-ZERO INTEGRALS')", int(nread));
                }
                abrt();
            }
        }
        raclos(da, "DELETE");
        retfm(needd);
    }
    if (!distrib) seqrew(mo);
    seqrew(CIFILS.nft14);
    if (some) {
        fwrite(iw, "(1X,' ...... END OF INTEGRAL SORTING ...... ')");
        timit(1);
    }
}

}  // namespace korvid
