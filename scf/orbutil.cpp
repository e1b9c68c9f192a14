// Orbital utilities: cleaning of coefficients, maximum-overlap ordering, selected prints.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The cleaning of one orbital in the order of its rows: a coefficient at most tolz is zeroed; one
// above it sets every later coefficient whose magnitude lies within a relative tole of its own
// (and differs from it) to that magnitude with its own sign. rows lists the rows taken, ascending.
void clean_rows(double* col, const int* rows, int n, double tolz, double tole, int& zeroed, int& equated) {
    for (int ii = 0; ii < n; ++ii) {
        const int i = rows[ii];
        const double a = std::fabs(col[i]);
        if (a == 0) continue;
        if (a <= tolz) {
            col[i] = 0;
            ++zeroed;
            continue;
        }
        // A difference above 2 tole a gives a quotient above tole whatever the roundings (every
        // quantity well inside the normal range), so only the others need the division.
        const bool screen = tole >= 1e-150 && tole <= 1e150 && a >= 1e-150 && a <= 1e150;
        const double lim = screen ? 2 * tole * a : HUGE_VAL;
        auto equate = [&](int j) {
            const double x = a - std::fabs(col[j]);
            if (std::fabs(x) > lim) return;
            const double d = std::fabs(x / a);
            if (d > 0 && d <= tole) {
                col[j] = col[j] >= 0 ? a : -a;
                ++equated;
            }
        };
        // Runs of eight are looked at together first; most hold no coefficient near a.
        int jj = ii + 1;
        for (; jj + 8 <= n; jj += 8) {
            bool near = false;
            for (int t = 0; t < 8; ++t) near |= !(std::fabs(a - std::fabs(col[rows[jj + t]])) > lim);
            if (!near) continue;
            for (int t = 0; t < 8; ++t) equate(rows[jj + t]);
        }
        for (; jj < n; ++jj) equate(rows[jj]);
    }
}

}  // namespace

void clenmo(double* v, int n, int m, double tolz, double tole, int iw, int print) {
    int zeroed = 0, equated = 0;
    std::vector<int> all(std::max(n, 0));
    for (int i = 0; i < n; ++i) all[i] = i;
    // Coefficients fall into groups of magnitudes, the sorted neighbours of a group closer than a
    // relative 4 tole: a coefficient meets only those of its own group, as an equated one takes a
    // magnitude of its group. Each group is cleaned alone in the order of its rows, with the result
    // of cleaning the whole orbital, in about n log n instead of n^2 steps.
    const bool grouped = tole > 0 && tole <= 1e-3 && n > 16;
    std::vector<std::pair<double, int>> order;
    std::vector<int> group;
    for (int k = 0; k < m; ++k) {
        double* col = v + int64_t(k) * n;
        bool plain = !grouped;
        if (grouped) {
            order.clear();
            for (int i = 0; i < n; ++i) {
                const double a = std::fabs(col[i]);
                if (a == 0) continue;
                if (!(a >= 1e-150 && a <= 1e150)) {
                    plain = true;
                    break;
                }
                order.emplace_back(a, i);
            }
        }
        if (plain) {
            clean_rows(col, all.data(), n, tolz, tole, zeroed, equated);
            continue;
        }
        std::sort(order.begin(), order.end());
        for (size_t g = 0; g < order.size();) {
            size_t h = g + 1;
            while (h < order.size() && order[h].first - order[h - 1].first <= 4 * tole * order[h].first) ++h;
            if (h == g + 1) {
                const int i = order[g].second;
                if (std::fabs(col[i]) <= tolz) {
                    col[i] = 0;
                    ++zeroed;
                }
            } else {
                group.clear();
                for (size_t t = g; t < h; ++t) group.push_back(order[t].second);
                std::sort(group.begin(), group.end());
                clean_rows(col, group.data(), int(group.size()), tolz, tole, zeroed, equated);
            }
            g = h;
        }
    }
    if (print != 0 && PAR.maswrk) fwrite(iw, "(1X,I5,' MO COEFS WERE ZEROED,',I5,' WERE EQUATED')", zeroed, equated);
}

