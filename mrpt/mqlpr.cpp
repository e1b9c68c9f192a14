// The preparation of the perturbation stages: the pair table, the integral matrix of the pairs
// with an internal ket pair, the one-electron perturbation operator, the zeroth-order energies,
// and the integrals of external-internal pairs regrouped by external orbital.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mqpt.h"
#include "mrpt/mqpt_internal.h"
#include "mrpt/mqtrf_internal.h"
#include "pxj/pxj.h"

namespace korvid {

// Prints the vanishing denominator with its term, target state and orbitals, then stops the run.
// Both the subroutine named in the message and the advice follow weighted, since a shift by EDSHFT
// is offered there only together with dropping REFWGT. There is no master test, so the process
// that meets the zero reports it itself.
void MqDenominator::intruder(double x, const char* term, int o1, int o2, int o3, int o4) const {
    fwrite(iw, weighted ? "(1X,'*** ERROR STOP IN SUB.MQWGT ***')" : "(1X,'*** ERROR STOP IN SUB.MQLMB ***')");
    fwrite(iw, "(1X,'THE ENERGY DENOMINATOR',1P,E12.4,' OF THE ',A,' TERMS VANISHES FOR TARGET STATE',I4)", x, term,
           state);
    fwrite(iw, "(1X,'ORBITALS',4I5)", o1, o2, o3, o4);
    if (weighted)
        fwrite(iw, "(1X,'THIS IS AN INTRUDER STATE: THE REFWGT ANALYSIS DOES NOT SHIFT DENOMINATORS; RUN WITHOUT "
                   "REFWGT AND WITH A POSITIVE EDSHFT(1) IN $MCQDPT.')");
    else
        fwrite(iw, "(1X,'THIS IS AN INTRUDER STATE: GIVE A POSITIVE EDSHFT(1) IN $MCQDPT TO SHIFT IT.')");
    abrt();
}

// Works in a fixed order: the frozen core is folded into hcore while the three integral files are
// read, the sums over processes follow, and the remaining doubly occupied orbitals are folded in
// from the completed vtwoel. Only then can voneel be formed. The routine rewinds luntwo and writes
// its first records, and mqlpr2 appends without rewinding, so this one has to run first.
MqPrep mqlpr1(int iw, int lpout, int luntwo, const MqClasses& cl, int nstate, const MqCsfSpace& sp, int maxeri,
              const double* c, const double* eps, const std::vector<double>& h) {
    const bool master = PAR.maswrk != 0, parallel = PAR.nproc > 1;
    const int nmo = cl.nmo(), nfc = cl.nmofzc, ndoub = cl.lasdoc(), norb = cl.lasact(), n = cl.nint();
    const int64_t nmoii = cl.nmoii(), nmoei = cl.nmoei();
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQLPR1 ***')");
        mqdebg(iw, {"     -", "LUNTWO", "NMOFZC", "NMODOC", "NMOACT", "NMOEXT", "   NMO"},
               {0, luntwo, nfc, cl.nmodoc, cl.nmoact, cl.nmoext, nmo});
        mqdebg(iw, {" NMOEI", " NMOII", "INIACT", "LASACT", "NSTATE", "  NCSF", "  NOCF"},
               {nmoei, nmoii, cl.iniact(), norb, nstate, sp.ncsf, sp.nocf});
        mqdebg(iw, {"MAXERI", "LUNJM1", "LUNJM2", "LUNJM3", "     -", "     -", "     -"}, {maxeri, 57, 58, 59, 0, 0, 0});
    }
    MqPrep r;
    const size_t nsq = size_t(nmo) * nmo;
    r.hcore = h;
    auto hc = [&](int p, int q) -> double& { return r.hcore[size_t(p - 1) + size_t(nmo) * (q - 1)]; };
    double efc1 = 0, efc2 = 0;
    // Has to come before the next loop, which clears the frozen rows and columns of hcore,
    // diagonal included.
    for (int i = 1; i <= nfc; ++i) efc1 += 2 * hc(i, i);
    for (int p = 1; p <= nmo; ++p)
        for (int q = 1; q <= nfc; ++q) hc(p, q) = hc(q, p) = 0;
    std::vector<double> saved;
    // Every process holds the full one-electron matrix. It is set aside here so that the global
    // sum below gathers only two-electron contributions; summing hcore as it stands would count h
    // once per process.
    if (parallel) {
        saved = r.hcore;
        std::fill(r.hcore.begin(), r.hcore.end(), 0.0);
    }
    r.voneel.assign(nsq, 0.0);
    r.vtwoel.assign(size_t(nmoei) * size_t(nmoii), 0.0);
    r.econf.assign(size_t(sp.ncsf), 0.0);
    r.lijmo.assign(nsq, 0);
    auto lij = [&](int p, int q) -> int32_t& { return r.lijmo[size_t(p - 1) + size_t(nmo) * (q - 1)]; };
    // Internal pairs are numbered as a triangle starting at 1. With nfc 2, pair (3,3) gets 1,
    // (4,3) gets 2 and (4,4) gets 3. Pairs with a frozen orbital keep the 0 from the assignment
    // above, which is no valid index for vt.
    for (int i = nfc + 1; i <= norb; ++i)
        for (int j = nfc + 1; j <= i; ++j) lij(i, j) = lij(j, i) = int32_t((i - nfc - 1) * (i - nfc) / 2 + (j - nfc));
    // External-internal pairs follow the internal ones, with the internal orbital running fastest.
    // For nfc 2, norb 4, n 2 and nmoii 3, pair (5,3) gets 3+0+1 = 4 and (6,4) gets 3+2+2 = 7.
    // Pairs of two external orbitals stay 0.
    for (int i = norb + 1; i <= nmo; ++i)
        for (int j = nfc + 1; j <= norb; ++j)
            lij(i, j) = lij(j, i) = int32_t(nmoii + int64_t(i - norb - 1) * n + (j - nfc));
    auto vt = [&](int64_t row, int64_t col) -> double& { return r.vtwoel[size_t(row - 1) + size_t(nmoei) * (col - 1)]; };

