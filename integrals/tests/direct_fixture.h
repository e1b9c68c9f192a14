// Test support for the direct Fock builds and the integral-file comparisons: a water molecule with
// a 6-31G(d)-shaped basis, a run environment (dictionary and integral files in a temporary
// directory, options at their defaults) and a decoder of integral files.
#pragma once
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid::direct_testing {

// Water, 6-31G(d) exponents and coefficients: a six-term core s, two L shells and a Cartesian d
// shell on oxygen, two s shells on each hydrogen. Geometry in bohr. 19 functions.
inline int water_631gd() {
    using testing_shells::build;
    const std::vector<double> h1 = {18.731137, 2.8253937, 0.6401217};
    const std::vector<double> h1c = {0.0334946, 0.23472695, 0.81375733};
    std::vector<testing_shells::ShellSpec> sh = {
        {1, 1, {5484.6717, 825.23495, 188.04696, 52.9645, 16.89757, 5.7996353},
         {0.0018311, 0.0139501, 0.0684451, 0.2327143, 0.470193, 0.3585209}, {}},
        {1, 0, {15.539616, 3.5999336, 1.0137618}, {-0.1107775, -0.1480263, 1.130767}, {0.0708743, 0.3397528, 0.7271586}},
        {1, 0, {0.2700058}, {1.0}, {1.0}},
        {1, 3, {0.8}, {1.0}, {}},
        {2, 1, h1, h1c, {}},
        {2, 1, {0.1612778}, {1.0}, {}},
        {3, 1, h1, h1c, {}},
        {3, 1, {0.1612778}, {1.0}, {}}};
    return build({{8, 0.0, 0.0, 0.2217}, {1, 0.0, 1.4309, -0.8867}, {1, 0.0, -1.4309, -0.8867}}, sh);
}

// A chain of `nwater` such water molecules 5 bohr apart along x (for the larger parallel cases).
inline int water_chain(int nwater) {
    using testing_shells::build;
    const std::vector<double> h1 = {18.731137, 2.8253937, 0.6401217};
    const std::vector<double> h1c = {0.0334946, 0.23472695, 0.81375733};
    std::vector<testing_shells::Atom> atoms;
    std::vector<testing_shells::ShellSpec> sh;
    for (int w = 0; w < nwater; ++w) {
        const double x = 5.0 * w;
        atoms.push_back({8, x, 0.0, 0.2217});
        atoms.push_back({1, x, 1.4309, -0.8867});
        atoms.push_back({1, x, -1.4309, -0.8867});
        const int o = 3 * w + 1;
        sh.push_back({o, 1, {5484.6717, 825.23495, 188.04696, 52.9645, 16.89757, 5.7996353},
                      {0.0018311, 0.0139501, 0.0684451, 0.2327143, 0.470193, 0.3585209}, {}});
        sh.push_back({o, 0, {15.539616, 3.5999336, 1.0137618}, {-0.1107775, -0.1480263, 1.130767},
                      {0.0708743, 0.3397528, 0.7271586}});
        sh.push_back({o, 0, {0.2700058}, {1.0}, {1.0}});
        sh.push_back({o, 3, {0.8}, {1.0}, {}});
        for (int h = 1; h <= 2; ++h) {
            sh.push_back({o + h, 1, h1, h1c, {}});
            sh.push_back({o + h, 1, {0.1612778}, {1.0}, {}});
        }
    }
    return build(atoms, sh);
}

// Random symmetric packed matrix (the density of the tests), diagonal made dominant and positive.
inline std::vector<double> random_packed(int n, unsigned seed, double scale = 0.3) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> d(size_t(n) * (n + 1) / 2);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) d[size_t(i) * (i - 1) / 2 + j - 1] = i == j ? 1.0 + 0.5 * u(rng) : scale * u(rng);
    return d;
}

// Options and records as a fresh run leaves them; dictionary in `dir`, AOINTS at `aoints`.
inline void reset_run(const std::string& dir, const std::string& aoints) {
    ::setenv("DICTNRY", (dir + "/dict").c_str(), 1);
    ::setenv("AOINTS", aoints.c_str(), 1);
    ENDPAUSE = 0;
    OUTPUT = Output{};
    OUTPUT.nprint = -5;
    RUNOPT = Runopt{};
    WFNOPT = Wfnopt{};
    RESTAR = Restar{};
    RESTAR.timlim = 1e9;
    SHLT = Shlt{};
    INTFIL = Intfil{};
    INTFIL.inttyp = 3;
    PKFIL = Pkfil{};
    INT2IC = Int2ic{};
    INTOPT = Intopt{};
    ORDOPT = Ordopt{};
    PCKLAB.labsiz = 1;
    FILELINKS.labsiz = 1;
    SYMTRY.nt = 1;
}

using Key = std::tuple<int, int, int, int>;

// Entries of an integral file read straight from its bytes (8-byte record lengths around each
// record); pk: pair labels (ij, kl, 0, 0) and, with two values, K in the second block.
struct FileEntries {
    std::vector<int32_t> counts;
    std::vector<std::pair<Key, double>> entries;
    std::vector<double> kvalues;
};

inline FileEntries read_integral_file(const std::string& path, int labsiz, int64_t nintmx, bool pk = false,
                                      bool two_values = false) {
    FileEntries d;
    std::ifstream f(path, std::ios::binary);
    for (;;) {
        int64_t len = 0;
        if (!f.read(reinterpret_cast<char*>(&len), 8)) break;
        std::vector<char> rec(static_cast<size_t>(len));
        f.read(rec.data(), len);
        int64_t tail = 0;
        f.read(reinterpret_cast<char*>(&tail), 8);
        int32_t count;
        std::memcpy(&count, rec.data(), 4);
        d.counts.push_back(count);
        const int n = std::abs(count);
        const char* lab = rec.data() + 4;
        const char* val = lab + 4 * labsiz * nintmx;
        for (int e = 0; e < n; ++e) {
            double v;
            std::memcpy(&v, val + 8 * e, 8);
            if (two_values) {
                double k;
                std::memcpy(&k, val + 8 * nintmx + 8 * e, 8);
                d.kvalues.push_back(k);
            }
            Key key;
            if (labsiz == 1) {
                uint32_t w;
                std::memcpy(&w, lab + 4 * e, 4);
                key = pk ? Key{int(w >> 16), int(w & 65535), 0, 0}
                         : Key{int(w >> 24), int((w >> 16) & 255), int((w >> 8) & 255), int(w & 255)};
            } else {
                uint32_t w1, w2;
                std::memcpy(&w1, lab + 8 * e, 4);
                std::memcpy(&w2, lab + 8 * e + 4, 4);
                key = pk ? Key{int(w1), int(w2), 0, 0} : Key{int(w1 >> 16), int(w1 & 65535), int(w2 >> 16), int(w2 & 65535)};
            }
            d.entries.push_back({key, v});
        }
        if (count <= 0) break;
    }
    return d;
}

}  // namespace korvid::direct_testing
