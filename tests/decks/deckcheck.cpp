// deckcheck EXPECT OUTPUT PUNCH STATUS: compares one run of a deck with its expect file.
//
// Expect file, one check a line (blank lines and lines starting with '#' are ignored; a keyword
// is followed by one blank, and everything after that blank is the argument, leading blanks
// included; trailing blanks of lines are ignored on both sides):
//   status N                  the run ends with exit status N (0 normal; 143 is exit(911) as the
//                             shell sees it)
//   line TEXT                 an output line equal to TEXT
//   unsigned TEXT             an output line equal to TEXT when the signs of its numbers are not
//                             looked at (a row of quantities over orbitals or states, such as
//                             amplitudes or a Lagrangian, whose signs follow phases that rounding
//                             noise picks: processors whose BLAS kernels add in another order print
//                             some of them opposite); exponent signs still count
//   prefix TEXT               an output line that begins with TEXT
//                             ('line', 'unsigned' and 'prefix' checks must match in the order they
//                             are given)
//   count N TEXT              exactly N output lines begin with TEXT
//   holds N TEXT              exactly N output lines hold TEXT anywhere (a value that some line
//                             of a group carries, whichever line the run puts it on)
//   absent TEXT               no output line contains TEXT
//   value KIND|LABEL|X[|TOL]  the first number after LABEL, on the first output line holding
//                             LABEL, is X within the tolerance of KIND; TOL may tighten it only;
//                             a LABEL ending in ##N (N = 2..9) takes the N-th number after it
//                             instead (the columns of a table row); a LABEL ending in @@N
//                             (N = 2..99, before any ##N) looks at the N-th line holding LABEL
//                             (the points of a scan), in @@$ the last line holding it (where a
//                             run's final geometry was punched); a LABEL ending in >> (before any @@N or
//                             ##N) reads the numbers of the line after the one holding LABEL,
//                             from its start (a row under its column headings); a LABEL ending
//                             in a blank is also found where a fixed format printed a minus sign
//                             in that blank's place (the numbers then read from the sign on)
//   punch-line, punch-prefix, punch-count, punch-absent, punch-value: the same on the punch file
// Tolerances by kind: energy 1e-8 hartree, gradient 1e-6, orbital 1e-6 hartree, dipole 1e-4
// debye, exact 0; grid 1e-7 hartree (an energy integrated on a quadrature grid against a peer's
// converged grid), mgga 5e-7 hartree (the same for a functional of the kinetic-energy density,
// whose grid error is larger), electrons 1e-6 (an electron count integrated on a grid), gfaux
// 2e-5 hartree (a gradient-corrected grid-free energy in a nearly dependent auxiliary basis, whose
// SCF settles only to the noise of its density operator: up to 1e-5 between runs), search 1e-6
// hartree (the end of a non-gradient search resumed from wherever a time limit stopped it: the
// search ends once a sweep lowers the energy by less than its TOLF, 1e-6, so where it ends
// depends on where it resumed), large 1e-7 hartree (a total energy of 1e5 hartree or more: its last
// printed digits follow the order in which the BLAS kernel of the processor adds, 1e-13 of it),
// kgrid 5e-6 hartree (an excitation energy whose exchange-correlation kernel is integrated on the
// coarse default TDDFT grid, against a peer's converged grid), ggrid 1e-5 hartree/bohr (a gradient
// whose exchange-correlation terms are integrated on a quadrature grid, against a peer's grid and
// its six printed decimals), heat 3e-4 kcal/mol (a heat of formation against a peer's five printed
// decimals), charge 2e-4 (a net atomic charge against a peer's four printed decimals), pdipole
// 2e-3 debye (a dipole against a peer's three printed decimals), pfreq 2 cm-1 (a harmonic frequency
// against a peer's, whose conversion constants put its frequencies up to 4e-4 of the value apart).
// amplitude 1e-6 (a coupled-cluster amplitude or diagnostic against a peer's six printed digits).
// locsum 2e-6 (a localisation sum, printed with six decimals: debye**2 or squared populations).
// phased 1e-6, on the magnitude (a nonadiabatic coupling between two states, a CI coefficient:
// its sign follows the phases of states and orbitals, which rounding noise picks, so processors
// whose BLAS kernels add in another order print it with the opposite sign).
// tensor 0.5 a.u. (a polarizability or hyperpolarizability component or average; a deck tightens
// it to the digits its print and its reference carry). ffgamma 10 a.u. (a second hyperpolarizability
// by fourth differences of energies in finite fields, whose noise is the last bits of the total
// energies over h**4: a deck gives it 3 % of the value). cosine 1e-4, on the magnitude (the
// direction cosine of two vectors, one of them an eigenvector whose sign the phase picks).
// composite 2e-6 hartree (a composite-recipe energy printed with six decimals against the value
// recomposed from a peer's components). kcal2 6e-3 kcal/mol (a heat of formation printed with two
// decimals against a value recomposed from a peer's components). geometry 2e-5 (a Cartesian
// coordinate of an optimised geometry, bohr or angstrom, against a peer's optimum, both searches
// converged to gradients of 1e-5 or less). term 2e-6 hartree (an interaction-energy term printed F12.6,
// against a peer's value).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Whether the '-' at s[i] is the sign of a number (a digit or the decimal point follows).
bool sign_of_number(const std::string& s, size_t i) {
    if (s[i] != '-' || i + 1 == s.size()) return false;
    const char next = s[i + 1];
    return (next >= '0' && next <= '9') || next == '.';
}