    for (int unit : {57, 58, 59}) {
        mq_each_int_block(unit, maxeri, [&](const MqIntBlock& b) {
            const int i = b.i, j = b.j;
            for (size_t e = 0; e < b.v.size(); ++e) {
                const int k = b.kl[2 * e], l = b.kl[2 * e + 1];
                const double v = b.v[e];
                // Coulomb and exchange parts of the frozen-core energy. An integral (11|11) = v
                // passes both tests and leaves 2v - v = v, the repulsion of one electron pair. An
                // exchange integral with i and j different stands for both orders of the two
                // orbitals and so counts twice.
                if (i == j && i <= nfc && k == l && k <= nfc) efc2 += 2 * v;
                if (i == k && i <= nfc && j == l) efc2 -= i == j ? v : 2 * v;
                // File 59 is kept out because its integrals are not stored in vtwoel. The tests on
                // j and l keep pairs numbered 0 from being used as an index.
                if (unit != 59 && j > nfc && l > nfc) vt(lij(i, j), lij(k, l)) = v;
                if (k == l && k <= nfc && nfc < j) {
                    // The diagonal element of a doubly occupied orbital takes half the weight of
                    // an active or external one. The exchange branch below and the later loop over
                    // doubly occupied orbitals use the same halving, so the three places have to
                    // change together.
                    if (i == j)
                        hc(i, i) += i > ndoub ? 2 * v : v;
                    else {
                        hc(i, j) += 2 * v;
                        hc(j, i) += 2 * v;
                    }
                } else if (j == l && j <= nfc && i > nfc && k > nfc) {
                    // On unit 58 one integral has to serve both triangles of hcore. For the other
                    // units only hc(i,k) is updated, so a symmetric result relies on the file also
                    // giving the integral with its two pairs exchanged.
                    if (unit == 58) {
                        hc(i, k) -= v;
                        hc(k, i) -= v;
                    } else {
                        hc(i, k) -= i == k && i <= ndoub ? 0.5 * v : v;
                    }
                }
                // Exchange with the doubly occupied orbitals above the frozen core has to be taken
                // while file 59 is being read, since these integrals are not in vtwoel for the
                // later loop.
                if (unit == 59 && j == l && nfc < j && j <= ndoub) hc(i, k) -= v;
            }
        });
    }
    // Each process has filled in only what its own files hold, so the sums complete the three
    // quantities. efc1 is left out because every process computed it in full from h, and saved is
    // added after the sum for the same reason.
    if (parallel) {
        pxj_gsumf(2501, &efc2, 1);
        pxj_gsumf(2502, r.hcore.data(), int64_t(nsq));
        pxj_gsumf(2503, r.vtwoel.data(), int64_t(r.vtwoel.size()));
        for (size_t k = 0; k < nsq; ++k) r.hcore[k] += saved[k];
    }
    r.efc = efc2 + efc1;
    // Folds in the doubly occupied orbitals i above the frozen core as 2(kj|ii) - (ki|ji). It
    // reads arbitrary elements of vtwoel and therefore needs the summed matrix. With integrals 0.5
    // and 0.1, a is 0.9: an active diagonal element gains 0.9, a doubly occupied one 0.45. Running
    // k from j visits each element once, and the mirror element is set alongside.
    for (int i = nfc + 1; i <= ndoub; ++i)
        for (int j = nfc + 1; j <= norb; ++j)
            for (int k = j; k <= nmo; ++k) {
                const double a = 2 * vt(lij(k, j), lij(i, i)) - vt(lij(k, i), lij(j, i));
                if (k == j)
                    hc(j, j) += j <= ndoub ? 0.5 * a : a;
                else {
                    hc(k, j) += a;
                    hc(j, k) += a;
                }
            }
    for (int q = nfc + 1; q <= nmo; ++q)
        for (int p = nfc + 1; p <= nmo; ++p) r.voneel[size_t(p - 1) + size_t(nmo) * (q - 1)] = hc(p, q);
    // The orbital energies belong to the zeroth-order operator, so they are taken off the diagonal
    // and what remains is the perturbation.
    for (int p = nfc + 1; p <= nmo; ++p) r.voneel[size_t(p - 1) + size_t(nmo) * (p - 1)] -= eps[p - 1];
    double core = 0;
    // The sum starts at orbital 1, so the frozen orbitals count in the zeroth-order energies
    // although they are left out of voneel.
    for (int p = 1; p <= ndoub; ++p) core += 2 * eps[p - 1];
    for (int i = 1; i <= sp.ncsf; ++i) {
        const int cf = sp.iocsf[2 * size_t(i - 1)];
        double e = core;
        // The occupation table stores the occupation plus one. Codes 3, 2, 1 add 2, 1 and 0 times
        // the energies of the first three active orbitals to the core value.
        for (int a = 0; a < cl.nmoact; ++a) e += (sp.iocc[size_t(cl.nmoact + 1) * (cf - 1) + a] - 1) * eps[ndoub + a];
        r.econf[size_t(i - 1)] = e;
    }
    r.e0stat.assign(size_t(nstate), 0.0);
    // The energy of a target state is the average of the configuration energies weighted by its
    // squared CSF coefficients; c holds one state per column.
    for (int s = 0; s < nstate; ++s)
        for (int i = 0; i < sp.ncsf; ++i) {
            const double x = c[size_t(i) + size_t(sp.ncsf) * s];
            r.e0stat[size_t(s)] += x * x * r.econf[size_t(i)];
        }
    if (master) fwrite(iw, "(1X,'THE FROZEN CORE ENERGY IS',F20.10)", r.efc);
    if (lpout < -9 && master) {
        fwrite(iw, "(1X,'*** ORBITAL ENERGIES ***')");
        mqwmag(iw, eps, nmo, nmo, 1, "RECT");
        fwrite(iw, "(1X,'*** MATRIX HCORE ***'/1X,'ONLY PARTS NOT INCLUDING FROZEN CORE ORBITALS ARE CORRECT.')");
        mqwmag(iw, r.hcore.data(), nmo, nmo, nmo, "SYMM");
        fwrite(iw, "(1X,'*** MATRIX VONEEL ***'/1X,'ONLY PARTS NOT INCLUDING FROZEN CORE ORBITALS ARE CORRECT.')");
        mqwmag(iw, r.voneel.data(), nmo, nmo, nmo, "SYMM");
        if (lpout < -99) {
            fwrite(iw, "(1X,'*** MATRIX VTWOEL ***')");
            mqwmag(iw, r.vtwoel.data(), int(nmoei), int(nmoei), int(nmoii), "RECT");
        }
        fwrite(iw, "(1X,'*** ZEROTH ENERGY OF CONFIGURATION ***')");
        mqwmag(iw, r.econf.data(), sp.ncsf, sp.ncsf, 1, "RECT");
        fwrite(iw, "(1X,'*** ZEROTH ENERGY OF TARGET STATES ***')");
        mqwmag(iw, r.e0stat.data(), nstate, nstate, 1, "RECT");
    }
    // One record per internal pair, each with the nmoei integrals of a column of vtwoel.
    seqrew(luntwo);
    for (int64_t q = 1; q <= nmoii; ++q) mqmatw(luntwo, nmoei, &vt(1, q));
    return r;
}

