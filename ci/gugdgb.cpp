// The Davidson iterations: preconditioned corrections for the roots not yet converged,
// orthonormalised against the basis, their products with the Hamiltonian, the growing subspace
// matrix and its eigenvectors, the convergence test and the contraction of a full basis.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ci/gugdav.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/orthog.h"
#include "core/run.h"

namespace korvid {

// ---- vector storage -----------------------------------------------------------------------------

void VecStore::clear() {
    // Empties the store for reuse. On file it rewinds, writes the header record if the store has
    // one, and leaves the unit in the writing state, so the next append needs no repositioning.
    count_ = 0;
    mem_.clear();
    if (on_file()) {
        seqrew(unit_);
        if (header_) {
            const int32_t h[2] = {int32_t(0), int32_t(n_)};
            sqwrit_parts(unit_, {{h, 8}});
        }
        writing_ = true;
    }
}

// Takes n_ values from v. In memory they extend one contiguous block, where vector j starts at j *
// n_. On file the unit is sequential, so a scan since the last append means repositioning first.
void VecStore::append(const double* v) {
    if (!on_file()) {
        mem_.insert(mem_.end(), v, v + n_);
        ++count_;
        return;
    }
    if (!writing_) {
        // Position after the last vector, then write.
        rewind_for_read();
        // Reading count_ vectors into a scratch buffer moves the unit past the last one. With
        // three vectors stored, three reads put the next write in place as vector 3, counted from
        // 0; a write further forward would destroy stored vectors.
        std::vector<double> skip(static_cast<size_t>(n_));
        for (int64_t j = 0; j < count_; ++j) {
            int64_t len = n_;
            sqread(unit_, skip.data(), len);
        }
        writing_ = true;
    }
    sqwrit(unit_, v, n_);
    ++count_;
}

void VecStore::rewind_for_read() {
    seqrew(unit_);
    if (header_) {
        int32_t h[2];
        sqread_parts(unit_, {{h, 8}});
    }
}

// Calls f with index and vector in the order of appending. The pointer holds only during the call:
// on file one buffer is reused, and in memory a later append may move the block. So f must not
// append to the same store.
void VecStore::scan(const std::function<void(int, const double*)>& f) {
    if (!on_file()) {
        for (int64_t j = 0; j < count_; ++j) f(int(j), mem_.data() + size_t(j) * n_);
        return;
    }
    rewind_for_read();
    // Tells the next append that the unit no longer stands where it last wrote.
    writing_ = false;
    std::vector<double> v(static_cast<size_t>(n_));
    for (int64_t j = 0; j < count_; ++j) {
        int64_t len = n_;
        sqread(unit_, v.data(), len);
        // sqread gives back the length it read. Zero means the file holds fewer vectors than
        // count_ says, and going on would hand f stale values.
        if (len == 0) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'UNEXPECTED END OF FILE ON UNIT',I4)", unit_);
            abrt();
        }
        f(int(j), v.data());
    }
}

void VecStore::assign(int m, const double* v) {
    clear();
    for (int j = 0; j < m; ++j) append(v + size_t(j) * n_);
}

// Finds nvec eigenvectors of a packed lower triangle and stores them as columns ldv apart. gldiag
// works on a copy, because edavid keeps adding rows to the same triangle and needs its elements
// intact. A false result leaves the reaction to the caller.
bool packed_eigen(int n, int nvec, const double* a, double* eig, double* vec, int ldv) {
    std::vector<double> c(a, a + size_t(n) * (n + 1) / 2), wrk(size_t(8) * n + 8), e(static_cast<size_t>(n));
    std::vector<int> iw(size_t(n) + 1);
    int ierr = 0;
    gldiag(ldv, nvec, n, c.data(), wrk.data(), e.data(), vec, ierr, iw.data());
    for (int k = 0; k < nvec; ++k) eig[k] = e[size_t(k)];
    return ierr == 0;
}

// ---- the iterations ------------------------------------------------------------------------------