namespace {

typedef double V2 __attribute__((vector_size(16)));

// C(r, i) = sum over c = 0, 1, ... of A(r, c) B(c, i), every element summed in that order from
// zero (as a plain loop over c does, whatever the blocking): two rows a vector, four rows and
// four columns at a time.
void ordered_product(int rows, int cols, int k, const double* a, int lda, const double* b, int ldb, double* c,
                     int ldc) {
    const int r4 = rows / 4 * 4, i4 = cols / 4 * 4;
    for (int i = 0; i < i4; i += 4) {
        const double* b0 = b + int64_t(i) * ldb;
        for (int r = 0; r < r4; r += 4) {
            V2 acc[2][4] = {};
            for (int x = 0; x < k; ++x) {
                const double* ax = a + r + int64_t(x) * lda;
                V2 lo, hi;
                std::memcpy(&lo, ax, sizeof lo);
                std::memcpy(&hi, ax + 2, sizeof hi);
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    const double y = b0[x + int64_t(j) * ldb];
                    const V2 yy = {y, y};
                    acc[0][j] += lo * yy;
                    acc[1][j] += hi * yy;
                }
            }
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                double* cj = c + r + int64_t(i + j) * ldc;
                std::memcpy(cj, &acc[0][j], sizeof acc[0][j]);
                std::memcpy(cj + 2, &acc[1][j], sizeof acc[1][j]);
            }
        }
        for (int r = r4; r < rows; ++r)
            for (int j = 0; j < 4; ++j) {
                double x = 0;
                for (int q = 0; q < k; ++q) x += a[r + int64_t(q) * lda] * b0[q + int64_t(j) * ldb];
                c[r + int64_t(i + j) * ldc] = x;
            }
    }
    for (int i = i4; i < cols; ++i)
        for (int r = 0; r < rows; ++r) {
            double x = 0;
            for (int q = 0; q < k; ++q) x += a[r + int64_t(q) * lda] * b[q + int64_t(i) * ldb];
            c[r + int64_t(i) * ldc] = x;
        }
}

}  // namespace

void ovlsel(double* v, double* e, const double* vold, const double* s, double* wrk, double* wvec, int32_t* iord,
            int32_t* iwrk, int m, int n) {
    // W = S V, then column i of the work space holds the overlaps of new orbital i with the old
    // ones: each element summed in the order of its index, as the selection's signs and order
    // depend on it where an overlap is small.
    std::vector<double> sv(size_t(n) * m), ot(size_t(m) * n);
    ordered_product(n, m, n, s, n, v, n, sv.data(), n);
    for (int k = 0; k < m; ++k)
        for (int r = 0; r < n; ++r) ot[size_t(k) + size_t(m) * r] = vold[r + int64_t(k) * n];
    ordered_product(m, m, n, ot.data(), m, sv.data(), n, wrk, n);
    auto overlap = [&](int old, int fresh) { return wrk[old + int64_t(fresh) * n]; };
    for (int j = 0; j < m; ++j) iwrk[j] = 0;
    for (int i = 0; i < m; ++i) {
        int best = -1;
        double big = -1;
        for (int j = 0; j < m; ++j) {
            if (iwrk[j]) continue;
            const double a = std::fabs(overlap(i, j));
            if (a > big) {
                big = a;
                best = j;
            }
        }
        iwrk[best] = 1;
        iord[i] = best + 1;
        if (overlap(i, best) < 0)
            for (int r = 0; r < n; ++r) v[r + int64_t(best) * n] = -v[r + int64_t(best) * n];
    }
    if (SCFLINKS.frz != 0 && SCFOPT.accsel % 16 < 8) {
        const int nf = std::clamp(SCFLINKS.nfrozen, 0, m);
        for (int j = 0; j < m; ++j) iwrk[j] = 0;
        for (int i = 0; i < nf; ++i) iwrk[iord[i] - 1] = 1;
        int next = nf;
        for (int j = 0; j < m; ++j)
            if (!iwrk[j]) iord[next++] = j + 1;
    }
    // Column k of the result is the new orbital assigned to old orbital k.
    for (int k = 0; k < m; ++k)
        for (int r = 0; r < n; ++r) wrk[r + int64_t(k) * n] = v[r + int64_t(iord[k] - 1) * n];
    for (int64_t x = 0; x < int64_t(m) * n; ++x) v[x] = wrk[x];
    for (int k = 0; k < m; ++k) wvec[k] = e[iord[k] - 1];
    for (int k = 0; k < m; ++k) e[k] = wvec[k];
}

void keep_partner_order(double* v, double* e, int32_t* iord, int m, int n) {
    for (int k = 0; k < m;) {
        int k1 = k + 1;
        while (k1 < m && std::fabs(e[k1] - e[k]) <= 1.0e-10 * std::max(1.0, std::fabs(e[k]))) ++k1;
        for (int i = k; i < k1; ++i)
            for (int j = i + 1; j < k1; ++j)
                if (iord[j] < iord[i]) {
                    std::swap(iord[i], iord[j]);
                    std::swap(e[i], e[j]);
                    std::swap_ranges(v + int64_t(n) * i, v + int64_t(n) * (i + 1), v + int64_t(n) * j);
                }
        k = k1;
    }
}