// Deals the external orbitals out in contiguous runs, the first ranks taking the remainder. Ten
// orbitals on 4 processes give counts 3, 3, 2, 2, and rank 2 starts at iniext + 6. With fewer
// orbitals than processes the last ranks get a count of 0.
void mq_own_externals(const MqClasses& cl, int rank, int nproc, int& first, int& count) {
    first = cl.iniext();
    for (int r = 0; r < rank; ++r) first += cl.nmoext / nproc + (r < cl.nmoext % nproc ? 1 : 0);
    count = cl.nmoext / nproc + (rank < cl.nmoext % nproc ? 1 : 0);
}

// Chooses between two ways of regrouping for mqlpr2: a distributed array when idmwth is positive,
// otherwise passes over local memory of nr words with iwidth orbitals at a time. Without external
// orbitals it returns before the divisions by ndsize.
MqPr2Plan mq_plan_lpr2(int iw, const MqClasses& cl, int64_t nr, int64_t mempxj, bool check) {
    const bool master = PAR.maswrk != 0;
    const int nproc = PAR.nproc;
    MqPr2Plan p;
    p.ndsize = int64_t(cl.nint()) * cl.nint() * cl.nmoext;
    if (cl.nmoext == 0) return p;
    const int64_t nextr = int64_t(nproc) * ((cl.nmoext - 1) / nproc + 1);
    // The external orbitals that fit on one process, less one. For 50 internal and 100 external
    // orbitals on 4 processes ndsize is 250000; mempxj 4 then gives 4 - 1 = 3, so idmwth is 12 and
    // the regrouping takes nine passes.
    const int64_t npe = int64_t(double(mempxj) * 1.0e6 / (double(nproc) * double(p.ndsize))) - 1;
    int64_t idmwth = std::max<int64_t>(0, std::min(nextr, int64_t(nproc) * npe));
    const int64_t maxpxj = int64_t(double(nextr) * double(p.ndsize) * 1.0e-6 + 1);
    const int64_t usepxj = idmwth > 0 ? int64_t(double(idmwth) * double(p.ndsize) * 1.0e-6 + 1) : 0;
    if (master) {
        fwrite(iw, "(1X,'MAXIMUM MEMPXJ THAT CAN BE USED IN THE PERTURBATION CALCULATION IS',I6,' MWORDS')", maxpxj);
        fwrite(iw, "(1X,'   THE MEMPXJ THAT WILL BE USED IN THE PERTURBATION CALCULATION IS',I6,' MWORDS')", usepxj);
        if (idmwth < nextr) fwrite(iw, "(1X,'SMALLER AMOUNTS OF PXJ MEMORY RUN WITH INCREASED I/O')");
    }
    // More than 80 passes over the integral file are not accepted, so a narrow array gives way to
    // the local-memory scheme, which has the same limit.
    if (idmwth > 0 && (cl.nmoext - 1) / idmwth + 1 > 80) idmwth = 0;
    if (idmwth > 0) {
        // A check run gets the same plan without allocating the array.
        if (!check) pxj_create(cl.nint() * cl.nmoext, int(cl.nint() * idmwth), p.handle);
        if (PAR.nproc > 1) pxj_sync(2530);
        p.idmwth = int(idmwth);
        p.iwidth = 1;
        return p;
    }
    // May come out as 0 when a single external orbital does not fit in nr. nread is then set above
    // 80, so that the stop below also covers this case.
    p.iwidth = int(std::min<int64_t>(nr / p.ndsize, cl.nmoext));
    const int64_t nread = p.iwidth > 0 ? (cl.nmoext - 1) / p.iwidth + 1 : int64_t(cl.nmoext) + 80;
    if (nread > 80 || p.iwidth <= 0) {
        if (master) {
            fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQDRV ***')");
            fwrite(iw, "(1X,'NREAD FOR SUB.MQLPR2 IS GREATER THAN 80.')");
            fwrite(iw, "(1X,'NREAD =',I10)", nread);
        }
        abrt();
    }
    return p;
}

