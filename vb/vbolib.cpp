/*
 * Finds, reads and writes orbital entries in a text library. The look functions build a keyword
 * from charge and bonding, find_entry searches for it or for a substitute shared by the row, and
 * read_entry parses the block that follows into a VboEntry. In the other direction, vbolgny and
 * vbolgnx take requests from the package input and write blocks in the line order read_entry
 * expects, so both sides have to change together. Reading goes on from where a search left the
 * unit, so no other read of that unit may come between. A malformed library entry stops the run,
 * whereas a request line that cannot be parsed just ends the list.
 */
#include "vb/vbolib.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/format.h"
#include "vb/package.h"

namespace korvid {

namespace {

// Marks "no key for this element": find_entry then skips the search for the own key and goes
// straight to the row fallback, while looksigma stops on it.
const std::string NONE = "@#$%";

// Whitespace- or comma-separated values of the next line.
bool next_values(int32_t unit, std::vector<std::string>& out) {
    // False means only that no line could be read. A blank line returns true with out empty, so
    // callers test the size before they index. Commas count as blanks, so "1,,2" gives two values,
    // not three.
    std::string line;
    out.clear();
    if (!vbread_line(unit, line)) return false;
    for (char& ch : line)
        if (ch == ',') ch = ' ';
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return true;
}

// Accepts a string only when all of it is a number within 32 bits: "12" passes, "12a", "3." and ""
// fail. v keeps its old value on failure.
bool to_int(const std::string& s, int& v) {
    char* end = nullptr;
    const long x = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || x < INT32_MIN || x > INT32_MAX) return false;
    v = int(x);
    return true;
}

// The whole string must be used up, so "0.5x" and an exponent written with D, as in "1.0D0", are
// refused. Unlike to_int, v is overwritten even on failure.
bool to_double(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0';
}

// Does not return, so read_entry can rely on each checked condition after the call without a
// return path of its own.
[[noreturn]] void bad_entry(const std::string& key) {
    lwrite(6, "THE VBO LIBRARY ENTRY CANNOT BE READ:", key);
    abort0("VBOLIB01");
}

// Reads the entry after its name line.
void read_entry(int32_t unit, const std::string& key, VboEntry& e) {
    // The vectors below are filled with push_back, so an entry left over from an earlier lookup
    // has to be emptied first.
    e = VboEntry{};
    std::vector<std::string> v;
    int natom = 0;
    // The order of the tests matters: v[0] exists only once v is known not to be empty. Zero model
    // atoms are accepted.
    if (!next_values(unit, v) || v.empty() || !to_int(v[0], natom) || natom < 0 || natom > 100) bad_entry(key);
    for (int a = 0; a < natom; ++a) {
        int zz = 0, flag = 0;
        std::array<double, 3> r{};
        if (!next_values(unit, v) || v.size() < 5 || !to_int(v[0], zz) || !to_double(v[1], r[0]) ||
            !to_double(v[2], r[1]) || !to_double(v[3], r[2]) || !to_int(v[4], flag))
            bad_entry(key);
        e.mz.push_back(zz);
        e.mxyz.push_back(r);
        e.mflag.push_back(flag);
    }
    std::string line;
    // The separator line after the atoms is consumed without looking at its content; leaving it
    // out would shift every later read by one line.
    if (!vbread_line(unit, line)) bad_entry(key);
    int nc = 0;
    // At least one centre is required, which is what makes counts[0] valid further down.
    if (!next_values(unit, v) || v.empty() || !to_int(v[0], nc) || nc < 1 || nc > 100) bad_entry(key);
    std::vector<int> ints;
    // The centre numbers come first and the coefficient counts second. Each list starts on a new
    // line and goes on until nc values are in, so with nc = 25 a line of 20 is followed by one of
    // 5.
    for (std::vector<int>* dst : {&e.centres, &e.counts}) {
        // "(20I3)": the numbers may run over several lines.
        while (int(dst->size()) < nc) {
            if (!next_values(unit, v)) bad_entry(key);
            for (const std::string& w : v) {
                int x = 0;
                if (!to_int(w, x)) bad_entry(key);
                dst->push_back(x);
            }
        }
    }
    int total = 0;
    for (int x : e.counts) total += x;
    // The limit of 1000 is also enforced by vbolgnx when it writes, so that its entries can be
    // read back here.
    if (total > 1000 || e.counts[0] < 0) bad_entry(key);
    for (int k = 0; k < total; ++k) {
        if (!vbread_line(unit, line)) bad_entry(key);
        // Fixed columns: 4 for the serial number, 12 for the label, then the coefficient from
        // offset 16. Labels may contain blanks, so the line cannot be split into words. Padding
        // keeps substr within a short line; its coefficient is then empty and to_double refuses
        // it.
        line.resize(std::max<size_t>(line.size(), 26), ' ');
        double c = 0;
        std::string cf = line.substr(16);
        while (!cf.empty() && cf.back() == ' ') cf.pop_back();
        while (!cf.empty() && cf.front() == ' ') cf.erase(0, 1);
        if (!to_double(cf, c)) bad_entry(key);
        e.labels.push_back(line.substr(4, 12));
        e.coefs.push_back(c);
    }
    if (!vbread_line(unit, line)) bad_entry(key);
    if (!next_values(unit, v) || v.size() < 3 || !to_double(v[0], e.dir[0]) || !to_double(v[1], e.dir[1]) ||
        !to_double(v[2], e.dir[2]))
        bad_entry(key);
    // Centres follow one another in labels and coefs, so the first `length` elements belong to the
    // first centre.
    e.length = e.counts[0];
}

// Searches the own key, then the row fallback; true when an entry was read.
bool find_entry(int kind, int z, const std::string& own, VboEntry& e, int32_t unit) {
    // The fallback is tried both when the element has no own key and when the file lacks it. A
    // second lone pair on nitrogen (z = 7, type 2) has no key and so ends up with "$LP1-N-".
    // Outside z = 3 to 18 there is no second try: bromine (35) needs its own entry.
    int32_t found = 0;
    if (own != NONE) loctor(unit, own, int(own.size()), found, 0);
    std::string key = own;
    if (found == 0 && z >= 3 && z <= 18) {
        key = vbo_fallback_key(kind, z);
        loctor(unit, key, int(key.size()), found, 0);
    }
    if (found == 0) return false;
    // Parsing starts at the line where the successful loctor left the unit. key is passed along
    // only for the error message and holds the fallback name when that was the one found.
    read_entry(unit, key, e);
    return true;
}

}  // namespace

