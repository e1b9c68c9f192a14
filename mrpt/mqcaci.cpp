// The MC-QDPT CAS-CI: the active-space integrals of the solve, the Hamiltonian passes over the
// one-body coupling constants (the two-body part by the resolution of the identity over all
// CSFs), the full or Davidson diagonalisation and the choice of the target states.
#include "mrpt/mqcaci.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"
#include "mrpt/mqtrf_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Elementwise sum over the processes, in place, after which each process holds the same totals.
// Each process fills its arrays from its own share of the integrals or couplings, so an array must
// pass through here exactly once: summing finished totals again would multiply them by the number
// of processes.
void gsum(double* v, int64_t n) {
    if (PAR.nproc > 1 && n > 0) pxj_gsumf(2540, v, n);
}

// Eigenvalues (ascending) and vectors of the symmetric n x n matrix a (leading dimension lda).
int diagonalise(int n, const double* a, int lda, std::vector<double>& eig, std::vector<double>& vec) {
    // The eigensolver takes the lower triangle packed by rows, so a(i, j) with j <= i lands at
    // i*(i+1)/2 + j (0-based); a(2, 1) goes to 4. The upper triangle of a is not read. An empty
    // matrix skips the solver and returns code 0 with empty results.
    std::vector<double> packed(static_cast<size_t>(n) * (n + 1) / 2), wrk(static_cast<size_t>(9) * std::max(n, 1));
    std::vector<int> iwrk(size_t(std::max(n, 1)));
    size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) packed[k++] = a[size_t(i) + size_t(lda) * j];
    eig.assign(size_t(n), 0.0);
    vec.assign(size_t(n) * n, 0.0);
    int ierr = 0;
    if (n > 0)
        evvrsp(IOFILE.iw, n, n, int(packed.size()), n, packed.data(), wrk.data(), iwrk.data(), eig.data(), vec.data(),
               0, ierr);
    return ierr;
}

// One sweep over the coupling constants: add(row, col, w) for every element contribution of the
// target space (rows and columns 1-based CSF numbers).
template <class Add>
void sweep(const MqActiveInts& a, MqCouplingFile& f, const int32_t* csfsym, Add add) {
    // The work goes record by record, because the two-body part pairs the elements of a record
    // with each other without comparing their first labels. A record must therefore hold all the
    // elements of one intermediate CSF k; splitting it in two would lose the products between the
    // halves.
    std::vector<double> hv;
    std::vector<int32_t> pr;
    f.pass([&](int32_t n, const int32_t* lab, const double* val) {
        hv.resize(size_t(n));
        pr.resize(size_t(n));
        for (int32_t e = 0; e < n; ++e) {
            // The integrals depend on the orbital labels alone, so they are looked up once per
            // element here rather than inside the double loop below, where the cost grows with the
            // square of the record length.
            const int p = lab[4 * e + 2], q = lab[4 * e + 3];
            hv[size_t(e)] = a.h(p, q) + a.v(p, q);
            pr[size_t(e)] = a.pair(p, q);
        }
        for (int32_t e = 0; e < n; ++e) {
            const int32_t k = lab[4 * e], j = lab[4 * e + 1];
            const double ge = val[e];
            // The one-body term needs both its CSFs in the target space. The two-body term below
            // tests only j and j2, since k is the summation index of the resolution of the
            // identity and must run over the CSFs outside the target space too.
            if (csfsym[k - 1] && csfsym[j - 1]) add(k, j, ge * hv[size_t(e)]);
            if (!csfsym[j - 1]) continue;
            for (int32_t e2 = 0; e2 < n; ++e2) {
                const int32_t j2 = lab[4 * e2 + 1];
                if (!csfsym[j2 - 1]) continue;
                // Both orders of a pair are visited, so (j, j2) and (j2, j) get equal shares and
                // the two-body part comes out symmetric. A record of two elements, both in the
                // target space, makes four contributions: two diagonal products and two cross
                // products, each with the factor one half.
                add(j, j2, 0.5 * ge * val[e2] * a.g(pr[size_t(e)], pr[size_t(e2)]));
            }
        }
    });
}

double dot(const double* x, const double* y, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}

}  // namespace