namespace {

// The external orbitals of this process (all with refwgt) that lie in u..l.
template <class F>
void own_in_pass(const MqClasses& cl, bool refwgt, int u, int l, F each) {
    // With refwgt each process handles the whole external range. Otherwise its own share is
    // clipped to the pass, and the loop is empty where the two do not overlap.
    int first = cl.iniext(), count = cl.nmoext;
    if (!refwgt) mq_own_externals(cl, PAR.me, PAR.nproc, first, count);
    for (int k = std::max(u, first); k <= std::min(l, first + count - 1); ++k) each(k);
}

}  // namespace

// Turns integrals ordered by the pair ij into records ordered by external orbital k and internal
// orbital lo, each with nrow values over all pairs ij. Both schemes give the same record layout
// and append to luntwo behind the records of mqlpr1.
void mqlpr2(int iw, int lpout, int lunjm3, int luntwo, const MqClasses& cl, int maxeri, const MqPr2Plan& plan,
            bool refwgt) {
    const bool master = PAR.maswrk != 0;
    const int nint = cl.nint(), next = cl.nmoext, inidoc = cl.inidoc(), iniext = cl.iniext(), lasext = cl.lasext();
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQLPR2 ***')");
        mqdebg(iw, {"LUNJM3", "LUNTWO", "MAXERI", "IWIDTH", "IDMWTH", "     -", "     -"},
               {lunjm3, luntwo, maxeri, plan.iwidth, plan.idmwth, 0, 0});
        mqdebg(iw, {"INIDOC", "LASDOC", "INIACT", "LASACT", "INIEXT", "LASEXT", "     -"},
               {inidoc, cl.lasdoc(), cl.iniact(), cl.lasact(), iniext, lasext, 0});
    }
    if (next == 0) return;
    const int64_t nrow = int64_t(next) * nint;
    auto rho = [&](int i, int j) { return int64_t(i - iniext) * nint + (j - inidoc); };  // 0-based
    if (plan.idmwth > 0) {
        std::vector<double> row(size_t(plan.idmwth) * nint, 0.0), cols;
        for (int u = iniext; u <= lasext; u += plan.idmwth) {
            const int l = std::min(lasext, u + plan.idmwth - 1), width = (l - u + 1) * nint;
            std::fill(row.begin(), row.end(), 0.0);
            pxj_sync(2531);
            mq_each_int_block(lunjm3, maxeri, [&](const MqIntBlock& b) {
                if (b.j >= inidoc)
                    for (size_t e = 0; e < b.v.size(); ++e) {
                        const int k = b.kl[2 * e], lo = b.kl[2 * e + 1];
                        if (lo >= inidoc && k >= u && k <= l) row[size_t(k - u) * nint + size_t(lo - inidoc)] = b.v[e];
                    }
                // The entries of one pair may be spread over several blocks. They gather in row,
                // which is sent and cleared only on flag 0 or 1; without the clearing, values of
                // one pair would leak into the next.
                if (b.flag == 0 || b.flag == 1) {
                    if (b.j >= inidoc) {
                        const int r1 = int(rho(b.i, b.j)) + 1;
                        pxj_put(plan.handle, r1, r1, 1, width, row.data());
                    }
                    std::fill(row.begin(), row.end(), 0.0);
                }
            });
            // The puts of all processes must be finished before anyone reads columns back.
            pxj_sync(2532);
            // When one pass covers all external orbitals and refwgt is off, nothing goes to luntwo
            // and the integrals stay in the distributed array.
            if (refwgt || plan.idmwth < next)
                own_in_pass(cl, refwgt, u, l, [&](int k) {
                    cols.assign(size_t(nrow) * nint, 0.0);
                    pxj_get(plan.handle, 1, int(nrow), (k - u) * nint + 1, (k - u + 1) * nint, cols.data());
                    for (int lo = 0; lo < nint; ++lo) mqmatw(luntwo, nrow, cols.data() + size_t(lo) * nrow);
                });
            // Keeps a fast process from overwriting the array with the next pass while another is
            // still reading this one.
            pxj_sync(2533);
        }
        return;
    }
    const int64_t ndsize = plan.ndsize;
    std::vector<double> work;
    for (int u = iniext; u <= lasext; u += plan.iwidth) {
        const int l = std::min(lasext, u + plan.iwidth - 1);
        work.assign(size_t(l - u + 1) * size_t(ndsize), 0.0);
        auto store = [&](const MqIntBlock& b) {
            if (b.j < inidoc) return;
            for (size_t e = 0; e < b.v.size(); ++e) {
                const int k = b.kl[2 * e], lo = b.kl[2 * e + 1];
                // The pair ij runs fastest, then lo, then k, so that each record written below is
                // one contiguous stretch of work.
                if (lo >= inidoc && k >= u && k <= l)
                    work[size_t(k - u) * ndsize + size_t(lo - inidoc) * nrow + size_t(rho(b.i, b.j))] = b.v[e];
            }
        };
        if (PAR.nproc == 1) {
            mq_each_int_block(lunjm3, maxeri, store);
        } else {
            // Every process takes every block: each one's own file is broadcast in turn.
            for (int r = 0; r < PAR.nproc; ++r) {
                std::vector<MqIntBlock> blocks;
                if (PAR.me == r) blocks = mq_read_int_file(lunjm3, maxeri);
                // The number of blocks goes out first, then a header per block, because the
                // receivers must size their buffers before the labels and values arrive.
                int64_t nb = int64_t(blocks.size());
                pxj_bcast(2534, 'F', &nb, 1, r);
                blocks.resize(size_t(nb));
                for (MqIntBlock& b : blocks) {
                    int32_t head[4] = {b.flag, b.i, b.j, int32_t(b.v.size())};
                    pxj_bcast(2535, 'I', head, 4, r);
                    b.flag = head[0], b.i = head[1], b.j = head[2];
                    b.kl.resize(2 * size_t(head[3]));
                    b.v.resize(size_t(head[3]));
                    if (head[3] > 0) {
                        pxj_bcast(2536, 'I', b.kl.data(), 2 * int64_t(head[3]), r);
                        pxj_bcast(2537, 'F', b.v.data(), head[3], r);
                    }
                    store(b);
                }
            }
        }
        own_in_pass(cl, refwgt, u, l, [&](int k) {
            for (int lo = 0; lo < nint; ++lo)
                mqmatw(luntwo, nrow, work.data() + size_t(k - u) * ndsize + size_t(lo) * nrow);
        });
    }
}

}  // namespace korvid

