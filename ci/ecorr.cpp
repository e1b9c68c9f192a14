// The correlation energy of the first CI state split into the contributions of the single and
// double excitations of the first determinant, by orbitals and pairs: E(CI) - E(0) =
// sum_D <0|H|D> C(D) / C0, to which only those excitations contribute.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/genci.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"

namespace korvid {

namespace {

// Splits the correlation energy over orbitals and orbital pairs by building each single and double
// excitation of the reference and weighting its matrix element with its CI coefficient. ecorr_run
// takes the reference energy from the diagonal element, calls ecorr_sums for the contributions,
// and prints them while folding them step by step into one pair matrix and one singles matrix.
// ecorr_sums runs spin_sums once per spin and divides by c0 at the end. Coefficients come through
// a callback taking an alpha and a beta string, so the storage of the vector stays with the
// caller. Packed indices from pidx are 1-based and symmetric in their arguments: (3, 2) and (2, 3)
// both give 5.
inline int64_t pidx(int a, int b) {
    const int64_t x = std::max(a, b), y = std::min(a, b);
    return x * (x - 1) / 2 + y;
}

// Orbital j into the place of orbital i of str (n entries, ascending): out and the sign of the
// move.
int replace(const int32_t* str, int n, int i, int j, int32_t* out) {
    int between = 0, k = 0;
    for (int q = 0; q < n; ++q) {
        const int o = str[q];
        if (o == i) continue;
        // Only orbitals strictly between i and j are crossed, and each one flips the sign. In {1,
        // 2}, putting 3 in the place of 1 crosses orbital 2, giving {2, 3} and -1.
        if (o > std::min(i, j) && o < std::max(i, j)) ++between;
        out[k++] = o;
    }
    // i must occur in str and j must not: then k is n-1 here and out holds exactly n entries.
    out[k] = j;
    std::sort(out, out + n);
    return between % 2 ? -1 : 1;
}

std::string pattern(const int32_t* str, int nel, int nact) {
    // One blank on each side lets orbital o use index o directly. Orbitals 1 and 3 of 4 give 1010
    // between the blanks.
    std::string f(size_t(nact + 2), ' ');
    for (int o = 1; o <= nact; ++o) f[size_t(o)] = '0';
    for (int k = 0; k < nel; ++k) f[size_t(str[k])] = '1';
    return f;
}

using Coef = std::function<double(const int32_t*, const int32_t*)>;

// Borrows all its arrays, which must outlive it. It is filled by position in ecorr_sums and
// ecorr_run, so reordering the fields means changing both.
struct Analysis {
    int iw, nact, na, nb, nir;
    const double *h1, *h2;
    const int32_t *orbsym, *prod;
    // The integral (pq|rs) sits in a packed triangle of packed pairs, so swapping p with q, r with
    // s, or the two pairs reaches the same element.
    double eri(int p, int q, int r, int s) const { return h2[pidx(int(pidx(p, q)), int(pidx(r, s))) - 1]; }
    int irr(int o) const { return orbsym[o - 1]; }
    int mul(int a, int b) const { return prod[(a - 1) + nir * (b - 1)]; }

    // The diagonal of H for the strings sa, sb.
    double diagonal(const int32_t* sa, const int32_t* sb) const {
        double e = 0;
        auto same = [&](const int32_t* s, int n) {
            for (int p = 0; p < n; ++p) {
                e += h1[pidx(s[p], s[p]) - 1];
                // q stays below p, so each same-spin pair counts once, as Coulomb minus exchange.
                // Pairs of opposite spin, added further down, have no exchange term.
                for (int q = 0; q < p; ++q) e += eri(s[p], s[p], s[q], s[q]) - eri(s[p], s[q], s[p], s[q]);
            }
        };
        same(sa, na), same(sb, nb);
        for (int p = 0; p < na; ++p)
            for (int q = 0; q < nb; ++q) e += eri(sa[p], sa[p], sb[q], sb[q]);
        return e;
    }

