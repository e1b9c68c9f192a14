// The MCP line of a $DATA atom: the data-set code, the contracted valence shells of a built-in
// set, the model-potential atom table, and the information listing of PP=MCPINFO.
#include <cmath>
#include <string>

#include "core/ecp.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/contrl.h"
#include "core/records/mmp2.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/cards.h"
#include "mcp/data/mcpsets.h"
#include "mcp/mcp.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

constexpr const char* kLetters[9] = {"", "S ", "P ", "D ", "F ", "G ", "H ", "I ", "L "};

std::string name8(int i) { return RUNLAB.anam[i].str(); }
std::string label2(int i) { return RUNLAB.bnam[i].str().substr(0, 2); }

std::string fixed(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// True when no atom before NAT carries a code.
bool first_mcp_atom() {
    for (int i = 1; i < INFOA.nat; ++i)
        if (MMPDOC.mcptyp[size_t(i)] != 0) return false;
    return true;
}

// The shell table's own limit messages: a shell or primitive past the table is never stored.
[[noreturn]] void too_many_shells() {
    if (master()) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL SHELLS')", MXSH);
    abrt();
}
[[noreturn]] void too_many_primitives() {
    if (master()) fwrite(6, "(1X,'*** ERROR, NO MORE THAN',I6,' TOTAL GAUSSIANS')", MXGTOT);
    abrt();
}

// The data sets of the element, as a listing (also after a contraction that does not match).
void listing(int32_t iz) {
    const int nat = INFOA.nat;
    McpArgs a;
    a.mode = 0;
    a.iz = iz;
    a.icode = -1;
    mcplib(a);
    if (a.istat == 1) {
        if (master()) fwrite(6, "(/,1X,A8,A2,I3,20X,'NO MODEL-POTENTIAL BUILT-IN')", name8(nat), label2(nat), iz);
        return;
    }
    const std::array<int32_t, 10> codes = a.icodes;
    for (int k = 0; k < 9; ++k) {
        // The listing shows each set's layout, which is known also for a set whose numbers are
        // not in this build.
        const McpShape* sh = mcp_shape(iz, codes[size_t(k)]);
        if (sh == nullptr) continue;
        a.icode = codes[size_t(k)];
        a.ncore = sh->ncore;
        a.vlabel = fixed(sh->vlabel, 20);
        a.nshl = int32_t(sh->vityp.size());
        for (size_t s = 0; s < sh->vityp.size(); ++s) {
            a.ityp[s] = sh->vityp[s];
            a.defcon[s] = fixed(sh->defcon[s], 20);
        }
        if (!master()) continue;
        const char* r = (a.icode / 10) % 10 == 2 ? "QR    " : "NR    ";
        const int n = a.nshl;
        auto let = [&](int s) { return std::string(kLetters[a.ityp[size_t(s)]]); };
        auto con15 = [&](int s) { return fixed(a.defcon[size_t(s)], 15); };
        if (n >= 2)
            fwrite(6, "(/,1X,A8,A2,I3,5X,F3.0,6X,A6,A15,2(A2,A15))", name8(nat), label2(nat), iz, a.ncore,
                   std::string(r), fixed(a.vlabel, 15), let(0), con15(0), let(1), con15(1));
        else
            fwrite(6, "(/,1X,A8,A2,I3,5X,F3.0,6X,A6,A15,2(A2,A15))", name8(nat), label2(nat), iz, a.ncore,
                   std::string(r), fixed(a.vlabel, 15), let(0), con15(0));
        if (n == 3) fwrite(6, "(49X,2(A2,A20))", let(2), a.defcon[2]);
        if (n >= 4) fwrite(6, "(49X,2(A2,A20))", let(2), a.defcon[2], let(3), a.defcon[3]);
        if (n == 5) fwrite(6, "(49X,A2,A20)", let(4), a.defcon[4]);
    }
}

// The digits of a contraction string: 1-9, A for 10, 0; a blank ends it. False on another
// character.
bool parse_digits(const std::string& s, int* d) {
    for (int k = 0; k < 20; ++k) d[k] = 0;
    for (size_t k = 0; k < s.size() && k < 20; ++k) {
        const char c = s[k];
        if (c == ' ') break;
        if (c >= '0' && c <= '9') d[k] = c - '0';
        else if (c == 'A') d[k] = 10;
        else return false;
    }
    return true;
}

int digit_sum(const int* d) {
    int s = 0;
    for (int k = 0; k < 20; ++k) s += d[k];
    return s;
}

}  // namespace