namespace korvid {

void mq_short_file(int unit) {
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'*** ERROR *** MC-QDPT WORK FILE ON UNIT',I3,' ENDS TOO EARLY.')", unit);
    abrt();
}

// A record source is either a copy in memory or the sequential file; only the file needs a
// physical rewind.
void MqRecords::rewind() {
    if (copy_ == nullptr) seqrew(unit_);
    rec_ = 0, pos_ = 0;
}

// Hands out pointers instead of filling caller arrays. From a copy they point into the copy
// itself; from the file they point to buffers that the following call overwrites.
void MqRecords::next(int32_t head[4], const int32_t*& lab, const double*& val) {
    if (copy_ != nullptr) {
        const int32_t* h = copy_->head + 4 * size_t(rec_++);
        head[0] = h[0], head[1] = h[1], head[2] = h[2], head[3] = h[3];
        lab = copy_->lbl + 3 * size_t(pos_);
        val = copy_->val + size_t(pos_);
        pos_ += head[3];
        return;
    }
    if (!sqread_parts(unit_, {{head, 16}})) mq_short_file(unit_);
    // The count must stay below the buffer size, so the buffers need room for one entry more than
    // the longest record. A count outside the range is reported like a truncated file.
    if (head[3] < 0 || size_t(head[3]) >= val_.size()) mq_short_file(unit_);
    mqgenr(unit_, 3 * int64_t(head[3]), head[3], lab_.data(), val_.data());
    lab = lab_.data();
    val = val_.data();
}

