/*
 * Writes viewer files for the molecule and its orbitals, each kind on request of its own keyword
 * in the input. visual tests the keywords one after another and calls the matching writer, which
 * opens its file with open_viewer, prints through fwrite on VIEWER_UNIT and ends with
 * close_viewer. The writers share that one unit, so a file has to be closed before the next is
 * opened. Geometry and basis come from global records; basism turns the basis into a shell table
 * that both molekel and cubes use. Orbital coefficients arrive as an n by m matrix stored by
 * columns.
 */
#include "vb/visual.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>

#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "vb/package.h"

namespace korvid {

namespace {

constexpr int VIEWER_UNIT = 96;
// Divides the coordinates in GENINF.xyz to turn them into bohr for the cube grid.
constexpr double BOHR_IN_ANGSTROM = 0.529177249;

// Indexed by atomic number minus 1. One-letter symbols carry a leading blank so that each entry
// fills the two columns of an A2 field.
const char* const SYMBOLS[92] = {
    " H", "HE", "LI", "BE", " B", " C", " N", " O", " F", "NE", "NA", "MG", "AL", "SI", " P", " S", "CL", "AR", " K",
    "CA", "SC", "TI", " V", "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR", "KR", "RB", "SR",
    " Y", "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", " I", "XE", "CS", "BA", "LA",
    "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU", "HF", "TA", " W", "RE", "OS",
    "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC", "TH", "PA", " U"};

// Colour number for each element, in the same order as SYMBOLS; yrvplt writes it next to the
// symbol.
const int COLOURS[92] = {5,  14, 11, 11, 10, 1,  4,  2,  15, 14, 11, 11, 10, 6,  9,  7,  3,  14, 11, 11, 8,  8,  8,
                         8,  8,  8,  8,  8,  8,  8,  10, 10, 10, 10, 9,  14, 11, 11, 8,  8,  8,  8,  8,  8,  8,  8,
                         8,  8,  10, 10, 10, 10, 12, 14, 11, 11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
                         13, 8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  10, 10, 10, 10, 10, 14, 11, 11, 13, 13, 13, 13};

// One shell of the viewer's table: letter, exponents and coefficients over unnormalised
// primitives, first basis function (0-based), atom (1-based).
struct ViewerShell {
    char letter = 'S';
    int atom = 0, first = 0;
    std::vector<double> ex, co;
};

// Number of Cartesian components, (l + 1)(l + 2) / 2 for S to G. The 0 for other letters is what
// molekel and cubes test to reject a shell.
int components(char l) { return l == 'S' ? 1 : l == 'P' ? 3 : l == 'D' ? 6 : l == 'F' ? 10 : l == 'G' ? 15 : 0; }

// The host's shells, an L shell split into S and P, each coefficient divided by the axial
// primitive norm.
std::vector<ViewerShell> basism() {
    static const char letters[] = "SPDFGHI";
    // The values are (2l - 1)!! / 2^l for l = 0 to 4, for instance 5!! / 8 = 15 / 8 for F. They
    // enter the self-overlap of the primitive x^l exp(-a r^2).
    static const double kfac[] = {1.0, 0.5, 0.75, 15.0 / 8, 105.0 / 16};
    std::vector<ViewerShell> out;
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int type = NSHEL.ktype[s];
        // An L shell has the type of a P shell but starts at component 1, the S function. It
        // yields two table entries with the same exponents.
        const bool lshell = type == 2 && NSHEL.kmin[s] == 1;
        for (int part = 0; part < (lshell ? 2 : 1); ++part) {
            ViewerShell v;
            const int l = lshell ? part : type - 1;  // angular momentum
            v.letter = letters[std::min(l, 6)];
            v.atom = NSHEL.katom[s];
            // kloc counts from 1 and the table from 0. The P part of an L shell starts one
            // function later because the S function comes first: kloc = 5 gives first = 4 for S
            // and 5 for P.
            v.first = NSHEL.kloc[s] - 1 + (lshell && part == 1 ? 1 : 0);
            // Picks the component whose contraction coefficient is read: 1 for the S part and 2
            // for the P part of an L shell, otherwise the first component of the shell.
            const int comp = lshell ? (part == 0 ? 1 : 2) : NSHEL.kmin[s];
            for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) {
                const double a = NSHEL.ex[p];
                const double k = l < 5 ? kfac[l] : 1.0;
                v.ex.push_back(a);
                // The root is that of the self-overlap, pi^1.5 k (2a)^-(l + 1.5), which is the
                // reciprocal of the norm. cubes multiplies by the norm again, so the two formulas
                // have to change together.
                v.co.push_back(component_coef(comp, p) * std::sqrt(std::pow(M_PI, 1.5) * k * std::pow(2 * a, -(l + 1.5))));
            }
            out.push_back(v);
        }
    }
    return out;
}

