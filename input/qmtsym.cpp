// The orthonormal symmetry-orbital basis Q (canonical orthonormalisation irrep by irrep in the
// SALC basis, near-dependent combinations dropped) and the symmetry-blocked eigensolver.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/orthog.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

bool complex_group() { return SYMFLG.complex == "COMPLEX"; }

// Eigenpairs of the n x n diagonal block starting at (o, o) of a packed matrix of order m.
// Vectors go to columns o..o+n-1 of v (leading dimension ldv), rows 0..n-1.
bool block_diag(const double* hp, int o, int n, double* v, int ldv, double* e) {
    std::vector<double> a(size_t(n) * (n + 1) / 2), wrk(8 * size_t(n)), vec(size_t(n) * n);
    std::vector<int> iwrk(n);
    size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const size_t gi = size_t(o + i), gj = size_t(o + j);
            a[k++] = hp[gi * (gi + 1) / 2 + gj];
        }
    int ierr = 0;
    gldiag(n, n, n, a.data(), wrk.data(), e + o, vec.data(), ierr, iwrk.data());
    if (ierr != 0) return false;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) v[i + size_t(ldv) * (o + j)] = vec[i + size_t(n) * j];
    return true;
}

// Fills the partners of degenerate irreps and moves every block to its rows. counts/dims/tdims
// describe the blocks; alternating: the complex partners alternate row by row (orthonormal
// basis) instead of forming two halves (SALC basis).
void partners_and_rows(double* v, double* e, int ldv, const int* counts, const int* dims, const int* tdims, int nirr,
                       bool alternating) {
    int o = 0;
    for (int r = 1; r <= nirr; ++r) {
        const int n = counts[r], d = dims[r];
        if (n > 0 && complex_group() && tdims[r] == 2 && d == 1) {
            for (int c = 0; c + 1 < n; c += 2) {
                double* first = v + size_t(ldv) * (o + c);
                double* second = v + size_t(ldv) * (o + c + 1);
                if (alternating) {
                    for (int i = 0; i + 1 < n; i += 2) second[i] = -first[i + 1], second[i + 1] = first[i];
                } else {
                    const int h = n / 2;
                    for (int i = 0; i < h; ++i) second[i + h] = first[i], second[i] = -first[i + h];
                }
            }
        } else if (n > 0 && d > 1) {
            for (int p = 2; p <= d; ++p)
                for (int j = 0; j < n; ++j) {
                    e[o + (p - 1) * n + j] = e[o + j];
                    for (int i = 0; i < n; ++i)
                        v[i + size_t(ldv) * (o + (p - 1) * n + j)] = v[i + size_t(ldv) * (o + j)];
                }
        }
        o += n * d;
    }
    // Rows: block b (one per irrep partner) moves from local rows 0..n-1 to rows off..off+n-1.
    o = 0;
    for (int r = 1; r <= nirr; ++r)
        for (int p = 1; p <= dims[r]; ++p) {
            const int n = counts[r];
            for (int j = 0; j < n; ++j) {
                double* col = v + size_t(ldv) * (o + j);
                for (int i = n - 1; i >= 0; --i) {
                    const double x = col[i];
                    col[i] = 0.0;
                    col[o + i] = x;
                }
            }
            o += n;
        }
}

bool dictionary_open() { return DAIOLN.irecrd > 0; }

// Whether each of the m columns of u (n rows) holds a single nonzero, +1 or -1, each in a row of
// its own: its row in row, its sign in sign[0..m).
bool unit_columns(const double* u, int n, int m, std::vector<int>& row, std::vector<double>& sign) {
    row.assign(m, -1);
    std::vector<char> taken(n, 0);
    for (int j = 0; j < m; ++j) {
        const double* c = u + size_t(j) * n;
        for (int i = 0; i < n; ++i) {
            if (c[i] == 0) continue;
            if ((c[i] != 1.0 && c[i] != -1.0) || row[j] >= 0 || taken[i]) return false;
            row[j] = i;
            sign[j] = c[i];
            taken[i] = 1;
        }
        if (row[j] < 0) return false;
    }
    return true;
}

}  // namespace

