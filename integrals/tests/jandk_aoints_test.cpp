// The stored two-electron run end to end: the AOINTS file decoded byte by byte against the unique
// integral list of libint2 (conversion of normalisation and order in libint_map.h), the Schwarz
// table of record 54, screening, and time-out with restart.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::Mapped;
using Key = std::tuple<int, int, int, int>;
using IntegralMap = std::map<Key, double>;

// Water with a 6-31G(d)-shaped basis (19 functions), shared with the direct-build tests.
using direct_testing::water_631gd;

// Two s-only helium-like centres 25 bohr apart: most quartets fall below any sensible cut-off.
int distant_pair() {
    using testing_shells::build;
    return build({{2, 0, 0, 0}, {2, 0, 0, 25.0}},
                 {{1, 1, {6.36242139, 1.158923, 0.31364979}, {0.15432897, 0.53532814, 0.44463454}, {}},
                  {1, 0, {0.9, 0.2}, {0.4, 0.7}, {0.5, 0.6}},
                  {2, 1, {6.36242139, 1.158923, 0.31364979}, {0.15432897, 0.53532814, 0.44463454}, {}},
                  {2, 0, {0.9, 0.2}, {0.4, 0.7}, {0.5, 0.6}}});
}

using testing_shells::libint_full;

// The unique list as the file must hold it: I >= J, K >= L, (IJ) >= (KL), |v| >= cutoff, with
// the halvings for I = J, K = L and IJ = KL.
IntegralMap unique_list(const std::vector<double>& full, int nbf, double cutoff) {
    IntegralMap out;
    for (int i = 1; i <= nbf; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    double v = full[((size_t(i - 1) * nbf + j - 1) * nbf + k - 1) * nbf + l - 1];
                    if (std::fabs(v) < cutoff) continue;
                    if (i == j) v *= 0.5;
                    if (k == l) v *= 0.5;
                    if (i == k && j == l) v *= 0.5;
                    out[{i, j, k, l}] = v;
                }
    return out;
}

// A decoded file: the records' counts and the entries, read straight from the bytes (8-byte
// length before and after each record).
struct Decoded {
    std::vector<int32_t> counts;
    std::vector<std::pair<Key, double>> entries;
    bool layout_ok = true;
};