// Packs the records back to back in the layout MqRecords::next walks through. The copy needs 4
// integers per record, and 3 labels and one value per entry, which are the sizes plan_file gives
// for mode 1.
void mq_load_packed(int unit, int64_t nrec, const MqFileCopy& copy) {
    seqrew(unit);
    int64_t pos = 0;
    for (int64_t n = 0; n < nrec; ++n) {
        int32_t* h = copy.head + 4 * size_t(n);
        if (!sqread_parts(unit, {{h, 16}})) mq_short_file(unit);
        mqgenr(unit, 3 * int64_t(h[3]), h[3], copy.lbl + 3 * size_t(pos), copy.val + size_t(pos));
        pos += h[3];
    }
}

namespace {

// Each entry costs one value and three labels, each record four header integers, with npack
// integers to a word. For npack 2, 100 entries in 10 records need 250 + 20 = 270 words.
int64_t packed_words(int64_t nrec, int64_t nent) {
    const int64_t npack = MACHIN.nwdvar;
    return (npack + 3) * nent / npack + 4 * nrec / npack;
}

// Mode 2, 1 or 0 of a coupling-constant file of nrec records, nent entries and nblk
// configuration blocks; left: the words that stay free.
void plan_file(int64_t ngotmx, int maxspf, int nmoact, int64_t nrec, int64_t nent, int64_t nblk, bool dense_needs_positive,
               MqCopyPlan& p, int64_t& left, double& nreq2, int64_t& nreq1) {
    const int64_t npack = MACHIN.nwdvar;
    nreq1 = packed_words(nrec, nent);
    // Formed in double so that an estimate far beyond the available memory still compares
    // correctly with ngotmx.
    nreq2 = double(maxspf) * double(maxspf) * double(nmoact) * double(nblk) + double(4 * nblk / npack) + 3.0;
    const int64_t dense = int64_t(maxspf) * nmoact * maxspf * nblk;
    // Preference runs from dense blocks (2) through a packed copy (1) to reading the file record
    // by record (0). With maxspf 10, nmoact 8 and 100 blocks, the dense form takes 80000 values.
    // Arrays a mode does not use keep a token size.
    if ((!dense_needs_positive || nreq2 > 0) && nreq2 < double(ngotmx)) {
        p.mode = 2, p.head = 4 * nblk, p.lbl = 3, p.val = dense;
        left = ngotmx - 4 * nblk / npack - dense - 3;
    } else if (nreq1 > 0 && nreq1 < ngotmx) {
        p.mode = 1, p.head = 4 * nrec, p.lbl = 3 * nent, p.val = nent;
        left = ngotmx - nreq1 - 2;
    } else {
        p.mode = 0, p.head = 4, p.lbl = 3, p.val = 1;
        left = ngotmx - 8;
    }
}

}  // namespace