void qmtsym(const double* s, double* h, double* q, double* e, double* /*wrk*/, int* /*iwrk*/, int& nqmt, int l0,
            int /*l1*/, int l2, int print) {
    const bool master = PAR.maswrk != 0;
    if (CTLOPT.noso != 0) {
        std::vector<double> wrk(8 * size_t(l0));
        std::vector<int> iwrk(l0);
        qmatrx(s, q, e, wrk.data(), iwrk.data(), nqmt, l0, l0, print != 0);
        INFOA.nqmt = nqmt;
        return;
    }
    const int m = SYMBLK.nsalc, nirr = SYMBLK.nirred;
    const double qmttol = CTLOPT.qmttol;
    std::vector<double> u(static_cast<size_t>(l2));
    if (dictionary_open())
        daread(IOFILE.idaf, IOFILE.dir(), u.data(), l2, 44, 0);
    else
        u = salc_matrix();
    // H = U^T S U over the M SALCs, packed.
    std::vector<double> sq(size_t(l0) * l0), w(size_t(std::max(m, 1)) * std::max(m, 1));
    for (int i = 0; i < l0; ++i)
        for (int j = 0; j <= i; ++j) sq[i + size_t(l0) * j] = sq[j + size_t(l0) * i] = s[size_t(i) * (i + 1) / 2 + j];
    std::vector<int> row;
    std::vector<double> sign(std::max(m, 1));
    const bool unit = m > 0 && unit_columns(u.data(), l0, m, row, sign);
    if (unit) {
        // Every SALC is one function, signed (no symmetry, or a molecule without equivalent
        // atoms): the products only pick and negate elements, so they are taken directly. A
        // zero comes out +0, as from the sums of the products.
        for (int b = 0; b < m; ++b)
            for (int a = 0; a < m; ++a) {
                const double x = sign[a] * sign[b] * sq[size_t(row[a]) + size_t(l0) * row[b]];
                w[a + size_t(m) * b] = x == 0 ? 0.0 : x;
            }
    } else if (m > 0) {
        const double one = 1.0, zero = 0.0;
        std::vector<double> su(size_t(l0) * m);
        dgemm_("N", "N", &l0, &m, &l0, &one, sq.data(), &l0, u.data(), &l0, &zero, su.data(), &l0);
        dgemm_("T", "N", &m, &m, &l0, &one, u.data(), &l0, su.data(), &l0, &zero, w.data(), &m);
    }
    for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) h[size_t(i) * (i + 1) / 2 + j] = w[i + size_t(m) * j];
    std::fill(q, q + l2, 0.0);
    std::fill(e, e + l0, 0.0);
    for (int r = 1; r <= MXIRP; ++r) {
        SYMQMT.label[r] = SYMREP.label[r];
        SYMQMT.count[r] = SYMREP.ipa[r];
        SYMQMT.dim[r] = SYMREP.dim[r];
        SYMQMT.tdim[r] = SYMREP.tdim[r];
    }
    int o = 0;
    for (int r = 1; r <= nirr; ++r) {
        const int n = SYMREP.ipa[r];
        if (n > 0 && !block_diag(h, o, n, q, l0, e)) {
            if (master) lwrite(6, "FAILURE IN -QMTSYM-, IRP=", r);
            abrt();
        }
        o += n * SYMREP.dim[r];
    }
    partners_and_rows(q, e, l0, SYMREP.ipa.data(), SYMREP.dim.data(), SYMREP.tdim.data(), nirr, false);

    o = 0;
    for (int r = 1; r <= nirr; ++r) {
        const int n = SYMREP.ipa[r];
        for (int j = 0; j < n; ++j) {
            if (e[o + j] >= qmttol) continue;
            --SYMQMT.count[r];
            if (print && master) {
                fwrite(6,
                       "(' -- IN -QMTSYM- ELIMINATED VECTOR = ',I3,' IN -IRREP- = ',I2,' WITH LABEL = ',A4,' AND E = "
                       "',E15.8)",
                       j + 1, r, std::string(SYMREP.label[r].sv()), e[o + j]);
                std::string line;
                for (int i = 0; i < m; ++i) {
                    line += fformat("(I5,1X,F9.4)", {i + 1, q[i + size_t(l0) * (o + j)]});
                    if ((i + 1) % 8 == 0 || i == m - 1) fwrite(6, "(A)", line), line.clear();
                }
            }
        }
        o += n * SYMREP.dim[r];
    }
    double smallest = m > 0 ? e[0] : 0.0;
    int below5 = 0, dropped = 0, kept = 0;
    std::vector<double> scale(l0, 0.0);
    for (int c = 0; c < m; ++c) {
        smallest = std::min(smallest, e[c]);
        if (e[c] < 1.0e-5) ++below5;
        if (e[c] < qmttol) {
            ++dropped;
            continue;
        }
        if (kept != c) std::copy(q + size_t(l0) * c, q + size_t(l0) * (c + 1), q + size_t(l0) * kept);
        scale[kept++] = 1.0 / std::sqrt(e[c]);
    }
    nqmt = m - dropped;
    INFOA.nqmt = nqmt;
    // The overlap matrix of normalised functions has its eigenvalues between 0 and its order, and
    // a symmetry-adapted combination (unnormalised, at most one image per operation) can multiply
    // that by the group's order squared; one far outside means broken integrals (coordinates
    // beyond any molecule, a corrupt basis), and the SCF would go on with numbers that mean nothing.
    double largest = 0;
    bool finite = true;
    for (int c = 0; c < m; ++c) {
        largest = std::max(largest, e[c]);
        finite = finite && std::isfinite(e[c]);
    }
    if (!finite || smallest < -1.0e-3 || largest > double(std::max(m, l0)) * SYMTRY.nt * SYMTRY.nt + 1.0e-3) {
        if (master)
            fwrite(6,
                   "(/,1X,'*** ERROR *** THE OVERLAP MATRIX HAS EIGENVALUES FROM',1P,E12.4,' TO',E12.4,',',/,1X,"
                   "'WHICH NO SET OF',I6,' NORMALISED BASIS FUNCTIONS CAN HAVE.',/,1X,'CHECK THE COORDINATES IN "
                   "$DATA AND THE BASIS SET.')",
                   smallest, largest, m);
        abrt();
    }
    const int need = std::max(INFOA.na, INFOA.nb);
    if (nqmt < need) {
        if (master)
            fwrite(6,
                   "(/,1X,'*** ERROR *** THE BASIS KEEPS',I6,' LINEARLY INDEPENDENT ORBITALS,',' FEWER THAN THE',I6,"
                   "' OCCUPIED ONES.')",
                   nqmt, need);
        abrt();
    }
    const int between = below5 - dropped;
    if (master) {
        auto paragraph = [&] {
            fwrite(6,
                   "(/,1X,'THE INPUT BASIS SET CONTAINS APPROXIMATE LINEAR DEPENDENCE.',/,1X,'THE SMALLEST EIGENVALUE "
                   "OF THE OVERLAP MATRIX IS',1P,E15.6,/,1X,'THERE ARE',I5,' EIGENVALUES LESS THAN QMTTOL=',1P,E10.2,/,"
                   "1X,'EIGENVECTORS BELOW -QMTTOL- ARE DROPPED FROM THE MO SPACE,',/,1X,'IN ORDER TO ELIMINATE THE "
                   "APPROXIMATE LINEAR DEPENDENCE.')",
                   smallest, dropped, qmttol);
        };
        if (OUTPUT.nprint == -5) {
            if (dropped > 0) paragraph();
        } else {
            if (nqmt < l0) {
                fwrite(6,
                       "(/,1X,'STATISTICS FOR GENERATION OF SYMMETRY ORBITAL',' -Q- MATRIX',/,1X,'NUMBER OF CARTESIAN "
                       "ATOMIC ORBITALS=     ',I6,/,1X,'NUMBER OF SPHERICAL CONTAMINANTS DROPPED=',I6,/,1X,'NUMBER OF "
                       "LINEARLY DEPENDENT MOS DROPPED=',I6)",
                       l0, l0 - m, dropped);
                fwrite(6, "(1X,'TOTAL NUMBER OF MOS IN VARIATION SPACE=  ',I6)", nqmt);
            }
            if (dropped > 0) {
                paragraph();
                fwrite(
                    6,
                    "(/,1X,'THIS WILL MOST LIKELY CHANGE THE ENERGY ON THE',' ORDER OF TENS OF MICROHARTREES,',/,1X,"
                    "'DEPENDING ON THE NUMBER OF ORBITALS REMOVED.  THE',' VALUE OF QMTTOL CAN BE ',/,1X,'CHANGED IN "
                    "$CONTRL: JOBS WITH EIGENVALUES BELOW',' 1.0E-07 PROBABLY WON''T',/,1X,'CONVERGE.  EIGENVALUES "
                    "BETWEEN 1.0E-07 AND 1.0E-06',' MAY REQUIRE LOOSENING OF',/,1X,'THE DENSITY CRITERION (CONV IN "
                    "$SCF), MORE ACCURATE',' INTEGRAL EVALUATION',/,1X,'(ICUT=11 IN $CONTRL), MORE ACCURATE DIRECT "
                    "SCF FOCK',' MATRIX',/,1X,'CONSTRUCTION (FDIFF=.FALSE. IN $SCF), OR CHANGING THE',' SCF "
                    "CONVERGER',/,1X,'(DIIS=.TRUE. IN $SCF).')");
            }
            if (between > 0)
                fwrite(
                    6,
                    "(/,20X,'* * * * * WARNING * * * * *',/,1X,'POSSIBLE LINEAR DEPENDENCE PROBLEMS DETECTED,',1X,"
                    "'INPUT QMTTOL=',1P,E8.1,',',/,1X,'WITH',I6,' OVERLAP',' EIGENVALUES LYING BETWEEN',1P,E8.1,' AND "
                    "QMTTOL.',/,1X,'IF YOU EXPERIENCE SCF CONVERGENCE DIFFICULTIES WITH THE',' DENSITY ALMOST "
                    "BUT',/,1X,'NOT QUITE CONVERGED, YOU',' MAY NEED TO LOOSEN -QMTTOL- BY A FACTOR 5 TO 10.')",
                    qmttol, between, 1.0e-5);
        }
    }
    for (int j = 0; j < nqmt; ++j) {
        e[j] = scale[j];
        for (int i = 0; i < l0; ++i) q[i + size_t(l0) * j] *= scale[j];
    }
    for (int j = nqmt; j < m; ++j) std::fill(q + size_t(l0) * j, q + size_t(l0) * (j + 1), 0.0);
    // Q := U Q: with one signed function to a SALC, row row(k) of the product is row k of Q
    // signed, the other rows zero (+0, as from the sums of the products).
    if (nqmt > 0 && unit) {
        std::vector<double> uq(size_t(l0) * nqmt, 0.0);
        for (int j = 0; j < nqmt; ++j)
            for (int k = 0; k < m; ++k) {
                const double x = sign[k] * q[k + size_t(l0) * j];
                uq[row[k] + size_t(l0) * j] = x == 0 ? 0.0 : x;
            }
        std::copy(uq.begin(), uq.end(), q);
    } else if (nqmt > 0) {
        const double one = 1.0, zero = 0.0;
        std::vector<double> uq(size_t(l0) * nqmt);
        dgemm_("N", "N", &l0, &nqmt, &m, &one, u.data(), &l0, q, &l0, &zero, uq.data(), &l0);
        std::copy(uq.begin(), uq.end(), q);
    }
}