// Sorts the integrals of the file into a core energy, an effective one-body matrix over the active
// orbitals and the active two-electron matrix. Each process sees only its own blocks, so the three
// are partial until the global sums further down, whose order matters.
MqActiveInts mq_active_ints(int iw, int lpout, int unit, int maxeri, int nmo, int ndoub, int nmoact,
                            const std::vector<double>& hcore, double enuc) {
    MqActiveInts a;
    a.ndoub = ndoub, a.nmoact = nmoact, a.nmo = nmo, a.hcore = hcore;
    const int naa = nmoact * (nmoact + 1) / 2;
    a.voneel.assign(size_t(nmoact) * nmoact, 0.0);
    a.vtwoel.assign(size_t(naa) * naa, 0.0);
    a.lijmo.assign(size_t(nmoact) * nmoact, 0);
    // Triangular number of an orbital pair, the same for both orders: i = 3, j = 2 gives 3*2/2 + 2
    // = 5, stored at (3, 2) and (2, 3).
    for (int i = 1; i <= nmoact; ++i)
        for (int j = 1; j <= i; ++j)
            a.lijmo[size_t(i - 1) + size_t(nmoact) * (j - 1)] = a.lijmo[size_t(j - 1) + size_t(nmoact) * (i - 1)] =
                i * (i - 1) / 2 + j;
    auto V = [&](int p, int q) -> double& {
        return a.voneel[size_t(p - ndoub - 1) + size_t(nmoact) * size_t(q - ndoub - 1)];
    };
    auto core = [&](int p) { return p <= ndoub; };
    auto act = [&](int p) { return p > ndoub && p <= ndoub + nmoact; };
    double e2 = 0;
    for (const MqIntBlock& b : mq_read_int_file(unit, maxeri)) {
        const int i = b.i, j = b.j;
        for (size_t e = 0; e < b.v.size(); ++e) {
            const int k = b.kl[2 * e], l = b.kl[2 * e + 1];
            const double g = b.v[e];
            // Core energy: 2(ii|kk) less the exchange. The weights count (ii|kk) once for each
            // order of i and k but (ij|ij) once per pair. Two core orbitals thus give (11|11) +
            // (22|22) + 4(11|22) - 2(12|12), where each (ii|ii) enters as 2 - 1.
            if (core(i) && core(j)) {
                if (i == j && k == l && core(k)) {
                    e2 += 2 * g;
                    if (i == k) e2 -= g;
                } else if (k == i && l == j) {
                    e2 -= 2 * g;
                }
            } else if (act(i) && act(j) && k == l && core(k)) {
                // Repulsion of the doubly occupied core orbital k. The pair (i, j) comes once from
                // the file, so the element is mirrored unless it lies on the diagonal, where
                // mirroring would double it.
                V(i, j) += 2 * g;
                if (i != j) V(j, i) += 2 * g;
            } else if (act(i) && core(j) && act(k) && l == j) {
                // Exchange with the core orbital j. Here i and k belong to different pairs and
                // each takes both roles in turn, so the transposed element arrives as an integral
                // of its own and is not mirrored.
                V(i, k) -= g;
            } else if (act(i) && act(j) && act(k) && act(l)) {
                // Assigned rather than added: an element is set by the process that holds its
                // block and stays zero on the others, so the global sum puts the full matrix
                // together.
                a.vtwoel[size_t(a.pair(i, j) - 1) + size_t(naa) * size_t(a.pair(k, l) - 1)] = g;
            }
        }
    }
    gsum(&e2, 1);
    // The contraction below mixes integrals from different blocks, so the two-electron matrix must
    // be complete on each process before it starts.
    gsum(a.vtwoel.data(), int64_t(a.vtwoel.size()));
    for (int i = ndoub + 1; i <= ndoub + nmoact; ++i) {
        if (i % PAR.nproc != PAR.me) continue;
        for (int j = ndoub + 1; j <= ndoub + nmoact; ++j) {
            // Writing the two-body operator as products of one-body excitations leaves a one-body
            // remainder, minus half the sum over k of (jk|ki). It is folded into the one-body
            // matrix here, which lets sweep multiply plain coupling constants.
            double s = 0;
            for (int k = ndoub + 1; k <= ndoub + nmoact; ++k) s += a.g(a.pair(j, k), a.pair(k, i));
            V(j, i) -= 0.5 * s;
        }
    }
    // The one-body matrix is summed only now, because it still holds partial integral sums and the
    // columns i dealt out round robin. Were each process to subtract all the columns, the
    // remainder would count once per process.
    gsum(a.voneel.data(), int64_t(a.voneel.size()));
    double hc = 0;
    for (int c = 1; c <= ndoub; ++c) hc += a.h(c, c);
    // Two electrons in each core orbital. This constant stays out of the Hamiltonian matrix and is
    // added back to the eigenvalues when they are printed or returned.
    a.ecore = e2 + 2 * hc + enuc;
    if (lpout < -9 && master()) {
        fwrite(iw, "(1X,'*** MATRIX LIJMO ***')");
        mqwmai(iw, a.lijmo.data(), nmoact, nmoact, nmoact, "SQUARE");
        fwrite(iw, "(1X,'*** MATRIX HCORE ***')");
        mqwmag(iw, a.hcore.data(), nmo, nmo, nmo, "SQUARE");
        fwrite(iw, "(1X,'*** MATRIX VONEEL ***')");
        mqwmag(iw, a.voneel.data(), nmoact, nmoact, nmoact, "SQUARE");
        if (lpout < -99) {
            fwrite(iw, "(1X,'*** MATRIX VTWOEL ***')");
            mqwmag(iw, a.vtwoel.data(), naa, naa, naa, "SQUARE");
        }
    }
    return a;
}