namespace {

bool master() { return PAR.maswrk != 0; }

void eigen_lines(int iw, int iter, const std::vector<double>& lambda, int lo, int hi, double emin) {
    fwrite(iw, "(/1X,'AFTER',I5,' ITERATIONS THE EIGENVALUES ARE -')", iter);
    std::string line;
    for (int k = lo; k <= hi; ++k) {
        line += fformat("('  (',I2,')',F20.12)", {FArg(k), FArg(lambda[size_t(k - 1)] + emin)});
        if ((k - lo) % 5 == 4 || k == hi) {
            fwrite(iw, "(1X,A)", line);
            line.clear();
        }
    }
}

void convergence_table(int iw, const std::vector<int>& status, const std::vector<double>& measure, int lo, int hi) {
    fwrite(iw, "(1X,' CONVERGENCE TOLS')");
    for (int k = lo; k <= hi; ++k) fwrite(iw, "(1X,I4,I8,E10.2)", k, status[size_t(k - 1)], measure[size_t(k - 1)]);
}

// The iteration line: iteration, new vectors, the largest measure and its root, the energies.
void iteration_line(int iw, int iter, int nv, double big, int bigroot, const std::vector<double>& lambda, int lo,
                    int hi, double emin) {
    std::string line =
        fformat("(I3,I4,F12.8,I3)", {FArg(iter), FArg(nv), FArg(std::sqrt(std::fabs(big))), FArg(bigroot)});
    int onl = 0;
    for (int k = lo; k <= hi; ++k) {
        line += fformat("(F17.9,I3)", {FArg(lambda[size_t(k - 1)] + emin), FArg(k)});
        if (++onl == 5 && k < hi) {
            fwrite(iw, "(1X,A)", line);
            // The 22 blanks equal the widths of the leading fields, 3 + 4 + 12 + 3, so that
            // continued energies line up under the first five.
            line = std::string(22, ' ');
            onl = 0;
        }
    }
    fwrite(iw, "(1X,A)", line);
    flshbf(iw);
}

}  // namespace