// Sizes the copy from the counts in MQFTB2. mqocf1 rewrites those counts, so a plan for the
// reduced file has to be made after it.
MqCopyPlan mq_plan_lmb2(int iw, int lpout, int64_t ngotmx, int maxspf, int nmoact) {
    const Mqftb2& f = MQFTB2;
    MqCopyPlan p;
    int64_t left = 0, nreq1 = 0;
    double nreq2 = 0;
    plan_file(ngotmx, maxspf, nmoact, f.nwftb, f.nwftbp, f.nwftbg, false, p, left, nreq2, nreq1);
    if (lpout < 0 && PAR.maswrk) {
        lwrite(iw, "NWFTB=", f.nwftb, ", NWFTBP=", f.nwftbp, ", NWFTBG=", f.nwftbg);
        lwrite(iw, "NGOTMX=", ngotmx);
        lwrite(iw, "NREQ1=", nreq1, ", NREQ2=", nreq2);
        flshbf(iw);
    }
    return p;
}

MqCopyPlan mq_plan_lmb3(int iw, int lpout, int64_t ngotmx, int maxspf, int nmoact, int64_t nwft2, int64_t nwft2p,
                        int64_t nwft2g) {
    const Mqftb2& f = MQFTC2;
    MqCopyPlan p;
    int64_t left = 0, nreq1 = 0;
    double nreq2 = 0;
    plan_file(ngotmx, maxspf, nmoact, f.nwftb, f.nwftbp, f.nwftbg, true, p, left, nreq2, nreq1);
    const int64_t nreq4 = packed_words(nwft2, nwft2p);
    if (lpout < 0 && PAR.maswrk) {
        lwrite(iw, "NWFT2=", nwft2, ", NWFT2P=", nwft2p, ", NWFT2G=", nwft2g);
        lwrite(iw, "NWFTC=", f.nwftb, ", NWFTCP=", f.nwftbp, ", NWFTCG=", f.nwftbg);
        lwrite(iw, "NGOTMX=", ngotmx);
        lwrite(iw, "NREQ1=", nreq1, ", NREQ2=", nreq2, ", NREQ4=", nreq4);
        flshbf(iw);
    }
    // A second file is packed into what the first leaves free, marked by adding 4: mode 6 means
    // dense first file and packed second one.
    if (nreq4 < left) p.mode += 4, p.head2 = 4 * nwft2, p.lbl2 = 3 * nwft2p, p.val2 = nwft2p;
    return p;
}

}  // namespace korvid
