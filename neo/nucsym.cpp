// Nuclear orbitals by point-group symmetry (SYMNUC): symmetry-adapted combinations of the nuclear
// basis, an orthonormal nuclear space built one representation at a time, nuclear Fock matrices
// diagonalised block by block, and the symmetry labels of the printed nuclear orbitals.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/symmetry.h"
#include "neo/neo_internal.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
// One-based index into a packed lower triangle, the same for (i, j) and (j, i): tri(3, 2) = 3 + 2
// = 5 = tri(2, 3). Zero-based arrays are therefore read at tri(i, j) - 1.
int64_t tri(int i, int j) { return i >= j ? int64_t(i) * (i - 1) / 2 + j : int64_t(j) * (j - 1) / 2 + i; }
// Cartesian components by shell type, s = 1 up to g = 5. Slot 0 is a filler so that the type
// indexes directly.
constexpr int NCMP[6] = {0, 1, 3, 6, 10, 15};

// Component matrix of shell type t under operation g: O_g phi_n = sum_m T(m, n) phi'_m.
double rmat(int t, int g, int m, int n) {
    // The tables hold one square block per operation, column after column, with one-based m, n and
    // g. The strides 3, 6, 10 and 15 must agree with NCMP.
    switch (t) {
        case 1: return 1.0;
        case 2: return SYMSPD.ptr[(m - 1) + 3 * (n - 1) + 9 * (g - 1)];
        case 3: return SYMSPD.dtr[(m - 1) + 6 * (n - 1) + 36 * (g - 1)];
        case 4: return SYMSPD.ftr[(m - 1) + 10 * (n - 1) + 100 * (g - 1)];
        default: return SYMSPD.gtr[(m - 1) + 15 * (n - 1) + 225 * (g - 1)];
    }
}
// Eigenpairs of the symmetric n x n a (vectors into a, ascending values into w); LAPACK's info.
int evdsyd_square(int n, double* a, double* w) {
    int info = 0, lwork = -1;
    double q = 0;
    // With lwork = -1 LAPACK only reports the best workspace size in q and leaves a and w
    // uncomputed, so the call has to be made twice.
    dsyev_("V", "U", &n, a, &n, w, &q, &lwork, &info);
    lwork = std::max(1, int(q));
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("V", "U", &n, a, &n, w, work.data(), &lwork, &info);
    return info;
}
// Element (i, j) of the matrix of representation r for operation g.
double dmat(int r, int g, int i, int j) {
    // The d x d elements of a representation lie row after row from symrep_first(r): for d = 2,
    // element (2, 1) sits at offset 2.
    const int d = SYMREP.dim[r];
    return SOSYM.repmat(g, symrep_first(r) + (i - 1) * d + (j - 1));
}

// The operations on the nuclear basis: R_g (n x n, column-major), from the images of the nuclear
// shells and the Cartesian component matrices.
std::vector<double> operation_matrix(int g) {
    const int n = NUCMOI.nnucbf;
    std::vector<double> r(size_t(n) * n, 0.0);
    // Nuclear shells follow the electronic ones in the shared shell tables, so the loop starts
    // after nshell.
    for (int sh = NSHEL.nshell + 1; sh <= NEOSHL.nshtot; ++sh) {
        const int im = SYMSHL.mapshl[sh][g];
        // A type 2 shell whose first component is 1 carries s and p together. It is handled as two
        // parts, types 1 and 2, because each has its own component matrix; the p part starts one
        // function later.
        const bool lsh = NSHEL.ktype[sh] == 2 && NSHEL.kmin[sh] == 1;
        const int parts = lsh ? 2 : 1;
        for (int part = 0; part < parts; ++part) {
            const int t = lsh ? part + 1 : std::min(NSHEL.ktype[sh], 5);
            const int off = lsh && part == 1 ? 1 : 0;
            const int f0 = NSHEL.kloc[sh] + off, f1 = NSHEL.kloc[im] + off;
            // Column f0 + c is the function acted on and row f1 + m is a component on the image
            // shell. Both kloc and the component count from one, hence the -2: kloc = 5 with m = 1
            // gives row 4. Everything outside the image shell's rows stays zero.
            for (int c = 1; c <= NCMP[t]; ++c)
                for (int m = 1; m <= NCMP[t]; ++m)
                    r[size_t(f1 + m - 2) + size_t(n) * (f0 + c - 2)] = rmat(t, g, m, c);
        }
    }
    return r;
}

}  // namespace

