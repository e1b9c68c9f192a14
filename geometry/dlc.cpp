// Delocalised internal coordinates: automatic primitives from the bonds, frozen coordinates put
// first, and the non-redundant combinations from the eigenvectors of G = B B^T.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/files.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "geometry/intcoord.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

// Builds a molecule's primitive stretches, bends and torsions and combines them into 3N-6
// non-redundant coordinates. autoiz grows bends from bonds and torsions from bends, applies the
// user's removals and additions, then has chkfzt locate the frozen coordinates through chkvec and
// rrd move them to the front. dlcbgd reads a primitive list back from file and diagonalises its G
// matrix. The two stages share DLCFRZ: dlcbgd relies on primitive f being frozen coordinate f,
// which rrd establishes. A list is flat: a type (1, 2 or 3), its type + 1 atom numbers counted
// from 1, and zeros after the last entry.
bool master() { return PAR.maswrk != 0; }

// One row per coordinate, N atom numbers each. Since atoms count from 1, a row whose first entry
// is 0 marks a rejected coordinate.
template <size_t N>
using Tab = std::vector<std::array<int32_t, N>>;

// Heapsort on the first atom, as the tables have always been ordered.
template <size_t N>
void heapsort_first(Tab<N>& a) {
    const int n = int(a.size());
    if (n < 2) return;
    // One-based access, so that the children of heap node i are 2i and 2i + 1.
    auto A = [&](int i) -> std::array<int32_t, N>& { return a[i - 1]; };
    int l = n / 2 + 1, r = n;
    for (;;) {
        std::array<int32_t, N> t;
        // While l > 1 the heap is still being built, from the last parent down to the root. After
        // that each round moves the largest row to the end of the range and re-inserts the row it
        // displaced. With first atoms 5, 3: the heap root is 5, it moves to place 2, r falls to 1
        // and 3 is stored in place 1.
        if (l > 1) {
            --l;
            t = A(l);
        } else {
            t = A(r);
            A(r) = A(1);
            --r;
            if (r == 1) {
                A(1) = t;
                return;
            }
        }
        // Sifts t down from node l, lifting the larger child at each level. Only the first atom is
        // compared, so rows that share it end in an order set by the heap moves, not by their
        // other atoms or their input order.
        int i = l, j = 2 * l;
        while (j <= r) {
            if (j < r && A(j)[0] < A(j + 1)[0]) ++j;
            if (t[0] < A(j)[0]) {
                A(i) = A(j);
                i = j;
                j = 2 * j;
            } else {
                // Puts j past the range to end the sift once neither child exceeds t.
                j = r + 1;
            }
        }
        A(i) = t;
    }
}

// Removes the rows zeroed by the geometric and duplicate tests and keeps the order of the rest.
template <size_t N>
void drop_rejected(Tab<N>& a) {
    a.erase(std::remove_if(a.begin(), a.end(), [](const auto& e) { return e[0] == 0; }), a.end());
}

// Cosine of the angle at atom b between the directions to a and c. It is not clamped, so rounding
// can take it slightly beyond 1 in size; callers therefore test for >= 1 rather than equality.
double cosang(int a, int b, int c) {
    double u[3], v[3], nu = 0, nv = 0, d = 0;
    for (int k = 0; k < 3; ++k) {
        u[k] = INFOA.c[a][k] - INFOA.c[b][k];
        v[k] = INFOA.c[c][k] - INFOA.c[b][k];
        nu += u[k] * u[k];
        nv += v[k] * v[k];
    }
    for (int k = 0; k < 3; ++k) d += u[k] * v[k];
    return d / std::sqrt(nu * nv);
}

