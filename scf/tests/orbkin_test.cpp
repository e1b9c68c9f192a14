// Virial analysis: orbital kinetic energies from the dictionary records against v^T T v summed here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

// The number that follows `label` on its line (after an '=' when the line has one).
double value_after(const std::string& out, const std::string& label) {
    const size_t at = out.find(label);
    // A missing label gives NaN, which fails any EXPECT_NEAR, so an absent line cannot pass as
    // zero.
    if (at == std::string::npos) return NAN;
    const size_t end = out.find('\n', at);
    size_t from = at + label.size();
    const size_t eq = out.find('=', from);
    // An '=' on a later line is ignored; the number is then read directly after the label.
    if (eq != std::string::npos && eq < end) from = eq + 1;
    return std::strtod(out.c_str() + from, nullptr);
}

// When ekin_matches is false, the stored kinetic energy is set 1.0 away from the orbital sum,
// which must bring out the warning.
struct KinCase {
    const char* scftyp;
    int na, nb;
    bool ekin_matches;
};

TEST(VirialAnalysis, OrbitalKineticEnergies) {
    const testing_util::ScratchDir scratch("scfdaf");
    const std::string dir = scratch.path();
    // The name must be bound before openda, so that the dictionary file lands in the scratch
    // directory.
    setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
    ENDPAUSE = 0;
    PAR.maswrk = 1;
    openda(0);
    const int n = 4;
    INFOA.num = n;
    INFOA.nat = 2;
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> tsq(n * n), t, va(n * n), vb(n * n), c(6);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) tsq[i + n * j] = tsq[j + n * i] = u(rng) + (i == j ? 3 : 0);
    // Packs the lower triangle row by row, 10 values for n = 4; the square tsq stays behind for
    // the reference sums.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) t.push_back(tsq[i + n * j]);
    for (double& x : va) x = u(rng);
    for (double& x : vb) x = u(rng);
    for (double& x : c) x = u(rng);
    dawrit(IOFILE.idaf, IOFILE.dir(), t.data(), int64_t(t.size()), 13, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), va.data(), n * n, 15, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), vb.data(), n * n, 19, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), 6, 1, 0);
    // FUNCT.de is filled from index 1 while c starts at 0, hence the k + 1 in the sum for w.
    for (int k = 1; k <= 6; ++k) FUNCT.de[k] = 0.1 * k;
    double w = 0;
    for (int k = 0; k < 6; ++k) w += c[k] * 0.1 * (k + 1);
    auto kin = [&](const std::vector<double>& v, int k) {
        double s = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) s += v[i + n * k] * tsq[i + n * j] * v[j + n * k];
        return s;
    };
    const KinCase cases[] = {{"RHF", 2, 2, true}, {"UHF", 3, 1, false}, {"ROHF", 2, 1, true}};
    for (const KinCase& kc : cases) {
        SCOPED_TRACE(kc.scftyp);
        WFNOPT.scftyp = Word8(kc.scftyp);
        INFOA.na = kc.na;
        INFOA.nb = kc.nb;
        double sum = 0;
        for (int k = 0; k < kc.na; ++k) sum += kin(va, k);
        const bool open = std::string(kc.scftyp) != "RHF";
        // Open shells add the nb orbitals of the second set, so ROHF sums two from va and one from
        // vb; RHF counts each va orbital twice.
        if (open)
            for (int k = 0; k < kc.nb; ++k) sum += kin(vb, k);
        else
            sum *= 2;
        ENRGYS.w[3] = -10.0;
        ENRGYS.w[kEnrgysKinetic] = kc.ekin_matches ? sum : sum + 1.0;
        ENRGYS.w[kEnrgysPotential] = -20.0;
        test::Capture cap;
        orbkin();
        const std::string out = cap.text();
        EXPECT_NEAR(value_after(out, "KINETIC ENERGY OF ORBITAL   1 IS"), kin(va, 0), 1e-8) << out;
        EXPECT_EQ(out.find("BETA  ORBITALS") != std::string::npos, open);
        EXPECT_EQ(out.find("WARNING! SUM OF ORBITAL KINETIC ENERGIES") != std::string::npos, !kc.ekin_matches) << out;
        // The expected total uses the sum over orbitals even in the UHF case, where the stored
        // kinetic energy is larger by 1.0.
        EXPECT_NEAR(value_after(out, "SUM OF ETOT AND EKIN"), -10.0 + sum, 1e-8);
        EXPECT_NEAR(value_after(out, "POTENTIAL ENERGY FROM RDE/DR TERM"), w, 1e-8);
        EXPECT_NEAR(value_after(out, "ELECTRONIC POTENTIAL ENERGY"), -20.0, 1e-8);
        // The test never fills INFOA.c itself, so the value has to come from dictionary record 1.
        // Atoms are 1-based and components 0-based there: c[4] is the second component of atom 2.
        EXPECT_EQ(INFOA.c[2][1], c[4]);
    }
    closda("KEEP");
}

}  // namespace
