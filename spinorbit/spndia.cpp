// The spin-mixed states of the effective-charge path: report, Jz analysis and moments.
#include "spinorbit/spndia.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "spinorbit/zblas.h"

namespace korvid {

namespace {

// Offset of the 0-based element (i,j) in a column-major matrix with leading dimension n: at(1,2,4)
// is 9. The operands widen to size_t before the product, so a large matrix does not overflow an
// int.
size_t at(int i, int j, int n) { return size_t(j) * size_t(n) + size_t(i); }

// A failed eigensolver leaves no eigenvectors to analyse: stop with its code.
void heev(int order, cplx* a, int lda, double* eig, const char* who) {
    // zheev needs at least 2*order-1 complex and 3*order-2 real work words. Both sizes cover that,
    // and the max with 1 keeps an order of zero legal.
    const int lwork = std::max(1, 2 * std::max(order, lda));
    std::vector<cplx> work(static_cast<size_t>(lwork));
    std::vector<double> rwork(size_t(std::max(1, 3 * order)));
    int info = 0;
    // The lower triangle of a is read and a is overwritten with the eigenvectors in its columns.
    // The eigenvalues come out in ascending order, so equal ones stand side by side, which the
    // grouping in jz_composition relies on.
    zheev_("V", "L", &order, a, &lda, eig, work.data(), &lwork, rwork.data(), &info);
    if (info != 0) {
        if (PAR.maswrk) fwrite(IOFILE.iw, std::string("(/,1X,'ERROR IN ") + who + ":  INFO=',I6)", info);
        abrt();
    }
}

// The value and percentage pairs of a composition.
std::vector<double> slot_items(const std::vector<JzSlot>& s) {
    // The output runs value, percent, value, percent, the order in which the repeated group
    // 99(F6.1,'(',F5.1,'%)') of the callers takes its items.
    std::vector<double> v;
    for (const JzSlot& x : s) v.push_back(x.value), v.push_back(x.percent);
    return v;
}

}  // namespace

// Stepping by ld walks along one row of the eigenvector matrix, that is, one state's coefficients
// over the eigenvectors. With eigenvalues -1, -1, 1, weights 0.3, 0.2, 0.5 and a small tol the
// result is two slots: -1 with 50 percent and 1 with 50 percent.
std::vector<JzSlot> jz_composition(const cplx* row, int ld, int n, const double* eig, double tol, bool ge) {
    std::vector<JzSlot> slots;
    int first = -1;
    for (int j = 0; j < n; ++j) {
        const double c = std::norm(row[size_t(j) * size_t(ld)]);
        const bool big = ge ? c >= tol : c > tol;
        // The comparison is with the eigenvalue that opened the slot, not with the previous one,
        // so a chain of close eigenvalues cannot drift into a single slot.
        if (big && (first < 0 || std::abs(eig[j] - eig[first]) >= tol)) {
            first = j;
            slots.push_back({eig[j], 0.0});
        }
        // A weight too small to open a slot still counts towards the current one, even if its
        // eigenvalue differs.
        if (!slots.empty()) slots.back().percent += 100 * c;
    }
    return slots;
}

// Slots of opposite sign are merged because a degenerate pair may mix +Jz and -Jz freely. Slots
// (-0.5, 40) and (0.5, 60) add up to 100 and give 0.5; slots (0.5, 70) and (1.5, 30) leave 70 and
// give -0.5. The minus sign is a mark of doubt, not a projection: somp2out prints it as a question
// mark. On a tie the earlier slot is the top one.
double jz_assign(const std::vector<JzSlot>& slots, double tol) {
    if (slots.empty()) return 0;
    size_t top = 0;
    for (size_t k = 1; k < slots.size(); ++k)
        if (slots[k].percent > slots[top].percent) top = k;
    const double j = std::abs(slots[top].value);
    double p = slots[top].percent;
    for (size_t k = 0; k < slots.size(); ++k)
        if (k != top && std::abs(std::abs(slots[k].value) - j) < 10 * tol) p += slots[k].percent;
    return std::abs(100 - p) <= 1000 * tol ? j : -j;
}

void ztfsqu(cplx* a, const cplx* u, int n) {
    // Two products through the BLAS: a u, then u^H (a u).
    std::vector<cplx> t(size_t(n) * size_t(n));
    const cplx one(1, 0), zero(0, 0);
    zgemm_("N", "N", &n, &n, &n, &one, a, &n, u, &n, &zero, t.data(), &n);
    // a is still an input of the first product, so that one goes to t and a is overwritten here.
    zgemm_("C", "N", &n, &n, &n, &one, u, &n, t.data(), &n, &zero, a, &n);
}

// Works in two stages. With lzflag the Lz matrix of the spin-free states is diagonalised and each
// state's composition is printed. Then Jz is built over the spin-orbit basis, carried into the
// basis of the spin-mixed states by u and diagonalised there, so that row i of the eigenvectors
// tells which Jz values state i contains.
void spnjz(int n, int ns, const cplx* u, const double* lz, const int32_t* mult, const int32_t* nstate,
           const int32_t* lval, const int32_t* label, double* jzval, const char* name, int prtvec, bool lzflag,
           bool debug) {
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, nblk = TRNMOM.numci;
    const double tol = 10 * TRNMOM.symtol;
    const std::string nm(name, 6);
    if (prtvec && mas) {
        fwrite(iw, "(/,1X,'-I*LZ MATRIX IN THE CI STATE BASIS',/)");
        prsq(lz, ns, ns, ns);
    }
    std::vector<cplx> jzm(size_t(n) * size_t(n));
    std::vector<double> eig(static_cast<size_t>(n));
    if (lzflag) {
        // The real antisymmetric lz times -i gives the Hermitian matrix zheev expects. It fills
        // the leading ns x ns corner of jzm, whose leading dimension stays n; ns cannot exceed n,
        // since a state has at least one spin component.
        for (int j1 = 0; j1 < ns; ++j1)
            for (int j2 = 0; j2 < ns; ++j2) jzm[at(j1, j2, n)] = cplx(0, -lz[at(j1, j2, ns)]);
        heev(ns, jzm.data(), n, eig.data(), "SPNJZ");
        if (mas)
            fwrite(iw,
                   "(/,1X,'ASSIGNMENT OF LZ VALUES TO THE ',A6,' LS STATES.',/,1X,'WARNING: THIS ASSIGNMENT WILL NOT "
                   "WORK IF NOT ALL ','DEGENERATE COMPONENTS',/,1X,'ARE PROVIDED ','(E.G., IF ONLY PI-X, BUT NOT PI-Y "
                   "IS INCLUDED.)')",
                   nm);
        // k runs over the states of the blocks in sequence, matching the row order of lz.
        int k = 0;
        for (int m = 1; m <= nblk; ++m)
            for (int s = 1; s <= nstate[m - 1]; ++s, ++k) {
                const std::vector<double> v =
                    slot_items(jz_composition(&jzm[size_t(k)], n, ns, eig.data(), tol, false));
                if (!mas) continue;
                if (lval[m - 1] >= 0)
                    fwrite(iw, "(1X,'STATE',I6,': <LZ> INPUT:',I2,', ACTUAL ',99(F6.1,'(',F5.1,'%)'))", 1000 * m + s,
                           lval[m - 1], std::span<const double>(v));
                else
                    fwrite(iw, "(1X,'STATE',I6,': <LZ>=',99(F6.1,'(',F5.1,'%)'))", 1000 * m + s,
                           std::span<const double>(v));
            }
    }

    // Jz over the spin-orbit basis: Lz couples equal Ms components of states of equal multiplicity.
    std::fill(jzm.begin(), jzm.end(), cplx(0, 0));
    // Offset of a block's first state in the spin-free numbering: state counts 2 and 3 give 0, 2,
    // 5.
    std::vector<int> first(size_t(nblk) + 1, 0);
    for (int m = 1; m <= nblk; ++m) first[size_t(m)] = first[size_t(m - 1)] + nstate[m - 1];
    for (int m = 1; m <= nblk; ++m)
        for (int s = 1; s <= nstate[m - 1]; ++s)
            for (int c = 1; c <= mult[m - 1]; ++c) {
                const int r = so_position(mult, nstate, m, s, c) - 1;
                const int k = first[size_t(m - 1)] + s - 1;
                for (int m2 = 1; m2 <= nblk; ++m2) {
                    // Lz does not act on spin, so it joins states of equal multiplicity and,
                    // below, the same component c.
                    if (mult[m2 - 1] != mult[m - 1]) continue;
                    for (int s2 = 1; s2 <= nstate[m2 - 1]; ++s2) {
                        const int k2 = first[size_t(m2 - 1)] + s2 - 1;
                        jzm[at(r, so_position(mult, nstate, m2, s2, c) - 1, n)] = cplx(0, -lz[at(k, k2, ns)]);
                    }
                }
                // The diagonal of Sz, from the highest Ms down: a triplet gets 1, 0, -1 for c = 1,
                // 2, 3. It has to follow the loop above, which assigns the diagonal element too
                // and would wipe out an earlier addition.
                jzm[at(r, r, n)] += 0.5 * (mult[m - 1] - 1) - (c - 1);
            }
    ztfsqu(jzm.data(), u, n);
    if (debug) zpusql(jzm.data(), n, n, n);
    heev(n, jzm.data(), n, eig.data(), "SPNJZ");
    if (mas) fwrite(iw, "(/,1X,'ASSIGNMENT OF JZ VALUES TO THE EIGENVECTORS OF SO ',A6,' HAMILTONIAN:',/)", nm);
    for (int i = 0; i < n; ++i) {
        const std::vector<JzSlot> slots = jz_composition(&jzm[size_t(i)], n, n, eig.data(), tol, true);
        if (mas)
            fwrite(iw, "(1X,'STATE',I4,': <JZ>=',99(F6.1,'(',F5.1,'%)'))", i + 1,
                   std::span<const double>(slot_items(slots)));
        // Grouping and assignment share one tolerance, ten times SYMTOL.
        jzval[i] = jz_assign(slots, tol);
    }
    if (!mas) return;
    if (prtvec) {
        fwrite(iw,
               "(/,/,1X,'---------------------------------------------',/,1X,'EIGENVALUES AND EIGENVECTORS OF THE JZ "
               "MATRIX',/,1X,' IN THE BASIS OF SO HAMILTONIAN EIGENVECTORS ',/,1X,"
               "'---------------------------------------------')");
        // Row i is spin-mixed state i: it carries that state's label.
        zprsql(nblk, n, jzm.data(), eig.data(), label, mult, nstate, iw, 1);
    } else {
        fwrite(iw, "(/,3X,'EIGENVALUES OF THE JZ MATRIX ---')");
        fwrite(iw, "(1X,5F15.4)", std::span<const double>(eig));
    }
}

// Each Cartesian component goes through the same steps: expand the spin-free moments over the spin
// components, then transform with the eigenvectors u. Pairs whose total moment exceeds 1e-6 go to
// the listing and to the punched $SPNTRN group.
void spntmx(int norb, int n, int ns, const cplx* u, const double* w, const double* d, const int32_t* label,
            const int32_t* mult, const int32_t* nstate, const char* name) {
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, ip = IOFILE.ip, nblk = TRNMOM.numci;
    if (mas)
        fwrite(iw,
               "(/,1X,'***** START CALCULATING TRANSITION MOMENT ','AMONG SPIN-MIXED ',A6,' STATES *****',/,/,1X,"
               "'NUMBER OF ORBITALS            =',I5,/,1X,'DIMENSION OF HSO MATRIX       =',I5,/,1X,"
               "'NUMBER OF SPIN-MULTIPLICITIES =',I5,/,/,1X,'NOTE THAT T(X),T(Y),T(Z) ARE COMPLEX NUMBERS.')",
               std::string(name, 6), norb, n, nblk);
    if (norb > 8192) {
        if (mas) fwrite(iw, "(/,1X,'THE MOMENTS BETWEEN SPIN-MIXED STATES TAKE AT MOST 8192 ORBITALS, NOT',I6)", norb);
        abrt();
    }
    if (mas) fwrite(ip, "(' $SPNTRN MOMENT')");
    // T_k = U^H (D_k x 1) U: the moments of equal-multiplicity spin-free pairs on equal Ms components.
    std::vector<int> first(size_t(nblk) + 1, 0);
    for (int m = 1; m <= nblk; ++m) first[size_t(m)] = first[size_t(m - 1)] + nstate[m - 1];
    std::vector<cplx> t[3], dk(size_t(n) * size_t(n)), x(dk.size());
    const cplx one(1, 0), zero(0, 0);
    for (int k = 0; k < 3; ++k) {
        std::fill(dk.begin(), dk.end(), cplx(0, 0));
        for (int m1 = 1; m1 <= nblk; ++m1)
            for (int m2 = 1; m2 <= nblk; ++m2) {
                if (mult[m1 - 1] != mult[m2 - 1]) continue;
                for (int s1 = 1; s1 <= nstate[m1 - 1]; ++s1)
                    for (int s2 = 1; s2 <= nstate[m2 - 1]; ++s2) {
                        const int j1 = first[size_t(m1 - 1)] + s1 - 1, j2 = first[size_t(m2 - 1)] + s2 - 1;
                        // Only the triangle with first <= second of d is defined. The moments are
                        // real and symmetric, so the exchanged pair reads the same element.
                        const double v = d[size_t(k) + 3 * at(std::min(j1, j2), std::max(j1, j2), ns)];
                        // The dipole operator leaves spin alone: the same value stands on each
                        // equal Ms component, and elements between different components keep their
                        // zero.
                        for (int c = 1; c <= mult[m1 - 1]; ++c)
                            dk[at(so_position(mult, nstate, m1, s1, c) - 1, so_position(mult, nstate, m2, s2, c) - 1,
                                  n)] = v;
                    }
            }
        t[k].resize(dk.size());
        zgemm_("N", "N", &n, &n, &n, &one, dk.data(), &n, u, &n, &zero, x.data(), &n);
        zgemm_("C", "N", &n, &n, &n, &one, u, &n, x.data(), &n, &zero, t[k].data(), &n);
    }
    bool any = false;
    // Starting at b = a includes the diagonal, the moment of a state with itself. The pairs below
    // the diagonal are conjugates and add nothing.
    for (int a = 0; a < n; ++a)
        for (int b = a; b < n; ++b) {
            const cplx tx = t[0][at(a, b, n)], ty = t[1][at(a, b, n)], tz = t[2][at(a, b, n)];
            const double tm = std::sqrt(std::norm(tx) + std::norm(ty) + std::norm(tz));
            if (tm <= 1e-6) continue;
            if (mas && !any) fwrite(iw, "(/,/,8X,'STATES',9X,'ENERGY DIFF.',9X,'T(X)',19X,'T(Y)',19X,'T(Z)',14X,'TM')");
            any = true;
            if (!mas) continue;
            fwrite(iw, "(1X,2(I4,'(',I5,')'),F12.2,3(2F11.5,'I'),F11.5)", a + 1, label[a], b + 1, label[b], w[b] - w[a],
                   tx.real(), tx.imag(), ty.real(), ty.imag(), tz.real(), tz.imag(), tm);
            fwrite(ip, "(2(I4,I5),F12.2,7F13.6)", a + 1, label[a], b + 1, label[b], w[b] - w[a], tx.real(), tx.imag(),
                   ty.real(), ty.imag(), tz.real(), tz.imag(), tm);
        }
    if (mas && !any) fwrite(iw, "(/,1X,'NO EFFECTIVE TRANSITIONS AMONG THESE STATES !')");
    if (mas) fwrite(ip, "(' $END')");
}

// The order of the calls matters: hsores turns h into eigenvectors and w into energies and fills
// the labels, and both spnjz and spntmx then take h as their u.
void spndia(int n, int ns, cplx* h, double* w, const int32_t* mult, const int32_t* nstate, const SpndiaArgs& a,
            double* jzval) {
    const int iw = IOFILE.iw;
    if (a.debug && PAR.maswrk) {
        lwrite(iw, "THE LOWER TRIANGLE IS NOT PRINTED (SYMMETRICAL)");
        const char* letters[3] = {"X", "Y", "Z"};
        for (int k = 0; k < 3; ++k) {
            fwrite(iw, "(/,1X,'***** <',A1,'> *****')", letters[k]);
            // Five columns to a panel, the last one shorter: ns = 7 prints columns 1-5, then 6-7.
            for (int c0 = 0; c0 < ns; c0 += 5) {
                const int c1 = std::min(ns, c0 + 5);
                std::vector<int32_t> cols;
                for (int c = c0; c < c1; ++c) cols.push_back(c + 1);
                fwrite(iw, "(/,6X,5(5X,I5,5X),/)", std::span<const int32_t>(cols));
                // Only the upper triangle of D is defined: the lower part of a row is left blank.
                for (int r = 0; r < ns; ++r) {
                    // The blanks are as wide as the F15.6 field, so the defined elements stay
                    // under their column numbers.
                    std::string line = fformat("(1X,I3)", {r + 1});
                    for (int c = c0; c < c1; ++c)
                        line += c < r ? std::string(15, ' ') : fformat("(F15.6)", {a.d[size_t(k) + 3 * at(r, c, ns)]});
                    fwrite(iw, "(A)", line);
                }
            }
        }
    }
    std::vector<int32_t> label(size_t(n), 0);
    if (PAR.maswrk) {
        std::vector<double> rwork(size_t(3 * n));
        std::vector<cplx> cwork(size_t(2 * n));
        hsores(n, h, w, rwork.data(), cwork.data(), nstate, mult, a.e, label.data(), a.ncol, a.full, a.one, a.prtvec,
               a.rstate, a.t, a.name);
    }
    if (a.jz) spnjz(n, ns, h, a.lz, mult, nstate, a.lval, label.data(), jzval, a.name, a.prtvec, a.lzflag, a.debug);
    if (a.tmom) spntmx(a.norb, n, ns, h, w, a.d, label.data(), mult, nstate, a.name);
    texit(2, 2);
}

}  // namespace korvid
