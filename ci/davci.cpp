// The Davidson diagonaliser of the determinant full CI: the guess over low determinants completed
// to spin families, the restart from the CI vector file, and the iterations with diagonal
// preconditioning, several roots at once, subspace collapse and root following.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Position, counted from 1, of a pair in a packed lower triangle; the order of i and j does not
// matter. tri(3, 2) and tri(2, 3) both give 3 + 2 = 5. Callers subtract 1 to index an array.
inline int tri(int i, int j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }

}  // namespace

// Hamiltonian element between determinants K (ak, bk) and L (al, bl) by the Slater-Condon rules.
// Equal values of diag and ref select the diagonal formula, without a comparison of the strings.
// The first nc orbitals of each string are taken as common to both and left out of the search for
// differences, yet still enter the sums. kind becomes 1, with pair set, for a single replacement
// only.
void helem(const double* h1, const double* h2, int nact, int nak, int nbk, const int32_t* ak, const int32_t* bk,
           const int32_t* al, const int32_t* bl, int nc, int diag, int ref, const int32_t* pairs, double& elem,
           int& kind, int& pair, int& sign) {
    (void)nact, (void)pairs;
    auto h = [&](int i, int j) { return h1[tri(i, j) - 1]; };
    // g(i, j, k, l) is the integral (ij|kl) in charge-density order, held once for all its index
    // permutations through the nested triangle.
    auto g = [&](int i, int j, int k, int l) { return h2[tri(tri(i, j), tri(k, l)) - 1]; };
    elem = 0, kind = 0, pair = 1, sign = 1;
    if (diag == ref) {
        double e = 0;
        for (int a = 0; a < nak; ++a) {
            e += h(ak[a], ak[a]);
            // Pairs of equal spin are counted once, by b < a, with Coulomb minus exchange; the
            // alpha-beta pairs have no exchange and are summed here only, not again in the beta
            // loop.
            for (int b = 0; b < a; ++b) e += g(ak[a], ak[a], ak[b], ak[b]) - g(ak[a], ak[b], ak[a], ak[b]);
            for (int b = 0; b < nbk; ++b) e += g(ak[a], ak[a], bk[b], bk[b]);
        }
        for (int a = 0; a < nbk; ++a) {
            e += h(bk[a], bk[a]);
            for (int b = 0; b < a; ++b) e += g(bk[a], bk[a], bk[b], bk[b]) - g(bk[a], bk[b], bk[a], bk[b]);
        }
        elem = e;
        return;
    }
    // Orbitals of K missing from L (q, at positions i in K) and of L missing from K (p, at j in L),
    // alpha first, each spin in increasing position; more than two of either kind give 0.
    int q[2], p[2], iq[2], jp[2], spq[2];
    int nq = 0, np = 0;
    auto missing = [&](const int32_t* x, const int32_t* y, int n, int spin, int* orb, int* pos, int* sp, int& cnt) {
        for (int a = nc; a < n; ++a) {
            bool found = false;
            for (int b = nc; b < n && !found; ++b) found = x[a] == y[b];
            if (found) continue;
            if (cnt < 2) {
                orb[cnt] = x[a], pos[cnt] = a + 1;
                if (sp) sp[cnt] = spin;
            }
            // The count goes on beyond the two slots, so the caller can tell three or more
            // differences from two without anything being written past the arrays.
            ++cnt;
        }
    };
    missing(ak, al, nak, 0, q, iq, spq, nq);
    missing(bk, bl, nbk, 1, q, iq, spq, nq);
    // More than two replacements give the 0 set at the start. No difference at all also returns 0,
    // so the diagonal must be asked for through diag == ref.
    if (nq > 2 || nq == 0) return;
    missing(al, ak, nak, 0, p, jp, nullptr, np);
    missing(bl, bk, nbk, 1, p, jp, nullptr, np);
    if (nq == 1) {
        const int qq = q[0], pp = p[0];
        // The parity of the shift in position gives the phase. From K = 1 2 4 to L = 1 4 5,
        // orbital 2 leaves position 2 and orbital 5 enters at position 3, so the sign is -1.
        sign = (iq[0] - jp[0]) % 2 ? -1 : 1;
        double x = h(pp, qq);
        // Electrons of the moved electron's spin contribute Coulomb minus exchange, those of the
        // other spin Coulomb only. The vacated orbital qq is left out because its electron is the
        // one that moves.
        const int32_t* same = spq[0] == 0 ? ak : bk;
        const int32_t* other = spq[0] == 0 ? bk : ak;
        const int ns = spq[0] == 0 ? nak : nbk, no = spq[0] == 0 ? nbk : nak;
        for (int a = 0; a < ns; ++a)
            if (same[a] != qq) x += g(pp, qq, same[a], same[a]) - g(pp, same[a], qq, same[a]);
        for (int b = 0; b < no; ++b) x += g(pp, qq, other[b], other[b]);
        elem = sign * x;
        kind = 1;
        pair = tri(pp, qq);
        return;
    }
    sign = (iq[0] - jp[0] + iq[1] - jp[1]) % 2 ? -1 : 1;
    // Alpha differences are stored before beta ones, so for mixed spins q[0] and p[0] are both
    // alpha and the exchange term drops out.
    if (spq[0] == spq[1])
        elem = sign * (g(p[0], q[0], p[1], q[1]) - g(p[0], q[1], p[1], q[0]));
    else
        elem = sign * g(p[0], q[0], p[1], q[1]);
}

