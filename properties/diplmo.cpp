// Centroids, dipoles and traceless quadrupoles of the localized charge distributions: each LMO
// with the nuclear charges the identification gave it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/local.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/prcalc.h"
#include "properties/local.h"
#include "properties/local_internal.h"
#include "properties/points.h"
#include "properties/work.h"
#include "scf/scf.h"

namespace korvid {

namespace {

constexpr double kDebye = 2.541766;       // atomic units of a dipole to debye
constexpr double kBuckingham = 1.345044;  // atomic units of a second moment to buckingham

bool master() { return PAR.maswrk != 0; }

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// An orbital's centroid is its dipole expectation value shifted back by XYZPRP.c, the point the
// integrals refer to, so that point must still be the one behind records 95 to 97. The centroids
// also go to the record that quadmm reads.
void diplmo(double* dx, double* dy, double* dz, double* c, double* cent, int num, int nx, int na) {
    const Edcmp& e = EDCMP;
    const int iw = IOFILE.iw;
    rd(dx, nx, 95);
    rd(dy, nx, 96);
    rd(dz, nx, 97);
    rd(c, int64_t(num) * na, locrec::LMOA);
    if (master()) {
        lwrite(iw);
        lwrite(iw, " LCD DIPOLES ");
        lwrite(iw);
        lwrite(iw, "LMO    XP        YP        ZP        MUX       MUY", "       MUZ     TOTAL");
    }
    const double* d[3] = {dx, dy, dz};
    for (int i = 1; i <= na; ++i) {
        const double* ci = c + int64_t(i - 1) * num;
        double p[3], mu[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) p[k] = packed_expectation(d[k], ci, num) + XYZPRP.c[k];
        for (int q = 1; q <= e.natm[i]; ++q) {
            const int a = e.iatm[i][q];
            // The electronic charge has no dipole about its own centroid, so only the assigned
            // nuclear charges contribute. A charge of 2 lying 0.5 bohr below p in x gives -1.0,
            // printed as -2.54177 debye.
            for (int k = 0; k < 3; ++k) mu[k] += e.zatm[i][q] * (INFOA.c[a][k] - p[k]);
        }
        for (double& x : mu) x *= kDebye;
        const double total = std::sqrt(mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]);
        for (int k = 0; k < 3; ++k) {
            cent[3 * (i - 1) + k] = p[k];
            // LOCHYP has room for the first MXLCD centroids only; cent and the record written
            // below take all na.
            if (i <= MXLCD) LOCHYP.cent[i][k] = p[k];
        }
        if (master()) fwrite(iw, "(1X,I3,7(F9.5,1X))", i, p[0], p[1], p[2], mu[0], mu[1], mu[2], total);
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), cent, 3 * int64_t(na), locrec::CENTROIDS, 0);
    if (e.deprnt != 0 && master()) {
        fwrite(iw, "(/A15/)", " LMO CENTROIDS ");
        for (int i = 0; i < na; ++i)
            fwrite(iw, "(1X,A4,3(F9.5,1X))", "DU  ", cent[3 * i], cent[3 * i + 1], cent[3 * i + 2]);
        lwrite(iw);
    }
}

}  // namespace

// Computes c^T A c from the packed lower triangle, counting each off-diagonal element twice. With
// a = {1, 0.5, 2} and c = {1, 1} the rows give 1 and 2 * 0.5 + 2 = 3, together 4.
double packed_expectation(const double* a, const double* c, int num) {
    double x = 0;
    for (int mu = 0; mu < num; ++mu) {
        const double* row = a + int64_t(mu) * (mu + 1) / 2;
        double y = 0;
        for (int nu = 0; nu < mu; ++nu) y += row[nu] * c[nu];
        x += c[mu] * (2 * y + row[mu] * c[mu]);
    }
    return x;
}

void loc::dipole_records() {
    // A directory entry of -1 marks a record not yet written; if one of the three is absent, all
    // are computed again about a single common point.
    if (IOFILE.ioda[95] != -1 && IOFILE.ioda[96] != -1 && IOFILE.ioda[97] != -1) return;
    double x = 0, y = 0, z = 0;
    calcom(x, y, z);
    dipint(x, y, z, 0);
}