Decoded decode(const std::string& path, int labsiz, int64_t nintmx) {
    Decoded d;
    std::ifstream f(path, std::ios::binary);
    const int64_t expect = 4 + 4 * labsiz * nintmx + 8 * nintmx;
    for (;;) {
        int64_t len = 0;
        if (!f.read(reinterpret_cast<char*>(&len), 8)) break;
        if (len != expect) d.layout_ok = false;
        std::vector<char> rec(static_cast<size_t>(len));
        f.read(rec.data(), len);
        int64_t tail = 0;
        f.read(reinterpret_cast<char*>(&tail), 8);
        if (tail != len) d.layout_ok = false;
        int32_t count;
        std::memcpy(&count, rec.data(), 4);
        d.counts.push_back(count);
        const int n = std::abs(count);
        const char* lab = rec.data() + 4;
        const char* val = lab + 4 * labsiz * nintmx;
        for (int e = 0; e < n; ++e) {
            double v;
            std::memcpy(&v, val + 8 * e, 8);
            Key k;
            if (labsiz == 1) {
                uint32_t w;
                std::memcpy(&w, lab + 4 * e, 4);
                k = {int(w >> 24), int((w >> 16) & 255), int((w >> 8) & 255), int(w & 255)};
            } else {
                uint32_t w1, w2;
                std::memcpy(&w1, lab + 8 * e, 4);
                std::memcpy(&w2, lab + 8 * e + 4, 4);
                k = {int(w1 >> 16), int(w1 & 65535), int(w2 >> 16), int(w2 & 65535)};
            }
            d.entries.push_back({k, v});
        }
        if (count <= 0) break;
    }
    return d;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Integer printed after `label` on its line of the output (-1 when absent).
long long printed_after(const std::string& text, const std::string& label) {
    const size_t p = text.find(label);
    if (p == std::string::npos) return -1;
    return std::stoll(text.substr(p + label.size(), 24));
}

class StoredRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        dir_ = scratch_.path();
        aoints_ = dir_ + "/aoints";
        ::setenv("DICTNRY", (dir_ + "/dict").c_str(), 1);
        ::setenv("AOINTS", aoints_.c_str(), 1);
        ENDPAUSE = 0;
        OUTPUT = Output{};
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        PAR = Par{};
        RESTAR = Restar{};
        RESTAR.timlim = 1e9;
        SHLT = Shlt{};
        INTFIL = Intfil{};
        INTFIL.inttyp = 3;
        PKFIL = Pkfil{};
        INT2IC = Int2ic{};
        INTOPT = Intopt{};
        ORDOPT = Ordopt{};
        SYMTRY.nt = 1;
        int64_t words = 0;
        setfm(words);
        openda(0);
        out_path_ = dir_ + "/out";
        out_ = std::fopen(out_path_.c_str(), "w+");
        set_unit_stream(6, out_);
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        std::fclose(out_);
        seqclo(IOFILE.is, "DELETE");
        closda("DELETE");
        int64_t hw = 0;
        bigfm(hw);
    }
    void set_labels(int labsiz, int nintmx) {
        PCKLAB.labsiz = labsiz;
        FILELINKS.labsiz = labsiz;
        INTFIL.nintmx = nintmx;
    }
    void open_file() { seqopn(IOFILE.is, "AOINTS", "UNKNOWN", false, "UNFORMATTED"); }
    // Closes the file (keeping it) so that every record is on disk, and decodes it.
    Decoded closed_file(int labsiz, int64_t nintmx) {
        seqclo(IOFILE.is, "KEEP");
        return decode(aoints_, labsiz, nintmx);
    }
    std::string output() {
        std::fflush(out_);
        return slurp(out_path_);
    }
    // Checks a decoded file against the reference entry by entry; returns the entry count.
    void expect_matches(const Decoded& d, const IntegralMap& ref, double tol = 1e-12) {
        IntegralMap got;
        for (const auto& [k, v] : d.entries) {
            EXPECT_TRUE(got.emplace(k, v).second) << "label stored twice";
        }
        EXPECT_EQ(got.size(), ref.size());
        for (const auto& [k, v] : ref) {
            auto it = got.find(k);
            if (it == got.end()) {
                ADD_FAILURE() << "missing " << std::get<0>(k) << " " << std::get<1>(k) << " " << std::get<2>(k) << " "
                              << std::get<3>(k) << " value " << v;
                continue;
            }
            EXPECT_NEAR(it->second, v, tol * std::max(1.0, std::fabs(v)));
        }
    }
    testing_util::ScratchDir scratch_{"korvid_jandk_"};
    std::string dir_, aoints_, out_path_;
    std::FILE* out_ = nullptr;
};

struct RunCase {
    const char* name;
    int (*basis)();
    int labsiz;
    int nintmx;
    int schwrz;
    int icut;
};

