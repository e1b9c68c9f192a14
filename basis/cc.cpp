// Correlation-consistent library: the entry, its checks, the shell layout and the normalisation.
#include "basis/cc.h"

#include <array>
#include <cmath>
#include <cstring>

#include "basis/basis.h"
#include "basis/frame.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_frame;

namespace {

// Ends the request: the reason goes to unit 6 where PAR.maswrk is set, then berror(3) adds the
// GENERAL line and stops. Neither overload returns, so code after a refuse call may rely on the
// refused condition being false.
[[noreturn]] void refuse(const char* text, int32_t z) {
    if (PAR.maswrk) lwrite(6, text, z);
    berror(3);
}
[[noreturn]] void refuse(const char* text) {
    if (PAR.maswrk) lwrite(6, text);
    berror(3);
}

// Base layout per type s..g: contracted functions, their primitives, uncontracted functions.
struct TypeLayout {
    int ncon, nprim, nunc;
};
using SetLayout = std::array<TypeLayout, 5>;

// Indexed by row - 1, level - 1 and type. Each contracted function takes up its own run of
// primitives in staging: row 2 level 1 reads two s shells of 8, a single s, a p of 3, a single p
// and a single d, which makes 6 shells and 22 primitives.
constexpr SetLayout kBase[4][5] = {
    {{{{1, 3, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
     {{{1, 3, 2}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}}},
     {{{1, 3, 3}, {0, 0, 3}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}}},
     {{{1, 4, 4}, {0, 0, 4}, {0, 0, 3}, {0, 0, 2}, {0, 0, 0}}},
     {{{1, 5, 5}, {0, 0, 5}, {0, 0, 4}, {0, 0, 3}, {0, 0, 0}}}},
    {{{{2, 8, 1}, {1, 3, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}}},
     {{{2, 8, 2}, {1, 3, 2}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}}},
     {{{2, 9, 3}, {1, 3, 3}, {0, 0, 3}, {0, 0, 2}, {0, 0, 1}}},
     {{{2, 10, 4}, {1, 4, 4}, {0, 0, 4}, {0, 0, 3}, {0, 0, 2}}},
     {{{2, 11, 5}, {1, 5, 5}, {0, 0, 5}, {0, 0, 4}, {0, 0, 3}}}},
    {{{{3, 11, 1}, {2, 7, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}}},
     {{{3, 13, 2}, {2, 7, 2}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}}},
     {{{3, 13, 3}, {2, 8, 3}, {0, 0, 3}, {0, 0, 2}, {0, 0, 1}}},
     {{{3, 16, 4}, {2, 8, 4}, {0, 0, 4}, {0, 0, 3}, {0, 0, 2}}},
     {{{3, 16, 5}, {2, 9, 5}, {0, 0, 5}, {0, 0, 4}, {0, 0, 3}}}},
    {{{{4, 13, 1}, {3, 10, 1}, {1, 5, 1}, {0, 0, 0}, {0, 0, 0}}},
     {{{4, 18, 2}, {3, 11, 2}, {1, 7, 2}, {0, 0, 1}, {0, 0, 0}}},
     {{{4, 18, 3}, {3, 13, 3}, {1, 9, 3}, {0, 0, 2}, {0, 0, 1}}},
     {{{4, 22, 4}, {3, 13, 4}, {1, 9, 4}, {0, 0, 3}, {0, 0, 2}}},
     {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
};

int row_of(int32_t z) { return z <= 2 ? 1 : z <= 10 ? 2 : z <= 18 ? 3 : 4; }

// Normalisation weights of the axis-power component, s to g.
constexpr double kW[5] = {1.0, 0.5, 0.75, 1.875, 6.5625};

}  // namespace

// The match is exact and case-sensitive, and the code comes from the word's place in the table, in
// groups of five: plain, augmented, core-valence, both. ACCQC is entry 17, group 3, so it gives 10
// + 100 + 2 + 1 = 113.
int32_t cc_request_code(const char* word) {
    static const char* const words[20] = {"CCD",  "CCT",   "CCQ",   "CC5",   "CC6",   "ACCD", "ACCT",
                                          "ACCQ", "ACC5",  "ACC6",  "CCDC",  "CCTC",  "CCQC", "CC5C",
                                          "CC6C", "ACCDC", "ACCTC", "ACCQC", "ACC5C", "ACC6C"};
    for (int i = 0; i < 20; ++i)
        if (std::strcmp(word, words[i]) == 0)
            return (i / 5 == 1 || i / 5 == 3 ? 10 : 0) + (i >= 10 ? 100 : 0) + i % 5 + 1;
    return 0;
}

// Lists shells in the order in which ccnbas stages primitives: base set by type, tight d,
// core-valence, diffuse. Order and counts have to agree, as ccnbas steps through the staged
// exponents by these counts alone. A level outside 1 to 5 gives zero shells.
void ccnshl(const int32_t& nucz, int32_t& nshl, int32_t* types, int32_t* counts, const int32_t& n,
            const int32_t& tightd, const int32_t& aug, const int32_t& cv) {
    nshl = 0;
    if (n < 1 || n > 5) return;
    const int row = row_of(nucz);
    SetLayout lay = kBase[row - 1][n - 1];
    const int32_t z = nucz;
    // Elements whose primitive counts differ from their row's; lay is a copy, so the table is
    // untouched. Magnesium at level 3 gets 6 + 3 = 9 primitives per contracted p instead of 8.
    if (z == 2 && (n == 2 || n == 3)) lay[0].nprim = 4;
    if ((z == 3 || z == 4) && n == 2) lay[0].nprim = 9;
    if (z == 3 && n == 4) lay[1].nprim = 3;
    if (z == 11 && n == 2) lay[0].nprim = 14, lay[1].nprim = 8;
    if (z == 11 && n == 3) lay[0].nprim = 16, lay[1].nprim = 9;
    if (z == 12 && n >= 2 && n <= 4) lay[1].nprim = 6 + n;
    if (z == 20) {
        lay[2].nprim = 4;
        if (n == 2) lay[1].nprim = 12;
        if (n == 3) lay[0].nprim = 19;
        if (n == 4) lay[1].nprim = 14;
    }
    auto add = [&](int32_t t, int32_t k) {
        types[nshl] = t;
        counts[nshl] = k;
        ++nshl;
    };
    int top = 0;
    for (int t = 0; t < 5; ++t) {
        for (int i = 0; i < lay[t].ncon; ++i) {
            // the third contracted s function of sodium cc-pV5Z leaves out the largest exponent
            const int32_t k = (z == 11 && n == 4 && t == 0) ? (i < 2 ? 15 : 14) : lay[t].nprim;
            add(t + 1, k);
        }
        for (int i = 0; i < lay[t].nunc; ++i) add(t + 1, 1);
        if (lay[t].ncon + lay[t].nunc > 0) top = t + 1;
    }
    if (tightd) add(3, 1);
    if (cv) {
        const int r = row;
        for (int t = 1; t <= 5; ++t) {
            // Types up to the row number get n functions and each type beyond loses one more: row
            // 2 at level 2 gives 2 s, 2 p and 1 d. Where k is zero or negative the loop adds
            // nothing.
            const int k = t <= r ? n : n - (t - r);
            for (int i = 0; i < k; ++i) add(t, 1);
        }
    }
    // top reflects the base layout alone, so carbon at level 1 gets one diffuse s, p and d.
    if (aug)
        for (int t = 1; t <= top; ++t) add(t, 1);
}

void ccnbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* cfinp, double* cginp,
            int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs,
            const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns, const int32_t& code) {
    // The arrays must start at zero, because the row routines write a coefficient only into the
    // array of its own type.
    std::array<double, CC_STAGE> ex{}, s{}, p{}, d{}, f{}, g{};
    // The longest layout that passes the checks below is boron to neon at level 4 with both
    // add-ons: 20 + 14 + 5 = 39 shells, one short of CC_LAYOUT.
    std::array<int32_t, CC_LAYOUT> types{}, counts{};
    int32_t count = 0, nshl = 0;
    const int32_t z = nucz;

    // Reverses cc_request_code: 113 gives cv 1, rest 13, aug 1 and n 3.
    int32_t cv = code > 100 ? 1 : 0;
    int32_t rest = code - 100 * cv;
    int32_t aug = rest > 10 ? 1 : 0;
    const int32_t n = rest - 10 * aug;
    const int32_t tightd = (z >= 13 && z <= 18 && cv == 0) ? 1 : 0;

    if (n == 5 && (z == 11 || z == 12 || z > 18)) refuse("NO CC-PV6Z BASIS FOR ELEMENT = ", z);
    // Hydrogen and helium have no core, so a core-valence request becomes the plain or augmented
    // one without a message.
    if (z <= 2) {
        cv = 0;
    } else if (cv != 0 && (z == 4 || z > 18 || n == 5 || (n == 4 && (z < 5 || z > 10)))) {
        refuse("NO CC-PCVNZ BASIS FOR ELEMENT = ", z);
    }
    if (aug != 0 && (z == 3 || z == 4 || z == 11 || z == 12 || z == 20)) {
        if (PAR.maswrk) {
            lwrite(6, "WARNING! NO AUG-CC-PVNZ BASIS FOR ELEMENT = ", z);
            lwrite(6, "CONTINUING WITH REGULAR CC-PVNZ BASIS");
        }
        // Clearing the flag keeps both the add-on call and ccnshl's diffuse shells out, so staging
        // and layout still agree.
        aug = 0;
    }
    if (z > 36) refuse("CC-PVNZ BASES EXIST ONLY UP TO KR.");
    if (z >= 21 && z <= 30) {
        if (PAR.maswrk) lwrite(6, "1ST ROW TM ELEMENTS ARE PRESENTLY DEACTIVATED");
        abrt();
    }

    double* e = ex.data();
    // The row routine sets count and each add-on writes from there, so the row routine comes first
    // and the add-ons follow ccnshl's order.
    switch (row_of(z)) {
        case 1:
            ccn001(e, s.data(), p.data(), d.data(), f.data(), z, n, count);
            if (aug) accn01(e, s.data(), p.data(), d.data(), f.data(), z, n, count);
            break;
        case 2:
            ccn002(e, s.data(), p.data(), d.data(), f.data(), g.data(), z, n, count);
            if (cv) cccn02(e, s.data(), p.data(), d.data(), f.data(), g.data(), z, n, count);
            if (aug) accn02(e, s.data(), p.data(), d.data(), f.data(), g.data(), z, n, count);
            break;
        case 3:
            ccn003(e, s.data(), p.data(), d.data(), f.data(), g.data(), z, n, count);
            if (tightd) {
                mccn03(e, z, n);
                dccn03(e, d.data(), z, n, count);
            }
            if (cv) cccn03(e, s.data(), p.data(), d.data(), f.data(), g.data(), z, n, count);
            if (aug) accn03(e, s.data(), p.data(), d.data(), f.data(), g.data(), z, n, count, cv);
            break;
        default: {
            // An augmented request of an element without diffuse functions is refused as such,
            // ahead of the row's own refusal.
            if (aug && (z == 19 || z == 20)) refuse("AUG-CC-PVNZ BASIS DOES NOT EXIST FOR K,CA");
            ccn004(e, s.data(), p.data(), d.data(), f.data(), g.data(), z, n, count);
            if (aug) accn04(e, s.data(), p.data(), d.data(), f.data(), g.data(), z, n, count);
            break;
        }
    }
    ccnshl(z, nshl, types.data(), counts.data(), n, tightd, aug, cv);

    const Dest dst = nshel_dest();
    Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    Nshel& sh = NSHEL;
    // The shell table is 1-based; starting these pointers at element 1 lets them share the 0-based
    // index q with the caller's input arrays, while sh.ex needs q + 1.
    double* shc[5] = {&sh.cs[1], &sh.cp[1], &sh.cd[1], &sh.cf[1], &sh.cg[1]};
    double* inp[5] = {csinp, cpinp, cdinp, cfinp, cginp};
    const double* stg[5] = {s.data(), p.data(), d.data(), f.data(), g.data()};
    int pos = 0;
    for (int32_t ish = 0; ish < nshl; ++ish) {
        const int32_t k = counts[ish];
        const int32_t k1 = append_shell(dst, b, types[ish], k);
        if (k1 == 0) return;
        const int32_t k0 = k1 - 1;  // 0-based first primitive
        for (int32_t j = 0; j < k; ++j) {
            const int32_t q = k0 + j;
            const double a = ex[pos + j];
            sh.ex[q + 1] = a;
            const double e2 = 2 * a;
            // For a primitive x^l exp(-a r^2), kW[l] * sn / pw is its self-overlap, with pw equal
            // to (2a)^l. Dividing by the root moves the normalisation into the stored coefficient,
            // while inp keeps the staged value.
            const double sn = PI32 / (e2 * std::sqrt(e2));
            double pw = 1.0;
            for (int l = 0; l < 5; ++l) {
                inp[l][q] = stg[l][pos + j];
                shc[l][q] = stg[l][pos + j] / std::sqrt(kW[l] * sn / pw);
                pw *= e2;
            }
        }
        if (OUTPUT.normf != 1) {
            for (int l = 0; l < 5; ++l) {
                double sum = 0;
                for (int32_t i = 0; i < k; ++i)
                    for (int32_t j = 0; j <= i; ++j) {
                        const double ee = sh.ex[k1 + i] + sh.ex[k1 + j];
                        const double w = kW[l] / std::pow(ee, l);
                        sum += (i == j ? 1.0 : 2.0) * shc[l][k0 + i] * shc[l][k0 + j] * w / (ee * std::sqrt(ee));
                    }
                // A type the shell does not use has only zero coefficients and sum 0; taking that
                // as the factor leaves them zero and avoids dividing by zero.
                const double fac = sum > 1e-10 ? 1.0 / std::sqrt(sum * PI32) : sum;
                for (int32_t i = 0; i < k; ++i) shc[l][k0 + i] *= fac, inp[l][k0 + i] *= fac;
            }
        }
        pos += k;
    }
}

}  // namespace korvid