// Cartesian exponents of the components of a shell, in the host's order.
std::vector<std::array<int, 3>> monomials(char letter) {
    switch (letter) {
        case 'S': return {{0, 0, 0}};
        case 'P': return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        case 'D': return {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
        case 'F':
            return {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};
        // Every letter other than S, P, D and F ends up here, so callers have to rule out shells
        // beyond G first, as cubes does through components.
        default:
            return {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3},
                    {0, 1, 3}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};
    }
}

std::string job_name() {
    std::string j = FILNAM.jobnam;
    while (!j.empty() && j.back() == ' ') j.pop_back();
    return j;
}

// An absolute name is taken as it is; other names go into the directory given by vb_viewer_dir.
std::string viewer_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return vb_viewer_dir() + "/" + name;
}

// Opens a viewer file on unit 96; the caller closes it with close_viewer.
std::FILE* open_viewer(const std::string& name) {
    std::FILE* f = std::fopen(viewer_path(name).c_str(), "w");
    if (f == nullptr) {
        lwrite(6, "THE VIEWER FILE CANNOT BE OPENED:", viewer_path(name));
        abort0("VISUAL01");
    }
    // The stream has to be bound to the unit before the first fwrite to VIEWER_UNIT.
    set_unit_stream(VIEWER_UNIT, f);
    return f;
}

void close_viewer(std::FILE* f) {
    // The unit is released before the file is closed, so it does not keep a pointer to a closed
    // stream.
    set_unit_stream(VIEWER_UNIT, nullptr);
    std::fclose(f);
}

// Pads with blanks or cuts, so that the result fills a field of exactly that width.
std::string fixed(const std::string& s, size_t width) {
    std::string out(width, ' ');
    for (size_t k = 0; k < width && k < s.size(); ++k) out[k] = s[k];
    return out;
}

bool next_line(std::string& line) { return vbread_line(IOENGI_UNIT, line); }

// Collects integers over as many lines as needed; commas count as blanks. With want = 0 it
// succeeds without reading a line. False means that the input ended or that a token was not an
// integer while numbers were still wanted.
bool read_ints(int want, std::vector<int>& out) {
    out.clear();
    std::string line;
    while (int(out.size()) < want) {
        if (!next_line(line)) return false;
        for (char& ch : line)
            if (ch == ',') ch = ' ';
        std::istringstream in(line);
        int v;
        while (int(out.size()) < want && in >> v) out.push_back(v);
        // Running out of numbers sets eof and leads to the next line; a failure without eof means
        // text that is not an integer.
        if (!in.eof() && int(out.size()) < want) return false;
    }
    return true;
}

void yrvplt() {
    const int nat = GENINF.nat;
    // Size 93 lets the atomic numbers 1 to 92 index directly. Water gives three atoms but two
    // kinds, since a repeated element counts once.
    std::vector<bool> present(93, false);
    int kinds = 0;
    for (int a = 1; a <= nat; ++a) {
        const int z = GENINF.ian[a];
        if (z >= 1 && z <= 92 && !present[z]) {
            present[z] = true;
            ++kinds;
        }
    }
    std::FILE* f = open_viewer(job_name() + ".mol");
    fwrite(VIEWER_UNIT, "('NATOM=',I3,'   NKINDS=',I3)", nat, kinds);
    fwrite(VIEWER_UNIT, "(A40)", fixed(job_name(), 40));
    for (int z = 1; z <= 92; ++z) {
        if (!present[z]) continue;
        // The drawing size grows with the row of the periodic table: 0.225 for hydrogen, 0.3 for
        // carbon, 0.51 for iron.
        const double size = z < 3 ? 0.225 : z <= 10 ? 0.3 : z <= 18 ? 0.48 : z <= 36 ? 0.51 : z <= 54 ? 0.57 : z <= 86 ? 0.6 : 0.63;
        fwrite(VIEWER_UNIT, "(A2,I4,F4.1)", std::string(SYMBOLS[z - 1]), COLOURS[z - 1], size);
    }
    for (int a = 1; a <= nat; ++a)
        fwrite(VIEWER_UNIT, "(A2,3F12.7)", vb_atom_symbol(GENINF.ian[a]), GENINF.xyz[a][0], GENINF.xyz[a][1], GENINF.xyz[a][2]);
    close_viewer(f);
}

