// Two-electron integrals per second, korvid's quartet path (the Rys engine with the buffer
// clearing the quartet loop does) beside libint2's Coulomb engine on the same shells, same
// machine, same run. Single classes (ss|ss) ... (gg|gg) over four centres with three-term
// contractions, then every quadruple of water in 6-31G(d) (segmented) and of a water dimer with
// cc-pVDZ-style shells (several shells sharing one long exponent set). Ends with a ratio table.
#include <benchmark/benchmark.h>

#include <libint2.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "input/contrl.h"
#include "input/molecule.h"
#include "core/format.h"
#include "core/pool.h"
#include "integrals/boys.h"
#include "integrals/engine_counts.h"
#include "integrals/eric_kernels.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::Atom;
using testing_shells::ShellSpec;

// One shell of type l + 1 on each of four centres.
int one_class(int l) {
    std::vector<Atom> atoms = {{1, 0, 0, 0}, {1, 1.3, 0.2, -0.4}, {1, -0.5, 1.7, 0.6}, {1, 0.8, -0.9, 1.5}};
    std::vector<ShellSpec> sh;
    for (int a = 1; a <= 4; ++a) sh.push_back({a, l + 1, {4.1, 1.2, 0.35}, {0.3, 0.5, 0.4}, {}});
    return testing_shells::build(atoms, sh);
}

int water_631gd() {
    const std::vector<double> h1 = {18.731137, 2.8253937, 0.6401217}, h1c = {0.0334946, 0.23472695, 0.81375733};
    return testing_shells::build(
        {{8, 0.0, 0.0, 0.2217}, {1, 0.0, 1.4309, -0.8867}, {1, 0.0, -1.4309, -0.8867}},
        {{1, 1, {5484.6717, 825.23495, 188.04696, 52.9645, 16.89757, 5.7996353},
          {0.0018311, 0.0139501, 0.0684451, 0.2327143, 0.470193, 0.3585209}, {}},
         {1, 0, {15.539616, 3.5999336, 1.0137618}, {-0.1107775, -0.1480263, 1.130767}, {0.0708743, 0.3397528, 0.7271586}},
         {1, 0, {0.2700058}, {1.0}, {1.0}},
         {1, 3, {0.8}, {1.0}, {}},
         {2, 1, h1, h1c, {}},
         {2, 1, {0.1612778}, {1.0}, {}},
         {3, 1, h1, h1c, {}},
         {3, 1, {0.1612778}, {1.0}, {}}});
}

// Water dimer, cc-pVDZ-shaped: on oxygen two s shells over one nine-term exponent set, a
// one-term s, a four-term p, a one-term p and a d; on hydrogen a three-term s, a one-term s, a p.
int water_dimer_general() {
    const std::vector<double> os = {11720.0, 1759.0, 400.8, 113.7, 37.03, 13.27, 5.025, 1.013, 0.3023};
    const std::vector<double> os1 = {0.00071, 0.00547, 0.027837, 0.1048, 0.283062, 0.448719, 0.270952, 0.015458, -0.002585};
    const std::vector<double> os2 = {-0.00016, -0.001263, -0.006267, -0.025716, -0.070924, -0.165411, -0.116955, 0.557368, 0.572759};
    const std::vector<double> op = {17.7, 3.854, 1.046, 0.2753};
    const std::vector<double> opc = {0.043018, 0.228913, 0.508728, 0.460531};
    const std::vector<double> hs = {13.01, 1.962, 0.4446};
    const std::vector<double> hsc = {0.019685, 0.137977, 0.478148};
    std::vector<Atom> atoms;
    std::vector<ShellSpec> sh;
    for (int m = 0; m < 2; ++m) {
        const double dz = 5.6 * m;
        atoms.push_back({8, 0.0, 0.0, 0.2217 + dz});
        atoms.push_back({1, 0.0, 1.4309, -0.8867 + dz});
        atoms.push_back({1, 0.0, -1.4309, -0.8867 + dz});
        const int o = 3 * m + 1;
        sh.push_back({o, 1, os, os1, {}});
        sh.push_back({o, 1, os, os2, {}});
        sh.push_back({o, 1, {0.3023}, {1.0}, {}});
        sh.push_back({o, 2, op, opc, {}});
        sh.push_back({o, 2, {0.2753}, {1.0}, {}});
        sh.push_back({o, 3, {1.185}, {1.0}, {}});
        for (int h = 1; h <= 2; ++h) {
            sh.push_back({o + h, 1, hs, hsc, {}});
            sh.push_back({o + h, 1, {0.122}, {1.0}, {}});
            sh.push_back({o + h, 2, {0.727}, {1.0}, {}});
        }
    }
    return testing_shells::build(atoms, sh);
}