MqCouplingFile::MqCouplingFile(int unit, int maxcsf, bool hold) : unit_(unit), maxcsf_(maxcsf), hold_(hold) {
    // Four labels and one value per element, so a record may hold at most about maxcsf elements.
    // With hold the same buffers serve to load the records before they are appended to the arrays
    // in memory.
    lbuf_.resize(size_t(4) * std::max(maxcsf, 1) + 4);
    vbuf_.resize(size_t(std::max(maxcsf, 1)) + 1);
    if (!hold_) return;
    // The whole file of this process, records in order; this read is not a pass.
    seqrew(unit_);
    start_.push_back(0);
    for (int64_t r = 0; r < MQFT02.nwft0; ++r) {
        int32_t head[2];
        if (!sqread_parts(unit_, {{head, 8}})) break;
        mqgenr(unit_, 4 * int64_t(head[1]), head[1], lbuf_.data(), vbuf_.data());
        lab_.insert(lab_.end(), lbuf_.begin(), lbuf_.begin() + 4 * head[1]);
        val_.insert(val_.end(), vbuf_.begin(), vbuf_.begin() + head[1]);
        // Record r covers the values from start_[r] up to start_[r + 1], with its labels at four
        // times those offsets. Records of 3 and 2 elements give the offsets 0, 3, 5, and the
        // labels of the second begin at 12.
        start_.push_back(int64_t(val_.size()));
    }
}

// Hands the records to the callback in file order, from memory or from disk, and counts the pass
// in both cases. When reading from disk the buffers are reused for the next record, so a callback
// must not keep the pointers it is given.
void MqCouplingFile::pass(const std::function<void(int32_t, const int32_t*, const double*)>& each) {
    ++passes_;
    if (hold_) {
        for (size_t r = 0; r + 1 < start_.size(); ++r)
            each(int32_t(start_[r + 1] - start_[r]), lab_.data() + 4 * start_[r], val_.data() + start_[r]);
        return;
    }
    seqrew(unit_);
    for (int64_t r = 0; r < MQFT02.nwft0; ++r) {
        int32_t head[2];
        if (!sqread_parts(unit_, {{head, 8}})) {
            if (master())
                fwrite(IOFILE.iw, "(1X,'*** ERROR *** MC-QDPT WORK FILE ON UNIT',I3,' ENDS TOO EARLY.')", unit_);
            abrt();
        }
        mqgenr(unit_, 4 * int64_t(head[1]), head[1], lbuf_.data(), vbuf_.data());
        each(head[1], lbuf_.data(), vbuf_.data());
    }
}

// The matrix spans all ncsf CSFs, stored by columns; rows and columns outside the target space
// stay zero because sweep adds nothing there. One pass over the couplings builds it, and the
// result is complete on each process.
std::vector<double> mq_full_hamiltonian(const MqActiveInts& a, MqCouplingFile& f, int ncsf, const int32_t* csfsym) {
    std::vector<double> h(static_cast<size_t>(ncsf) * ncsf, 0.0);
    sweep(a, f, csfsym, [&](int r, int c, double w) { h[size_t(r - 1) + size_t(ncsf) * (c - 1)] += w; });
    gsum(h.data(), int64_t(h.size()));
    return h;
}

