// MINI and MIDI sets: minimal three-Gaussian shells, and their split-valence form.
#include <cmath>
#include <span>

#include "basis/basis.h"
#include "basis/data/tables.h"
#include "basis/frame.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_frame;

namespace {

// Family codes of the MINI shell lists, by block: up to 56, 57 to 70, 71 to 86.
constexpr int32_t kSeq[3][15] = {
    {KS, KS, KP, KS, KP, KD, KS, KP, KD, KS, KP, KD, KS, 0, 0},
    {KS, KS, KP, KS, KP, KD, KS, KP, KD, KS, KP, KF, KS, 0, 0},
    {KS, KS, KP, KS, KP, KD, KS, KP, KD, KF, KS, KP, KD, KS, KP},
};

// r is the row class and also the number of MINI shells, nv counts the valence shells at the end
// of that list, and block picks the kSeq row.
struct Row {
    int r, nv, block;
};

// Takes the first upper bound that z does not exceed: carbon gives r = 3, nv = 2, block 1, meaning
// shells S, S, P with the last two as valence.
Row row_of(int32_t z) {
    static constexpr int hi[15] = {2, 4, 10, 12, 18, 20, 30, 36, 38, 48, 54, 56, 70, 80, 86};
    int r = 15;
    for (int i = 0; i < 15; ++i)
        if (z <= hi[i]) {
            r = i + 1;
            break;
        }
    const int nv = (r == 1 || r == 2 || r == 4 || r == 6 || r == 9 || r == 12) ? 1 : 2;
    const int block = z < 57 ? 1 : z <= 70 ? 2 : 3;
    return {r, nv, block};
}

// Family code of MINI shell n (1-based) of row class r.
int32_t mini_type(const Row& w, int n) {
    // In these three classes the outermost shell is s, where the common sequence has d in that
    // position; potassium's sixth shell is an example.
    if ((w.r == 6 && n >= 6) || (w.r == 9 && n >= 9) || (w.r == 12 && n >= 12)) return KS;
    return kSeq[w.block - 1][n - 1];
}

// Slot offset of MINI shell n.
int mini_offset(const Row& w, int n) {
    // Here slots follow list order. In class 13 the twelfth shell is an F shell of four
    // primitives, which pushes shell 13 from slot 36 to 37.
    if (w.r >= 12) return 3 * (n - 1) + ((w.r == 13 && n == 13) ? 1 : 0);
    // rows 1 to 11: s shells first, then p, then d, each group in list order
    const int32_t t = mini_type(w, n);
    int rank = 0;
    // Counts the shells stored ahead of this one, which relies on KS < KP < KD. For silicon (S, S,
    // P, S, P) the first P has three S shells before it and starts at slot 9, while the third S
    // starts at 6.
    for (int m = 1; m <= w.r; ++m) {
        const int32_t tm = mini_type(w, m);
        if (tm < t || (tm == t && m < n)) ++rank;
    }
    return 3 * rank;
}

struct Slots {
    double ex[45] = {}, c[45] = {};
};

// Element data: the published MINI sets reach calcium.
void fill(Slots& s, int32_t z) {
    const int32_t key = z < 1 ? 1 : z;
    const basis_data::ShellSet* set = basis_data::find_set(basis_data::huz_sets, basis_data::huz_set_count, key, 0);
    if (!set) not_built_in("MINI/MIDI", z);
    for (int i = 0; i < set->nprim; ++i) {
        s.ex[i] = set->ex[i];
        // Adding the four parts therefore yields the one coefficient whatever the shell type.
        s.c[i] = set->cs[i] + set->cp[i] + set->cd[i] + set->cf[i];  // one part per shell is nonzero
    }
}

}  // namespace

// Default valence scale factor, used by hshell when the caller's SCFAC entry is 0. It multiplies
// the exponents squared: 1.075 for carbon raises them by 1.1556.
double hscale(int32_t nucz) {
    switch (nucz) {
        case 1: return 1.25;
        case 3: return 1.091;
        case 4: return 1.105;
        case 5: return 1.118;
        case 6: return 1.075;
        case 7: return 1.035;
        case 8: return 1.014;
        case 9: return 1.007;
        case 11: return 1.104;
        case 12: return 1.091;
        case 13: return 1.126;
        case 14: return 1.104;
        case 15: return 1.036;
        case 16: return 1.014;
        case 17: return 1.004;
        case 19: return 1.131;
        case 20: return 1.086;
        case 31: return 1.158;
        case 32: return 1.116;
        case 33: return 1.04;
        case 34: return 1.017;
        case 35: return 1.006;
        case 37: return 1.134;
        case 38: return 1.078;
        case 49: return 1.2;
        case 50: return 1.131;
        case 51: return 1.053;
        case 52: return 1.024;
        case 53: return 1.011;
        default: return 1.0;
    }
}

