// The record routines of the coupled-cluster work files: every file and record class written and
// read back, the fixed record numbers, and the readers that rearrange a record while storing it,
// against explicit index loops.
#include "cc/ccio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccrec.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

constexpr int kAbnormal = 911 & 0xFF;
constexpr int NO = 2, NU = 3;

std::vector<double> ramp(int64_t n, double start) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) v[size_t(k)] = start + 0.5 * double(k) + 0.001 * double((k * 31) % 17);
    return v;
}

class CcFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        for (const char* n : {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE", "EOMHHHH",
                              "EOMSTAR", "EOMPPPP"})
            setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
        cc_open_files(NO, NU, 1);
        cc_open(80, NO * NU + NO * NO * NU * NU, "EOMSTAR");
        cc_open(86, NU * NU * NU, "EOMPPPP");
    }
    void TearDown() override {
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77, 85, 80, 86}) cc_close(u, "DELETE");
    }
    testing_util::ScratchDir scratch_{"korvid-ccio-"};
    std::string dir_;
};

TEST_F(CcFiles, RecordLengthsOfTheFileSet) {
    struct Case {
        int unit;
        int64_t len;
    };
    const int64_t o = NO, u = NU;
    for (const Case& c : {Case{70, 12144}, Case{71, o * o * u * u + o * u}, Case{72, u * u * u}, Case{73, o * u},
                          Case{74, o * o * u * u}, Case{75, u * u * u}, Case{76, o * o * o * u}, Case{77, u * u * u},
                          Case{85, std::max(u * u, o * o * o * o)}})
        EXPECT_EQ(cc_reclen(c.unit), c.len) << "unit " << c.unit;
    const Ccfile f;
    EXPECT_EQ(CCFILE.ints, 72);
    EXPECT_EQ(CCFILE.rest, 70);
    EXPECT_EQ(CCFILE.chunk, 8096);
    EXPECT_EQ(f.diis, CCFILE.diis);
}

