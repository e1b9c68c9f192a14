// DIIS of the response solvers: on a linear fixed-point iteration it must reach the exact solution
// far sooner than the plain iteration, for one vector and for an alpha and beta pair; the history
// it extrapolates from is what stands on the DASORT work file, which lives until it is closed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpdiis.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

// x = M x + b with a contraction M (spectral radius about 0.9): plain iteration needs ~200 steps
// for 1e-10. b is small enough that the first error is below the start threshold.
struct Fixed {
    int n = 6;
    std::vector<double> m, b, exact;
    Fixed() {
        m.assign(size_t(n) * n, 0.0);
        b.assign(size_t(n), 0.0);
        for (int i = 0; i < n; ++i) {
            b[size_t(i)] = 0.01 * (1.0 + 0.3 * i);
            for (int j = 0; j < n; ++j) m[size_t(i) * n + j] = (i == j ? 0.8 : 0.02 * (1 + ((i + 2 * j) % 3)));
        }
        // Exact solution of (I - M) x = b by Gaussian elimination.
        std::vector<double> a(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[size_t(i) * n + j] = (i == j ? 1.0 : 0.0) - m[size_t(i) * n + j];
        exact = b;
        for (int k = 0; k < n; ++k)
            for (int i = k + 1; i < n; ++i) {
                const double f = a[size_t(i) * n + k] / a[size_t(k) * n + k];
                for (int j = k; j < n; ++j) a[size_t(i) * n + j] -= f * a[size_t(k) * n + j];
                exact[size_t(i)] -= f * exact[size_t(k)];
            }
        for (int i = n - 1; i >= 0; --i) {
            for (int j = i + 1; j < n; ++j) exact[size_t(i)] -= a[size_t(i) * n + j] * exact[size_t(j)];
            exact[size_t(i)] /= a[size_t(i) * n + i];
        }
    }
    std::vector<double> step(const std::vector<double>& x) const {
        std::vector<double> y(b);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) y[size_t(i)] += m[size_t(i) * n + j] * x[size_t(j)];
        return y;
    }
};

class CpDiis : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        PAR = Par{};
        path_ = dir_ + "/dasort";
        setenv("DASORT", path_.c_str(), 1);
        out_ = dir_ + "/out";
        log_ = std::fopen(out_.c_str(), "w");
        set_unit_stream(6, log_);
        IOFILE.iw = 6;
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        std::fclose(log_);
    }
    bool file_exists() const {
        struct stat st;
        return stat(path_.c_str(), &st) == 0;
    }
    // Physical record r (from 1, 2048 words each) of the work file, its first k words.
    std::vector<double> physical(int r, int k) const {
        std::vector<double> v(size_t(k), 0.0);
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        if (f == nullptr) return {};
        std::fseek(f, long(r - 1) * 2048 * 8, SEEK_SET);
        const size_t got = std::fread(v.data(), 8, size_t(k), f);
        std::fclose(f);
        if (got != size_t(k)) return {};
        return v;
    }
    void overwrite(int r, const std::vector<double>& v) const {
        std::FILE* f = std::fopen(path_.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, long(r - 1) * 2048 * 8, SEEK_SET);
        ASSERT_EQ(std::fwrite(v.data(), 8, v.size(), f), v.size());
        std::fclose(f);
    }
    testing_util::ScratchDir scratch_{"cpdiis"};
    std::string dir_, path_, out_;
    std::FILE* log_ = nullptr;
};

TEST_F(CpDiis, ReachesTheFixedPointQuickly) {
    const Fixed f;
    CpDiisSet s;
    s.reset(10, f.n, 1);
    const int32_t skip[1] = {0};
    std::vector<double> x(size_t(f.n), 0.0);
    int it = 0;
    double dev = 1;
    for (it = 1; it <= 40 && dev > 1e-12; ++it) {
        std::vector<double> y = f.step(x), e(size_t(f.n));
        for (int i = 0; i < f.n; ++i) e[size_t(i)] = y[size_t(i)] - x[size_t(i)];
        cpdiis(s, y.data(), e.data(), skip, false);
        x = y;
        dev = 0;
        for (int i = 0; i < f.n; ++i) dev = std::max(dev, std::fabs(x[size_t(i)] - f.exact[size_t(i)]));
    }
    cpdiis_close(s);
    EXPECT_LT(dev, 1e-12);
    EXPECT_LE(it, 15);
}

// The beta problem is the alpha one with half the inhomogeneity, so every beta vector is half the
// alpha vector as long as both are combined with the same coefficients.
TEST_F(CpDiis, AlphaAndBetaPairExtrapolateTogether) {
    const Fixed f;
    CpDiisSet s;
    s.reset(8, f.n, 1, 2);
    const int32_t skip[1] = {0};
    std::vector<double> xa(size_t(f.n), 0.0), xb(size_t(f.n), 0.0);
    double dev = 1;
    int it = 0;
    for (it = 1; it <= 40 && dev > 1e-12; ++it) {
        std::vector<double> ya = f.step(xa), yb = f.step(xb), e(size_t(f.n));
        for (int i = 0; i < f.n; ++i) yb[size_t(i)] -= 0.5 * f.b[size_t(i)];
        // One error vector for both, as the UHF solver forms it from the summed responses.
        for (int i = 0; i < f.n; ++i) e[size_t(i)] = (ya[size_t(i)] - xa[size_t(i)]) + (yb[size_t(i)] - xb[size_t(i)]);
        cdiisu(s, ya.data(), yb.data(), e.data(), skip, false);
        xa = ya, xb = yb;
        dev = 0;
        for (int i = 0; i < f.n; ++i)
            dev = std::max({dev, std::fabs(xa[size_t(i)] - f.exact[size_t(i)]),
                            std::fabs(xb[size_t(i)] - 0.5 * f.exact[size_t(i)])});
    }
    cpdiis_close(s);
    EXPECT_LT(dev, 1e-12);
    EXPECT_LE(it, 15);
}

