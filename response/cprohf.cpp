// The response step of an open-shell (ROHF) analytic Hessian: shells with occupations and
// Coulomb/exchange couplings, the orbital Hessian over rotations between different shells, the
// right-hand sides from the derivative Lagrangians on FOCKDER and the overlap derivatives, the
// solution, and the response terms of the force constants, dipole derivatives and polarisability.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/chfinf.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/hessian.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "response/response.h"
#include "response/response_internal.h"
#include "scf/gvb.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Sets up and solves the linear equations A U = -B for the first-order orbital response to nuclear
// displacements and, when asked, a uniform field, then folds U into stored second-derivative
// properties. cprohf drives it: make_shells numbers the rotations, cpstrf makes the MO overlap
// derivatives, rocphf builds the right-hand sides, W and the Lagrangians, rocpom writes A in
// slices if it does not fit in memory, solvcp solves, and cpwaub contracts. cprohf_field runs the
// same setup for the field alone and hands U back. Orbitals, shells and rotations count from 1,
// perturbation columns from 0 with the field columns after the coordinates. The force constants
// and dipole derivatives grow in place on the direct-access file by read, add and write, so the
// steps must run once each and in this order.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

void rd(double* v, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }
void wr(const double* v, int64_t n, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }

double cpu_now() {
    double t = 0;
    tsecnd(t);
    return t;
}

// One pass over this process's MO integral file: f(i, j, k, l, value) for every integral;
// a record count beyond NINTMX is reported under the caller's name and stops.
template <class F>
void mo_pass(F f, const char* who) {
    // The dskwrk flag is forced to 1 for the whole pass and put back at the end, so a callback
    // must not rely on the caller's setting while integrals are being read.
    const int unit = IOFILE.ipk;
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    // Two 32-bit words are reserved per integral for its packed label, which unpack_label splits
    // into the four orbital numbers.
    std::vector<int32_t> ix(static_cast<size_t>(2 * nintmx));
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(unit);
    if (PAR.maswrk) seqadv(unit);
    for (;;) {
        int32_t count = 0;
        pread(unit, buf.data(), ix.data(), count, nintmx);
        // The record length is checked before any label is unpacked, because the loop below trusts
        // it as the bound for both buffers.
        if (count > nintmx || count < -nintmx) {
            if (PAR.maswrk)
                fwrite(6, "(1X,A,': AN MO INTEGRAL RECORD HOLDS',I10,' INTEGRALS, MORE THAN NINTMX=',I10)",
                       std::string(who), int64_t(std::abs(count)), nintmx);
            abrt();
        }
        for (int32_t e = 0; e < std::abs(count); ++e) {
            int i, j, k, l;
            unpack_label(ix.data(), e, i, j, k, l);
            f(i, j, k, l, buf[size_t(e)]);
        }
        // The sign of the count marks the last record and its size is still the number of
        // integrals in it. A count of -37 means 37 integrals are handled and the loop then ends; 0
        // ends it with nothing to handle. This is why the test follows the loop over the record.
        if (count <= 0) break;
    }
    seqrew(unit);
    PAR.dskwrk = dsk;
}

// The shell structure and rotations of the step.
struct Shells {
    // nq is the number of orbitals that take part in rotations and can be smaller than num, the
    // leading dimension of the square MO arrays. norb counts the occupied orbitals, nham their
    // shells, and nrot is the order of the equations.
    int num = 0, nq = 0, norb = 0, nham = 0, nat = 0, ncoord = 0, npert = 0;
    int64_t l2 = 0, l3 = 0, nrot = 0;
    // Two configurations (one GVB pair): the pair orbitals g1, g2, their CI coefficients, and
    // the orbital rotations before the two CSF rotations NROT-1 and NROT.
    bool two = false;
    int g1 = 0, g2 = 0;
    double c1 = 0, c2 = 0;
    int64_t nrorb = 0;
    std::vector<int> sh;       // shell of orbital 1..num (nham+1 for virtuals)
    std::vector<double> f;     // occupation of each orbital
    std::vector<int32_t> rot;  // rotation number of (p, q), p, q <= nq, leading dimension nq
    double occf(int s) const { return s <= nham ? GVBWFN.f[size_t(s)] : 0.0; }
    // Coupling tables hold a symmetric matrix as a lower triangle counted from 1, with slot 0
    // unused. Shells 3 and 2 in either order give 3*2/2 + 2 = 5. The array ends at index 325,
    // which is shell pair (25, 25).
    static double packed(const std::array<double, 326>& v, int s, int t) {
        return s >= t ? v[size_t(s * (s - 1) / 2 + t)] : v[size_t(t * (t - 1) / 2 + s)];
    }
    // The virtual shell nham+1 has no entry in the tables, so the test must come before the
    // lookup. Couplings of zero let the Hessian formulas run over occupied and virtual orbitals
    // alike.
    double sal(int s, int t) const { return s > nham || t > nham ? 0.0 : packed(GVBWFN.alpha, s, t); }
    double sbe(int s, int t) const { return s > nham || t > nham ? 0.0 : packed(GVBWFN.beta, s, t); }
    double a(int p, int q) const { return sal(sh[size_t(p)], sh[size_t(q)]); }
    double b(int p, int q) const { return sbe(sh[size_t(p)], sh[size_t(q)]); }
    // Gives 0 for two orbitals of the same shell, and so for p = q. The number is the same for (p,
    // q) and (q, p), so it carries no direction, and code that uses it must supply the sign that
    // goes with the order of the pair. Callers that subtract 1 to form an index have to rule out 0
    // first.
    int r(int p, int q) const { return rot[size_t(p - 1) + size_t(q - 1) * nq]; }
    bool occ(int p) const { return p <= norb; }
};

// Copies the wavefunction's shell data and numbers the rotations between different shells, row by
// row with the higher orbital first. With orbitals 1 and 2 in shell 1, orbital 3 in shell 2 and
// orbital 4 virtual, pair (2,1) gets 0 and (3,1), (3,2), (4,1), (4,2), (4,3) get 1 to 5. Two
// configurations add two unknowns at the end, here 6 and 7.
Shells make_shells(int npert, bool twocfg) {
    Shells s;
    s.num = INFOA.num;
    s.nq = INFOA.nqmt;
    s.nat = INFOA.nat;
    s.ncoord = 3 * s.nat;
    s.npert = npert;
    s.l2 = int64_t(s.num) * (s.num + 1) / 2;
    s.l3 = int64_t(s.num) * s.num;
    s.norb = GVBWFN.norb;
    s.nham = GVBWFN.nham;
    // Everything starts as virtual and only orbitals up to norb are then given a real shell, so
    // the occupation lookup returns 0 for the rest.
    s.sh.assign(static_cast<size_t>(s.num + 1), s.nham + 1);
    s.f.assign(static_cast<size_t>(s.num + 1), 0.0);
    for (int i = 1; i <= s.num; ++i) {
        if (i <= s.norb) s.sh[size_t(i)] = GVBWFN.nconf[size_t(i)];
        s.f[size_t(i)] = s.occf(s.sh[size_t(i)]);
    }
    s.rot.assign(static_cast<size_t>(s.nq) * s.nq, 0);
    int n = 0;
    for (int i = 2; i <= s.nq; ++i)
        for (int j = 1; j < i; ++j)
            if (s.sh[size_t(i)] != s.sh[size_t(j)]) {
                ++n;
                s.rot[size_t(i - 1) + size_t(j - 1) * s.nq] = n;
                s.rot[size_t(j - 1) + size_t(i - 1) * s.nq] = n;
            }
    s.nrorb = n;
    s.nrot = n;
    if (twocfg) {
        s.two = true;
        // The pair is taken to be the last two occupied orbitals. rocphf relies on this, and on
        // each of them having a shell of its own at the end of the shell list, when it loops over
        // the other shells up to nham-2.
        s.g1 = s.norb - 1;
        s.g2 = s.norb;
        s.c1 = GVBWFN.cicoef[1][1];
        s.c2 = GVBWFN.cicoef[1][2];
        s.nrot = n + 2;
    }
    return s;
}