int mcp_contraction(const std::string& s, int nprm, int* d) {
    if (!parse_digits(s, d)) return 1;
    if (digit_sum(d) != nprm) {
        // The first two digits read as one number: a function of ten or more primitives.
        d[0] = 10 * d[0] + d[1];
        for (int m = 1; m < 19; ++m) d[m] = d[m + 1];
        d[19] = 0;
    }
    return digit_sum(d) == nprm ? 0 : 2;
}

namespace {

// The primitive and contraction normalisation of a new valence shell (primitives k1..k2).
void normalise_valence(int k1, int k2) {
    const double pi32 = std::pow(std::acos(-1.0), 1.5);
    static constexpr double wl[4] = {1.0, 0.5, 0.75, 1.875};
    double* c[4] = {NSHEL.cs.data(), NSHEL.cp.data(), NSHEL.cd.data(), NSHEL.cf.data()};
    for (int p = k1; p <= k2; ++p) {
        const double e = 2.0 * NSHEL.ex[size_t(p)];
        const double fs = pi32 / (e * std::sqrt(e));
        for (int l = 0; l < 4; ++l) c[l][p] /= std::sqrt(wl[l] * fs / std::pow(e, l));
    }
    for (int l = 0; l < 4; ++l) {
        double s = 0;
        for (int i = k1; i <= k2; ++i)
            for (int j = k1; j <= k2; ++j) {
                const double a = NSHEL.ex[size_t(i)] + NSHEL.ex[size_t(j)];
                s += wl[l] * c[l][i] * c[l][j] * std::pow(a, -1.5 - l);
            }
        if (s > 1.0e-10) {
            const double f = 1.0 / std::sqrt(pi32 * s);
            for (int p = k1; p <= k2; ++p) c[l][p] *= f;
        }
    }
}

}  // namespace