// A := A U in place, for n rows, m old and k new columns. Each row of A is read in full into w
// before its first k entries are overwritten, so no second copy of the long vectors is needed. w
// must hold k values; columns of A beyond k keep their old contents.
void tran(double* a, int n, int ldu, const double* u, int m, double* w, int k) {
    for (int r = 0; r < n; ++r) {
        for (int j = 0; j < k; ++j) {
            long double x = 0;
            for (int i = 0; i < m; ++i) x += (long double)a[r + int64_t(n) * i] * u[i + int64_t(ldu) * j];
            w[j] = double(x);
        }
        for (int j = 0; j < k; ++j) a[r + int64_t(n) * j] = w[j];
    }
}

namespace {

// The alpha and beta strings of the determinant at position at (0-based): the last alpha string
// whose offset is at most at (offsets never decrease, and a string without determinants shares
// its offset with the next one).
void det_strings(const DetSpace& sp, int64_t at, int& ia, int& ib) {
    int lo = 1, hi = sp.nstra;
    while (lo < hi) {
        // Rounding up makes lo = mid move forward when only two strings remain; rounded down, the
        // search would not end. With offsets 0, 5, 5, 9 and at = 5 it ends at string 3, which owns
        // positions 5 to 8, and not at the empty string 2.
        const int mid = (lo + hi + 1) / 2;
        if (sp.offa[mid - 1] <= at)
            lo = mid;
        else
            hi = mid - 1;
    }
    ia = lo;
    ib = sp.beta_of(sp.isyma[ia - 1])[at - sp.offa[ia - 1]];
}

// Every string of nel electrons in n orbitals, string k at [k*nel].
std::vector<int32_t> all_strings(int n, int nel, int nstr) {
    // The extra element keeps both arrays non-empty when there are no electrons of this spin.
    std::vector<int32_t> out(size_t(nstr) * nel + 1), s(size_t(nel) + 1);
    for (int k = 0; k < nel; ++k) s[size_t(k)] = k + 1;
    for (int i = 0; i < nstr; ++i) {
        std::copy(s.begin(), s.begin() + nel, out.begin() + int64_t(i) * nel);
        advanc(s.data(), nel, n);
    }
    return out;
}

// The full-CI space as the diagonaliser sees it.
class FullCiSpace final : public DavSpace {
  public:
    // Both string tables are built once, so that strings_of can copy a string by its number
    // instead of generating it.
    explicit FullCiSpace(const DetSpace& sp)
        : sp_(sp), astr_(all_strings(sp.nact, sp.na, sp.nstra)), bstr_(all_strings(sp.nact, sp.nb, sp.nstrb)) {}
    int64_t ndet() const override { return sp_.ndet; }
    int nact() const override { return sp_.nact; }
    int na() const override { return sp_.na; }
    int nb() const override { return sp_.nb; }
    void diagonal(const double* h1, const double* h2, double* diag) const override { getq(sp_, h1, h2, diag); }
    void spins(const double* c, int nv, double* s) const override { retspin(sp_, c, nv, s); }
    void symmetrize(double* c, int parity) const override { spin_symmetrize(sp_, c, parity); }
    void prepare(const double* h1, const double* h2) override { sigma_plan(plan_, sp_, h1, h2); }
    // S = H C for nv vectors; prepare must have filled the plan first. The routines for equal
    // alpha and beta counts take the parity of each vector, so a vector has to have that spin
    // symmetry. With unequal counts parity is not read.
    void sigma(const double* c, double* s, int nv, const int32_t* parity) override {
        if (sp_.na == sp_.nb) {
            if (nv < 2)
                retab0(sp_, plan_, c, s, parity[0]);
            else
                rinab0(sp_, plan_, c, s, nv, parity);
        } else {
            if (nv == 1)
                retab(sp_, plan_, c, s);
            else
                rinab(sp_, plan_, c, s, nv);
        }
    }
    void strings_of(int64_t at, int32_t* sa, int32_t* sb) const override {
        int ia, ib;
        det_strings(sp_, at, ia, ib);
        std::copy_n(astr_.data() + int64_t(ia - 1) * sp_.na, sp_.na, sa);
        std::copy_n(bstr_.data() + int64_t(ib - 1) * sp_.nb, sp_.nb, sb);
    }
    int64_t position_of(const int32_t* sa, const int32_t* sb) const override {
        return sp_.at(posdet(sp_.nact, sp_.na, sa, sp_.ifa), posdet(sp_.nact, sp_.nb, sb, sp_.ifa));
    }