// One object for the whole program. neosym fills the symmetry functions, nuqsym adds kept and
// nqmt, and the diagonalisation and labelling read them, so the calls must come in that order.
NucSym& nuclear_symmetry() {
    static NucSym s;
    return s;
}

void neosym() {
    NucSym& ns = nuclear_symmetry();
    // Resetting first keeps the appending push_back calls below from adding to the lists of an
    // earlier call.
    ns = NucSym{};
    if (!SYMNEO.symnuc) return;
    const int n = NUCMOI.nnucbf, nt = SYMTRY.nt, iw = IOFILE.iw;
    // The NEO input admits Abelian groups only: every representation is real and one-dimensional
    // there, but the partners are built for any dimension.
    const int nirr = nt > 1 ? SYMBLK.nirred : 1;
    ns.on = true;
    ns.nirr = nirr;
    ns.salc.assign(size_t(n) * n, 0.0);
    if (nt == 1) {
        ns.label = {Lab4("A")};
        ns.count = {n};
        ns.dim = {1};
        // Without symmetry the combinations are the basis functions themselves. The step n + 1
        // walks the diagonal: for n = 3 the elements 0, 4 and 8.
        for (int i = 0; i < n; ++i) ns.salc[size_t(i) * (n + 1)] = 1.0;
    } else {
        // Slot 0 stays empty so that operations keep their one-based numbers. The matrices are
        // built once because each representation sums over all of them.
        std::vector<std::vector<double>> r(size_t(nt) + 1);
        for (int g = 1; g <= nt; ++g) r[size_t(g)] = operation_matrix(g);
        int col = 0;
        for (int irp = 1; irp <= nirr; ++irp) {
            // tdim takes precedence when it is set; otherwise the dimension is dim. SYMREP counts
            // representations from one, while the lists in ns count from zero.
            const int d = SYMREP.tdim[irp] > 0 ? SYMREP.tdim[irp] : SYMREP.dim[irp];
            // P_i1 = d/NT sum_g D_i1(g) R_g carries a function of the first partner to partner i.
            auto projector = [&](int i) {
                std::vector<double> p(size_t(n) * n, 0.0);
                for (int g = 1; g <= nt; ++g) {
                    // For a group of two operations and a one-dimensional representation the
                    // weights are +1/2 and +1/2, or +1/2 and -1/2. Two functions exchanged by the
                    // second operation thus give their half sum or half difference.
                    const double x = double(d) / nt * dmat(irp, g, i, 1);
                    if (x == 0.0) continue;
                    for (size_t e = 0; e < p.size(); ++e) p[e] += x * r[size_t(g)][e];
                }
                return p;
            };
            const std::vector<double> p11 = projector(1);
            std::vector<std::vector<double>> first;
            // Each column of P_11 is the projection of one basis function. Gram-Schmidt keeps the
            // independent ones: for two exchanged functions both columns of the symmetric
            // projector are (1/2, 1/2), the first is kept as (0.707, 0.707) and the second
            // vanishes.
            for (int mu = 0; mu < n; ++mu) {
                std::vector<double> v(p11.begin() + size_t(mu) * n, p11.begin() + size_t(mu + 1) * n);
                // The second pass removes the overlap that rounding leaves after the first, which
                // matters when a column is nearly dependent on those already taken.
                for (int pass = 0; pass < 2; ++pass)
                    for (const auto& u : first) {
                        double o = 0;
                        for (int k = 0; k < n; ++k) o += u[size_t(k)] * v[size_t(k)];
                        for (int k = 0; k < n; ++k) v[size_t(k)] -= o * u[size_t(k)];
                    }
                double nrm = 0;
                for (double x : v) nrm += x * x;
                nrm = std::sqrt(nrm);
                // A column with almost nothing left is zero or repeats earlier ones; normalising
                // it would only magnify rounding noise.
                if (nrm < 1.0e-8) continue;
                for (double& x : v) x = std::fabs(x / nrm) < 1.0e-12 ? 0.0 : x / nrm;
                first.push_back(std::move(v));
            }
            // The count may be zero. The representation is still entered, so that label, count and
            // dim stay aligned with the index irp.
            const int cnt = int(first.size());
            ns.label.push_back(SYMREP.label[irp]);
            ns.count.push_back(cnt);
            ns.dim.push_back(d);
            // Columns are laid out by representation, then partner, then function: with two
            // functions and d = 2 the order is 11, 12, 21, 22 (partner, function). The block
            // offsets in nuqsym and nusymdia rest on this order.
            for (int i = 1; i <= d; ++i) {
                const std::vector<double> pi = i == 1 ? p11 : projector(i);
                for (int s = 0; s < cnt; ++s, ++col) {
                    if (col >= n) break;
                    for (int row = 0; row < n; ++row) {
                        double x = 0;
                        // Applying the projector to the same first-partner function yields its
                        // partner i, so function s of every partner transforms together. For i = 1
                        // the projector returns the function unchanged up to rounding.
                        for (int k = 0; k < n; ++k) x += pi[size_t(row) + size_t(n) * k] * first[size_t(s)][size_t(k)];
                        ns.salc[size_t(row) + size_t(n) * col] = std::fabs(x) < 1.0e-10 ? 0.0 : x;
                    }
                }
            }
        }
        // Fewer functions than n means the projections do not span the nuclear basis, and the run
        // stops because later steps treat salc as a full n x n transformation.
        if (col != n) {
            if (master())
                fwrite(iw, "(1X,'*** ERROR: THE NUCLEAR SYMMETRY FUNCTIONS NUMBER',I6,' FOR',I6,' NUCLEAR FUNCTIONS')", col, n);
            abrt();
        }
    }
    ns.nsalc = 0;
    for (int irp = 0; irp < nirr; ++irp) ns.nsalc += ns.count[size_t(irp)] * ns.dim[size_t(irp)];
    if (master()) {
        std::string line;
        // The printed number is the count per partner; a representation of dimension d holds d
        // times as many functions.
        for (int irp = 0; irp < nirr; ++irp) line += fformat("(1X,A4,I4)", {std::string(ns.label[size_t(irp)].sv()), ns.count[size_t(irp)]});
        fwrite(iw, "(/,5X,'DIMENSIONS OF THE NUCLEAR SYMMETRY SUBSPACES ARE',/,A)", line);
    }
}