// Only carbon depends on nnb: 4 gives SP3, 3 gives SP2, and 2 or fewer give SP1.
std::string vbo_sigma_key(int z, int nnb) {
    switch (z) {
        case 1: return "$SIGMA-H-";
        case 3: return "$SIGMA-LI";
        case 4: return "$SIGMA-BE";
        case 5: return "$SIGMA-B-";
        case 6: return nnb > 3 ? "$SIGMA-C-SP3" : nnb == 3 ? "$SIGMA-C-SP2" : "$SIGMA-C-SP1";
        case 7: return "$SIGMA-N-";
        case 8: return "$SIGMA-O-";
        case 9: return "$SIGMA-F-";
        case 11: return "$SIGMA-NA";
        case 12: return "$SIGMA-MG";
        case 13: return "$SIGMA-AL";
        case 14: return "$SIGMA-SI";
        case 15: return "$SIGMA-P-";
        case 16: return "$SIGMA-S-";
        case 17: return "$SIGMA-CL";
        case 35: return "$SIGMA-BR";
        case 53: return "$SIGMA-I-";
        default: return NONE;
    }
}

// For nitrogen, oxygen and sulphur nnb picks the model molecule. The test is for equality, so
// nitrogen with nnb 3 takes pyrrole and any other value takes CH2NH.
std::string vbo_pi_key(int z, int nnb) {
    switch (z) {
        case 1: return "$PI-H-IN-HH";
        case 3: return "$PI-LI-IN-LIH";
        case 4: return "$PI-BE-IN-H2BE";
        case 5: return "$PI-B-IN-BH3";
        case 6: return "$PI-C-IN-C2H4";
        case 7: return nnb == 3 ? "$PI-N-IN-PYRROLE" : "$PI-N-IN-CH2NH";
        case 8: return nnb == 2 ? "$PI-O-IN-FURAN" : "$PI-O-IN-CH2O";
        case 9: return "$PI-F-IN-HF";
        case 11: return "$PI-NA-IN-NAH";
        case 12: return "$PI-MG-IN-MGH2";
        case 13: return "$PI-AL-IN-ALH3";
        case 14: return "$PI-SI-IN-SIH3";
        case 15: return "$PI-P-IN-PH3";
        case 16: return nnb == 2 ? "$PI-S-IN-THIOPHENE" : "$PI-S-IN-CH2S";
        case 17: return "$PI-CL-IN-HCL";
        case 35: return "$PI-BR-IN-HBR";
        case 53: return "$PI-I-IN-HI";
        default: return NONE;
    }
}