  private:
    // Held by reference: the determinant space must outlive this object.
    const DetSpace& sp_;
    SigmaPlan plan_;
    std::vector<int32_t> astr_, bstr_;
};

// The space of the arguments: ops, or the full-CI space sp kept in holder.
DavSpace& space_of(const DavArgs& a, std::unique_ptr<DavSpace>& holder) {
    // With ops given, holder stays empty; otherwise the reference returned lives only as long as
    // the caller's holder.
    if (a.ops) return *a.ops;
    holder = std::make_unique<FullCiSpace>(*a.sp);
    return *holder;
}

// Starting vectors from a small Hamiltonian over the nh determinants of lowest diagonal. On entry
// the first column of a.b must hold a copy of the diagonal, which the selection marks up and the
// vectors then replace. nh returns as -1 when the small diagonalisation fails.
void guess(const DavArgs& a, DavSpace& sp, bool& small, int& nh) {
    const int iw = a.iw, na = sp.na(), nb = sp.nb(), n = sp.nact();
    const int64_t ndet = sp.ndet();
    small = false;
    // When the whole space fits, the small matrix is the full Hamiltonian and its eigenvectors are
    // already the answer, so davci does not iterate.
    if (ndet <= a.nhgss) {
        nh = int(ndet);
        small = true;
        if (a.print) lwrite(iw, "SMALL CI MATRIX, JUST USING INCORE DIAGONALIZATION...");
    } else {
        nh = a.nhgss;
        if (nb == 0) {
            if (a.print)
                fwrite(iw,
                       "(1X,'***** ERROR *****'/1X,'THIS JOB HAS NO BETA ELECTRONS, AND MORE DETERMINANTS=',I8/1X,"
                       "'THAN THE INITIAL HAMILTONIAN MATRIX GUESS SIZE=',I8,'.'/1X,'PLEASE INCREASE -NHGSS- IN $DET "
                       "TO ',I8,' AND RERUN.')",
                       ndet, a.nhgss, ndet);
            abrt();
        }
    }
    if (a.nstart > ndet) {
        if (a.print)
            fwrite(iw, "(1X,'***** ERROR *****'/1X,'INPUT NSTATE=',I4,' EXCEEDS HAMILTONIAN DIMENSION',I5)", a.nstart,
                   ndet);
        abrt();
    }
    // Selection over a copy of the diagonal held in the first expansion vector.
    double* copy = a.b;
    std::vector<int64_t> sel;
    sel.reserve(size_t(nh));
    std::vector<int32_t> dbl, open, pick, sa(size_t(na) + 1), sb(size_t(nb) + 1);
    // Each round takes the lowest diagonal element left. Chosen determinants are marked with 101,
    // above the limit of 100 for candidates, so none is taken twice.
    while (int(sel.size()) < nh) {
        int64_t best = -1;
        for (int64_t i = 0; i < ndet; ++i)
            if (copy[i] < 100.0 && (best < 0 || copy[i] < copy[best])) best = i;
        if (best < 0) break;
        sp.strings_of(best, sa.data(), sb.data());
        const int32_t *ba = sa.data(), *ea = ba + na, *bb = sb.data(), *eb = bb + nb;
        // If every beta orbital is also an alpha orbital, all open shells are alpha and the
        // determinant makes up its spin family alone.
        bool inside = true;
        for (int k = 0; k < nb && inside; ++k) inside = std::find(ba, ea, bb[k]) != ea;
        if (inside) {
            sel.push_back(best);
            copy[best] = 101.0;
            continue;
        }
        dbl.clear(), open.clear();
        for (int o = 1; o <= n; ++o) {
            const bool inA = std::find(ba, ea, o) != ea, inB = std::find(bb, eb, o) != eb;
            if (inA && inB)
                dbl.push_back(o);
            else if (inA || inB)
                open.push_back(o);
        }
        // The family holds every way to give nao of the open orbitals alpha spin. With two alpha
        // and two beta electrons, orbital 1 doubly occupied and 2 and 3 open, nao is 1 and the
        // family has two members: 12|13 and 13|12.
        const int nopen = int(open.size()), nao = na - int(dbl.size());
        const int fam = icomb(nopen, nao);
        // A family is taken whole or not at all, since part of one would spoil the spin of the
        // guess vectors. The selection ends at the first that does not fit, so nh can stay below
        // nhgss.
        if (int(sel.size()) + fam > nh) break;
        // The alpha open orbitals in lexical order of their choices.
        pick.assign(size_t(nao), 0);
        for (int k = 0; k < nao; ++k) pick[size_t(k)] = k + 1;
        for (int f = 0; f < fam; ++f) {
            std::vector<char> isA(size_t(nopen), 0);
            for (int k = 0; k < nao; ++k) isA[size_t(pick[size_t(k)] - 1)] = 1;
            std::vector<int32_t> la(dbl.begin(), dbl.end()), lb(dbl.begin(), dbl.end());
            for (int k = 0; k < nopen; ++k) (isA[size_t(k)] ? la : lb).push_back(open[size_t(k)]);
            std::sort(la.begin(), la.end());
            std::sort(lb.begin(), lb.end());
            const int64_t at = sp.position_of(la.data(), lb.data());
            // Members outside the space or chosen before are passed over.
            if (at >= 0 && copy[at] <= 100.0) {
                sel.push_back(at);
                copy[at] = 101.0;
            }
            advanc(pick.data(), nao, nopen);
        }
    }
    nh = int(sel.size());
    // The guess Hamiltonian over the selected determinants.
    std::vector<int32_t> gs(size_t(nh) * (na + nb) + 1);
    for (int i = 0; i < nh; ++i) {
        int32_t* g = gs.data() + size_t(i) * (na + nb);
        sp.strings_of(sel[size_t(i)], g, g + na);
    }
    // The lower triangle is filled row by row, the packed order that evvrsp is given. The
    // selection numbers i and j serve helem as the test for the diagonal.
    double* hp = a.gpk;
    int64_t k = 0;
    for (int i = 0; i < nh; ++i) {
        const int32_t* ki = gs.data() + size_t(i) * (na + nb);
        for (int j = 0; j <= i; ++j) {
            const int32_t* kj = gs.data() + size_t(j) * (na + nb);
            int kind, pair, sign;
            helem(a.h1, a.h2, n, na, nb, ki, ki + na, kj, kj + na, 0, i, j, nullptr, hp[k++], kind, pair, sign);
        }
    }
    int ierr = 0;
    evvrsp(-1, nh, std::min(nh, a.nstart), nh * (nh + 1) / 2, a.nhgss, hp, a.wrk, a.iwrk, a.eig, a.u, 0, ierr);
    if (ierr != 0) {
        if (a.print) {
            lwrite(iw, "ERROR IN SMALL DIAGONALIZATION");
            lwrite(iw, "IERR = ", ierr);
        }
        nh = -1;
        return;
    }
    // The marked copy of the diagonal goes away here; afterwards each small eigenvector is spread
    // over the full positions of its determinants.
    std::fill(a.b, a.b + ndet * a.nstart, 0.0);
    std::fill(a.s, a.s + ndet * a.nstart, 0.0);
    for (int v = 0; v < a.nstart; ++v)
        for (int m = 0; m < nh; ++m) a.b[sel[size_t(m)] + v * ndet] = a.u[m + int64_t(a.nhgss) * v];
}

}  // namespace

