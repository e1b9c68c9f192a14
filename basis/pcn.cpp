// Polarization-consistent sets PC0 to PC4 and their augmented forms APC0 to APC4, hydrogen to argon.
#include "basis/basis.h"
#include "basis/named.h"
#include "basis/named_frame.h"
#include "core/format.h"
#include "core/run.h"
#include "input/molecule.h"

namespace korvid {

using namespace basis_named;

namespace {

// Shell lists by periodic row (H-He, Li-Be, B-Ne, Na-Mg, Al-Ar) and level 0 to 4: angular letter
// and primitive count of each shell.
constexpr const char* ROWS[5][5] = {
    {"s2 s1", "s3 s1 p1", "s4 s1 s1 p1 p1 d1", "s5 s1 s1 s1 s1 p1 p1 p1 p1 d1 d1 f1",
     "s5 s1 s1 s1 s1 s1 s1 p1 p1 p1 p1 p1 p1 d1 d1 d1 f1 f1"},
    {"s3 s3 s1 p1", "s5 s5 s1 p2 p1", "s7 s7 s1 s1 p3 p1 d1", "s9 s9 s1 s1 s1 s1 p4 p1 p1 d1 d1 f1",
     "s12 s12 s1 s1 s1 s1 s1 s1 p5 p1 p1 p1 d1 d1 d1 f1 f1"},
    {"s3 s3 s1 p2 p1", "s5 s5 s1 p3 p1 d1", "s7 s7 s1 s1 p4 p1 p1 d1 d1 f1",
     "s9 s8 s1 s1 s1 s1 p5 p1 p1 p1 p1 d1 d1 d1 d1 f1 f1 g1",
     "s11 s9 s1 s1 s1 s1 s1 s1 p5 p1 p1 p1 p1 p1 p1 d1 d1 d1 d1 d1 d1 f1 f1 f1 g1 g1"},
    {"s5 s5 s5 s1 p4 p1", "s8 s8 s8 s1 p6 p1", "s9 s9 s9 s1 s1 p7 p1 p1 d1",
     "s12 s10 s10 s1 s1 s1 p9 p1 p1 p1 d1 d1 f1", "s15 s11 s11 s1 s1 s1 s1 p11 p1 p1 p1 p1 d1 d1 d1 f1 f1"},
    {"s5 s5 s5 s1 p4 p4 p1", "s8 s8 s8 s1 p6 p6 p1 d1", "s9 s9 s9 s1 s1 p7 p7 p1 p1 d1 d1 f1",
     "s12 s10 s10 s1 s1 s1 p9 p9 p1 p1 p1 d1 d1 d1 d1 f1 f1 g1",
     "s15 s12 s12 s1 s1 s1 s1 p11 p11 p1 p1 p1 p1 d1 d1 d1 d1 d1 d1 f1 f1 f1 g1 g1"}};

// npass(level index, row), ityps(shell, level index, row), ngs(shell, level index, row); here
// indexed [row][level] from 0.
struct Tables {
    // The longest stored list has 26 shells (row 3, level 4), so 32 places suffice.
    int32_t npass[5][5]{};
    int32_t ityps[5][5][32]{};
    int32_t ngs[5][5][32]{};
};

// Parses ROWS at compile time. "s3 s3 s1 p2 p1" becomes npass 5, ityps 1 1 1 2 2 and ngs 3 3 1 2
// 1.
consteval Tables make_tables() {
    Tables t;
    for (int r = 0; r < 5; ++r)
        for (int v = 0; v < 5; ++v) {
            const char* p = ROWS[r][v];
            int k = 0;
            while (*p) {
                if (*p == ' ') {
                    ++p;
                    continue;
                }
                const char letter = *p++;
                // Builds counts of several digits: "s12" passes through 1 to 12.
                int n = 0;
                while (*p >= '0' && *p <= '9') n = 10 * n + (*p++ - '0');
                t.ityps[r][v][k] = letter == 's' ? 1 : letter == 'p' ? 2 : letter == 'd' ? 3 : letter == 'f' ? 4 : 5;
                t.ngs[r][v][k] = n;
                ++k;
            }
            t.npass[r][v] = k;
        }
    return t;
}
constexpr Tables TAB = make_tables();

// Elements whose primitive count differs from their row's table: (Z, level, shell, count).
struct Exception {
    // shell counts from 1 in the order of the ROWS string, so reordering a string there moves the
    // target of its exceptions.
    int32_t z, level, shell, count;
};
// For example, boron at level 3 has 9 primitives in its second shell, where the row's "s9 s8" says
// 8.
constexpr Exception EXCEPTIONS[] = {{5, 3, 2, 9},   {6, 3, 2, 9},   {6, 4, 2, 10},  {11, 2, 2, 8},
                                    {11, 4, 3, 13}, {13, 4, 2, 11}, {13, 4, 3, 13}, {13, 4, 9, 10}};

// 99 lies outside the tables, so pcnshl must only be asked for elements up to 18.
int32_t row_of(int32_t z) {
    if (z <= 2) return 1;
    if (z <= 4) return 2;
    if (z <= 10) return 3;
    if (z <= 12) return 4;
    if (z <= 18) return 5;
    return 99;
}

}  // namespace

// Needs n from 0 to 4 and room in codes and counts for the stored shells plus up to five diffuse
// ones, at most 31 together.
void pcnshl(int32_t nucz, int32_t& nshl, int32_t* codes, int32_t* counts, int32_t n, bool ldiff) {
    const int32_t ntmp = n + 1;
    const int32_t nrow = row_of(nucz);
    nshl = TAB.npass[nrow - 1][ntmp - 1];
    for (int32_t i = 0; i < nshl; ++i) {
        codes[i] = TAB.ityps[nrow - 1][ntmp - 1][i];
        counts[i] = TAB.ngs[nrow - 1][ntmp - 1][i];
        for (const Exception& e : EXCEPTIONS)
            if (e.z == nucz && e.level == n && e.shell == i + 1) counts[i] = e.count;
    }
    // The trace lines come from the master only: every process builds the same list.
    const bool m = PAR.maswrk;
    if (m) lwrite(6, "LDIFF, NTMP, NROW", ldiff, ntmp, nrow);
    if (!ldiff) return;
    // nend is the highest angular code that gets a diffuse shell. It starts at level + 1 and is
    // then adjusted by row: carbon at level 0 goes from 1 to 2 (s and p), while hydrogen stays at
    // 1 (s only). A trace line follows each step even when nothing changed.
    int32_t nend = ntmp;
    if (m) lwrite(6, "NEND", nend);
    if (nrow == 3 || nrow == 5) nend += 1;
    if (m) lwrite(6, "NEND", nend);
    if (nrow == 2 && ntmp == 1) nend += 1;
    if (m) lwrite(6, "NEND", nend);
    if (nrow == 4 && ntmp == 1) nend += 1;
    if (m) lwrite(6, "NEND", nend);
    // Level 4 in rows 3 and 5 has reached 6 by now; the step back to 5 keeps the list within g,
    // the highest kind the Work buffer holds.
    if (ntmp == 5) nend -= 1;
    if (m) lwrite(6, "NEND", nend);
    // Diffuse shells go behind the stored ones, one primitive each, in the order s, p, d and so
    // on. The augmenting set must be stored in the same order, because primitives and shells are
    // paired by position.
    for (int32_t l = 1; l <= nend; ++l) {
        codes[nshl] = l;
        counts[nshl] = 1;
        ++nshl;
    }
}

void pcnbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* cfinp, double* cginp,
            int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs,
            const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns, const int32_t& code) {
    Work w;
    // Code 12 means augmented level 2; code 2 is the plain level 2.
    const bool ldiff = code >= 10;
    const int32_t n = ldiff ? code - 10 : code;
    const int32_t z = nucz;
    if (n < 0 || n > 4) berror(3);
    if (z < 1) return;  // a chargeless centre carries no shells of this family
    if (z > 18) {
        if (PAR.maswrk) lwrite(6, "PC-N BASIS SETS EXIST ONLY UP TO AR.");
        berror(3);
    }
    const basis_data::NamedSet* s = basis_data::find_named(basis_data::pcn_sets, basis_data::pcn_set_count, z, n);
    if (!s) not_available_for(ldiff ? "APCN" : "PCN", z);
    take(w, *s);
    // Must follow the plain set, as pcnshl lists the diffuse shells last.
    if (ldiff) take(w, *basis_data::find_named(basis_data::apcn_sets, basis_data::apcn_set_count, z, n));

    int32_t nshl = 0, codes[MXSHELL], counts[MXSHELL];
    pcnshl(z, nshl, codes, counts, n, ldiff);
    basis_frame::Books b{ovfsh, ovfpr, ityp, {nangm, nbfs, minf, maxf}, loc, nprim, ns};
    double* inp[5] = {csinp, cpinp, cdinp, cfinp, cginp};
    // The shells go to atom INFOA.nat. The result can be ignored because nothing follows; a passed
    // limit reaches the caller through ovfsh or ovfpr.
    append_all(w, nshl, codes, counts, inp, b, INFOA.nat, {5, true, false, false, basis_frame::PI32});
}

}  // namespace korvid
