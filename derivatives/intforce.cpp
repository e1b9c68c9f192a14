// Force constants through the internal coordinates: the transformation of the Cartesian Hessian,
// its print in atomic and millidyne units, the purification of the Hessian and of the dipole and
// polarizability derivatives, and the punched coordinate values and kinds.
#include "derivatives/intforce.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/intcoord.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The three factors form a chain: each is the one before it times kBohr (15.56914 * 0.529177 =
// 8.238835, and that * 0.529177 = 4.359804). The scaling in purfcm relies on this, so a change to
// one constant must be carried through to the others.
constexpr double kMdynAng = 15.56914;                  // hartree/bohr**2 to mdyn/angstrom
constexpr double kMdynRad = 8.238834678232454;         // hartree/bohr*radian to mdyn/radian
constexpr double kMdynAngRad2 = 4.35980387197017;      // hartree/radian**2 to mdyn-angstrom/radian**2
constexpr double kBohr = 0.52917724924;

// Projects a 'm x ncoord' tensor (m components per coordinate) of record rec through the
// internal coordinates: D <- (D V) W.
void purify_tensor(int32_t m, int32_t ncoord, int32_t nvar, int rec) {
    // Matrices are column-major: d is m x ncoord, v is ncoord x nvar, w is nvar x ncoord. The
    // result overwrites the record it was read from, so the unprojected tensor is gone afterwards.
    std::vector<double> d(size_t(m) * ncoord), dq(size_t(m) * nvar), v(size_t(ncoord) * nvar), w(size_t(nvar) * ncoord);
    daread(IOFILE.idaf, IOFILE.dir(), d.data(), int64_t(m) * ncoord, rec, 0);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(ncoord) * nvar, 50, 0);
    daread(IOFILE.idaf, IOFILE.dir(), w.data(), int64_t(nvar) * ncoord, 49, 0);
    tftnsr(d.data(), dq.data(), v.data(), ncoord, nvar, m);
    tftnsr(dq.data(), d.data(), w.data(), nvar, ncoord, m);
    dawrit(IOFILE.idaf, IOFILE.dir(), d.data(), int64_t(m) * ncoord, rec, 0);
}

}  // namespace

// Walks the list entry by entry, moving on one place for a negative code and kIstp[t] places for
// kinds 1 to 7. Any other value ends the walk without an error: the list -1, -1, 0 with ncoord 3
// gives -1, -1, 0, the last being padding.
std::vector<int32_t> coordinate_kinds(const std::vector<int32_t>& list, int32_t ncoord) {
    std::vector<int32_t> kinds;
    size_t pos = 0;
    while (int32_t(kinds.size()) < ncoord && pos < list.size()) {
        const int32_t t = list[pos];
        if (t < 0) {
            kinds.push_back(t);
            pos += 1;
        } else if (t >= 1 && t <= 7) {
            kinds.push_back(t);
            // The second half of a linear bend is added only while there is room, so the result
            // never exceeds ncoord entries.
            if (t == 5 && int32_t(kinds.size()) < ncoord) kinds.push_back(t);
            pos += kIstp[t];
        } else {
            break;
        }
    }
    kinds.resize(size_t(std::max(ncoord, 0)), 0);
    return kinds;
}

// Column-major throughout. c must not overlap a or t, since its elements are stored while both
// inputs are still being read.
void tftnsr(const double* a, double* c, const double* t, int32_t n1, int32_t n2, int32_t m) {
    for (int j = 0; j < n2; ++j)
        for (int i = 0; i < m; ++i) {
            double s = 0;
            for (int k = 0; k < n1; ++k) s += a[i + size_t(m) * k] * t[k + size_t(n1) * j];
            c[i + size_t(m) * j] = s;
        }
}

