// The QM/MM coupling step: after a QM energy and gradient, the MM environment is relaxed around
// the QM atoms, its energy and forces are added and the coupled gradient goes back in Cartesian form.
#include <algorithm>
#include <array>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/qmmm.h"
#include "core/run.h"
#include "geometry/intcoord.h"
#include "core/records/intcoord.h"
#include "core/records/molecule.h"
#include "mm/mm.h"

namespace korvid {

namespace {

constexpr double kAngToBohr = 1.889725989;

void table_header() {
    fwrite(6, "(/,/,5X,'INTERNAL',8X,'KORVID GRAD',7X,'Feldor GRAD',6X,'HYBRID GRAD',/,4X,'COORDINATE',8X,'(H/B, "
              "H/R)',6X,'(H/B, H/R)',9X,'(H/B, H/R)',/,4X,63('-'))");
}

void table_row(int i, double qm, double mm) {
    fwrite(6, "(6X,I3,10X,F12.8,5X,F12.8,5X,F12.8)", i, qm, mm, qm + mm);
}

std::vector<double> qm_coordinates() {
    const int nat = INFOA.nat;
    std::vector<double> c(size_t(3 * nat));
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) c[size_t(3 * (a - 1) + k)] = INFOA.c[a][k];
    return c;
}

}  // namespace

void relaxed_energy(double& e) {
    if (QMMM1.imomm == 0 && QMMM1.simomm == 0) return;
    const std::vector<double> c = qm_coordinates();
    std::vector<double> g;
    toys_mm(c.data(), INFOA.nat, e, g);
}

void couple_cartesian(const double* c, int nat, double& e, double* de) {
    std::vector<double> g;
    toys_mm(c, nat, e, g);
    if (PAR.maswrk != 0) {
        table_header();
        for (int i = 0; i < 3 * nat; ++i) table_row(i + 1, de[i], g[size_t(i)]);
    }
    for (int i = 0; i < 3 * nat; ++i) de[i] += g[size_t(i)];
}

void toys() {
    const bool imomm = QMMM1.imomm != 0, simomm = QMMM1.simomm != 0;
    if (!imomm && !simomm) return;
    const bool master = PAR.maswrk != 0;
    const int nat = INFOA.nat, ncoord = 3 * nat;
    const int nvar = ZMAT.nvar, nzvar = ZMAT.nzvar;
    // A search in Cartesian coordinates (a fragment run sets up no internal ones): the
    // coordinates of the table are the Cartesian components, and the sum stays Cartesian.
    if (simomm && !imomm && nzvar == 0) {
        const std::vector<double> c = qm_coordinates();
        couple_cartesian(c.data(), nat, FUNCT.e, &FUNCT.de[1]);
        dawrit(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], ncoord, 3, 0);
        return;
    }
    // The primitive gradients need more primitives than search coordinates; with no more, the
    // blocks they live in would never be set up.
    if (imomm && nzvar <= nvar) {
        if (master)
            fwrite(6, "(/,1X,'ERROR: IMOMM NEEDS MORE PRIMITIVE INTERNAL COORDINATES THAN',' COORDINATES OF THE "
                      "SEARCH',/,1X,'(NZVAR=',I5,', NVAR=',I5,'): USE DLC=.TRUE. IN $ZMAT',/)",
                   nzvar, nvar);
        abrt();
    }
    const size_t len = size_t(std::max({ncoord, nzvar, nvar}));
    double* de = &FUNCT.de[1];
    // The callers move the QM atoms (a search step, a displaced Hessian point, a path step): the
    // internal coordinates are those of the geometry at hand.
    bandbi();

    // The MM structure follows the QM atoms and is relaxed; its energy goes into FUNCT, its
    // gradient per QM-molecule atom (hartree per bohr) into g.
    const std::vector<double> c = qm_coordinates();
    std::vector<double> g;
    toys_mm(c.data(), nat, FUNCT.e, g);
    g.resize(len, 0.0);

    trang(de, nvar, ncoord);
    if (simomm && !imomm) {
        trang(g.data(), nvar, ncoord);
        if (master) {
            table_header();
            for (int i = 0; i < nvar; ++i) table_row(i + 1, de[i], g[size_t(i)]);
        }
        for (int i = 0; i < nvar; ++i) de[i] += g[size_t(i)];
        trangb(de, nvar, ncoord);
        return;
    }

    // IMOMM: the QM gradient over the primitives, the MM one over the primitives of a geometry
    // whose link hydrogens sit on their frontier atoms, the sum back over the search coordinates.
    const size_t nz = static_cast<size_t>(nzvar);
    std::vector<double> a(nz), b(nz), t(nz * nz);
    daread(IOFILE.idaf, IOFILE.dir(), t.data(), int64_t(nzvar) * nzvar, 46, 0);
    tfdq(de, a.data(), t.data(), nvar, nzvar, 1);
    const int nlink = QMMM1.nlink;
    std::vector<std::array<double, 3>> saved(size_t(nlink + 1));
    for (int i = 1; i <= nlink; ++i) {
        const auto& l = QMMM3.jlink[size_t(i)];
        const int h = l[1];
        const size_t m = size_t(l[2]);
        for (int k = 0; k < 3; ++k) saved[size_t(i)][size_t(k)] = INFOA.c[h][k];
        INFOA.c[h][0] = ATOMST.x[m] * kAngToBohr;
        INFOA.c[h][1] = ATOMST.y[m] * kAngToBohr;
        INFOA.c[h][2] = ATOMST.z[m] * kAngToBohr;
    }
    bandbi();
    trang(g.data(), nvar, ncoord);
    tfdq(g.data(), b.data(), t.data(), nvar, nzvar, 1);
    if (master) {
        table_header();
        for (int i = 0; i < nzvar; ++i) table_row(i + 1, a[size_t(i)], b[size_t(i)]);
    }
    for (int i = 0; i < nzvar; ++i) a[size_t(i)] += b[size_t(i)];
    for (int i = 1; i <= nlink; ++i) {
        const int h = QMMM3.jlink[size_t(i)][1];
        for (int k = 0; k < 3; ++k) INFOA.c[h][k] = saved[size_t(i)][size_t(k)];
    }
    bandbi();
    tfdq(a.data(), de, t.data(), nvar, nzvar, 2);
    trangb(de, nvar, ncoord);
}

}  // namespace korvid