MqCaciResult mqcaci(const MqCaciInput& in, const std::vector<double>& hcore, const int32_t* csfsym,
                    const int32_t* kstflg, const double* ref, const double* swght) {
    const int iw = in.iw, nci = in.ncsf, nstate = in.nstate, nsolut = in.nsolut;
    // Leading dimension of the projected matrices G and Y in the iterative solver, kept fixed
    // while the basis grows so that elements already stored keep their place.
    const int maxdia = std::max(in.mxbase, in.mdi);
    if (in.lpout < 0 && master()) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQCACI ***')");
        const int inimo = in.ndoub + 1, lasmo = in.ndoub + in.nmoact, naa = in.nmoact * (in.nmoact + 1) / 2;
        mqdebg(iw, {"MAXOVL", "LUNIII", "LUNFT0", "   NMO", "NMODOC", "NMOACT", " INIMO"},
               {in.maxovl, in.luniii, in.lunft0, in.nmo, MQ2PAR.nmodoc, in.nmoact, inimo});
        mqdebg(iw, {" LASMO", " NMOEA", " NMOAA", "   NCI", "MAXDIA", " NSTCI", "NSTATE"},
               {lasmo, naa, naa, nci, maxdia, in.nstci, nstate});
        mqdebg(iw, {"   MDI", "MAXERI", "MAXCSF", "MXBASE", "NSOLUT", " NSTOP", "MAINC1"},
               {in.mdi, in.maxeri, in.maxcsf, in.mxbase, nsolut, in.nstop, in.maincs[0]});
        mqdebg(iw, {"MAINC2", "MAINC3", " NWFT0", "NWFT0P", "CACIOP", "     -", "     -"},
               {in.maincs[1], in.maincs[2], MQFT02.nwft0, MQFT02.nwft0p, in.caciop ? 1 : 0, 0, 0});
    }
    MqCouplingFile file(in.lunft0, in.maxcsf, in.caciop);
    if (master()) {
        fwrite(iw, "(1X,'##########################'/1X,'###   CAS-CI RESULTS   ###'/1X,'##########################')");
        flshbf(iw);
    }
    const MqActiveInts a =
        mq_active_ints(iw, in.lpout, in.luniii, in.maxeri, in.nmo, in.ndoub, in.nmoact, hcore, in.enuc);
    const double ecore = a.ecore;

    // The solutions in ascending order: vectors (nci x nsol), eigenvalues, changes, residuals.
    int nsol = 0;
    std::vector<double> solvec, eig, chg, res;

    // The iterative road is taken only when the starting block is smaller than the CSF space;
    // otherwise the whole matrix is built and diagonalised at once. Both branches leave solvec,
    // eig, chg, res and nsol in the same form for the state selection below.
    if (in.mdi < nci) {
        const int mdi = in.mdi, mxbase = in.mxbase;
        // The diagonal serves twice: it picks the CSFs of the starting block and later scales the
        // residuals into corrections. It costs a pass of its own, since the block cannot be chosen
        // before it is complete.
        std::vector<double> diag(static_cast<size_t>(nci), 0.0);
        sweep(a, file, csfsym, [&](int r, int c, double w) {
            if (r == c) diag[size_t(r - 1)] += w;
        });
        gsum(diag.data(), nci);
        std::vector<int32_t> order(static_cast<size_t>(nci)), pos(static_cast<size_t>(nci), 0);
        std::iota(order.begin(), order.end(), 1);
        // Partial selection sort: only the first mdi places need the lowest diagonal elements in
        // order. For the diagonal (-1, -3, -2) and mdi = 2, order becomes 2, 3, 1 and pos becomes
        // 0, 1, 2, where 0 marks a CSF outside the block.
        for (int p = 0; p < mdi; ++p)
            for (int q = p + 1; q < nci; ++q)
                if (diag[size_t(order[size_t(q)] - 1)] < diag[size_t(order[size_t(p)] - 1)])
                    std::swap(order[size_t(p)], order[size_t(q)]);
        for (int p = 0; p < mdi; ++p) pos[size_t(order[size_t(p)] - 1)] = p + 1;
        std::vector<double> blk(static_cast<size_t>(mdi) * mdi, 0.0);
        sweep(a, file, csfsym, [&](int r, int c, double w) {
            const int pr = pos[size_t(r - 1)], pc = pos[size_t(c - 1)];
            if (pr > 0 && pc > 0) blk[size_t(pr - 1) + size_t(mdi) * (pc - 1)] += w;
        });
        gsum(blk.data(), int64_t(blk.size()));
        std::vector<double> lam, y;
        int icon = diagonalise(mdi, blk.data(), mdi, lam, y);
        auto diag_failed = [&](int ic) {
            if (master()) {
                fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQCACI ***'/1X,'DIAGONALIZATION FAILED.'/1X,'ICON =',I3)", ic);
            }
            abrt();
        };
        if (icon != 0) diag_failed(icon);
        // B holds the orthonormal basis vectors and S their products with the Hamiltonian, column
        // for column. The two must change together, because residuals and projected elements are
        // formed from S without another pass. The start is the nsolut lowest block vectors spread
        // over the full space, so nsolut may not exceed mdi.
        std::vector<double> B(static_cast<size_t>(nci) * mxbase, 0.0), S(static_cast<size_t>(nci) * mxbase, 0.0);
        for (int v = 0; v < nsolut; ++v)
            for (int p = 0; p < mdi; ++p)
                B[size_t(order[size_t(p)] - 1) + size_t(nci) * v] = y[size_t(p) + size_t(mdi) * v];
        auto products = [&](int c0, int c1) {  // columns c0..c1-1
            // The new columns are collected in a separate array because the earlier columns of S
            // are already global and must not be summed again. Taking the columns together costs a
            // single pass however many there are.
            std::vector<double> part(static_cast<size_t>(nci) * (c1 - c0), 0.0);
            sweep(a, file, csfsym, [&](int r, int c, double w) {
                for (int v = c0; v < c1; ++v)
                    part[size_t(r - 1) + size_t(nci) * (v - c0)] += w * B[size_t(c - 1) + size_t(nci) * v];
            });
            gsum(part.data(), int64_t(part.size()));
            std::copy(part.begin(), part.end(), S.begin() + ptrdiff_t(nci) * c0);
        };
        products(0, nsolut);
        int nb = nsolut;
        std::vector<double> G(static_cast<size_t>(maxdia) * maxdia, 0.0), Y(static_cast<size_t>(maxdia) * maxdia, 0.0);
        std::vector<double> cur(static_cast<size_t>(maxdia), 0.0), eold(static_cast<size_t>(nsolut));
        std::vector<int> sol(static_cast<size_t>(maxdia)), conv(static_cast<size_t>(nsolut), 0);
        // The starting vectors are eigenvectors of the block, and the other CSFs have zero
        // coefficients in them. The projected matrix is therefore already diagonal with the block
        // eigenvalues, and the first expansion needs no diagonalisation.
        for (int v = 0; v < nsolut; ++v) {
            G[size_t(v) * (maxdia + 1)] = lam[size_t(v)];
            Y[size_t(v) * (maxdia + 1)] = 1.0;
            sol[size_t(v)] = v;
            eold[size_t(v)] = lam[size_t(v)];
            cur[size_t(v)] = lam[size_t(v)];
        }
        int nunconv = nsolut, restarts = 0;
        std::vector<double> temp(static_cast<size_t>(nci)), row(static_cast<size_t>(maxdia));
        // Since S is linear in B, the same rotation of both keeps S equal to the Hamiltonian times
        // B without a pass. It works row by row in place; the row buffer is needed because the
        // first nsolut entries of a row are still inputs until its last sum is done.
        auto contract = [&]() {  // B, S := B Y(., sol), S Y(., sol) over the solutions
            for (int r = 0; r < nci; ++r) {
                for (int pass = 0; pass < 2; ++pass) {
                    double* M = pass == 0 ? B.data() : S.data();
                    for (int s = 0; s < nsolut; ++s) {
                        double x = 0;
                        for (int k = 0; k < nb; ++k)
                            x += M[size_t(r) + size_t(nci) * k] * Y[size_t(k) + size_t(maxdia) * sol[size_t(s)]];
                        row[size_t(s)] = x;
                    }
                    for (int s = 0; s < nsolut; ++s) M[size_t(r) + size_t(nci) * s] = row[size_t(s)];
                }
            }
        };
        for (;;) {
            // Restart when the basis might not take one more vector for each unconverged state.
            // With mxbase = 10 and three unconverged states the basis grows 3, 6, 9, and as 9 + 3
            // exceeds 10 it shrinks back to the three current solutions.
            if (nb + nunconv > mxbase) {
                ++restarts;
                // The counter is raised before the test, so at most nstop - 1 restarts are carried
                // out; reaching nstop prints the current energies and stops the run.
                if (restarts >= in.nstop) {
                    if (master()) {
                        fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQCACI ***'/1X,'NSTOP  =',I3,' NOWBAS =',I3)", in.nstop,
                               nb);
                        for (int s = 0; s < nsolut; ++s)
                            fwrite(iw, "(1X,'ENERGY(',I3,') =',F18.10)", s + 1, cur[size_t(sol[size_t(s)])] + ecore);
                    }
                    abrt();
                }
                // Even the contracted basis must leave room for the corrections, otherwise the
                // restart would gain nothing.
                if (nsolut + nunconv > mxbase) {
                    if (master())
                        fwrite(iw,
                               "(1X,'*** ERROR STOP IN SUB.MQCACI ***'/"
                               "1X,'MXBASE DEFINED AT SUB.MQCACI MUST NOT BE LESS THAN TWICE OF NSOLUT.'/"
                               "1X,'NSOLUT  =',I10,' MXBASE =',I10)",
                               nsolut, mxbase);
                    abrt();
                }
                contract();
                std::vector<double> now(static_cast<size_t>(nsolut));
                for (int s = 0; s < nsolut; ++s) now[size_t(s)] = cur[size_t(sol[size_t(s)])];
                // After the contraction the basis vectors are the current solutions themselves, so
                // G returns to a diagonal of their energies and Y to the unit matrix. Old elements
                // left in either would belong to vectors that no longer exist.
                std::fill(G.begin(), G.end(), 0.0);
                std::fill(Y.begin(), Y.end(), 0.0);
                for (int s = 0; s < nsolut; ++s) {
                    G[size_t(s) * (maxdia + 1)] = now[size_t(s)];
                    Y[size_t(s) * (maxdia + 1)] = 1.0;
                    cur[size_t(s)] = now[size_t(s)];
                    sol[size_t(s)] = s;
                }
                nb = nsolut;
                if (in.lpout < -9 && master())
                    fwrite(iw, "(1X,'*** ATTENTION IN SUB.MQCACI ***'/1X,'***IINITIAL BASES ARE RE-CONSTRUCTED. ***')");
            }
            // nb stays fixed during this loop, as S has valid columns only up to there, while nnew
            // counts the corrections appended to B.
            int nnew = nb;
            bool done = false;
            for (int s = 0; s < nsolut && !done; ++s) {
                // A converged state gets no further corrections and its flag is never cleared, but
                // it stays in the projected problem and can still improve as the basis grows.
                if (conv[size_t(s)]) continue;
                const double lm = cur[size_t(sol[size_t(s)])];
                const double* yv = Y.data() + size_t(maxdia) * sol[size_t(s)];
                double rn = 0;
                for (int r = 0; r < nci; ++r) {
                    double x = 0;
                    // Residual (H - lm)x of the current solution x = B y, formed from the stored
                    // products.
                    for (int k = 0; k < nb; ++k)
                        x += (S[size_t(r) + size_t(nci) * k] - lm * B[size_t(r) + size_t(nci) * k]) * yv[k];
                    temp[size_t(r)] = x;
                    rn += x * x;
                }
                rn = std::sqrt(rn);
                if (in.lpout < -4 && master()) fwrite(iw, "(1X,'ENERGY(',I3,') =',F16.10)", s + 1, lm + ecore);
                if (rn < in.thrcon) {
                    conv[size_t(s)] = 1;
                    if (--nunconv == 0) done = true;
                    continue;
                }
                // Diagonal approximation to the correction: each residual component is divided by
                // the distance of the energy from that diagonal element. Components closer than
                // 1e-12 are set to zero, as the quotient would blow up and swamp the rest.
                for (int r = 0; r < nci; ++r) {
                    const double d = lm - diag[size_t(r)];
                    temp[size_t(r)] = std::abs(d) >= 1.0e-12 ? temp[size_t(r)] / d : 0.0;
                }
                double nrm = 0;
                // A correction that lies in the span of the basis (the second of two states
                // whose residuals lie on the one CSF outside the starting block, say) leaves the
                // rounding of what was removed. Normalised, that noise would enter the basis as a
                // direction of its own, and the iterations, hence the converged vectors to the
                // convergence threshold, would follow the last bits of the Hamiltonian (in a
                // parallel run, the order in which the processes' shares were summed). A sweep
                // that leaves less than 1e-8 of the vector drops it.
                bool kept = true;
                // Two sweeps, since the first leaves rounding along the basis when most of the
                // vector is removed. They run down from nnew - 1 and so include corrections added
                // earlier in this iteration. A zero vector fails the strict comparison and is
                // dropped before the division by its norm.
                for (int sweep2 = 0; sweep2 < 2 && kept; ++sweep2) {
                    const double before = std::sqrt(dot(temp.data(), temp.data(), nci));
                    for (int k = nnew - 1; k >= 0; --k) {
                        const double* bk = B.data() + size_t(nci) * k;
                        const double c = dot(bk, temp.data(), nci);
                        for (int r = 0; r < nci; ++r) temp[size_t(r)] -= c * bk[r];
                    }
                    nrm = std::sqrt(dot(temp.data(), temp.data(), nci));
                    kept = nrm > 1.0e-8 * before;
                    if (kept)
                        for (double& x : temp) x /= nrm;
                }
                if (!kept || nnew >= mxbase) continue;
                std::copy(temp.begin(), temp.end(), B.begin() + ptrdiff_t(nci) * nnew);
                ++nnew;
            }
            // Without a new direction the projected problem would repeat itself, so the iterations
            // end with the present solutions even if some states are still flagged unconverged.
            if (done || nnew == nb) break;
            products(nb, nnew);
            // Only the rows and columns of the new vectors are computed; the older part of G stays
            // valid because the older columns of B and S did not change. The symmetric partner is
            // filled from the same product.
            for (int k = nb; k < nnew; ++k)
                for (int i = 0; i <= k; ++i)
                    G[size_t(i) + size_t(maxdia) * k] = G[size_t(k) + size_t(maxdia) * i] =
                        dot(B.data() + size_t(nci) * k, S.data() + size_t(nci) * i, nci);
            nb = nnew;
            // The old energies are saved before the new eigenvalues overwrite them; the
            // convergence test and the reported energy change both rest on them.
            for (int s = 0; s < nsolut; ++s) eold[size_t(s)] = cur[size_t(sol[size_t(s)])];
            icon = diagonalise(nb, G.data(), maxdia, lam, y);
            if (icon != 0) diag_failed(icon);
            std::fill(Y.begin(), Y.end(), 0.0);
            for (int k = 0; k < nb; ++k) {
                cur[size_t(k)] = lam[size_t(k)];
                // The eigenvectors come back with leading dimension nb and are spread to the fixed
                // leading dimension maxdia that contract and the residual loop expect.
                for (int i = 0; i < nb; ++i) Y[size_t(i) + size_t(maxdia) * k] = y[size_t(i) + size_t(nb) * k];
            }
            for (int s = 0; s < nsolut; ++s) sol[size_t(s)] = s;
            bool all = false;
            // Second way to converge: a state is also accepted when its energy moved by less than
            // threne, whatever its residual. The residual is computed once more after the loop and
            // returned with the state.
            for (int s = 0; s < nsolut; ++s)
                if (!conv[size_t(s)] && std::abs(cur[size_t(s)] - eold[size_t(s)]) < in.threne) {
                    conv[size_t(s)] = 1;
                    if (--nunconv == 0) all = true;
                }
            if (all) break;
        }
        // Leaves the final solutions in the first nsolut columns of B and their products in S, so
        // the residual norms below need no further pass.
        contract();
        nsol = nsolut;
        eig.assign(size_t(nsolut), 0.0), chg.assign(size_t(nsolut), 0.0), res.assign(size_t(nsolut), 0.0);
        for (int s = 0; s < nsolut; ++s) {
            eig[size_t(s)] = cur[size_t(sol[size_t(s)])];
            chg[size_t(s)] = eig[size_t(s)] - eold[size_t(s)];
            double r2 = 0;
            for (int r = 0; r < nci; ++r) {
                const double x = S[size_t(r) + size_t(nci) * s] - eig[size_t(s)] * B[size_t(r) + size_t(nci) * s];
                r2 += x * x;
            }
            res[size_t(s)] = std::sqrt(r2);
        }
        solvec.assign(B.begin(), B.begin() + ptrdiff_t(nci) * nsolut);
        if (in.lpout < -4 && master()) {
            fwrite(iw, "(1X,'*** CAS-CI ENERGIES ***')");
            for (int s = 0; s < std::min(nsolut, 10); ++s) fwrite(iw, "(1X,I5,F20.10)", s + 1, eig[size_t(s)] + ecore);
            fwrite(iw, "(1X,'*** EIGENVECTORS ***')");
            const int nprt = std::min(nci, 10);
            std::vector<int32_t> idx(static_cast<size_t>(nprt) * nsolut);
            std::vector<double> coef(static_cast<size_t>(nprt) * nsolut);
            mqmxwr(iw, nci, nsolut, nprt, solvec.data(), idx.data(), coef.data());
            for (int s = 0; s < nsolut; ++s)
                for (int m = 0; m < nprt; ++m)
                    if (idx[size_t(m) + size_t(nprt) * s] > 0)
                        fwrite(iw, "(1X,2I8,F14.8)", s + 1, idx[size_t(m) + size_t(nprt) * s],
                               coef[size_t(m) + size_t(nprt) * s]);
        }
    } else {
        std::vector<double> h = mq_full_hamiltonian(a, file, nci, csfsym);
        if (in.lpout < -4 && master()) {
            fwrite(iw, "(1X,'*** HAMILTONIAN MATRIX ***')");
            mqwmag(iw, h.data(), nci, nci, std::min(nci, 10), "SQUARE");
        }
        // Only the target space is diagonalised: the zero rows of the other CSFs would add roots
        // of energy ECORE, out of the target symmetry, between the real ones. Its solutions come
        // first, in ascending order.
        std::vector<int> fl;
        // fl lists the target CSFs (0-based). The matrix is compressed through it before the
        // diagonalisation, and the vectors are scattered back through it afterwards, with zeros at
        // the other CSFs. If CSFs 1 and 3 of three belong to the target, fl is 0, 2 and two
        // solutions of length three result.
        for (int i = 0; i < nci; ++i)
            if (csfsym[i]) fl.push_back(i);
        const int nf = int(fl.size());
        std::vector<double> hf(size_t(nf) * nf), yf;
        for (int c = 0; c < nf; ++c)
            for (int r = 0; r < nf; ++r)
                hf[size_t(r) + size_t(nf) * c] = h[size_t(fl[size_t(r)]) + size_t(nci) * fl[size_t(c)]];
        const int icon = diagonalise(nf, hf.data(), nf, eig, yf);
        solvec.assign(size_t(nci) * nf, 0.0);
        for (int v = 0; v < nf; ++v)
            for (int r = 0; r < nf; ++r)
                solvec[size_t(fl[size_t(r)]) + size_t(nci) * v] = yf[size_t(r) + size_t(nf) * v];
        if (icon != 0) {
            if (master())
                fwrite(iw,
                       "(1X,'*** ERROR STOP IN SUB.MQCACI ***'/1X,'THE DIAGONALIZATION HAS FAILED.'/1X,'ICON =',I3)",
                       icon);
            abrt();
        }
        nsol = nf;
        // A direct diagonalisation has no iterations, so the energy change and the residual are
        // reported as zero.
        chg.assign(size_t(nf), 0.0), res.assign(size_t(nf), 0.0);
    }

    MqCaciResult out;
    // Three columns of nstate entries: total energy, last energy change and residual norm.
    out.energy.assign(size_t(3) * nstate, 0.0);
    out.vec.assign(size_t(nci) * nstate, 0.0);
    auto take = [&](int k, int s) {  // target state k from solution s (0-based)
        out.energy[size_t(k)] = ecore + eig[size_t(s)];
        out.energy[size_t(nstate + k)] = chg[size_t(s)];
        out.energy[size_t(2 * nstate + k)] = res[size_t(s)];
        std::copy(solvec.begin() + ptrdiff_t(nci) * s, solvec.begin() + ptrdiff_t(nci) * (s + 1),
                  out.vec.begin() + ptrdiff_t(nci) * k);
    };
    // With maxovl set, the target states are chosen by their likeness to the reference vectors
    // ref, and neither maincs nor kstflg is consulted.
    if (in.maxovl != 0) {
        if (master()) fwrite(iw, "(1X,'*** MAXIMUM OVERLAP SORT ***'/1X,'      STATE     ORDER   OVERLAP')");
        std::vector<int> pick(static_cast<size_t>(nstate));
        for (int k = 0; k < nstate; ++k) {
            double best = -1;
            for (int s = 0; s < std::min(nsolut, nsol); ++s) {
                const double ov = std::abs(dot(solvec.data() + size_t(nci) * s, ref + size_t(nci) * k, nci));
                // The magnitude is compared, because the sign of an eigenvector is arbitrary. On
                // an exact tie the later solution wins, and starting from -1 makes sure that the
                // first candidate is taken even at zero overlap.
                if (ov >= best) best = ov, pick[size_t(k)] = s;
            }
            if (master()) fwrite(iw, "(1X,2I10,1P,D10.3)", k + 1, pick[size_t(k)] + 1, best);
        }
        for (int k = 0; k < nstate; ++k) take(k, pick[size_t(k)]);
        // Two target states that pick the same solution would return one vector twice, so this
        // stops the run.
        for (int k = 0; k < nstate; ++k)
            for (int l = 0; l < k; ++l)
                if (pick[size_t(k)] == pick[size_t(l)]) {
                    if (master()) {
                        fwrite(iw,
                               "(1X,'*** ERROR STOP IN SUB.MQCACI ***'/1X,'MAXIMUM OVERLAP SORTING WAS FAILED.'/"
                               "1X,'*** MATRIX LORDER ***')");
                        std::vector<int32_t> p1(pick.begin(), pick.end());
                        for (int32_t& x : p1) ++x;
                        mqwmai(iw, p1.data(), nstate, nstate, 1, "SQUARE");
                    }
                    abrt();
                }
    } else {
        // Brings solutions with weight on one of the main CSFs to the front. If solutions 0, 2 and
        // 3 (0-based) qualify, step 1 swaps 1 with 2 and step 2 swaps 2 with 3, giving 0, 2, 3, 1:
        // the qualifying ones keep their ascending order.
        if (in.maincs[0] != 0) {
            for (int k = 0; k < in.nstci && k < nsol; ++k) {
                int found = -1;
                for (int s = k; s < nsol && found < 0; ++s)
                    for (int32_t m : in.maincs)
                        if (m > 0 && m <= nci && std::abs(solvec[size_t(m - 1) + size_t(nci) * s]) >= 1.0e-8) {
                            found = s;
                            break;
                        }
                // A missing solution only draws a message; position k keeps what it had, and the
                // search goes on with the next state.
                if (found < 0) {
                    if (master())
                        fwrite(
                            iw,
                            "(1X,'*** ATTENTION IN SUB.MQCACI ***'/1X,'SOLUTION FOR REQUIRED SYMMETRY WAS NOT FOUND.'/"
                            "1X,'STATE =',I3)",
                            k + 1);
                    continue;
                }
                // Vector, energy, change and residual move together, as take reads all four by the
                // same solution number.
                if (found != k) {
                    std::swap_ranges(solvec.begin() + ptrdiff_t(nci) * k, solvec.begin() + ptrdiff_t(nci) * (k + 1),
                                     solvec.begin() + ptrdiff_t(nci) * found);
                    std::swap(eig[size_t(k)], eig[size_t(found)]);
                    std::swap(chg[size_t(k)], chg[size_t(found)]);
                    std::swap(res[size_t(k)], res[size_t(found)]);
                }
            }
        }
        // The flags pick positions in the sorted list: 1, 0, 1 with nstate = 2 takes solutions 1
        // and 3 as states 1 and 2. Flags beyond nstate are ignored, while too few flags or too few
        // solutions leave j short and stop the run below.
        int j = 0;
        for (int s = 0; s < in.nstci && s < MXMQST; ++s) {
            if (!kstflg[s]) continue;
            if (j >= nstate) break;
            if (s >= nsol) break;  // no such solution in the target space
            take(j, s);
            ++j;
        }
        if (j != nstate) {
            if (master())
                fwrite(iw,
                       "(1X,'*** ERROR STOP IN SUB.MQCACI ***'/1X,'INPUT KSTATE(*) IS INVALID.'/1X,'N =',I3,'  NSTATE "
                       "=',I3)",
                       j, nstate);
            abrt();
        }
    }
    // One phase for every state: the largest coefficient positive (the first among equals). The
    // eigensolver's sign of a vector follows the last bits of the Hamiltonian (in a parallel run,
    // the order in which the processes' shares were summed), and the couplings between the
    // states, the effective Hamiltonian and the spin-orbit matrix, carry it.
    for (int k = 0; k < nstate; ++k) {
        // A later coefficient replaces the current one only if it is larger by more than 1e-12, so
        // rounding cannot decide between equal magnitudes. For (-0.7, 0.7) the first is chosen and
        // the vector becomes (0.7, -0.7).
        double* v = out.vec.data() + size_t(nci) * k;
        int big = 0;
        for (int r = 1; r < nci; ++r)
            if (std::abs(v[r]) > std::abs(v[big]) + 1.0e-12) big = r;
        if (nci > 0 && v[big] < 0)
            for (int r = 0; r < nci; ++r) v[r] = -v[r];
    }
    // Weighted sum without division by the total weight, so it is an average only if the weights
    // add up to one.
    out.eav = 0;
    for (int k = 0; k < nstate; ++k) out.eav += swght[k] * out.energy[size_t(k)];
    // The full road takes one pass. The iterative one takes three before its loop (diagonal,
    // starting block, first products) and one more for each expansion of the basis, so five
    // expansions make eight.
    out.passes = file.passes();
    if (master())
        fwrite(iw, "(1X,'CAS-CI STATES CONVERGED, COUPLING COEFFICIENT FILE',I3,' WAS READ',I4,' TIMES.')", in.lunft0,
               out.passes);
    return out;
}

}  // namespace korvid