// Classes 1 to 21 of the rotated-axis engines (INTTYP=BEST): one quartet over four centres, shells
// s (1), L (0), p (2) or d (3), three-term contractions (6-31G style) or single primitives.
struct RotCase {
    const char* name;
    int types[4];
    int nprim;
};
constexpr RotCase ROT[] = {
    {"rot (ss|ss) 3-term", {1, 1, 1, 1}, 3}, {"rot (ss|sL) 3-term", {1, 1, 1, 0}, 3},
    {"rot (ss|LL) 3-term", {1, 1, 0, 0}, 3}, {"rot (sL|sL) 3-term", {1, 0, 1, 0}, 3},
    {"rot (sL|LL) 3-term", {1, 0, 0, 0}, 3}, {"rot (LL|LL) 3-term", {0, 0, 0, 0}, 3},
    {"rot (ss|ss) 1-term", {1, 1, 1, 1}, 1}, {"rot (sp|sp) 1-term", {1, 2, 1, 2}, 1},
    {"rot (pp|pp) 1-term", {2, 2, 2, 2}, 1}};
constexpr int NROT = int(sizeof(ROT) / sizeof(ROT[0]));
constexpr int FIRST_ROT = 7, WATER_631G = FIRST_ROT + NROT;
// The 26 ERIC classes (INTTYP=ERIC), each with three-term contractions and with single
// primitives; then the sixteen s, p, d classes of them (the first of the kernel table) through the
// rotated-axis engines (INTTYP=ROTAXIS: s, p classes on genr70, d classes on genr03) on the same
// shells, so that the engines stand side by side.
constexpr int ERIC_SPD = 16;
constexpr int FIRST_ERIC = WATER_631G + 1, FIRST_ERIC_ROT = FIRST_ERIC + 2 * ERIC_KERNELS,
              LAST_CASE = FIRST_ERIC_ROT + 2 * ERIC_SPD - 1;

// The f and g classes once more with single primitives beside one three-term shell, the quartets
// INTTYP=BEST gives the kernels in correlation-consistent bases (one-primitive f, g, d shells
// beside contracted s, p shells): the three terms on the ket's second shell (kernel order), or on
// the bra's second shell. Case numbers MIX_BASE + 2 class + pattern.
constexpr int MIX_BASE = 9000;
const char* const MIX_PATTERN[2] = {"1-term, 3-term ket partner", "1-term, 3-term bra partner"};
bool mix_case(int which) { return which >= MIX_BASE && which < MIX_BASE + 2 * ERIC_KERNELS; }
bool mix_class(int c) { return ERIC_TABLE[c].l[2] >= 3; }

int eric_class(int which) {
    const bool rot = which >= FIRST_ERIC_ROT && !mix_case(which);
    const int off = mix_case(which) ? which - MIX_BASE : (rot ? which - FIRST_ERIC_ROT : which - FIRST_ERIC);
    const int c = off / 2;
    const bool contracted = !mix_case(which) && off % 2 == 0;
    // Kernel-order position of the three-term shell of a mixed case (0: none).
    const int three = mix_case(which) ? (off % 2 == 0 ? 4 : 2) : 0;
    const EricKernel& k = ERIC_TABLE[c];
    std::vector<Atom> atoms = {{1, 0, 0, 0}, {1, 1.3, 0.2, -0.4}, {1, -0.5, 1.7, 0.6}, {1, 0.8, -0.9, 1.5}};
    std::vector<ShellSpec> sh;
    for (int a = 1; a <= 4; ++a) {
        if (contracted || a == three)
            sh.push_back({a, k.l[a - 1] + 1, {4.1, 1.2, 0.35}, {0.3, 0.5, 0.4}, {}});
        else
            sh.push_back({a, k.l[a - 1] + 1, {0.9 + 0.1 * a}, {1.0}, {}});
    }
    return testing_shells::build(atoms, sh);
}

int rot_class(const RotCase& c) {
    std::vector<Atom> atoms = {{1, 0, 0, 0}, {1, 1.3, 0.2, -0.4}, {1, -0.5, 1.7, 0.6}, {1, 0.8, -0.9, 1.5}};
    std::vector<ShellSpec> sh;
    for (int a = 1; a <= 4; ++a) {
        const int t = c.types[a - 1];
        if (c.nprim == 3)
            sh.push_back({a, t, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435},
                          t == 0 ? std::vector<double>{0.0690, 0.3164, 0.7443} : std::vector<double>{}});
        else
            sh.push_back({a, t, {0.9 + 0.1 * a}, {1.0}, t == 0 ? std::vector<double>{1.0} : std::vector<double>{}});
    }
    return testing_shells::build(atoms, sh);
}