    // Singles into s1 (one-electron) and s2 (two-electron), NACT x nocc; same-spin doubles into the
    // packed pairs dd; for the alpha spin also the alpha-beta doubles into ab (NB x NA).
    void spin_sums(bool alpha, const Coef& coef, double* s1, double* s2, double* dd, double* ab) const {
        // n and m count the electrons of the spin being excited and of the other one. The
        // reference is taken as the lowest n and m orbitals, whatever strings ecorr_run was given.
        const int n = alpha ? na : nb, m = alpha ? nb : na;
        // The extra element keeps data() on a real buffer even when a spin has no electrons.
        std::vector<int32_t> ref(size_t(n) + 1), oref(size_t(m) + 1), ex(size_t(n) + 1), ex2(size_t(n) + 1),
            ob(size_t(m) + 1);
        for (int k = 0; k < n; ++k) ref[size_t(k)] = k + 1;
        for (int k = 0; k < m; ++k) oref[size_t(k)] = k + 1;
        // Puts the alpha string first whichever spin is being excited, as the callback expects.
        auto c_of = [&](const int32_t* s, const int32_t* o) { return alpha ? coef(s, o) : coef(o, s); };
        for (int mo = 1; mo <= n; ++mo)
            for (int v = n + 1; v <= nact; ++v) {
                const int p1 = replace(ref.data(), n, mo, v, ex.data());
                const int g = mul(irr(mo), irr(v));
                // A single excitation contributes only when the product of its two irreps is irrep
                // 1. For doubles g need not be 1: the second replacement just has to have the same
                // product as the first.
                if (g == 1) {
                    const double c = p1 * c_of(ex.data(), oref.data());
                    double two = 0;
                    // Interaction with the occupied orbitals: Coulomb minus exchange for the same
                    // spin, Coulomb alone for the other spin.
                    for (int k = 1; k <= n; ++k)
                        if (k != mo) two += eri(mo, v, k, k) - eri(mo, k, v, k);
                    for (int k = 1; k <= m; ++k) two += eri(mo, v, k, k);
                    // Plain assignment is enough because each (v, mo) occurs once. Rows of
                    // occupied v keep their initial zeros.
                    s1[(v - 1) + int64_t(nact) * (mo - 1)] = h1[pidx(mo, v) - 1] * c;
                    s2[(v - 1) + int64_t(nact) * (mo - 1)] = c * two;
                }
                // nn > mo and w > v count each same-spin double once; the antisymmetrized integral
                // covers the exchanged assignment of v and w.
                for (int nn = mo + 1; nn <= n; ++nn)
                    for (int w = v + 1; w <= nact; ++w) {
                        if (mul(irr(nn), irr(w)) != g) continue;
                        // The second move starts from ex, not from ref, so p1 * p2 is the sign of
                        // the whole double. For 1, 2 to 3, 4 the first move crosses 2 and the
                        // second crosses 3, giving (-1)(-1) = 1.
                        const int p2 = replace(ex.data(), n, nn, w, ex2.data());
                        // Accumulates over all v and w, leaving one number per occupied pair.
                        // Since mo and nn differ, the diagonal of the packed triangle stays zero.
                        dd[pidx(mo, nn) - 1] +=
                            p1 * p2 * (eri(mo, v, nn, w) - eri(mo, w, nn, v)) * c_of(ex2.data(), oref.data());
                    }
                // Alpha-beta doubles are gathered in the alpha pass alone, or they would count
                // twice. The beta pass hands in a null ab and depends on this exit.
                if (!alpha) continue;
                for (int nn = 1; nn <= m; ++nn)
                    for (int w = m + 1; w <= nact; ++w) {
                        if (mul(irr(nn), irr(w)) != g) continue;
                        const int p2 = replace(oref.data(), m, nn, w, ob.data());
                        // Beta orbital nn is the row and alpha orbital mo the column; electrons of
                        // different spin give no exchange integral.
                        ab[(nn - 1) + int64_t(nb) * (mo - 1)] +=
                            p1 * p2 * eri(mo, v, nn, w) * coef(ex.data(), ob.data());
                    }
            }
    }
};

// The banner and the energies of the first state against the first determinant.
void banner(int iw, double eci, double escf) {
    if (!PAR.maswrk) return;
    fwrite(iw, "(/1X,50('*')/10X,'CORRELATION ENERGY ANALYSIS'/1X,50('*')/)");
    fwrite(iw, "(1X,'CORRELATION ENERGY WILL BE DECOMPOSED IN TERMS OF ')");
    fwrite(iw, "(1X,'CONTRIBUTIONS FROM ORBITALS AND ORBITAL PAIRS.')");
    fwrite(iw, "(1X,'REFERENCE TO BE INCLUDED.')");
    fwrite(iw, "(/,1X,'E(FCI) = ',F20.10,/,1X,'E(SCF) = ',F20.10,2X,'-',/,1X,30(1H-),/,1X,'E(COR) = ',F20.10)", eci,
           escf, eci - escf);
}

}  // namespace

EcorrSums ecorr_sums(const double* h1, const double* h2, int nact, int na, int nb, const int32_t* orbsym,
                     const int32_t* prod, int nir, double c0, const Coef& coef) {
    EcorrSums t;
    const size_t ra = size_t(nact) * size_t(na), rb = size_t(nact) * size_t(nb);
    // Zero filling matters: spin_sums adds into the pair arrays and skips the symmetry-forbidden
    // singles.
    t.a1.assign(ra, 0.0), t.a2.assign(ra, 0.0), t.b1.assign(rb, 0.0), t.b2.assign(rb, 0.0);
    t.aa.assign(size_t(na) * size_t(na + 1) / 2, 0.0), t.bb.assign(size_t(nb) * size_t(nb + 1) / 2, 0.0);
    t.ab.assign(size_t(nb) * size_t(na), 0.0);
    const Analysis an{0, nact, na, nb, nir, h1, h2, orbsym, prod};
    an.spin_sums(true, coef, t.a1.data(), t.a2.data(), t.aa.data(), t.ab.data());
    an.spin_sums(false, coef, t.b1.data(), t.b2.data(), t.bb.data(), nullptr);
    // Division by c0 turns the sums into energies for a vector of any normalization or sign; c0
    // must not be zero.
    for (auto* v : {&t.a1, &t.b1, &t.a2, &t.b2, &t.aa, &t.bb, &t.ab})
        for (double& x : *v) x /= c0;
    return t;
}

void ecorr_run(int iw, double eci, double ecore, const double* h1, const double* h2, int nact, int na, int nb,
               const int32_t* orbsym, const int32_t* prod, int nir, const int32_t* sa0, const int32_t* sb0, double c0,
               bool usable, const Coef& coef, bool general) {
    const bool m = PAR.maswrk != 0;
    const Analysis an{iw, nact, na, nb, nir, h1, h2, orbsym, prod};
    // Uses the strings passed in, not the lowest orbitals, so the printed reference energy belongs
    // to the actual first determinant.
    const double escf = ecore + an.diagonal(sa0, sb0);
    banner(iw, eci, escf);
    // The energies have been printed by now; only the decomposition is skipped.
    if (!usable) {
        if (m && general) fwrite(iw, "(/,1X,'ERROR, 1ST DETERMINANT IN LIST IS NOT SCF-LIKE')");
        if (m && !general) fwrite(iw, "(/,1X,'ERROR IN EVALUATING 1ST DETERMINANT IN LIST!!')");
        return;
    }
    if (m) {
        fwrite(iw, "(/,1X,'1ST DETERMINANT (0) AND ITS COEFFICIENT (C0) : - ',/)");
        fwrite(iw, "(4A,F10.7)", pattern(sa0, na, nact), "|", pattern(sb0, nb, nact), "|  ", c0);
    }
    // A mismatch leads to a warning and the analysis goes on, although spin_sums assumes exactly
    // this occupation.
    bool lowa = true, lowb = true;
    for (int k = 0; k < na; ++k) lowa = lowa && sa0[k] == k + 1;
    for (int k = 0; k < nb; ++k) lowb = lowb && sb0[k] == k + 1;
    if (m && !lowa) fwrite(iw, "(/,1X,'WARNING!!!',' ALPHA OCCUPIED ORBITALS NOT FIRST NA ORBITALS !!!')");
    if (m && !lowb) fwrite(iw, "(/,1X,'WARNING!!!',' BETA  OCCUPIED ORBITALS NOT FIRST NB ORBITALS !!!')");
    EcorrSums t = ecorr_sums(h1, h2, nact, na, nb, orbsym, prod, nir, c0, coef);
    std::vector<double>&a1 = t.a1, &a2 = t.a2, &b1 = t.b1, &b2 = t.b2, &aa = t.aa, &bb = t.bb, &ab = t.ab;
    auto sum = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return s;
    };
    const double ea1 = sum(a1), ea2 = sum(a2), eb1 = sum(b1), eb2 = sum(b2), eaa = sum(aa), ebb = sum(bb);
    double eab2 = 0;
    // The diagonal holds the doubles that leave one and the same spatial orbital with both spins.
    // The loop needs nb <= na, as do the folds into a1 and aa below.
    for (int k = 1; k <= nb; ++k) eab2 += ab[size_t((k - 1) + int64_t(nb) * (k - 1))];
    // ediff compares the energy difference with the sum rebuilt from the coefficients, so it shows
    // how far the vector is from convergence.
    const double eab = sum(ab), eab1 = eab - eab2, esing = ea1 + ea2 + eb1 + eb2, edbl = eaa + ebb + eab,
                 etot = esing + edbl, ecor = eci - escf, ediff = ecor - etot;
    if (!m) return;
    fwrite(iw,
           "(/,1X,'SINGLE EXCITATION ANALYSIS AND ENERGY CONTRIBUTIONS',/,1X,'"
           "---------------------------------------------------')");
    fwrite(iw,
           "(/,1X,'E[ALPHA 1-E] = SUM(M=ALPHA OCC,V=ALPHA VIR) ','[M|H|V]*C(M->V)/C0',/,1X,'E[BETA  1-E] = "
           "SUM(M=BETA  OCC,V=BETA  VIR) ','[M|H|V]*C(M->V)/C0',/,/,1X,'WHERE H = CORE MODIFIED ONE-ELECTRON "
           "HAMILTONIAN.',/,/,1X,'E[ALPHA 2-E] = SUM(M=A OCC, V=A VIR) ','<0|1/R|S(M->V)>*C(M->V)/C0',/,1X,'"
           "E[BETA  2-E] = SUM(M=B OCC, V=B VIR) ','<0|1/R|S(M->V)>*C(M->V)/C0')");
    fwrite(iw,
           "(/,1X,'E[ALPHA 1-E] = ',F20.10,/,1X,'E[ALPHA 2-E] = ',F20.10,2X,'+',/,1X,40(1H-),/,1X,'E[ALPHA TOT] = "
           "',F20.10)",
           ea1, ea2, ea1 + ea2);
    fwrite(iw,
           "(/,1X,'E[BETA  1-E] = ',F20.10,/,1X,'E[BETA  2-E] = ',F20.10,2X,'+',/,1X,40(1H-),/,1X,'E[BETA  TOT] = "
           "',F20.10)",
           eb1, eb2, eb1 + eb2);
    fwrite(iw, "(/,1X,'E[SINGLE-EX] = ',F20.10)", esing);
    fwrite(iw, "(/,1X,'1-E ALPHA MATRIX [V,M] = [V|H|M]*C(M->V)/C0 : -')");
    prsq(a1.data(), na, nact, nact);
    fwrite(iw, "(/,1X,'2-E ALPHA MATRIX [V,M] = ','<0|1/R|S(M->V)>*C(M->V)/C0 : -')");
    prsq(a2.data(), na, nact, nact);
    // a1 turns into the alpha total only after its one-electron part has been printed; b1 does the
    // same below.
    for (size_t k = 0; k < a1.size(); ++k) a1[k] += a2[k];
    fwrite(iw, "(/,1X,'TOTAL ALPHA MATRIX [V,M] : -')");
    prsq(a1.data(), na, nact, nact);
    fwrite(iw, "(/,1X,'1-E BETA MATRIX [V,M] = [V|H|M]*C(M->V)/C0 : -')");
    prsq(b1.data(), nb, nact, nact);
    fwrite(iw, "(/,1X,'2-E BETA MATRIX [V,M] = ','<0|1/R|S(M->V)>*C(M->V)/C0 : -')");
    prsq(b2.data(), nb, nact, nact);
    for (size_t k = 0; k < b1.size(); ++k) b1[k] += b2[k];
    fwrite(iw, "(/,1X,'TOTAL BETA MATRIX [V,M] : -')");
    prsq(b1.data(), nb, nact, nact);
    // The beta columns match the first nb alpha columns because both have nact rows. From here a1
    // holds all four singles parts.
    for (size_t k = 0; k < b1.size(); ++k) a1[k] += b1[k];
    fwrite(iw, "(/,1X,'TOTAL SINGLE EXCITATION MATRIX [V,M] : -')");
    prsq(a1.data(), na, nact, nact);
    fwrite(iw,
           "(/,1X,'DOUBLE EXCITATION ANALYSIS AND ENERGY CONTRIBUTIONS',/,1X,'"
           "---------------------------------------------------')");
    fwrite(iw,
           "(/,1X,'E[AA]  = SUM(M<N M,N=A OCC; V<W V,W=A VIR)',' <0|1/R|D(MN->VW)>*C(MN->VW)/C0',/,1X,'E[BB]  = "
           "SUM(M<N M,N=B OCC; V<W V,W=B VIR)',' <0|1/R|D(MN->VW)>*C(MN->VW)/C0',/,/,1X,'E[AB1] = SUM(M<>N "
           "M=BO,N=AO; V=BV,W=AV)','    <0|1/R|D(MN->VW)>*C(MN->VW)/C0',/,/,1X,'E[AB2] = SUM(M=B+A OCC; V=B "
           "VIR,W=A VIR)','   <0|1/R|D(MM->VW)>*C(MM->VW)/C0')");
    fwrite(iw,
           "(/,1X,'E[AA]        = ',F20.10,/,1X,'E[BB]        = ',F20.10,/,1X,'E[AB1]       = ',F20.10,/,1X,'"
           "E[AB2]       = ',F20.10,2X,'+',/,1X,50(1H-),/,1X,'E[DOUBLE-EX] = ',F20.10)",
           eaa, ebb, eab1, eab2, edbl);
    fwrite(iw, "(/,1X,'2-E AA MATRIX [M,N] : -')");
    prtri(aa.data(), na);
    fwrite(iw, "(/,1X,'2-E BB MATRIX [M,N] : -')");
    prtri(bb.data(), nb);
    fwrite(iw, "(/,1X,'2-E AB MATRIX [M,N] M=BETA OCC, N=ALPHA OCC : -')");
    prsq(ab.data(), na, nb, nb);
    // The pair matrix over the occupied orbitals, folded into the alpha-alpha storage.
    for (size_t k = 0; k < bb.size(); ++k) aa[k] += bb[k];
    // Elements (nn, mo) and (mo, nn) of ab land on the same pair, so nothing is lost: the entries
    // of aa now add up to edbl.
    for (int nn = 1; nn <= nb; ++nn)
        for (int mo = 1; mo <= na; ++mo) aa[pidx(nn, mo) - 1] += ab[size_t((nn - 1) + int64_t(nb) * (mo - 1))];
    fwrite(iw, "(/,1X,'ORBITAL PAIR CONTRIBUTIONS [M,N] M<N, M,N = OCC : -')");
    prtri(aa.data(), na);
    fwrite(iw,
           "(/,1X,'E[SINGLE-EX] = ',F20.10,/,1X,'E[DOUBLE-EX] = ',F20.10,2X,'+',/,1X,40(1H-),/,1X,'E[TOTAL-EX]  = "
           "',F20.10,/,/,1X,'A GOOD MEASURE OF HOW WELL CI COEFFICIENTS ARE ','CONVERGED IS TO COMPARE THE ',/,1X,'"
           "MINIMIZED CI ENERGY WITH THAT OBTAINED BY ABOVE ','DECOMPOSITION.',/,/,1X,'E[CORR]      = ',F20.10,/,1X,'"
           "E[TOTAL-EX]  = ',F20.10,2X,'-',/,1X,40(1H-),/,1X,'E[DIFF]      = ',F20.10)",
           esing, edbl, etot, ecor, etot, ediff);
    if (general) fwrite(iw, "(1X)");
    fwrite(iw,
           "(/,1X,'TABLE OF ORBITAL PAIRS, THEIR COULOMB, EXCHANGE ','AND CORRELATION CONTRIBUTIONS',/,/,1X,'PAIR "
           "(M,N)',3X,'J [MM|NN]',8X,'K [MN|MN]',4X,'2-E CORR CONTR',4X,'1-E CORR CONTR',/,1X,75(1H-),/)");
    for (int mo = 1; mo <= na; ++mo)
        for (int nn = 1; nn <= mo; ++nn) {
            const double j = an.eri(nn, nn, mo, mo), k = an.eri(nn, mo, nn, mo), p = aa[pidx(mo, nn) - 1];
            if (nn < mo) {
                fwrite(iw, "(1X,2I3,F16.10,F17.10,F18.10,F18.10)", mo, nn, j, k, p);
            } else {
                double one = 0;
                // Column mo of the folded a1, thus one-electron and two-electron singles of both
                // spins. Summed over the table, this column gives esing and the pair column gives
                // edbl.
                for (int v = 1; v <= nact; ++v) one += a1[size_t((v - 1) + int64_t(nact) * (mo - 1))];
                fwrite(iw, "(1X,2I3,F16.10,F17.10,F18.10,F18.10)", mo, nn, j, k, p, one);
            }
        }
    fwrite(iw, "(1X)");
}

}  // namespace korvid
