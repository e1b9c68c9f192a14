// The dipole-integral part of the dipole derivatives: nuclear charges plus the derivatives of
// the dipole integrals about the centre of mass at fixed density.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "derivatives/anahess.h"
#include "derivatives/hessian.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/points.h"
#include "properties/properties.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr double kDebye = 2.541766;
constexpr double kAngstrom = 0.52917724924;

}  // namespace

void ddint() {
    const int nat = INFOA.nat, num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> d(l2), scratch(l2), dd(9 * size_t(nat), 0.0);
    if (!(RUNOPT.exetyp == "CHECK")) {
        dendd1(d.data(), scratch.data(), l2);
        dipder_dipdm(d.data(), dd.data());
    }
    // Record 34 holds atomic units until the response step has added its terms and converts the
    // whole tensor to debye per angstrom.
    dawrit(IOFILE.idaf, IOFILE.dir(), dd.data(), 9 * int64_t(nat), 34, 0);
    const Word8& e = RUNOPT.exetyp;
    if (e == "DEBUG" || e == "DIPDER" || e == "GRD1" || OUTPUT.nprint == -3) {
        if (PAR.maswrk) fwrite(6, "(/,10X,42(1H-),/,10X,'DIPOLE INTEGRAL DERIVATIVE CONTRIBUTION TO',/,10X,42(1H-))");
        std::vector<double> shown(dd);
        for (double& x : shown) x *= kDebye / kAngstrom;
        ddmout(shown.data(), nat);
    }
}

}  // namespace korvid
