// Point-group screening of state pairs, the operator transformation between two orbital sets,
// and the legend of the matrix-element tables.
#include "spinorbit/symscr.h"

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "spinorbit/trnmom.h"

namespace korvid {

// The loop tests after its body, so the list is never empty. 0x21 gives {1, 2}; a zero nibble
// below a nonzero one stays in the list, so 0x20 gives {0, 2}, and cisol reads that 0 as "couples
// with everything".
std::vector<int32_t> irrunp(uint32_t word) {
    std::vector<int32_t> out;
    do {
        out.push_back(int32_t(word & 15u));
        word >>= 4;
    } while (word != 0);
    return out;
}

int32_t cisol(uint32_t w1, int m, uint32_t w2, const int32_t* opsym, int both) {
    int32_t ops[2];
    int nops = 0;
    // Component 0 is tested first, so both has no effect on z.
    if (m == 0)
        ops[nops++] = opsym[2];
    else if (both != 0)
        ops[nops++] = opsym[0], ops[nops++] = opsym[1];
    else
        ops[nops++] = m < 0 ? opsym[0] : opsym[1];
    for (int32_t a : irrunp(w1))
        for (int32_t b : irrunp(w2)) {
            // Irrep 0 carries no symmetry information, so the pair counts as coupling rather than
            // being screened out.
            if (a == 0 || b == 0) return 1;
            for (int k = 0; k < nops; ++k) {
                const int o = ops[k];
                // Irreps outside 1..MXIRP would index past the tables. They are passed over, and
                // if nothing else matches the result is 0.
                if (o < 1 || o > MXIRP || b > MXIRP) continue;
                // The product of two irreps can hold several irreps in a non-Abelian group, so
                // each of its nmt terms is compared with a.
                for (int t = 1; t <= SYMMUL.nmt[size_t(o)][size_t(b)]; ++t)
                    if (SYMMUL.mt[size_t(o)][size_t(b)][size_t(t)][1] == a) return 1;
            }
        }
    return 0;
}

int32_t irrcsf(int n, int offset, const int32_t* occ, bool abelian) {
    if (!abelian) return 0;
    // With no singly occupied orbital, or n = 0, this starting value is the result.
    int32_t irrep = 1;
    for (int k = 1; k <= n; ++k)
        if (occ[k - 1] == 1) irrep = SYMMUL.mt[size_t(irrep)][size_t(SOSYM.irpmo[size_t(offset + k)])][1][1];
    return irrep;
}

int32_t gcisol(const std::vector<uint32_t>& stsym, int mxst, int m, int k1, int k2, const std::vector<int32_t>& iroots,
               int32_t& npzero, int ioff, const int32_t* opsym, int both) {
    const int n1 = iroots[size_t(k1 - 1)], n2 = iroots[size_t(k2 - 1)];
    // Within one block only q >= p + ioff is visited, as (q, p) repeats (p, q); ioff = 1 leaves
    // out the diagonal. The first coupling pair ends the search.
    for (int p = 1; p <= n1; ++p)
        for (int q = k1 == k2 ? p + ioff : 1; q <= n2; ++q)
            if (cisol(stsym[size_t(k1 - 1) * mxst + p - 1], m, stsym[size_t(k2 - 1) * mxst + q - 1], opsym, both)) {
                npzero = 0;
                return 1;
            }
    // Three roots in one block give 3 pairs; blocks of 3 and 2 roots give 6.
    npzero = k1 == k2 ? n1 * (n1 - 1) / 2 : n1 * n2;
    return 0;
}

void tmoint(double* v, const double* c1, const double* c2, const double* a, int kind, int mdim, int adim) {
    std::vector<double> g(size_t(adim) * adim), gc(size_t(adim) * mdim);
    for (int l = 0; l < adim; ++l)
        for (int m = 0; m <= l; ++m) {
            // The lower triangle is packed by rows: l = 2, m = 1 from zero is element 4.
            const double x = a[size_t(l) * (l + 1) / 2 + m];
            g[size_t(m) * adim + l] = x;  // G(l, m), l >= m
            if (m != l) g[size_t(l) * adim + m] = kind == 2 ? -x : x;
        }
    // The diagonal of an antisymmetric operator is -A(l,l) by the rule for l <= m.
    if (kind == 2)
        for (int l = 0; l < adim; ++l) g[size_t(l) * adim + l] = -a[size_t(l) * (l + 1) / 2 + l];
    // Going through gc = G C2 (adim x mdim) keeps the work to two matrix products instead of a
    // four-index sum.
    mrarbr(g.data(), adim, adim, adim, c2, adim, mdim, gc.data(), adim);
    mrtrbr(c1, adim, adim, mdim, gc.data(), adim, mdim, v, mdim);
}

void socinfo(int32_t nosym, int32_t iprhso) {
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    const bool dm = TRNMOM.operat == "DM";
    fwrite(iw, "(/1X,'THE FOLLOWING LEGEND IS USED BELOW:')");
    fwrite(iw, "(1X,'[C] - THE MATRIX ELEMENT ACTUALLY CALCULATED')");
    if (!dm) fwrite(iw, "(1X,'[P] - OBTAINED FROM [C] BY THE WIGNER-ECKART THEOREM (<HSO>)')");
    fwrite(iw, "(1X,'[Z] - ZERO BY POINT GROUP SYMMETRY')");
    if (!dm) fwrite(iw, "(1X,'[W] - ZERO BY THE WIGNER-ECKART THEOREM (<HSO>)')");
    if (TRNMOM.operat == "HSOZEFF") fwrite(iw, "(1X,'[S] - ZERO BY SPIN ORTHOGONALITY (<R>)')");
    fwrite(iw, nosym > 0 ? "(/1X,'[Z]''S ARE ACTUALLY CALCULATED.'/)" : "(/1X,'[Z]''S ARE NOT CALCULATED.'/)");
    // For "DM" the legend ends here, without the state formats.
    if (dm) return;
    if (iprhso == 0)
        fwrite(iw,
               "(/1X,'CI STATE FORMAT:   N-(2S+1)G:B'/1X,'G- IRREP LABEL, B NUMBERS DEGENERATE COMPONENTS OF G'/"
               "1X,'N NUMBERS EQUIVALENT TERMS (2S+1)G:B')");
    // Root 1 of the second group is thus 2001.
    fwrite(iw,
           "(/1X,'STATE ID FORMAT: NCI*1000+IROOT,'/1X,'WHERE NCI IS THE NTH $DRT GROUP'/"
           "1X,'AND IROOT IS THE CI ROOT''S ORDINAL NUMBER.'/)");
}

}  // namespace korvid