// On entry b holds the basis, s its products with the Hamiltonian, sub the packed subspace matrix,
// and u and lambda its eigenvectors and eigenvalues. Column k of u starts at k * mxxpan, and
// lambda is relative to a.emin. These must stay in step through the loop, since the corrections,
// the new matrix rows and the final vectors are built from them.
void edavid(DavidsonArgs& a, const double* diag, VecStore& b, VecStore& s, std::vector<double>& sub,
            std::vector<double>& u, std::vector<double>& lambda, const HamProduct& ham, double* ci, double* energy) {
    const int n = a.nwks;
    const int mx = a.mxxpan;
    const bool out = a.iout > 0 && master();
    const int iw = IOFILE.iw;
    const bool pfinal = out && (a.kprint & 1), ptable = out && (a.kprint & 2), pcont = out && (a.kprint & 4),
               pline = out && (a.kprint & 8), pconv = out && (a.kprint & 16);
    const int nfollow0 = std::max(a.nstate, a.nimprv + a.nextra);
    if (nfollow0 != a.mxmprv) {
        if (out) {
            fwrite(iw, "(1X,'****** ERROR IN EDAVID:  INCONSISTENT DIMENSIONS')");
            fwrite(iw, "(1X,'        NCVECT=',I7,' MXVECT=',I7)", nfollow0, a.mxmprv);
        }
        abrt();
    }
    const int nroot = a.mxmprv;
    std::vector<int> status(size_t(nroot), 0);
    std::vector<double> measure(size_t(nroot), 0.0);
    // Status 1 marks a converged root. Roots below lowrt start so, and the lists of roots to
    // improve begin at lowrt, so no corrections are made for them.
    for (int k = 1; k < a.lowrt; ++k) status[size_t(k - 1)] = 1;
    std::vector<int> list;
    for (int k = a.lowrt; k <= nroot && int(list.size()) < a.nimprv + a.nextra; ++k) list.push_back(k);
    int w = int(b.size());
    bool contract = false;
    bool converged = false;
    int iter = 0;
    std::vector<double> bigm(1, 0.0);
    int nfollow = std::min(nroot, w);
    for (iter = 1; iter <= a.itermx; ++iter) {
        const double tol = iter <= 3 ? a.tol2 * 1.0e-6 : a.tol2;
        // Corrections of the roots of the list.
        int nv = 0;
        std::vector<double> newv;
        for (int attempt = 0; attempt < 2 * nroot + 2; ++attempt) {
            const int nl = int(list.size());
            if (nl == 0) break;
            std::vector<double> c(size_t(nl) * n, 0.0);
            // The two scans together form the residual of each listed root k, the sum over j of
            // u(j,k) * (s_j - lambda_k * b_j). One reading of each store serves the whole list,
            // which matters when they are on file.
            b.scan([&](int j, const double* bj) {
                for (int t = 0; t < nl; ++t) {
                    const int k = list[size_t(t)] - 1;
                    const double ujk = u[size_t(k) * mx + j];
                    const double f = -lambda[size_t(k)] * ujk;
                    double* ct = c.data() + size_t(t) * n;
                    for (int i = 0; i < n; ++i) ct[i] += f * bj[i];
                }
            });
            s.scan([&](int j, const double* sj) {
                for (int t = 0; t < nl; ++t) {
                    const int k = list[size_t(t)] - 1;
                    const double ujk = u[size_t(k) * mx + j];
                    double* ct = c.data() + size_t(t) * n;
                    for (int i = 0; i < n; ++i) ct[i] += ujk * sj[i];
                }
            });
            std::vector<double> ref(static_cast<size_t>(nl));
            for (int t = 0; t < nl; ++t) {
                const double lk = lambda[size_t(list[size_t(t)] - 1)];
                double* ct = c.data() + size_t(t) * n;
                double r = 0;
                for (int i = 0; i < n; ++i) {
                    double den = lk - diag[i];
                    // A root almost equal to a diagonal element would blow up the quotient, so
                    // denominators within 1.0e-6 of zero are replaced: 3.0e-7 becomes -1.0e-6.
                    if (std::fabs(den) < 1.0e-6) den = -1.0e-6;
                    ct[i] /= den;
                    r += ct[i] * ct[i];
                }
                ref[size_t(t)] = r;
            }
            std::vector<bool> zero(static_cast<size_t>(nl), false);
            bool again = true;
            int pass = 0;
            // A pass projects the corrections against the stored basis, then against one another.
            // Subtracting nearly the whole of a vector leaves mostly rounding error, so another
            // pass follows, up to five, while a vector has shrunk strongly.
            for (pass = 1; pass <= 5 && again; ++pass) {
                again = false;
                b.scan([&](int, const double* bj) {
                    for (int t = 0; t < nl; ++t) {
                        if (zero[size_t(t)]) continue;
                        double* ct = c.data() + size_t(t) * n;
                        double dot = 0;
                        for (int i = 0; i < n; ++i) dot += bj[i] * ct[i];
                        for (int i = 0; i < n; ++i) ct[i] -= dot * bj[i];
                    }
                });
                for (int t = 0; t < nl; ++t) {
                    if (zero[size_t(t)]) continue;
                    const int k = list[size_t(t)] - 1;
                    double* ct = c.data() + size_t(t) * n;
                    double q = 0;
                    for (int i = 0; i < n; ++i) q += ct[i] * ct[i];
                    const double r = ref[size_t(t)];
                    // From iteration 4 on, a negligible remaining norm sets the status to pass -
                    // 1: pass 1 gives 0 and the root stays open, pass 2 gives 1 and the correction
                    // is dropped as converged. r + q == r holds when q is lost in the rounding of
                    // r.
                    if (iter >= 4 && (q <= r * tol || r + q == r)) status[size_t(k)] = pass - 1;
                    if (status[size_t(k)] == 1) {
                        std::fill(ct, ct + n, 0.0);
                        zero[size_t(t)] = true;
                        contract = true;
                        continue;
                    }
                    if (q == 0.0) {
                        zero[size_t(t)] = true;
                        continue;
                    }
                    const double sc = 1.0 / std::sqrt(q);
                    for (int i = 0; i < n; ++i) ct[i] *= sc;
                    for (int t2 = t + 1; t2 < nl; ++t2) {
                        if (zero[size_t(t2)]) continue;
                        double* c2 = c.data() + size_t(t2) * n;
                        double dot = 0;
                        for (int i = 0; i < n; ++i) dot += ct[i] * c2[i];
                        for (int i = 0; i < n; ++i) c2[i] -= dot * ct[i];
                    }
                    // With r = 4.0 and q = 0.3, less than a tenth of the squared length is left
                    // and another pass is asked for; q = 0.5 would be enough.
                    if (q < 0.1 * r) {
                        again = true;
                        if (pass >= 3 && out)
                            fwrite(iw,
                                   "(1X,' EDNEWB:  PASS',I2,' THROUGH IRNDER HAS QPNORM =',1P,E10.2,' QNORM(',I3,') "
                                   "=',E10.2,' FOR ROOT',I3)",
                                   pass, q, t + 1, r, k + 1);
                    }
                    ref[size_t(t)] = q;
                }
            }
            // Reached when the fifth pass still asked for more. The vectors are used all the same
            // if their squared norms lie between 0.9 and 1.1; otherwise the run stops.
            if (again) {
                std::vector<double> norms;
                bool bad = false;
                for (int t = 0; t < nl; ++t) {
                    if (zero[size_t(t)]) continue;
                    double q = 0;
                    const double* ct = c.data() + size_t(t) * n;
                    for (int i = 0; i < n; ++i) q += ct[i] * ct[i];
                    norms.push_back(q);
                    if (q < 0.9 || q > 1.1) bad = true;
                }
                if (bad) {
                    if (out) {
                        fwrite(iw, "(1X,80('*'))");
                        fwrite(iw,
                               "(1X,' DISASTER HAS STRUCK - UNABLE TO GENERATE',' NEW SET OF ORTHONORMAL EXPANSION "
                               "BASIS VECTORS')");
                        fwrite(iw, "(1X,' THE NORMS OF THE FIRST ORDER CORRECTION VECTORS ARE -')");
                        fwrite(iw, "(1X,1P,10E10.2)", norms);
                    }
                    abrt();
                }
            }
            for (int t = 0; t < nl; ++t) {
                const int k = list[size_t(t)] - 1;
                if (status[size_t(k)] == 1 || zero[size_t(t)]) continue;
                newv.insert(newv.end(), c.begin() + long(size_t(t) * n), c.begin() + long(size_t(t + 1) * n));
                ++nv;
            }
            if (nv > 0) break;
            std::vector<int> nl2;
            for (int k = a.lowrt; k <= a.nstate && nl2.size() < list.size(); ++k)
                if (status[size_t(k - 1)] != 1) nl2.push_back(k);
            if (nl2.empty() || nl2 == list) {
                list = nl2;
                if (nl2.empty()) break;
                // The same roots again give the same vectors: nothing more to add.
                break;
            }
            list = nl2;
        }
        if (iter > 3 && nv == 0) {
            converged = true;
            break;
        }
        if (nv == 0) {
            // Nothing new in the first iterations: the guess is exact; go on to the tests.
            if (pline) iteration_line(iw, iter, 0, 0.0, 0, lambda, a.lowrt, a.nstate, a.emin);
            continue;
        }
        // Products of the new vectors and the new rows of the subspace matrix.
        std::vector<double> newp(size_t(nv) * n, 0.0);
        ham(nv, newv.data(), newp.data());
        const int w0 = w;
        for (int t = 0; t < nv; ++t) {
            b.append(newv.data() + size_t(t) * n);
            s.append(newp.data() + size_t(t) * n);
        }
        w += nv;
        // Rows of the packed triangle follow one another, so growth leaves the old elements in
        // place: from two to three vectors the size goes from 3 to 6, and the new row 2 starts at
        // 2 * 3 / 2 = 3.
        sub.resize(size_t(w) * (w + 1) / 2, 0.0);
        b.scan([&](int j, const double* bj) {
            for (int t = 0; t < nv; ++t) {
                const int row = w0 + t;
                if (j > row) continue;
                const double* pt = newp.data() + size_t(t) * n;
                double dot = 0;
                for (int i = 0; i < n; ++i) dot += bj[i] * pt[i];
                sub[size_t(row) * (row + 1) / 2 + j] = dot;
            }
        });
        // The extra roots are phased out by one per iteration: nextra = 3 counts as 2, 1 and 0 in
        // iterations 1, 2 and 3.
        const int nextra = std::max(a.nextra - iter, 0);
        nfollow = std::min(std::max(a.nstate, a.nimprv + nextra), std::min(nroot, w));
        std::vector<double> unew(size_t(mx) * nroot, 0.0), lnew(static_cast<size_t>(nroot), 0.0);
        if (!packed_eigen(w, nfollow, sub.data(), lnew.data(), unew.data(), mx)) {
            if (out)
                fwrite(iw,
                       "(1X,'****** ERROR IN EDAVID:  DIAGONALIZATION OF SUBSPACE',' FAILED ON ITERATION',I5,' WITH "
                       "ERROR VALUE',I5)",
                       iter, 1);
            abrt();
        }
        // Convergence measures and the next roots to improve.
        const std::vector<int> last = list;
        // The measure is the weight of the newly added vectors in the eigenvector: new
        // coefficients 0.01 and 0.02 give 0.0005. The overlap with the previous eigenvector of the
        // same number must also exceed 0.9, so that roots that changed places are not taken for
        // converged. The sign of an eigenvector is arbitrary, hence fabs.
        for (int k = 1; k <= nfollow; ++k) {
            double m = 0, ov = 0;
            for (int j = w0; j < w; ++j) m += unew[size_t(k - 1) * mx + j] * unew[size_t(k - 1) * mx + j];
            for (int j = 0; j < w0; ++j) ov += unew[size_t(k - 1) * mx + j] * u[size_t(k - 1) * mx + j];
            measure[size_t(k - 1)] = m;
            const bool pass = iter >= 4 && m <= tol && std::fabs(ov) > 0.9;
            // A converged root that fails the test now is opened again. An open root can pass only
            // if it was in the list just improved; without a correction of its own, a small
            // measure says little about it.
            if (status[size_t(k - 1)] == 1) {
                status[size_t(k - 1)] = pass ? 1 : 0;
            } else if (std::find(last.begin(), last.end(), k) != last.end() && pass) {
                status[size_t(k - 1)] = 1;
                contract = true;
            }
        }
        list.clear();
        const double thr = iter <= 3 ? 0.0 : 0.1 * tol;
        double big = -1;
        int bigroot = 0;
        for (int pick = 0; pick < a.nimprv + nextra; ++pick) {
            int best = 0;
            for (int k = a.lowrt; k <= nfollow; ++k) {
                if (status[size_t(k - 1)] == 1 || measure[size_t(k - 1)] < thr) continue;
                if (best == 0 || measure[size_t(k - 1)] >= measure[size_t(best - 1)]) best = k;
            }
            if (best == 0) break;
            if (pick == 0) big = measure[size_t(best - 1)], bigroot = best;
            // Negation puts a positive measure below thr, so the next pick passes this root over.
            // The sign stays in the printed table, where a minus marks a root chosen for
            // improvement.
            measure[size_t(best - 1)] = -measure[size_t(best - 1)];
            list.push_back(best);
        }
        if (bigroot == 0) {
            for (int k = a.lowrt; k <= nfollow; ++k)
                if (std::fabs(measure[size_t(k - 1)]) > big) big = std::fabs(measure[size_t(k - 1)]), bigroot = k;
        }
        // The overlaps above needed the old u, so it may be replaced only now.
        u = unew;
        for (int k = 0; k < nfollow; ++k) lambda[size_t(k)] = lnew[size_t(k)];
        if (pline) iteration_line(iw, iter, nv, big, bigroot, lambda, a.lowrt, a.nstate, a.emin);
        if (pconv) convergence_table(iw, status, measure, a.lowrt, a.nstate);
        if (iter > 3 && list.empty()) {
            converged = true;
            break;
        }
        // The next iteration adds at most list.size() vectors, and coefficients beyond mxxpan
        // would run into the next column of u: w = 28 with three listed roots exceeds mxxpan = 30.
        // A newly converged root also forces the contraction.
        if (w + int(list.size()) > std::min(mx, n) || contract) {
            // Contraction to the eigenvectors of the wanted roots.
            const int m = a.nstate;
            std::vector<double> uc(size_t(w) * m);
            for (int k = 0; k < m; ++k)
                for (int j = 0; j < w; ++j) uc[size_t(k) * w + j] = u[size_t(k) * mx + j];
            int nnull = 0;
            onvmgs(w, m, uc.data(), nnull);
            if (nnull > 0) {
                if (out) fwrite(iw, "(1X,' CONTRACTION VECTORS ARE NOT ORTHONORMAL IN EDTRUN')");
                abrt();
            }
            std::vector<double> nb(size_t(m) * n, 0.0), ns(size_t(m) * n, 0.0);
            b.scan([&](int j, const double* bj) {
                for (int k = 0; k < m; ++k) {
                    const double f = uc[size_t(k) * w + j];
                    double* o = nb.data() + size_t(k) * n;
                    for (int i = 0; i < n; ++i) o[i] += f * bj[i];
                }
            });
            // The Hamiltonian is linear, so the same combinations of the stored products give the
            // products of the contracted vectors without another call of ham.
            s.scan([&](int j, const double* sj) {
                for (int k = 0; k < m; ++k) {
                    const double f = uc[size_t(k) * w + j];
                    double* o = ns.data() + size_t(k) * n;
                    for (int i = 0; i < n; ++i) o[i] += f * sj[i];
                }
            });
            // Replacing the stores has to wait until both scans are over, as these read the old
            // vectors.
            b.assign(m, nb.data());
            s.assign(m, ns.data());
            w = m;
            sub.assign(size_t(w) * (w + 1) / 2, 0.0);
            for (int r = 0; r < m; ++r)
                for (int c2 = 0; c2 <= r; ++c2) {
                    double dot = 0;
                    for (int i = 0; i < n; ++i) dot += nb[size_t(c2) * n + i] * ns[size_t(r) * n + i];
                    sub[size_t(r) * (r + 1) / 2 + c2] = dot;
                }
            std::vector<double> ev(static_cast<size_t>(m));
            // u must again belong to the stored basis. Columns above nstate become zero; a listed
            // root up there then gets a zero correction, which the test on q drops.
            std::fill(u.begin(), u.end(), 0.0);
            packed_eigen(w, m, sub.data(), ev.data(), u.data(), mx);
            for (int k = 0; k < m; ++k) lambda[size_t(k)] = ev[size_t(k)];
            contract = false;
            if (pcont) {
                if (!pline) iteration_line(iw, iter, nv, big, bigroot, lambda, a.lowrt, a.nstate, a.emin);
                convergence_table(iw, status, measure, a.lowrt, a.nstate);
            }
        }
    }
    // The loop counter has run past itermx here. A negative itermx tells the caller that
    // convergence failed, 50 coming back as -50, while the current vectors and energies are still
    // returned.
    if (!converged) {
        iter = a.itermx;
        if (out) {
            fwrite(iw, "(/1X,'****** DAVIDSON METHOD NOT CONVERGED AFTER',I4,' ITERATIONS ******')", a.itermx);
            convergence_table(iw, status, measure, a.lowrt, a.nstate);
            eigen_lines(iw, a.itermx, lambda, a.lowrt, a.nstate, a.emin);
        }
        a.itermx = -a.itermx;
    }
    // The CI vectors from the orthonormalised eigenvectors of the wanted roots.
    const int m = a.nstate;
    std::vector<double> uc(size_t(w) * m);
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < w; ++j) uc[size_t(k) * w + j] = u[size_t(k) * mx + j];
    int nnull = 0;
    onvmgs(w, m, uc.data(), nnull);
    if (nnull > 0) {
        if (out)
            fwrite(iw, "(1X,'****** ERROR IN EDAVID:  FINAL VECTORS ARE LINEARLY',' DEPENDENT  NDROP=',I5)", nnull);
        abrt();
    }
    std::fill(ci, ci + size_t(m) * n, 0.0);
    // ci takes the nstate vectors one after another, n values each. Every way out of the loop
    // leaves b with w vectors, matching the rows of uc.
    b.scan([&](int j, const double* bj) {
        for (int k = 0; k < m; ++k) {
            const double f = uc[size_t(k) * w + j];
            double* o = ci + size_t(k) * n;
            for (int i = 0; i < n; ++i) o[i] += f * bj[i];
        }
    });
    for (int k = 0; k < m; ++k) energy[k] = lambda[size_t(k)] + a.emin;
    if (ptable && converged) convergence_table(iw, status, measure, a.lowrt, a.nstate);
    if (pfinal && converged) eigen_lines(iw, iter, lambda, a.lowrt, a.nstate, a.emin);
}

}  // namespace korvid
