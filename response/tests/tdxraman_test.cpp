// The Raman report of the extended response package: per-mode intensities and depolarisation
// ratios from dalpha/dQ, the grouping of degenerate modes and the percent column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "response/tdxstore.h"

using namespace korvid;

namespace {

std::vector<double> numbers(const std::string& line) {
    std::vector<double> v;
    std::string s = line;
    for (char& ch : s)
        if (ch == '|' || ch == '(' || ch == ')') ch = ' ';
    std::istringstream ls(s);
    for (std::string t; ls >> t;) v.push_back(std::stod(t));
    return v;
}

// The table lines of one report: wavenumber, multiplicity, intensity, percent, the two ratios.
struct Report {
    std::vector<std::vector<double>> rows;
    std::string text;
};

Report raman_report(const std::vector<double>& dalpha, const std::vector<double>& wmode) {
    if (FMPARM.ready == 0) {
        int64_t words = 10000;
        setfm(words);
    }
    PAR = Par{};
    const std::string path = "/tmp/tdxraman_test_" + std::to_string(::getpid());
    std::FILE* f = std::fopen(path.c_str(), "w");
    set_unit_stream(6, f);
    printraman(6, dalpha.data(), int(wmode.size()), wmode.data(), 0.0656);
    set_unit_stream(6, stdout);
    std::fclose(f);
    Report r;
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    r.text = ss.str();
    std::remove(path.c_str());
    std::istringstream lines(r.text);
    int rules = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("-----") != std::string::npos) {
            ++rules;
            continue;
        }
        if (rules == 2) r.rows.push_back(numbers(line));
    }
    return r;
}

// dalpha/dQ of one mode (alpha list order, i fastest) from a symmetric tensor.
std::vector<double> tensor(double xx, double yy, double zz, double xy, double xz, double yz) {
    return {xx, xy, xz, xy, yy, yz, xz, yz, zz};
}

constexpr double kCm = 1.0 / 219474.631371;  // one wavenumber in hartree

}  // namespace

TEST(TdxRaman, IntensitiesRatiosAndGroups) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> modes;
        std::vector<double> wavenumbers;
        // expected rows: wavenumber, multiplicity, intensity, percent, l-ratio, n-ratio
        std::vector<std::vector<double>> rows;
    };
    const double s2 = 142.93760491289757;
    // an anisotropic tensor: a = 0.1, g^2 = 0.5 (0.3-0.0)^2 ... computed below
    const auto t1 = tensor(0.3, 0.0, 0.0, 0.0, 0.0, 0.0);  // a = 0.1, g = 0.3
    const double i1 = (45 * 0.01 + 7 * 0.09) * s2, l1 = 3 * 0.09 / (45 * 0.01 + 4 * 0.09), n1 = 6 * 0.09 / (45 * 0.01 + 7 * 0.09);
    const auto iso = tensor(0.2, 0.2, 0.2, 0.0, 0.0, 0.0);  // a = 0.2, g = 0
    const double iiso = 45 * 0.04 * s2;
    const auto off = tensor(0.0, 0.0, 0.0, 0.1, 0.0, 0.0);  // a = 0, g^2 = 3 * 0.01
    const double ioff = 7 * 0.03 * s2;
    const std::vector<double> zero(9, 0.0);
    const Case cases[] = {
        {"one anisotropic mode", {t1}, {1000}, {{1000, 1, i1, 100, l1, n1}}},
        {"isotropic derivative: both ratios 0", {iso, t1}, {500, 1500}, {{500, 1, iiso, 100, 0, 0}, {1500, 1, i1, 100 * i1 / iiso, l1, n1}}},
        {"degenerate pair: one line, multiplicity 2", {off, off}, {1200, 1200.04}, {{1200.02, 2, 2 * ioff, 100, 0.75, 6.0 / 7}}},
        {"0.05 cm-1 apart, different intensities: two lines", {off, t1}, {1200, 1200.05}, {{1200, 1, ioff, 100 * ioff / i1, 0.75, 6.0 / 7}, {1200.05, 1, i1, 100, l1, n1}}},
        {"a mode without derivative", {zero, t1}, {800, 900}, {{800, 1, 0, 0, 99999.999999, 99999.999999}, {900, 1, i1, 100, l1, n1}}},
        // no strongest group: the percents are printed as zeros, not divided by zero
        {"every intensity zero", {zero, zero}, {700, 1700}, {{700, 1, 0, 0, 99999.999999, 99999.999999}, {1700, 1, 0, 0, 99999.999999, 99999.999999}}},
    };
    for (const Case& c : cases) {
        std::vector<double> dq, w;
        for (size_t k = 0; k < c.modes.size(); ++k) {
            dq.insert(dq.end(), c.modes[k].begin(), c.modes[k].end());
            w.push_back(c.wavenumbers[k] * kCm);
        }
        const Report r = raman_report(dq, w);
        ASSERT_EQ(r.rows.size(), c.rows.size()) << c.name << "\n" << r.text;
        for (size_t k = 0; k < c.rows.size(); ++k) {
            ASSERT_EQ(r.rows[k].size(), 6u) << c.name << "\n" << r.text;
            EXPECT_NEAR(r.rows[k][0], c.rows[k][0], 0.051) << c.name;
            EXPECT_EQ(r.rows[k][1], c.rows[k][1]) << c.name;
            EXPECT_NEAR(r.rows[k][2], c.rows[k][2], 0.0051) << c.name;
            EXPECT_NEAR(r.rows[k][3], c.rows[k][3], 0.051) << c.name;
            EXPECT_NEAR(r.rows[k][4], c.rows[k][4], 1e-6) << c.name;
            EXPECT_NEAR(r.rows[k][5], c.rows[k][5], 1e-6) << c.name;
        }
        const bool allzero = c.rows.size() == 2 && c.rows[0][2] == 0 && c.rows[1][2] == 0;
        EXPECT_EQ(r.text.find("every intensity is zero") != std::string::npos, allzero) << c.name << "\n" << r.text;
        EXPECT_EQ(r.text.find("NaN"), std::string::npos) << c.name;
        EXPECT_EQ(r.text.find("nan"), std::string::npos) << c.name;
        EXPECT_NE(r.text.find("Raman Intensity at omega =   0.065600"), std::string::npos) << c.name;
    }
}