// Takes the packed nuclear overlap s and fills q, n x n, with orthonormal symmetry-adapted
// columns. The return value is the number k of columns kept; columns from k on are zero.
int nuqsym(const double* s, double* q) {
    NucSym& ns = nuclear_symmetry();
    const int n = NUCMOI.nnucbf;
    // The combinations do not change between calls, so they go to the direct-access file only
    // once.
    if (!ns.written) {
        dawrit(IOFILE.idaf, IOFILE.dir(), ns.salc.data(), int64_t(n) * n, 452, 0);
        ns.written = true;
    }
    std::vector<double> sq(size_t(n) * n), t(size_t(n) * n), sc(size_t(n) * n);
    // dgemm needs the full square, so both triangles are filled from the packed one.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) sq[size_t(i - 1) + size_t(n) * (j - 1)] = s[tri(i, j) - 1];
    // S' = C^T S C.
    dgemm('N', 'N', n, n, n, sq.data(), n, ns.salc.data(), n, t.data(), n);
    dgemm('T', 'N', n, n, n, ns.salc.data(), n, t.data(), n, sc.data(), n);
    std::vector<double> v(size_t(n) * n, 0.0), e(size_t(n), 0.0);
    int off = 0;
    // The overlap commutes with the group operations, so it has no elements between
    // representations or between different partners. Only the first partner's block is
    // diagonalised, and the order of each problem is cnt instead of n.
    for (int irp = 0; irp < ns.nirr; ++irp) {
        const int cnt = ns.count[size_t(irp)], d = ns.dim[size_t(irp)];
        if (cnt > 0) {
            std::vector<double> a(size_t(cnt) * cnt), w(static_cast<size_t>(cnt));
            for (int j = 0; j < cnt; ++j)
                for (int i = 0; i < cnt; ++i) a[size_t(i) + size_t(cnt) * j] = sc[size_t(off + i) + size_t(n) * (off + j)];
            if (evdsyd_square(cnt, a.data(), w.data()) != 0) {
                if (master()) lwrite(IOFILE.iw, "FAILURE IN -QMTSYM-, IRP=", irp + 1);
                abrt();
            }
            // The same vectors for every partner, in its own rows.
            for (int g = 0; g < d; ++g) {
                const int o = off + g * cnt;
                for (int j = 0; j < cnt; ++j) {
                    e[size_t(o + j)] = w[size_t(j)];
                    for (int i = 0; i < cnt; ++i) v[size_t(o + i) + size_t(n) * (o + j)] = a[size_t(i) + size_t(cnt) * j];
                }
            }
        }
        off += cnt * d;
    }
    // Canonical orthonormalisation, dropping near-dependences below QMTOLN.
    const double tol = SYMNEO.qmtoln > 0 ? SYMNEO.qmtoln : 1.0e-10;
    // Only the first partner's eigenvalues are counted, since the other partners were given the
    // same ones. Thus kept, like count, is a number per partner.
    ns.kept = ns.count;
    off = 0;
    for (int irp = 0; irp < ns.nirr; ++irp) {
        const int cnt = ns.count[size_t(irp)];
        for (int i = 0; i < cnt; ++i)
            if (e[size_t(off + i)] < tol) --ns.kept[size_t(irp)];
        off += cnt * ns.dim[size_t(irp)];
    }
    int k = 0;
    double smallest = 1.0e9;
    std::vector<double> vk(size_t(n) * n, 0.0);
    // Surviving columns are closed up to the left without changing their order, so each partner
    // owns a run of kept[irp] columns in q. Scaling by 1/sqrt(e) gives unit norm in the overlap
    // metric: e = 0.25 gives a factor of 2.
    for (int j = 0; j < ns.nsalc; ++j) {
        smallest = std::min(smallest, e[size_t(j)]);
        if (e[size_t(j)] < tol) continue;
        const double sc1 = 1.0 / std::sqrt(e[size_t(j)]);
        for (int i = 0; i < n; ++i) vk[size_t(i) + size_t(n) * k] = v[size_t(i) + size_t(n) * j] * sc1;
        ++k;
    }
    // Here every partner counts, so one dependence in a representation of dimension 2 is reported
    // as two eigenvalues.
    const int dropped = ns.nsalc - k;
    if (master() && OUTPUT.nprint != -5 && dropped > 0)
        fwrite(IOFILE.iw,
               "(/,1X,'THE INPUT BASIS SET CONTAINS APPROXIMATE LINEAR DEPENDENCE.',/,1X,'THE SMALLEST EIGENVALUE OF "
               "THE OVERLAP MATRIX IS',1P,E15.6,/,1X,'THERE ARE',I5,' EIGENVALUES LESS THAN QMTTOL=',1P,E10.2,/,1X,"
               "'EIGENVECTORS BELOW -QMTTOL- ARE DROPPED FROM THE MO SPACE,',/,1X,'IN ORDER TO ELIMINATE THE "
               "APPROXIMATE LINEAR DEPENDENCE.')",
               smallest, dropped, tol);
    // Q = C V, from symmetry-adapted to nuclear-basis coordinates.
    dgemm('N', 'N', n, n, n, ns.salc.data(), n, vk.data(), n, q, n);
    for (size_t x = 0; x < size_t(n) * n; ++x)
        if (std::fabs(q[x]) < 1.0e-11) q[x] = 0.0;
    ns.nqmt = k;
    return k;
}

