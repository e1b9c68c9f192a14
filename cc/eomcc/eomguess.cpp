// Starting vectors of the EOM solvers: per representation of the EOM group, the lowest roots of
// the CIS matrix over the singles of that symmetry (or, for MINIT=1, of H-bar over the singles and
// the active doubles), expanded to full EOM vectors on EOMSTAR; the
// representation labels and the symmetry of every correlated orbital, which the solvers keep.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/ccsym.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

// Builds the starting vectors in one pass of eominit over the representations: list12 names the
// excitations, eom_reduced_space may cut them to two, cisfill or hfill fills a small matrix, dgeev
// diagonalizes it, eorder picks the lowest usable roots, and their columns are spread into full
// vectors handed to wstar. The symmetry tests all read EOMSYM, so repfix must set the group before
// eom_orbsym labels the orbitals, and both must come before list12.
struct GroupLabels {
    const char* name;
    int index;  // in the tables of EOMSYM
    std::array<const char*, 8> labels;
};
// Names are blank-padded to three characters because repfix compares them whole with the three
// that eominit cuts out. The null pointers after the last label end the copying loop in repfix.
constexpr GroupLabels kGroups[] = {
    {"C1 ", 1, {"A"}},
    {"C2 ", 4, {"A", "B"}},
    {"CS ", 2, {"A'", "A''"}},
    {"CI ", 3, {"AG", "AU"}},
    {"C2V", 6, {"A1", "A2", "B1", "B2"}},
    {"C2H", 7, {"AG", "AU", "BG", "BU"}},
    {"D2 ", 5, {"A", "B1", "B2", "B3"}},
    {"D2H", 8, {"AG", "AU", "B1G", "B1U", "B2G", "B2U", "B3G", "B3U"}},
};

int chi(int rep, int op) { return EOMSYM.chi[size_t(EOMSYM.group - 1)][size_t(rep - 1)][size_t(op)]; }

}  // namespace

void repfix(const std::string& g3) {
    for (const GroupLabels& g : kGroups)
        if (g3 == g.name) {
            EOMSYM.group = g.index;
            for (auto& n : EOMSYM.names) n = {' ', ' ', ' '};
            for (int r = 0; r < 8 && g.labels[size_t(r)]; ++r)
                for (size_t c = 0; c < std::strlen(g.labels[size_t(r)]); ++c)
                    EOMSYM.names[size_t(r)][c] = g.labels[size_t(r)][c];
            return;
        }
    lwrite(IOFILE.iw, "ERROR IN THE EOM-CCSD SYMMETRY ASSIGNMENT.");
    lwrite(IOFILE.iw, "CHOOSE POINT GROUPS ONLY FROM THE ABELIAN GROUPS:");
    lwrite(IOFILE.iw, "C1,  C2,CS,CI,   C2V,C2H,D2,  D2H");
    abrt();
}

int eom_nrep() { return EOMSYM.nirrep[size_t(EOMSYM.group - 1)]; }

// Tests whether the product of the representations in syms is r. In these abelian groups the
// characters are 1 or -1 and there are as many operations as representations, so eom_nrep()
// comparisons cover the whole group. In C2V, A2 (1,1,-1,-1) times B1 (1,-1,1,-1) gives
// (1,-1,-1,1), which is B2.
bool eom_symprod(std::initializer_list<int> syms, int r) {
    for (int c = 0; c < eom_nrep(); ++c) {
        int p = 1;
        for (int s : syms) p *= chi(s, c);
        if (p != chi(r, c)) return false;
    }
    return true;
}