TEST_F(CcFiles, EveryFileAndRecordClassRoundTrips) {
    const int64_t o = NO, u = NU, ov = o * u, t2 = ov * ov, u3 = u * u * u, o3u = o * o * o * u;
    // Records written out of order keep their own places.
    using Write = std::function<void(const double*)>;
    using Read = std::function<void(double*)>;
    struct Case {
        const char* what;
        int64_t len;
        Write w;
        Read r;
        int unit;
        int64_t rec;  // where the record lies, read back directly
    };
    const std::vector<Case> cases = {
        {"wo1 3", ov, [](const double* b) { wo1(3, NO, NU, b); }, [](double* b) { ro1(3, NO, NU, b); }, 73, 3},
        {"wo2 5", t2, [](const double* b) { wo2(5, NO, NU, b); }, [](double* b) { ro2nn(5, NO, NU, b); }, 74, 5},
        {"woo1", ov, [](const double* b) { woo1(NO, NU, b); }, [](double* b) { roo1(NO, NU, b); }, 73, 7},
        {"wrr1", ov, [](const double* b) { wrr1(NO, NU, b); }, [](double* b) { rr1(NO, NU, b); }, 73, 6},
        {"wrr2", t2, [](const double* b) { wrr2(NO, NU, b); }, [](double* b) { rr2(NO, NU, b); }, 74, 9},
        {"w2c", t2, [](const double* b) { w2c(NO, NU, b); }, [](double* b) { r2c(NO, NU, b); }, 74, 10},
        {"w4c", t2, [](const double* b) { w4c(NO, NU, b); }, [](double* b) { r4c(NO, NU, b); }, 74, 11},
        {"w4d", t2, [](const double* b) { w4d(NO, NU, b); }, [](double* b) { r4d(NO, NU, b); }, 74, 12},
        {"w2bd", t2, [](const double* b) { w2bd(NO, NU, b); }, [](double* b) { r2bd(NO, NU, b); }, 74, 13},
        {"w4b", t2, [](const double* b) { w4b(NO, NU, b); }, [](double* b) { r4b(NO, NU, b); }, 74, 14},
        {"wrvm 2", o3u, [](const double* b) { wrvm(2, NO, NU, b); }, [](double* b) { rdvm(2, NO, NU, b); }, 76, 2},
        {"wrt3 4", u3, [](const double* b) { wrt3(4, NU, b); }, [](double* b) { rdt3(4, NU, b); }, 75, 4},
        {"wstar 2", ov + t2, [](const double* b) { wstar(2, NO * NU + NO * NO * NU * NU, b); },
         [](double* b) { rstar(2, NO * NU + NO * NO * NU * NU, b); }, 80, 2},
        {"wrvpp 3", u3, [](const double* b) { wrvpp(3, NU, b); }, [](double* b) { rdvppi(3, NU, b); }, 86, 3},
        {"wrrle", ov + t2, [](const double* b) { wrrle(71, 4, NO * NU + NO * NO * NU * NU, b); },
         [](double* b) { rdrle(71, 4, NO * NU + NO * NO * NU * NU, b); }, 71, 4},
        {"wrtab", t2, [](const double* b) { wrtab(NO, NU, NU, NO, b, 2, 74); },
         [](double* b) { rdtab(NO, NU, NU, NO, b, 2, 74); }, 74, 2},
        {"wrtab2", ov, [](const double* b) { wrtab2(NO, NU, b, 1, 73); }, [](double* b) { rdtab2(NO, NU, b, 1, 73); },
         73, 1},
        {"wccfl", u * u, [](const double* b) { wccfl(85, 2, NU * NU, b); }, [](double* b) { rccfl(85, 2, NU * NU, b); },
         85, 2},
    };
    double start = 1.0;
    for (const Case& c : cases) {
        const std::vector<double> v = ramp(c.len, start);
        start += 100.0;
        c.w(v.data());
        std::vector<double> back(size_t(c.len), 0.0), direct(size_t(c.len), 0.0);
        c.r(back.data());
        rccfl(c.unit, c.rec, c.len, direct.data());
        EXPECT_EQ(back, v) << c.what;
        EXPECT_EQ(direct, v) << c.what << ": unit " << c.unit << " record " << c.rec;
    }
    // CCVE groups: group 2 of 3 blocks is records 4..6.
    const std::vector<double> g = ramp(3 * u3, 7.0);
    wrve(2, 3, NU, g.data());
    std::vector<double> back(static_cast<size_t>(3 * u3));
    rdve(2, 3, NU, back.data());
    EXPECT_EQ(back, g);
    std::vector<double> one(static_cast<size_t>(u3));
    rdvve(2, 2, 3, NU, one.data());
    EXPECT_EQ(one, std::vector<double>(g.begin() + u3, g.begin() + 2 * u3));
    rccfl(77, 6, u3, one.data());
    EXPECT_EQ(one, std::vector<double>(g.begin() + 2 * u3, g.end()));
    // CCREST chunks: values then positions.
    const std::vector<double> vals = {1.5, -2.5, 3.25};
    const std::vector<int32_t> pos = {4, 9, 11};
    wwres(3, 3, vals.data(), pos.data());
    std::vector<double> vb(3);
    std::vector<int32_t> pb(3);
    rrres(3, 3, vb.data(), pb.data());
    EXPECT_EQ(vb, vals);
    EXPECT_EQ(pb, pos);
    // A transfer of length zero leaves the target alone.
    std::vector<double> untouched = {42.0};
    rccfl(72, 1, 0, untouched.data());
    EXPECT_EQ(untouched[0], 42.0);
}

