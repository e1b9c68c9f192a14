// The in-core CI Hamiltonian of the QUAD converger against the GUGA CI program: over the loop
// files of a table written by the integral sort and the energy-matrix step from random integrals,
// every element equals the program's loop Hamiltonian (the nuclear and core energies on the
// diagonal), its lowest eigenvalue the Davidson energy; loop files of different runs stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ci/guga.h"
#include "ci/tests/guga_fixture.h"
#include "ci/tests/guga_ints.h"
#include "core/eigen.h"
#include "mcscf/mcscf_internal.h"

using namespace korvid;
using korvid::test::GugaRun;
using korvid::test::random_ints;
using korvid::test::read_hamiltonian;
using korvid::test::write_moints;

namespace {

class CiMatrix : public GugaRun {
  protected:
    // The table of cidrt, random integrals through the sort and the loop files.
    DrtTables loops(int nbf, int ne, int mult, const char* cidrt, unsigned seed) {
        molecule(nbf, ne, mult);
        table(cidrt);
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        const int n = d.norbs;
        std::vector<int> level_of_mo(size_t(n) + 1);
        for (int m = 1; m <= n; ++m) level_of_mo[size_t(m)] = d.levlmo[size_t(d.ncore + m)];
        write_moints(random_ints(n, std::vector<int>(size_t(n) + 1, 1), seed), level_of_mo);
        gugsrt(-5, 0);
        gugaem(-5);
        return d;
    }
};

}  // namespace

TEST_F(CiMatrix, EqualsTheLoopHamiltonianAndItsLowestRoot) {
    struct Case {
        const char* name;
        int nbf, ne, mult;
        const char* cidrt;
    };
    const Case cases[] = {
        {"CAS(4,4)", 4, 4, 1, " $CIDRT FORS=.T. NDOC=2 NVAL=2 $END"},
        {"triplet CAS", 5, 4, 3, " $CIDRT FORS=.T. NDOC=1 NALP=2 NVAL=2 $END"},
        {"doublet CISD", 6, 5, 2, " $CIDRT IEXCIT=2 NDOC=2 NALP=1 NVAL=3 $END"},
        {"one CSF", 2, 4, 1, " $CIDRT FORS=.T. NDOC=2 $END"},
    };
    unsigned seed = 3;
    for (const Case& c : cases) {
        const DrtTables d = loops(c.nbf, c.ne, c.mult, c.cidrt, seed++);
        const int n = d.nwks;
        const std::vector<double> hl = read_hamiltonian(n);
        // The constant energies go on the diagonal.
        ENRGYS.w[1] = 9.25, ENRGYS.w[6] = -3.5;
        gugaci(-5);
        const int64_t np = int64_t(n) * (n + 1) / 2;
        std::vector<double> h(static_cast<size_t>(np));
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), np, 323, 0);
        double worst = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                const double want = hl[size_t(i - 1) * n + (j - 1)] + (i == j ? 9.25 - 3.5 : 0.0);
                worst = std::max(worst, std::fabs(h[size_t(int64_t(i) * (i - 1) / 2 + j - 1)] - want));
            }
        EXPECT_LT(worst, 1e-12) << c.name << " (" << n << " CSFs)";
        if (n == 1) {
            EXPECT_NEAR(h[0], hl[0] + 5.75, 1e-12) << c.name;
        }
        // The lowest eigenvalue against the Davidson energy of the same loop files.
        std::vector<double> a = h, vec(size_t(n) * n), eig(static_cast<size_t>(n)), wrk(size_t(8) * n + 8);
        std::vector<int> iwrk(size_t(8) * n + 8);
        jacdg(a.data(), vec.data(), eig.data(), iwrk.data(), wrk.data(), n, n);
        jacord(vec.data(), eig.data(), n, n);
        korvid::test::use_deck(" $GUGDIA CVGTOL=1.0E-10 $END\n");
        erasci();
        gugadg(-5);
        EXPECT_NEAR(eig[0], ENRGYS.w[15], 1e-9) << c.name;
        ENRGYS.w[1] = ENRGYS.w[6] = 0;
    }
}

TEST_F(CiMatrix, LoopFilesOfDifferentRunsStop) {
    loops(4, 4, 1, " $CIDRT FORS=.T. NDOC=2 NVAL=2 $END", 5);
    // WORK16 as if written by another Hamiltonian run: another name in its header.
    const int u = CIFILS.nft16;
    seqrew(u);
    const int32_t w[3] = {2, 20, int32_t(CIFILS.mxneme)};
    const double cut = 1e-9;
    char title[80], name[80];
    std::memset(title, 'X', 80);
    std::memset(name, 'Y', 80);
    sqwrit_parts(u, {{w, 12}, {&cut, 8}, {title, 80}, {name, 80}});
    seqrew(u);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(gugaci(-5), ::testing::ExitedWithCode(911 & 255), "-NFT15- AND -NFT16- DO NOT MATCH");
    set_unit_stream(6, stdout);
}