// Water STO-3G and 6-31G(d) shapes, the awkward basis (up to h, L shells, long contractions),
// short records so that several are written, both label sizes, Schwarz on and off.
TEST_F(StoredRun, FileHoldsTheUniqueIntegralList) {
    const RunCase cases[] = {
        {"water sto-3g", testing_shells::water_sto3g, 1, 15000, 0, 9},
        {"water sto-3g short records", testing_shells::water_sto3g, 2, 37, 1, 9},
        {"water sto-3g, last quartet fills the record", testing_shells::water_sto3g, 1, 228, 0, 9},
        {"water 6-31g(d)", water_631gd, 1, 500, 0, 9},
        {"water 6-31g(d) schwarz", water_631gd, 2, 15000, 1, 9},
        {"water 6-31g(d) coarse cut", water_631gd, 1, 1000, 1, 4},
    };
    // INTTYP=RYSQUAD, and BEST with its s, p, L quartets from the rotated-axis engine.
    for (int inttyp : {3, 0})
    for (const RunCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (inttyp == 0 ? ", INTTYP=BEST" : ", INTTYP=RYSQUAD"));
        INTFIL.inttyp = inttyp;
        // Record 54 changes length with the basis: a new molecule gets a new dictionary.
        closda("DELETE");
        openda(0);
        const int nbf = c.basis();
        set_labels(c.labsiz, c.nintmx);
        INTOPT.schwrz = c.schwrz;
        OUTPUT.icut = c.icut;
        open_file();
        const int64_t before = valfm();
        jandk();
        EXPECT_EQ(valfm(), before) << "work space not returned";
        const IntegralMap ref = unique_list(libint_full(nbf), nbf, std::pow(10.0, -c.icut));
        const Decoded d = closed_file(c.labsiz, c.nintmx);
        EXPECT_TRUE(d.layout_ok);
        ASSERT_FALSE(d.counts.empty());
        // Full records before the last, whose count is minus the rest.
        for (size_t r = 0; r + 1 < d.counts.size(); ++r) EXPECT_EQ(d.counts[r], c.nintmx);
        EXPECT_LE(d.counts.back(), 0);
        // The rotated-axis engine drops primitive quartets below the cut-off times 1e-4.
        expect_matches(d, ref, inttyp == 0 ? std::max(1e-12, std::pow(10.0, -c.icut) * 1e-4) : 1e-12);
        const std::string text = output();
        EXPECT_EQ(printed_after(text, "TOTAL NUMBER OF NONZERO TWO-ELECTRON INTEGRALS ="), (long long)ref.size());
        EXPECT_EQ(RESTAR.nrec, int(d.counts.size()));
        std::remove(aoints_.c_str());
        std::freopen(out_path_.c_str(), "w+", out_);
    }
}

// Record 54: the square root of the largest (ab|ab) of each shell pair, by Rys quadrature and by
// the rotated-axis engine for the s, p, L pairs.
TEST_F(StoredRun, SchwarzTableIsTheLargestDiagonalExchangeIntegral) {
    for (int inttyp : {3, 0})
    for (int (*basis)() : {water_631gd, testing_shells::water_sto3g}) {
        SCOPED_TRACE(inttyp);
        INTFIL.inttyp = inttyp;
        closda("DELETE");
        openda(0);
        const int nbf = basis();
        set_labels(2, 15000);
        INTOPT.schwrz = 1;
        open_file();
        jandk();
        const std::vector<double> full = libint_full(nbf);
        const int nsh = NSHEL.nshell;
        std::vector<double> table(size_t(nsh) * (nsh + 1) / 2);
        daread(IOFILE.idaf, IOFILE.dir(), table.data(), int64_t(table.size()), 54, 0);
        for (int i = 1; i <= nsh; ++i)
            for (int j = 1; j <= i; ++j) {
                double vmax = 0;
                for (int a = NSHEL.kloc[i]; a < NSHEL.kloc[i] + NSHEL.kmax[i] - NSHEL.kmin[i] + 1; ++a)
                    for (int b = NSHEL.kloc[j]; b < NSHEL.kloc[j] + NSHEL.kmax[j] - NSHEL.kmin[j] + 1; ++b)
                        vmax = std::max(vmax, full[((size_t(a - 1) * nbf + b - 1) * nbf + a - 1) * nbf + b - 1]);
                EXPECT_NEAR(table[size_t(i) * (i - 1) / 2 + j - 1], std::sqrt(vmax), 1e-12) << i << " " << j;
            }
        std::remove(aoints_.c_str());
    }
}

// Far-apart centres: the Schwarz test skips blocks, and the file still holds every integral above
// the cut-off.
TEST_F(StoredRun, SchwarzSkipsBlocksButKeepsEveryIntegralAboveTheCut) {
    const int nbf = distant_pair();
    set_labels(1, 15000);
    INTOPT.schwrz = 1;
    OUTPUT.icut = 6;
    open_file();
    jandk();
    EXPECT_GT(printed_after(output(), "SCHWARZ INEQUALITY TEST SKIPPED"), 0);
    expect_matches(closed_file(1, 15000), unique_list(libint_full(nbf), nbf, 1e-6));
}