TEST_F(CcFiles, CcintsReadersAndTheirRearrangements) {
    const int64_t o = NO, u = NU, u3 = u * u * u, o3 = o * o * o;
    // Every CCINTS record of the layout filled with its own values.
    const int64_t nrec = 5 * o + 2 * u + 3;
    std::vector<std::vector<double>> rec(static_cast<size_t>(nrec + 1));
    for (int64_t r = 1; r <= nrec; ++r) {
        rec[size_t(r)] = ramp(u3, 1000.0 * double(r));
        wccfl(72, r, u3, rec[size_t(r)].data());
    }
    auto B = [&](int64_t r, int64_t k) { return rec[size_t(r)][size_t(k)]; };
    std::vector<double> buf(static_cast<size_t>(u3));

    // rdvem4 class 0: records 3 no + d into v(x,y,z,d), n = nu; class 1: records 4 no + d, n = no.
    std::vector<double> v(static_cast<size_t>(u3 * o));
    rdvem4(0, NO, NU, buf.data(), v.data());
    for (int64_t d = 0; d < o; ++d)
        for (int64_t k = 0; k < u3; ++k) ASSERT_EQ(v[size_t(k + u3 * d)], B(3 * o + d + 1, k));
    std::vector<double> w(static_cast<size_t>(o3 * u));
    rdvem4(1, NU, NO, buf.data(), w.data());
    for (int64_t d = 0; d < u; ++d)
        for (int64_t k = 0; k < o3; ++k) ASSERT_EQ(w[size_t(k + o3 * d)], B(4 * o + d + 1, k));
    // rdvem3x and rdvem3: v(x,y,d,z) = B_d(x,y,z).
    for (auto reader : {rdvem3x, rdvem3}) {
        std::fill(v.begin(), v.end(), 0.0);
        reader(0, NO, NU, buf.data(), v.data());
        for (int64_t z = 0; z < u; ++z)
            for (int64_t d = 0; d < o; ++d)
                for (int64_t y = 0; y < u; ++y)
                    for (int64_t x = 0; x < u; ++x)
                        ASSERT_EQ(v[size_t(x + u * (y + u * (d + o * z)))], B(3 * o + d + 1, x + u * (y + u * z)));
    }
    // rdov4 code 1 (x, y) = (nu, no): records 4 no + nu + d, v(z,y,x,d) = B_d(x,y,z); code 0 with
    // (no, nu) the (ab|cd) records 5 no + nu + d.
    std::vector<double> q(static_cast<size_t>(o3 * o));
    rdov4(1, NU, NO, buf.data(), q.data());
    for (int64_t d = 0; d < o; ++d)
        for (int64_t c = 0; c < o; ++c)
            for (int64_t b = 0; b < o; ++b)
                for (int64_t a = 0; a < o; ++a)
                    ASSERT_EQ(q[size_t(c + o * (b + o * (a + o * d)))], B(4 * o + u + d + 1, a + o * (b + o * c)));
    std::vector<double> p(static_cast<size_t>(u3 * u));
    rdov4(0, NO, NU, buf.data(), p.data());
    for (int64_t d = 0; d < u; ++d)
        for (int64_t c = 0; c < u; ++c)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    ASSERT_EQ(p[size_t(c + u * (b + u * (a + u * d)))], B(5 * o + u + d + 1, a + u * (b + u * c)));
    // ro2hpp: records c no + e into row e; code 11 after the offset of 4 nu + 6 no + 7 records.
    const int64_t m = u * u * o;
    for (int c : {0, 1, 2}) {
        std::vector<double> r(static_cast<size_t>(o * m));
        ro2hpp(c, NO, NU, buf.data(), r.data());
        for (int64_t e = 0; e < o; ++e)
            for (int64_t k = 0; k < m; ++k) ASSERT_EQ(r[size_t(e + o * k)], B(c * o + e + 1, k)) << "class " << c;
    }
    {
        const int64_t first = 1 * o + 4 * u + 6 * o + 7;
        for (int64_t e = 0; e < o; ++e) {
            std::vector<double> x = ramp(m, -5.0 * double(e + 1));
            wccfl(72, first + e + 1, m, x.data());
        }
        std::vector<double> r(static_cast<size_t>(o * m));
        ro2hpp(11, NO, NU, buf.data(), r.data());
        for (int64_t e = 0; e < o; ++e) {
            const std::vector<double> x = ramp(m, -5.0 * double(e + 1));
            for (int64_t k = 0; k < m; ++k) ASSERT_EQ(r[size_t(e + o * k)], x[size_t(k)]);
        }
    }
    // rdvpp: buf(x,y,z) = B(y,z,x) of the (ab|cd) record of virtual 2; rdvppt the same record as is.
    rdvpp(2, NO, NU, buf.data());
    for (int64_t z = 0; z < u; ++z)
        for (int64_t y = 0; y < u; ++y)
            for (int64_t x = 0; x < u; ++x)
                ASSERT_EQ(buf[size_t(x + u * (y + u * z))], B(5 * o + u + 2, y + u * (z + u * x)));
    rdvppt(2, NO, NU, buf.data());
    EXPECT_EQ(buf, rec[size_t(5 * o + u + 2)]);
    // The Fock blocks.
    std::vector<double> foo(static_cast<size_t>(o * o)), fvv(static_cast<size_t>(u * u)),
        fov(static_cast<size_t>(o * u));
    rf(NO, NU, foo.data(), fvv.data(), fov.data());
    EXPECT_EQ(foo, std::vector<double>(rec[size_t(5 * o + 2 * u + 1)].begin(),
                                       rec[size_t(5 * o + 2 * u + 1)].begin() + o * o));
    EXPECT_EQ(fvv, std::vector<double>(rec[size_t(5 * o + 2 * u + 2)].begin(),
                                       rec[size_t(5 * o + 2 * u + 2)].begin() + u * u));
    EXPECT_EQ(fov, std::vector<double>(rec[size_t(5 * o + 2 * u + 3)].begin(),
                                       rec[size_t(5 * o + 2 * u + 3)].begin() + o * u));
}