// Any type other than 2 selects the first lone pair. Nitrogen and phosphorus have no second one
// and return NONE, which sends find_entry to the fallback.
std::string vbo_lp_key(int z, int type) {
    const bool two = type == 2;
    switch (z) {
        case 7: return two ? NONE : "$LP1-N-";
        case 8: return two ? "$LP2-O-" : "$LP1-O-";
        case 9: return two ? "$LP2-F-" : "$LP1-F-";
        case 15: return two ? NONE : "$LP1-P-";
        case 16: return two ? "$LP2-S-" : "$LP1-S-";
        case 17: return two ? "$LP2-CL" : "$LP1-CL";
        case 35: return two ? "$LP2-BR" : "$LP1-BR";
        case 53: return two ? "$LP2-I-" : "$LP1-I-";
        default: return NONE;
    }
}

// Any kind other than 1 or 2 is treated as a lone pair. find_entry calls this only for z from 3 to
// 18, so it does not meet the empty result.
std::string vbo_fallback_key(int kind, int z) {
    if (z >= 3 && z <= 10) return kind == 1 ? "$SIGMA-C" : kind == 2 ? "$PI-C-IN-C2H4" : "$LP1-N-";
    if (z >= 11 && z <= 18) return kind == 1 ? "$SIGMA-S" : kind == 2 ? "$PI-S-IN-CH2S" : "$LP1-P-";
    return "";
}

// Two outcomes have to be told apart: an element without a sigma key stops the run, even where a
// row fallback exists (z = 10), while a key missing from the library, with its fallback, only sets
// fail and leaves the decision to the caller.
void looksigma(int z, int nnb, VboEntry& e, int32_t unit, int& fail) {
    fail = 0;
    const std::string key = vbo_sigma_key(z, nnb);
    if (key == NONE) {
        lwrite(6, "UNKNOWN VBO TYPE, STOP!");
        abort0("LOOKSIGMA0");
    }
    if (!find_entry(1, z, key, e, unit)) {
        lwrite(6, "ERR:LOOKSGM03");
        fail = 1;
    }
}

namespace {

// The pi keys no library file holds (hydrogen's everywhere, whose model has no pi orbital to take
// an entry from) stop; the line names the key so the deck's author sees which atom asked for it.
void no_pi_entry(int z, int nnb, const char* code) {
    // The key is rebuilt from z and nnb, so the message shows the element's own key and not the
    // fallback that was also tried; without an own key just the charge is printed.
    const std::string key = vbo_pi_key(z, nnb);
    lwrite(6, " NO VBO LIBRARY ENTRY " + (key == NONE ? std::string() : key + " ") +
                  "FOR THE PI ORBITAL OF AN ATOM OF CHARGE " + std::to_string(z));
    abort0(code);
}

}  // namespace

void lookpi(int z, int nnb, VboEntry& e, int32_t unit) {
    if (!find_entry(2, z, vbo_pi_key(z, nnb), e, unit)) no_pi_entry(z, nnb, "LOOKPI03");
}

// type chooses between the first and second lone pair. Failure of both the own key and the
// fallback stops the run, so on return e is filled.
void looklp(int z, int type, VboEntry& e, int32_t unit) {
    if (!find_entry(3, z, vbo_lp_key(z, type), e, unit)) abort0("LOOKLP03");
}

void lookpivbo(int z, int nnb, VboEntry& e, int32_t unit) {
    if (!find_entry(2, z, vbo_pi_key(z, nnb), e, unit)) no_pi_entry(z, nnb, "LOOKPIVB03");
    // Only the first centre's coefficients.
    e.labels.resize(e.length);
    e.coefs.resize(e.length);
}

