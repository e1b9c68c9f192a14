#include "vb/reactor.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/format.h"
#include "vb/package.h"
#include "vb/vbogen.h"

namespace korvid {

namespace {

constexpr int MAX_ATOM_RECORDS = 1000, MAX_POINTS = 1000;

bool numbers(const std::string& line, std::vector<double>& out, size_t want) {
    std::string l = line;
    for (char& c : l)
        if (c == ',') c = ' ';
    std::istringstream in(l);
    out.clear();
    std::string w;
    while (out.size() < want && in >> w) {
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end != '\0') return false;
        out.push_back(v);
    }
    return out.size() == want;
}

bool integral(double v) { return v == std::floor(v) && std::fabs(v) < 1e9; }

}  // namespace

bool reaction_input(const std::vector<std::string>& deck, ReactionPath& path) {
    const int at = loctor_index(deck, "$REACTION", 9);
    if (at < 0) return false;
    size_t next = size_t(at) + 1;
    std::vector<double> v;
    if (next >= deck.size() || !numbers(deck[next], v, 3) || !integral(v[0]) || !integral(v[1]) || !integral(v[2])) {
        lwrite(6, "ERROR IN READING IPOINT,NGEOMS,NATOMS");
        abort0("REACTOR01");
    }
    ++next;
    fwrite(6, "(A)", std::string_view("          Chemical Reaction Calculation"));
    fwrite(6, "(A)", std::string_view("          ================================================"));
    path.ipoint = int(v[0]);
    path.ngeoms = int(v[1]);
    path.natoms = int(v[2]);
    if (path.ipoint < 0 || path.ngeoms < 0 || path.natoms < 0) {
        lwrite(6, "ERROR IN REACTION INPUT FOR IPOINT,NGEOMS OR NATOMS");
        abort0("REACTOR02");
    }
    fwrite(6, "(A,I5)", std::string_view("Number of intermediate structures:      "), path.ngeoms);
    fwrite(6, "(A,I5)", std::string_view("Number of LST points bewteen structures:"), path.ipoint);
    if (int64_t(path.ngeoms) * path.natoms > MAX_ATOM_RECORDS) {
        lwrite(6, "MORE THAN 1000 ATOM RECORDS ON THE REACTION PATH:", path.ngeoms * path.natoms);
        abort0("REACTOR03");
    }
    path.z.assign(path.ngeoms, std::vector<int>(path.natoms, 0));
    path.xyz.assign(path.ngeoms, std::vector<std::array<double, 3>>(path.natoms));
    for (int s = 0; s < path.ngeoms; ++s) {
        ++next;  // the title record
        for (int a = 0; a < path.natoms; ++a, ++next) {
            if (next >= deck.size() || !numbers(deck[next], v, 4) || !integral(v[0])) {
                lwrite(6, "THE STRUCTURE CANNOT BE READ: STRUCTURE", s + 1, "ATOM", a + 1);
                abort0("REACTOR03");
            }
            path.z[s][a] = int(v[0]);
            path.xyz[s][a] = {v[1], v[2], v[3]};
        }
    }
    return true;
}

void aliall(ReactionPath& path) {
    const int n = path.natoms;
    if (n == 0) return;
    if (n > 100) {
        lwrite(6, "THE ALIGNMENT OF STRUCTURES HOLDS AT MOST 100 ATOMS; ATOMS GIVEN:", n);
        abort0("REACTOR04");
    }
    const std::vector<double> w(n, 1.0);
    auto centre = [&](std::vector<std::array<double, 3>>& x) {
        std::array<double, 3> c{0, 0, 0};
        for (const auto& p : x)
            for (int k = 0; k < 3; ++k) c[k] += p[k] / n;
        for (auto& p : x)
            for (int k = 0; k < 3; ++k) p[k] -= c[k];
    };
    for (int s = 1; s < path.ngeoms; ++s) {
        centre(path.xyz[s - 1]);
        centre(path.xyz[s]);
        const auto r = fitrot(n, path.xyz[s], path.xyz[s - 1], w);
        for (auto& p : path.xyz[s]) {
            const std::array<double, 3> q = p;
            for (int i = 0; i < 3; ++i) p[i] = r[3 * i] * q[0] + r[3 * i + 1] * q[1] + r[3 * i + 2] * q[2];
        }
    }
}

std::vector<std::array<int, 4>> reaction_points(const ReactionPath& path) {
    const int64_t count = path.ngeoms == 0 ? 0 : int64_t(path.ngeoms - 1) * (path.ipoint + 1) + 1;
    if (count > MAX_POINTS) {
        lwrite(6, "TOO MANY POINTS ( > 1000) ON THE REACTION PATH");
        abort0("REACTOR03");
    }
    std::vector<std::array<int, 4>> p;
    for (int s = 1; s < path.ngeoms; ++s) {
        p.push_back({s, path.ipoint + 1, s, 0});
        for (int k = 1; k <= path.ipoint; ++k) p.push_back({s, path.ipoint + 1 - k, s + 1, k});
    }
    if (path.ngeoms > 0) p.push_back({path.ngeoms, path.ipoint + 1, path.ngeoms, 0});
    return p;
}

std::vector<std::array<double, 3>> intgeom(const ReactionPath& path, const std::array<int, 4>& point) {
    const int a = point[0] - 1;
    // The weight in double precision: a single-precision ratio would put the interpolated
    // geometries 1e-8 angstrom off their places.
    const double x = double(point[1]) / double(point[1] + point[3]);
    std::vector<std::array<double, 3>> out = path.xyz[a];
    if (point[3] == 0) return out;
    const auto& b = path.xyz[a + 1];
    for (int i = 0; i < path.natoms; ++i)
        for (int k = 0; k < 3; ++k) out[i][k] = x * path.xyz[a][i][k] + (1.0 - x) * b[i][k];
    return out;
}

void energy_profile(const std::vector<double>& e) {
    const int n = int(e.size());
    fwrite(6, "(A)", std::string_view("Energy profile"));
    for (int k = 0; k < n; k += 6) {
        std::vector<int32_t> num;
        std::vector<double> val;
        for (int q = k; q < std::min(n, k + 6); ++q) {
            num.push_back(q + 1);
            val.push_back(e[q]);
        }
        fwrite(6, "(1X,6I12)", std::span<const int32_t>(num.data(), num.size()));
        fwrite(6, "(1X,6F12.5)", std::span<const double>(val.data(), val.size()));
    }
    double lo = 1.0e100, hi = -1.0e100;
    for (double x : e) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    lwrite(6, "");
    for (int p = 0; p < n; ++p) {
        int bars = hi > lo ? int((e[p] - lo) * 50.0 / (hi - lo)) : 0;
        bars = std::max(0, std::min(50, bars));
        std::string bar(size_t(bars), '*');
        bar.resize(50, ' ');
        fwrite(6, "(2X,I5,'|',A50)", p + 1, bar);
    }
    fwrite(6, "(1X,/)");
}

}  // namespace korvid
