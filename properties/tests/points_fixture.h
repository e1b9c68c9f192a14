// Water 6-31G(d) with a closed-shell density in the dictionary file: the overlap (record 12),
// orbitals orthonormal in it (record 15) and the density of the first five doubly occupied
// (record 16), in a fresh run directory with a pool.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tables.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/direct_fixture.h"
#include "properties/points.h"
#include "scf/tests/uhf_fixture.h"

namespace korvid::points_testing {

using Mat = std::vector<double>;

struct Records {
    int n = 0;
    int64_t l2 = 0;
    Mat s, c, p;  // packed overlap, square orbitals (column-major), packed density
};

// Records 12, 15, 16 of the current molecule; `occupied` doubly occupied orbitals.
inline Records write_records(int occupied, unsigned seed) {
    Records r;
    r.n = INFOA.num;
    const int n = r.n;
    r.l2 = int64_t(n) * (n + 1) / 2;
    r.s.assign(r.l2, 0.0);
    one_electron_matrices(nullptr, r.s.data(), nullptr, nullptr, r.l2);
    const Mat sq = uhftest::unpack(r.s, n);
    r.c = uhftest::orbitals(uhftest::inverse_sqrt(sq, n), n, seed);
    Mat d = uhftest::density(r.c, n, occupied);
    for (double& v : d) v *= 2;
    r.p = uhftest::pack(d, n);
    dawrit(IOFILE.idaf, IOFILE.dir(), r.s.data(), r.l2, 12, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), r.c.data(), int64_t(n) * n, 15, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), r.p.data(), r.l2, 16, 0);
    return r;
}

// The folder of the run start_run begins; end_run removes it.
inline std::optional<testing_util::ScratchDir>& points_scratch() {
    static std::optional<testing_util::ScratchDir> dir;
    return dir;
}

// A fresh run: options at their defaults, dictionary in a new directory, the pool.
inline std::string start_run() {
    const std::string dir = points_scratch().emplace("korvid_points_").path();
    direct_testing::reset_run(dir, dir + "/aoints");
    OUTPUT.nprint = 7;
    PAR.maswrk = PAR.me == 0 ? 1 : 0;
    sethermite();
    setrys();
    int64_t words = 0;
    setfm(words);
    openda(0);
    ELPROP = Elprop{};
    POINTS = Points{};
    GRDPAR = Grdpar{};
    return dir;
}

inline void end_run() {
    closda("DELETE");
    int64_t hw = 0;
    bigfm(hw);
    points_scratch().reset();
}

// Points of the tests (bohr): in the bonds, off the molecule, and near the first hydrogen.
inline void set_points(const std::vector<std::array<double, 3>>& pts) {
    POINTS.npoint = int(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        POINTS.x[i + 1] = pts[i][0];
        POINTS.y[i + 1] = pts[i][1];
        POINTS.z[i + 1] = pts[i][2];
    }
}

}  // namespace korvid::points_testing