// Four hydrogen atoms on a square, two s shells each.
int square_h4() {
    std::vector<testing_shells::ShellSpec> sh;
    for (int a = 1; a <= 4; ++a) {
        sh.push_back({a, 1, {3.42525091, 0.62391373, 0.16885540}, {0.15432897, 0.53532814, 0.44463454}, {}});
        sh.push_back({a, 1, {0.3}, {1.0}, {}});
    }
    return testing_shells::build({{1, 1.4, 1.4, 0}, {1, -1.4, 1.4, 0}, {1, -1.4, -1.4, 0}, {1, 1.4, -1.4, 0}}, sh);
}

// With symmetry the file holds only the symmetry-unique quadruples, each carrying its degeneracy
// factor, and quartet types equivalent by symmetry are merged. For a density invariant under the
// group (diagonal, equal on equivalent atoms) the Coulomb- and exchange-type sums over the
// skeleton equal the full sums.
TEST_F(StoredRun, SymmetrySkeletonCarriesTheDegeneracyFactors) {
    struct SymCase {
        const char* name;
        int (*basis)();
        std::vector<std::vector<int>> atom_images;  // per operation, the image of atoms 1..nat
    };
    // Water in the yz plane: identity, C2(z), mirror xz, mirror yz. The square: the rotations by
    // 0, 90, 180 and 270 degrees about z.
    const std::vector<std::vector<int>> c2v = {{1, 2, 3}, {1, 3, 2}, {1, 3, 2}, {1, 2, 3}};
    const std::vector<std::vector<int>> c4 = {{1, 2, 3, 4}, {2, 3, 4, 1}, {3, 4, 1, 2}, {4, 1, 2, 3}};
    const SymCase cases[] = {{"water sto-3g, C2v", testing_shells::water_sto3g, c2v},
                             {"water 6-31g(d), C2v", water_631gd, c2v},
                             {"square H4, C4", square_h4, c4}};
    for (const SymCase& c : cases) {
        SCOPED_TRACE(c.name);
        closda("DELETE");
        openda(0);
        const int nbf = c.basis();
        SYMTRY.nt = int(c.atom_images.size());
        // Shell sh is the p-th shell of its atom; its image is the p-th shell of the image atom.
        std::vector<std::vector<int>> on_atom(INFOA.nat + 1);
        for (int sh = 1; sh <= NSHEL.nshell; ++sh) on_atom[NSHEL.katom[sh]].push_back(sh);
        for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
            const int a = NSHEL.katom[sh];
            const size_t p = std::find(on_atom[a].begin(), on_atom[a].end(), sh) - on_atom[a].begin();
            for (int op = 1; op <= SYMTRY.nt; ++op)
                SYMSHL.mapshl[sh][op] = on_atom[c.atom_images[op - 1][a - 1]][p];
        }
        // An invariant density: a diagonal weight by the shell's position on its atom and the
        // atom's orbit (its smallest image), plus, between s functions, a coupling that depends
        // only on those weights and the distance of the centres (s functions map onto s functions
        // of the image atoms without a sign). Off-diagonal terms reach the all-distinct quadruples.
        std::vector<double> d(nbf + 1), w(nbf + 1);
        std::vector<int> centre(nbf + 1);
        std::vector<char> is_s(nbf + 1, 0);
        for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
            const int a = NSHEL.katom[sh];
            int orbit = a;
            for (const auto& img : c.atom_images) orbit = std::min(orbit, img[a - 1]);
            const int p = int(std::find(on_atom[a].begin(), on_atom[a].end(), sh) - on_atom[a].begin());
            for (int f = 0; f <= NSHEL.kmax[sh] - NSHEL.kmin[sh]; ++f) {
                const int i = NSHEL.kloc[sh] + f;
                d[i] = 0.3 + 0.17 * orbit + 0.11 * p + 0.05 * f;
                w[i] = 0.2 + 0.13 * orbit + 0.07 * p;
                centre[i] = a;
                is_s[i] = NSHEL.kmin[sh] + f == 1;
            }
        }
        auto D = [&](int i, int j) {
            double v = i == j ? d[i] : 0.0;
            if (is_s[i] && is_s[j]) {
                double r2 = 0;
                for (int x = 0; x < 3; ++x) {
                    const double dx = INFOA.c[centre[i]][x] - INFOA.c[centre[j]][x];
                    r2 += dx * dx;
                }
                v += w[i] * w[j] * std::exp(-0.05 * r2);
            }
            return v;
        };
        set_labels(1, 15000);
        open_file();
        jandk();
        const Decoded dec = closed_file(1, 15000);
        double jsum = 0, ksum = 0;
        for (const auto& [key, v] : dec.entries) {
            auto [i, j, k, l] = key;
            std::vector<Key> perms = {{i, j, k, l}, {j, i, k, l}, {i, j, l, k}, {j, i, l, k},
                                      {k, l, i, j}, {l, k, i, j}, {k, l, j, i}, {l, k, j, i}};
            std::sort(perms.begin(), perms.end());
            perms.erase(std::unique(perms.begin(), perms.end()), perms.end());
            const double full = v * 8.0 / double(perms.size());
            for (auto [p, q, r, t] : perms) {
                jsum += full * D(p, q) * D(r, t);
                ksum += full * D(p, r) * D(q, t);
            }
        }
        const std::vector<double> ref = libint_full(nbf);
        double jref = 0, kref = 0;
        for (int i = 1; i <= nbf; ++i)
            for (int j = 1; j <= nbf; ++j)
                for (int k = 1; k <= nbf; ++k)
                    for (int l = 1; l <= nbf; ++l) {
                        const double v = ref[((size_t(i - 1) * nbf + j - 1) * nbf + k - 1) * nbf + l - 1];
                        jref += v * D(i, j) * D(k, l);
                        kref += v * D(i, k) * D(j, l);
                    }
        EXPECT_NEAR(jsum, jref, 1e-9 * std::fabs(jref));
        EXPECT_NEAR(ksum, kref, 1e-9 * std::fabs(kref));
        // Fewer entries than the whole list: the images were not stored.
        EXPECT_LT(dec.entries.size(), unique_list(ref, nbf, 1e-9).size());
        SYMTRY.nt = 1;
        std::remove(aoints_.c_str());
    }
}

