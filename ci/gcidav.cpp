// The general-CI Davidson diagonaliser: a guess from whole spin families of lowest diagonal
// energy, then block iterations with the list's sigma products.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ci/det.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/genci.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/detwfn.h"
#include "core/run.h"

namespace korvid {

namespace {

// Strings are numbered from 1 in ascending orbital order. For each electron the loop skips the
// whole block of strings that have that electron in orb, until the remaining offset falls inside a
// block. With norb 4, nel 2, addr 5 the offset is 4: orbital 1 heads 3 strings, leaving 1, which
// is inside the 2 of orbital 2; then orbital 3 takes 1 and orbital 4 is left, giving {2,4}. The
// result is 1-based and ascending, which the binary searches in family need.
void decode(int32_t addr, int nel, int norb, const int32_t* table, int32_t* str) {
    int32_t rest = addr - 1;
    int orb = 1;
    for (int k = 0; k < nel; ++k) {
        for (;; ++orb) {
            const int32_t below = bincoef(table, norb, norb - orb, nel - k - 1);
            if (rest < below) break;
            rest -= below;
        }
        str[k] = orb++;
    }
}

// Needs alpha in ascending order and beta ascending within each run of equal alpha. The result is
// a 0-based position; -2 means the alpha string is absent altogether, -1 that it is present but
// not with this beta, and family words its message by that difference.
int find_det(const GciList& l, int32_t a, int32_t b) {
    const int32_t* lo = std::lower_bound(l.alpha, l.alpha + l.ndet, a);
    const int32_t* hi = std::upper_bound(lo, l.alpha + l.ndet, a);
    if (lo == hi) return -2;
    const int i0 = int(lo - l.alpha), n = int(hi - lo);
    const int32_t* e = std::lower_bound(l.beta + i0, l.beta + i0 + n, b);
    return (e < l.beta + i0 + n && *e == b) ? int(e - l.beta) : -1;
}

// The members (list positions) of the spin family of determinant k.
std::vector<int> family(const GciList& l, int k) {
    // A family is made of the determinants with the same doubly occupied and the same singly
    // occupied orbitals, differing only in which open orbitals carry alpha.
    const int na = l.na, nb = l.nb, nact = l.nact;
    // The extra element keeps data() usable when there are no electrons of one spin.
    std::vector<int32_t> sa(static_cast<size_t>(na) + 1), sb(static_cast<size_t>(nb) + 1), dbl, open, pick, ta, tb;
    decode(l.alpha[k], na, nact, l.table, sa.data());
    decode(l.beta[k], nb, nact, l.table, sb.data());
    for (int q = 0; q < na; ++q)
        (std::binary_search(sb.begin(), sb.begin() + nb, sa[size_t(q)]) ? dbl : open).push_back(sa[size_t(q)]);
    // With every beta electron paired, all open orbitals must be alpha, so there is only one
    // arrangement and k is its own family.
    if (int(dbl.size()) == nb) return {k};
    for (int q = 0; q < nb; ++q)
        if (!std::binary_search(sa.begin(), sa.begin() + na, sb[size_t(q)])) open.push_back(sb[size_t(q)]);
    std::sort(open.begin(), open.end());
    const int nopen = int(open.size()), nao = na - int(dbl.size());
    // The alpha electrons left over are spread over the open orbitals in every way. For alpha
    // {1,2} and beta {1,3}, orbital 1 is double, 2 and 3 are open and one alpha is free, so the
    // family has 2 members.
    const int32_t fam = bincoef(l.table, nact, nopen, nao);
    std::vector<int> out;
    pick.resize(size_t(nao));
    for (int i = 0; i < nao; ++i) pick[size_t(i)] = i + 1;
    for (int t = 0; t < fam; ++t) {
        std::vector<char> in(size_t(nopen), 0);
        for (int32_t q : pick) in[size_t(q - 1)] = 1;
        ta = dbl, tb = dbl;
        for (int q = 0; q < nopen; ++q) (in[size_t(q)] ? ta : tb).push_back(open[size_t(q)]);
        // The open orbitals were appended behind the double ones, so each string has to be put
        // back in ascending order before posdet can number it.
        std::sort(ta.begin(), ta.end()), std::sort(tb.begin(), tb.end());
        const int at = find_det(l, posdet(nact, na, ta.data(), l.table), posdet(nact, nb, tb.data(), l.table));
        // The list has to contain complete families; one absent member ends the run here, since
        // the guess could not then be built from whole families.
        if (at < 0) {
            if (PAR.maswrk)
                lwrite(IOFILE.iw,
                       at == -2 ? "SOMETHING IS WRONG WITH THE LIST ALPHA" : "SOMETHING IS WRONG WITH THE LIST BETA");
            abrt();
        }
        out.push_back(at);
        if (nao > 0) advanc(pick.data(), nao, nopen);
    }
    return out;
}

}  // namespace

int gcidav(const double* h1, const double* h2, const GciList& l, const GciDavArgs& o, double* c, double* s, double* eig,
           double* spin) {
    // Both c and s are column arrays of n rows and mxxpan columns. Columns of s hold the
    // Hamiltonian applied to the same columns of c, and that pairing has to survive each step
    // below. The return value is 1 when a root uses up its iterations.
    const int n = l.ndet, iw = o.iw, na = l.na, nb = l.nb, nact = l.nact;
    const int64_t nd = n;
    const bool prt = o.print && PAR.maswrk;
    std::vector<double> diag(static_cast<size_t>(n));
    qget(h1, h2, l, diag.data());

    // Starting vectors.
    int limit = n;
    bool small = false;
    if (o.nhgss < n) {
        if (nb == 0) {
            if (PAR.maswrk) {
                fwrite(iw, "(1X,'***** ERROR *****')");
                fwrite(iw, "(1X,'THIS JOB HAS NO BETA ELECTRONS, AND MORE DETERMINANTS=',I8)", n);
                fwrite(iw, "(1X,'THAN THE INITIAL HAMILTONIAN MATRIX GUESS SIZE=',I8,'.')", o.nhgss);
                fwrite(iw, "(1X,'PLEASE INCREASE -NHGSS- IN $DET TO ',I8,' AND RERUN.')", n);
            }
            abrt();
        }
        limit = o.nhgss;
    } else {
        small = true;
        if (prt) lwrite(iw, "SMALL CI MATRIX, JUST USING INCORE DIAGONALIZATION");
    }
    // A space of n determinants cannot supply more than n independent starting vectors.
    if (n < o.nguess) {
        if (prt) {
            fwrite(iw, "(1X,'***** ERROR *****')");
            fwrite(iw, "(1X,'INPUT NSTATE=',I4,' EXCEEDS HAMILTONIAN DIMENSION',I5)", o.nguess, n);
        }
        abrt();
    }
    const int ng = o.nguess;
    // The vectors of the last CI step over the same list start the iterations (the next MCSCF
    // iteration); a file of fewer vectors than the starting count leaves the guess to start them.
    bool restart = false;
    int ierr = 0;
    if (!small && DETPAR.clobbr == 0) {
        const int unit = CIFILS.nft12;
        civec_open(unit);
        int32_t nvec = 0, nstored = 0;
        // A header that cannot be read counts as an empty file, which leads to the guess and not
        // to an abort.
        if (!civec_header(unit, nvec, nstored)) nvec = nstored = 0;
        if (nvec != 0 || nstored != 0) {
            if (nstored != n) {
                if (prt)
                    fwrite(iw,
                           "(1X,'ERROR, NUMBER OF VECTORS STORED=',I5,' NOT EQUAL TO NCI=',I5/1X,'(THIS MAY BE DUE TO "
                           "A GARBAGE -CIVECTR- FILE',' LEFT OVER FROM AN EARLIER RUN.)')",
                           nstored, n);
                abrt();
            }
            if (nvec >= ng) {
                std::fill(c, c + nd * o.mxxpan, 0.0);
                std::fill(s, s + nd * o.mxxpan, 0.0);
                // Spare vectors on the file are read as far as there are columns, but the
                // iterations start from the first ng only and later write over the others.
                for (int v = 0; v < std::min<int>(nvec, o.mxxpan); ++v)
                    if (!civec_read(unit, c + nd * v, nd)) {
                        if (prt) lwrite(iw, "UNEXPECTED END OF FILE ON UNIT", unit);
                        abrt();
                    }
                restart = true;
                if (prt) lwrite(iw, "INITIAL CI VECTORS READ FROM DISK");
            }
        }
        // The dskwrk flag is zero only during the rewind and is then put back, so later file calls
        // see the caller's setting.
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqrew(unit);
        PAR.dskwrk = dsk;
    }
    if (!restart) {
        std::vector<char> taken(static_cast<size_t>(n), 0);
        std::vector<int> chosen;
        // Each turn takes the untaken determinant of lowest diagonal with its whole family. The
        // first family that does not fit ends the search, even if a smaller one further up would
        // fit: with a limit of 10, 8 chosen and a next family of 3, the guess stays at 8.
        // Splitting a family would spoil the spin of the guess vectors.
        while (int(chosen.size()) < limit) {
            int best = -1;
            for (int k = 0; k < n; ++k)
                if (!taken[size_t(k)] && diag[size_t(k)] < 100.0 && (best < 0 || diag[size_t(k)] < diag[size_t(best)]))
                    best = k;
            if (best < 0) break;
            const std::vector<int> fam = family(l, best);
            if (int(chosen.size() + fam.size()) > limit) break;
            for (int m : fam) taken[size_t(m)] = 1, chosen.push_back(m);
        }
        const int nh = int(chosen.size());
        std::vector<double> hp(static_cast<size_t>(nh) * (nh + 1) / 2), vec(static_cast<size_t>(nh) * nh),
            wrk(8 * static_cast<size_t>(std::max(nh, 1))), ev(static_cast<size_t>(nh));
        std::vector<int> iwrk(static_cast<size_t>(std::max(nh, 1)));
        std::vector<int32_t> si(static_cast<size_t>(na + nb) + 1), sj(static_cast<size_t>(na + nb) + 1);
        // The matrix is packed by rows of its lower triangle, element (i,j) at i(i+1)/2+j, so
        // (2,1) is number 4. Each scratch array holds the alpha string first and the beta string
        // na places later.
        for (int i = 0, q = 0; i < nh; ++i) {
            decode(l.alpha[chosen[size_t(i)]], na, nact, l.table, si.data());
            decode(l.beta[chosen[size_t(i)]], nb, nact, l.table, si.data() + na);
            for (int j = 0; j <= i; ++j) {
                decode(l.alpha[chosen[size_t(j)]], na, nact, l.table, sj.data());
                decode(l.beta[chosen[size_t(j)]], nb, nact, l.table, sj.data() + na);
                int kind = 0, pair = 0, sign = 0;
                helem(h1, h2, nact, na, nb, si.data(), si.data() + na, sj.data(), sj.data() + na, 0, i, j, nullptr,
                      hp[size_t(q++)], kind, pair, sign);
            }
        }
        evvrsp(iw, nh, std::min(nh, ng), nh * (nh + 1) / 2, nh, hp.data(), wrk.data(), iwrk.data(), ev.data(),
               vec.data(), 0, ierr);
        if (ierr != 0) {
            if (prt) lwrite(iw, "ERROR IN SMALL DIAGONALIZATION", "IERR = ", ierr);
            return 0;
        }
        std::fill(c, c + nd * o.mxxpan, 0.0);
        std::fill(s, s + nd * o.mxxpan, 0.0);
        // Row i of the small eigenvectors belongs to list position chosen[i]; determinants outside
        // the guess keep the zeros just filled in.
        for (int k = 0; k < ng; ++k)
            for (int i = 0; i < nh; ++i) c[chosen[size_t(i)] + nd * k] = vec[size_t(i) + size_t(nh) * k];
        for (int k = 0; k < std::min(nh, o.nhgss); ++k) eig[k] = ev[size_t(k)];
    }
    int notconv = 0;
    const int npass = std::min(n, 200);
    // No iterations follow when the guess was allowed the whole list; eig and c already hold the
    // results and the spins are all that is added.
    if (small) {
        gspindet(l, c, o.nstate, npass, spin);
        return 0;
    }

    // Davidson iterations.
    std::vector<int32_t> sgn(static_cast<size_t>(o.mxxpan), 1);
    // Spin of each root as an integer. It is filled and used only when na equals nb, where its
    // parity fixes the sign a vector takes when its alpha and beta strings are exchanged.
    std::vector<int> spint(static_cast<size_t>(ng), 0);
    // Fills columns first to first+count-1 of s from the same columns of c. The entries of roots
    // say which root each column was made for, so that its spin gives the sign: spins 0 and 2 give
    // +1, spin 1 gives -1.
    auto sigma = [&](int first, int count, const std::vector<int>& roots) {
        if (na == nb) {
            for (int v = 0; v < count; ++v) sgn[size_t(v)] = spint[size_t(roots[size_t(v)])] % 2 ? -1 : 1;
            grinab0(h1, h2, l, c + nd * first, s + nd * first, count, diag.data(), sgn.data());
        } else {
            grinab(h1, h2, l, c + nd * first, s + nd * first, count, diag.data());
        }
    };
    std::vector<int> all(static_cast<size_t>(ng));
    for (int k = 0; k < ng; ++k) all[size_t(k)] = k;
    if (na == nb) {
        std::vector<double> sp(static_cast<size_t>(ng));
        gspindet(l, c, ng, npass, sp.data());
        // Adding 0.3 before truncation absorbs small errors in the computed spin: 0.98 becomes 1
        // and 0.02 becomes 0.
        for (int k = 0; k < ng; ++k) spint[size_t(k)] = int(sp[size_t(k)] + 0.3);
    }
    sigma(0, ng, all);
    auto dot = [&](const double* x, const double* y) {
        double t = 0;
        for (int64_t k = 0; k < nd; ++k) t += x[k] * y[k];
        return t;
    };
    // These expectation values replace the guess energies, and after a restart from file they are
    // the first energies available.
    for (int k = 0; k < ng; ++k) eig[k] = dot(c + nd * k, s + nd * k);
    // The basis is the first m columns of c and s. The total starts at -1 so that the first pass,
    // which only tests the starting vectors, counts as iteration 0.
    int m = ng, total = -1;
    const int mx = o.mxxpan;
    // Column k of y holds root k in terms of the basis columns, with leading dimension mx whatever
    // m is; yold holds the same for the previous pass.
    std::vector<double> y(static_cast<size_t>(mx) * mx, 0.0), yold(static_cast<size_t>(mx) * mx, 0.0);
    auto identity = [&] {
        std::fill(y.begin(), y.end(), 0.0), std::fill(yold.begin(), yold.end(), 0.0);
        // The step of mx+1 walks the diagonal: with mx 10, root 2 is at 22, which is row 2 of
        // column 2.
        for (int k = 0; k < ng; ++k) y[size_t(k) * (mx + 1)] = yold[size_t(k) * (mx + 1)] = 1.0;
    };
    identity();
    // Turns the first ng columns into the current eigenvectors and shrinks the basis to them.
    // Since s is linear in c, the same combination of its columns gives the new sigma vectors
    // without another product. The results go through t because every new column needs all the old
    // ones. The coefficients then have to restart as the identity, as they refer to the new basis.
    auto collapse = [&] {
        std::vector<double> t(static_cast<size_t>(nd) * ng);
        for (double* base : {c, s}) {
            std::fill(t.begin(), t.end(), 0.0);
            for (int k = 0; k < ng; ++k)
                for (int i = 0; i < m; ++i) {
                    const double w = y[size_t(i) + size_t(mx) * k];
                    for (int64_t q = 0; q < nd; ++q) t[size_t(q + nd * k)] += w * base[q + nd * i];
                }
            std::copy(t.begin(), t.end(), base);
        }
        m = ng;
        identity();
    };
    // The 0-based roots still to be converged. Entries leave as roots converge and may be
    // renumbered by the root following.
    std::vector<int> work;
    for (int r = 0; r < o.nstate; ++r) work.push_back(r);
    if (prt) fwrite(iw, "(/1X,'ITERATION',6X,'ENERGY',11X,'GRADIENT')");
    while (!work.empty()) {
        int iter = 0;
        // Separate from the outer flag of the same name, this one means that a root has converged
        // and the basis must be collapsed before going on.
        bool restart = false;
        for (int pass = 0; pass <= o.itermx && !restart; ++pass) {
            ++total;
            // Each active root needs one free column. With mxxpan 10, 9 columns in use and 2
            // active roots, 11 would be needed, so the basis shrinks first. For this to help, ng
            // plus the active roots must fit in mxxpan.
            if (m + int(work.size()) > mx) collapse();
            std::vector<double> norms;
            for (size_t j = 0; j < work.size(); ++j) {
                const int r = work[j];
                // The residual is built straight in the next free column of c, where it later
                // becomes the new basis vector. It does not belong to the basis until m is raised.
                double* res = c + nd * (m + int(j));
                std::fill(res, res + nd, 0.0);
                for (int i = 0; i < m; ++i) {
                    const double w = y[size_t(i) + size_t(mx) * r];
                    for (int64_t q = 0; q < nd; ++q) res[q] += (s[q + nd * i] - eig[r] * c[q + nd * i]) * w;
                }
                norms.push_back(std::sqrt(dot(res, res)));
                if (prt) fwrite(iw, "(I5,F20.10,F15.8)", iter, o.econst + eig[r], norms.back());
            }
            if (prt && work.size() > 1) fwrite(iw, "(1X)");
            if (iter == o.itermx) {
                // Until the collapse c holds basis vectors, not the states, so it must come before
                // gspindet and before returning to the caller.
                collapse();
                if (PAR.maswrk) fwrite(iw, "(1X,'DETERMINANT GENERAL CI CONVERGED ONLY',I4,' ROOTS.')", work.back());
                gspindet(l, c, o.nstate, npass, spin);
                return 1;
            }
            std::vector<int> keep;
            std::vector<size_t> slots;
            for (size_t j = 0; j < work.size(); ++j)
                if (norms[j] <= o.cvgtol) {
                    if (prt)
                        fwrite(iw, "(/1X,'CONVERGED STATE',I5,' ENERGY=',F20.10,' IN',I5,' ITERS'/)", work[j] + 1,
                               o.econst + eig[work[j]], total);
                } else {
                    keep.push_back(work[j]), slots.push_back(j);
                }
            // Once a root converges the pass ends without growing the basis. The remaining roots
            // start again from the collapsed vectors with a fresh allowance of itermx iterations,
            // while total runs on.
            if (keep.size() < work.size()) {
                work = keep;
                restart = true;
                break;
            }
            // Precondition, symmetrise, orthonormalise.
            const int nnew = int(work.size());
            for (int j = 0; j < nnew; ++j) {
                const int r = work[size_t(j)];
                double* res = c + nd * (m + j);
                for (int64_t q = 0; q < nd; ++q) {
                    const double den = eig[r] - diag[size_t(q)];
                    // A residual component on a determinant whose diagonal equals the root's energy
                    // would divide by zero.
                    res[q] = std::fabs(den) > 1e-8 ? res[q] / den : res[q] / std::copysign(1e-8, den);
                }
                // The sigma routine for na equal to nb is told the exchange sign, so the new
                // vector must have exactly that symmetry. Component p, the exchange partner of k,
                // is set from k: with odd spin, 0.2 at k gives -0.2 at p. A determinant with equal
                // strings is its own partner and must vanish for odd spin.
                if (na == nb) {
                    const double sg = spint[size_t(r)] % 2 ? -1.0 : 1.0;
                    for (int k = 0; k < n; ++k) {
                        const int p = l.bmi[k] - 1;
                        if (l.alpha[k] != l.beta[k] && p >= k) res[p] = sg * res[k];
                        if (l.alpha[k] == l.beta[k] && sg < 0) res[k] = 0.0;
                    }
                }
                // The range covers the old basis and the new vectors already finished in this
                // pass. Each overlap is taken with the already reduced vector, and the normalising
                // follows last.
                for (int i = 0; i < m + j; ++i) {
                    const double t = dot(c + nd * i, res);
                    for (int64_t q = 0; q < nd; ++q) res[q] -= t * c[q + nd * i];
                }
                const double nr = std::sqrt(dot(res, res));
                for (int64_t q = 0; q < nd; ++q) res[q] /= nr;
            }
            // Only the new columns need a product. It has to come before m is raised, because m is
            // still the position of the first of them.
            sigma(m, nnew, work);
            m += nnew;
            std::vector<double> sp(static_cast<size_t>(m) * (m + 1) / 2), vv(static_cast<size_t>(m) * m),
                w8(8 * static_cast<size_t>(m)), e(static_cast<size_t>(m));
            std::vector<int> iw2(static_cast<size_t>(m));
            // The Hamiltonian in the orthonormal basis is symmetric, so one dot product serves
            // each pair; 3 columns need 6.
            for (int i = 0, q = 0; i < m; ++i)
                for (int j = 0; j <= i; ++j) sp[size_t(q++)] = dot(c + nd * j, s + nd * i);
            evvrsp(iw, m, m, m * (m + 1) / 2, m, sp.data(), w8.data(), iw2.data(), e.data(), vv.data(), 0, ierr);
            if (ierr != 0) {
                if (PAR.maswrk) lwrite(iw, "ERROR IN SMALL DIAGONALIZATION", ierr);
                return notconv;
            }
            // The eigenvectors arrive with leading dimension m and are spread to mx. All m values
            // go to eig, so that array needs room for mxxpan entries and not just nstate.
            for (int k = 0; k < m; ++k) {
                eig[k] = e[size_t(k)];
                for (int i = 0; i < m; ++i) y[size_t(i) + size_t(mx) * k] = vv[size_t(i) + size_t(m) * k];
            }
            // Root following by overlap with the previous eigenvectors.
            std::vector<char> used(static_cast<size_t>(ng), 0);
            // As the basis is orthonormal, overlaps of coefficient columns equal overlaps of the
            // full vectors. The new columns are left out because the old roots had no part in
            // them. The magnitude is compared since the sign of an eigenvector is arbitrary:
            // overlaps 0.2 and -0.95 select the second. The used flags stop two active roots from
            // following the same vector, and r is a reference so work itself is updated.
            for (int& r : work) {
                int best = -1;
                double ov = -1;
                for (int t = 0; t < ng; ++t) {
                    if (used[size_t(t)]) continue;
                    double x = 0;
                    for (int i = 0; i < m - nnew; ++i)
                        x += yold[size_t(i) + size_t(mx) * r] * y[size_t(i) + size_t(mx) * t];
                    if (std::fabs(x) > ov) ov = std::fabs(x), best = t;
                }
                if (best >= 0 && best != r) {
                    if (PAR.maswrk) fwrite(iw, "(1X,'STATE ',I3,' IS NOW ',I3)", r + 1, best + 1);
                    r = best;
                }
                if (best >= 0) used[size_t(best)] = 1;
            }
            // Each eigenvector keeps the spin of the previous one it overlaps most.
            if (na == nb) {
                // A separate array is needed because several eigenvectors may look up the same old
                // spin, and spint must stay in the old order until all have done so.
                std::vector<int> next(static_cast<size_t>(ng));
                for (int t = 0; t < ng; ++t) {
                    int best = 0;
                    double ov = -1;
                    for (int u = 0; u < ng; ++u) {
                        double x = 0;
                        for (int i = 0; i < m - nnew; ++i)
                            x += yold[size_t(i) + size_t(mx) * u] * y[size_t(i) + size_t(mx) * t];
                        if (std::fabs(x) > ov) ov = std::fabs(x), best = u;
                    }
                    next[size_t(t)] = spint[size_t(best)];
                }
                spint = next;
            }
            // This must wait until both overlap searches are done, as they compare the old
            // coefficients with the new.
            yold = y;
            ++iter;
        }
        if (restart) collapse();
    }
    if (prt) lwrite(iw, "ALL STATES CONVERGED.");
    collapse();
    gspindet(l, c, o.nstate, npass, spin);
    return notconv;
}

}  // namespace korvid