// Where the numbers after LABEL start on line L (npos: L does not hold LABEL). A label that ends
// in a blank also stands where a fixed format put a minus sign in that blank's place
// (" Z-0.000000" holds " Z "): which sign a small or zero element takes follows the rounding, so
// the row is found either way; the numbers are then read from the sign on.
size_t after_label(const std::string& l, const std::string& label) {
    const size_t at = l.find(label);
    if (label.empty() || label.back() != ' ') return at == std::string::npos ? at : at + label.size();
    const std::string stem = label.substr(0, label.size() - 1);
    for (size_t g = l.find(stem + '-'); g != std::string::npos && g < at; g = l.find(stem + '-', g + 1))
        if (sign_of_number(l, g + stem.size())) return g + stem.size();
    return at == std::string::npos ? at : at + label.size();
}

// The line with the minus sign of every number made a blank (the place a plus sign takes in fixed
// formats); a minus after an exponent letter stays.
std::string unsigned_form(std::string s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char before = i > 0 ? s[i - 1] : ' ';
        const bool exponent = before == 'E' || before == 'D' || before == 'e' || before == 'd';
        if (sign_of_number(s, i) && !exponent) s[i] = ' ';
    }
    return s;
}

std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    return s;
}

bool read_lines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path);
    if (!in) return false;
    std::string s;
    while (std::getline(in, s)) lines.push_back(rtrim(s));
    return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// A number as Fortran prints it (D exponents allowed); false when none starts here.
bool parse_number(const std::string& text, size_t from, double& value, int nth = 1) {
    while (from < text.size() && text[from] == ' ') ++from;
    std::string t = text.substr(from);
    for (char& c : t) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    const char* begin = t.c_str();
    for (int k = 1; k <= nth; ++k) {
        char* end = nullptr;
        value = std::strtod(begin, &end);
        if (end == begin || !std::isfinite(value)) return false;
        begin = end;
    }
    return true;
}

const std::map<std::string, double> kTolerance = {{"energy", 1e-8},  {"gradient", 1e-6},  {"orbital", 1e-6},
                                                  {"dipole", 1e-4},  {"exact", 0.0},      {"grid", 1e-7},
                                                  {"mgga", 5e-7},    {"electrons", 1e-6}, {"frequency", 0.5},
                                                  {"redmass", 1e-4}, {"thermo", 1e-3},    {"intensity", 1e-2},
                                                  {"gfaux", 2e-5},   {"search", 1e-6},    {"large", 1e-7},
                                                  {"kgrid", 5e-6},   {"amplitude", 1e-6}, {"ggrid", 1e-5},
                                                  {"locsum", 2e-6},  {"phased", 1e-6},
                                                  {"tensor", 0.5},   {"heat", 3e-4},      {"charge", 2e-4},
                                                  {"pdipole", 2e-3}, {"pfreq", 2.0},       {"ffgamma", 10.0},
                                                  {"cosine", 1e-4},  {"composite", 2e-6}, {"kcal2", 6e-3},
                                                  {"geometry", 2e-5}, {"term", 2e-6}};