// fp is the packed Fock matrix over the columns of q, and l0 must be the number of columns nuqsym
// kept. The eigenvectors in v are in that same orthonormal basis, not in the nuclear basis.
void nusymdia(const double* fp, int l0, double* v, double* eig) {
    const NucSym& ns = nuclear_symmetry();
    std::fill(v, v + size_t(l0) * l0, 0.0);
    std::fill(eig, eig + l0, 0.0);
    int off = 0;
    for (int irp = 0; irp < ns.nirr; ++irp) {
        const int cnt = ns.kept[size_t(irp)], d = ns.dim[size_t(irp)];
        if (cnt > 0) {
            std::vector<double> a(size_t(cnt) * cnt), w(static_cast<size_t>(cnt));
            // Only the first partner's diagonal block is read; elements of fp that couple
            // representations are ignored, so the orbitals cannot mix symmetries.
            for (int j = 0; j < cnt; ++j)
                for (int i = 0; i < cnt; ++i) a[size_t(i) + size_t(cnt) * j] = fp[tri(off + i + 1, off + j + 1) - 1];
            if (evdsyd_square(cnt, a.data(), w.data()) != 0) {
                if (master()) lwrite(IOFILE.iw, "FAILURE IN -SYMDIA-, IRP=", irp + 1);
                abrt();
            }
            for (int g = 0; g < d; ++g) {
                const int o = off + g * cnt;
                for (int j = 0; j < cnt; ++j) {
                    eig[o + j] = w[size_t(j)];
                    for (int i = 0; i < cnt; ++i) v[size_t(o + i) + size_t(l0) * (o + j)] = a[size_t(i) + size_t(cnt) * j];
                }
            }
        }
        off += cnt * d;
    }
    // With a single representation LAPACK has already returned the values in ascending order.
    if (ns.nirr <= 1) return;
    // Each block is ascending but their sequence is not: blocks (1, 4) and (2, 3) must become 1,
    // 2, 3, 4. The vector columns move with their values, after which an orbital's position no
    // longer tells its representation.
    for (int i = 0; i < l0 - 1; ++i)
        for (int j = i + 1; j < l0; ++j)
            if (eig[i] > eig[j]) {
                std::swap(eig[i], eig[j]);
                std::swap_ranges(v + size_t(l0) * i, v + size_t(l0) * (i + 1), v + size_t(l0) * j);
            }
}