// The d classes 7-21 on every engine korvid has for them, beside libint2: each class with p
// partners and, where it has a p position, with L partners; three contraction patterns (every shell
// three terms; d shells of one primitive beside three-term s, p, L shells, as 6-31G(d) has them;
// every shell one primitive); engines genr03 (INTTYP=ROTAXIS), ERIC (INTTYP=ERIC, classes without L
// and l-sum <= 5) and Rys (INTTYP=RYSQUAD). The engine INTTYP=BEST takes for each case is read from
// the per-engine counts, so the table shows BEST's rate beside the others.
struct DClass {
    const char* name;
    int types[4];  // ShellSpec types: 1 s, 2 p, 0 L, 3 d
};
constexpr DClass DCLASSES[] = {
    {"(ss|sd)", {1, 1, 1, 3}}, {"(ss|pd)", {1, 1, 2, 3}}, {"(ss|Ld)", {1, 1, 0, 3}}, {"(sp|sd)", {1, 2, 1, 3}},
    {"(sL|sd)", {1, 0, 1, 3}}, {"(ss|dd)", {1, 1, 3, 3}}, {"(sp|pd)", {1, 2, 2, 3}}, {"(sL|Ld)", {1, 0, 0, 3}},
    {"(sd|sd)", {1, 3, 1, 3}}, {"(pp|sd)", {2, 2, 1, 3}}, {"(LL|sd)", {0, 0, 1, 3}}, {"(sp|dd)", {1, 2, 3, 3}},
    {"(sL|dd)", {1, 0, 3, 3}}, {"(sd|pd)", {1, 3, 2, 3}}, {"(sd|Ld)", {1, 3, 0, 3}}, {"(pp|pd)", {2, 2, 2, 3}},
    {"(LL|Ld)", {0, 0, 0, 3}}, {"(sd|dd)", {1, 3, 3, 3}}, {"(pp|dd)", {2, 2, 3, 3}}, {"(LL|dd)", {0, 0, 3, 3}},
    {"(pd|pd)", {2, 3, 2, 3}}, {"(Ld|Ld)", {0, 3, 0, 3}}, {"(pd|dd)", {2, 3, 3, 3}}, {"(Ld|dd)", {0, 3, 3, 3}},
    {"(dd|dd)", {3, 3, 3, 3}}};
constexpr int ND = int(sizeof(DCLASSES) / sizeof(DCLASSES[0]));
const char* const D_PATTERN[3] = {"3-term", "d 1-term", "1-term"};
enum DEngine { D_GENR03, D_ERIC, D_RYS, D_LIBINT };
const char* const D_ENGINE[4] = {"genr03", "eric", "rys", "libint2"};
// Case numbers D_BASE + 16 (4 class + pattern) + engine.
constexpr int D_BASE = 10000;
bool d_case(int which) { return which >= D_BASE; }
int d_class(int which) { return (which - D_BASE) / 16 / 4; }
int d_pattern(int which) { return (which - D_BASE) / 16 % 4; }
int d_engine(int which) { return (which - D_BASE) % 16; }
int d_which(int cls, int pattern, int engine) { return D_BASE + 16 * (4 * cls + pattern) + engine; }
bool d_eric_able(int cls) {
    int ltot = 0;
    for (int t : DCLASSES[cls].types) {
        if (t == 0) return false;
        ltot += t - 1;
    }
    return ltot <= 5;
}

int d_setup(int which) {
    const DClass& c = DCLASSES[d_class(which)];
    const int pattern = d_pattern(which);
    std::vector<Atom> atoms = {{1, 0, 0, 0}, {1, 1.3, 0.2, -0.4}, {1, -0.5, 1.7, 0.6}, {1, 0.8, -0.9, 1.5}};
    std::vector<ShellSpec> sh;
    for (int a = 1; a <= 4; ++a) {
        const int t = c.types[a - 1];
        if (pattern == 0 || (pattern == 1 && t != 3))
            sh.push_back({a, t, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435},
                          t == 0 ? std::vector<double>{0.0690, 0.3164, 0.7443} : std::vector<double>{}});
        else
            sh.push_back({a, t, {0.9 + 0.1 * a}, {1.0}, t == 0 ? std::vector<double>{1.0} : std::vector<double>{}});
    }
    return testing_shells::build(atoms, sh);
}