void mmpinp(int32_t iz, double* cs, double* cp, double* cd, double* cf, int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp,
            const int32_t* nangm, const int32_t* nbfs, const int32_t* minf, const int32_t* maxf, int32_t& loc,
            int32_t& nprim, int32_t* ns) {
    const int nat = INFOA.nat;
    (void)ovfsh;
    (void)ovfpr;
    if (first_mcp_atom() && master()) {
        fwrite(6, "(/,5X,'MODEL-POTENTIAL ATOMS',/,5X,21(1H-))");
        fwrite(6, "(/,1X,'ATOM',5X,'ATOMIC',2X,' CORE- ',2X,'TYPE',3X,'VALENCE-',7X,'CONTRACTION',/,10X,'CHARGE',1X,"
                  "'ELECTRONS',8X,'SHELLS')");
    }
    std::string type;
    int32_t n8 = -8;
    gstrng(type, n8);
    type = fixed(type, 8);
    static const char* kWords[8] = {"NRLC", "NRSC", "QRLC", "QRSC", "", "NR", "QR", "READ"};
    int word = -1;
    for (int k = 0; k < 8 && word < 0; ++k)
        if (Word8(type) == Word8(kWords[k])) word = k;
    if (word < 0) {
        if (master())
            fwrite(6, "(/,1X,A8,A2,I3,14X,A6,'WRONG MODEL-POTENTIAL TYPE',/)", name8(nat), label2(nat), iz,
                   type.substr(0, 6));
        abrt();
    }
    if (word == 7) {
        MMPDOC.mcptyp[size_t(nat)] = 3;
        if (master()) fwrite(6, "(/,1X,A8,A2,I3,20X,'MODEL-POTENTIAL IN $MCP GROUP',/)", name8(nat), label2(nat), iz);
        return;
    }

    // Shell letters and their contraction strings.
    std::string strings[5];
    int letters[5] = {0, 0, 0, 0, 0};
    for (auto& s : strings) s = std::string(20, ' ');
    int nletter = 0;
    for (int w = 0; w < 10; ++w) {
        std::string s;
        int32_t n20 = -20;
        gstrng(s, n20);
        s = fixed(s, 20);
        const std::string t = Word8(s.substr(0, 8)).trimmed();
        if (t.empty()) break;
        int kind = 0;
        for (int k = 1; k <= 8; ++k)
            if (t == Word8(kLetters[k]).trimmed()) kind = k;
        if (kind != 0) {
            if (++nletter > 5) {
                fwrite(6, "(1X,'BUILT-IN BASIS-SETS FOR MODEL-POTENTIAL',' ATOMS',/,1X,'DO NOT HAVE MORE THAN FIVE',"
                          "' VALENCE-SHELLS',/)");
                abrt();
            }
            letters[nletter - 1] = kind;
        } else if (nletter > 0) {
            strings[nletter - 1] = s;
        }
    }
    (void)letters;

    // The data-set code. NR and QR fix the relativity and take the core size of a blank word.
    int r = iz <= 36 ? 1 : 2;
    const bool small = iz == 11 || iz == 12 || iz == 19 || iz == 20 || iz == 37 || iz == 38 || iz == 55 || iz == 56;
    int c = small ? 2 : 1;
    if (word <= 3) {
        r = word <= 1 ? 1 : 2;
        c = word % 2 == 0 ? 1 : 2;
    } else if (word == 5) {
        r = 1;
    } else if (word == 6) {
        r = 2;
    }
    const int code = 100 + 10 * r + c;
    MMPDOC.mcptyp[size_t(nat)] = code;

    McpArgs a;
    a.mode = 0;
    a.iz = iz;
    a.icode = code;
    mcplib(a);
    if (a.istat == 1) {
        fwrite(6, "(/,1X,A8,A2,I3,20X,'NO MODEL-POTENTIAL BUILT-IN',/)", name8(nat), label2(nat), iz);
        abrt();
    }
    if (a.istat == 2) {
        fwrite(6, "(/,1X,A8,A2,I3,20X,'MODEL-POTENTIAL TYPE OR SPECIFIED',/,34X,' VALENCE-SHELLS ARE WRONG',/)",
               name8(nat), label2(nat), iz);
        abrt();
    }
    if (a.istat != 0) abrt();

    const std::string tword = type.substr(0, 6);
    int first = 0;  // first primitive of the current valence shell in expn and coef
    for (int k = 0; k < a.nshl; ++k) {
        std::string& s = strings[k];
        if (Word8(s.substr(0, 8)).trimmed().empty()) s = fixed(a.defcon[size_t(k)], 20);
        if (s[0] == '0') {
            fwrite(6, "(/,1X,A8,A2,I3,20X,'BUILT-IN VALENCE-BASIS IS SKIPPED',/)", name8(nat), label2(nat), iz);
            return;
        }
        int d[20];
        const int status = mcp_contraction(s, a.nprm[size_t(k)], d);
        if (status == 1) {
            fwrite(6, "(/,1X,A8,A2,I3,5X,F3.0,6X,A6,A15,A20,/,34X,'NOT VALID CONTRACTION CODE',/)", name8(nat),
                   label2(nat), iz, a.ncore, tword, fixed(a.vlabel, 15), s);
            abrt();
        }
        const int np = a.nprm[size_t(k)];
        if (status == 2) {
            if (master()) {
                fwrite(6, "(/,1X,A8,A2,I3,20X,'THE CONTRACTION ',A20)", name8(nat), label2(nat), iz, s);
                fwrite(6, "(/,34X,'OF SHELL',I2,' DOES NOT MATCH WITH THE',' NO.OF GTFS',I3)", k + 1, np);
                fwrite(6, "(/,34X,'DEFAULT CONTRACTIONS ARE:')");
            }
            listing(iz);
            if (master()) lwrite(6, "");
            abrt();
        }
        // A set converted from a library that does not give every coefficient marks the missing
        // ones as NaN: a contraction that puts such a primitive into a function with others
        // cannot be formed.
        {
            int p = first;
            for (int m = 0; m < 20 && d[m] != 0; p += d[m], ++m) {
                if (d[m] == 1) continue;
                for (int q = 0; q < d[m]; ++q) {
                    if (!std::isnan(a.coef[size_t(p + q)])) continue;
                    fwrite(6,
                           "(/,1X,A8,A2,I3,20X,'THE CONTRACTION ',A20,/,34X,'OF SHELL',I2,' NEEDS A COEFFICIENT',"
                           "' NOT SUPPLIED WITH THIS BUILD',/)",
                           name8(nat), label2(nat), iz, s, k + 1);
                    abrt();
                }
            }
        }
        const int t = a.ityp[size_t(k)];
        int next = first;
        for (int m = 0; m < 20 && d[m] != 0; ++m) {
            const int n = d[m];
            // Stop at the table's limit: a shell or primitive past it is never indexed.
            if (NSHEL.nshell + 1 > MXSH) too_many_shells();
            if (nprim + n > MXGTOT) too_many_primitives();
            const int sh = ++NSHEL.nshell;
            ns[nat - 1] += 1;
            NSHEL.kmin[size_t(sh)] = minf[t - 1];
            NSHEL.kmax[size_t(sh)] = maxf[t - 1];
            NSHEL.ktype[size_t(sh)] = nangm[t - 1];
            ityp[sh - 1] = t;
            NSHEL.kstart[size_t(sh)] = nprim + 1;
            NSHEL.kng[size_t(sh)] = n;
            NSHEL.kloc[size_t(sh)] = loc + 1;
            NSHEL.katom[size_t(sh)] = nat;
            const int k1 = nprim + 1;
            nprim += n;
            loc += nbfs[t - 1];
            for (int q = 0; q < n; ++q) {
                const int p = k1 + q;
                const double raw = n == 1 ? 1.0 : a.coef[size_t(next)];
                NSHEL.ex[size_t(p)] = a.expn[size_t(next)];
                ++next;
                double w[4] = {0, 0, 0, 0};
                if (t >= 5 && t <= 7) {
                    lwrite(6, "NO WAY TO GET HERE");
                    abrt();
                }
                if (n == 1) w[0] = w[1] = w[2] = w[3] = 1.0;
                else if (t == 8) w[0] = w[1] = raw;
                else w[t - 1] = raw;
                cs[p - 1] = w[0], cp[p - 1] = w[1], cd[p - 1] = w[2], cf[p - 1] = w[3];
                NSHEL.cs[size_t(p)] = w[0], NSHEL.cp[size_t(p)] = w[1];
                NSHEL.cd[size_t(p)] = w[2], NSHEL.cf[size_t(p)] = w[3];
            }
            OUTPUT.normf = 0;
            normalise_valence(k1, k1 + n - 1);
        }
        first += np;
    }

    if (!master()) return;
    lwrite(6, "WRITE MODEL-POTENTIAL TYPE");
    auto let = [&](int s) { return std::string(kLetters[a.ityp[size_t(s)]]); };
    const int n = a.nshl;
    if (n >= 2)
        fwrite(6, "(/,1X,A8,A2,I3,5X,F3.0,6X,A6,A15,2(A2,A20))", name8(nat), label2(nat), iz, a.ncore, tword,
               fixed(a.vlabel, 15), let(0), strings[0], let(1), strings[1]);
    else
        fwrite(6, "(/,1X,A8,A2,I3,5X,F3.0,6X,A6,A15,2(A2,A20))", name8(nat), label2(nat), iz, a.ncore, tword,
               fixed(a.vlabel, 15), let(0), strings[0]);
    if (n == 3) fwrite(6, "(49X,2(A2,A20))", let(2), strings[2]);
    if (n >= 4) fwrite(6, "(49X,2(A2,A20))", let(2), strings[2], let(3), strings[3]);
    if (n == 5) fwrite(6, "(49X,A2,A20)", let(4), strings[4]);
    fwrite(6, "(/,/)");
}

