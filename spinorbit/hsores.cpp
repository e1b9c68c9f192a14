// The spin-orbit matrix: diagonal, diagonalisation, the spin-mixed states and their report.
#include "spinorbit/hsores.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "spinorbit/zblas.h"

namespace korvid {

namespace {

// Block and state of a reference code; stops the run when they name no state.
void decode_reference(int32_t rstate, const int32_t* nstate, int& m, int& k) {
    // The code splits at 1000: 2003 gives block 2, state 3. A nonzero code below 1000, such as 5,
    // gives block 0 and fails the range test.
    m = rstate == 0 ? 1 : rstate / 1000;
    k = rstate == 0 ? 1 : rstate % 1000;
    const int nblk = TRNMOM.numci;
    // The block number is tested before it indexes nstate, and the error lines below repeat that
    // order. The callers use m and k as array indices at once, so nothing may pass here that names
    // no state.
    if (m >= 1 && m <= nblk && k >= 1 && k <= nstate[m - 1]) return;
    if (PAR.maswrk) {
        const int iw = IOFILE.iw;
        lwrite(iw, "ILLEGAL NZSPIN", rstate, m, k);
        if (m >= 1 && m <= nblk)
            lwrite(iw, "ILLEGAL NZSPIN", nblk, nstate[m - 1]);
        else
            lwrite(iw, "ILLEGAL NZSPIN", nblk);
    }
    abrt();
}

// A group of one state shows its number, a group of several its first and last.
const char* group_format(int count) { return count == 1 ? "I6,5X" : "I5,'-',I2,3X"; }

}  // namespace

// Adds up the functions of the blocks before m, then of the states before s, then c. With mult {1,
// 3} and nstate {2, 2}, component 3 of state 2 in block 2 is 2 + 3 + 3 = 8, the last of the 8
// basis functions.
int so_position(const int32_t* mult, const int32_t* nstate, int m, int s, int c) {
    int p = 0;
    for (int b = 1; b < m; ++b) p += nstate[b - 1] * mult[b - 1];
    return p + (s - 1) * mult[m - 1] + c;
}

double addzero(int n, cplx* h, double* diag, const double* e, const int32_t* mult, const int32_t* nstate,
               int32_t rstate) {
    int m = 0, k = 0;
    decode_reference(rstate, nstate, m, k);
    if (PAR.maswrk)
        fwrite(IOFILE.iw, "(/,1X,'REFERENCE STATE IS SET TO ',I4,' IN THE DRT NO.',I2,' (',I6,').')", k, m, rstate);
    const int l = TRNMOM.mxst;
    const double eref = e[size_t(k - 1) + size_t(l) * size_t(m - 1)];
    int p = 0;
    // The loop counter is the shared record field icurci, so it changes for other users of TRNMOM
    // too and stands at numci + 1 afterwards. The running index p visits the basis in the order of
    // so_position, which spares calling it.
    for (TRNMOM.icurci = 1; TRNMOM.icurci <= TRNMOM.numci; ++TRNMOM.icurci) {
        const int b = TRNMOM.icurci;
        for (int s = 1; s <= nstate[b - 1]; ++s)
            for (int c = 1; c <= mult[b - 1]; ++c, ++p) {
                // The spin-free energy does not depend on c, so the 2S+1 components of a state get
                // the same value.
                const double v = (e[size_t(s - 1) + size_t(l) * size_t(b - 1)] - eref) * kSoHartreeCm;
                h[size_t(p) * size_t(n) + size_t(p)] = cplx(v, 0.0);
                diag[p] = v;
            }
    }
    return eref;
}

// Couples states of one block through hmp, so h gets off-diagonal elements here as well, whereas
// addzero touches the diagonal alone. The addressed elements are overwritten, not added to.
double add0mp(int n, cplx* h, double* diag, const double* e, const double* hmp, const int32_t* mult,
              const int32_t* nstate, int32_t rstate) {
    int m = 0, k = 0;
    decode_reference(rstate, nstate, m, k);
    const int l = TRNMOM.mxst;
    const double eref = e[size_t(k - 1) + size_t(l) * size_t(m - 1)];
    for (TRNMOM.icurci = 1; TRNMOM.icurci <= TRNMOM.numci; ++TRNMOM.icurci) {
        const int b = TRNMOM.icurci;
        const double* hb = hmp + size_t(l) * size_t(l) * size_t(b - 1);
        for (int i = 1; i <= nstate[b - 1]; ++i)
            for (int c = 1; c <= mult[b - 1]; ++c) {
                // Both positions use the same component c, so elements between different Ms values
                // are left untouched.
                const int pi = so_position(mult, nstate, b, i, c) - 1;
                for (int j = 1; j <= nstate[b - 1]; ++j) {
                    const int pj = so_position(mult, nstate, b, j, c) - 1;
                    // The reference energy is a multiple of the unit matrix, so it comes off where
                    // i equals j and leaves the couplings between states as they are.
                    const double v = hb[size_t(i - 1) + size_t(l) * size_t(j - 1)] - (i == j ? eref : 0.0);
                    h[size_t(pj) * size_t(n) + size_t(pi)] = cplx(v * kSoHartreeCm, 0.0);
                }
                // The separate diag array is filled from the state energies e and not from the
                // diagonal of hmp, so it can differ from the diagonal just put into h.
                diag[pi] = (e[size_t(i - 1) + size_t(l) * size_t(b - 1)] - eref) * kSoHartreeCm;
            }
    }
    if (PAR.maswrk) {
        lwrite(IOFILE.ip, "MCQDPT SPIN-FREE HAMILTONIAN");
        zpusql(h, n, n, n);
    }
    return eref;
}

// Each entry is compared with e[0], not with its neighbour, so small steps cannot chain: offsets
// 0, 0.8e-6 and 1.6e-6 give 2. The result is at least 1, which keeps the group loops in hsores
// moving forward.
int nether(const double* e, int k) {
    int p = 1;
    while (p < k && std::abs(e[p] - e[0]) <= 1e-6) ++p;
    return p;
}

void zpusql(const cplx* a, int nrow, int ncol, int lda) {
    if (!PAR.maswrk) return;
    std::vector<double> v;
    for (int r = 1; r <= nrow; ++r)
        for (int c0 = 1; c0 <= ncol; c0 += 5) {
            // Up to five columns go out per call, as real and imaginary parts in turn, so a full
            // set is ten numbers on two lines. A row is finished before the next one starts.
            const int c1 = std::min(ncol, c0 + 4);
            v.clear();
            for (int c = c0; c <= c1; ++c) {
                const cplx z = a[size_t(c - 1) * size_t(lda) + size_t(r - 1)];
                v.push_back(z.real());
                v.push_back(z.imag());
            }
            // The row label is cut to two digits: row 100 is punched as 0 and row 101 as 1. A
            // reader of the group has to rely on the order of the lines.
            fwrite(IOFILE.ip, "(I5,1P,5E15.8,/,5X,1P,5E15.8)", r % 100, std::span<const double>(v));
        }
}

void zprsql(int m, int n, const cplx* a, const double* e, const int32_t* id, const int32_t* mult, const int32_t* nstate,
            int unit, int mode) {
    if (!PAR.maswrk) return;
    std::vector<int32_t> cols;
    std::vector<double> re, im;
    for (int c1 = 1; c1 <= n; c1 += 5) {
        const int c2 = std::min(n, c1 + 4);
        cols.clear();
        for (int c = c1; c <= c2; ++c) cols.push_back(c);
        fwrite(unit, "(1X)");
        fwrite(unit, "(24X,5(I3,8X))", std::span<const int32_t>(cols));
        // The columns come in groups of five, and e is read by column in both modes. In contrast,
        // id belongs to the columns in mode 0 and to the rows in mode 1.
        const std::span<const double> ev(e + c1 - 1, size_t(c2 - c1 + 1));
        if (mode == 0) {
            fwrite(unit, "(1X,'  STATE ENERGY --- ',5F11.2)", ev);
            fwrite(unit, "(1X,'      STATE ID --- ',5(5X,I5,1X))", std::span<const int32_t>(id + c1 - 1, cols.size()));
        } else {
            fwrite(unit, "(1X,'  STATE   JZ   --- ',5F11.4)", ev);
        }
        fwrite(unit, "(1X)");
        // The row counter restarts for each group of columns, because every group lists the whole
        // basis again.
        int r = 0;
        for (int b = 1; b <= m; ++b)
            for (int s = 1; s <= nstate[b - 1]; ++s)
                for (int c = 1; c <= mult[b - 1]; ++c) {
                    ++r;
                    re.clear();
                    im.clear();
                    for (int k = c1; k <= c2; ++k) {
                        const cplx z = a[size_t(k - 1) * size_t(n) + size_t(r - 1)];
                        re.push_back(z.real());
                        im.push_back(z.imag());
                    }
                    // Ms falls from S in steps of one: a triplet (mult 3) gives 1, 0 and -1 for c
                    // = 1, 2, 3.
                    const double ms = 0.5 * (mult[b - 1] - 1) - (c - 1);
                    if (mode == 0)
                        fwrite(unit, "(1X,I4,'<',I2,'>',I3,'(',F5.1,') R',5F11.6)", r, s, mult[b - 1], ms,
                               std::span<const double>(re));
                    else
                        fwrite(unit, "(1X,I4,' <',I5,'>',6X,' R',5F11.6)", r, id[r - 1], std::span<const double>(re));
                    fwrite(unit, "(19X,'I',5F11.6)", std::span<const double>(im));
                }
    }
}

void hsores(int n, cplx* h, double* w, double* rwork, cplx* cwork, const int32_t* nstate, const int32_t* mult,
            const double* e, int32_t* label, int ncol, const double* full, const double* one, int prtvec,
            int32_t rstate, int t, const char* name) {
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    const int nblk = TRNMOM.numci, l = TRNMOM.mxst;
    // Exactly six characters are read, so name must hold at least six, padded with blanks if
    // shorter; a terminating null is not needed.
    const std::string nm(name, 6);

    fwrite(ip, "(' $SPNORB --- ',A6,' SPIN-ORBIT MATRIX ELEMENTS.')", nm);
    // The matrix has to be punched before the solver runs, since zheev replaces h by the
    // eigenvectors. For the same reason the list of w below comes first: on entry it holds the
    // spin-free energies, afterwards the eigenvalues.
    zpusql(h, n, n, n);

    fwrite(iw, "(/,3X,A6,' ADIABATIC STATES (CM-1 UNIT) ---')", nm);
    fwrite(iw, "(3X,5F15.3)", std::span<const double>(w, size_t(n)));
    fwrite(ip, "(A6,' ADIABATIC STATES---')", nm);
    fwrite(ip, "(5F15.3)", std::span<const double>(w, size_t(n)));

    // The solver's result after a failure is no set of eigenvectors: stop rather than report it.
    const int lwork = 2 * n;
    int info = 0;
    // With "L" the solver reads the lower triangle alone, so the elements with row >= column must
    // be complete. The eigenvalues come back in ascending order, with eigenvector i in column i of
    // h.
    zheev_("V", "L", &n, h, &n, w, cwork, &lwork, rwork, &info);
    if (info != 0) {
        fwrite(iw, "(/,1X,'ERROR IN SPNHSO:  INFO=',I6)", info);
        abrt();
    }

    fwrite(iw, "(/,1X,'WEIGHTS OF SO ',A6,' STATES ---')", nm);
    int nsf = 0;
    for (int b = 0; b < nblk; ++b) nsf += nstate[b];
    std::vector<int32_t> runs;
    for (int i = 1; i <= n; ++i) {
        // The weight of a spin-free state is the sum of |u|^2 over its Ms components. The index r
        // runs on through blocks and states, so these loops must follow the basis order exactly.
        const cplx* u = h + size_t(i - 1) * size_t(n);
        double total = 0, best = -1;
        int j = 0, r = 0;
        for (int b = 1; b <= nblk; ++b)
            for (int s = 1; s <= nstate[b - 1]; ++s) {
                double wt = 0;
                for (int c = 0; c < mult[b - 1]; ++c, ++r) wt += std::norm(u[r]);
                // The solver is done with rwork by now, so it serves as storage for the weights;
                // there are at most n of them, since each state has at least one component.
                rwork[j++] = wt;
                total += wt;
                // The strict comparison keeps the first state on a tie, and the start value of -1
                // makes sure that a label is set. The label has the same form as a reference code:
                // 1000 * block + state.
                if (wt > best) {
                    best = wt;
                    label[i - 1] = 1000 * b + s;
                }
            }
        fwrite(iw, "(/,1X,'STATE',I4,': RELATIVE E=',F15.3,' CM-1; WEIGHT =',F6.3,I6)", i, w[i - 1], best,
               label[i - 1]);
        fwrite(iw, "(8X,10F7.4)", total);
        // Rounds up to whole lines of ten: 23 states give 22 / 10 + 1 = 3 lines, and 10 states
        // give 1.
        for (int g = 0; g < (nsf - 1) / 10 + 1; ++g) {
            const int j0 = 10 * g, j1 = std::min(nsf, j0 + 10);
            runs.clear();
            for (int k = j0 + 1; k <= j1; ++k) runs.push_back(k);
            fwrite(iw, "(4X,10I7)", std::span<const int32_t>(runs));
            fwrite(iw, "(8X,10F7.4)", std::span<const double>(rwork + j0, size_t(j1 - j0)));
        }
    }

    if (prtvec) {
        fwrite(iw, "(/,/,1X,59(1H-),/,1X,'EIGENVALUES AND EIGENVECTORS OF THE SO ',A6,' HAMILTONIAN',/,1X,59(1H-))",
               nm);
        zprsql(nblk, n, h, w, label, mult, nstate, iw, 0);
    }

    // With code 0 the list is shifted to start at zero, and w[0] is the lowest value thanks to the
    // ascending order. With a named reference the energies stay relative to that state.
    const double e0 = rstate == 0 ? w[0] : 0.0;
    fwrite(iw, "(/,3X,'SPIN-MIXED ',A6,' STATES (CM-1 UNIT) ---')", nm);
    if (rstate == 0) fwrite(iw, "(1X,'(RELATIVE TO THE LOWEST SPIN-MIXED STATE)')");
    // The shift is made on a copy, because the labelled list and the punched group below still
    // need the unshifted w.
    std::vector<double> shifted(w, w + n);
    for (double& x : shifted) x -= e0;
    fwrite(iw, "(1X,5F15.3)", std::span<const double>(shifted));

    fwrite(iw, "(/,3X,'SPIN-MIXED ',A6,' STATES (CM-1 UNIT) ---')", nm);
    std::vector<int32_t> pairs;
    for (int k0 = 1; k0 <= n; k0 += 5) {
        const int k1 = std::min(n, k0 + 4);
        pairs.clear();
        for (int k = k0; k <= k1; ++k) {
            pairs.push_back(k);
            pairs.push_back(label[k - 1]);
        }
        fwrite(iw, "(1X,5(I6,'(',I7,')'))", std::span<const int32_t>(pairs));
        fwrite(iw, "(1X,5F15.3)", std::span<const double>(w + k0 - 1, size_t(k1 - k0 + 1)));
    }

    fwrite(ip, "(A6,' SPIN-MIXED STATES---')", nm);
    fwrite(ip, "(5F15.3)", std::span<const double>(w, size_t(n)));
    fwrite(ip, "(' $END')");

    fwrite(iw,
           "(/,1X,'NON-ZERO ',A6,' SPIN-ORBIT COUPLING CONSTANTS (CM-1)',/,1X,69(1H-),/,1X,"
           "'MUL1(CI)|MUL2(CI)| CI ROOT 1 | CI ROOT 2 ','|    FULL     | 1E ONLY',/,1X,69(1H-))",
           nm);
    // Reads the first of the t values stored for each pair of states; the factor t steps over the
    // others.
    auto sum_at = [&](const double* a, int i, int j, int m1, int m2) {
        return a[size_t(t) *
                 (size_t(i - 1) +
                  size_t(l) * (size_t(j - 1) + size_t(l) * (size_t(m1 - 1) + size_t(nblk) * size_t(m2 - 1))))];
    };
    for (int m1 = 1; m1 <= nblk; ++m1)
        for (int m2 = 1; m2 <= nblk; ++m2) {
            const double* e1 = e + size_t(l) * size_t(m1 - 1);
            const double* e2 = e + size_t(l) * size_t(m2 - 1);
            // Takes near-degenerate states together and moves on by whole groups, hence no
            // increment in the loop header. Within one block the second group starts at k, so a
            // pair of groups is listed once.
            for (int k = 1; k <= nstate[m1 - 1];) {
                const int p = nether(e1 + k - 1, nstate[m1 - 1] - k + 1);
                for (int lq = m1 == m2 ? k : 1; lq <= nstate[m2 - 1];) {
                    const int q = nether(e2 + lq - 1, nstate[m2 - 1] - lq + 1);
                    double sf = 0, s1 = 0;
                    for (int i = k; i < k + p; ++i)
                        for (int j = lq; j < lq + q; ++j) {
                            sf += sum_at(full, i, j, m1, m2);
                            s1 += sum_at(one, i, j, m1, m2);
                        }
                    // The sums hold squared couplings, so the constant of two groups is a root of
                    // summed squares: pairs with 9 and 16 cm-2 give 5 cm-1. Adding over the whole
                    // group makes the value independent of how degenerate states are mixed.
                    const double fullc = std::sqrt(sf), onec = std::sqrt(s1);
                    // The full coupling alone decides whether a line is printed, whatever the
                    // one-electron value is.
                    if (fullc > 0.01) {
                        // Both forms of group_format fill 11 columns, so the bars stay aligned. A
                        // group of several states takes two integers, and g must hold exactly as
                        // many, in the same order.
                        const std::string f = std::string("(1X,2(I2,' (',I2,') |'),") + group_format(p) + ",'|'," +
                                              group_format(q) + ",'|',F13.2,'|',F13.2)";
                        std::vector<int32_t> g = {mult[m1 - 1], m1, mult[m2 - 1], m2, k};
                        if (p > 1) g.push_back(k + p - 1);
                        g.push_back(lq);
                        if (q > 1) g.push_back(lq + q - 1);
                        if (ncol == 1)
                            fwrite(iw, f, std::span<const int32_t>(g), fullc);
                        else
                            fwrite(iw, f, std::span<const int32_t>(g), fullc, onec);
                    }
                    lq += q;
                }
                k += p;
            }
        }
    fwrite(iw, "(1X,69(1H-),/)");
}

}  // namespace korvid