const char* d_name(int which) {
    static std::map<int, std::string> names;
    std::string& n = names[which];
    if (n.empty())
        n = std::string("d ") + DCLASSES[d_class(which)].name + " " + D_PATTERN[d_pattern(which)] + " " +
            D_ENGINE[d_engine(which)];
    return n.c_str();
}

int d_inttyp(int which) {
    static const int inttyp[3] = {1, 2, 3};
    return inttyp[d_engine(which)];
}

// The engine INTTYP=BEST gives each d case (class, pattern), from the per-engine counts.
std::map<int, int> D_BEST;

// Water 6-31G: s and L shells only, every quartet through the rotated-axis engine.
int water_631g() {
    const std::vector<double> h1 = {18.731137, 2.8253937, 0.6401217}, h1c = {0.0334946, 0.23472695, 0.81375733};
    return testing_shells::build(
        {{8, 0.0, 0.0, 0.2217}, {1, 0.0, 1.4309, -0.8867}, {1, 0.0, -1.4309, -0.8867}},
        {{1, 1, {5484.6717, 825.23495, 188.04696, 52.9645, 16.89757, 5.7996353},
          {0.0018311, 0.0139501, 0.0684451, 0.2327143, 0.470193, 0.3585209}, {}},
         {1, 0, {15.539616, 3.5999336, 1.0137618}, {-0.1107775, -0.1480263, 1.130767}, {0.0708743, 0.3397528, 0.7271586}},
         {1, 0, {0.2700058}, {1.0}, {1.0}},
         {2, 1, h1, h1c, {}},
         {2, 1, {0.1612778}, {1.0}, {}},
         {3, 1, h1, h1c, {}},
         {3, 1, {0.1612778}, {1.0}, {}}});
}

struct Quad {
    int i, j, k, l;
};

std::vector<Quad> quadruples(bool all) {
    std::vector<Quad> q;
    const int n = NSHEL.nshell;
    if (!all) return {{1, 2, 3, 4}};
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= j; ++k)
                for (int l = 1; l <= k; ++l) q.push_back({i, j, k, l});
    return q;
}

int64_t count_of(const Quad& q) {
    auto nc = [](int s) { return int64_t(NSHEL.kmax[s] - NSHEL.kmin[s] + 1); };
    return nc(q.i) * nc(q.j) * nc(q.k) * nc(q.l);
}

bool whole_molecule(int which) { return which == 5 || which == 6 || which == WATER_631G; }

void setup(int which) {
    if (which <= 4) one_class(which);
    else if (which == 5) water_631gd();
    else if (which == 6) water_dimer_general();
    else if (which < WATER_631G) rot_class(ROT[which - FIRST_ROT]);
    else if (which == WATER_631G) water_631g();
    else if (d_case(which)) d_setup(which);
    else eric_class(which);
}

const char* class_name(int which) {
    static const char* names[] = {"(ss|ss)", "(pp|pp)", "(dd|dd)", "(ff|ff)", "(gg|gg)", "water 6-31G(d)",
                                  "dimer cc-pVDZ-style"};
    if (which >= FIRST_ROT && which < WATER_631G) return ROT[which - FIRST_ROT].name;
    if (which == WATER_631G) return "rot water 6-31G";
    if (d_case(which)) return d_name(which);
    if (which >= FIRST_ERIC) {
        static std::map<int, std::string> eric_names;
        std::string& n = eric_names[which];
        if (n.empty() && mix_case(which)) {
            const int off = which - MIX_BASE;
            n = std::string("eric ") + ERIC_TABLE[off / 2].name + " " + MIX_PATTERN[off % 2];
        } else if (n.empty()) {
            const bool rot = which >= FIRST_ERIC_ROT;
            const int off = rot ? which - FIRST_ERIC_ROT : which - FIRST_ERIC;
            n = std::string(rot ? "rot " : "eric ") + ERIC_TABLE[off / 2].name + (off % 2 == 0 ? " 3-term" : " 1-term");
        }
        return n.c_str();
    }
    return names[which];
}