// Rejects torsions with a linear end angle or a cosine beyond 1.0001.
bool torsion_ok(const std::array<int32_t, 4>& t) {
    // A straight end angle leaves the torsion undefined: the sine product that divides the cosine
    // below would vanish.
    if (std::fabs(cosang(t[0], t[1], t[2])) >= 1 || std::fabs(cosang(t[1], t[2], t[3])) >= 1) return false;
    const int nat = INFOA.nat;
    std::vector<double> c(3 * nat), bm(3 * nat);
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) c[3 * (a - 1) + k] = INFOA.c[a][k];
    // The cosine as the B-matrix row forms it.
    double u1[3], u2[3], u3[3];
    for (int k = 0; k < 3; ++k) {
        u1[k] = c[3 * (t[1] - 1) + k] - c[3 * (t[0] - 1) + k];
        u2[k] = c[3 * (t[2] - 1) + k] - c[3 * (t[1] - 1) + k];
        u3[k] = c[3 * (t[3] - 1) + k] - c[3 * (t[2] - 1) + k];
    }
    // Scales a bond vector to unit length, which the formulas for cj, ck and x assume.
    auto nrm = [](double* x) {
        const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        for (int k = 0; k < 3; ++k) x[k] /= r;
    };
    nrm(u1), nrm(u2), nrm(u3);
    auto cr = [](const double* a, const double* b, double* o) {
        o[0] = a[1] * b[2] - a[2] * b[1];
        o[1] = a[2] * b[0] - a[0] * b[2];
        o[2] = a[0] * b[1] - a[1] * b[0];
    };
    double av[3], bv[3];
    cr(u1, u2, av);
    cr(u2, u3, bv);
    // The minus sign turns the dot product of head-to-tail bond vectors into the cosine of the
    // interior angle; 1 - cj * cj is then its squared sine.
    const double cj = -(u1[0] * u2[0] + u1[1] * u2[1] + u1[2] * u2[2]);
    const double ck = -(u2[0] * u3[0] + u2[1] * u3[1] + u2[2] * u3[2]);
    const double x = (av[0] * bv[0] + av[1] * bv[1] + av[2] * bv[2]) / std::sqrt((1 - cj * cj) * (1 - ck * ck));
    // Written as <= so that a NaN, from a zero or negative product under the root, also counts as
    // a rejection. The 0.0001 margin admits planar torsions whose cosine rounds just past 1.
    return std::fabs(x) <= 1.0001;
}

// Brings the label to exactly 40 characters so that the counts line up in one column.
void print_count(const char* label, int n) {
    std::string l = label;
    l.resize(40, ' ');
    lwrite(6, l, n);
}

}  // namespace

// Finds a coordinate in a flat list and returns its one-based position, or -1. The atoms match in
// either direction, as 3-2-1 is the same bend as 1-2-3. In the list 1,1,2, 2,1,2,3 a search for
// type 2 with atoms 3,2,1 returns 2. The scan does not stop at a match, so the last of several
// equal entries is reported.
int32_t chkvec(const int32_t* atoms, const std::vector<int32_t>& izmat, int32_t type, int32_t nentry) {
    int pos = 0, found = -1;
    const int na = type + 1;
    for (int k = 1; k <= nentry; ++k) {
        const int t = izmat[pos];
        // The zeros behind a list end the scan here even if nentry is larger than the number of
        // entries.
        if (t < 1 || t > 7) break;
        if (t == type) {
            bool same = true, rev = true;
            for (int m = 0; m < na; ++m) {
                same = same && izmat[pos + 1 + m] == atoms[m];
                rev = rev && izmat[pos + 1 + m] == atoms[na - 1 - m];
            }
            if (same || rev) found = k;
        }
        pos += kIstp[t];
    }
    return found;
}

// Records type and list position of each frozen coordinate, in input order, in slots 1 to nfzc of
// DLCFRZ. A position of -1 means the coordinate is not in the list; autoiz must then append it
// before rrd can run. Reading stops at the first type outside 1 to 3 or after 50 entries.
void chkfzt(const std::vector<int32_t>& ifzmat, const std::vector<int32_t>& izmat, int32_t nzvar) {
    DLCFRZ.ifzidx.fill(0);
    DLCFRZ.ifztyp.fill(0);
    DLCFRZ.nfzc = 0;
    if (izmat.empty() || ifzmat.empty() || izmat[0] <= 0 || ifzmat[0] <= 0) return;
    int pos = 0;
    while (pos < int(ifzmat.size()) && ifzmat[pos] >= 1 && ifzmat[pos] <= 3 && DLCFRZ.nfzc < 50) {
        const int t = ifzmat[pos];
        const int k = ++DLCFRZ.nfzc;
        DLCFRZ.ifztyp[k] = t;
        DLCFRZ.ifzidx[k] = chkvec(&ifzmat[pos + 1], izmat, t, nzvar);
        // An entry holds its type and type + 1 atoms, hence type + 2 integers: 3 for a stretch, 5
        // for a torsion.
        pos += t + 2;
    }
}