void prorben(const double* e, const std::string* labels, int last, int first) {
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    const int blk = OUTPUT.nprint == 6 ? 12 : 6;
    for (int k0 = first;; k0 += blk) {
        const int k1 = std::min(k0 + blk - 1, last);
        std::vector<int32_t> idx;
        std::vector<std::string> lab;
        std::vector<double> en;
        for (int k = k0; k <= k1; ++k) {
            idx.push_back(k);
            lab.push_back(labels[k - 1]);
            en.push_back(e[k - 1]);
        }
        fwrite(iw, "(1X)");
        // Index and label alternate in the line; ten pairs a line.
        {
            if (idx.empty()) {
                fwrite(iw, "(1X,10(2X,I5,1X,A4,1X))");
            } else {
                // The closing 1X of a pair only shows when another pair follows on the line.
                std::string rec(1, ' ');
                for (size_t q = 0; q < idx.size(); ++q) {
                    if (q > 0 && q % 10 == 0) {
                        fwrite(iw, "(A)", rec);
                        rec.assign(1, ' ');
                    }
                    if (q % 10 != 0) rec.push_back(' ');
                    rec += fformat("(2X,I5,1X,A4)", {idx[q], lab[q]});
                }
                fwrite(iw, "(A)", rec);
            }
        }
        fwrite(iw, "(1X,10F13.6)", en);
        if (k1 >= last) break;
    }
    fwrite(iw, "(1X)");
}

void prselmo(const double* v, const double* e, const std::string* labels, int m, int n, int ldv) {
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    const int na = INFOA.na;
    const auto& p = SCFOPT.npreo;
    fwrite(iw, "(/,10X,12(1H-),/,10X,12HEIGENVECTORS,/,10X,12(1H-))");
    int first = p[1] >= 1 ? p[1] : std::max(na + p[1], 1);
    int last = std::min(p[2] >= 1 ? p[2] : na - p[2], m);
    int count = last - first + 1;
    if (count >= 1 && count <= m) prevs(v, e, labels, last, n, ldv, first);
    first = p[3] >= 1 ? p[3] : std::max(na + p[3], 1);
    last = std::min(p[4] >= 1 ? p[4] : na - p[4], m);
    count = last - first + 1;
    if (count >= 1 && count <= m) {
        fwrite(iw, "(/,10X,11(1H-),/,10X,11HEIGENVALUES,/,10X,11(1H-))");
        prorben(e, labels, last, first);
    }
}

void orbkin() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int n = INFOA.num;
    const int64_t nx = int64_t(n) * (n + 1) / 2;
    if (master) fwrite(iw, "(/,10X,15(1H-),/,10X,15HVIRIAL ANALYSIS,/,10X,15(1H-))");
    std::vector<double> t(nx), v(int64_t(n) * n), d(nx), occ(std::max(n, 1));
    daread(IOFILE.idaf, IOFILE.dir(), t.data(), nx, scfrec::KINETIC, 0);
    auto spin = [&](int record, int nocc) {
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, record, 0);
        double sum = 0;
        for (int k = 1; k <= nocc; ++k) {
            std::fill(occ.begin(), occ.end(), 0.0);
            occ[k - 1] = 1.0;
            dmtx(d.data(), v.data(), occ.data(), nocc, n, n);
            const double tk = tracep(d.data(), t.data(), n);
            if (master) fwrite(iw, "(5X,'KINETIC ENERGY OF ORBITAL',I4,' IS',F13.8)", k, tk);
            sum += tk;
        }
        return sum;
    };
    if (master) fwrite(iw, "(/,10X,'ALPHA ORBITALS')");
    double sum = spin(scfrec::VECA, INFOA.na);
    if (WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF") {
        if (master) fwrite(iw, "(/,10X,'BETA  ORBITALS')");
        sum += spin(scfrec::VECB, INFOA.nb);
    } else {
        sum *= 2.0;
    }
    const double etot = ENRGYS.w[kEnrgysTotal], ekin = ENRGYS.w[kEnrgysKinetic], epot = ENRGYS.w[kEnrgysPotential];
    if (master) {
        if (std::fabs(sum - ekin) > 1.0e-06)
            fwrite(iw,
                   "(/,5X,'WARNING! SUM OF ORBITAL KINETIC ENERGIES =',F13.8,' DEVIATES SIGNIFICANTLY FROM EKIN =',"
                   "F13.8)",
                   sum, ekin);
        fwrite(iw, "(/,5X,'SUM OF ETOT AND EKIN',14X,'=',F19.8)", etot + sum);
    }
    std::vector<double> c(3 * std::max(INFOA.nat, 1));
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), 3 * int64_t(INFOA.nat), scfrec::COORDS, 0);
    double w = 0;
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int x = 0; x < 3; ++x) {
            INFOA.c[a][x] = c[3 * (a - 1) + x];
            w += INFOA.c[a][x] * FUNCT.de[3 * (a - 1) + x + 1];
        }
    if (master)
        fwrite(iw,
               "(/,5X,'TOTAL ENERGY',22X,'=',F19.8,/,5X,'TOTAL KINETIC ENERGY',14X,'=',F19.8,/,5X,"
               "'ELECTRONIC POTENTIAL ENERGY',7X,'=',F19.8,/,5X,'POTENTIAL ENERGY FROM RDE/DR TERM =',F19.8,/)",
               etot, ekin, epot, w);
}

}  // namespace korvid