// v holds orbitals in the nuclear basis with leading dimension ldv, and q must be the matrix of
// the latest nuqsym call, because its columns are matched to representations by ns.kept.
std::vector<Lab4> nuclear_orbital_labels(const double* q, const double* s, const double* v, int nmo, int ldv) {
    const NucSym& ns = nuclear_symmetry();
    const int n = NUCMOI.nnucbf, l0 = ns.nqmt;
    std::vector<Lab4> lab(size_t(nmo), Lab4("????"));
    if (ns.nirr <= 1 || SYMTRY.nt == 1) {
        std::fill(lab.begin(), lab.end(), Lab4("A"));
        return lab;
    }
    // Components of each orbital on the orthonormal symmetry functions: (S Q)^T v.
    std::vector<double> sq(size_t(n) * n), sqm(size_t(n) * l0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) sq[size_t(i - 1) + size_t(n) * (j - 1)] = s[tri(i, j) - 1];
    dgemm('N', 'N', n, l0, n, sq.data(), n, q, n, sqm.data(), n);
    for (int k = 0; k < nmo; ++k) {
        std::string label;
        double big = 0;
        int bigirp = -1;
        // f is the column of q and runs in the order in which nuqsym packed them. It advances in
        // the loop header, so a negligible component skipped by continue still counts.
        int f = 0;
        for (int irp = 0; irp < ns.nirr; ++irp)
            for (int g = 0; g < ns.dim[size_t(irp)]; ++g)
                for (int i = 0; i < ns.kept[size_t(irp)]; ++i, ++f) {
                    double c = 0;
                    for (int r = 0; r < n; ++r) c += sqm[size_t(r) + size_t(n) * f] * v[size_t(r) + size_t(ldv) * k];
                    const double a = std::fabs(c);
                    if (a <= 1.0e-10) continue;
                    if (a > big) big = a, bigirp = irp;
                    const std::string mine(ns.label[size_t(irp)].sv());
                    // The first component above 1.0e-10 sets the label and a different one turns
                    // it into the mixed mark. The largest component is remembered, so an orbital
                    // with 0.9 in A1 and 0.1 in B2 ends as ?A1.
                    if (label.empty()) label = mine;
                    else if (label != mine) label = "????";
                }
        if (label.empty()) {
            if (master())
                fwrite(IOFILE.iw,
                       "(/,1X,'ERROR - MO ',I3,' WAS NOT ASSIGNED A SYMMETRY.',/,1X,'MOST LIKELY CAUSE IS NULL ORBITAL "
                       "VECTOR.')",
                       k + 1);
            abrt();
        }
        if (label == "????") label = "?" + std::string(ns.label[size_t(bigirp)].sv()).substr(0, 3);
        lab[size_t(k)] = Lab4(label);
    }
    return lab;
}