// Writes list to izmat with the frozen primitives first and the others after them, both groups in
// their old relative order. Entries differ in length, so start[] first records where each begins.
// Each ifzidx must already hold a valid position.
void rrd(std::vector<int32_t>& izmat, const std::vector<int32_t>& list, int32_t nzvar) {
    const int nf = DLCFRZ.nfzc;
    std::vector<int32_t> out;
    std::vector<int> start(nzvar + 1);
    for (int k = 1, pos = 0; k <= nzvar; ++k) {
        start[k] = pos;
        pos += kIstp[list[pos]];
    }
    // The target values and types must follow their primitives, which are met in list order, not
    // input order. With ifzidx = 5, 2 primitive 2 comes first, so the second constraint's value
    // moves to slot 1. Temporaries are needed because writing in place would overwrite a slot
    // still to be read.
    std::array<double, 51> fv{};
    std::array<int32_t, 51> ft{};
    int nnew = 0;
    std::vector<char> frozen(nzvar + 1, 0);
    for (int k = 1; k <= nzvar; ++k)
        for (int f = 1; f <= nf; ++f)
            if (DLCFRZ.ifzidx[f] == k) {
                frozen[k] = 1;
                ++nnew;
                fv[nnew] = DLCFRZ.fvalue[f];
                ft[nnew] = DLCFRZ.ifztyp[f];
                const int p = start[k];
                out.insert(out.end(), list.begin() + p, list.begin() + p + kIstp[list[p]]);
                break;
            }
    for (int f = 1; f <= nf; ++f) {
        DLCFRZ.fvalue[f] = fv[f];
        DLCFRZ.ifztyp[f] = ft[f];
    }
    for (int k = 1; k <= nzvar; ++k) {
        if (frozen[k]) continue;
        const int p = start[k];
        out.insert(out.end(), list.begin() + p, list.begin() + p + kIstp[list[p]]);
    }
    // From here on frozen coordinate f is primitive f, the numbering dlcbgd uses.
    for (int f = 1; f <= nf; ++f) DLCFRZ.ifzidx[f] = f;
    std::fill(izmat.begin(), izmat.end(), 0);
    // Keeps at least eight zeros behind the last entry, so that a scan by type finds an end.
    if (out.size() + 8 > izmat.size()) izmat.resize(out.size() + 8, 0);
    std::copy(out.begin(), out.end(), izmat.begin());
}