void BM_korvid(benchmark::State& state) {
    const int which = int(state.range(0));
    OUTPUT = Output{};
    SHLT = Shlt{};
    setup(which);
    set_quartet_layout();
    // The first cases time the Rys engine; the rotated-axis cases take INTTYP=BEST and its tables;
    // the ERIC cases take INTTYP=ERIC, and their rotated-axis twins INTTYP=ROTAXIS (the same engine
    // as BEST for s, p classes and contracted d classes; BEST gives single-primitive d to Rys); the
    // d cases the INTTYP of their engine.
    INTFIL.inttyp = which >= FIRST_ROT ? (which >= FIRST_ERIC && which < FIRST_ERIC_ROT ? 2 : 0) : 3;
    if (which >= FIRST_ERIC_ROT) INTFIL.inttyp = 1;
    // The mixed cases through INTTYP=BEST, which gives them to the kernels.
    if (mix_case(which)) INTFIL.inttyp = 0;
    if (d_case(which)) INTFIL.inttyp = d_inttyp(which);
    if (which >= FIRST_ROT) {
        ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 0);
        static std::FILE* sink = std::tmpfile();
        set_unit_stream(6, sink);
        eripre();
    }
    const int n = SHLEXC.nangm;
    std::vector<double> g(size_t(n) * n * n * n, 0.0);
    const std::vector<Quad> qs = quadruples(whole_molecule(which));
    int64_t ints = 0;
    for (auto _ : state) {
        for (const Quad& q : qs) {
            shellquart(q.i, q.j, q.k, q.l, g.data());
            ints += count_of(q);
        }
        benchmark::DoNotOptimize(g.data());
    }
    state.counters["integrals/s"] = benchmark::Counter(double(ints), benchmark::Counter::kIsRate);
    state.SetLabel(class_name(which));
}

void BM_libint2(benchmark::State& state) {
    const int which = int(state.range(0));
    setup(which);
    const testing_shells::Mapped m = testing_shells::map_basis();
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    libint2::Engine engine(libint2::Operator::coulomb, maxp, maxl, 0, 1e-12);
    // The mapped shells as libint2's own (coefficients already converted), so that the timed loop
    // is libint2's alone.
    std::vector<libint2::Shell> shells;
    for (const auto& s : m.shells) {
        libint2::svector<libint2::Shell::Contraction> contr;
        for (const auto& c : s.contr)
            contr.push_back({c.l, c.pure, libint2::svector<double>(c.coeff.begin(), c.coeff.end())});
        shells.push_back(libint2::Shell(libint2::svector<double>(s.alpha.begin(), s.alpha.end()), contr, s.O, false));
    }
    // libint2 shells of each korvid shell (an L shell is two).
    std::vector<std::vector<int>> parts(NSHEL.nshell + 1);
    for (size_t s = 0; s < m.shells.size(); ++s) parts[m.korvid_shell[s]].push_back(int(s));
    const std::vector<Quad> qs = quadruples(whole_molecule(which));
    int64_t ints = 0;
    for (auto _ : state) {
        for (const Quad& q : qs) {
            for (int a : parts[q.i])
                for (int b : parts[q.j])
                    for (int c : parts[q.k])
                        for (int d : parts[q.l]) {
                            engine.compute(shells[a], shells[b], shells[c], shells[d]);
                            benchmark::DoNotOptimize(engine.results()[0]);
                        }
            ints += count_of(q);
        }
    }
    state.counters["integrals/s"] = benchmark::Counter(double(ints), benchmark::Counter::kIsRate);
    state.SetLabel(class_name(which));
}

// Which engine INTTYP=BEST takes for every d case, by one quartet through shellquart.
void probe_d_best() {
    for (int c = 0; c < ND; ++c)
        for (int p = 0; p < 3; ++p) {
            const int w = d_which(c, p, D_GENR03);
            OUTPUT = Output{};
            SHLT = Shlt{};
            d_setup(w);
            set_quartet_layout();
            ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 0);
            static std::FILE* sink = std::tmpfile();
            set_unit_stream(6, sink);
            eripre();
            INTFIL.inttyp = 0;
            const int n = SHLEXC.nangm;
            std::vector<double> g(size_t(n) * n * n * n, 0.0);
            const EngineCounts before = ENGINE_COUNTS;
            shellquart(1, 2, 3, 4, g.data());
            const EngineCounts& a = ENGINE_COUNTS;
            D_BEST[4 * c + p] = a.genr03 > before.genr03 ? D_GENR03 : (a.eric > before.eric ? D_ERIC : D_RYS);
        }
}