void yrvorb(const std::vector<double>& c, int n, int m) {
    std::FILE* f = open_viewer(job_name() + ".vec");
    fwrite(VIEWER_UNIT, "(A)", std::string_view(" $VEC"));
    pusqlf(VIEWER_UNIT, c.data(), m, n, n);
    fwrite(VIEWER_UNIT, "(A)", std::string_view(" $END"));
    close_viewer(f);
}

// Returns false when a shell cannot be written, after closing the file, which then holds only the
// sections up to that point. visual reports success only on true.
bool molekel(const std::vector<double>& c, int n, int m, const std::vector<int>& group_of, const std::string& name) {
    fwrite(6, "(A,A)", std::string_view(" CREATING MOLEKEL MKL FILE "), name);
    // The table is built once; the loop below picks out the shells of each atom, since the format
    // groups the basis by atom.
    const std::vector<ViewerShell> shells = basism();
    std::FILE* f = open_viewer(name);
    const int nat = GENINF.nat;
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$MKL"));
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$COORD"));
    for (int a = 1; a <= nat; ++a)
        fwrite(VIEWER_UNIT, "(I2,3F12.7)", GENINF.ian[a], GENINF.xyz[a][0], GENINF.xyz[a][1], GENINF.xyz[a][2]);
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$END"));
    int zsum = 0;
    for (int a = 1; a <= nat; ++a) zsum += GENINF.ian[a];
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$CHAR_MULT"));
    // Charge is the sum of the atomic numbers minus the electrons, multiplicity the unpaired
    // electrons plus 1. Water with nine electrons and one unpaired gives 10 - 9 = 1 and 2.
    fwrite(VIEWER_UNIT, "(2I2)", zsum - GENINF.nelec, GENINF.nunp + 1);
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$END"));
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$BASIS"));
    for (int a = 1; a <= nat; ++a) {
        for (const ViewerShell& s : shells) {
            if (s.atom != a) continue;
            if (s.letter == 'G' || components(s.letter) == 0) {
                if (s.letter == 'G')
                    fwrite(6, "(A)", std::string_view(" MOLEKEL CAN NOT HANDLE G FUNCTIONS."));
                else
                    fwrite(6, "(A,A1)", std::string_view(" INCORRECT SYMBOL"), std::string(1, s.letter));
                fwrite(6, "(A)", std::string_view(" ABORTING WRITING MOLEKEL mkl FILE."));
                close_viewer(f);
                return false;
            }
            fwrite(VIEWER_UNIT, "(I2,4X,A1,F7.1)", components(s.letter), std::string(1, s.letter), 1.0);
            for (size_t p = 0; p < s.ex.size(); ++p) fwrite(VIEWER_UNIT, "(4X,2F20.10)", s.ex[p], s.co[p]);
        }
        // The separator stands between atoms, so the last atom has none.
        if (a < nat) fwrite(VIEWER_UNIT, "(A)", std::string_view("$$"));
    }
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$END"));
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$COEFF_ALPHA"));
    // Orbitals are printed in blocks of five columns, each headed by a line of group numbers and a
    // line of ones. Seven orbitals give blocks of five and two; e cuts the last block short.
    for (int b = 0; b < m; b += 5) {
        const int e = std::min(m, b + 5);
        std::string groups, ones;
        char buf[32];
        for (int k = b; k < e; ++k) {
            std::snprintf(buf, sizeof buf, "%2d  ", group_of[k]);
            groups += buf;
            ones += "  1.0";
        }
        fwrite(VIEWER_UNIT, "(A)", groups);
        fwrite(VIEWER_UNIT, "(A)", ones);
        std::vector<double> row(e - b);
        for (int mu = 0; mu < n; ++mu) {
            for (int k = b; k < e; ++k) row[k - b] = c[mu + size_t(k) * n];
            fwrite(VIEWER_UNIT, "(5F10.5)", std::span<const double>(row.data(), row.size()));
        }
    }
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$END"));
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$OCC_ALPHA"));
    for (int b = 0; b < m; b += 5) {
        std::string occ;
        // The occupation follows from the group alone: 2.0 for orbitals of group 1 and 1.0 for the
        // others.
        for (int k = b; k < std::min(m, b + 5); ++k) occ += group_of[k] == 1 ? "  2.0" : "  1.0";
        fwrite(VIEWER_UNIT, "(A)", occ);
    }
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$END"));
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$CHARGES"));
    for (int a = 1; a <= nat; ++a) fwrite(VIEWER_UNIT, "(F6.4)", 0.0);
    fwrite(VIEWER_UNIT, "(A)", std::string_view("$END"));
    close_viewer(f);
    return true;
}

