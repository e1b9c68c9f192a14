// Test-side set-up of the fragment code: a pool, a dictionary file, output to a temporary file,
// and placed multipole points written straight into the fragment tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid::efp_test {

// One placed point: position, electronic and nuclear charge, dipole, raw second and third
// moments (XX YY ZZ XY XZ YZ; XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ), Gaussian damping
// (exponent, coefficient), and which orders it carries.
struct MultPoint {
    double xyz[3];
    double qe = 0, qn = 0;
    double dip[3] = {0, 0, 0};
    double quad[6] = {0, 0, 0, 0, 0, 0};
    double oct[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    double alpha = 0, b = 0;
    int has[4] = {1, 1, 1, 1};
};

// Replaces the placed points of all fragments by these (one fragment), presence flags on.
inline void place_points(const std::vector<MultPoint>& pts) {
    FRGINF = Frginf{};
    FRGINF.nfrag = 1;
    FRGINF.total_mult_pts = FRGINF.n_mult_pts[1] = int(pts.size());
    FRGINF.has_charges = FRGINF.has_dipoles = FRGINF.has_quadrupoles = FRGINF.has_octupoles = 1;
    for (size_t k = 0; k < pts.size(); ++k) {
        const int g = int(k) + 1;
        const MultPoint& p = pts[k];
        for (int c = 0; c < 3; ++c) EFMULT.mult_xyz[g][c] = p.xyz[c];
        EFMULT.mult_charge[g] = {p.qe, p.qn};
        for (int c = 0; c < 3; ++c) EFMULT.mult_dipole[g][c] = p.dip[c];
        for (int c = 0; c < 6; ++c) EFMULT.mult_quad[g][c] = p.quad[c];
        for (int c = 0; c < 10; ++c) EFMULT.mult_oct[g][c] = p.oct[c];
        EFMULT.screen_bmult[g] = p.alpha;
        EFMULT.screen_amult[g] = p.b;
        DOMULT.mult_has_charge[g] = p.has[0];
        DOMULT.mult_has_dipole[g] = p.has[1];
        DOMULT.mult_has_quad[g] = p.has[2];
        DOMULT.mult_has_oct[g] = p.has[3];
    }
}

// A pool and a dictionary file for one test; printed output goes to a temporary file.
class EfpFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("DICTNRY", (scratch_.path() + "/dict").c_str(), 1);
        // The induced-dipole file that $EFRAG opens for polarisable fragments.
        ::setenv("EFPIND", (scratch_.path() + "/efpind").c_str(), 1);
        OUTPUT = Output{};
        RUNOPT = Runopt{};
        PAR = Par{};
        int64_t words = 4000000;
        setfm(words);
        openda(0);
        out_ = std::tmpfile();
        if (!std::getenv("EFP_TEST_STDOUT")) set_unit_stream(6, out_);
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        std::fclose(out_);
        seqclo(25, "DELETE");
        closda("DELETE");
        int64_t hw = 0;
        bigfm(hw);
    }
    std::string printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char buf[4096];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, k);
        return s;
    }
    // A new dictionary file, for a new basis (records keep the length of their first write).
    void fresh_dictionary() {
        closda("DELETE");
        openda(0);
    }
    // Records 11 and 89 as zero matrices of l2 words.
    void zero_records(int64_t l2) {
        std::vector<double> z(static_cast<size_t>(l2), 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), z.data(), l2, 11, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), z.data(), l2, 89, 0);
    }
    std::vector<double> record(int rec, int64_t l2) {
        std::vector<double> v(static_cast<size_t>(l2));
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), l2, rec, 0);
        return v;
    }
    testing_util::ScratchDir scratch_{"korvid_efp_"};
    std::FILE* out_ = nullptr;
};

}  // namespace korvid::efp_test