TEST_F(CcFiles, Rdve3AddsItsGroup) {
    const int64_t o = NO, u = NU, u3 = u * u * u;
    const std::vector<double> g = ramp(o * u3, 3.0);
    wrve(1, NO, NU, g.data());
    std::vector<double> buf(static_cast<size_t>(u3)), v(size_t(o * u3), 1.0);
    rdve3(1, NO, NU, buf.data(), v.data());
    rdve3(1, NO, NU, buf.data(), v.data());
    for (int64_t z = 0; z < u; ++z)
        for (int64_t d = 0; d < o; ++d)
            for (int64_t y = 0; y < u; ++y)
                for (int64_t x = 0; x < u; ++x)
                    ASSERT_DOUBLE_EQ(v[size_t(x + u * (y + u * (d + o * z)))],
                                     1.0 + 2 * g[size_t(x + u * (y + u * z) + u3 * d)]);
}

TEST_F(CcFiles, ARecordLongerThanTheFilesRecordsStops) {
    // It would run into the next record: the run stops instead of corrupting it.
    const std::vector<double> v(size_t(NO * NU + 1), 1.0);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            wccfl(73, 1, NO * NU + 1, v.data());
        },
        ::testing::ExitedWithCode(kAbnormal), "CC WORK FILE WRITE FAILED ON UNIT  73");
    // A record never written is not read as if it were there.
    std::vector<double> r(static_cast<size_t>(NO * NU));
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            rccfl(73, 40, NO * NU, r.data());
        },
        ::testing::ExitedWithCode(kAbnormal), "CC WORK FILE READ FAILED ON UNIT  73");
}

