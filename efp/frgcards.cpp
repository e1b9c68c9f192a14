// The fragment cards of $EFRAG: a FRAGNAME card per fragment, then its three positioning points,
// as Cartesian coordinates or built from distance, angle and dihedral to earlier positions.
#include <cmath>
#include <string>

#include "core/format.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "efp/efprec.h"
#include "input/cards.h"

namespace korvid {

std::string efp_word(int n) {
    std::string w;
    int32_t k = -n;
    gstrng(w, k);
    return w;
}

namespace {

constexpr double kBohrPerAngstrom = 1.8897259877218677;
constexpr double kRadPerDegree = 0.017453292519944444;

// The FRAGNAME card of fragment n: name and type. Returns false at $END.
bool fragment_card(int32_t& n, int32_t& end, const char* eof_text, const char* heading) {
    if (n == 1) FRGTYP.n_types = 0;
    int32_t ieof = 0;
    rdcard(Word8("RDFRG   "), ieof);
    if (ieof != 0) efp_stop_list(eof_text);
    const Word8 key(efp_word(8));
    if (key == "$END") {
        --n;
        end = 1;
        return false;
    }
    if (!(key == "FRAGNAME"))
        efp_stop(fformat("(/,1X,'ERROR...READING FRAGMENT',I4,/,1X,'EXPECTED KEYWORD \"FRAGNAME\", FOUND \"',A8,'\".')",
                         {n, key}));
    if (n > MXFRG) efp_stop(lformat({"EXCEEDED MXFRG=", MXFRG}));
    Word8 name(efp_word(6).substr(0, 6));
    if (name == "H2OEF2") name = Word8("H2ORHF");
    FRAGMT.potential_name[n] = name;
    if (PAR.maswrk) fwrite(6, heading, n, name);
    int type = 0;
    for (int f = 1; f < n && type == 0; ++f)
        if (FRAGMT.potential_name[f] == name) type = FRGTYP.frag_type[f];
    if (type == 0) {
        if (FRGTYP.n_types >= MXDFG)
            efp_stop(fformat("(1X,'ERROR...THERE ARE TOO MANY FRAGMENT TYPES IN USE',/,1X,'INCREASE MAXIMUM FRAGMENT "
                             "TYPE -MXDFG- FROM',I4)",
                             {MXDFG}));
        type = ++FRGTYP.n_types;
        FRGTYP.type_first_frag[type] = n;
    }
    FRGTYP.frag_type[n] = type;
    return true;
}

void set_point(int32_t n, int k, const Word8& name, const double* r) {
    FRAGMT.pos_name[n][k] = name;
    FRAGMT.pos_x[n][k] = r[0];
    FRAGMT.pos_y[n][k] = r[1];
    FRAGMT.pos_z[n][k] = r[2];
}

}  // namespace

void rdfrg(int32_t units, int32_t& n, int32_t& end) {
    if (!fragment_card(n, end, "END OF FILE READING FRAGMENT CARTESIAN COORDINATES IN $EFRAG",
                       "(1X,'READING COORDINATES OF FRAGMENT',I4,' NAMED ',A8)"))
        return;
    const double scale = units == 1 ? kBohrPerAngstrom : 1.0;
    static const char* const what[3] = {"ERROR READING X COORD", "ERROR READING Y COORD", "ERROR READING Z COORD"};
    for (int k = 0; k < 3; ++k) {
        int32_t ieof = 0;
        rdcard(Word8("RDFRG   "), ieof);
        if (ieof != 0) efp_stop_list("END OF FILE READING FRAGMENT CARTESIAN COORDINATES IN $EFRAG");
        const Word8 name(efp_word(8));
        double r[3];
        for (int c = 0; c < 3; ++c) {
            int32_t err = 0;
            r[c] = rfind(Word8("FRGCOORD"), err) * scale;
            if (err != 0) efp_stop_list(what[c]);
        }
        int32_t err = 0;
        const double extra = rfind(Word8("ZNUC    "), err);
        if (extra != 0.0)
            efp_stop(fformat("(/,1X,'*** ERROR ***',/,1X,'FOUND 4 COORDINATES FOR POINT ',A,' IN FRAGMENT ',A,/,1X,"
                             "'CHECK TO SEE IF -ZNUC- WAS ACCIDENTALLY GIVEN.')",
                             {name.trimmed(), FRAGMT.potential_name[n].trimmed()}));
        set_point(n, k, name, r);
    }
}

void rdfrg2(int32_t& n, int32_t& end) {
    if (!fragment_card(n, end, "END OF FILE READING $EFRAG GROUP",
                       "(1X,'OBTAINING COORDINATES FOR FRAGMENT',I4,' NAMED ',A8)"))
        return;
    const int32_t nat = INFOA.nat;
    for (int k = 0; k < 3; ++k) {
        int32_t ieof = 0;
        rdcard(Word8("RDFRG2  "), ieof);
        if (ieof != 0) efp_stop_list("END OF FILE READING $EFRAG GROUP");
        const Word8 name(efp_word(8));
        int32_t err = 0;
        const int32_t i1 = ifind(Word8("I1      "), err);
        const double bl = rfind(Word8("BL      "), err) * kBohrPerAngstrom;
        const int32_t i2 = ifind(Word8("I2      "), err);
        const double alpha = rfind(Word8("ALPHA   "), err) * kRadPerDegree;
        const int32_t i3 = ifind(Word8("I3      "), err);
        const double beta = rfind(Word8("BETA    "), err) * kRadPerDegree;
        // Only atoms and points already built can be referred to.
        const int32_t known = nat + 3 * (n - 1) + k;
        for (int32_t ref : {i1, i2, i3})
            if (ref < 1 || ref > known)
                efp_stop(fformat("(1X,'ERROR...POINT ',A8,' OF FRAGMENT',I5,' REFERS TO POSITION',I8,',',/,1X,"
                                 "'WHICH IS NEITHER AN ATOM NOR A FRAGMENT POINT GIVEN BEFORE IT.')",
                                 {name, n, ref}));
        double e[3], f[3];
        relvc2(e, i2, i3);
        relvc2(f, i1, i2);
        const double le = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        const double lf = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (int c = 0; c < 3; ++c) {
            e[c] /= le;
            f[c] /= lf;
        }
        const double ef = e[0] * f[0] + e[1] * f[1] + e[2] * f[2];
        const double s = std::sqrt(1.0 - ef * ef);
        const double g[3] = {(e[1] * f[2] - e[2] * f[1]) / s, (e[2] * f[0] - e[0] * f[2]) / s,
                             (e[0] * f[1] - e[1] * f[0]) / s};
        const double gf[3] = {g[1] * f[2] - g[2] * f[1], g[2] * f[0] - g[0] * f[2], g[0] * f[1] - g[1] * f[0]};
        double base[3];
        relvc2(base, i1, 0);
        double r[3];
        for (int c = 0; c < 3; ++c)
            r[c] = base[c] + bl * (std::sin(alpha) * std::cos(beta) * gf[c] - std::cos(alpha) * f[c] +
                                   std::sin(alpha) * std::sin(beta) * g[c]);
        set_point(n, k, name, r);
    }
}

// Position i minus position j; position 0 is the origin.
void relvc2(double* v, int32_t i, int32_t j) {
    auto at = [](int32_t k, double* r) {
        const int32_t nat = INFOA.nat;
        if (k <= 0) {
            r[0] = r[1] = r[2] = 0.0;
        } else if (k <= nat) {
            for (int c = 0; c < 3; ++c) r[c] = INFOA.c[k][c];
        } else {
            const int32_t w = k - nat, f = (w + 2) / 3, p = w - 3 * (f - 1) - 1;
            r[0] = FRAGMT.pos_x[f][p];
            r[1] = FRAGMT.pos_y[f][p];
            r[2] = FRAGMT.pos_z[f][p];
        }
    };
    double a[3], b[3];
    at(i, a);
    at(j, b);
    for (int c = 0; c < 3; ++c) v[c] = a[c] - b[c];
}

}  // namespace korvid