// The in-memory store takes the first NINTIC integrals; the rest go to disk. A store filled
// exactly leaves one record with count 0.
TEST_F(StoredRun, InMemoryStoreHoldsTheFirstIntegrals) {
    const int nbf = testing_shells::water_sto3g();
    const IntegralMap ref = unique_list(libint_full(nbf), nbf, 1e-9);
    const int64_t total = int64_t(ref.size());
    for (int64_t nintic : {int64_t(100), total}) {
        SCOPED_TRACE(nintic);
        closda("DELETE");
        openda(0);
        set_labels(2, 50);
        INT2IC = Int2ic{};
        INT2IC.nintic = nintic;
        FILELINKS.nintic = nintic;
        int2eic(0);
        open_file();
        jandk();
        const Decoded disk = closed_file(2, 50);
        Decoded all = disk;
        for (int64_t s = 0; s < nintic; ++s) {
            const uint32_t w1 = uint32_t(INT2IC.labels[2 * s]), w2 = uint32_t(INT2IC.labels[2 * s + 1]);
            all.entries.push_back({{int(w1 >> 16), int(w1 & 65535), int(w2 >> 16), int(w2 & 65535)}, INT2IC.values[s]});
        }
        EXPECT_EQ(INT2IC.inmem, nintic);
        expect_matches(all, ref);
        const std::string text = output();
        if (nintic == total) {
            EXPECT_EQ(disk.counts, std::vector<int32_t>{0});
            EXPECT_NE(text.find("ALL INTEGRALS FITTED INTO MEMORY (100.0% OF BUFFER USED)!"), std::string::npos) << text;
        } else {
            EXPECT_EQ(int64_t(disk.entries.size()), total - nintic);
            EXPECT_NE(text.find(" INTEGRALS STORED IN MEMORY("), std::string::npos) << text;
        }
        int2eic(1);
        INT2IC = Int2ic{};
        FILELINKS.nintic = 0;
        std::remove(aoints_.c_str());
        std::freopen(out_path_.c_str(), "w+", out_);
    }
}