TEST_F(CcFiles, DeferredRecordsAreWrittenBeforeTheirFirstRead) {
    const int64_t u3 = NU * NU * NU;
    const std::vector<double> a = ramp(u3, 1.0), b = ramp(u3, -7.0), c = ramp(u3, 30.0);
    std::vector<double> r(static_cast<size_t>(u3));
    int made = 0;
    auto writer = [&] {
        ++made;
        wccfl(86, 1, u3, a.data());
        wccfl(86, 2, u3, b.data());
    };
    // Left for the first reader: a record outside the range does not make them; one inside
    // makes them all, once.
    wccfl(86, 3, u3, c.data());
    cc_defer(86, 1, 2, writer);
    EXPECT_TRUE(cc_deferred(86));
    rccfl(86, 3, u3, r.data());
    EXPECT_EQ(made, 0);
    EXPECT_EQ(r, c);
    rccfl(86, 2, u3, r.data());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(r, b);
    rccfl(86, 1, u3, r.data());
    EXPECT_EQ(r, a);
    EXPECT_FALSE(cc_deferred(86));
    EXPECT_EQ(made, 1);

    // A record written over a deferred one: the others are made first and the new one stays.
    cc_defer(86, 1, 2, writer);
    wccfl(86, 1, u3, c.data());
    EXPECT_EQ(made, 2);
    rccfl(86, 1, u3, r.data());
    EXPECT_EQ(r, c);
    rccfl(86, 2, u3, r.data());
    EXPECT_EQ(r, b);

    // Dropped: never written, and a read stops the run rather than return stale words.
    cc_defer(86, 1, 2, writer);
    cc_deferred_drop(86);
    EXPECT_TRUE(cc_dropped(86));
    EXPECT_FALSE(cc_deferred(86));
    cc_deferred_write(86);
    EXPECT_EQ(made, 2);
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            rccfl(86, 2, u3, r.data());
        },
        ::testing::ExitedWithCode(kAbnormal), "WAS READ, BUT IT WAS NEVER WRITTEN");
    // A writer putting the records again makes them readable (a later run on the same unit).
    wccfl(86, 2, u3, a.data());
    EXPECT_FALSE(cc_dropped(86));
    rccfl(86, 2, u3, r.data());
    EXPECT_EQ(r, a);

    // Reopening forgets what was deferred.
    cc_defer(86, 1, 2, writer);
    cc_close(86, "DELETE");
    cc_open(86, u3, "EOMPPPP");
    EXPECT_FALSE(cc_deferred(86));
    EXPECT_EQ(made, 2);
}

// A held unit against one written straight to its file, the same writes and reads on both: the
// reads agree while held, and once closed the two files are the same bytes (records written before
// the hold, a shorter write over one of them, a short new record at the end, and a record past the
// words the unit may hold, which sends it back to its file).
TEST_F(CcFiles, HeldRecordsLeaveTheFileAsTheirWritesWould) {
    const int64_t u3 = NU * NU * NU;
    const int held = 72, plain = 75;  // both of nu^3 words a record
    ASSERT_EQ(cc_reclen(held), cc_reclen(plain));
    std::vector<double> r(static_cast<size_t>(u3)), q(r);
    auto both_write = [&](int64_t rec, int64_t n, const std::vector<double>& v) {
        wccfl(held, rec, n, v.data());
        wccfl(plain, rec, n, v.data());
    };
    auto both_read = [&](int64_t rec, int64_t n) {
        std::fill(r.begin(), r.end(), -1.0), std::fill(q.begin(), q.end(), -1.0);
        rccfl(held, rec, n, r.data());
        rccfl(plain, rec, n, q.data());
        EXPECT_EQ(r, q) << "record " << rec << ", " << n << " words";
    };
    both_write(1, u3, ramp(u3, 1.0));
    both_write(2, u3, ramp(u3, 2.0));
    cc_hold(held, 3 * u3);
    EXPECT_TRUE(cc_held(held));
    both_read(2, u3);                       // from the file: not written since
    both_write(1, u3 / 2, ramp(u3, -5.0));  // over part of a record on the file
    both_read(1, u3);
    both_write(3, u3, ramp(u3, 3.0));
    both_write(4, u3 / 3, ramp(u3, 4.0));  // a short new record at the end
    both_read(4, u3 / 3);
    // Read in place only as far as it was written.
    EXPECT_NE(cc_held_words(held, 4, u3 / 3), nullptr);
    EXPECT_EQ(cc_held_words(held, 4, u3), nullptr);
    both_read(3, u3);
    both_write(3, u3, ramp(u3, 9.0));
    both_read(3, u3);
    EXPECT_TRUE(cc_held(held));
    both_write(5, u3, ramp(u3, 6.0));  // a fourth record: past the words held
    EXPECT_FALSE(cc_held(held));
    both_read(1, u3);
    both_read(5, u3);
    cc_close(held, "KEEP");
    cc_close(plain, "KEEP");
    auto bytes = [](const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::string s;
        if (f == nullptr) return s;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
        return s;
    };
    const std::string a = bytes(dir_ + "/job.CCINTS"), b = bytes(dir_ + "/job.CCT3AMP");
    EXPECT_EQ(a.size(), size_t(8 * (4 * u3 + u3)));
    EXPECT_TRUE(a == b);

    // Held again and closed for deletion: nothing is written, and a reopened unit is not held.
    cc_open(held, u3, "CCINTS");
    cc_hold(held, 3 * u3);
    wccfl(held, 1, u3, ramp(u3, 8.0).data());
    cc_close(held, "DELETE");
    EXPECT_FALSE(cc_held(held));
    cc_open(held, u3, "CCINTS");
    EXPECT_FALSE(cc_held(held));
    EXPECT_EQ(cc_file_words(held), 0);
    // A short last record ends the file where its write ends; asking the size writes it.
    cc_hold(held, 3 * u3);
    wccfl(held, 2, u3 / 3, ramp(u3, 8.0).data());
    EXPECT_EQ(cc_file_words(held), u3 + u3 / 3);
    EXPECT_FALSE(cc_held(held));
}