void vbolgny(int nat, int n, const std::vector<int32_t>& z, const std::vector<std::array<double, 3>>& xyz,
             const std::vector<int32_t>& nbfat, const std::vector<std::string>& labels, std::vector<double>& c, int mode) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, mode == 1 ? "$VBOLIBGEN" : "$LMOLIBGEN", 10, found, 0);
    if (found == 0) return;
    // Offset of each atom's first function: atoms count from 1, offsets from 0. With nbfat 5 and
    // 1, first[1] = 0, first[2] = 5 and first[3] = 6. The extra elements make room for index nat +
    // 1.
    std::vector<int> first(nat + 2, 0);
    for (int a = 1; a <= nat; ++a) first[a + 1] = first[a] + nbfat[a];
    const int m = n > 0 ? int(c.size()) / n : 0;
    auto out = [](const std::string& s) { vbwrite_line(IOVBOLIB_UNIT, s); };
    std::vector<std::string> v;
    std::string line;
    // Each pass handles one request. A blank line, a name with nothing after it or a value that
    // cannot be parsed ends the loop quietly; entries written before that stay in the library.
    while (vbread_line(IOENGI_UNIT, line)) {
        // Name (quoted or one word) and kind.
        std::string name;
        int kind = 0;
        {
            std::string l = line;
            while (!l.empty() && l.front() == ' ') l.erase(0, 1);
            if (l.empty()) break;
            size_t end;
            // Quotes allow blanks inside a name; end is moved past the closing quote so that the
            // kind is read from what follows.
            if (l[0] == '\'' || l[0] == '"') {
                end = l.find(l[0], 1);
                if (end == std::string::npos) break;
                name = l.substr(1, end - 1);
                ++end;
            } else {
                end = l.find_first_of(" ,");
                name = l.substr(0, end);
            }
            if (name.empty() || end == std::string::npos) break;
            std::istringstream in(l.substr(end));
            std::string w;
            while (in >> w && w == ",") {
            }
            if (!to_int(w, kind)) break;
        }
        if (mode == 2 && kind != 2) {
            lwrite(6, "AN $LMOLIBGEN ENTRY MUST BE OF KIND 2:", name, kind);
            abort0("VBOLGNX01");
        }
        int a = 0, b = 0, orb = 0;
        if (!next_values(IOENGI_UNIT, v) || v.size() < 2 || !to_int(v[0], a) || !to_int(v[1], b)) break;
        if (!next_values(IOENGI_UNIT, v) || v.empty() || !to_int(v[0], orb)) break;
        // Atoms and orbitals outside the run would read past the arrays.
        if (a < 1 || a > nat || b < 0 || b > nat || orb < 1 || orb > m) {
            lwrite(6, "THE LIBRARY ENTRY NAMES AN ATOM OR ORBITAL OUTSIDE THE RUN:", a, b, orb);
            abort0("VBOLGNY02");
        }
        std::array<double, 3> dir{};
        // Without a partner atom (b = 0) the direction is an extra input line; otherwise it points
        // from a to b.
        if (b == 0) {
            if (!next_values(IOENGI_UNIT, v) || v.size() < 3 || !to_double(v[0], dir[0]) || !to_double(v[1], dir[1]) ||
                !to_double(v[2], dir[2]))
                break;
        } else {
            for (int k = 0; k < 3; ++k) dir[k] = xyz[b][k] - xyz[a][k];
        }
        std::string nm = name.substr(0, std::min<size_t>(name.size(), 20));
        nm.resize(20, ' ');
        out(fformat("(1X,A20,I5)", {nm, kind}));
        out(fformat("(I3)", {1}));
        out(fformat("(I3,3F10.5,I5)", {int(z[a]), xyz[a][0], xyz[a][1], xyz[a][2], 0}));
        out("");
        out(fformat("(I3)", {1}));
        out(fformat("(20I3)", {1}));
        out(fformat("(20I3)", {int(nbfat[a])}));
        // col points into the caller's array, so the clearing of small values below changes c
        // itself.
        double* col = &c[size_t(orb - 1) * n];
        double big = 0;
        for (int k = 0; k < nbfat[a]; ++k)
            if (std::fabs(col[first[a] + k]) > std::fabs(big)) big = col[first[a] + k];
        // An orbital's overall sign is arbitrary, so it is fixed by making the largest coefficient
        // positive: -0.60 and 0.35 are written as 0.60 and -0.35. The sign is applied to the
        // output only, not to c.
        const double sign = big < 0 ? -1.0 : 1.0;
        for (int k = 0; k < nbfat[a]; ++k) {
            double& x = col[first[a] + k];
            if (std::fabs(x) < 0.002) x = 0.0;
            std::string lab = labels[first[a] + k + 1];
            lab.resize(12, ' ');
            // Adding 0.0 turns a negative zero, which arises when a cleared value is multiplied by
            // -1, into a plain zero, so no "-0.00000" is printed.
            out(fformat("(I4,A12,F10.5)", {k + 1, lab, x * sign + 0.0}));
        }
        out("");
        const double s = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
        // Scales to unit length: (0, 0, 1.5) has s = 2.25 and becomes (0, 0, 1). A vector shorter
        // than about 3.2e-4 is written as it stands, which avoids a division by zero.
        if (s > 1.0e-7)
            for (double& x : dir) x /= std::sqrt(s);
        out(fformat("(3F10.5)", {dir[0], dir[1], dir[2]}));
        out("");
    }
}