// One primitive of one Cartesian component, ready for evaluation on the grid: prefactor, exponent,
// centre (1-based atom), basis function (0-based) and the powers of x, y and z.
struct CubeEntry {
    double co = 0, ex = 0;
    int atom = 0, function = 0;
    std::array<int, 3> pw{};
};

// Evaluates one orbital on an np x np x np grid and writes it to VIEWER_UNIT, which the caller has
// opened. The prefactors in prim must already contain the orbital coefficients. With header set,
// the grid description is repeated on unit 6.
void cube(const std::vector<CubeEntry>& prim, const std::string& title, int np, int orbital, bool header) {
    const int nat = GENINF.nat;
    std::vector<std::array<double, 3>> r(nat + 1);
    double lo[3] = {1.0e8, 1.0e8, 1.0e8}, hi[3] = {-1.0e8, -1.0e8, -1.0e8};
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) {
            r[a][k] = GENINF.xyz[a][k] / BOHR_IN_ANGSTROM;
            // The box reaches 6 bohr beyond the outermost atoms on each side.
            lo[k] = std::min(lo[k], r[a][k] - 6.0);
            hi[k] = std::max(hi[k], r[a][k] + 6.0);
        }
    double step[3];
    // np points span np - 1 intervals, so np must be at least 2. A single atom gives a box of 12
    // bohr, and 61 points then lie 0.2 bohr apart.
    for (int k = 0; k < 3; ++k) step[k] = (hi[k] - lo[k]) / (np - 1);
    auto head = [&](int unit) {
        fwrite(unit, "(1X,A40)", fixed(title, 40));
        fwrite(unit, "(A)", std::string_view(" SCF Molecular Orbitals"));
        // In the cube format a negative atom count announces orbital data, which requires the
        // extra line with the number of orbitals and their indices after the atoms.
        fwrite(unit, "(I4,4F12.6)", -nat, lo[0], lo[1], lo[2]);
        fwrite(unit, "(I4,4F12.6)", np, step[0], 0.0, 0.0);
        fwrite(unit, "(I4,4F12.6)", np, 0.0, step[1], 0.0);
        fwrite(unit, "(I4,4F12.6)", np, 0.0, 0.0, step[2]);
        for (int a = 1; a <= nat; ++a)
            fwrite(unit, "(I4,4F12.6)", GENINF.ian[a], ATMCH.zan.size() > size_t(a) ? ATMCH.zan[a] : double(GENINF.ian[a]),
                   r[a][0], r[a][1], r[a][2]);
    };
    head(VIEWER_UNIT);
    fwrite(VIEWER_UNIT, "(10I4)", 1, orbital);
    if (header) {
        fwrite(6, "(A)", std::string_view("CUBE FILE HEADERS"));
        head(6);
        fwrite(6, "(A)", std::string(48, '#'));
    }
    std::vector<double> row(np);
    // The format wants z to run fastest and x slowest. Each z row is written by its own call, so
    // it starts on a new line even when np is not a multiple of 6.
    for (int ix = 0; ix < np; ++ix)
        for (int iy = 0; iy < np; ++iy) {
            for (int iz = 0; iz < np; ++iz) {
                const double p[3] = {lo[0] + ix * step[0], lo[1] + iy * step[1], lo[2] + iz * step[2]};
                double v = 0;
                for (const CubeEntry& e : prim) {
                    const double dx = p[0] - r[e.atom][0], dy = p[1] - r[e.atom][1], dz = p[2] - r[e.atom][2];
                    const double r2 = dx * dx + dy * dy + dz * dz;
                    // exp(-700) is about 1e-304, near the smallest normal double, so such terms
                    // add nothing and are skipped before the costly powers and exponential.
                    if (e.co == 0 || e.ex * r2 > 700) continue;
                    v += e.co * std::pow(dx, e.pw[0]) * std::pow(dy, e.pw[1]) * std::pow(dz, e.pw[2]) * std::exp(-e.ex * r2);
                }
                row[iz] = v;
            }
            fwrite(VIEWER_UNIT, "(6E13.5)", std::span<const double>(row.data(), row.size()));
        }
}

