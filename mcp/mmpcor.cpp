// Core bookkeeping: the model potential and core shells of every MCP atom into MMP1 and MMP2,
// the core electrons and as many protons removed, the nuclear repulsion recomputed.
#include <cmath>
#include <string>
#include <vector>

#include "core/ecp.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/contrl.h"
#include "core/records/mmp2.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "mcp/mcp.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

constexpr const char* kLetter[9] = {"", "S ", "P ", "D ", "F ", "G ", "H ", "I ", "L "};
// First and last Cartesian component of each shell type, counted on from s: type 3 covers 5 to 10,
// six functions. Type 8 joins s and p as 1 to 4.
constexpr int32_t kMin[9] = {0, 1, 2, 5, 11, 21, 36, 57, 1};
constexpr int32_t kMax[9] = {0, 1, 4, 10, 20, 35, 56, 84, 4};

// The raw coefficients of the core primitives, for the core-shell table.
std::vector<double>& raw_table() {
    // Kept between calls and indexed from 1, in step with the primitives in MMP2.
    static std::vector<double> t(size_t(Mmp2::kPrims) + 1, 0.0);
    return t;
}

// The record capacities, checked before an atom's lists are stored.
[[noreturn]] void past_capacity(const char* what, int limit) {
    if (master())
        fwrite(6, "(/,1X,'*** ERROR: THE MODEL-POTENTIAL ATOMS NEED MORE THAN',I6,1X,A,' IN ALL ***',/)", limit,
               std::string(what));
    abrt();
}

}  // namespace

// Works on primitives i1 to i2, counted from 1 and inclusive, and changes the four coefficient
// arrays in place. The first pass turns coefficients of normalized primitives into those of bare
// Gaussians, unless noprim is 1; the second scales the contracted shell to unit self-overlap,
// unless nocon is 1.
void mmpnor(int32_t iz, int32_t shell, int32_t noprim, int32_t nocon, int32_t i1, int32_t i2, const double* ex,
            double* cs, double* cp, double* cd, double* cf) {
    const double pi = std::acos(-1.0);
    const double p32 = pi * std::sqrt(pi);
    double* c[4] = {cs, cp, cd, cf};
    // The factors (2l - 1)!! / 2^l in the self-overlap of x^l times a Gaussian: for f, 15 / 8 =
    // 1.875.
    static constexpr double wl[4] = {1.0, 0.5, 0.75, 1.875};
    if (noprim != 1)
        for (int i = i1; i <= i2; ++i) {
            // The square of a primitive has twice its exponent. With ex = 0.5, e is 1 and f is
            // 5.568, so an s coefficient is divided by 2.360 and a p coefficient by 1.669.
            const double e = 2.0 * ex[i - 1];
            const double f = p32 / (e * std::sqrt(e));
            for (int l = 0; l < 4; ++l) c[l][i - 1] /= std::sqrt(wl[l] * f / std::pow(e, l));
        }
    if (nocon == 1) return;
    double sum[4] = {0, 0, 0, 0};
    for (int i = i1; i <= i2; ++i)
        for (int j = i1; j <= i2; ++j) {
            // The common factor pi^1.5 is left out of the sums and comes back in the scale factor.
            const double a = ex[i - 1] + ex[j - 1];
            for (int l = 0; l < 4; ++l) sum[l] += wl[l] * c[l][i - 1] * c[l][j - 1] * std::pow(a, -1.5 - l);
        }
    static const char* kL[4] = {"S", "P", "D", "F"};
    for (int l = 0; l < 4; ++l) {
        // A type the shell does not have sums to zero; the factor 0 avoids a division by zero and
        // keeps its coefficients at zero. A factor off 1 by more than 1e-6 is reported by the
        // master, and the scaling is applied in any case.
        const double f = sum[l] < 1.0e-10 ? 0.0 : 1.0 / std::sqrt(p32 * sum[l]);
        if (f != 0.0 && std::fabs(f - 1.0) > 1.0e-6 && master())
            fwrite(6, "(1X,'*** WARNING! THE MODEL-POTENTIAL ATOM Z=',I4,/,4X,'CORE-SHELL',I5,' TYPE ',A1,' HAS "
                      "NORMALIZATION',F13.8,' ***')",
                   iz, shell, std::string(kL[l]), f);
        for (int i = i1; i <= i2; ++i) c[l][i - 1] *= f;
    }
}