void eom_orbsym(int no, int nu, int ncore, const Lab4* mo_labels) {
    const int n = no + nu;
    EOMSYM.orbsym.assign(size_t(n), 1);
    if (EOMSYM.group == 1) return;
    int unknown = 0;
    for (int k = 0; k < n; ++k) {
        const Lab4& lab = mo_labels[ncore + k];
        int match = 0;
        for (int r = 1; r <= eom_nrep(); ++r)
            if (lab == Lab4(std::string(EOMSYM.names[size_t(r - 1)].data(), 3) + " ")) match = r;
        // Every unmatched orbital is reported, numbered with the core included, before the stop
        // below. The 0 stored for it is no representation and would make chi index before its
        // table.
        if (match == 0) {
            fwrite(IOFILE.iw, "(1X,'ORBITAL',I5,' HAS UNKNOWN SYMMETRY LABEL ',A4)", ncore + k + 1,
                   std::string(lab.sv()));
            ++unknown;
        }
        EOMSYM.orbsym[size_t(k)] = match;
    }
    if (unknown > 0) {
        fwrite(IOFILE.iw,
               "(1X,'UNABLE TO ASSIGN SYMMETRY TO',I5,' ORBITAL(S).',/,1X,'PLEASE PROVIDE CRISPLY "
               "CONVERGED SCF ORBITALS!')",
               unknown);
        abrt();
    }
}

// Virtual orbitals are counted from 0 at the first virtual, hence the no + a in orbsym and actflg.
// The order of the lists, singles before doubles, is the row order in which eominit reads the
// eigenvectors.
EomGuessSpace list12(int no, int nu, int r, int minit, int reduced, const int32_t* actflg) {
    EomGuessSpace s;
    const auto& sym = EOMSYM.orbsym;
    for (int i = 0; i < no; ++i)
        for (int a = 0; a < nu; ++a) {
            if (!eom_symprod({sym[size_t(i)], sym[size_t(no + a)]}, r)) continue;
            // The CIS guess has no active orbitals: its reduced form chooses among all singles.
            if (reduced == 1 && minit == 1 && actflg[i] + actflg[no + a] != 2) continue;
            s.singles.push_back({i, a});
        }
    if (minit != 1) return s;
    // For i < j, exchanging a and b gives a different double, so both orders are listed; for i = j
    // it gives the same one, so the second loop starts b at a. Two active occupied and two active
    // virtual orbitals without symmetry give 1*4 + 2*3 = 10 doubles.
    for (int i = 0; i < no - 1; ++i)
        for (int j = i + 1; j < no; ++j)
            for (int a = 0; a < nu; ++a)
                for (int b = 0; b < nu; ++b) {
                    if (actflg[i] + actflg[j] + actflg[no + a] + actflg[no + b] != 4) continue;
                    if (eom_symprod({sym[size_t(i)], sym[size_t(j)], sym[size_t(no + a)], sym[size_t(no + b)]}, r))
                        s.doubles.push_back({i, j, a, b});
                }
    for (int i = 0; i < no; ++i)
        for (int a = 0; a < nu; ++a)
            for (int b = a; b < nu; ++b) {
                if (actflg[i] + actflg[no + a] + actflg[no + b] != 3) continue;
                if (eom_symprod({sym[size_t(no + a)], sym[size_t(no + b)]}, r)) s.doubles.push_back({i, i, a, b});
            }
    return s;
}

// Keeps at most two excitations, those of smallest orbital energy gap: one double if there is any,
// then singles. Five singles and three doubles become one of each; without doubles two singles
// stay. eorder then refuses more than two states in a representation.
void eom_reduced_space(EomGuessSpace& s, const double* eo, const double* ev) {
    auto by_gap = [](auto& list, auto gap) {
        std::stable_sort(list.begin(), list.end(), [&](const auto& x, const auto& y) { return gap(x) < gap(y); });
    };
    by_gap(s.singles, [&](const std::array<int, 2>& x) { return ev[x[1]] - eo[x[0]]; });
    by_gap(s.doubles, [&](const std::array<int, 4>& x) { return ev[x[2]] + ev[x[3]] - eo[x[0]] - eo[x[1]]; });
    if (s.doubles.size() > 1) s.doubles.resize(1);
    const size_t room = 2 - s.doubles.size();
    if (s.singles.size() > room) s.singles.resize(room);
}