void cubes(const std::vector<double>& c, int n, int m) {
    std::vector<int> which;
    std::vector<int> count;
    std::string title;
    std::vector<int> npv;
    // The input order is the number of orbitals, their indices, a title line and the number of
    // points per axis. The tests run from left to right and each one consumes input, so they
    // cannot be reordered.
    if (!read_ints(1, count) || count[0] < 0 || !read_ints(count[0], which) || !next_line(title) || !read_ints(1, npv)) {
        lwrite(6, "ERROR IN $CUBE");
        abort0("VISUAL02");
    }
    // Zero selects the default of 80 points per axis.
    int np = npv[0] == 0 ? 80 : npv[0];
    if (np > 100) {
        fwrite(6, "(A,I8)", std::string_view(" NP CAN NOT EXCEED 100. IT IS"), np);
        return;
    }
    if (np < 2) {
        fwrite(6, "(A,I8)", std::string_view(" NP MUST BE AT LEAST 2. IT IS"), np);
        return;
    }
    const std::vector<ViewerShell> shells = basism();
    // Primitives are expanded once without orbital coefficients and serve for all requested
    // orbitals.
    std::vector<CubeEntry> prim;
    for (const ViewerShell& s : shells) {
        const int nc = components(s.letter);
        if (nc == 0) {
            fwrite(6, "(A,A1)", std::string_view(" INCORRECT SYMBOL "), std::string(1, s.letter));
            return;
        }
        // Here l is the angular momentum plus 1, so S is 1 and G is 5. dfact[l] is then (2l -
        // 3)!!: 3 for D, 15 for F and 105 for G.
        const int l = nc == 1 ? 1 : nc == 3 ? 2 : nc == 6 ? 3 : nc == 10 ? 4 : 5;
        const double dfact[] = {1, 1, 1, 3, 15, 105};
        const auto mono = monomials(s.letter);
        for (int q = 0; q < nc; ++q) {
            double extra = 1.0;
            const int comp = q + 1;
            // The shell norm is that of an axial function such as xx. Mixed components need the
            // root of a double-factorial ratio on top: xy gives sqrt(3 / 1), xxy sqrt(15 / 3) =
            // sqrt(5) and xyz sqrt(15).
            if (s.letter == 'D' && comp >= 4) extra = std::sqrt(3.0);
            if (s.letter == 'F' && comp >= 4) extra = std::sqrt(5.0) * (comp == 10 ? std::sqrt(3.0) : 1.0);
            // The same rule for G: xxxy gives sqrt(105 / 15) = sqrt(7), xxyy from component 10 on
            // sqrt(105 / 9) = sqrt(35 / 3), and xxyz from component 13 on sqrt(105 / 3) =
            // sqrt(35). The factors build up, so the order of the component ranges matters.
            if (s.letter == 'G' && comp >= 4) {
                extra = std::sqrt(7.0);
                if (comp >= 10) extra *= std::sqrt(5.0) / std::sqrt(3.0);
                if (comp >= 13) extra *= std::sqrt(3.0);
            }
            for (size_t p = 0; p < s.ex.size(); ++p) {
                const double a = s.ex[p];
                // Squared norm of the axial primitive, the reciprocal of the self-overlap used in
                // basism. Multiplying by its root brings back the contraction coefficient that
                // component_coef delivered.
                const double nn = std::pow(2.0, 2 * l - 0.5) * std::pow(a, l + 0.5) / (dfact[l] * std::pow(M_PI, 1.5));
                prim.push_back({s.co[p] * std::sqrt(nn) * extra, a, s.atom, s.first + q, mono[q]});
            }
        }
    }
    bool first = true;
    // Orbital numbers count from 1. An index outside the run aborts, though cubes for earlier
    // entries of the list have been written by then.
    for (int j : which) {
        if (j < 1 || j > m) {
            lwrite(6, "THE CUBE ORBITAL IS OUTSIDE THE RUN:", j, "ORBITALS", m);
            abort0("VISUAL03");
        }
        char num[16];
        std::snprintf(num, sizeof num, "%03d", j);
        const std::string name = job_name() + "-" + num + ".cube";
        // A fresh copy per orbital, because the next line multiplies the orbital coefficients into
        // the prefactors.
        std::vector<CubeEntry> orb = prim;
        for (CubeEntry& e : orb) e.co *= c[e.function + size_t(j - 1) * n];
        std::FILE* f = open_viewer(name);
        cube(orb, title, np, j, first);
        close_viewer(f);
        first = false;
        fwrite(6, "(A,I4,A,A)", std::string_view(" CUBE FILE FOR ORBITAL"), j, std::string_view(" CREATED AS "), name);
        lwrite(6, "");
    }
}

}  // namespace