namespace {

// Values from the lines after the current one until `want` are read (list-directed reads run
// over line ends).
bool values_across(int32_t unit, size_t want, std::vector<std::string>& out) {
    // Whole lines are taken, so out can hold more than want values; callers use the first ones,
    // and the next read begins on a new line. Blank lines are passed over.
    out.clear();
    std::vector<std::string> v;
    while (out.size() < want) {
        if (!next_values(unit, v)) return false;
        out.insert(out.end(), v.begin(), v.end());
    }
    return true;
}

// "(20I3)": twenty numbers a line.
void write_20i3(const std::vector<int>& x) {
    // 45 numbers give lines of 20, 20 and 5; an empty list writes nothing.
    for (size_t i = 0; i < x.size(); i += 20) {
        std::string l;
        for (size_t k = i; k < x.size() && k < i + 20; ++k) l += fformat("(I3)", {x[k]});
        vbwrite_line(IOVBOLIB_UNIT, l);
    }
}

}  // namespace

void vbolgnx(int nat, int n, const std::vector<int32_t>& z, const std::vector<std::array<double, 3>>& xyz,
             const std::vector<int32_t>& nbfat, const std::vector<std::string>& labels, std::vector<double>& c, int mode) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, mode == 1 ? "$VBOLIBGEN" : "$LMOLIBGEN", 10, found, 0);
    if (found == 0) return;
    std::vector<int> first(nat + 2, 0);
    for (int a = 1; a <= nat; ++a) first[a + 1] = first[a] + nbfat[a];
    const int m = n > 0 ? int(c.size()) / n : 0;
    auto out = [](const std::string& s) { vbwrite_line(IOVBOLIB_UNIT, s); };
    std::vector<std::string> v;
    std::string line;
    // Same name line as in vbolgny, but then the atom count, the atoms, their flags, the orbital
    // and six coordinates. The atoms, flags and coordinates may each run over several lines.
    while (vbread_line(IOENGI_UNIT, line)) {
        std::string name;
        int kind = 0;
        {
            std::string l = line;
            while (!l.empty() && l.front() == ' ') l.erase(0, 1);
            if (l.empty()) break;
            size_t end;
            if (l[0] == '\'' || l[0] == '"') {
                end = l.find(l[0], 1);
                if (end == std::string::npos) break;
                name = l.substr(1, end - 1);
                ++end;
            } else {
                end = l.find_first_of(" ,");
                name = l.substr(0, end);
            }
            if (name.empty() || end == std::string::npos) break;
            std::istringstream in(l.substr(end));
            std::string w;
            while (in >> w && w == ",") {
            }
            if (!to_int(w, kind)) break;
        }
        if (mode == 2 && kind != 2) {
            lwrite(6, "AN $LMOLIBGEN ENTRY MUST BE OF KIND 2:", name, kind);
            abort0("VBOLGNX01");
        }
        int natom = 0, orb = 0;
        if (!next_values(IOENGI_UNIT, v) || v.empty() || !to_int(v[0], natom)) break;
        // The readers hold at most 100 model atoms and 1000 coefficients an entry.
        if (natom < 1 || natom > 100) {
            lwrite(6, "A MULTI-CENTRE LIBRARY ENTRY HOLDS 1 TO 100 ATOMS:", natom);
            abort0("VBOLGNX02");
        }
        std::vector<int> atoms(natom), flags(natom);
        if (!values_across(IOENGI_UNIT, natom, v)) break;
        // ok gathers the conversions of a whole list; testing it before the next read keeps a bad
        // list from consuming further lines.
        bool ok = true;
        for (int k = 0; k < natom; ++k) ok = ok && to_int(v[k], atoms[k]);
        if (!ok || !values_across(IOENGI_UNIT, natom, v)) break;
        for (int k = 0; k < natom; ++k) ok = ok && to_int(v[k], flags[k]);
        if (!ok || !next_values(IOENGI_UNIT, v) || v.empty() || !to_int(v[0], orb)) break;
        std::array<double, 6> pq{};
        if (!values_across(IOENGI_UNIT, 6, v)) break;
        for (int k = 0; k < 6; ++k) ok = ok && to_double(v[k], pq[k]);
        if (!ok) break;
        int total = 0;
        for (int a : atoms) {
            // The range test has to precede the nbfat access below. The orbital is tested here
            // too, which is enough because natom is at least 1.
            if (a < 1 || a > nat || orb < 1 || orb > m) {
                lwrite(6, "THE LIBRARY ENTRY NAMES AN ATOM OR ORBITAL OUTSIDE THE RUN:", a, orb);
                abort0("VBOLGNX02");
            }
            total += nbfat[a];
        }
        if (total > 1000) {
            lwrite(6, "A LIBRARY ENTRY HOLDS AT MOST 1000 COEFFICIENTS:", total);
            abort0("VBOLGNX02");
        }
        std::string nm = name.substr(0, std::min<size_t>(name.size(), 20));
        nm.resize(20, ' ');
        out(fformat("(1X,A20,I5)", {nm, kind}));
        out(fformat("(I3)", {natom}));
        for (int k = 0; k < natom; ++k) {
            const int a = atoms[k];
            out(fformat("(I3,3F10.5,I5)", {int(z[a]), xyz[a][0], xyz[a][1], xyz[a][2], flags[k]}));
        }
        out("");
        out(fformat("(I3)", {natom}));
        std::vector<int> list(natom), counts(natom);
        for (int k = 0; k < natom; ++k) {
            // Centres are numbered by position in this entry's atom list, not by the atom numbers
            // of the run: atoms 7 and 3 become centres 1 and 2.
            list[k] = k + 1;
            counts[k] = nbfat[atoms[k]];
        }
        write_20i3(list);
        write_20i3(counts);
        // Read-only, unlike in vbolgny: c is left unchanged and small coefficients are written as
        // they are.
        const double* col = &c[size_t(orb - 1) * n];
        double big = 0;
        for (int a : atoms)
            for (int k = 0; k < nbfat[a]; ++k)
                if (std::fabs(col[first[a] + k]) > std::fabs(big)) big = col[first[a] + k];
        // One sign for the whole orbital, taken from the largest coefficient over all listed
        // atoms. A sign chosen atom by atom would destroy the relative phases between centres.
        const double sign = big < 0 ? -1.0 : 1.0;
        // The serial number runs on across atoms, and the atoms follow in list order, matching the
        // counts written above.
        int serial = 0;
        for (int a : atoms)
            for (int k = 0; k < nbfat[a]; ++k) {
                std::string lab = labels[first[a] + k + 1];
                lab.resize(12, ' ');
                out(fformat("(I4,A12,F10.5)", {++serial, lab, col[first[a] + k] * sign + 0.0}));
            }
        out("");
        // pq holds P in its first three values and Q in the last three: P = (1, 0, 0) and Q = (1,
        // 0, 2) give (0, 0, 2), written as (0, 0, 1).
        std::array<double, 3> dir{pq[3] - pq[0], pq[4] - pq[1], pq[5] - pq[2]};
        const double s = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
        if (s > 1.0e-7)
            for (double& x : dir) x /= std::sqrt(s);
        out(fformat("(3F10.5)", {dir[0], dir[1], dir[2]}));
        out("");
    }
}

}  // namespace korvid