void symdia(double* h, double* v, double* e, double* wrk, int* iwrk, int n, int /*l1*/, int ldv) {
    const bool master = PAR.maswrk != 0;
    if (CTLOPT.noso != 0) {
        int ierr = 0;
        std::vector<double> w(8 * size_t(n));
        std::vector<int> iw(n);
        gldiag(ldv, n, n, h, w.data(), e, v, ierr, iw.data());
        if (ierr != 0) {
            if (master) lwrite(6, "FAILURE IN -SYMDIA-, IRP=", 1);
            abrt();
        }
        return;
    }
    (void)wrk, (void)iwrk;
    const int nirr = SYMBLK.nirred;
    for (int j = 0; j < n; ++j) std::fill(v + size_t(ldv) * j, v + size_t(ldv) * j + n, 0.0);
    std::fill(e, e + n, 0.0);
    int o = 0;
    for (int r = 1; r <= nirr; ++r) {
        const int c = SYMQMT.count[r];
        if (c > 0 && !block_diag(h, o, c, v, ldv, e)) {
            if (master) lwrite(6, "FAILURE IN -SYMDIA-, IRP=", r);
            abrt();
        }
        o += c * SYMQMT.dim[r];
    }
    if (nirr > 1) {
        partners_and_rows(v, e, ldv, SYMQMT.count.data(), SYMQMT.dim.data(), SYMQMT.tdim.data(), nirr, true);
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (e[j] < e[i]) {
                    std::swap(e[i], e[j]);
                    std::swap_ranges(v + size_t(ldv) * i, v + size_t(ldv) * i + n, v + size_t(ldv) * j);
                }
    }
}

}  // namespace korvid