// A range of records held and then dropped: the records outside the range reach the file as they
// are written, the held ones never do, and a read of a dropped one stops the run; held records
// that are not one run of numbers go to the file when the drop is asked.
TEST_F(CcFiles, HeldRangeDroppedAfterItsLastReader) {
    const int unit = 77;  // CCVE
    const int64_t u3 = cc_reclen(unit);
    ASSERT_GT(u3, 0);
    cc_hold_records(unit, 3, 4);
    EXPECT_TRUE(cc_held(unit));
    for (int rec = 1; rec <= 6; ++rec) wccfl(unit, rec, u3, ramp(u3, 10.0 * rec).data());
    std::vector<double> r(static_cast<size_t>(u3));
    for (int rec = 1; rec <= 6; ++rec) {
        rccfl(unit, rec, u3, r.data());
        EXPECT_EQ(r, ramp(u3, 10.0 * rec)) << "record " << rec;
    }
    EXPECT_TRUE(cc_held_drop(unit));
    EXPECT_FALSE(cc_held(unit));
    EXPECT_TRUE(cc_dropped(unit));
    // Records 5 and 6 went to the file at their offsets past the two never written.
    EXPECT_EQ(cc_file_words(unit), 6 * u3);
    rccfl(unit, 6, u3, r.data());
    EXPECT_EQ(r, ramp(u3, 60.0));
    rccfl(unit, 2, u3, r.data());
    EXPECT_EQ(r, ramp(u3, 20.0));
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            rccfl(unit, 4, u3, r.data());
        },
        ::testing::ExitedWithCode(kAbnormal), "RECORD         4 ON UNIT  77 WAS READ, BUT IT WAS NEVER WRITTEN");
    cc_close(unit, "DELETE");

    // Held records 2 and 4 only, 3 on the file before the hold: dropping them would stop a read
    // of 3, so they are written instead and every record reads back.
    cc_open(unit, u3, "CCVE");
    wccfl(unit, 3, u3, ramp(u3, 3.0).data());
    cc_hold_records(unit, 2, 4);
    wccfl(unit, 2, u3, ramp(u3, 2.0).data());
    wccfl(unit, 4, u3, ramp(u3, 4.0).data());
    EXPECT_FALSE(cc_held_drop(unit));
    EXPECT_FALSE(cc_held(unit));
    EXPECT_FALSE(cc_dropped(unit));
    for (int rec = 2; rec <= 4; ++rec) {
        rccfl(unit, rec, u3, r.data());
        EXPECT_EQ(r, ramp(u3, double(rec))) << "record " << rec;
    }
}