// Gives other code the same guess as davci; the caller must first put the diagonal into the first
// column of a.b.
void initi(const DavArgs& a, bool& small, int& nh) {
    std::unique_ptr<DavSpace> holder;
    guess(a, space_of(a, holder), small, nh);
}

// The null set-up entry makes davci time the guess, the spins and the sigma preparation as one
// step.
const DavText FULL_CI_TEXT = {"(1X,'INITIAL CI VECTORS READ FROM DISK, NSTATE=',I4)",
                              "(1X,'INITIAL CI VECTOR GUESS TIME  :',F13.1)",
                              nullptr,
                              nullptr,
                              "(1X,'INITIAL FULL CI ITERATION TIME:',F13.1)",
                              "(1X,'DETERMINANT FULL CI CONVERGED ONLY',I4,' STATES.')",
                              false};
// The closing true makes davci follow the roots even when alpha and beta counts differ.
const DavText ORMAS_TEXT = {"(1X,'INITIAL ORMAS VECTORS READ FROM DISK')",
                            "(1X,'INITIAL ORMAS VECTOR GUESS TIME :',F13.1)",
                            "(1X,'SETTING UP CALCULATION TIME     :',F13.1)",
                            "(1X,'ORMAS SPIN CALCULATION TIME     :',F13.1)",
                            "(1X,'INITIAL ORMAS CI ITERATION TIME :',F13.1)",
                            "(1X,'DETERMINANT ORMAS CI CONVERGED ONLY',I4,' ROOTS.')",
                            true};

// ---- CIVECTR ----

namespace {

// Only the master touches CIVECTR; what it reads reaches every process by broadcast.
struct MasterFile {
    int32_t saved;
    // The old flag is saved before it is cleared and comes back when the object goes out of scope,
    // also on an early return.
    MasterFile() : saved(PAR.dskwrk) { PAR.dskwrk = 0; }
    ~MasterFile() { PAR.dskwrk = saved; }
};

}  // namespace

void civec_open(int unit) {
    MasterFile mf;
    seqopn(unit, "CIVECTR", "UNKNOWN", false, "UNFORMATTED");
    seqrew(unit);
}

bool civec_read(int unit, double* v, int64_t len) {
    MasterFile mf;
    int32_t ok = 0;
    if (PAR.maswrk) ok = sqread_parts(unit, {{v, len * 8}}) ? 1 : 0;
    // Success is shared before the data, so every process returns the same answer and the vector
    // is sent only when it was read.
    if (PAR.goparr()) {
        pxj_bcast(2710, 'I', &ok, 1, 0);
        if (ok) pxj_bcast(2711, 'F', v, len, 0);
    }
    return ok != 0;
}

bool civec_header(int unit, int32_t& nvec, int32_t& ndet) {
    MasterFile mf;
    // The first two integers are the 8 bytes of the header record; the third carries the success
    // flag, so a single broadcast serves for all three.
    int32_t h[3] = {0, 0, 0};
    if (PAR.maswrk) h[2] = sqread_parts(unit, {{h, 8}}) ? 1 : 0;
    if (PAR.goparr()) pxj_bcast(2712, 'I', h, 3, 0);
    nvec = h[0], ndet = h[1];
    return h[2] != 0;
}