struct Target {
    const char* name;
    const std::vector<std::string>* lines;
    size_t next = 0;  // where the next ordered check starts
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: deckcheck EXPECT OUTPUT PUNCH STATUS\n";
        return 2;
    }
    std::vector<std::string> expect, output, punch;
    if (!read_lines(argv[1], expect)) {
        std::cerr << "deckcheck: cannot read " << argv[1] << "\n";
        return 2;
    }
    if (!read_lines(argv[2], output)) {
        std::cerr << "deckcheck: cannot read " << argv[2] << "\n";
        return 2;
    }
    bool have_punch = read_lines(argv[3], punch);
    int status = std::atoi(argv[4]);

    Target out{"output", &output}, pun{"punch", &punch};
    int failures = 0, checks = 0;
    bool status_given = false;
    auto fail = [&](size_t lineno, const std::string& why) {
        ++failures;
        std::cerr << argv[1] << ":" << lineno << ": " << why << "\n";
    };

    for (size_t i = 0; i < expect.size(); ++i) {
        const std::string& e = expect[i];
        size_t lineno = i + 1;
        if (e.empty() || e[0] == '#') continue;
        size_t sp = e.find(' ');
        std::string key = e.substr(0, sp);
        std::string arg = sp == std::string::npos ? "" : e.substr(sp + 1);
        Target* t = &out;
        if (key.rfind("punch-", 0) == 0) {
            key = key.substr(6);
            t = &pun;
            if (!have_punch) {
                fail(lineno, "no punch file was written");
                continue;
            }
        }
        const std::vector<std::string>& lines = *t->lines;
        ++checks;
        if (key == "status" && t == &out) {
            status_given = true;
            if (status != std::atoi(arg.c_str())) {
                fail(lineno, "exit status " + std::to_string(status) + ", expected " + arg);
            }
        } else if (key == "line" || key == "prefix" || key == "unsigned") {
            std::string want = rtrim(arg);
            if (key == "unsigned") want = unsigned_form(want);
            size_t k = t->next;
            for (; k < lines.size(); ++k) {
                if (key == "line" ? lines[k] == want
                    : key == "unsigned" ? unsigned_form(lines[k]) == want
                                        : lines[k].rfind(want, 0) == 0)
                    break;
            }
            if (k == lines.size()) {
                const char* how = key == "prefix" ? "beginning with" : key == "line" ? "equal to" : "equal, signs apart, to";
                fail(lineno, std::string("no ") + t->name + " line " + how + " [" + want + "] after line " +
                                 std::to_string(t->next));
            } else {
                t->next = k + 1;
            }
        } else if (key == "count") {
            size_t sp2 = arg.find(' ');
            int want = std::atoi(arg.substr(0, sp2).c_str());
            std::string text = sp2 == std::string::npos ? "" : rtrim(arg.substr(sp2 + 1));
            int n = 0;
            for (const std::string& l : lines) n += l.rfind(text, 0) == 0;
            if (n != want) {
                fail(lineno, std::to_string(n) + " " + t->name + " lines begin with [" + text + "], expected " +
                                 std::to_string(want));
            }
        } else if (key == "holds") {
            size_t sp2 = arg.find(' ');
            int want = std::atoi(arg.substr(0, sp2).c_str());
            std::string text = sp2 == std::string::npos ? "" : rtrim(arg.substr(sp2 + 1));
            int n = 0;
            for (const std::string& l : lines) n += l.find(text) != std::string::npos;
            if (text.empty() || n != want) {
                fail(lineno, std::to_string(n) + " " + t->name + " lines hold [" + text + "], expected " +
                                 std::to_string(want));
            }
        } else if (key == "absent") {
            std::string text = rtrim(arg);
            for (size_t k = 0; k < lines.size(); ++k) {
                if (lines[k].find(text) != std::string::npos) {
                    fail(lineno, std::string(t->name) + " line " + std::to_string(k + 1) + " holds [" + text + "]");
                    break;
                }
            }
        } else if (key == "value") {
            std::vector<std::string> f = split(arg, '|');
            auto kind = f.size() >= 3 ? kTolerance.find(f[0]) : kTolerance.end();
            if (kind == kTolerance.end()) {
                fail(lineno,
                     "malformed value check (KIND|LABEL|X[|TOL], KIND one of energy gradient orbital dipole exact)");
                continue;
            }
            double want = 0, tol = kind->second;
            if (!parse_number(f[2], 0, want)) {
                fail(lineno, "expected value is not a number");
                continue;
            }
            if (f.size() >= 4) {
                double own = 0;
                if (!parse_number(f[3], 0, own) || own < 0 || own > kind->second) {
                    fail(lineno, "a deck may tighten the tolerance of " + f[0] + ", never loosen it");
                    continue;
                }
                tol = own;
            }
            int nth = 1;
            if (f[1].size() > 3 && f[1].compare(f[1].size() - 3, 2, "##") == 0 && f[1].back() >= '2' &&
                f[1].back() <= '9') {
                nth = f[1].back() - '0';
                f[1].resize(f[1].size() - 3);
            }
            int occurrence = 1;
            bool last = false;
            if (f[1].size() > 3 && f[1].compare(f[1].size() - 3, 3, "@@$") == 0) {
                last = true;
                f[1].resize(f[1].size() - 3);
            }
            for (size_t digits = 2; digits >= 1 && !last; --digits) {
                const size_t n = f[1].size();
                if (n <= 2 + digits || f[1].compare(n - 2 - digits, 2, "@@") != 0) continue;
                const std::string tail = f[1].substr(n - digits);
                if (!std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
                const int at = std::stoi(tail);
                if (at < 2) continue;
                occurrence = at;
                f[1].resize(n - 2 - digits);
                break;
            }
            bool below = false;
            if (f[1].size() > 2 && f[1].compare(f[1].size() - 2, 2, ">>") == 0) {
                below = true;
                f[1].resize(f[1].size() - 2);
            }
            bool found = false;
            for (size_t i = 0; i < lines.size(); ++i) {
                const size_t k = last ? lines.size() - 1 - i : i;
                size_t from = after_label(lines[k], f[1]);
                if (from == std::string::npos || --occurrence > 0) continue;
                found = true;
                if (below && k + 1 == lines.size()) {
                    fail(lineno, "no line after [" + f[1] + "]");
                    break;
                }
                const std::string& l = below ? lines[k + 1] : lines[k];
                if (below) from = 0;
                double got = 0;
                if (!parse_number(l, from, got, nth)) {
                    fail(lineno, "no number after [" + f[1] + "] in [" + l + "]");
                } else if ((kind->first == "phased" || kind->first == "cosine") ? std::fabs(std::fabs(got) - std::fabs(want)) > tol
                                              : std::fabs(got - want) > tol) {
                    char buf[200];
                    std::snprintf(buf, sizeof buf, "%s: got %.12g, expected %.12g within %.1e", f[1].c_str(), got, want,
                                  tol);
                    fail(lineno, buf);
                }
                break;
            }
            if (!found) fail(lineno, std::string("no ") + t->name + " line holds [" + f[1] + "]");
        } else {
            fail(lineno, "unknown check [" + key + "]");
        }
    }
    if (!status_given) fail(0, "the expect file gives no exit status");
    if (checks == 0) fail(0, "the expect file holds no check");
    if (failures) std::cerr << failures << " of " << checks << " checks failed\n";
    return failures ? 1 : 0;
}