// The engines of each d case next to libint2 on the same shells.
void register_d_cases() {
    for (int c = 0; c < ND; ++c)
        for (int p = 0; p < 3; ++p) {
            for (int e = D_GENR03; e <= D_RYS; ++e) {
                if (e == D_ERIC && !d_eric_able(c)) continue;
                benchmark::RegisterBenchmark("BM_korvid", BM_korvid)->Arg(d_which(c, p, e))->Unit(benchmark::kMicrosecond);
            }
            benchmark::RegisterBenchmark("BM_libint2", BM_libint2)
                ->Arg(d_which(c, p, D_LIBINT))
                ->Unit(benchmark::kMicrosecond);
        }
}

// Both sides of a class run next to each other, so that a change in the machine's load between
// the two runs distorts the ratio as little as possible.
void register_pairs() {
    for (int w = 0; w <= LAST_CASE; ++w) {
        benchmark::RegisterBenchmark("BM_korvid", BM_korvid)->Arg(w)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_libint2", BM_libint2)->Arg(w)->Unit(benchmark::kMicrosecond);
    }
    for (int w = MIX_BASE; w < MIX_BASE + 2 * ERIC_KERNELS; ++w) {
        if (!mix_class((w - MIX_BASE) / 2)) continue;
        benchmark::RegisterBenchmark("BM_korvid", BM_korvid)->Arg(w)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_libint2", BM_libint2)->Arg(w)->Unit(benchmark::kMicrosecond);
    }
    register_d_cases();
}

// Keeps the rates of both sides to print the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("integrals/s");
            if (it == r.counters.end()) continue;
            // The best of the repetitions stands for the class: on a shared, loaded machine the
            // least disturbed run is the one closest to the code's own speed.
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.benchmark_name();
            const bool ours = name.rfind("BM_korvid", 0) == 0;
            double& best = (ours ? korvid_ : libint_)[r.report_label];
            best = std::max(best, it->second.value);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %16s %16s %10s\n", "class", "korvid int/s", "libint2 int/s", "ratio");
        std::vector<int> cases;
        for (int w = 0; w <= LAST_CASE; ++w) cases.push_back(w);
        for (int w = MIX_BASE; w < MIX_BASE + 2 * ERIC_KERNELS; ++w)
            if (mix_class((w - MIX_BASE) / 2)) cases.push_back(w);
        for (int w : cases) {
            const std::string c = class_name(w);
            if (!korvid_.count(c) || !libint_.count(c)) continue;
            std::printf("%-22s %16.4g %16.4g %10.3f\n", c.c_str(), korvid_[c], libint_[c], korvid_[c] / libint_[c]);
        }
        print_d_table();
    }

    // Per d case: libint2's rate, each engine's ratio to it, and the engine BEST takes.
    void print_d_table() {
        bool any = false;
        for (int c = 0; c < ND; ++c)
            for (int p = 0; p < 3; ++p) {
                const auto li = libint_.find(d_name(d_which(c, p, D_LIBINT)));
                if (li == libint_.end()) continue;
                if (!any)
                    std::printf("\nd classes, korvid/libint2 by engine\n%-9s %-9s %12s %8s %8s %8s %8s  %s\n", "class",
                                "pattern", "libint2/s", "genr03", "eric", "rys", "BEST", "BEST engine");
                any = true;
                double r[3] = {0, 0, 0};
                for (int e = D_GENR03; e <= D_RYS; ++e) {
                    const auto k = korvid_.find(d_name(d_which(c, p, e)));
                    if (k != korvid_.end()) r[e] = k->second / li->second;
                }
                const auto b = D_BEST.find(4 * c + p);
                const int be = b == D_BEST.end() ? -1 : b->second;
                auto cell = [](double v) { return v > 0 ? format_ratio(v) : std::string("-"); };
                std::printf("%-9s %-9s %12.4g %8s %8s %8s %8s  %s\n", DCLASSES[c].name, D_PATTERN[p], li->second,
                            cell(r[0]).c_str(), cell(r[1]).c_str(), cell(r[2]).c_str(),
                            be < 0 ? "-" : cell(r[be]).c_str(), be < 0 ? "-" : D_ENGINE[be]);
            }
    }
    static std::string format_ratio(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.3f", v);
        return b;
    }

  private:
    std::map<std::string, double> korvid_, libint_;
};

}  // namespace
}  // namespace korvid

int main(int argc, char** argv) {
    libint2::initialize();
    // The class kernels take their work space from the pool.
    int64_t words = 100000;
    korvid::setfm(words);
    korvid::probe_d_best();
    korvid::register_pairs();
    benchmark::Initialize(&argc, argv);
    korvid::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    libint2::finalize();
    return 0;
}