void civec_write_header(int unit, int32_t nvec, int32_t ndet) {
    MasterFile mf;
    // The two 32-bit integers are packed into one 8-byte word, the same 8 bytes that civec_header
    // reads back.
    double w = 0;
    const int32_t h[2] = {nvec, ndet};
    std::memcpy(&w, h, sizeof w);
    if (PAR.maswrk) sqwrit(unit, &w, 1);
}

// ---- The iterations ----

void davidson_correction(const double* res, double eig, const double* diag, int64_t n, double* out) {
    for (int64_t i = 0; i < n; ++i) {
        double den = eig - diag[i];
        // A diagonal element next to the eigenvalue would blow the correction up, so the
        // denominator keeps at least 1.0e-8 in size and retains its sign; an exact 0 becomes
        // +1.0e-8. Each element depends on its own index only, so out may be the same array as
        // res.
        if (std::fabs(den) < 1.0e-8) den = den < 0 ? -1.0e-8 : 1.0e-8;
        out[i] = res[i] / den;
    }
}

// Removes from col its parts along the m orthonormal columns of b and scales the rest to length 1.
// On false nearly nothing was left, col is not normalised and the caller must not use it.
bool davidson_orthonormalize(const double* b, int m, int64_t n, double* col) {
    const int nn = int(n), one = 1;
    const double before = std::sqrt(ddot_(&nn, col, &one, col, &one));
    auto pass = [&]() {
        // Each overlap is taken with the vector as already reduced by the earlier columns, which
        // loses less accuracy than taking them all from the original.
        for (int j = 0; j < m; ++j) {
            const double* bj = b + n * j;
            const double x = -ddot_(&nn, bj, &one, col, &one);
            daxpy_(&nn, &x, bj, &one, col, &one);
        }
        return std::sqrt(ddot_(&nn, col, &one, col, &one));
    };
    double norm = pass();
    // Most of the vector gone: what is left carries the rounding of the removed part, so a second
    // pass keeps the expansion vectors orthonormal and the small matrix a true projection.
    if (norm < 0.5 * before && norm > 1.0e-10 * before) norm = pass();
    // The negated comparison also catches a zero vector and a NaN, for which norm > limit is
    // false.
    if (!(norm > 1.0e-10 * before) || !std::isfinite(norm)) return false;
    const double inv = 1.0 / norm;
    dscal_(&nn, &inv, col, &one);
    return true;
}

namespace {

double cpu() {
    double t = 0;
    tsecnd(t);
    return t;
}

// Rounds with a margin below the integer: 0.9999 gives 1 and 0.0002 gives 0, where plain
// truncation would turn the first into 0.
inline int spin_int(double s) { return int(s + 0.3); }

// Gram-Schmidt of the first k columns of b, twice, with the same combinations of the columns of s.
void reorthonormalize(double* b, double* s, int k, int64_t n) {
    // S = H B is linear in B, so applying the same combinations to s keeps it equal to H times the
    // new columns and saves another sigma step.
    const int nn = int(n), one = 1;
    for (int pass = 0; pass < 2; ++pass)
        for (int j = 0; j < k; ++j) {
            double* bj = b + n * j;
            double* sj = s + n * j;
            for (int i = 0; i < j; ++i) {
                const double x = -ddot_(&nn, b + n * i, &one, bj, &one);
                daxpy_(&nn, &x, b + n * i, &one, bj, &one);
                daxpy_(&nn, &x, s + n * i, &one, sj, &one);
            }
            const double norm = std::sqrt(ddot_(&nn, bj, &one, bj, &one));
            if (!(norm > 0)) continue;
            const double inv = 1.0 / norm;
            dscal_(&nn, &inv, bj, &one);
            dscal_(&nn, &inv, sj, &one);
        }
}

}  // namespace