// Generates the primitive list into izmat and its length into nzvar, with the frozen coordinates
// leading and described in DLCFRZ. nonvdw must hold 2 * nat integers, as every pair slot is
// examined. Bad pairs, full tables and too few primitives stop the run.
void autoiz(std::vector<int32_t>& izmat, const std::vector<int32_t>& nonvdw, const std::vector<int32_t>& ixzmat,
            const std::vector<int32_t>& ifzmat, const std::vector<int32_t>& irzmat, int32_t& nzvar, int32_t nbond) {
    const int nat = INFOA.nat;
    DLCFRZ.nfzc = 0;
    int nr = 0;
    for (int pos = 0; pos < int(irzmat.size()) && irzmat[pos] >= 1 && irzmat[pos] <= 3; pos += irzmat[pos] + 2) ++nr;
    // The bond table holds the bonds found plus every NONVDW pair.
    int nuser_cap = 0;
    for (int p = 0; p < nat; ++p)
        if (nonvdw[2 * p] > 0) ++nuser_cap;
    const int bcap = nbond + 20 + nuser_cap;
    std::vector<int32_t> flat;
    int32_t nb = 0;
    gtbond(flat, bcap, nb, 0);
    Tab<2> bonds;
    for (int k = 0; k < nb; ++k) bonds.push_back({flat[2 * k], flat[2 * k + 1]});
    int nuser = 0;
    for (int p = 0; p < nat; ++p) {
        const int a = nonvdw[2 * p], b = nonvdw[2 * p + 1];
        // An empty slot is passed over, not taken as the end, so pairs may follow a gap.
        if (a <= 0) continue;
        if (b <= 0) {
            if (master()) lwrite(6, " ERROR IN NONVDW LIST ");
            abrt();
        }
        bonds.push_back({a, b});
        ++nuser;
    }
    // With the lower atom first, a bond has a single form, and a bend needs only the four
    // end-to-end comparisons below.
    for (auto& b : bonds)
        if (b[0] > b[1]) std::swap(b[0], b[1]);
    heapsort_first(bonds);
    const int nbonds_all = int(bonds.size());

    // Bends between bonds sharing an atom.
    const int acap = 5 * nbond + 100;
    Tab<3> angles;
    for (size_t i = 0; i < bonds.size(); ++i)
        for (size_t j = i + 1; j < bonds.size(); ++j) {
            const int b = bonds[i][0], c = bonds[i][1], e = bonds[j][0], f = bonds[j][1];
            std::array<int32_t, 3> t{};
            // Each case puts the shared atom in the middle: bonds 1-2 and 2-3 meet through c == e
            // and give 1,2,3. The inequalities keep a bond listed twice from forming a bend with
            // itself.
            if (b == e && c != f) t = {c, b, f};
            else if (b == f && c != e && b != e) t = {c, b, e};
            else if (c == e && b != f && c != f) t = {b, c, f};
            else if (c == f && b != e && c != e) t = {b, c, e};
            else continue;
            if (int(angles.size()) >= acap) {
                if (master()) fwrite(6, "(5X,'TOO MANY BENDS, STORAGE ALLOCATED FOR ONLY',I10)", acap);
                abrt();
            }
            angles.push_back(t);
        }
    for (auto& a : angles) {
        if (a[0] > a[2]) std::swap(a[0], a[2]);
        // Only angles straight to within rounding are dropped; one of 179.9 degrees has a cosine
        // near -0.9999985 and stays.
        if (std::fabs(cosang(a[0], a[1], a[2])) >= 1) a = {0, 0, 0};
    }
    heapsort_first(angles);
    drop_rejected(angles);

    // Torsions from a bend and a bond at one of its ends.
    const int tcap = 20 * nbond + 800;
    Tab<4> torsions;
    for (const auto& a : angles)
        for (const auto& bd : bonds) {
            const int c = a[0], e = a[1], b = a[2], f = bd[0], g = bd[1];
            std::array<int32_t, 4> t{};
            // The bond extends the bend c-e-b at c or at b, and must lead to an atom outside the
            // bend. In a three-membered ring the closing bond therefore gives no torsion.
            if (c == f && e != g && b != g) t = {g, c, e, b};
            else if (c == g && e != f && b != f) t = {f, c, e, b};
            else if (e != g && b == f && c != g) t = {c, e, b, g};
            else if (b == g && e != f && c != f) t = {c, e, b, f};
            else continue;
            if (int(torsions.size()) >= tcap) {
                if (master()) fwrite(6, "(5X,'TOO MANY TORSIONS, STORAGE ALLOCATED FOR ONLY',I10)", tcap);
                abrt();
            }
            torsions.push_back(t);
        }
    for (auto& t : torsions) {
        // Putting the lower end atom first gives a torsion one form, which the duplicate test
        // below needs because it compares the atoms in order.
        if (t[3] < t[0]) std::reverse(t.begin(), t.end());
        if (!torsion_ok(t)) t = {0, 0, 0, 0};
    }
    // A torsion is normally found twice, once from each of its bends: in the chain 1-2-3-4, bend
    // 1-2-3 with bond 3-4 and bend 2-3-4 with bond 1-2 both give 1,2,3,4. The first copy is kept.
    for (size_t i = 0; i < torsions.size(); ++i) {
        if (torsions[i][0] == 0) continue;
        for (size_t j = i + 1; j < torsions.size(); ++j)
            if (torsions[j] == torsions[i]) torsions[j] = {0, 0, 0, 0};
    }
    heapsort_first(torsions);
    drop_rejected(torsions);

    // The primitive list.
    std::vector<int32_t> list;
    nzvar = 0;
    // True if the user listed this coordinate for removal, in either atom order. It acts only on
    // the finished tables, so removing a bond leaves the bends and torsions built from it.
    auto removed = [&](int type, const int32_t* atoms) {
        return nr > 0 && chkvec(atoms, irzmat, type, nr) > 0;
    };
    int nang = 0, ntor = 0;
    for (const auto& b : bonds) {
        if (removed(1, b.data())) continue;
        list.insert(list.end(), {1, b[0], b[1]});
        ++nzvar;
    }
    for (const auto& a : angles) {
        if (removed(2, a.data())) continue;
        list.insert(list.end(), {2, a[0], a[1], a[2]});
        ++nzvar, ++nang;
    }
    for (const auto& t : torsions) {
        if (removed(3, t.data())) continue;
        list.insert(list.end(), {3, t[0], t[1], t[2], t[3]});
        ++nzvar, ++ntor;
    }
    int nextra = 0;
    for (int pos = 0; pos + 2 < int(ixzmat.size()) && ixzmat[pos] >= 1 && ixzmat[pos] <= 3 && ixzmat[pos + 1] > 0;
         pos += ixzmat[pos] + 2) {
        list.insert(list.end(), ixzmat.begin() + pos, ixzmat.begin() + pos + ixzmat[pos] + 2);
        ++nzvar, ++nextra;
    }
    // The zeros give chkfzt a readable first entry even when no primitive was generated, and end
    // its scans.
    list.resize(list.size() + 8, 0);
    chkfzt(ifzmat, list, nzvar);
    int nfadd = 0;
    {
        // Takes the padding off again, since an entry appended behind the zeros could not be
        // reached by a scan.
        list.resize(list.size() - 8);
        int pos = 0;
        for (int k = 1; k <= DLCFRZ.nfzc; ++k) {
            const int t = ifzmat[pos];
            // A constraint on a coordinate that was not generated becomes a new primitive, because
            // only members of the list can be frozen. ifzmat is walked in step with chkfzt, so pos
            // belongs to constraint k.
            if (DLCFRZ.ifzidx[k] == -1) {
                list.insert(list.end(), ifzmat.begin() + pos, ifzmat.begin() + pos + t + 2);
                ++nzvar;
                DLCFRZ.ifzidx[k] = nzvar;
                ++nfadd;
            }
            pos += t + 2;
        }
        list.resize(list.size() + 8, 0);
    }
    rrd(izmat, list, nzvar);

    if (master()) {
        const std::string hy(47, '-');
        lwrite(6, "");
        lwrite(6, "");
        lwrite(6, hy);
        lwrite(6, " STATISTICS ON AUTOMATIC COORDINATE GENERATION ");
        lwrite(6, hy);
        print_count(" NUMBER OF USER SPECIFIED BONDS", nuser);
        print_count(" NUMBER OF BONDS", nbonds_all);
        print_count(" NUMBER OF ANGLES", nang);
        print_count(" NUMBER OF TORSIONS", ntor);
        print_count(" NUMBER OF EXTRA COORD.", nextra);
        print_count(" NUMBER OF EXTRA COORD. FOR CONSTRAINTS", nfadd);
        print_count(" NUMBER OF CONSTRAINED COORD.", DLCFRZ.nfzc);
        lwrite(6, "");
        print_count(" TOTAL NUMBER OF PRIMITIVES", nzvar);
        lwrite(6, hy);
    }
    // The primitives left free must still number 3N-6. Water has two stretches and one bend; with
    // one of them frozen 2 remain where 3 are needed, and the run stops.
    if (nzvar - DLCFRZ.nfzc < 3 * nat - 6) {
        if (master())
            fwrite(6,
                   "(1X,'*** ERROR ***',/,1X,'THERE ARE NOT ENOUGH PRIMITIVE INTERNAL COORDINATES  =',I5,/,1X,'SO "
                   "THAT SUBTRACTING THE DESIRED NUMBER OF CONSTRAINTS=',I5,/,1X,'LEAVES AT LEAST 3N-6=',I5,' "
                   "COORDINATES.',/,1X,'THIS CONDITION IS LIKELY ONLY FOR VERY SMALL MOLECULES.',/,1X,'A POSSIBLE "
                   "CURE IS TO USE -NONVDW- INPUT TO ADD ANOTHER',/,1X,'COORDINATE TO THE PRIMITIVE SET.')",
                   nzvar, DLCFRZ.nfzc, 3 * nat - 6);
        abrt();
    }
}