// The three two-electron contributions of one integral (value already reduced for its label
// coincidences) to the orbital Hessian, as add(R, Q, value).
template <class Add>
void a_terms(const Shells& s, int i, int j, int k, int l, double v, Add add) {
    const int si = s.sh[size_t(i)], sj = s.sh[size_t(j)], sk = s.sh[size_t(k)], sl = s.sh[size_t(l)];
    if (sk != sl && si != sj)
        add(s.r(k, l), s.r(i, j), 2.0 * v * (s.a(k, i) - s.a(i, l) - s.a(k, j) + s.a(j, l)));
    if (si != sk && sj != sl) {
        // The two branches are exact negatives of each other. A rotation changes sign when its
        // orbitals are swapped, and since the rotation number does not record the order, the
        // comparison of l with j restores the sign.
        const double x = l < j ? v * (s.b(k, j) - s.b(i, j) - s.b(k, l) + s.b(i, l))
                               : v * (s.b(i, j) + s.b(k, l) - s.b(i, l) - s.b(k, j));
        add(s.r(k, i), s.r(l, j), x);
    }
    if (sj != sk && si != sl) {
        const double x = i < l ? v * (s.b(k, l) - s.b(j, l) - s.b(k, i) + s.b(i, j))
                               : v * (s.b(k, i) - s.b(i, j) - s.b(k, l) + s.b(j, l));
        add(s.r(k, j), s.r(l, i), x);
    }
}

// Halves the value once for each symmetry that maps the label onto itself, since the formulas that
// use it count every permutation as distinct. (21|11) is halved once, (21|21) once, and (11|11)
// three times, to v/8. The case i = l with j = k is not tested, so both index pairs must arrive
// ordered the same way.
double reduce(int i, int j, int k, int l, double v) {
    if (k == l) v *= 0.5;
    if (i == j) v *= 0.5;
    if (i == k && j == l) v *= 0.5;
    return v;
}

// The Fock part of A for the columns first..last into col(row, column).
template <class Add>
void a_fock(const Shells& s, const std::vector<double>& eps, const std::vector<double>& zeta, int64_t first,
            int64_t last, Add add) {
    const int num = s.num;
    auto E = [&](int p, int q) { return eps[size_t(p - 1) + size_t(q - 1) * num]; };
    auto Z = [&](int sh, int p, int q) { return zeta[size_t(sh - 1) * s.l3 + size_t(p - 1) + size_t(q - 1) * num]; };
    for (int i = 2; i <= s.nq; ++i)
        for (int j = 1; j < i; ++j) {
            const int r1 = s.r(i, j);
            if (r1 == 0) continue;
            const int si = s.sh[size_t(i)], sj = s.sh[size_t(j)];
            auto put = [&](int k, int l, double v) {
                const int r2 = s.r(k, l);
                if (r2 >= first && r2 <= last) add(r1, r2, v);
            };
            for (int l = 1; l < j; ++l)  // k = j
                if (s.r(j, l)) put(j, l, E(i, l) - Z(sj, i, l));
            for (int l = 1; l < i; ++l)  // k = i
                if (s.r(i, l)) put(i, l, Z(si, j, l) - E(j, l));
            // The run over k includes k = i, and the loop over l before it includes l = j. Between
            // them the diagonal element of (i, j) receives Z(sj,i,i) - E(i,i) + Z(si,j,j) -
            // E(j,j).
            for (int k = j + 1; k <= s.nq; ++k)  // l = j
                if (s.r(k, j)) put(k, j, Z(sj, i, k) - E(i, k));
            for (int k = i + 1; k <= s.nq; ++k)  // l = i
                if (s.r(k, i)) put(k, i, E(j, k) - Z(si, j, k));
        }
}

// The column slices of A on the work file, with its diagonal (A not held in memory).
void rocpom(const Shells& s, const std::vector<double>& eps, const std::vector<double>& zeta,
            const std::vector<double>& csf, double* slice, double* diag, int64_t nwidth, int unit, bool debug) {
    const int64_t nrot = s.nrot;
    const int32_t dsk = PAR.dskwrk;
    if (PAR.maswrk) seqrew(unit);
    for (int64_t first = 1; first <= nrot; first += nwidth) {
        const int64_t last = std::min(first + nwidth - 1, nrot), w = last - first + 1;
        std::fill(slice, slice + nrot * w, 0.0);
        // An integral term belongs at both (r, q) and (q, r), and each copy is kept only if its
        // column lies in the current block. The other copy is picked up when its own block is
        // built. For r = q both lines fire and the term is added twice, just as in the in-memory
        // build.
        auto put = [&](int64_t r, int64_t q, double v) {
            if (q >= first && q <= last) slice[size_t(q - first) * nrot + r - 1] += v;
            if (r >= first && r <= last) slice[size_t(r - first) * nrot + q - 1] += v;
        };
        // A slice of CSF columns alone needs no integrals.
        if (first <= s.nrorb) {
            mo_pass([&](int i, int j, int k, int l, double v) { a_terms(s, i, j, k, l, reduce(i, j, k, l, v), put); },
                    "ROCPOM");
            // Each process has added only its own integrals, so the sum over processes comes
            // first. The Fock part is computed in full by every process; added before the sum it
            // would be multiplied by their number.
            if (PAR.goparr()) gsumcp(2311, slice, nrot * w);
            a_fock(s, eps, zeta, first, last,
                   [&](int64_t r, int64_t q, double v) { slice[size_t(q - first) * nrot + r - 1] += v; });
        }
        // The configuration rows and columns are assigned rather than added, from the vectors
        // rocphf prepared. A block of orbital columns still needs its last two rows filled here,
        // which is what the test on l does.
        if (s.two)
            for (int64_t l = 1; l <= nrot; ++l) {
                if (nrot - 1 >= first && nrot - 1 <= last) slice[size_t(nrot - 1 - first) * nrot + l - 1] = csf[size_t(l - 1)];
                if (nrot >= first && nrot <= last) slice[size_t(nrot - first) * nrot + l - 1] = csf[size_t(nrot + l - 1)];
                if (l >= first && l <= last) {
                    slice[size_t(l - first) * nrot + nrot - 2] = csf[size_t(l - 1)];
                    slice[size_t(l - first) * nrot + nrot - 1] = csf[size_t(nrot + l - 1)];
                }
            }
        if (debug) {
            fwrite(6, "(1X,'SLICE OF -A- MATRIX FOR ROTATIONS',I5,' TO',I5)", first, last);
            prsq(slice, int(w), int(nrot), int(nrot));
        }
        PAR.dskwrk = 0;
        if (PAR.maswrk) sqwrit(unit, slice, nrot * w);
        PAR.dskwrk = dsk;
        // The diagonal is collected now because the next block overwrites the buffer, and the
        // solver takes it as a separate array.
        for (int64_t r = first; r <= last; ++r) diag[r - 1] = slice[size_t(r - first) * nrot + r - 1];
    }
    if (PAR.maswrk) seqrew(unit);
}

// The arrays of the equations.
struct Equations {
    std::vector<double> zeta;  // nham+1 full squares
    std::vector<double> eps;   // num x num
    std::vector<double> b;     // nrot x npert
    std::vector<double> w;     // num x norb x ncoord
    // Two configurations: the configuration Lagrangians (num x num each), the CSF columns of A
    // (2 x nrot) and the derivative CI Hamiltonian elements H11, H12, H22 per coordinate.
    std::vector<double> eps11, eps12, eps22, csf, e66;
};