void davci(DavArgs& a, int32_t& notconv) {
    const auto wall0 = std::chrono::steady_clock::now();
    // The destructor adds the wall time on every way out, early returns included.
    struct Clock {
        std::chrono::steady_clock::time_point t;
        ~Clock() { DETSTAT.davci_wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count(); }
    } clock{wall0};
    std::unique_ptr<DavSpace> holder;
    DavSpace& sp = space_of(a, holder);
    const DavText& text = a.text ? *a.text : FULL_CI_TEXT;
    const bool ormas = text.track_all;
    const int iw = a.iw;
    const int64_t ndet = sp.ndet();
    const bool equal = sp.na() == sp.nb();
    const int nhg = a.nhgss, mx = a.maxexp;
    // A restart tightens a.cvgtol in the caller's own arguments, so the value on entry is kept and
    // put back before returning.
    const double cvg_entry = a.cvgtol;
    int cvg_restore_pass = -1;  // the pass at which a lowered threshold gets its value back
    sp.diagonal(a.h1, a.h2, a.diag);
    const double t0 = cpu();

    // Restart from the vector file, or the guess.
    bool restart = false;
    const int unit = CIFILS.nft12;
    // A space within nhgss is solved exactly by the guess, so the vector file is not opened for
    // it.
    if (a.nhgss < ndet && DETPAR.clobbr == 0) {
        civec_open(unit);
        int32_t nvec = 0, nd = 0;
        if (civec_header(unit, nvec, nd) && nvec > 0) {
            if (nd != ndet) {
                if (a.print)
                    fwrite(
                        iw,
                        "(1X,'ERROR, NUMBER OF VECTORS STORED=',I5,' NOT EQUAL TO NCI=',I5/1X,'(THIS MAY BE DUE TO A "
                        "GARBAGE -CIVECTR- FILE',' LEFT OVER FROM AN EARLIER RUN.)')",
                        nd, ndet);
                abrt();
            }
            // A file of fewer vectors than the states wanted cannot start them all: the guess. The
            // expansion space holds at most maxexp of them.
            if (nvec >= a.nstate) {
                restart = true;
                // Stored vectors may meet the normal threshold at once, so it is made 1000 times
                // tighter for passes 0 to 2, for example 1.0e-5 becomes 1.0e-8, and pass 3 gets
                // the old value back.
                a.cvgtol *= 0.001;
                cvg_restore_pass = 3;
                if (a.print) {
                    if (ormas)
                        fwrite(iw, text.restart);
                    else
                        fwrite(iw, text.restart, nvec);
                }
                const int nread = std::min<int>(nvec, mx);
                for (int v = 0; v < nread; ++v) {
                    if (!civec_read(unit, a.b + ndet * v, ndet)) {
                        if (PAR.maswrk) lwrite(iw, "UNEXPECTED END OF FILE ON UNIT", unit);
                        abrt();
                    }
                }
                // Later steps work on the first nstart columns, so no more may be claimed than
                // were read.
                a.nstart = std::min(a.nstart, nread);
            }
        }
        MasterFile mf;
        seqrew(unit);
    }
    if (!restart) {
        // This is the copy of the diagonal that guess uses for its selection; a.diag itself must
        // stay intact as preconditioner.
        std::fill(a.b, a.b + ndet, 0.0);
        std::copy(a.diag, a.diag + ndet, a.b);
        bool small = false;
        int nh = 0;
        guess(a, sp, small, nh);
        if (nh < 0) {
            a.cvgtol = cvg_entry;
            return;
        }
        if (small) {
            sp.spins(a.b, a.nstate, a.spin);
            return;
        }
    }
    const int nstart = a.nstart, nstate = a.nstate;
    std::vector<int32_t> par(size_t(std::max(nstart, nstate)) + size_t(mx), 0);
    // Spins are defined as parities only for equal alpha and beta counts. The rounded spin of each
    // start vector becomes its parity, and the vector is projected onto it, because the sigma
    // routines rely on that symmetry.
    auto start_spins = [&]() {
        if (!equal) return;
        sp.spins(a.b, nstart, a.spin);
        for (int v = 0; v < nstart; ++v) {
            par[size_t(v)] = spin_int(a.spin[v]);
            sp.symmetrize(a.b + ndet * v, par[size_t(v)]);
        }
    };
    double t1 = 0;
    if (text.setup_time) {
        // The guess, the preparation of the sigma vectors and the spins of the start vectors apart.
        t1 = cpu();
        if (a.print && !restart) fwrite(iw, text.guess_time, t1 - t0);
        sp.prepare(a.h1, a.h2);
        const double ts = cpu();
        if (a.print) fwrite(iw, text.setup_time, ts - t1);
        start_spins();
        t1 = cpu();
        if (a.print && equal && text.spin_time) fwrite(iw, text.spin_time, t1 - ts);
        // S is cleared because reorthonormalize also combines its columns. The projection in
        // start_spins can spoil the orthonormality, hence this order.
        std::fill(a.s, a.s + ndet * nstart, 0.0);
        reorthonormalize(a.b, a.s, nstart, ndet);
    } else {
        start_spins();
        std::fill(a.s, a.s + ndet * nstart, 0.0);
        reorthonormalize(a.b, a.s, nstart, ndet);
        // Must come before the first sigma call, which uses the prepared plan.
        sp.prepare(a.h1, a.h2);
        t1 = cpu();
        if (a.print && !restart) fwrite(iw, text.guess_time, t1 - t0);
    }
    sp.sigma(a.b, a.s, nstart, par.data());
    const double t2 = cpu();
    if (a.print) fwrite(iw, text.first_time, t2 - t1);
    // With U the identity, each start vector counts as a Ritz vector, and its energy is the
    // expectation value b·Hb.
    for (int k = 0; k < nstart; ++k) {
        const int nn = int(ndet), one = 1;
        a.eig[k] = ddot_(&nn, a.b + ndet * k, &one, a.s + ndet * k, &one);
    }
    int m = nstart;
    // U and U' the identity over the m vectors of the subspace, U' zero beyond.
    auto identity = [&]() {
        std::fill(a.u, a.u + int64_t(nhg) * nhg, 0.0);
        for (int i = 0; i < nhg; ++i) a.u[i + int64_t(nhg) * i] = 1.0;
        std::fill(a.uold, a.uold + int64_t(mx) * mx, 0.0);
        for (int i = 0; i < m; ++i) a.uold[i + int64_t(mx) * i] = 1.0;
    };
    identity();
    std::vector<int> list;
    for (int r = 1; r <= nstate; ++r) list.push_back(r);
    if (a.print) {
        fwrite(iw, "(1X)");
        fwrite(iw, "(1X,'ITERATION',6X,'ENERGY',11X,'GRADIENT')");
    }
    std::vector<double> w(size_t(std::max(mx, nhg)) + 1), spin_old(size_t(nhg) + 1);
    int npass = -1, iter = 0;
    bool unconverged_again = false;
    // B(1..nstart) := B U and S(1..nstart) := S U over the m columns; the small eigenvectors are
    // orthonormal only to their own accuracy, so the collapsed vectors are made orthonormal again
    // (S along with them), lest the error add up over the collapses in the Ritz values.
    auto collapse = [&]() {
        // tran works on the first columns in place; U has leading dimension nhgss.
        tran(a.b, int(ndet), nhg, a.u, m, w.data(), nstart);
        // S gets the same U as B, so S = H B still holds and no sigma vector is computed again.
        tran(a.s, int(ndet), nhg, a.u, m, w.data(), nstart);
        m = nstart;
        reorthonormalize(a.b, a.s, nstart, ndet);
        identity();
    };
    for (;;) {
        ++npass;
        ++DETSTAT.davci_passes;
        if (npass == cvg_restore_pass) a.cvgtol = cvg_entry;
        const int nl = int(list.size());
        // The residuals need nl free columns behind the m in use. With maxexp 10, m = 9 and two
        // open roots, 11 > 10 forces a collapse to nstart columns.
        if (m + nl > mx) collapse();
        // Residuals of the roots in the list.
        for (int k = 0; k < nl; ++k) {
            const int r = list[size_t(k)];
            double* res = a.b + ndet * (m + k);
            std::fill(res, res + ndet, 0.0);
            // The residual H x - e x is put together from the stored columns as the sum of u_j
            // (s_j - e b_j), without a new sigma step.
            for (int j = 0; j < m; ++j) {
                const double ur = a.u[j + int64_t(nhg) * (r - 1)];
                if (ur == 0.0) continue;
                const double* sj = a.s + ndet * j;
                const double* bj = a.b + ndet * j;
                const double e = a.eig[r - 1];
                for (int64_t i = 0; i < ndet; ++i) res[i] += (sj[i] - e * bj[i]) * ur;
            }
            const int nn = int(ndet), one = 1;
            a.resid[k] = std::sqrt(ddot_(&nn, res, &one, res, &one));
            if (a.print) {
                fwrite(iw, "(1X,I5,F20.10,F15.8)", iter, a.econst + a.eig[r - 1], a.resid[k]);
                flshbf(iw);
            }
        }
        if (nl >= 2 && a.print) fwrite(iw, "(1X)");
        // iter starts again at 0 whenever a root converges, so the limit applies to each stretch
        // between convergences and not to the whole run, which npass counts.
        if (iter == a.itermx) {
            tran(a.b, int(ndet), nhg, a.u, m, w.data(), nstart);
            if (PAR.maswrk) fwrite(iw, text.partial, list.back() - 1);
            sp.spins(a.b, nstate, a.spin);
            notconv = 1;
            a.cvgtol = cvg_entry;
            return;
        }
        // Converged roots leave the list.
        std::vector<int> keep;
        std::vector<double> keepres;
        bool any = false;
        for (int k = 0; k < nl; ++k) {
            const int r = list[size_t(k)];
            if (a.resid[k] <= a.cvgtol) {
                any = true;
                if (a.print)
                    fwrite(iw, "(1X,'CONVERGED STATE',I5,' ENERGY=',F20.10,' IN',I5,' ITERS')", r,
                           a.econst + a.eig[r - 1], npass);
            } else {
                keep.push_back(r);
                keepres.push_back(a.resid[k]);
            }
        }
        if (any) {
            // The collapse turns the first nstart columns into the Ritz vectors. When no root is
            // left they are the result; otherwise the pass starts anew for the remaining roots,
            // with residuals computed afresh.
            collapse();
            list = keep;
            if (list.empty()) break;
            iter = 0;
            continue;
        }
        // Corrections, preconditioned by the diagonal, orthonormalised against the subspace.
        int added = 0;
        for (int k = 0; k < nl; ++k) {
            const int r = list[size_t(k)];
            // added never exceeds k, so the target column is at or before the residual being used
            // and the residuals of later roots are not overwritten.
            double* col = a.b + ndet * (m + added);
            davidson_correction(a.b + ndet * (m + k), a.eig[r - 1], a.diag, ndet, col);
            if (equal) {
                // The new vector takes the parity of its root and is projected onto it, so
                // rounding cannot mix in the other symmetry.
                par[size_t(m + added)] = par[size_t(r - 1)];
                sp.symmetrize(col, par[size_t(r - 1)]);
            }
            a.spin[m + added] = a.spin[r - 1];
            // A correction that adds nothing new is not counted, and the next one overwrites its
            // column.
            if (davidson_orthonormalize(a.b, m + added, ndet, col)) ++added;
        }
        if (added > 0) {
            std::vector<int32_t> pv(par.begin() + m, par.begin() + m + added);
            sp.sigma(a.b + ndet * m, a.s + ndet * m, added, pv.data());
            m += added;
        }
        // The small matrix G(i, j) = B(i) S(j), j <= i, and its eigenpairs.
        {
            std::vector<double> full(size_t(m) * m);
            const char tt = 'T', nn = 'N';
            const double one = 1.0, zero = 0.0;
            const int nd = int(ndet);
            // B is orthonormal, so B^T S is the Hamiltonian projected on the subspace and its
            // eigenvalues are the Ritz values. Only the lower triangle is passed on.
            dgemm_(&tt, &nn, &m, &m, &nd, &one, a.b, &nd, a.s, &nd, &zero, full.data(), &m);
            int64_t k = 0;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j <= i; ++j) a.gpk[k++] = full[size_t(i) + size_t(m) * j];
        }
        int ierr = 0;
        // All m eigenpairs are asked for, because the root following below compares the old
        // vectors with every new one.
        evvrsp(-1, m, m, m * (m + 1) / 2, nhg, a.gpk, a.wrk, a.iwrk, a.eig, a.u, 0, ierr);
        if (ierr != 0) {
            lwrite(iw, "ERROR IN SMALL DIAGONALIZATION", ierr);
            a.cvgtol = cvg_entry;
            return;
        }
        // Both coefficient sets refer to the same orthonormal columns, so their dot product is the
        // overlap of old Ritz vector j with new vector mm. Columns added in this pass are zero in
        // U'.
        auto overlap = [&](int j, int mm) {
            double x = 0;
            for (int i = 0; i < m; ++i) x += a.uold[i + int64_t(mx) * j] * a.u[i + int64_t(nhg) * mm];
            return std::fabs(x);
        };
        if (equal) {
            // Every Ritz vector takes the spin of the previous one it overlaps most.
            std::copy(a.spin, a.spin + m, spin_old.begin());
            for (int mm = 0; mm < m; ++mm) {
                double best = 0;
                int jb = -1;
                for (int j = 0; j < m; ++j) {
                    const double x = overlap(j, mm);
                    if (x > best) best = x, jb = j;
                }
                if (jb >= 0) a.spin[mm] = spin_old[size_t(jb)];
            }
        }
        if (equal || ormas) {
            // Root following: a converged root stays converged in the Ritz vector it overlaps.
            std::vector<char> done(size_t(nstate) + 1, 0);
            for (int r = 1; r <= nstate; ++r) {
                if (std::find(list.begin(), list.end(), r) != list.end()) continue;
                for (int mm = 0; mm < m; ++mm)
                    if (overlap(r - 1, mm) > 0.6) {
                        // A converged root that moved above the nstate wanted ones marks nothing,
                        // so its old place counts as open again.
                        if (mm < nstate) done[size_t(mm + 1)] = 1;
                        break;
                    }
            }
            // With three states and root 1 converged, a new state coming in below moves it to
            // place 2 and the list changes from 2, 3 to 1, 3. If it moved to place 4, all three
            // would be open again and the message below would appear.
            std::vector<int> fresh;
            for (int r = 1; r <= nstate; ++r)
                if (!done[size_t(r)]) fresh.push_back(r);
            if (fresh.size() != list.size()) {
                if (ormas && PAR.maswrk) {
                    lwrite(6, "");
                    lwrite(6, "CONVERGED STATES HAVE SKIPPED OUT");
                    lwrite(6, "NUMBER OF UNCONVERGED STATES NOW = ", int(fresh.size()));
                } else if (!ormas && PAR.maswrk) {
                    fwrite(iw, "(I3,' CONVERGED CI STATE(S) HAVE BECOME UNCONVERGED,',' NOW WORKING ON',I4,' STATES.')",
                           int(fresh.size()) - int(list.size()), int(fresh.size()));
                }
                unconverged_again = true;
            }
            list = fresh;
            // From here on these entries belong to the Ritz vectors and no longer to the start
            // columns. That is enough, because sigma is called for new columns only, whose parity
            // is taken from their root.
            if (equal)
                for (int r = 0; r < nstart; ++r) par[size_t(r)] = spin_int(a.spin[r]);
        }
        // U' := U.
        std::fill(a.uold, a.uold + int64_t(mx) * mx, 0.0);
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) a.uold[i + int64_t(mx) * j] = a.u[i + int64_t(nhg) * j];
        ++iter;
    }
    if (a.print) lwrite(iw, "ALL STATES CONVERGED.");
    if (unconverged_again && !a.print && PAR.maswrk && !ormas)
        fwrite(iw, "(1X,'ALL CI STATES CONVERGED IN',I4,' ITERATIONS')", npass);
    // The final spins come from the vectors themselves, not from the values carried along by
    // overlap.
    sp.spins(a.b, nstate, a.spin);
    a.cvgtol = cvg_entry;
}

}  // namespace korvid
