// The built-in model-core-potential library: the entry that chooses the data routine by atomic
// number, and the data routines' common contract.
#include <algorithm>

#include "core/format.h"
#include "core/run.h"
#include "mcp/data/mcpsets.h"
#include "mcp/mcp.h"

namespace korvid {

namespace {

// Labels have a fixed width of 20: shorter ones gain blanks and longer ones are cut.
std::string pad20(const char* s) {
    std::string t(s);
    t.resize(20, ' ');
    return t;
}

// A data routine called for an atomic number outside its range. Every process stops; the line
// is printed once, by the master.
[[noreturn]] void outside(int32_t iz, McpArgs& a) {
    a.istat = 0;
    if (PAR.maswrk) fwrite(6, "(/,1X,'*** NO MOD-POT AVAILABLE FOR ATOM A=',I4)", iz);
    abrt();
}

// The position is the atomic number: entry 6 is C, and the last, 86, is the highest number mcplib
// sends on.
constexpr const char* kSymbols[] = {
    "",   "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",  "S",  "CL",
    "AR", "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR",
    "KR", "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I",
    "XE", "CS", "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU",
    "HF", "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN"};

// A set the element holds whose numbers are not in this build: never guessed, the run stops.
[[noreturn]] void not_supplied(const McpArgs& a) {
    if (PAR.maswrk)
        fwrite(6, "(/,1X,'DATA SET ',I3,' OF ELEMENT ',A,' IS NOT SUPPLIED WITH THIS BUILD')", a.icode,
               std::string(kSymbols[a.iz]));
    abrt();
}

bool in(int32_t z, int32_t lo, int32_t hi) { return z >= lo && z <= hi; }

}  // namespace

// Answers a request in one of three ways. A code not in the list gives istat 2, with icodes
// telling the caller which codes exist; a listed code with data gives istat 0 and fills a; a
// listed code without data stops the run.
void mcp_serve(McpArgs& a, const int32_t* codes, int ncodes, const McpSet* set) {
    // Zeros after the copied codes mark the end of a shorter list.
    a.icodes.fill(0);
    bool held = false;
    for (int k = 0; k < ncodes; ++k) {
        a.icodes[size_t(k)] = codes[k];
        held = held || codes[k] == a.icode;
    }
    if (!held) {
        a.istat = 2;
        return;
    }
    a.istat = 0;
    // Tested after the list, so a null set for an unlisted code still returns istat 2 and does not
    // stop the run.
    if (set == nullptr) not_supplied(a);
    const McpSet& s = *set;
    a.ncore = s.ncore;
    // A nonzero mode asks for the core shells, zero for the valence shells; both are laid out the
    // same way, so one copy loop serves them.
    const int32_t n = a.mode != 0 ? s.ncsh : s.nval;
    const int32_t* typ = a.mode != 0 ? s.cityp : s.vityp;
    const int32_t* prm = a.mode != 0 ? s.cnprm : s.vnprm;
    const double* ex = a.mode != 0 ? s.cexpn : s.vexpn;
    const double* cf = a.mode != 0 ? s.ccoef : s.vcoef;
    a.nshl = n;
    // Exponents and coefficients of all shells lie end to end, so their length is the sum of the
    // counts: shells of 3, 2 and 1 primitives give 6.
    int np = 0;
    for (int k = 0; k < n; ++k) {
        a.ityp[size_t(k)] = typ[k];
        a.nprm[size_t(k)] = prm[k];
        np += prm[k];
    }
    std::copy(ex, ex + np, a.expn.begin());
    std::copy(cf, cf + np, a.coef.begin());
    // Potential terms and projector strengths go with the core shells, the padded labels with the
    // valence shells. The fields of the mode not asked for are left as they came in.
    if (a.mode != 0) {
        a.nmp0 = s.nmp0;
        a.nmp1 = s.nmp1;
        std::copy(s.mpa0, s.mpa0 + s.nmp0, a.mpa0.begin());
        std::copy(s.mpz0, s.mpz0 + s.nmp0, a.mpz0.begin());
        if (s.nmp1 > 0) {
            std::copy(s.mpa1, s.mpa1 + s.nmp1, a.mpa1.begin());
            std::copy(s.mpz1, s.mpz1 + s.nmp1, a.mpz1.begin());
        }
        std::copy(s.bcore, s.bcore + s.ncsh, a.bcore.begin());
    } else {
        a.vlabel = pad20(s.vlabel);
        for (int k = 0; k < n; ++k) a.defcon[size_t(k)] = pad20(s.defcon[k]);
    }
}

// Numbers outside 3 to 86 get istat 1 without a data routine being called. The main-group ranges
// straddle the transition metals, so 20 and 31 go to mg1936 but 26 goes to tm2130.
void mcplib(McpArgs& a) {
    a.istat = 0;
    const int32_t z = a.iz;
    if (in(z, 3, 10))
        mg0310(a);
    else if (in(z, 11, 18))
        mg1118(a);
    else if (in(z, 19, 20) || in(z, 31, 36))
        mg1936(a);
    else if (in(z, 37, 38) || in(z, 49, 54))
        mg3754(a);
    else if (in(z, 55, 56) || in(z, 81, 86))
        mg5586(a);
    else if (in(z, 21, 30))
        tm2130(a);
    else if (in(z, 39, 48))
        tm3948(a);
    else if (in(z, 71, 80))
        tm7180(a);
    else if (in(z, 57, 70))
        la5770(a);
    else
        a.istat = 1;
}

// Each routine lists the codes its elements hold; the values come from the data tables (a set
// not in them stops the run when asked for).
void mg0310(McpArgs& a) {
    if (!in(a.iz, 3, 10)) outside(a.iz, a);
    static constexpr int32_t codes[] = {111};
    mcp_serve(a, codes, 1, mg0310_set(a.iz, a.icode));
    // mcp_serve has already copied the set's count; zeroing it afterwards leaves mmpcor with no
    // N=1 terms to store for these elements.
    if (a.istat == 0 && a.mode != 0) a.nmp1 = 0;
}

void mg1118(McpArgs& a) {
    if (!in(a.iz, 11, 18)) outside(a.iz, a);
    // The code differs within the row: 11 and 12 hold 112, 13 to 18 hold 111. mcp_serve copies the
    // value, so the address of a local is enough.
    const int32_t code = a.iz <= 12 ? 112 : 111;
    mcp_serve(a, &code, 1, mg1118_set(a.iz, a.icode));
}

void mg1936(McpArgs& a) {
    if (!(in(a.iz, 19, 20) || in(a.iz, 31, 36))) outside(a.iz, a);
    static constexpr int32_t alkali[] = {112}, pblock[] = {111, 122};
    // The lists split at 20: asking for 112 at 33 gives istat 2 with 111 and 122 in icodes.
    if (a.iz <= 20)
        mcp_serve(a, alkali, 1, mg1936_set(a.iz, a.icode));
    else
        mcp_serve(a, pblock, 2, mg1936_set(a.iz, a.icode));
}

void mg3754(McpArgs& a) {
    if (!(in(a.iz, 37, 38) || in(a.iz, 49, 54))) outside(a.iz, a);
    static constexpr int32_t alkali[] = {122}, pblock[] = {121, 122};
    if (a.iz <= 38)
        mcp_serve(a, alkali, 1, mg3754_set(a.iz, a.icode));
    else
        mcp_serve(a, pblock, 2, mg3754_set(a.iz, a.icode));
}

void mg5586(McpArgs& a) {
    if (!(in(a.iz, 55, 56) || in(a.iz, 81, 86))) outside(a.iz, a);
    static constexpr int32_t alkali[] = {122}, pblock[] = {121, 122};
    if (a.iz <= 56)
        mcp_serve(a, alkali, 1, mg5586_set(a.iz, a.icode));
    else
        mcp_serve(a, pblock, 2, mg5586_set(a.iz, a.icode));
}

void tm2130(McpArgs& a) {
    if (!in(a.iz, 21, 30)) outside(a.iz, a);
    static constexpr int32_t codes[] = {111, 112};
    // With no table passed, codes 111 and 112 stop the run as not supplied, while another code
    // returns istat 2.
    mcp_serve(a, codes, 2, nullptr);
}

void tm3948(McpArgs& a) {
    if (!in(a.iz, 39, 48)) outside(a.iz, a);
    static constexpr int32_t codes[] = {121, 122};
    mcp_serve(a, codes, 2, nullptr);
}

void tm7180(McpArgs& a) {
    if (!in(a.iz, 71, 80)) outside(a.iz, a);
    static constexpr int32_t codes[] = {121, 122};
    mcp_serve(a, codes, 2, nullptr);
}

void la5770(McpArgs& a) {
    if (!in(a.iz, 57, 70)) outside(a.iz, a);
    static constexpr int32_t codes[] = {122};
    mcp_serve(a, codes, 1, nullptr);
}

}  // namespace korvid
