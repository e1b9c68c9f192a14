// Ordered integral lists: the sorted file holds the integrals of AOINTS once each in supermatrix
// order (or the square list), in memory and through the sort file alike, and the Fock builds
// read from it equal those from the unordered file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/direct_fixture.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;
using namespace korvid::direct_testing;

namespace {

using Map = std::map<Key, double>;

class Ordering : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        reset_run(dir_, dir_ + "/aoints");
        ::setenv("ORDINT", (dir_ + "/ordint").c_str(), 1);
        ::setenv("DASORT", (dir_ + "/dasort").c_str(), 1);
        PAR = Par{};
        SCFLINKS = ScfLinks{};
        int64_t words = 2000000;
        setfm(words);
        openda(0);
        n_ = water_631gd();
        OUTPUT.icut = 10;
        OUTPUT.nprint = 7;
        INTFIL.nintmx = 1000;
        out_path_ = dir_ + "/out";
        out_ = std::fopen(out_path_.c_str(), "w+");
        set_unit_stream(6, out_);
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        std::fclose(out_);
        closda("DELETE");
        int64_t hw = 0;
        bigfm(hw);
    }
    // The integrals stored, then ordered; returns the entries of AOINTS.
    FileEntries store_and_order() {
        seqopn(IOFILE.is, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
        ORDOPT.norder = 0;
        jandk();
        SCFLINKS.nsquar = 0;
        fock_plain_ = fock();
        FileEntries plain = read_file(dir_ + "/aoints", false);
        ORDOPT.norder = 1;
        ordrjk();
        return plain;
    }
    FileEntries read_file(const std::string& path, bool close_ordint) {
        // Everything written reaches the disk before the bytes are read.
        std::fflush(nullptr);
        (void)close_ordint;
        return read_integral_file(path, PCKLAB.labsiz, INTFIL.nintmx);
    }
    std::vector<double> fock() {
        const size_t l2 = size_t(n_) * (n_ + 1) / 2;
        std::vector<double> d = random_packed(n_, 77), f(l2);
        std::vector<double> buf(INTFIL.nintmx);
        std::vector<int32_t> ix(2 * INTFIL.nintmx);
        hstar(d.data(), f.data(), buf.data(), ix.data(), INTFIL.nintmx, IJPAIR.ia.data(), 1, 0);
        return f;
    }
    std::string output() {
        std::fflush(out_);
        std::ifstream f(out_path_);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    testing_util::ScratchDir scratch_{"korvid_order_"};
    std::string dir_, out_path_;
    std::FILE* out_ = nullptr;
    int n_ = 0;
    std::vector<double> fock_plain_;
};

using korvid::testing_util::max_diff;

int64_t pair(int i, int j) { return int64_t(i) * (i - 1) / 2 + j; }

// In memory and through the sort file, triangular and square: the list holds what AOINTS holds
// (the square list both pair orders with the halvings undone), in list order, and the Fock build
// from it equals the one from AOINTS.
TEST_F(Ordering, OrderedListHoldsTheFileInSupermatrixOrder) {
    for (int nsquar : {0, 1}) {
        for (int nomem : {0, 1}) {
            SCOPED_TRACE(std::string(nsquar ? "square" : "triangular") + (nomem ? ", sort file" : ", in memory"));
            ORDOPT.nsquar = nsquar;
            ORDOPT.nomem = nomem;
            const int unit_before = IOFILE.is;
            const FileEntries plain = store_and_order();
            EXPECT_NE(IOFILE.is, unit_before) << "the ordered list did not become the integral file";
            const FileEntries ord = read_file(dir_ + (unit_before == 8 ? "/ordint" : "/aoints"), true);
            // Expected entries from AOINTS.
            Map want;
            for (const auto& [k, v] : plain.entries) {
                auto [i, j, kk, l] = k;
                if (!nsquar) {
                    want[k] += v;
                    continue;
                }
                double u = v;
                if (i == j) u *= 2;
                if (kk == l) u *= 2;
                if (i == kk && j == l) u *= 2;
                want[k] += u;
                if (!(i == kk && j == l)) want[{kk, l, i, j}] += u;
            }
            Map got;
            int64_t prev_ij = 0, prev_kl = 0;
            bool ordered = true;
            for (const auto& [k, v] : ord.entries) {
                auto [i, j, kk, l] = k;
                EXPECT_TRUE(got.emplace(k, v).second) << "label twice";
                const int64_t ij = pair(i, j), kl = pair(kk, l);
                if (ij < prev_ij || (ij == prev_ij && kl <= prev_kl)) ordered = false;
                prev_ij = ij, prev_kl = kl;
            }
            EXPECT_TRUE(ordered);
            ASSERT_EQ(got.size(), want.size());
            for (const auto& [k, v] : want) EXPECT_NEAR(got[k], v, 1e-15 * std::max(1.0, std::fabs(v)));
            for (size_t r = 0; r + 1 < ord.counts.size(); ++r) EXPECT_EQ(ord.counts[r], INTFIL.nintmx);
            EXPECT_LE(ord.counts.back(), 0);
            // The reader takes the square list for what it is.
            SCFLINKS.nsquar = nsquar;
            EXPECT_LT(max_diff(fock(), fock_plain_), 1e-12);
            SCFLINKS.nsquar = 0;
            // Back to the first unit for the next case: a second ordering swaps again.
            if (IOFILE.is != 8) {
                seqopn(IOFILE.is, "ORDINT", "UNKNOWN", false, "UNFORMATTED");
                ordrjk();
                EXPECT_EQ(IOFILE.is, 8);
            }
            const std::string text = output();
            EXPECT_NE(text.find(nomem ? "CHOOSING OUT OF MEMORY ORDERING OF INTEGRALS."
                                      : "CHOOSING IN MEMORY ORDERING OF INTEGRALS."),
                      std::string::npos);
            std::freopen(out_path_.c_str(), "w+", out_);
        }
    }
}

}  // namespace