// first and last are positions in the nuclear basis and serve for the row labels; v itself is read
// from its first row.
void prevnus(double* v, const double* e, int ncol, int ldv, int first, int last) {
    const NucSym& ns = nuclear_symmetry();
    const int n = NUCMOI.nnucbf;
    std::vector<double> q(size_t(n) * n), s(size_t(n) * (n + 1) / 2);
    daread(IOFILE.idaf, IOFILE.dir(), q.data(), int64_t(n) * n, neorec::QNUC, 0);
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), int64_t(n) * (n + 1) / 2, neorec::SNUC, 0);
    stfase(v, ldv, n, ncol);
    // Columns beyond nqmt get blank labels rather than being passed on, because a null vector
    // there would end the run in the labelling routine.
    const int nlab = std::min(ncol, ns.nqmt);
    std::vector<Lab4> lab = nuclear_orbital_labels(q.data(), s.data(), v, nlab, ldv);
    lab.resize(size_t(ncol), Lab4("    "));
    // The other processes leave only here, after taking part in the reads and the labelling.
    if (!master()) return;
    const int iw = IOFILE.iw, width = OUTPUT.nprint == 6 ? 10 : 5;
    // Orbitals are printed in groups: 12 columns at width 5 give 1-5, 6-10 and 11-12.
    for (int j1 = 1; j1 <= ncol; j1 += width) {
        const int j2 = std::min(ncol, j1 + width - 1);
        std::vector<int32_t> nums;
        std::vector<double> es;
        std::string labs(18, ' ');
        for (int j = j1; j <= j2; ++j) {
            nums.push_back(j);
            es.push_back(e[j - 1]);
            labs += fformat("(5X,A4,2X)", {std::string(lab[size_t(j - 1)].sv())});
        }
        fwrite(iw, "(1X)");
        fwrite(iw, "(17X,10(4X,I4,3X))", nums);
        fwrite(iw, "(17X,10F11.4)", es);
        fwrite(iw, "(A)", labs);
        for (int r = 1; r <= last - first + 1; ++r) {
            std::vector<double> row;
            for (int j = j1; j <= j2; ++j) row.push_back(v[size_t(r - 1) + size_t(ldv) * (j - 1)]);
            const int pos = first + r - 1;
            fwrite(iw, "(I5,2X,A10,10F11.6)", r, pos <= MXNUCBF ? NUCMON.nbflab[size_t(pos)] : std::string(10, ' '), row);
        }
    }
}

}  // namespace korvid