// Held records dropped a run at a time as their last readers finish: the unit stays held for the
// others, which read back; a read of any record of any run dropped stops the run; a run not all in
// memory is refused with nothing changed; and none of the dropped records ever reaches the file.
TEST_F(CcFiles, HeldRecordsDroppedARunAtATime) {
    const int unit = 77;  // CCVE
    const int64_t u3 = cc_reclen(unit);
    ASSERT_GT(u3, 0);
    cc_hold_records(unit, 1, 6);
    for (int rec = 1; rec <= 6; ++rec) wccfl(unit, rec, u3, ramp(u3, 10.0 * rec).data());
    std::vector<double> r(static_cast<size_t>(u3));
    auto reads_back = [&](std::initializer_list<int> recs) {
        for (int rec : recs) {
            rccfl(unit, rec, u3, r.data());
            EXPECT_EQ(r, ramp(u3, 10.0 * rec)) << "record " << rec;
        }
    };
    auto stops = [&](int rec) {
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                rccfl(unit, rec, u3, r.data());
            },
            ::testing::ExitedWithCode(kAbnormal), "WAS READ, BUT IT WAS NEVER WRITTEN")
            << "record " << rec;
    };
    // In memory the records are there to be read in place.
    const double* w = cc_held_words(unit, 5, u3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::vector<double>(w, w + u3), ramp(u3, 50.0));
    wccfl(75, 1, u3, ramp(u3, 1.0).data());
    EXPECT_EQ(cc_held_words(75, 1, u3), nullptr);  // a unit not held
    EXPECT_EQ(cc_held_words(unit, 7, 1), nullptr);  // a record not written
    EXPECT_TRUE(cc_held_drop_records(unit, 3, 4));
    EXPECT_TRUE(cc_held(unit));
    EXPECT_TRUE(cc_dropped(unit));
    EXPECT_EQ(cc_held_words(unit, 3, 1), nullptr);
    reads_back({1, 2, 5, 6});
    stops(3);
    EXPECT_TRUE(cc_held_drop_records(unit, 6, 6));  // apart from 3..4
    reads_back({1, 2, 5});
    stops(4);
    stops(6);
    struct Refused {
        int64_t first, last;
        const char* why;
    };
    for (const Refused& c : {Refused{5, 7, "record 7 not held"}, Refused{4, 5, "4 dropped already"},
                             Refused{0, 1, "no record 0"}, Refused{2, 1, "an empty run"}}) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(cc_held_drop_records(unit, c.first, c.last));
        reads_back({1, 2, 5});
    }
    EXPECT_TRUE(cc_held_drop_records(unit, 1, 2));
    EXPECT_TRUE(cc_held_drop_records(unit, 5, 5));
    EXPECT_TRUE(cc_held(unit));
    for (int rec : {1, 2, 5}) stops(rec);
    // Every record dropped: nothing for the file, whose size asked leaves the unit.
    EXPECT_EQ(cc_file_words(unit), 0);
    EXPECT_FALSE(cc_held(unit));
    // A writer at work again makes the records of its run readable, from the file now; the other
    // runs stay dropped.
    wccfl(unit, 2, u3, ramp(u3, 20.0).data());
    reads_back({2});
    stops(3);
    EXPECT_TRUE(cc_dropped(unit));
}

// A unit whose records are left for their writer has no mark for dropped ones: a drop of held
// records is refused, they reach the file, and the writer still runs at the first read of its record.
TEST_F(CcFiles, HeldDropKeepsADeferredWriter) {
    const int unit = 77;
    const int64_t u3 = cc_reclen(unit);
    std::vector<double> r(static_cast<size_t>(u3));
    cc_hold_records(unit, 1, 2);
    wccfl(unit, 1, u3, ramp(u3, 1.0).data());
    wccfl(unit, 2, u3, ramp(u3, 2.0).data());
    int made = 0;
    cc_defer(unit, 5, 5, [&] {
        ++made;
        wccfl(unit, 5, u3, ramp(u3, 5.0).data());
    });
    EXPECT_FALSE(cc_held_drop_records(unit, 1, 2));
    EXPECT_FALSE(cc_held_drop(unit));
    EXPECT_FALSE(cc_held(unit));
    EXPECT_TRUE(cc_deferred(unit));
    EXPECT_EQ(cc_file_words(unit), 2 * u3);
    rccfl(unit, 5, u3, r.data());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(r, ramp(u3, 5.0));
    for (int rec = 1; rec <= 2; ++rec) {
        rccfl(unit, rec, u3, r.data());
        EXPECT_EQ(r, ramp(u3, double(rec))) << "record " << rec;
    }
}

}  // namespace
}  // namespace korvid