// Describes shell n of the element: family code, primitive count, slot offset and scale. done is
// set once n passes the last shell and is not cleared here, so the caller must start it at 0. Mode
// 0 gives the MINI list; other modes split each valence shell in two, adding nv shells.
void hshell(int32_t /*iw*/, int32_t nucz, int32_t n, int32_t mode, const double* scfac, int32_t& code, int32_t& ng,
            int32_t& offset, double& f, int32_t& done) {
    const Row w = row_of(nucz);
    const int nshells = mode == 0 ? w.r : w.r + w.nv;
    if (n > nshells) {
        done = 1;
        return;
    }
    if (mode == 0) {
        ng = 3;
        code = mini_type(w, n);
        offset = mini_offset(w, n);
    } else {
        // Counts back from the last shell, so the split parts come in inner, outer pairs. Carbon
        // has 5 shells: n = 2 and 3 split MINI shell 2 into 2 + 1 primitives, n = 4 and 5 split
        // shell 3.
        const int r = nshells - n;
        if (r < 2 * w.nv) {
            const int m = r <= 1 ? w.r : w.r - 1;  // the MINI shell this part splits
            const bool inner = (r % 2) == 1;
            ng = inner ? 2 : 1;
            code = mini_type(w, m);
            // Splitting the four-primitive F shell leaves three inside, so its outer primitive
            // sits at offset 3 instead of 2.
            const bool f4 = w.r == 13 && code == KF;
            offset = mini_offset(w, m) + (inner ? 0 : (f4 ? 3 : 2));
        } else {
            ng = 3;
            code = mini_type(w, n);
            offset = mini_offset(w, n);
        }
    }
    if (w.block == 2 && code == KF && ng != 1) ng += 1;
    if ((w.r == 6 && n >= 6) || (w.r == 9 && n >= 9) || (w.r == 12 && n >= 12)) code = KS;
    f = 1.0;
    // Only unsplit valence shells are scaled; core shells and the split form keep f = 1.
    if (mode == 0 && n > w.r - w.nv) {
        double v = 0;
        if (code == KS) v = scfac[0];
        else if (code == KP) v = scfac[1];
        else if (code == KD) v = scfac[2];
        else v = 1.0;
        f = v == 0 ? hscale(nucz) : v;
    }
}

void bashuz(const int32_t& nucz, const int32_t& mode, double* csinp, double* cpinp, double* cdinp, double* cfinp,
            const double* scfac, int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm,
            const int32_t* nbfs, const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns,
            double* ex, double* cs, double* cp, double* cd, double* cf, int32_t* kstart, int32_t* katom,
            int32_t* ktype, int32_t* kng, int32_t* kloc, int32_t* kmin, int32_t* kmax, int32_t& nshell,
            const int32_t& mxgtot, const int32_t& mxsh) {
    if (nucz > 86) berror(3);
    Slots slots;
    fill(slots, nucz);

    const Dest d{ex, cs, cp, cd, cf, kstart, katom, ktype, kng, kloc, kmin, kmax, &nshell, mxgtot, mxsh};
    Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    double* dst[4] = {cs, cp, cd, cf};
    double* inp[4] = {csinp, cpinp, cdinp, cfinp};
    int32_t nerr = 0, done = 0;
    for (int32_t ish = 1;; ++ish) {
        int32_t code = 0, ng = 0, offset = 0;
        double f = 1.0;
        hshell(IOFILE.iw, nucz, ish, mode, scfac, code, ng, offset, f, done);
        if (done) break;
        const int32_t k1 = append_shell(d, b, code, ng);
        if (k1 == 0) return;
        const int32_t k0 = k1 - 1;
        const int l = code - 1;
        for (int32_t i = 0; i < ng; ++i) {
            const int32_t k = k0 + i;
            // Scaling must come before the divisor below, which is computed from the scaled
            // exponent. A common factor on a whole shell then cancels in the contraction sum.
            ex[k] = f * f * slots.ex[offset + i];
            // Clears all four parts in the destination, but the input arrays receive only the
            // shell's own part.
            for (int m = 0; m < 4; ++m) dst[m][k] = 0;
            inp[l][k] = slots.c[offset + i];
            dst[l][k] = slots.c[offset + i];
            const double v = l == 0 ? vs(ex[k]) : l == 1 ? vp(ex[k]) : l == 2 ? vd(ex[k]) : vf(ex[k]);
            dst[l][k] /= std::sqrt(v);
        }
        if (OUTPUT.normf == 1) continue;
        const double sum = csum(ex, dst[l], k0, ng, l);
        const double fac = sum > 1e-10 ? 1.0 / std::sqrt(sum * PI32) : 0.0;
        // The parts of a split shell are not normalised by their published coefficients, so a
        // factor away from 1 is expected there. The F exception covers the three-primitive inner
        // part of a split four-primitive shell. Untested shells are still rescaled below.
        const bool tested = mode == 0 || (ng > 2 && !(code == KF && ng == 3));
        if (tested && std::fabs(fac - 1) >= 1e-6) {
            if (PAR.maswrk) {
                fwrite(IOFILE.iw,
                       "(/,1X,'ERROR!!! NORMALIZATION FACTOR=',E16.8,/,1X,'FOR ATOM Z=',I3,' SHELL NO.',I3,' ITYP=',"
                       "I4,/,1X,'(ITYP OF 1,2,3,4 MEANS AN S,P,D,F SHELL)',/,1X,'CHECK BUILT IN HUZINAGA EXPONENTS "
                       "AND CONT. COEFS')",
                       fac, nucz, ish, code);
                fwrite(IOFILE.iw, "(3F16.10)", std::span<const double>(slots.ex + offset, ng));
                fwrite(IOFILE.iw, "(3F16.10)", std::span<const double>(slots.c + offset, ng));
            }
            ++nerr;
        }
        for (int32_t i = 0; i < ng; ++i) dst[l][k0 + i] *= fac, inp[l][k0 + i] *= fac;
    }
    if (nerr > 0) abrt();
}

}  // namespace korvid