// Each reading of the clock is one second later than the one before.
int64_t TICKS = 0;
ClockReading ticking_clock() {
    ++TICKS;
    return {double(TICKS), double(TICKS)};
}

// A time limit reached in the loop stops with the message and the restart position; resuming
// from the printed position rewrites the partly filled record and ends with the same file as
// an uninterrupted run.
TEST_F(StoredRun, TimeOutThenRestartReproducesTheFile) {
    water_631gd();
    const int nintmx = 64;
    set_labels(1, nintmx);
    open_file();
    jandk();
    const Decoded whole = closed_file(1, nintmx);
    std::remove(aoints_.c_str());

    std::freopen(out_path_.c_str(), "w+", out_);
    RESTAR = Restar{};
    RESTAR.timlim = 4;  // reached at the start of the fifth shell
    open_file();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        TICKS = 0;
        set_clock_source(ticking_clock);
        jandk();
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 911 & 0xff);  // the status 911 as the parent sees it
    const std::string text = output();
    EXPECT_NE(text.find("*** THIS JOB HAS EXHAUSTED ITS CPU TIME ***"), std::string::npos);
    EXPECT_NE(text.find("(WHILE COMPUTING 2E- INTEGRALS)"), std::string::npos);
    EXPECT_NE(text.find("TIME LIMIT HAS EXPIRED.  THIS JOB MUST BE RESTARTED."), std::string::npos);
    const size_t p = text.find("NREC=");
    ASSERT_NE(p, std::string::npos);
    int nrec = 0, intloc = 0, ist = 0, jst = 0, kst = 0, lst = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + p, "NREC=%d INTLOC=%d IST,JST,KST,LST=%d%d%d%d", &nrec, &intloc, &ist, &jst,
                          &kst, &lst),
              6);
    EXPECT_GT(ist, 1);
    EXPECT_EQ(jst, 1);
    const Decoded partial = closed_file(1, nintmx);
    ASSERT_EQ(int(partial.counts.size()), nrec);
    EXPECT_EQ(partial.counts.back(), intloc - 1);
    ASSERT_GT(nrec, 1);

    open_file();
    RESTAR = Restar{};
    RESTAR.timlim = 1e9;
    RESTAR.irest = 1, RESTAR.nrec = nrec, RESTAR.intloc = intloc;
    RESTAR.ist = ist, RESTAR.jst = jst, RESTAR.kst = kst, RESTAR.lst = lst;
    jandk();
    const Decoded resumed = closed_file(1, nintmx);
    EXPECT_EQ(resumed.counts, whole.counts);
    ASSERT_EQ(resumed.entries.size(), whole.entries.size());
    for (size_t e = 0; e < whole.entries.size(); ++e) {
        EXPECT_EQ(resumed.entries[e].first, whole.entries[e].first);
        EXPECT_EQ(resumed.entries[e].second, whole.entries[e].second);
    }
    EXPECT_EQ(RESTAR.irest, 0);
    EXPECT_EQ(RESTAR.ist, 1);
}

// A time-out at the first shell leaves the position at the start.
TEST_F(StoredRun, TimeOutAtTheFirstShellRestartsFromTheStart) {
    testing_shells::water_sto3g();
    set_labels(1, 15000);
    RESTAR.timlim = 0;
    open_file();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        set_clock_source(nullptr);  // the child's CPU clock starts again at the fork
        jandk();
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 911 & 0xff);  // the status 911 as the parent sees it
    const std::string text = output();
    EXPECT_NE(text.find("IST,JST,KST,LST=     1     1     1     1"), std::string::npos) << text;
}

}  // namespace
}  // namespace korvid