// Atoms up to nskip are left alone. The others append their data to shared lists under running
// counts, which the integral routines later retrace in atom order. Since zan, ne, na and nb are
// lowered in place, a repeat call without resetting them would take the core off twice.
void mmpcor(int32_t nskip) {
    const int nat = INFOA.nat;
    const Word8& exetyp = RUNOPT.exetyp;
    const bool debug = master() && (OUTPUT.nprint == 3 || exetyp == "DEBUG" || exetyp == "MCPCOR");
    Mmp1& m1 = MMP1;
    Mmp2& m2 = MMP2;
    std::vector<double>& raw = raw_table();

    m2.csloc[1] = 1;
    // All atoms are first marked as having no potential; those with code 0 keep the mark, and the
    // integral routines pass over them.
    for (int i = nskip + 1; i <= nat; ++i) {
        ECP2.nonpot[size_t(i)] = 1;
        m2.cnone[size_t(i)] = 1;
        m1.mpnone[size_t(i)] = 1;
        ECP2.izcore[size_t(i)] = 0;
    }
    if (master()) fwrite(6, "(/,10X,16(1H-),/,10X,'MODEL-POTENTIALS',/,10X,16(1H-))");

    int n0 = 0, n1 = 0, nsh = 0, npr = 0, total = 0;
    for (int i = nskip + 1; i <= nat; ++i) {
        const int code = MMPDOC.mcptyp[size_t(i)];
        if (code == 0) continue;
        // Taken before the core is subtracted, since the library is looked up by the full atomic
        // number. The 0.01 keeps a value like 25.9999 from being cut to 25.
        const int z = int(INFOA.zan[size_t(i)] + 0.01);
        ECP2.nonpot[size_t(i)] = 0;
        m2.cnone[size_t(i)] = 0;
        m1.mpnone[size_t(i)] = 0;
        if (debug) lwrite(6, "@MMPCOR: ICNTR MTYP IZSAVE", i, code, z);
        McpArgs a;
        // Code 3 gets its data from mmpred; other codes ask the library for the core side, mode 1.
        if (code == 3) {
            mmpred(i, a);
        } else {
            a.mode = 1;
            a.iz = z;
            a.icode = code;
            mcplib(a);
        }
        const int ncore = int(a.ncore + 0.01);
        ECP2.izcore[size_t(i)] = ncore;
        int nprim = 0;
        for (int k = 0; k < a.nshl; ++k) nprim += a.nprm[size_t(k)];
        if (n0 + a.nmp0 > Mmp1::kTerms || n1 + a.nmp1 > Mmp1::kTerms) past_capacity("MODEL-POTENTIAL TERMS OF ONE SET", Mmp1::kTerms);
        if (nsh + a.nshl > Mmp2::kShells) past_capacity("CORE SHELLS", Mmp2::kShells);
        if (npr + nprim > Mmp2::kPrims) past_capacity("CORE PRIMITIVES", Mmp2::kPrims);
        m1.nmp0[size_t(i)] = a.nmp0;
        m1.nmp1[size_t(i)] = a.nmp1;
        // Terms of successive atoms follow one another from index 1. mcp_potential_matrix finds
        // them by adding up nmp0 and nmp1 in the same order.
        for (int k = 0; k < a.nmp0; ++k) {
            m1.mpa0[size_t(n0 + 1 + k)] = a.mpa0[size_t(k)];
            m1.mpz0[size_t(n0 + 1 + k)] = a.mpz0[size_t(k)];
        }
        for (int k = 0; k < a.nmp1; ++k) {
            m1.mpa1[size_t(n1 + 1 + k)] = a.mpa1[size_t(k)];
            m1.mpz1[size_t(n1 + 1 + k)] = a.mpz1[size_t(k)];
        }
        n0 += a.nmp0;
        n1 += a.nmp1;

        m2.ncsh[size_t(i)] = a.nshl;
        std::vector<double> cs(size_t(nprim) + 1), cp(cs.size()), cd(cs.size()), cf(cs.size());
        int pos = 0;
        for (int k = 0; k < a.nshl; ++k) {
            const int c = ++nsh;
            const int t = a.ityp[size_t(k)], np = a.nprm[size_t(k)];
            m2.bcore[size_t(c)] = a.bcore[size_t(k)];
            m2.cstyp[size_t(c)] = t;
            m2.csnpr[size_t(c)] = np;
            m2.csmin[size_t(c)] = kMin[t];
            m2.csmax[size_t(c)] = kMax[t];
            m2.csfst[size_t(c)] = npr + 1;
            // Each shell stores where the next one starts: an s shell followed by a p shell gives
            // 1, 2, 5. The entry after the last shell gives mcp_projector_matrix its row count.
            m2.csloc[size_t(c + 1)] = m2.csloc[size_t(c)] + kMax[t] - kMin[t] + 1;
            for (int q = pos; q < pos + np; ++q) {
                const double v = a.coef[size_t(q)];
                cs[size_t(q)] = t == 1 || t == 8 ? v : 0.0;
                cp[size_t(q)] = t == 2 || t == 8 ? v : 0.0;
                cd[size_t(q)] = t == 3 ? v : 0.0;
                cf[size_t(q)] = t == 4 ? v : 0.0;
            }
            // pos counts from 0 and mmpnor from 1, so pos = 3 with two primitives becomes 4 to 5.
            mmpnor(z, k + 1, 0, 0, pos + 1, pos + np, a.expn.data(), cs.data(), cp.data(), cd.data(), cf.data());
            for (int q = pos; q < pos + np; ++q) {
                const int p = ++npr;
                m2.cex[size_t(p)] = a.expn[size_t(q)];
                m2.ccs[size_t(p)] = cs[size_t(q)];
                m2.ccp[size_t(p)] = cp[size_t(q)];
                m2.ccd[size_t(p)] = cd[size_t(q)];
                m2.ccf[size_t(p)] = cf[size_t(q)];
                // The coefficient as supplied, printed in the table beside the normalized one.
                raw[size_t(p)] = a.coef[size_t(q)];
            }
            pos += np;
        }
        if (nprim > 320) {
            fwrite(6, "(1X,I3,' EXCEEDS MAX.NO.OF CORE-PGTFS FOR A ','MODEL-POTENTIAL ATOM.  THE MAX.NO. IS: ',I3)",
                   nprim, 320);
            abrt();
        }
        // The core leaves in pairs: ncore = 10 takes 5 alpha and 5 beta electrons. The nuclear
        // charge drops by the same 10, so the molecule's net charge is unchanged.
        INFOA.ne -= ncore;
        INFOA.na -= ncore / 2;
        INFOA.nb -= ncore / 2;
        INFOA.zan[size_t(i)] -= ncore;
        total += ncore;
    }
    ECPKIND.removed = total;
    std::vector<double> c(3 * size_t(nat));
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) c[3 * size_t(i - 1) + size_t(k)] = INFOA.c[size_t(i)][size_t(k)];
    // Must follow the loop over atoms, so that the repulsion uses the lowered charges.
    const double enrep = enuc(nat, &INFOA.zan[1], c.data());
    // What follows just prints; all processes have done the bookkeeping by now.
    if (!master()) return;
    fwrite(6, "(/,1X,'THE MCP RUN REMOVES',I5,' CORE ELECTRONS, ','AND THE SAME NUMBER OF PROTONS.',/,1X,'NUMBER OF "
              "ELECTRONS KEPT IN THE CALCULATION IS =',I5,/,1X,'NUMBER OF OCCUPIED ORBITALS (ALPHA) KEPT IS    "
              "=',I5,/,1X,'NUMBER OF OCCUPIED ORBITALS (BETA ) KEPT IS    =',I5)",
           total, INFOA.ne, INFOA.na, INFOA.nb);
    fwrite(6, "(1X,'THE ADJUSTED NUCLEAR REPULSION ENERGY=',F20.10)", enrep);

    fwrite(6, "(/,5X,'MODEL-POTENTIAL PARAMETERS',/,5X,26(1H-))");
    fwrite(6, "(/,2X,'NO.    N',7X,'ALPHA',11X,'A')");
    // The offsets start again from zero and retrace the order in which the terms were stored.
    int p0 = 0, p1 = 0;
    for (int i = nskip + 1; i <= nat; ++i) {
        if (m1.mpnone[size_t(i)] == 1) continue;
        fwrite(6, "(/,1X,A8,A2)", RUNLAB.anam[size_t(i)].str(), RUNLAB.bnam[size_t(i)].str().substr(0, 2));
        for (int k = 1; k <= m1.nmp0[size_t(i)]; ++k)
            fwrite(6, "(1X,I3,3X,I3,F15.6,F12.6)", k, 0, m1.mpz0[size_t(p0 + k)], m1.mpa0[size_t(p0 + k)]);
        for (int k = 1; k <= m1.nmp1[size_t(i)]; ++k)
            fwrite(6, "(1X,I3,3X,I3,F15.6,F12.6)", k, 1, m1.mpz1[size_t(p1 + k)], m1.mpa1[size_t(p1 + k)]);
        p0 += m1.nmp0[size_t(i)];
        p1 += m1.nmp1[size_t(i)];
    }

    fwrite(6, "(/,5X,'CORE-SHELL BASIS SET FOR MODEL-POTENTIAL ATOMS',/,5X,46(1H-))");
    fwrite(6, "(/,1X,'SHELL TYPE PRIM    EXPONENT',10X,'CONTRACTION COEFFICIENTS')");
    int s = 0;
    for (int i = nskip + 1; i <= nat; ++i) {
        if (m2.cnone[size_t(i)] == 1) continue;
        fwrite(6, "(/,1X,A8,A2)", RUNLAB.anam[size_t(i)].str(), RUNLAB.bnam[size_t(i)].str().substr(0, 2));
        for (int k = 0; k < m2.ncsh[size_t(i)]; ++k) {
            ++s;
            const int t = m2.cstyp[size_t(s)];
            const std::string let(kLetter[t]);
            fwrite(6, "(1X)");
            fwrite(6, "(1X,I3,3X,A2,3X,'PARAMETER B = ',F16.6)", s, let, m2.bcore[size_t(s)]);
            for (int p = m2.csfst[size_t(s)]; p < m2.csfst[size_t(s)] + m2.csnpr[size_t(s)]; ++p) {
                const double v = t == 1 ? m2.ccs[size_t(p)] : t == 2 ? m2.ccp[size_t(p)] : t == 3 ? m2.ccd[size_t(p)]
                                                                                                 : m2.ccf[size_t(p)];
                fwrite(6, "(1X,I3,3X,A2,I4,F17.6,3(F12.6,' (',F10.6,') '))", s, let, p, m2.cex[size_t(p)], v,
                       raw[size_t(p)]);
            }
        }
    }
}

}  // namespace korvid
