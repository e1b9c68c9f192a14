// The report of the second-order CI states (each matched to a zeroth-order state of its spin, with
// the renormalised Davidson correction and the leading determinants) and the one-particle
// density of one state.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/soci_internal.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/records/detwfn.h"
#include "core/run.h"

namespace korvid {

namespace {

// One spin field of a determinant line: the active occupations as digits, the external orbitals
// as I3 numbers at columns nact+3 and nact+7.
std::string field(const int32_t* s, int nel, int nact) {
    // Index 0 stays blank, so orbital o has its digit at index o. With nact = 4 the string 1, 2, 7
    // gives 1100 at indices 1 to 4 and the 7 right-aligned in indices 6 to 8; a second external
    // orbital would take 10 to 12.
    std::string f(size_t(nact + 10), ' ');
    for (int o = 1; o <= nact; ++o) f[size_t(o)] = '0';
    int ext = 0;
    for (int m = 0; m < nel; ++m) {
        if (s[m] <= nact) {
            f[size_t(s[m])] = '1';
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%3d", s[m]);
            const size_t at = size_t(nact + 2 + 4 * ext);
            f.replace(at, 3, buf, 3);
            ++ext;
        }
    }
    return f;
}

}  // namespace

// Pairs states by rank within a spin: the second singlet goes with the second zeroth-order
// singlet. With spins 0, 1, 0 and zeroth-order spins 0, 0, 1, state 3 has rank 2 and matches 2,
// while state 2 matches 3. The result is 0 if too few zeroth-order states have that spin. k and
// szero count from 1, spin from 0.
int somatch(int k, const double* spin, const double* szero, int nstate) {
    auto same = [](double a, double b) { return std::abs(a - b) < 1.0e-5; };
    int rank = 1;
    for (int l = 1; l < k; ++l) rank += same(spin[l - 1], spin[k - 1]) ? 1 : 0;
    int count = 0;
    for (int l = 1; l <= nstate; ++l)
        if (same(szero[l], spin[k - 1]) && ++count == rank) return l;
    return 0;
}

void priso(int iw, const SoSpace& sp, const double* cvec, double* work, const double* eso, double ecore,
           const double* spin, int nsost, int64_t nzero) {
    const Detwfn& d = DETWFN;
    const Desoci& so = DESOCI;
    const int64_t n = sp.nsodet;
    const SoTables& t = sp.t;
    fwrite(iw, "(/,1X,'CI EIGENVECTORS WILL BE LABELED IN GROUP=',A8)", d.group.str());
    // The search for leading determinants zeroes what it has printed, so it runs on a copy; cvec
    // is still needed for the densities and the vector file.
    std::copy(cvec, cvec + int64_t(nsost) * n, work);
    fwrite(iw,
           "(1X,'PRINTING CI COEFFICIENTS LARGER THAN',F10.6,/,/,1X,'HAVE TRIED BUT CANNOT GUARANTEE TO HAVE "
           "MATCHED ','SOCI STATES WITH ',/,1X,'ZEROTH ORDER STATES.',/,1X,'YOU SHOULD CHECK THIS BEFORE TAKING THE "
           "DAVIDSON ','CORRECTIONS SERIOUSLY.',/)",
           d.prttol);
    const int nact = sp.nact, w = nact + 10;
    const int col = std::max(1, (nact + 10) / 2 - 2);
    for (int k = 1; k <= nsost; ++k) {
        const double e = ecore + eso[k - 1], sk = spin[k - 1];
        fwrite(iw, "(1X,74(1H-))");
        fwrite(iw, "(1X,'STATE',I4,'  ENERGY= ',F20.10,'  S=',F6.2,'  SZ=',F6.2,:,'  SPACE SYM=',A4)", k, e, sk, d.sz,
               d.stlabl.str().substr(0, 4));
        fwrite(iw, "(1X,74(1H-))");
        const int match = somatch(k, spin, so.szero.data(), d.nstate);
        const double* c = cvec + int64_t(k - 1) * n;
        if (match == 0) {
            fwrite(iw, "(/,1X,'COULD NOT MATCH UP STATE WITH ANY ZEROTH ORDER ONE')");
        } else {
            fwrite(iw, "(/,1X,'STATE MATCHED TO ZEROTH ORDER STATE',I3)", match);
            double c0sq = 0;
            // Sums the weight of the zeroth-order determinants. They stand at the front of the
            // segments of the first na0 alpha strings, the same places that rezoso fills.
            for (int32_t ia = 1; ia <= sp.c.na0; ++ia) {
                const int s = t.isyma[size_t(ia - 1)];
                const int32_t nb0 = t.ib1sta[size_t(s - 1)] - t.ib0sta[size_t(s - 1)];
                const double* x = c + t.iaoff[size_t(ia - 1)];
                for (int32_t j = 0; j < nb0; ++j) c0sq += x[j] * x[j];
            }
            const double eref = ENRGYS.w[size_t(14 + match)];
            // For c0sq = 0.8, eref = -10.0 and e = -10.4 this gives 0.2 * 0.4 / 0.8 = 0.1. The
            // value is positive when the state lies below its reference and is subtracted, so the
            // estimate becomes -10.5.
            const double eq = (1.0 - c0sq) * (eref - e) / c0sq;
            fwrite(iw,
                   "(/,1X,'RENORMALIZED DAVIDSON CORRECTION FOR',I6,'-REFERENCE CI.',/,1X,'C0SQ=',F9.6,' EREF=',F16.6,"
                   "' E-E(REF)=',F11.6,' E(Q)=',F11.6,/,1X,'GIVES A E(SD+Q) ESTIMATE OF',F20.10)",
                   nzero, c0sq, eref, e - eref, eq, e - eq);
        }
        // The leading determinants, largest first (the first of equal ones).
        lwrite(iw, "");
        std::string head(size_t(w), ' '), bhead(size_t(w), ' ');
        head.replace(size_t(col - 1), 5, "ALPHA");
        bhead.replace(size_t(col - 1), 5, "BETA ");
        fwrite(iw, "(4A)", head, "|", bhead, "| COEFFICIENT");
        fwrite(iw, "(4A)", std::string(size_t(w), '-'), "|", std::string(size_t(w), '-'), "|------------");
        double* x = work + int64_t(k - 1) * n;
        std::vector<int32_t> sa(size_t(std::max(sp.na, 1))), sb(size_t(std::max(sp.nb, 1)));
        // A pass finds the largest remaining element by a full scan and zeroes it after printing.
        // The count of passes is just an upper bound; normally the tolerance test ends the loop.
        for (int64_t it = 0; it < n; ++it) {
            int64_t at = 0;
            for (int64_t i = 1; i < n; ++i)
                if (std::abs(x[i]) > std::abs(x[at])) at = i;
            if (std::abs(x[at]) < d.prttol) {
                lwrite(iw, "");
                break;
            }
            // The alpha string owns the last segment that starts at or before the element.
            const auto up = std::upper_bound(t.iaoff.begin(), t.iaoff.end(), int32_t(at));
            // The index of the first offset beyond the element equals the number of the string
            // before it, counted from 1. With offsets 0, 5, 5, 9 element 5 gives string 3, not the
            // empty string 2 that shares its offset.
            int32_t ia = int32_t(up - t.iaoff.begin());
            while (ia > 1 && sp.seglen(ia) == 0) --ia;
            const int32_t ib = sp.segment(ia)[at - t.iaoff[size_t(ia - 1)]];
            const int32_t* as = sp.astr.data() + size_t(ia - 1) * sp.na;
            const int32_t* bs = sp.bstr.data() + size_t(ib - 1) * sp.nb;
            fwrite(iw, "(4A,F10.7)", field(as, sp.na, nact), "|", field(bs, sp.nb, nact), "|  ", x[at]);
            x[at] = 0.0;
        }
    }
}

// Builds the spin-summed density as a packed triangle. An occupied orbital collects the weight of
// the strings that contain it, and a single replacement c, r collects the signed product of the
// coefficients it connects. For a normalised vector the diagonal sums to na + nb.
void denso1(const SoSpace& sp, const double* c, double* den) {
    const int64_t ntri = int64_t(sp.norb) * (sp.norb + 1) / 2;
    std::fill(den, den + ntri, 0.0);
    const SoTables& t = sp.t;
    auto D = [&](int p, int q) -> double& { return den[sp.ioff[size_t(p)] + q - 1]; };
    // Alpha: the diagonal over each segment, the replacements over the shared positions.
    for (int32_t ia = 1; ia <= sp.c.natot; ++ia) {
        const int32_t n = sp.seglen(ia);
        const double* x = c + t.iaoff[size_t(ia - 1)];
        double sq = 0;
        for (int32_t k = 0; k < n; ++k) sq += x[k] * x[k];
        const int32_t* as = sp.astr.data() + size_t(ia - 1) * sp.na;
        for (int m = 0; m < sp.na; ++m) D(as[m], as[m]) += sq;
        for (int32_t r = sp.arep_start[size_t(ia - 1)]; r < sp.arep_start[size_t(ia)]; ++r) {
            const SoRep& rep = sp.arep[size_t(r)];
            // Orbitals of different symmetry have no density element in a state of pure symmetry.
            // The test also ensures that the target string has the symmetry of ia, without which
            // position k would not mean the same beta string in both segments.
            if (sp.isymo[size_t(rep.c - 1)] != sp.isymo[size_t(rep.r - 1)]) continue;
            // A string with more external electrons admits fewer beta strings, and the shorter
            // segment is the leading part of the longer one. Segments of 40 and 12 thus share the
            // first 12 positions.
            const int32_t shared = std::min(n, sp.seglen(rep.target));
            const double* y = c + t.iaoff[size_t(rep.target - 1)];
            double s = 0;
            for (int32_t k = 0; k < shared; ++k) s += x[k] * y[k];
            D(rep.c, rep.r) += rep.sign * s;
        }
    }
    // Beta: over the alpha strings whose segments hold both strings.
    auto partners = [&](int g, int lmax, const int32_t*& list, int32_t& n) {
        // Within a symmetry the alpha strings are ordered by their number of external electrons,
        // so a limit lmax is just an end point. With starts 1, 5 and 11 and the next symmetry at
        // 14, lmax = 0, 1, 2 gives 4, 10 and 13 strings.
        const int32_t lo = t.ia0sta[size_t(g - 1)];
        const int32_t hi = lmax == 2   ? t.ia0sta[size_t(g)]
                           : lmax == 1 ? t.ia2sta[size_t(g - 1)]
                                       : t.ia1sta[size_t(g - 1)];
        list = t.ialist.data() + lo - 1;
        n = hi - lo;
    };
    for (int32_t jb = 1; jb <= sp.c.nbtot; ++jb) {
        const int g = t.isymb[size_t(jb - 1)];
        const int lj = sp.blev[size_t(jb - 1)];
        // The beta string has the same position in the segment of any alpha string that admits it,
        // so one offset serves the whole list.
        const int64_t pj = t.ibpos[size_t(jb - 1)] - 1;
        const int32_t* list;
        int32_t n;
        partners(g, 2 - lj, list, n);
        double sq = 0;
        for (int32_t x = 0; x < n; ++x) {
            const double v = c[t.iaoff[size_t(list[x] - 1)] + pj];
            sq += v * v;
        }
        const int32_t* bs = sp.bstr.data() + size_t(jb - 1) * sp.nb;
        for (int m = 0; m < sp.nb; ++m) D(bs[m], bs[m]) += sq;
        for (int32_t r = sp.brep_start[size_t(jb - 1)]; r < sp.brep_start[size_t(jb)]; ++r) {
            const SoRep& rep = sp.brep[size_t(r)];
            if (sp.isymo[size_t(rep.c - 1)] != sp.isymo[size_t(rep.r - 1)]) continue;
            const int lk = sp.blev[size_t(rep.target - 1)];
            const int64_t pk = t.ibpos[size_t(rep.target - 1)] - 1;
            // An alpha string must admit both beta strings, so the one with more external
            // electrons sets the limit: levels 0 and 2 leave alpha strings of level 0.
            partners(g, 2 - std::max(lj, lk), list, n);
            double s = 0;
            for (int32_t x = 0; x < n; ++x) {
                const int64_t o = t.iaoff[size_t(list[x] - 1)];
                s += c[o + pj] * c[o + pk];
            }
            D(rep.c, rep.r) += rep.sign * s;
        }
    }
}

}  // namespace korvid
