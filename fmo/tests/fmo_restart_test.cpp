// The FMO random-access file: fragment densities and orbitals written for three fragments read
// back bit for bit after the file is closed and the run restarts from it, and a file written for
// another basis size refused before any density is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "fmo/fmo_internal.h"

using namespace korvid;

namespace {

constexpr int kAbnormal = 911 & 0xFF;
constexpr int kFrags = 3, kBasis = 7;

class FmoRestart : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        PAR = Par{};
        PAR.maswrk = 1;
        RUNOPT = Runopt{};
        setenv("SOCCDAT", (scratch_.path() + "/job.SOCCDAT").c_str(), 1);
        if (FMPARM.ready != 99) {
            int64_t words = 200000;
            setfm(words);
        }
        FMOINF = Fmoinf{};
        FMOINF.nfg = kFrags;
        FMOINF.nlayer = 1;
        FMOOPT = Fmoopt{};
        base_ = valfm();
        FMOPNT[FMO_IODFMO] = base_ + 1;
        FMOPNT[FMO_LAYRST] = base_ + 1 + 200;
        getfm(400);
    }
    void TearDown() override {
        raclos(40, "KEEP");
        OPNNFT = Opnnft{};
        retfm(400);
    }
    // Opens the file as the driver does, then reads or writes its information record.
    void open(int modorb, int l1, int fresh) {
        std::fill(fmo_i(FMO_IODFMO), fmo_i(FMO_IODFMO) + 400, -1);
        fmo_open_file(kFrags, 1, kBasis, modorb, 1, 0);
        fmorst(l1, fresh, 0);
    }
    testing_util::ScratchDir scratch_{"korvid-fmorst-"};
    int64_t base_ = 0;
};

// Distinct words that no record shares: a density read from the wrong record shows.
std::vector<double> record(int frag, size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = 1.0 / double(3 + 17 * frag + int(i)) - 0.25 * frag;
    return v;
}

TEST_F(FmoRestart, DensitiesAndOrbitalsReadBackBitForBit) {
    const int l2 = kBasis * (kBasis + 1) / 2, nn = kBasis * kBasis;
    struct Case {
        int modorb, ismc;
        size_t words;  // what one fragment record holds
        int offset;    // where it sits in the caller's array: orbitals follow the packed slot
    };
    const Case cases[] = {{0, 0, size_t(l2), 0}, {1, 0, size_t(nn), l2}, {1, 1, size_t(l2 + nn), 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.modorb * 10 + k.ismc);
        FMOOPT.modorb = k.modorb;
        FMOOPT.irest = 0;
        open(k.modorb, kBasis, 1);
        for (int f = 1; f <= kFrags; ++f) {
            std::vector<double> d(size_t(l2 + nn), 0.0);
            const std::vector<double> r = record(f, k.words);
            std::copy(r.begin(), r.end(), d.begin() + k.offset);
            writmond(d.data(), k.modorb, k.ismc, kBasis, fmo_i(FMO_IODFMO), 1 + f);
        }
        // The directory of the records goes into record 1 with the information block.
        fmorst(kBasis, 1, 0);
        raclos(40, "KEEP");
        OPNNFT = Opnnft{};

        FMOOPT.irest = 1;
        open(k.modorb, kBasis, 0);
        for (int f = kFrags; f >= 1; --f) {
            std::vector<double> d(size_t(l2 + nn), 0.0);
            readmond(d.data(), k.modorb, k.ismc, 2, kBasis, fmo_i(FMO_IODFMO), 1 + f);
            const std::vector<double> r = record(f, k.words);
            for (size_t i = 0; i < k.words; ++i) ASSERT_EQ(d[size_t(k.offset) + i], r[i]) << f << " " << i;
            if (k.modorb == 1 && k.ismc == 0) {
                // The density of the two occupied orbitals is formed from them.
                const double* v = d.data() + l2;
                EXPECT_DOUBLE_EQ(d[1], 2 * (v[1] * v[0] + v[kBasis + 1] * v[kBasis]));
            }
        }
        raclos(40, "DELETE");
        OPNNFT = Opnnft{};
    }
}

// A file of fragments of another size cannot be read; one written with another MODORB is read in
// its own layout (the run says so and goes on with the file's MODORB), unless the run needs the
// monomers' orbitals and the file holds densities only.
TEST_F(FmoRestart, AFileOfAnotherLayoutIsRefusedOrReadInItsOwn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FMOOPT.irest = 0;
    open(0, kBasis, 1);
    raclos(40, "KEEP");
    OPNNFT = Opnnft{};
    struct Case {
        int l1, modorb, ipieda, status;
        const char* said;
    };
    const Case cases[] = {
        {kBasis + 2, 0, 0, kAbnormal, "written for another fragment layout: it cannot be read"},
        {kBasis, 2, 0, 0, "The run goes on with the MODORB of the FMO file, +0 \\.(.|\n)*went on with 0"},
        {kBasis, 1, 1, kAbnormal, "The FMO file holds densities only"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.l1 * 100 + k.modorb * 10 + k.ipieda);
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                FMOOPT.irest = 1;
                FMOOPT.modorb = k.modorb;
                FMOOPT.ipieda = k.ipieda;
                open(k.modorb, k.l1, 0);
                std::fprintf(stderr, "went on with %d\n", int(FMOOPT.modorb));
                std::exit(0);
            },
            ::testing::ExitedWithCode(k.status), k.said);
    }
}

}  // namespace