// Sets up A U = -B, W and the SA*EB force-constant terms (record 4).
void rocphf(const Shells& s, const std::vector<double>& hmo, const std::vector<double>& smo, double* amat, bool incore,
            Equations& q, int unit18, bool debug) {
    const int num = s.num, norb = s.norb, nc = s.ncoord, nham = s.nham;
    const int64_t nrot = s.nrot, l2 = s.l2, l3 = s.l3;
    q.zeta.assign(static_cast<size_t>(nham + 1) * l3, 0.0);
    // Coulomb and exchange operators of every occupied shell, J_t(p,q) = sum over k in t of
    // (pq|kk) and K_t(p,q) = sum of (pk|qk): the shell Fock operators and the configuration
    // Lagrangians are built from them.
    std::vector<double> jk(static_cast<size_t>(2 * nham) * l3, 0.0);
    auto J = [&](int t, int p, int r) -> double& { return jk[size_t(t - 1) * l3 + size_t(p - 1) + size_t(r - 1) * num]; };
    auto K = [&](int t, int p, int r) -> double& {
        return jk[size_t(nham + t - 1) * l3 + size_t(p - 1) + size_t(r - 1) * num];
    };
    q.eps.assign(static_cast<size_t>(l3), 0.0);
    q.b.assign(static_cast<size_t>(nrot) * s.npert, 0.0);
    q.w.assign(static_cast<size_t>(num) * norb * nc, 0.0);
    if (incore) std::fill(amat, amat + nrot * nrot, 0.0);
    auto S = [&](int a, int p, int r) { return smo[size_t(a) * l2 + tri(p, r) - 1]; };
    auto B = [&](int r, int a) -> double& { return q.b[size_t(a) * nrot + r - 1]; };
    auto W = [&](int p, int j, int a) -> double& { return q.w[(static_cast<size_t>(a) * norb + j - 1) * num + p - 1]; };
    auto Z = [&](int sh, int p, int r) -> double& { return q.zeta[size_t(sh - 1) * l3 + size_t(p - 1) + size_t(r - 1) * num]; };
    auto E = [&](int p, int r) -> double& { return q.eps[size_t(p - 1) + size_t(r - 1) * num]; };
    // Adds an overlap derivative times c to the coordinate columns of one right-hand side row.
    // Rotation 0 is dropped here, so callers may pass a pair from one shell, and coefficients up
    // to 1e-10 in size are skipped to save the loop over coordinates.
    auto badd = [&](int r, double c, int p, int t) {
        if (r == 0 || std::fabs(c) <= 1.0e-10) return;
        for (int a = 0; a < nc; ++a) B(r, a) += c * S(a, p, t);
    };
    auto wadd = [&](int x, int y, double c, int p, int t) {
        if (std::fabs(c) <= 1.0e-10) return;
        for (int a = 0; a < nc; ++a) W(x, y, a) += c * S(a, p, t);
    };
    mo_pass(
        [&](int i, int j, int k, int l, double v0) {
            // Shell Fock operators: every distinct permutation that is a Coulomb or exchange
            // integral of an occupied orbital.
            int perms[8][4] = {{i, j, k, l}, {j, i, k, l}, {i, j, l, k}, {j, i, l, k},
                               {k, l, i, j}, {l, k, i, j}, {k, l, j, i}, {l, k, j, i}};
            for (int m = 0; m < 8; ++m) {
                bool dup = false;
                for (int n = 0; n < m && !dup; ++n)
                    dup = perms[n][0] == perms[m][0] && perms[n][1] == perms[m][1] && perms[n][2] == perms[m][2] &&
                          perms[n][3] == perms[m][3];
                // Repeated permutations are skipped so that the full value v0, not the reduced
                // one, can be used. (21|11) has four distinct forms: J of orbital 1's shell gains
                // v0 at (2,1) and (1,2), and so does K. Without the test each would be counted
                // twice.
                if (dup) continue;
                const int p = perms[m][0], qq = perms[m][1], r = perms[m][2], t = perms[m][3];
                if (r == t && r <= norb) J(s.sh[size_t(r)], p, qq) += v0;
                if (qq == t && qq <= norb) K(s.sh[size_t(qq)], p, r) += v0;
            }
            const double v = reduce(i, j, k, l, v0), v2 = 2.0 * v;
            if (incore)
                a_terms(s, i, j, k, l, v, [&](int64_t r, int64_t c, double x) {
                    amat[size_t(c - 1) * nrot + r - 1] += x;
                    amat[size_t(r - 1) * nrot + c - 1] += x;
                });
            const int si = s.sh[size_t(i)], sj = s.sh[size_t(j)], sk = s.sh[size_t(k)], sl = s.sh[size_t(l)];
            const bool oi = s.occ(i), oj = s.occ(j), ok = s.occ(k), ol = s.occ(l);
            // Each way of splitting the four labels into two pairs is used twice, with one pair as
            // the rotation and the other, which must be occupied, as the overlap derivative, and
            // then the other way round. That gives the six lines here. The comparisons with l
            // restore the sign lost in the direction-free rotation number.
            if (sk != sl && oi && oj) badd(s.r(k, l), v2 * (s.a(l, i) - s.a(k, i)), i, j);
            if (si != sj && ok && ol) badd(s.r(i, j), v2 * (s.a(k, j) - s.a(k, i)), k, l);
            if (si != sk && oj && ol)
                badd(s.r(k, i), l < j ? v * (s.b(i, j) - s.b(k, j)) : v * (s.b(i, l) - s.b(k, l)), j, l);
            if (sj != sk && oi && ol)
                badd(s.r(k, j), l < i ? v * (s.b(i, j) - s.b(k, i)) : v * (s.b(j, l) - s.b(k, l)), i, l);
            if (si != sl && ok && oj) badd(s.r(l, i), (l < i ? -1.0 : 1.0) * v * (s.b(k, i) - s.b(k, l)), k, j);
            if (sj != sl && ok && oi) badd(s.r(l, j), (l < j ? -1.0 : 1.0) * v * (s.b(k, j) - s.b(k, l)), k, i);
            // W: an index whose three partners are occupied.
            const int lab[4] = {i, j, k, l};
            const bool oc[4] = {oi, oj, ok, ol};
            for (int x = 0; x < 4; ++x) {
                // y is the partner of x in the same charge distribution, and u, w are the other
                // pair: x = 0 gives 1, 2, 3 and x = 3 gives 2, 0, 1. The free index X may be
                // virtual, while the three others must be occupied because they supply the second
                // index of W and both indices of the overlap.
                const int y = x ^ 1, u = x < 2 ? 2 : 0, w = u + 1;
                if (!oc[y] || !oc[u] || !oc[w]) continue;
                const int X = lab[x], Y = lab[y], U = lab[u], Wl = lab[w];
                wadd(X, Y, v2 * (s.a(Y, U) + s.a(Y, Wl)), U, Wl);
                wadd(X, U, v * (s.b(U, Wl) + s.b(U, Y)), Wl, Y);
                wadd(X, Wl, v * (s.b(Wl, U) + s.b(Wl, Y)), U, Y);
            }
        },
        "ROCPHF");
    if (PAR.goparr()) {
        pxj_gsumf(2312, jk.data(), int64_t(jk.size()));
        // Only the coordinate columns are summed. The field columns are still zero here and are
        // later filled in full by every process.
        pxj_gsumf(2313, q.b.data(), int64_t(nc) * nrot);
        pxj_gsumf(2314, q.w.data(), int64_t(q.w.size()));
        if (incore) gsumcp(2315, amat, nrot * nrot);
    }
    // The integral part of W was gathered with the opposite sign. It has to be flipped before the
    // derivative Lagrangian and overlap terms below, which are added with their final sign. B is
    // different: it is negated as a whole at the very end.
    for (double& x : q.w) x = -x;
    auto H = [&](int p, int r) { return hmo[size_t(tri(p, r) - 1)]; };
    // The shell operator is zeta_s = f_s h + sum over t of (alpha_st J_t + beta_st K_t). The
    // couplings already contain the occupations, so J and K are not scaled again.
    for (int sh = 1; sh <= nham; ++sh)
        for (int t = 1; t <= nham; ++t) {
            const double al = s.sal(sh, t), be = s.sbe(sh, t);
            for (int r = 1; r <= num; ++r)
                for (int p = 1; p <= num; ++p) Z(sh, p, r) += al * J(t, p, r) + be * K(t, p, r);
        }
    for (int sh = 1; sh <= nham; ++sh)
        for (int p = 1; p <= num; ++p)
            for (int r = 1; r <= num; ++r) Z(sh, p, r) += s.occf(sh) * H(p, r);
    // Row p of the Lagrangian is taken from the operator of p's own shell. Rows of virtual
    // orbitals are never filled and stay zero, which a_fock and the overlap terms count on.
    if (!s.two) {
        for (int p = 1; p <= norb; ++p)
            for (int r = 1; r <= num; ++r) E(p, r) = Z(s.sh[size_t(p)], p, r);
    } else {
        // Configuration m has pair orbital g_m doubly occupied: a closed shell of occupation 1
        // coupled to a core or open shell t by 2 f_t and -f_t; the two configurations are
        // coupled by the exchange integral of g1 and g2.
        q.eps11.assign(static_cast<size_t>(l3), 0.0);
        q.eps12.assign(static_cast<size_t>(l3), 0.0);
        q.eps22.assign(static_cast<size_t>(l3), 0.0);
        const int g[2] = {s.g1, s.g2};
        const int noc = norb - 2;
        for (int m = 0; m < 2; ++m) {
            std::vector<double>& em = m == 0 ? q.eps11 : q.eps22;
            auto EM = [&](int p, int r) -> double& { return em[size_t(p - 1) + size_t(r - 1) * num]; };
            const int gm = g[m], tg = s.sh[size_t(gm)];
            for (int p = 1; p <= noc; ++p) {
                // Rows of the core and open shells in configuration m: only pair orbital g_m is
                // present, so the other one contributes nothing and its row stays zero. The sum
                // over t stops at nham-2 to leave out both pair shells, whose tabulated couplings
                // describe the mixed state and not a single configuration.
                const int sp = s.sh[size_t(p)];
                const double fp = s.occf(sp);
                for (int r = 1; r <= num; ++r) {
                    double x = fp * H(p, r) + fp * (2.0 * J(tg, p, r) - K(tg, p, r));
                    for (int t = 1; t <= nham - 2; ++t) x += s.sal(sp, t) * J(t, p, r) + s.sbe(sp, t) * K(t, p, r);
                    EM(p, r) = x;
                }
            }
            for (int r = 1; r <= num; ++r) {
                double x = H(gm, r) + J(tg, gm, r);
                for (int t = 1; t <= nham - 2; ++t) x += s.occf(t) * (2.0 * J(t, gm, r) - K(t, gm, r));
                EM(gm, r) = x;
            }
        }
        for (int r = 1; r <= num; ++r) {
            // Each pair orbital feels the exchange operator of the other one. Only these two rows
            // of the coupling Lagrangian differ from zero.
            q.eps12[size_t(s.g2 - 1) + size_t(r - 1) * num] = 0.5 * K(s.sh[size_t(s.g1)], s.g2, r);
            q.eps12[size_t(s.g1 - 1) + size_t(r - 1) * num] = 0.5 * K(s.sh[size_t(s.g2)], s.g1, r);
        }
        const double c1 = s.c1, c2 = s.c2;
        for (size_t x = 0; x < q.eps.size(); ++x)
            q.eps[x] = c1 * c1 * q.eps11[x] + 2.0 * c1 * c2 * q.eps12[x] + c2 * c2 * q.eps22[x];
        if (debug) {
            lwrite(6, "CICOEF=", c1, c2);
            lwrite(6, "EPS(1,1) MATRIX");
            prsq(q.eps11.data(), num, num, num);
            lwrite(6, "EPS(1,2) MATRIX");
            prsq(q.eps12.data(), num, num, num);
            lwrite(6, "EPS(2,2) MATRIX");
            prsq(q.eps22.data(), num, num, num);
        }
    }
    for (int j = 1; j <= norb; ++j) {
        // At convergence the occupied block is symmetric and the occupied-virtual block is zero.
        // Averaging and clearing remove what the SCF left over, so A comes out symmetric. The
        // separate configuration matrices are left as they are, because the configuration coupling
        // below is made from their antisymmetric parts.
        for (int k = 1; k < j; ++k) E(j, k) = E(k, j) = 0.5 * (E(j, k) + E(k, j));
        for (int r = norb + 1; r <= num; ++r) E(j, r) = 0.0;
    }
    if (debug) {
        lwrite(6, "LAGRANGIAN -EPS- IN MO BASIS IS");
        prsq(q.eps.data(), num, num, num);
        for (int sh = 1; sh <= nham; ++sh) {
            fwrite(6, "(1X,'GEN.LAG. -ZETA- FOR SHELL',I4)", sh);
            prsq(&Z(sh, 1, 1), num, num, num);
        }
    }
    // Derivative Lagrangians: right-hand sides, W and the SA*EB terms (none for the field alone).
    const int64_t nfcm = int64_t(nc) * nc;
    std::vector<double> h(static_cast<size_t>(nfcm)), d(static_cast<size_t>(l3));
    if (nc > 0) {
    rd(h.data(), nfcm, 4);
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqrew(unit18);
    for (int a = 0; a < nc; ++a) {
        int64_t len = l3;
        sqread(unit18, d.data(), len);
        if (debug) {
            lwrite(6, "FCKDER " + std::to_string(a + 1));
            prsq(d.data(), num, num, num);
        }
        auto D = [&](int p, int r) { return d[size_t(p - 1) + size_t(r - 1) * num]; };
        // The right-hand side of a rotation is the antisymmetric part of the derivative
        // Lagrangian, taken with the higher orbital first to match the rotation's direction.
        for (int i = 2; i <= s.nq; ++i)
            for (int j = 1; j < i; ++j)
                if (s.r(i, j)) B(s.r(i, j), a) += D(i, j) - D(j, i);
        for (int i = 1; i <= num; ++i)
            for (int j = 1; j <= norb; ++j) W(i, j, a) += 2.0 * D(j, i);
        for (int bb = 0; bb < nc; ++bb) {
            double t = 0;
            for (int j = 1; j <= norb; ++j)
                for (int k = 1; k <= norb; ++k) t += S(bb, j, k) * D(j, k);
            // Coordinate a comes from the Lagrangian and bb from the overlap, so the added block
            // is not symmetric in the two. cpwaub starts from this record and passes the finished
            // matrix through cpsym.
            h[size_t(a) * nc + bb] -= 2.0 * t;
        }
    }
    seqrew(unit18);
    PAR.dskwrk = dsk;
    wr(h.data(), nfcm, 4);
    if (debug) {
        lwrite(6, "NUCLEAR HESSIAN WITH SA*EB TERMS");
        cpfcm(h.data(), s.nat);
    }
    }
    // Comes after the sum over processes, for every process adds the whole Fock part, and after
    // the Lagrangian has been symmetrised.
    if (incore)
        a_fock(s, q.eps, q.zeta, 1, nrot,
               [&](int64_t r, int64_t c, double v) { amat[size_t(c - 1) * nrot + r - 1] += v; });
    // Overlap terms of B and W.
    for (int l = 2; l <= s.nq; ++l)
        for (int m = 1; m < l; ++m) {
            const int r = s.r(l, m);
            if (!r) continue;
            const int sl = s.sh[size_t(l)], sm = s.sh[size_t(m)];
            for (int k = 1; k <= norb; ++k) {
                if (m > k) badd(r, -(E(l, k) - Z(sm, k, l)), m, k);
                if (l > k) badd(r, E(m, k) - Z(sl, m, k), l, k);
            }
        }
    for (int n = 1; n <= s.nq; ++n)
        for (int j = 1; j <= norb; ++j)
            for (int k = 1; k <= norb; ++k) {
                // For a virtual n the factor E(n,k) is zero and only the shell operator of j is
                // left in c2.
                const double c1 = -2.0 * E(j, k), c2 = -(E(n, k) + Z(s.sh[size_t(j)], k, n));
                for (int a = 0; a < nc; ++a) W(n, j, a) += c1 * S(a, k, n) + c2 * S(a, j, k);
            }
    if (debug)
        for (int a = 0; a < nc; ++a) {
            lwrite(6, "-W- FOR DERIVATIVE A=" + std::to_string(a + 1));
            prsq(&W(1, 1, a), norb, num, num);
        }
    if (s.two) {
        // The CSF rotations: the CI block (H - E + C C^T)/2, the coupling of the CI coefficients
        // to the orbital rotations, and their right-hand sides.
        const double c1 = s.c1, c2 = s.c2, e = FUNCT.e;
        const double h11 = GVBCI.cih[1], h12 = GVBCI.cih[2], h22 = GVBCI.cih[3];
        q.csf.assign(static_cast<size_t>(2 * nrot), 0.0);
        auto C1 = [&](int64_t r) -> double& { return q.csf[size_t(r - 1)]; };
        auto C2 = [&](int64_t r) -> double& { return q.csf[size_t(nrot + r - 1)]; };
        // If (c1, c2) is the normalised eigenvector of H with energy E, then H - E sends it to
        // zero and the block alone would be singular. The added product C C^T gives that direction
        // the value 1/2 and leaves the orthogonal one alone.
        C1(nrot - 1) = 0.5 * (c1 * c1 + h11 - e);
        C1(nrot) = C2(nrot - 1) = 0.5 * (c1 * c2 + h12);
        C2(nrot) = 0.5 * (c2 * c2 + h22 - e);
        auto G = [&](const std::vector<double>& m, int p, int r) { return m[size_t(p - 1) + size_t(r - 1) * num]; };
        for (int i = 1; i <= s.nq; ++i)
            for (int j = 1; j <= i; ++j) {
                const int r = s.r(i, j);
                if (!r) continue;
                const double d11 = G(q.eps11, j, i) - G(q.eps11, i, j), d12 = G(q.eps12, j, i) - G(q.eps12, i, j),
                             d22 = G(q.eps22, j, i) - G(q.eps22, i, j);
                // Coupling of rotation r to each CI coefficient. d11, d12 and d22 are the
                // antisymmetric parts of the configuration Lagrangians, weighted with the
                // coefficients as in a matrix-vector product of H with C.
                C1(r) = 2.0 * (c1 * d11 + c2 * d12);
                C2(r) = 2.0 * (c1 * d12 + c2 * d22);
            }
        if (incore)
            for (int64_t r = 1; r <= nrot; ++r) {
                // Writes the two last columns and, by symmetry, the two last rows. The vectors are
                // kept in q.csf as well, since the sliced build reads them from there.
                amat[size_t(nrot - 2) * nrot + r - 1] = amat[size_t(r - 1) * nrot + nrot - 2] = C1(r);
                amat[size_t(nrot - 1) * nrot + r - 1] = amat[size_t(r - 1) * nrot + nrot - 1] = C2(r);
            }
        q.e66.assign(static_cast<size_t>(3 * nc), 0.0);
        rd(q.e66.data(), 3 * nc, 66);
        if (debug) {
            lwrite(6, "DERIVATIVE HAMILTONIAN ELEMENTS ARE");
            prsq(q.e66.data(), nc, 3, 3);
        }
        auto Em = [&](int m, int a) { return q.e66[size_t(3 * a + m - 1)]; };
        std::vector<double> grad(static_cast<size_t>(nc));
        for (int a = 0; a < nc; ++a) {
            double t = 0, t11 = 0, t12 = 0, t22 = 0;
            for (int k = 1; k <= norb; ++k)
                for (int j = 1; j <= k; ++j) {
                    // The loop covers one triangle, so off-diagonal overlaps count twice.
                    const double sk = (j < k ? 2.0 : 1.0) * S(a, k, j);
                    t += sk * E(k, j);
                    t11 += sk * G(q.eps11, k, j);
                    t12 += sk * G(q.eps12, k, j);
                    t22 += sk * G(q.eps22, k, j);
                }
            // The derivative of the electronic energy for this coordinate: the CI expectation
            // value of the derivative Hamiltonian minus the overlap term with the total
            // Lagrangian.
            const double ga = c1 * c1 * Em(1, a) + 2.0 * c1 * c2 * Em(2, a) + c2 * c2 * Em(3, a) - 2.0 * t;
            grad[size_t(a)] = ga;
            // The final term with ga takes out the part of the pair that lies along (c1, c2), so
            // the solution does not change the length of the CI vector to first order.
            B(int(nrot - 1), a) = c1 * t11 + c2 * t12 - 0.5 * c1 * Em(1, a) - 0.5 * c2 * Em(2, a) + 0.5 * c1 * ga;
            B(int(nrot), a) = c1 * t12 + c2 * t22 - 0.5 * c1 * Em(2, a) - 0.5 * c2 * Em(3, a) + 0.5 * c2 * ga;
        }
        if (debug) {
            lwrite(6, "GRADIENT OF ELECTRONIC ENERGY IS");
            egout(grad.data(), s.nat);
        }
    }
    if (s.npert > nc) {
        std::vector<double> mu(static_cast<size_t>(l2));
        for (int c = 0; c < 3; ++c) {
            rd(mu.data(), l2, 252 + c);
            for (int i = 1; i <= s.nq; ++i)
                for (int j = 1; j <= s.nq && s.r(i, j) != 0 && j < i; ++j)
                    B(s.r(i, j), nc + c) = (s.f[size_t(i)] - s.f[size_t(j)]) * mu[size_t(tri(i, j) - 1)];
            if (s.two) {
                const int noc = norb - 2;
                auto M = [&](int i) { return mu[size_t(tri(i, i) - 1)]; };
                double sc = 0;
                for (int i = 1; i <= noc; ++i) sc += s.f[size_t(i)] * M(i);
                const double pc = s.f[size_t(s.g1)] * M(s.g1) + s.f[size_t(s.g2)] * M(s.g2);
                // The core part sc cancels, which leaves c1 times the mean pair dipole minus that
                // of configuration 1. With pair occupations 0.9 and 0.1 and dipoles 1 and 2 the
                // mean is 1.1, so the rows are 0.1 c1 and -0.9 c2. Their projection on (c1, c2) is
                // 0.09 - 0.09 = 0.
                B(int(nrot - 1), nc + c) = s.c1 * (sc + pc) - s.c1 * (sc + M(s.g1));
                B(int(nrot), nc + c) = s.c2 * (sc + pc) - s.c2 * (sc + M(s.g2));
            }
        }
    }
    // The equations are A U = -B, and all the terms above were added with the sign of B. Anything
    // added to B must go before this line.
    for (double& x : q.b) x = -x;
    if (debug) {
        if (incore) {
            lwrite(6, "THE CPHF -A- MATRIX IS");
            prsq(amat, int(nrot), int(nrot), int(nrot));
        }
        if (!incore && s.two) {
            lwrite(6, "THE CPHF -ACI- MATRIX IS");
            prsq(q.csf.data(), 2, int(nrot), int(nrot));
        }
        lwrite(6, "THE CPHF -B- MATRIX IS");
        prsq(q.b.data(), s.npert, int(nrot), int(nrot));
    }
}