// Record 43 is written whatever the flags say; record 4 changes only with purify.
void purfcm(int32_t ncoord, int32_t nvar, bool purify, bool prtifc) {
    const bool master = PAR.maswrk != 0;
    std::vector<double> h(size_t(ncoord) * ncoord), hq(size_t(nvar) * nvar);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(ncoord) * ncoord, 4, 0);
    tfhf(h.data(), hq.data(), nvar, ncoord, nvar, ncoord, 50);
    dawrit(IOFILE.idaf, IOFILE.dir(), hq.data(), int64_t(nvar) * nvar, 43, 0);
    // The kinds of the working coordinates (without combinations the primitives), for the table
    // in practical units: the record is read by every process, the master prints.
    std::vector<int32_t> kinds;
    if (prtifc && ncoord <= 30)
        kinds = coordinate_kinds(read_ints(ZMAT.nzmat, SYMINT.isymint != 0 ? 48 : 40), nvar);
    if (prtifc && master) {
        fwrite(6,
               "(/,1X,'HESSIAN MATRIX IN INTERNAL COORDINATES',/,1X,'UNITS ARE HARTREE/BOHR**2, HARTREE/RADIAN**2, "
               "OR',1X,'HARTREE/BOHR*RADIAN')");
        if (ncoord > 30)
            fwrite(6,
                   "(/,1X,'TO CONVERT UNITS, USE THE FOLLOWING CONVERSION ','FACTORS',/,5X,'MILLIDYNE/ANGSTROM',11X,'= "
                   "',F10.6,' * HARTREE/BOHR**2',/,5X,'MILLIDYNE-ANGSTROM/RADIAN**2 = ',F10.6,' * HARTREE/','RADIAN**2',"
                   "/,5X,'MILLIDYNE/RADIAN ',12X,'= ',F10.6,' * HARTREE/BOHR*RADIAN')",
                   kMdynAng, kMdynAngRad2, kMdynRad);
        prsq(hq.data(), nvar, nvar, nvar);
        pusql(hq.data(), nvar, nvar, nvar);
        if (ncoord <= 30) {
            fwrite(6,
                   "(/,1X,'HESSIAN MATRIX IN INTERNAL COORDINATES',/,1X,'UNITS ARE MILLIDYNE/ANGSTROM, "
                   "MDYN-ANG/RADIAN**2,',1X,'OR MDYN/RADIAN')");
            // Scaling works on a copy because hq must stay in atomic units for the back
            // transformation below.
            std::vector<double> scaled(hq);
            for (int c = 0; c < nvar; ++c) {
                const bool cs = kinds[c] == 1 || kinds[c] == -1;
                for (int r = 0; r < nvar; ++r) {
                    const bool rs = kinds[r] == 1 || kinds[r] == -1;
                    // The row picks the first factor and the column the second. Stretch with
                    // stretch gives 15.569, angle with angle 8.2388 * 0.529177 = 4.3598, and a
                    // mixed pair 8.2388 in either order, so the table stays symmetric to rounding.
                    scaled[r + size_t(nvar) * c] *= (rs ? kMdynAng : kMdynRad) * (cs ? 1.0 : kBohr);
                }
            }
            prsq(scaled.data(), nvar, nvar, nvar);
        }
    }
    if (purify) {
        tfhb(hq.data(), h.data(), nvar, ncoord, nvar, ncoord, 49);
        dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(ncoord) * ncoord, 4, 0);
        if (master) fwrite(6, "(1X,'THE HESSIAN MATRIX HAS BEEN PURIFIED')");
    }
}

// Stricter than coordinate_kinds: a negative or unknown code aborts the run. The check comes
// before the non-master processes return, so it is made on all of them.
void puzmat(int32_t nvar) {
    std::vector<double> q(std::max(nvar, 1));
    daread(IOFILE.idaf, IOFILE.dir(), q.data(), std::max(nvar, 1), 39, 0);
    const std::vector<int32_t> list = read_ints(ZMAT.nzmat, 40);
    std::vector<int32_t> kinds;
    size_t pos = 0;
    while (int32_t(kinds.size()) < nvar) {
        // Running off the end of the list yields 0, which the test below rejects, so a list too
        // short for nvar aborts instead of being read out of bounds.
        const int32_t t = pos < list.size() ? list[pos] : 0;
        if (t < 1 || t > 7) {
            lwrite(6, "PUZMAT: ILLEGAL ITYP");
            abrt();
        }
        kinds.push_back(t);
        if (t == 5 && int32_t(kinds.size()) < nvar) kinds.push_back(t);
        pos += kIstp[t];
    }
    if (PAR.maswrk == 0) return;
    const int ip = IOFILE.ip;
    fwrite(ip, "('ENERGY, COORDINATES, TYPES, INTERNAL COORD HESSIAN',' (ALL ARE A.U.):',/,F20.10)", FUNCT.e);
    // q has at least one element even when nvar is 0, so only its first nvar values are punched.
    fwrite(ip, "(5F15.7,:,' >')", std::vector<double>(q.begin(), q.begin() + nvar));
    fwrite(ip, "(15I5,:,' >')", kinds);
}

// Three components per coordinate: with ncoord 9 the record holds 27 numbers.
void purddm(int32_t ncoord, int32_t nvar) { purify_tensor(3, ncoord, nvar, 34); }

void puradm(int32_t ncoord, int32_t nvar) { purify_tensor(6, ncoord, nvar, 249); }

}  // namespace korvid