void mmpinf(int32_t iz, double* cs, int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, int32_t& loc, int32_t& nprim,
            int32_t* ns) {
    (void)ovfsh;
    (void)ovfpr;
    const int nat = INFOA.nat;
    if (first_mcp_atom() && CTLOPT.ecpcod == 6 && master()) {
        fwrite(6, "(/,5X,41(1H-),/,19X,'MCPINFO-RUN:')");
        fwrite(6, "(/,5X,'BUILT-IN MODEL-POTENTIALS FOR GIVEN ATOMS',/,5X,41(1H-))");
        fwrite(6, "(/,1X,'ATOM',5X,'ATOMIC',2X,' CORE- ',2X,'TYPE',3X,'VALENCE-',7X,'DEFAULT-CONTRACTION',/,10X,"
                  "'CHARGE',1X,'ELECTRONS',8X,'SHELLS')");
    }
    listing(iz);
    MMPDOC.mcptyp[size_t(nat)] = -1;
    // A one-primitive s shell, so that the atom has a basis.
    if (NSHEL.nshell + 1 > MXSH) too_many_shells();
    if (nprim + 1 > MXGTOT) too_many_primitives();
    const int sh = ++NSHEL.nshell;
    ns[nat - 1] += 1;
    NSHEL.kmin[size_t(sh)] = 1;
    NSHEL.kmax[size_t(sh)] = 1;
    NSHEL.ktype[size_t(sh)] = 1;
    ityp[sh - 1] = 1;
    NSHEL.kstart[size_t(sh)] = nprim + 1;
    NSHEL.kng[size_t(sh)] = 1;
    NSHEL.kloc[size_t(sh)] = loc + 1;
    NSHEL.katom[size_t(sh)] = nat;
    const int p = ++nprim;
    loc += 1;
    NSHEL.ex[size_t(p)] = 1.0;
    cs[p - 1] = 1.0;
    NSHEL.cs[size_t(p)] = 0.712705;
}

}  // namespace korvid