// CIS matrix over s.singles alone: orbital energy gaps on the diagonal, the rf blocks where an
// index agrees, and 2(ia|bj) - (ab|ij) everywhere. v and w hold all (no*nu)^2 integrals whatever
// the symmetry, a million words each for 10 occupied and 100 virtual orbitals.
std::vector<double> cisfill(int no, int nu, const EomGuessSpace& s, const double* eo, const double* ev) {
    const int64_t o = no, u = nu, ou = o * u, n = int64_t(s.singles.size());
    std::vector<double> foo(static_cast<size_t>(o * o)), fvv(static_cast<size_t>(u * u)), fov(static_cast<size_t>(ou)),
        v(static_cast<size_t>(ou * ou)), w(static_cast<size_t>(ou * ou)), buf(static_cast<size_t>(u * u * o));
    rf(no, nu, foo.data(), fvv.data(), fov.data());
    ro2hpp(1, no, nu, buf.data(), v.data());
    ro2hpp(2, no, nu, buf.data(), w.data());
    std::vector<double> hm(static_cast<size_t>(n * n), 0.0);
    for (int64_t k = 0; k < n; ++k) {
        const int i = s.singles[size_t(k)][0], a = s.singles[size_t(k)][1];
        hm[size_t(k + n * k)] += ev[a] - eo[i];
        for (int64_t l = 0; l < n; ++l) {
            const int j = s.singles[size_t(l)][0], b = s.singles[size_t(l)][1];
            double& h = hm[size_t(k + n * l)];
            if (a == b) h -= foo[size_t(j + o * i)];
            if (i == j) h += fvv[size_t(b + u * a)];
            const size_t iabj = size_t(i + o * (a + u * (b + u * j)));
            h += 2.0 * v[iabj] - w[iabj];
        }
    }
    return hm;
}

// Puts the 1-based positions of the m lowest usable roots into sel, lowest first, and returns 1 if
// there are too few; wi is overwritten. For wr = 0.5, 0.3, 0.3, 0.4 with the middle two a complex
// pair and m = 2, sel starts 4, 1.
int eorder(int n, int m, std::vector<double>& wr, std::vector<double>& wi, std::vector<int>& sel) {
    sel.assign(size_t(MXEOMST), 0);
    if (n < m) {
        lwrite(IOFILE.iw, "TOO MANY INITIAL VECTORS REQUESTED");
        return 1;
    }
    int complex = 0;
    for (int k = 0; k < n; ++k) {
        // dgeev stores a complex pair as real and imaginary parts in two columns, so neither
        // column alone is an eigenvector. Zero marks such a root as unusable for the search below,
        // which passes over real roots of exactly zero too.
        if (std::fabs(wi[size_t(k)]) > 1.0e-10) {
            wr[size_t(k)] = 0.0;
            ++complex;
        }
        wi[size_t(k)] = wr[size_t(k)];
    }
    if (n - complex < m) {
        lwrite(IOFILE.iw, "TOO MANY INITIAL VECTORS REQUESTED");
        return 1;
    }
    std::vector<char> taken(size_t(n), 0);
    for (int p = 0; p < m; ++p) {
        int best = -1;
        for (int k = 0; k < n; ++k) {
            const double e = wr[size_t(k)];
            // The negated comparison rejects a NaN root as well; negative roots stay eligible.
            if (taken[size_t(k)] || e == 0.0 || !(e < 1.0e10)) continue;
            if (best < 0 || e < wr[size_t(best)]) best = k;
        }
        // Every candidate taken (roots of exactly zero): too few roots to start from.
        if (best < 0) {
            lwrite(IOFILE.iw, "TOO MANY INITIAL VECTORS REQUESTED");
            return 1;
        }
        taken[size_t(best)] = 1;
        sel[size_t(p)] = best + 1;
    }
    return 0;
}