// The overlap derivatives in the MO basis (NCOORD packed matrices) and their dipole terms.
std::vector<double> cpstrf(const Shells& s, const std::vector<double>& c, bool debug) {
    const int num = s.num, nc = s.ncoord;
    const int64_t l2 = s.l2, l3 = s.l3;
    std::vector<double> half(static_cast<size_t>(3 * l3)), sao(static_cast<size_t>(nc) * l2, 0.0), smo(static_cast<size_t>(nc) * l2, 0.0), wrk(static_cast<size_t>(num));
    for (int x = 0; x < 3; ++x) rd(half.data() + size_t(x) * l3, l3, 63 + x);
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
        const int A = NSHEL.katom[sh];
        const int i0 = NSHEL.kloc[sh], i1 = i0 + NSHEL.kmax[sh] - NSHEL.kmin[sh];
        for (int i = i0; i <= i1; ++i)
            for (int j = 1; j <= num; ++j)
                for (int x = 0; x < 3; ++x)
                    sao[size_t(3 * (A - 1) + x) * l2 + tri(i, j) - 1] += half[size_t(x) * l3 + size_t(j - 1) * num + i - 1];
    }
    for (int k = 0; k < nc; ++k) tftri(smo.data() + size_t(k) * l2, sao.data() + size_t(k) * l2, c.data(), wrk.data(), s.nq, num, num);
    std::vector<double> dip(static_cast<size_t>(3 * l2));
    cpdipmo(c.data(), num, s.nq, dip.data());
    std::vector<double> dd(static_cast<size_t>(3) * nc, 0.0);
    for (int k = 0; k < nc; ++k)
        for (int i = 1; i <= s.norb; ++i)
            for (int j = 1; j <= i; ++j) {
                // The occupation of the higher orbital is the right one: with U(j,i) = -S(i,j) -
                // U(i,j), the overlap is left multiplied by f_i, and the remaining f_i - f_j goes
                // with U in cpwaub. Pairs inside a shell agree, since there both occupations are
                // equal. Terms with i virtual vanish, so the loop stops at norb.
                double t = smo[size_t(k) * l2 + tri(i, j) - 1] * s.f[size_t(i)];
                if (j != i) t *= 2.0;
                for (int x = 0; x < 3; ++x) dd[size_t(3 * k + x)] += 2.0 * t * dip[size_t(x) * l2 + tri(i, j) - 1];
            }
    if (debug) {
        fwrite(6, "(/10X,34('-')/10X,'OVERLAP DERIVATIVE CONTRIBUTION TO'/10X,34('-'))");
        ddmout(dd.data(), s.nat);
    }
    std::vector<double> rec(static_cast<size_t>(9) * s.nat);
    rd(rec.data(), 9 * s.nat, 34);
    for (size_t x = 0; x < rec.size(); ++x) rec[x] += dd[x];
    wr(rec.data(), 9 * s.nat, 34);
    return smo;
}