TEST_F(CpDiis, NoExtrapolationWhileTheErrorIsAboveTheStartThreshold) {
    struct Case {
        int nvec;
        double err;
    };
    const Case cases[] = {{1, 10.0}, {1, 0.0500001}, {2, 10.0}, {2, 0.0500001}};
    const int32_t skip[1] = {0};
    for (const Case& c : cases) {
        SCOPED_TRACE("pair " + std::to_string(c.nvec == 2) + " error " + std::to_string(c.err));
        CpDiisSet s;
        s.reset(4, 3, 1, c.nvec);
        std::vector<double> x = {1, 2, 3}, xb = {4, 5, 6}, e = {0, -c.err, 0};
        const double emax = c.nvec == 2 ? cdiisu(s, x.data(), xb.data(), e.data(), skip, false)
                                        : cpdiis(s, x.data(), e.data(), skip, false);
        EXPECT_EQ(emax, c.err);
        EXPECT_EQ(s.counter, 1);
        EXPECT_EQ(x, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(xb, (std::vector<double>{4, 5, 6}));
        cpdiis_close(s);
    }
}

// The first step opens the file and writes its vectors there (trial, second trial, error, each in
// a logical record of its own); the extrapolation of the next step takes the older vectors from
// the file, so a vector changed on the file is what comes back; closing deletes the file, and a
// new solve starts on a fresh one.
TEST_F(CpDiis, HistoryLivesOnTheWorkFileUntilClosed) {
    struct Case {
        int nvec;
        int nslot;
    };
    const Case cases[] = {{1, 4}, {2, 4}, {2, 3}};
    const int32_t skip[1] = {0};
    for (const Case& c : cases) {
        SCOPED_TRACE("vectors " + std::to_string(c.nvec) + " slots " + std::to_string(c.nslot));
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            CpDiisSet s;
            s.reset(c.nslot, 3, 1, c.nvec);
            EXPECT_FALSE(file_exists()) << "no file before the first step";
            // Errors (f,0,0) and (0,f,0): equal weights for the two steps.
            const double f = run == 0 ? 0.01 : 0.02;
            std::vector<double> a1 = {1.0 + run, 0.0, 2.0}, b1 = {7.0, 8.0, 9.0}, e1 = {f, 0.0, 0.0};
            std::vector<double> a2 = {3.0, 4.0 - run, 0.0}, b2 = {1.0, 1.0, 1.0}, e2 = {0.0, f, 0.0};
            const std::vector<double> a1in = a1, b1in = b1;
            auto take = [&](std::vector<double>& a, std::vector<double>& b, const std::vector<double>& e) {
                if (c.nvec == 2) cdiisu(s, a.data(), b.data(), e.data(), skip, false);
                else cpdiis(s, a.data(), e.data(), skip, false);
            };
            take(a1, b1, e1);
            ASSERT_TRUE(file_exists()) << "the first step opens the file";
            EXPECT_EQ(physical(1, 3), a1in);
            if (c.nvec == 2) {
                EXPECT_EQ(physical(2, 3), b1in);
            }
            EXPECT_EQ(physical(c.nvec + 1, 3), e1);
            // The history on the file, not a copy in memory, is what the next step combines.
            const std::vector<double> a1file = {10.0, 20.0, 30.0}, b1file = {-1.0, -2.0, -3.0};
            overwrite(1, a1file);
            if (c.nvec == 2) overwrite(2, b1file);
            take(a2, b2, e2);
            for (int q = 0; q < 3; ++q) {
                EXPECT_NEAR(a2[size_t(q)], 0.5 * a1file[size_t(q)] + 0.5 * (std::vector<double>{3.0, 4.0 - run, 0.0})[size_t(q)],
                            1e-13);
                if (c.nvec == 2) {
                    EXPECT_NEAR(b2[size_t(q)], 0.5 * b1file[size_t(q)] + 0.5, 1e-13);
                }
            }
            EXPECT_EQ(s.counter, 3);
            cpdiis_close(s);
            EXPECT_FALSE(file_exists()) << "closing deletes the file";
        }
    }
}

// With a pair the records of a slot are taken again after nslot steps: the file does not grow,
// and the newest step's vectors stand where the oldest ones stood.
TEST_F(CpDiis, PairSlotsAreReused) {
    CpDiisSet s;
    s.reset(2, 3, 1, 2);
    const int32_t skip[1] = {0};
    std::vector<double> a, b, e;
    for (int step = 1; step <= 4; ++step) {
        a = {double(step), 1.0, 0.0};
        b = {0.0, double(step), 1.0};
        e = {0.001 * step, 0.002 / step, 0.0005 * step * step};
        const std::vector<double> ain = a, bin = b;
        cdiisu(s, a.data(), b.data(), e.data(), skip, false);
        const int phys = 3 * ((step - 1) % 2);
        EXPECT_EQ(physical(phys + 1, 3), ain) << "step " << step;
        EXPECT_EQ(physical(phys + 2, 3), bin) << "step " << step;
        EXPECT_EQ(physical(phys + 3, 3), e) << "step " << step;
        struct stat st;
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, off_t(std::min(step, 2)) * 3 * 2048 * 8) << "step " << step;
    }
    EXPECT_LE(s.last_m, 2);
    cpdiis_close(s);
}

}  // namespace
}  // namespace korvid