void eominit(int no, int nu, const double* eo, const double* ev, int minit, int reduced, const Lab4* mo_labels) {
    const int iw = IOFILE.iw;
    const int64_t o = no, u = nu, ou = o * u, len = ou + ou * ou;
    std::string g3 = EOMPAR.group.str().substr(0, 3);
    if (!abelpt()) g3 = "C1 ";
    fwrite(iw, "(1X,'THE EOM-CCSD POINT GROUP IS ',A3)", g3);
    repfix(g3);
    eom_orbsym(no, nu, CCPAR.ncore, mo_labels);

    const int nrep = eom_nrep();
    int k = 0;
    EOMINF.nstot = 0;
    // State labels follow the order in which the vectors are written below. In C2V, nstate = 2,0,1
    // labels states 1 and 2 as A1 and state 3 as B1, matching the numbers given to wstar.
    for (int r = 1; r <= nrep; ++r)
        for (int s = 0; s < EOMPAR.nstate[size_t(r - 1)]; ++s, ++k)
            EOMWFE.symlab[size_t(k)] = EOMSYM.names[size_t(r - 1)];
    EOMINF.nstot = k;

    int total = 0;
    std::vector<double> vec(static_cast<size_t>(len));
    for (int r = 1; r <= nrep; ++r) {
        const int m = EOMPAR.nstate[size_t(r - 1)];
        if (m <= 0) continue;
        EomGuessSpace s = list12(no, nu, r, minit, reduced, EOMPAR.actflg.data());
        if (reduced == 1) eom_reduced_space(s, eo, ev);
        std::vector<double> hm = minit == 1 ? hfill(no, nu, s, eo, ev) : cisfill(no, nu, s, eo, ev);
        const int n = int(s.singles.size() + s.doubles.size());
        fwrite(iw, "(1X,'DIMENSION OF THE INITIAL GUESS MATRIX=',I6)", n);
        // Sizes of at least 1 keep the arrays valid when no excitation has this symmetry; dgeev is
        // then skipped and eorder reports the lack of roots.
        std::vector<double> wr(size_t(std::max(n, 1))), wi(size_t(std::max(n, 1))),
            vr(size_t(std::max(n, 1)) * size_t(std::max(n, 1))), work(size_t(4 * std::max(n, 1)));
        int info = 0;
        if (n > 0) {
            const char jl = 'N', jr = 'V';
            const int lw = 4 * n, one = 1;
            double dummy = 0;
            dgeev_(&jl, &jr, &n, hm.data(), &n, wr.data(), wi.data(), &dummy, &one, vr.data(), &n, work.data(), &lw,
                   &info);
        }
        if (info != 0) {
            fwrite(iw, "(1X,'INITIAL DIAGONALIZATION ERROR INFO:',I8)", info);
            abrt();
        }
        const char* lab = EOMSYM.names[size_t(r - 1)].data();
        fwrite(iw, "(1X,I4,' INITIAL VECTORS OF ',A3,' SYMMETRY HAVE BEEN FOUND.')", m, std::string(lab, 3));
        std::vector<int> sel;
        if (eorder(n, m, wr, wi, sel) != 0) {
            lwrite(iw, "EOMINIT: PROBLEM IN INITIAL EIGENVAL. ORDERING");
            abrt();
        }
        fwrite(iw,
               "(4X,'ORDERING OF THE INITIAL EIGENVALUES WAS SUCCESSFUL',/,4X,'INITIAL EIGENVALUES OF ',A3,"
               "' SYMMETRY:')",
               std::string(lab, 3));
        for (int p = 0; p < m; ++p) fwrite(iw, "(5X,F20.10)", wr[size_t(sel[size_t(p)] - 1)]);
        // storeini: the selected eigenvectors as EOM vectors; a double fills both of its pair positions.
        const size_t ns1 = s.singles.size();
        for (int p = 0; p < m; ++p) {
            std::fill(vec.begin(), vec.end(), 0.0);
            const double* col = vr.data() + size_t(n) * size_t(sel[size_t(p)] - 1);
            for (size_t q = 0; q < ns1; ++q) vec[size_t(s.singles[q][0] + o * s.singles[q][1])] = col[q];
            for (size_t q = 0; q < s.doubles.size(); ++q) {
                const auto& d = s.doubles[q];
                // The double (i,j,a,b) is also (j,i,b,a), so both places get the same amplitude.
                // With o = 2, u = 3 and d = 0,1,0,2 they are 6 + 30 = 36 and 6 + 5 = 11. When i =
                // j and a = b they coincide, and assigning instead of adding keeps the amplitude
                // from doubling.
                vec[size_t(ou + d[0] + o * (d[2] + u * (d[3] + u * d[1])))] = col[ns1 + q];
                vec[size_t(ou + d[1] + o * (d[3] + u * (d[2] + u * d[0])))] = col[ns1 + q];
            }
            wstar(total + p + 1, len, vec.data());
        }
        total += m;
    }
}

}  // namespace korvid