// The response terms of the force constants, dipole derivatives and polarisability.
void cpwaub(const Shells& s, const Equations& q, const std::vector<double>& u, const std::vector<double>& smo, bool debug) {
    const int nc = s.ncoord, norb = s.norb, num = s.num;
    const int64_t nrot = s.nrot, l2 = s.l2, nfcm = int64_t(nc) * nc;
    std::vector<double> h(static_cast<size_t>(nfcm));
    rd(h.data(), nfcm, 4);
    auto S = [&](int a, int p, int r) { return smo[size_t(a) * l2 + tri(p, r) - 1]; };
    auto U = [&](int r, int a) { return u[size_t(a) * nrot + r - 1]; };
    auto W = [&](int p, int j, int a) { return q.w[(static_cast<size_t>(a) * norb + j - 1) * num + p - 1]; };
    for (int i = 1; i <= s.nq; ++i)
        for (int j = 1; j <= norb; ++j) {
            const int r = s.r(i, j);
            if (!r) continue;
            for (int k = 0; k < nc; ++k) {
                const double wk = 2.0 * W(i, j, k);
                if (wk == 0) continue;
                for (int l = 0; l < nc; ++l)
                    h[size_t(l) * nc + k] += i > j ? wk * U(r, l) : -wk * (S(l, j, i) + U(r, l));
            }
        }
    if (debug) {
        lwrite(6, "HESSIAN WITH CPHF WA*UB TERMS");
        cpfcm(h.data(), s.nat);
    }
    for (int j = 1; j <= norb; ++j)
        for (int i = 1; i <= j; ++i) {
            // Orbitals of one shell have no rotation, and their response is fixed at -S/2. The
            // factor 2 of W cancels the half, so a diagonal element enters once and each
            // off-diagonal pair twice.
            if (s.sh[size_t(i)] != s.sh[size_t(j)]) continue;
            const double c = i == j ? 1.0 : 2.0;
            for (int k = 0; k < nc; ++k)
                for (int l = 0; l < nc; ++l) h[size_t(l) * nc + k] -= c * W(j, i, k) * S(l, j, i);
        }
    if (debug) {
        lwrite(6, "HESSIAN WITH NON-CPHF WA*UB TERMS");
        cpfcm(h.data(), s.nat);
    }
    const double cc[2] = {s.c1, s.c2};
    if (s.two) {
        // CI response: the change of the CI coefficients times the derivative of the CI
        // gradient at fixed orbitals.
        const std::vector<double>* gm[3] = {&q.eps11, &q.eps12, &q.eps22};
        std::vector<double> x(static_cast<size_t>(3) * nc);  // x(m, k)
        // x is the derivative of H11, H12 and H22 corrected for the overlap change. The sum runs
        // over the full occupied square, so it needs no doubling of off-diagonal elements.
        for (int m = 0; m < 3; ++m)
            for (int k = 0; k < nc; ++k) {
                double t = 0;
                for (int j = 1; j <= norb; ++j)
                    for (int i = 1; i <= norb; ++i) t += (*gm[m])[size_t(i - 1) + size_t(j - 1) * num] * S(k, i, j);
                x[size_t(3 * k + m)] = q.e66[size_t(3 * k + m)] - 2.0 * t;
            }
        for (int l = 0; l < nc; ++l)
            for (int a = 0; a < 2; ++a) {
                const double z = U(int(nrot - 1 + a), l);
                for (int b = 0; b < 2; ++b) {
                    // Maps the configuration pair to its element: (0,0) gives H11, (0,1) and (1,0)
                    // both give H12, and (1,1) gives H22.
                    const int m = a + b;
                    for (int k = 0; k < nc; ++k) h[size_t(l) * nc + k] += 2.0 * z * cc[b] * x[size_t(3 * k + m)];
                }
            }
        if (debug) {
            lwrite(6, "HESSIAN WITH CI RESPONSE TERMS ADDED");
            cpfcm(h.data(), s.nat);
        }
    }
    cpsym(h.data(), nc);
    wr(h.data(), nfcm, 4);
    std::vector<double> mu(static_cast<size_t>(3 * l2));
    for (int c = 0; c < 3; ++c) rd(mu.data() + size_t(c) * l2, l2, 252 + c);
    std::vector<double> dd(static_cast<size_t>(3) * nc, 0.0);
    // Dipole response for one perturbation and one direction. It serves the nuclear coordinates
    // and, with pert starting at nc, the field. Pairs of virtual orbitals have no rotation, so j
    // stops at norb.
    auto resp = [&](int pert, int c) {
        double t = 0;
        for (int i = 1; i <= s.nq; ++i)
            for (int j = 1; j <= std::min(i, norb); ++j) {
                const int r = s.r(i, j);
                if (!r) continue;
                t += 4.0 * (s.f[size_t(i)] - s.f[size_t(j)]) * U(r, pert) * mu[size_t(c) * l2 + tri(i, j) - 1];
            }
        return t;
    };
    for (int k = 0; k < nc; ++k)
        for (int c = 0; c < 3; ++c) dd[size_t(3 * k + c)] = resp(k, c);
    if (debug) {
        fwrite(6, "(/10X,31('-')/10X,'RESPONSE FACTOR CONTRIBUTION TO'/10X,31('-'))");
        ddmout(dd.data(), s.nat);
    }
    std::vector<double> rec(static_cast<size_t>(9) * s.nat);
    rd(rec.data(), 9 * s.nat, 34);
    for (size_t x = 0; x < rec.size(); ++x) rec[x] += dd[x];
    wr(rec.data(), 9 * s.nat, 34);
    // Two configurations: configuration dipoles P(a,c) and the CI response of the dipole.
    double pcfg[2][3] = {};
    if (s.two) {
        const int noc = norb - 2, g[2] = {s.g1, s.g2};
        for (int c = 0; c < 3; ++c) {
            auto M = [&](int i) { return mu[size_t(c) * l2 + tri(i, i) - 1]; };
            double sc = 0;
            for (int i = 1; i <= noc; ++i) sc += s.f[size_t(i)] * M(i);
            // Each configuration has the core and open shells plus its own pair orbital doubly
            // occupied, hence the common factor 2 and the single M(g[a]) without an occupation.
            for (int a = 0; a < 2; ++a) pcfg[a][c] = 2.0 * (sc + M(g[a]));
        }
        for (int k = 0; k < nc; ++k)
            for (int c = 0; c < 3; ++c) {
                double t = 0;
                for (int a = 0; a < 2; ++a) t += U(int(nrot - 1 + a), k) * cc[a] * pcfg[a][c];
                dd[size_t(3 * k + c)] = -2.0 * t;
            }
        if (debug) {
            fwrite(6, "(/10X,34('-')/10X,'CI RESPONSE FACTOR CONTRIBUTION TO'/10X,34('-'))");
            ddmout(dd.data(), s.nat);
        }
        // dd now holds only the CI part. The record is read again because the orbital part was
        // just written to it, and both must remain in the sum.
        rd(rec.data(), 9 * s.nat, 34);
        for (size_t x = 0; x < rec.size(); ++x) rec[x] += dd[x];
        wr(rec.data(), 9 * s.nat, 34);
    }
    cpsddm(nc);
    if (s.npert > nc) {
        double al[6];
        // The six values are the lower triangle by rows: xx, yx, yy, zx, zy, zz. Row 3, column 2
        // is at 3 + 2 - 1 = 4. This write starts the record afresh, and the CI part is then added
        // on top.
        for (int a = 1; a <= 3; ++a)
            for (int b = 1; b <= a; ++b) al[a * (a - 1) / 2 + b - 1] = resp(nc + a - 1, b - 1);
        if (debug) {
            fwrite(6, "(/10X,31('-')/10X,'RESPONSE FACTOR CONTRIBUTION TO'/10X,31('-'))");
            polout(al);
        }
        wr(al, 6, 251);
        if (s.two) {
            double ci[6];
            for (int a = 1; a <= 3; ++a)
                for (int b = 1; b <= a; ++b) {
                    double t = 0;
                    for (int m = 0; m < 2; ++m) t += U(int(nrot - 1 + m), nc + a - 1) * cc[m] * pcfg[m][b - 1];
                    ci[a * (a - 1) / 2 + b - 1] = -2.0 * t;
                }
            if (debug) {
                fwrite(6, "(/10X,34('-')/10X,'CI RESPONSE FACTOR CONTRIBUTION TO'/10X,34('-'))");
                polout(ci);
            }
            rd(al, 6, 251);
            for (int x = 0; x < 6; ++x) al[x] += ci[x];
            wr(al, 6, 251);
        }
    }
}