// Fills vectors with nvib columns of nzvar coefficients each, the frozen primitives first. Needs
// the primitive list on file with the frozen entries leading, and DLCFRZ.nfzc set to match.
void dlcbgd(std::vector<double>& vectors, int32_t nzvar, int32_t nvib) {
    const int nat = INFOA.nat, ncoord = 3 * nat, nz = nzvar;
    std::vector<int32_t> iz = read_ints(ZMAT.nzmat, 40);
    // Stretches, bends and torsions only: the first entry of another type ends the rows.
    int pos = 0, nrow = 0;
    for (int k = 0; k < nz; ++k) {
        const int t = iz[pos];
        if (t < 1 || t > 3) break;
        ++nrow;
        pos += kIstp[t];
    }
    std::vector<double> c(ncoord);
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) c[3 * (a - 1) + k] = INFOA.c[a][k];
    // bsub has nrow rows and is stored by columns. The minimum size of 1 keeps the arrays
    // non-empty when there is no row.
    std::vector<double> bsub(size_t(std::max(nrow, 1)) * ncoord), q(std::max(nrow, 1));
    if (nrow > 0) bmat_rows(iz.data(), nrow, c.data(), bsub.data(), q.data());
    // Copies the rows into a matrix with all nz rows. Primitives without a computed row stay zero,
    // so they add only zero eigenvalues to G and are discarded as redundant.
    std::vector<double> b(size_t(nz) * ncoord, 0.0);
    for (int cc = 0; cc < ncoord; ++cc)
        for (int i = 0; i < nrow; ++i) b[i + size_t(nz) * cc] = bsub[i + size_t(nrow) * cc];
    std::vector<double> g(size_t(nz) * nz);
    for (int i = 0; i < nz; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int cc = 0; cc < ncoord; ++cc) s += b[i + size_t(nz) * cc] * b[j + size_t(nz) * cc];
            g[i + size_t(nz) * j] = g[j + size_t(nz) * i] = s;
        }
    if (master() && (RUNOPT.exetyp == "GINVR" || OUTPUT.nprint == 1)) {
        lwrite(6, "GINVR: G MATRIX IS");
        prsq(g.data(), nz, nz, nz);
    }
    // Inverse iteration can leave nearly degenerate vectors slightly non-orthogonal, which would
    // leak redundant directions into the set and let frozen coordinates move; the QR-based solver
    // keeps them orthonormal to rounding.
    std::vector<double> e(nz), v = g;
    {
        const char jobz = 'V', uplo = 'L';
        int n = nz, lwork = -1, info = 0;
        double wq = 0;
        // With lwork = -1 dsyev only reports the best workspace size in wq. The second call
        // replaces v by the eigenvectors, one per column, with the eigenvalues in ascending order
        // in e.
        dsyev_(&jobz, &uplo, &n, v.data(), &n, e.data(), &wq, &lwork, &info);
        lwork = int(wq);
        std::vector<double> work(std::max(lwork, 1));
        dsyev_(&jobz, &uplo, &n, v.data(), &n, e.data(), work.data(), &lwork, &info);
        if (info != 0) {
            if (master()) lwrite(6, "DIAGONALIZATION OF THE G MATRIX FAILED IN -DLCBGD-");
            abrt();
        }
    }
    // Counts the redundant combinations. G has no negative eigenvalues beyond rounding, which is
    // why the size is tested, and the ascending order makes these the first z columns; the kept
    // ones are z + 1 to nz.
    int z = 0;
    for (double x : e)
        if (std::fabs(x) < 1.0e-5) ++z;
    auto V = [&](int k) { return &v[size_t(nz) * (k - 1)]; };
    std::vector<std::vector<double>> seq;
    const int nf = DLCFRZ.nfzc;
    if (nf == 0) {
        for (int k = z + 1; k <= nz; ++k) seq.emplace_back(V(k), V(k) + nz);
    } else {
        for (int f = 1; f <= nf; ++f) {
            std::vector<double> u(nz, 0.0);
            for (int k = z + 1; k <= nz; ++k) {
                // Component f of each kept eigenvector is its overlap with primitive f, so u
                // becomes the projection of that primitive onto the non-redundant space.
                const double p = V(k)[f - 1];
                for (int i = 0; i < nz; ++i) u[i] += p * V(k)[i];
            }
            double r = 0;
            for (double x : u) r += x * x;
            r = std::sqrt(r);
            for (double& x : u) x /= r;
            seq.push_back(u);
        }
        // Complete the set from the non-redundant eigenvectors, each taken off the vectors kept
        // so far. A fixed choice (dropping the F lowest) fails when a projected frozen coordinate
        // lies almost inside the span of the others: the last vector is then rounding noise with
        // components on the frozen and redundant directions.
        for (int k = z + 1; k <= nz && int(seq.size()) < nz - z; ++k) {
            std::vector<double> w(V(k), V(k) + nz);
            // Subtracting one vector can bring back a part along an earlier one, because the
            // frozen projections are not made orthogonal to each other. The second pass reduces
            // that remainder and the rounding error.
            for (int pass = 0; pass < 2; ++pass)
                for (const auto& s : seq) {
                    double d = 0;
                    for (int i = 0; i < nz; ++i) d += w[i] * s[i];
                    for (int i = 0; i < nz; ++i) w[i] -= d * s[i];
                }
            double r = 0;
            for (double x : w) r += x * x;
            r = std::sqrt(r);
            // Almost nothing is left of this eigenvector, so it already lies in the span of the
            // kept ones; scaling it to unit length would only magnify rounding noise.
            if (r < 1.0e-3) continue;
            for (double& x : w) x /= r;
            seq.push_back(w);
        }
        // The projections have served their purpose and give way to the bare primitives, so that
        // column f is exactly frozen coordinate f. This must wait until the set is complete: a
        // vector of the non-redundant space orthogonal to the projection of primitive f has a zero
        // coefficient on f, and that keeps the frozen primitives out of the other columns.
        for (int f = 1; f <= nf; ++f) {
            std::fill(seq[f - 1].begin(), seq[f - 1].end(), 0.0);
            seq[f - 1][f - 1] = 1;
        }
    }
    // The rank of G must equal the number of internal degrees of freedom. Two non-linear fragments
    // with no coordinate between them reach at most (3n1 - 6) + (3n2 - 6), six short of 3(n1 + n2)
    // - 6.
    if (nz - z != 3 * nat - 6) {
        if (master()) {
            fwrite(6,
                   "(/,1X,'ERROR: BAD DELOCALIZED COORDINATES GENERATED!!!',/,1X,I10,' PRIMITIVE INTERNAL COORDINATES "
                   "ARE BEING USED.',/,1X,I10,' LINEARLY INDEPENDENT COMBINATIONS OF THESE ARE FOUND.',/,1X,I10,' "
                   "COORDINATES ARE NEEDED TO HAVE A TOTAL OF 3N-6.',/,/,1X,'IF THE NUMBER OF LINEARLY INDEPENDENT "
                   "COOORDS IS TOO SMALL,',/,1X,'ADD SOME COORDINATES BY -NONVDW- TO CONNECT MONOMER PIECES',/,1X,'"
                   "(ESPECIALLY IF YOU ARE SHORT BY A MULTIPLE OF 6), OR ELSE',/,1X,'USE -IXZMAT- TO ADD EXTRA "
                   "PRIMITIVE COORDINATES.',/,/,1X,'IF THE NUMBER OF LINEARLY INDEPENDENT COOORDS IS TOO BIG,',/,1X,'"
                   "TRY USING -IRZMAT- TO REMOVE SOME PRIMITIVE COORDINATES.')",
                   nz, nz - z, 3 * nat - 6);
            std::vector<double> dis, kept;
            // Shows up to five eigenvalues on each side of the cutoff; with z = 7 these are
            // numbers 3 to 7 and 8 to 12. A missing gap between the groups points to a doubtful
            // count.
            for (int k = std::max(1, z - 4); k <= z; ++k) dis.push_back(e[k - 1]);
            for (int k = z + 1; k <= std::min(nz, z + 5); ++k) kept.push_back(e[k - 1]);
            fwrite(6,
                   "(/,6X,'THE FOLLOWING IS DEBUGGING INFORMATION.',/,1X,'TO BE KEPT, A DLC EIGENVALUE MUST "
                   "EXCEED',1P,E12.4,/,1X,'THE FIVE LARGEST EIGENVALUES DISCARDED=')",
                   1.0e-5);
            fwrite(6, "(1X,1P,5E12.4)", std::span<const double>(dis));
            fwrite(6, "(1X,'THE FIVE SMALLEST EIGENVALUES KEPT    =')");
            fwrite(6, "(1X,1P,5E12.4)", std::span<const double>(kept));
        }
        abrt();
    }
    // Coefficient i of combination j is at i + nz * j. Columns beyond the vectors found stay zero.
    vectors.assign(size_t(nz) * nvib, 0.0);
    for (int j = 0; j < nvib && j < int(seq.size()); ++j)
        std::copy(seq[j].begin(), seq[j].end(), vectors.begin() + size_t(nz) * j);
}

}  // namespace korvid