void diplmm() {
    const int num = INFOA.num, nx = num * (num + 1) / 2, na = INFOA.na;
    // The pool is requested before the CHECK return, so a check run still makes the same request.
    // The pointers below must follow this sum term by term.
    prop::PoolWork pool(3 * int64_t(nx) + int64_t(num) * na + 3 * int64_t(na));
    if (RUNOPT.exetyp == "CHECK") return;
    loc::dipole_records();
    double* dx = pool.at(0);
    double* dy = dx + nx;
    double* dz = dy + nx;
    double* c = dz + nx;
    double* cent = c + int64_t(num) * na;
    diplmo(dx, dy, dz, c, cent, num, nx, na);
}

void quadmm() {
    const int num = INFOA.num, nx = num * (num + 1) / 2, na = INFOA.na, iw = IOFILE.iw;
    const Edcmp& e = EDCMP;
    const Word8& exetyp = RUNOPT.exetyp;
    if (master() && (exetyp == "DEBUG" || exetyp == "ELMOMC" || (ELPROP.imout >= 0 && OUTPUT.nprint != -5)))
        fwrite(iw, "(10X,'LCD QUADRUPOLE MOMENTS (BUCKINGHAMS)',/)");
    ELPROP.iemom = 2;
    // The second moments come with the first ones: nine matrices about the point.
    constexpr int nprp = 9;
    // In order: nine packed matrices, the integral work space, the LMOs, one packed density and
    // the centroids.
    prop::PoolWork pool(int64_t(nprp) * nx + 784 * nprp + int64_t(na) * num + nx + 3 * int64_t(na));
    if (exetyp == "CHECK") return;
    double* m = pool.at(0);
    double* work = m + int64_t(nprp) * nx;
    double* c = work + 784 * nprp;
    double* d = c + int64_t(na) * num;
    double* cent = d + nx;
    rd(c, int64_t(na) * num, locrec::LMOA);
    rd(cent, 3 * int64_t(na), locrec::CENTROIDS);
    if (master())
        fwrite(iw, "(1X,' LMO ',5X,'X',11X,'Y',11X,'Z',12X,'QXX',9X,'QYY',9X,'QZZ',9X,'QXY',9X,'QXZ',9X,'QYZ')");
    for (int i = 1; i <= na; ++i) {
        const double* p = cent + 3 * (i - 1);
        XYZPRP.c = {p[0], p[1], p[2]};
        prcalc_order(Word8("ELMOM"), 2, m, work, nprp, nx, 0);
        const double occ = e.occ[i];
        // The density of this one orbital, weighted by its occupation, so the traces below give
        // its electrons alone.
        dmtx(d, c + int64_t(i - 1) * num, &occ, 1, num, num);
        // xx, yy, zz, xy, xz, yz
        double mm[6];
        // Matrices 0 to 2 are the first moments, so the second ones start at 3. The minus sign is
        // the charge of the electrons; the nuclei are added with plus.
        for (int k = 0; k < 6; ++k) mm[k] = -tracep(d, m + int64_t(3 + k) * nx, num);
        for (int q = 1; q <= e.natm[i]; ++q) {
            const int a = e.iatm[i][q];
            const double r[3] = {INFOA.c[a][0] - p[0], INFOA.c[a][1] - p[1], INFOA.c[a][2] - p[2]};
            const double z = e.zatm[i][q];
            mm[0] += z * r[0] * r[0];
            mm[1] += z * r[1] * r[1];
            mm[2] += z * r[2] * r[2];
            mm[3] += z * r[0] * r[1];
            mm[4] += z * r[0] * r[2];
            mm[5] += z * r[1] * r[2];
        }
        for (double& x : mm) x *= kBuckingham;
        // Each diagonal term is (3 * own - trace) / 2, which makes the three sum to zero: moments
        // 3, 1, 1 become 2, -1, -1. The off-diagonal ones take the matching factor 3/2.
        const double q[6] = {(2 * mm[0] - mm[1] - mm[2]) / 2,
                             (2 * mm[1] - mm[0] - mm[2]) / 2,
                             (2 * mm[2] - mm[0] - mm[1]) / 2,
                             1.5 * mm[3],
                             1.5 * mm[4],
                             1.5 * mm[5]};
        // Each pass overwrites these, so after the loop they hold the last orbital's values, in
        // buckingham.
        for (int k = 0; k < 6; ++k) {
            XYZPRP.sm[k] = mm[k];
            XYZPRP.qm[k] = q[k];
        }
        if (master()) fwrite(iw, "(1X,I4,3F12.6,1X,6F12.6)", i, p[0], p[1], p[2], q[0], q[1], q[2], q[3], q[4], q[5]);
    }
}

}  // namespace korvid