// Reports the time since last and moves last forward, so successive calls with one variable
// measure consecutive steps. It runs on every process, but only the master prints.
void timing(const char* step, double& last) {
    const double now = cpu_now();
    if (PAR.maswrk) fwrite(6, "(5X,A30,' TOOK',F12.1,' SECONDS')", std::string(step), now - last);
    last = now;
}

}  // namespace

// Entry point for the coordinates with an optional field. It checks the shells, plans the memory,
// leaves early in a check run, and otherwise builds, solves and contracts. skip is passed to the
// solver with the equations, and unit16 is opened only when A goes to disk.
void cprohf(bool twocfg, bool print, bool debug, int32_t* skip, int ncoord, int nactive, int unit16, int unit18) {
    const bool master = PAR.maswrk != 0;
    // Two shells alike in occupation and couplings make rotations the energy does not depend on:
    // their diagonal in A is zero and the equations are singular.
    if (int s1 = 0, s2 = 0; cprohf_twin_shells(s1, s2)) {
        if (master) {
            fwrite(6, "(/1X,'*** ERROR *** SHELLS',I3,' AND',I3,' HAVE THE SAME OCCUPATION AND COUPLINGS TO EVERY SHELL.')",
                   s1, s2);
            fwrite(6, "(1X,'THE ENERGY DOES NOT DEPEND ON ROTATIONS BETWEEN THEM, SO THE CPHF EQUATIONS ARE SINGULAR.')");
            fwrite(6, "(1X,'MERGE THE TWO SETS INTO ONE OPEN SHELL.')");
        }
        abrt();
    }
    // The polarisability adds three field columns after the coordinates. rocphf and cpwaub
    // recognise them by npert being larger than the number of coordinates.
    const int npert = CHFINF.polar != 0 ? ncoord + 3 : ncoord;
    const Shells s = make_shells(npert, twocfg);
    const int num = s.num, nat = s.nat;
    const int64_t l2 = s.l2, l3 = s.l3, nrot = s.nrot, nc = ncoord;
    if (print) {
        if (twocfg)
            fwrite(6, "(/5X,48('-')/5X,'COUPLED-PERTURBED TWO CONFIGURATION HARTREE-FOCK'/5X,48('-'))");
        else
            fwrite(6, "(/5X,41('-')/5X,'COUPLED-PERTURBED OPEN SHELL HARTREE-FOCK'/5X,41('-'))");
    }
    if (debug) {
        fwrite(6, "(1X,'NCO,NSETO,NOPEN,NPAIR,NORB,NHAM=',6I4)", GVBWFN.nco, GVBWFN.nseto, GVBWFN.nopen, GVBWFN.npair,
               GVBWFN.norb, GVBWFN.nham);
        // The wavefunction arrays count from 1, so the copies for printing start one element in.
        std::vector<int32_t> nconf(s.sh.begin() + 1, s.sh.begin() + 1 + s.norb);
        fwrite(6, "(1X,'NCONF=',10I5/(7X,10I5))", nconf);
        std::vector<double> f(GVBWFN.f.begin() + 1, GVBWFN.f.begin() + 1 + s.nham);
        const int np = s.nham * (s.nham + 1) / 2;
        std::vector<double> al(GVBWFN.alpha.begin() + 1, GVBWFN.alpha.begin() + 1 + np);
        std::vector<double> be(GVBWFN.beta.begin() + 1, GVBWFN.beta.begin() + 1 + np);
        fwrite(6, "(1X,A6,10F10.5/(7X,10F10.5))", std::string("    F="), f);
        fwrite(6, "(1X,A6,10F10.5/(7X,10F10.5))", std::string("ALPHA="), al);
        fwrite(6, "(1X,A6,10F10.5/(7X,10F10.5))", std::string(" BETA="), be);
    }
    if (print) fwrite(6, "(1X,'THE CPHF HAS',I8,' INDEPENDENT ORBITAL ROTATIONS.')", s.nrorb);
    if (twocfg && master) fwrite(6, "(1X,'THE CPHF HAS 2 ADDITIONAL CSF ROTATIONS.')");
    const int64_t loadfm = valfm();
    int64_t memory = gotfm();
    if (CHFINF.nword > 0 && CHFINF.nword < memory) memory = CHFINF.nword;
    if (master) fwrite(6, "(1X,'THE CPHF CODE HAS',I12,' WORDS OF MEMORY AVAILABLE.')", memory);
    (void)loadfm;
    // Memory plan.
    const int maxequ = CHFINF.solver == "CONJG" || CHFINF.solver == "ONDISK" ? 1 : 128;
    const int64_t need1 = nc * l2 + std::max<int64_t>(nc, 4) * l2 + l3 + 3 * l3 + num + 18 * int64_t(nat);
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t base = nc * l2 + 2 * nintmx + l3 + int64_t(s.nham + 1) * l2 + 2 * l2 + (l3 / 2 + 1) + l2 +
                         int64_t(num) * s.norb * nc + nc * nc + l3 + 18 * int64_t(nat) + num +
                         (npert > nc ? 3 * l2 : 0) + (twocfg ? 3 * nc + 3 * l3 : 0) + nc + 2 * nrot * npert + nrot;
    // Above maxequ rotations the work space covers all perturbations at once; otherwise one at a
    // time is enough. The CONJG and ONDISK solvers set maxequ to 1 and so get the wide work space
    // for all but a single rotation.
    int64_t neq = nrot > maxequ ? npert : 1;
    if (CHFINF.solver == "ONDISK")
        memory = base + 3 * l3 + num + 2 * npert + 4 * nrot * npert + (nrot * nrot + 10) / 2 + (twocfg ? 2 * nrot : 0);
    const int64_t reserve = 3 * l3 + num;
    int64_t needin = base + reserve + 4 * nrot * neq + 2 * neq + nrot * nrot;
    // Keeps A and its work arrays within the range of a 32-bit integer, which is reached at
    // roughly 46,000 rotations. A needin of 0 marks the in-memory route as impossible, both for
    // the choice below and for the printed estimate.
    if (nrot > int64_t(std::sqrt(double(2147483647LL - 1000 - 2 * neq - 4 * nrot * neq)))) needin = 0;
    const bool incore = needin > 0 && needin < memory;
    int64_t nwidth = nrot, nslice = 1, need2 = 0;
    if (incore) {
        need2 = base + 4 * nrot * neq + 2 * neq + nrot * nrot;
        if (master) fwrite(6, "(1X,'CHOOSING IN MEMORY CPHF ALGORITHM')");
    } else {
        // Slices are solved by conjugate gradients, which take every response at once.
        neq = npert;
        const int64_t needx = base + (twocfg ? 2 * nrot : 0) + 4 * nrot * neq + 2 * neq + reserve;
        const int64_t nfree = memory - needx;
        nwidth = nrot > 0 ? nfree / nrot : 0;
        // The slice count is the quotient rounded up: 10 rotations at width 4 give 9/4 + 1 = 3.
        // Each slice means another pass over the integrals, so for more than five atoms a plan
        // with more slices than atoms is refused.
        nslice = nwidth >= 1 ? (nrot - 1) / nwidth + 1 : -1;
        if (nwidth < 1 || (nslice > nat && nat > 5)) {
            if (master) {
                fwrite(6, "(/1X,'*** NOT ENOUGH MEMORY TO RUN THE OUT OF MEMORY',' CPHF CODE ***')");
                fwrite(6, "(1X,'NWIDTH=',I10,'  NSLICE=',I10,'   NAT=',I10)", nwidth, nslice, int64_t(nat));
                fwrite(6, "(1X,' NFREE=',I10,'   NEEDX=',I10,'  NROT=',I10)", nfree, needx, nrot);
                fwrite(6, "(/1X,'INCREASE THE VALUE OF MEMORY IN $CONTRL SO THAT')");
                fwrite(6, "(1X,'NFREE=MEMORY-NEEDX AT LEAST EXCEEDS NROT*NROT/NAT')");
                fwrite(6, "(/1X,'LARGER AMOUNTS OF MEMORY ARE EVEN BETTER!')");
            }
            abrt();
        }
        // Without this cap, spare memory could make the width exceed the order of the matrix, and
        // the estimate for need2 would be too large.
        nwidth = std::min(nwidth, nrot);
        need2 = base + (twocfg ? 2 * nrot : 0) + 4 * nrot * neq + 2 * neq + nrot * nwidth;
        if (master) {
            fwrite(6, "(1X,'CHOOSING OUT OF MEMORY CPHF ALGORITHM')");
            fwrite(6, "(1X,'THE -A- MATRIX WILL BE FORMED IN',I5,' SLICES OF',I7,' COLUMNS.')", nslice, nwidth);
        }
    }
    if (print) {
        fwrite(6, "(1X,A15,' STEP WILL REQUIRE',I12,' WORDS OF MEMORY.')", std::string("DS/DA TRANSFORM"), need1);
        fwrite(6, "(1X,A15,' STEP WILL REQUIRE',I12,' WORDS OF MEMORY.')", std::string(" CPHF EQUATIONS"), need2);
        if (!incore && needin > 0) fwrite(6, "(1X,'(THE IN CORE ALGORITHM WOULD NEED',I12,' WORDS)')", needin);
    }
    if (std::max(need1, need2) > memory) {
        if (master) {
            lwrite(6, "**** INSUFFICIENT MEMORY FOR CP-ROHF *****");
            lwrite(6, "NEED " + std::to_string(std::max(need1, need2)) + " WORDS.");
            lwrite(6, " GOT " + std::to_string(memory) + " WORDS.");
        }
        abrt();
    }
    // A check run stops here, after the memory report and before any record is read or any pool
    // memory is taken.
    if (RUNOPT.exetyp == "CHECK") return;
    double clock = cpu_now();
    // Phase 1: overlap derivatives and dipole integrals in the MO basis.
    std::vector<double> c(static_cast<size_t>(l3));
    rd(c.data(), l3, 15);
    const std::vector<double> smo = cpstrf(s, c, debug);
    timing("TRANSFORMING DS/DA TO MO BASIS", clock);
    // Phase 2: A (or its slices) from the pool, the rest alongside.
    const int64_t awords = nrot * (incore ? nrot : nwidth);
    // The address is taken before getfm claims the words. The same count is handed back to retfm
    // at the end, so awords must not change in between, and amat must not be used after that.
    const int64_t abase = valfm() + 1;
    getfm(awords);
    double* amat = FMCOM.x(abase);
    std::vector<double> hao(static_cast<size_t>(l2)), hmo(static_cast<size_t>(l2), 0.0), wrk(static_cast<size_t>(num));
    rd(hao.data(), l2, 11);
    tftri(hmo.data(), hao.data(), c.data(), wrk.data(), s.nq, num, num);
    Equations q;
    rocphf(s, hmo, smo, amat, incore, q, unit18, debug);
    std::vector<double> diag(static_cast<size_t>(nrot), 0.0);
    if (!incore) {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqopn(unit16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = dsk;
        rocpom(s, q.eps, q.zeta, q.csf, amat, diag.data(), nwidth, unit16, debug);
    }
    timing(" SETTING UP THE CPHF EQUATIONS", clock);
    flshbf(6);
    std::vector<double> u(static_cast<size_t>(nrot) * npert, 0.0);
    int64_t nupd = 0, npass = 0;
    {
        // Only the master solves, so parallel mode is switched off around the call and both flags
        // are restored afterwards.
        const int32_t parall = PAR.parall, dsk = PAR.dskwrk;
        PAR.parall = 0;
        PAR.dskwrk = 0;
        if (master) {
            // One block is cut into four arrays of nrot*neq words followed by two of neq, matching
            // the offsets in the call. Changing one of them means changing the size too.
            std::vector<double> w(static_cast<size_t>(4 * nrot * neq + 2 * neq));
            double* w1 = w.data();
            solvcp(amat, q.b.data(), u.data(), int(nrot), npert, skip, diag.data(), w1, w1 + nrot * neq,
                   w1 + 2 * nrot * neq, w1 + 3 * nrot * neq, w1 + 4 * nrot * neq, w1 + 4 * nrot * neq + neq, nupd,
                   npass, int(nwidth), int(neq), incore, unit16, maxequ);
        }
        PAR.parall = parall;
        PAR.dskwrk = dsk;
    }
    if (debug) {
        lwrite(6, "CPHF RESPONSE VECTORS -U-");
        prsq(u.data(), npert, int(nrot), int(nrot));
    }
    timing("SOLVING FOR THE CPHF RESPONSES", clock);
    if (master) {
        if (nupd != 0)
            fwrite(6, "(1X,'SOLVING FOR ALL',I5,' UNIQUE RESPONSES TOOK',I5,' ITERATIONS.')", int64_t(nactive), nupd);
        if (!incore) fwrite(6, "(1X,'CONJUGATE GRADIENT SOLVER MADE',I4,' READS OF THE EXTERNALLY STORED -A- MATRIX')", npass);
    }
    cpwaub(s, q, u, smo, debug);
    retfm(awords);
}

// Builds the whole shell structure just to count rotations, so the number agrees with the one
// cprohf_field will use for its arrays.
int64_t cprohf_field_rotations() { return make_shells(3, false).nrot; }

// Solves for the three field directions only and returns U as nrot rows by 3 columns, without the
// contractions of cpwaub. The caller decides on incore and nwidth, and with incore true nwidth
// does not affect the size of A.
void cprohf_field(bool debug, int32_t* iresp, int unit16, bool incore, int64_t nwidth, std::vector<double>& u,
                  double& clock) {
    Shells s = make_shells(3, false);
    // make_shells sets three coordinates per atom. Clearing the count makes the field columns the
    // first three, skips the derivative records and keeps W empty, so it has to happen before
    // rocphf.
    s.ncoord = 0;
    const int num = s.num;
    const int64_t l2 = s.l2, l3 = s.l3, nrot = s.nrot;
    std::vector<double> c(static_cast<size_t>(l3));
    rd(c.data(), l3, 15);
    std::vector<double> amat(static_cast<size_t>(nrot * (incore ? nrot : nwidth)));
    std::vector<double> hao(static_cast<size_t>(l2)), hmo(static_cast<size_t>(l2), 0.0), wrk(static_cast<size_t>(num));
    rd(hao.data(), l2, 11);
    tftri(hmo.data(), hao.data(), c.data(), wrk.data(), s.nq, num, num);
    Equations q;
    const std::vector<double> smo;
    // The unit -1 and the empty overlap array are placeholders that rocphf does not use when there
    // are no coordinates.
    rocphf(s, hmo, smo, amat.data(), incore, q, -1, debug);
    std::vector<double> diag(static_cast<size_t>(nrot), 0.0);
    if (!incore) {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqopn(unit16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = dsk;
        rocpom(s, q.eps, q.zeta, q.csf, amat.data(), diag.data(), nwidth, unit16, debug);
    }
    timing(" SETTING UP THE CPHF EQUATIONS", clock);
    flshbf(6);
    const int64_t neq = nrot <= 128 ? 1 : 3;
    u.assign(static_cast<size_t>(nrot) * 3, 0.0);
    int64_t nupd = 0, npass = 0;
    {
        const int32_t parall = PAR.parall, dsk = PAR.dskwrk;
        PAR.parall = 0;
        PAR.dskwrk = 0;
        if (PAR.maswrk) {
            std::vector<double> w(static_cast<size_t>(4 * nrot * neq + 2 * neq));
            double* w1 = w.data();
            solvcp(amat.data(), q.b.data(), u.data(), int(nrot), 3, iresp, diag.data(), w1, w1 + nrot * neq,
                   w1 + 2 * nrot * neq, w1 + 3 * nrot * neq, w1 + 4 * nrot * neq, w1 + 4 * nrot * neq + neq, nupd,
                   npass, int(nwidth), int(neq), incore, unit16, 128);
        }
        PAR.parall = parall;
        PAR.dskwrk = dsk;
    }
    if (debug) {
        lwrite(6, "CPHF RESPONSE VECTORS -U-");
        prsq(u.data(), 3, int(nrot), int(nrot));
    }
    timing("SOLVING FOR THE CPHF RESPONSES", clock);
    if (PAR.maswrk) {
        if (nupd != 0) fwrite(6, "(1X,'SOLVING FOR ALL',I5,' UNIQUE RESPONSES TOOK',I5,' ITERATIONS.')", int64_t(3), nupd);
        if (!incore) fwrite(6, "(1X,'CONJUGATE GRADIENT SOLVER MADE',I4,' READS OF THE EXTERNALLY STORED -A- MATRIX')", npass);
    }
}

}  // namespace korvid