// Two blanks for an atomic number outside 1..92, so the columns of the file still line up.
std::string vb_atom_symbol(int z) { return z >= 1 && z <= 92 ? SYMBOLS[z - 1] : "  "; }

// Takes the directory part of the path in PUNCH: /scr/run/job.dat gives /scr/run, /job.dat gives
// /, and a bare file name or an unset variable gives the current directory.
std::string vb_viewer_dir() {
    const char* p = std::getenv("PUNCH");
    if (p == nullptr || *p == '\0') return ".";
    std::string s = p;
    const size_t k = s.rfind('/');
    if (k == std::string::npos) return ".";
    return k == 0 ? "/" : s.substr(0, k);
}

// Writes to VIEWER_UNIT without opening it, so a stream has to be bound to that unit beforehand.
// The arrays are 1-based; element 0 is not used.
void xyzfile(const std::vector<std::array<double, 3>>& xyz, int nat, const std::vector<int>& ian, const std::string& title) {
    fwrite(VIEWER_UNIT, "(I4)", nat);
    fwrite(VIEWER_UNIT, "(A40)", fixed(title, 40));
    for (int a = 1; a <= nat; ++a)
        fwrite(VIEWER_UNIT, "(A2,3F12.7)", vb_atom_symbol(ian[a]), xyz[a][0], xyz[a][1], xyz[a][2]);
}

// The keywords are independent and several files may come from one call. Option lines are read
// directly after the search for their keyword, since the next loctor call moves the position in
// the input.
void visual(const std::vector<double>& c, int n, int m, const std::vector<int>& group_of) {
    int32_t found = 0;
    std::string line;
    loctor(IOENGI_UNIT, "$PLOVAK", 7, found, 0);
    if (found == 1) {
        INTRFC.plovak = 0;
        yrvplt();
        fwrite(6, "(A)", std::string_view(" CREATED FILE FOR PLOVAK ANALYSIS"));
        lwrite(6, "");
    }
    loctor(IOENGI_UNIT, "$MIRVEN", 7, found, 0);
    if (found == 1) {
        // The keyword alone is not enough: the run also has to have the matching INTRFC flag set,
        // otherwise it stops here.
        if (INTRFC.mirven == 0) {
            fwrite(6, "(A)", std::string_view(" MIRVEN=.TRUE. NOT CALLED IN KORVID DATA."));
            abrt();
        }
        yrvorb(c, n, m);
        fwrite(6, "(A)", std::string_view(" CREATED $VEC FILE FOR MIRVEN ANALYSIS"));
    }
    loctor(IOENGI_UNIT, "$MOLEKEL", 8, found, 0);
    if (found == 1) {
        std::string name = job_name() + ".mkl";
        if (next_line(line)) {
            // Padding to 40 columns keeps the comparison and the 30-character name inside the
            // string even at the last start column: 4 + 5 + 30 = 39.
            line.resize(40, ' ');
            for (int col = 0; col < 5; ++col)
                if (line.compare(col, 4, "FILE") == 0 || line.compare(col, 4, "file") == 0) {
                    // Skips the four letters and the character after them: FILE=water.mkl gives
                    // water.mkl. Without a FILE entry in the first columns the default name stays.
                    name = line.substr(col + 5, 30);
                    while (!name.empty() && name.back() == ' ') name.pop_back();
                    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
                    break;
                }
        }
        if (molekel(c, n, m, group_of, name)) fwrite(6, "(A)", std::string_view(" CREATED FILE FOR MOLEKEL ANALYSIS"));
    }
    loctor(IOENGI_UNIT, "$XYZFILE", 8, found, 0);
    // On a reaction path the points go into one multi-structure file, which this would overwrite.
    if (found == 1 && GENCTL.nreact == 0) {
        // The line after the keyword is the title; at the end of the input it is left blank.
        if (!next_line(line)) line.clear();
        std::FILE* f = open_viewer(job_name() + ".xyz");
        std::vector<int> ian(GENINF.ian.begin(), GENINF.ian.end());
        xyzfile(GENINF.xyz, GENINF.nat, ian, line);
        close_viewer(f);
        fwrite(6, "(A)", std::string_view(" CREATED XYZ FILE OF MOLECULAR COORDINATES"));
    }
    loctor(IOENGI_UNIT, "$CUBE", 5, found, 0);
    if (found == 1) cubes(c, n, m);
}

}  // namespace korvid
