// The internal-coordinate list: $ZMAT, the list derived from the $DATA Z-matrix, the transformation
// to working coordinates, bonds from covalent radii and the coordinate tables.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/records/qmmm.h"
#include "core/daf.h"
#include "core/ecp.h"
#include "core/files.h"
#include "core/linalg.h"
#include "core/format.h"
#include "core/run.h"
#include "geometry/intcoord.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/zmat.h"

namespace korvid {

namespace {

// Builds and checks the list of internal coordinates, stored as a flat integer array in which each
// entry is a type code from 1 to 7 followed by its atom numbers. zmatin drives the work: it reads
// $ZMAT, or falls back on autoiz or on fillzm, walks the list to validate and count it, then has
// zmtsym turn it into working coordinates. Results travel through the shared ZMAT, SYMINT and
// VBDCMP records and the direct-access file, with the primitive list in record 40, the
// transformation in 46 and the working list in 48. pzandg reads those lists back for printing, so
// it needs zmatin to have run. zmatin_data and zmat_data_refresh run the same machinery for a list
// that is kept aside and put in ZMAT just for the duration of a call.
bool master() { return PAR.maswrk != 0; }

// Radii in Angstrom indexed by atomic number minus one, so kRcov[5] = 0.77 belongs to Z = 6.
// bond_radius scales them before use.
constexpr double kRcov[86] = {
    0.30, 1.22, 1.23, 0.89, 0.88, 0.77, 0.70, 0.66, 0.58, 1.60, 1.66, 1.36, 1.25, 1.17, 1.10, 1.04, 0.99, 1.91,
    2.03, 1.74, 1.44, 1.32, 1.22, 1.19, 1.17, 1.165, 1.16, 1.15, 1.17, 1.25, 1.25, 1.22, 1.21, 1.17, 1.14, 1.98,
    2.22, 1.92, 1.62, 1.45, 1.34, 1.29, 1.27, 1.24, 1.25, 1.28, 1.34, 1.41, 1.50, 1.40, 1.41, 1.37, 1.33, 2.09,
    2.35, 1.98, 1.69, 1.65, 1.65, 1.64, 1.65, 1.66, 1.65, 1.61, 1.59, 1.59, 1.58, 1.57, 1.56, 1.56, 1.56, 1.44,
    1.34, 1.30, 1.28, 1.26, 1.26, 1.29, 1.34, 1.44, 1.55, 1.54, 1.52, 1.53, 1.50, 2.20};

// Labels indexed by type code, padded to eight characters to fill the A8 field in the pzandg
// tables. Slot 0 is a placeholder because type codes start at 1.
const char* const kRtype[8] = {"", "STRETCH ", "BEND    ", "TORSION ", "PLA.BEND", "LIN.BEND", "DIHED. 5",
                               "GHOSTORS"};

// Hydrogen keeps its plain 0.30, while Z from 2 to 86 gets a 20 percent margin so that stretched
// bonds still count. Two carbons give 2 x 1.2 x 0.77 = 1.848 Angstrom as the longest bond. A Z
// outside the table, including 0, gets 1.6.
double bond_radius(int z) {
    if (z == 1) return 0.30;
    if (z >= 2 && z <= 86) return 1.2 * kRcov[z - 1];
    return 1.6;
}

// The molecule has 3N-5 internal degrees of freedom.
int32_t linear_molecule() {
    const int nat = INFOA.nat;
    if (nat < 2) return 0;
    if (nat == 2) return 1;
    const auto& c = INFOA.c;
    // The reference axis runs from atom 1 to the atom farthest from it, which keeps the direction
    // well defined even when atom 2 lies close to atom 1.
    double d1[3], best = 0;
    int far = 2;
    for (int a = 2; a <= nat; ++a) {
        double r = 0;
        for (int k = 0; k < 3; ++k) r += (c[a][k] - c[1][k]) * (c[a][k] - c[1][k]);
        if (r > best) best = r, far = a;
    }
    for (int k = 0; k < 3; ++k) d1[k] = c[far][k] - c[1][k];
    const double l1 = std::sqrt(best);
    for (int a = 2; a <= nat; ++a) {
        double d2[3];
        for (int k = 0; k < 3; ++k) d2[k] = c[a][k] - c[1][k];
        const double x = d1[1] * d2[2] - d1[2] * d2[1], y = d1[2] * d2[0] - d1[0] * d2[2],
                     z = d1[0] * d2[1] - d1[1] * d2[0];
        // The cross product divided by the axis length is the atom's perpendicular distance from
        // the axis, in the units of the coordinates. One atom more than 1.0e-5 away is enough to
        // call the molecule nonlinear.
        if (std::sqrt(x * x + y * y + z * z) / l1 > 1.0e-5) return 0;
    }
    return 1;
}

// The transformation U (record 46) and the working definition list (record 48).
void zmtsym(const std::vector<double>& sij, const std::vector<int32_t>& ijs, std::vector<int32_t>& izmat,
            int32_t nzvar, int32_t nvib, int32_t npairs, int32_t nzmat, int32_t& nsymc, int32_t& isymint, bool dlc) {
    const bool print = master() && OUTPUT.nprint != -5;
    nsymc = 0;
    isymint = 0;
    const int nz = nzvar;
    // U is stored column by column and addressed from 1: the row is a primitive coordinate, the
    // column a working one. Columns 1 to nvib are the ones used later.
    std::vector<double> u(size_t(nz) * nz, 0.0);
    auto U = [&](int i, int j) -> double& { return u[(i - 1) + size_t(nz) * (j - 1)]; };
    // Columns beyond nvib get a unit diagonal so that they pass the zero-norm test below even when
    // the input says nothing about them.
    for (int k = nvib + 1; k <= nz; ++k) U(k, k) = 1;
    if (dlc) {
        isymint = 1;
        std::vector<double> vec;
        dlcbgd(vec, nzvar, nvib);
        for (int j = 1; j <= nvib; ++j)
            for (int i = 1; i <= nz; ++i) U(i, j) = vec[(i - 1) + size_t(nz) * (j - 1)];
    } else {
        for (int m = 0; m < npairs; ++m) {
            const int i = ijs[2 * m], j = ijs[2 * m + 1];
            const double s = sij[m];
            if (i < 0 || i > nz || j < 0 || j > nz) {
                if (master()) fwrite(6, "(' INPUT ERROR IN -ZMTSYM- . I,J,S = ',2I5,F10.5)", i, j, s);
                abrt();
            }
            // The arrays arrive at full capacity and filled with zeros, so a pair with a zero
            // index is an unused slot. An index that is negative or above nz stops the run before
            // it can address outside U.
            if (i == 0 || j == 0) continue;
            U(i, j) = s;
            isymint = 1;
        }
    }
    if (isymint != 0) {
        for (int j = 1; j <= nz; ++j) {
            double s = 0;
            for (int i = 1; i <= nz; ++i) s += U(i, j) * U(i, j);
            // Once one coefficient has been given, each column up to nvib needs at least one too,
            // since an empty column cannot be normalized. Coefficients 1 and 1 become 0.7071 each,
            // so the input need not be normalized.
            if (s < 1.0e-8) {
                if (master()) fwrite(6, "(' NORMALIZATION ERROR IN -ZMTSYM- FOR VECTOR J = ',I5)", j);
                abrt();
            }
            s = std::sqrt(s);
            for (int i = 1; i <= nz; ++i) U(i, j) /= s;
        }
        if (print) {
            fwrite(6, "(/,10X,'INDEP./SYM. INTERNAL COORDINATES',/,10X,32(1H-))");
            for (int j = 1; j <= nvib; ++j) {
                std::vector<std::pair<double, int>> big;
                for (int i = 1; i <= nz; ++i)
                    if (std::fabs(U(i, j)) >= 0.1) big.push_back({U(i, j), i});
                // Coefficients of at least 0.1 are printed five to a line, with the CRD label on
                // the first line. A column without any still gets its label, and the break ends
                // the loop after it.
                for (size_t k = 0; k < big.size() || k == 0; k += 5) {
                    std::string line = k == 0 ? fformat("(1X,'CRD',I3,'= ')", {j}) : std::string(9, ' ');
                    for (size_t m = k; m < std::min(big.size(), k + 5); ++m)
                        line += fformat("(F8.4,' (',I3,')')", {big[m].first, big[m].second});
                    fwrite(6, "(A)", line);
                    if (big.empty()) break;
                }
            }
        }
    } else {
        if (nz > nvib && master())
            fwrite(6,
                   "(' WARNING. NUMBER OF INTERNAL COORDINATES IS GREATER',' THAN (3N-6), BUT NO SYMMETRY COORDINATES "
                   "ARE GIVEN.')");
        // With no combinations given, the transformation is the identity and working coordinates 1
        // to nvib are simply the first nvib primitives.
        std::fill(u.begin(), u.end(), 0.0);
        for (int k = 1; k <= nz; ++k) U(k, k) = 1;
    }
    // The working definition list.
    std::vector<int32_t> work;
    int last_linear = -1;
    for (int j = 1; j <= nvib; ++j) {
        double s = 0;
        for (int i = 1; i <= nz; ++i) s += std::fabs(U(i, j));
        // A normalized column whose absolute values sum to 1 has a single nonzero element, so it
        // is one primitive and can be copied as such. Two equal coefficients sum to 1.414 and make
        // a true combination, which gets a one-word marker in place of type and atoms.
        if (std::fabs(s - 1) >= 1.0e-8) {
            ++nsymc;
            work.push_back(-1);
            continue;
        }
        int p = 0;
        for (int i = 1; i <= nz && p == 0; ++i)
            if (std::fabs(U(i, j) - 1) < 1.0e-8) p = i;
        if (p == 0)  // a single primitive with coefficient -1 stands for that primitive
            for (int i = 1; i <= nz && p == 0; ++i)
                if (std::fabs(std::fabs(U(i, j)) - 1) < 1.0e-8) p = i;
        // Finds the list entry that holds primitive p by walking from the start, with k counting
        // the primitives already passed. A linear bend (type 5) covers two. For a stretch, a
        // linear bend and a torsion the primitives are 1, 2-3 and 4, so p = 3 stops at the bend
        // with k = 1.
        int pos = 0, k = 0;
        int type = 0;
        for (;;) {
            type = izmat[pos];
            if (type < 1 || type > 7) break;
            const int width = type == 5 ? 2 : 1;
            if (p <= k + width) break;
            k += width;
            pos += kIstp[type];
        }
        // The walk ends on an illegal code when p lies beyond the entries in the list, because the
        // unused tail of izmat is zero.
        if (type < 1 || type > 7) {
            if (master()) {
                lwrite(6, "ERROR BUILDING NON-REDUNDANT -IZMAT-");
                fwrite(6, "(1X,'CHECK LINEAR COMBINATION',I5)", j);
                fwrite(6, "(1X,'TYPE=',I5,' ??? AT POSITION',I5,' IN YOUR INPUT IZMAT')", type, pos + 1);
            }
            abrt();
        }
        if (type == 5) {
            if (last_linear == pos) continue;  // the second component shares the entry
            last_linear = pos;
        }
        for (int m = 0; m < kIstp[type]; ++m) work.push_back(izmat[pos + m]);
    }
    if (nsymc > 0 && !dlc) {
        // Pairs grouped by working coordinate: the first pair of each group names the marker's kind.
        for (size_t w = 0, j = 0; w < work.size(); ++j) {
            // Here j is the zero-based number of the working coordinate and w the word where its
            // entry starts. The two advance differently: a linear bend is one entry but two
            // coordinates, and a marker is a single word.
            const int type = work[w];
            if (type >= 1) {
                w += kIstp[type];
                if (type == 5) ++j;
                continue;
            }
            int first = 0;
            for (int m = 0; m < npairs && first == 0; ++m)
                if (ijs[2 * m + 1] == int(j + 1) && ijs[2 * m] > 0) first = ijs[2 * m];
            if (first > 0) {
                int pos = 0, k = 0, t = 0;
                for (;;) {
                    t = izmat[pos];
                    const int width = t == 5 ? 2 : 1;
                    if (first <= k + width) break;
                    k += width;
                    pos += kIstp[t];
                }
                // The marker stays -1 when the first primitive of the combination is a stretch and
                // becomes -2 otherwise. pzandg relies on this to choose between Angstrom and
                // degrees, so the order of the pairs in the input decides the unit of a mixed
                // combination.
                if (t != 1) work[w] = -2;
            }
            ++w;
        }
    }
    // Padded with zeros to nzmat words, because the record is written with that length and pzandg
    // reads it back with the same one. Markers make the working list shorter than the primitive
    // list.
    work.resize(std::max<size_t>(work.size(), size_t(nzmat)), 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), u.data(), int64_t(nz) * nz, 46, 0);
    write_ints(work, nzmat, 48);
}

}  // namespace

// Takes a number of entries and returns a number of coordinates, which differ when there are
// linear bends. length receives the words used, so a stretch and a bend give 3 + 4 = 7 words and 2
// coordinates. The walk stops early at the first code outside 1 to 7.
int32_t count_coordinates(const int32_t* izmat, int32_t nentry, int32_t& length) {
    int pos = 0, n = 0;
    for (int k = 0; k < nentry; ++k) {
        const int t = izmat[pos];
        if (t < 1 || t > 7) break;
        n += t == 5 ? 2 : 1;
        pos += kIstp[t];
    }
    length = pos;
    return n;
}

// Closes the gaps between columns in place when the leading dimension shrinks from old_ld to
// new_ld. Column 0 is already where it belongs. Going upward is required: from 5 to 3, column 1
// moves from offsets 5-7 to 3-5, and offset 5 is read before it is overwritten. new_ld must
// therefore not exceed old_ld.
void sqzmat(double* a, int32_t ncol, int32_t new_ld, int32_t old_ld) {
    if (new_ld == old_ld) return;
    for (int c = 1; c < ncol; ++c)
        for (int r = 0; r < new_ld; ++r) a[int64_t(c) * new_ld + r] = a[int64_t(c) * old_ld + r];
}

// The sign of mode selects the job. A positive mode is the unit on which the nbond pairs already
// in bonds are printed, zero finds and stores the pairs, and a negative one just counts them,
// leaving bonds and capacity unused. Callers can thus count first and size their storage from the
// result.
void gtbond(std::vector<int32_t>& bonds, int32_t capacity, int32_t& nbond, int32_t mode) {
    if (mode > 0) {
        if (!master()) return;
        std::vector<int32_t> pairs(bonds.begin(), bonds.begin() + 2 * nbond);
        if (nbond <= 6) {
            fwrite(mode, "('BONDATOMS ',6(I4,I4,2X))", std::span<const int32_t>(pairs));
            return;
        }
        // The first line holds six pairs and later ones seven, with a trailing > on each line that
        // is continued. Fifteen bonds are split as 6, 7 and 2, and the last line carries no mark.
        fwrite(mode, "('BONDATOMS ',6(I4,I4,2X),' >')", std::span<const int32_t>(pairs.data(), 12));
        for (int k = 6; k < nbond; k += 7) {
            const int m = std::min(nbond - k, 7);
            std::string line = fformat("(7(I4,I4,2X))", {std::span<const int32_t>(pairs.data() + 2 * k, 2 * m)});
            if (k + 7 < nbond) line += " >";
            fwrite(mode, "(A)", line);
        }
        return;
    }
    nbond = 0;
    const int nat = INFOA.nat;
    // Core electrons replaced by an effective core potential are added back, so that the radius is
    // looked up by the true atomic number and not by the reduced charge.
    auto zof = [](int a) { return int(INFOA.zan[a]) + ECP2.izcore[a]; };
    // Making a fragment potential, atoms without charge are expansion points, not atoms.
    const bool makefp = RUNOPT.runtyp == "MAKEFP";
    for (int i = 1; i <= nat; ++i) {
        if (makefp && zof(i) == 0) continue;
        const double ri = bond_radius(zof(i));
        for (int j = 1; j < i; ++j) {
            if (makefp && zof(j) == 0) break;
            const double rj = bond_radius(zof(j));
            double d2 = 0;
            for (int k = 0; k < 3; ++k) d2 += (INFOA.c[i][k] - INFOA.c[j][k]) * (INFOA.c[i][k] - INFOA.c[j][k]);
            // Coordinates are in Bohr and radii in Angstrom, hence the conversion before the
            // comparison. A distance exactly equal to the sum of the radii still counts as a bond.
            if (std::sqrt(d2) * kBohrAng > ri + rj) continue;
            ++nbond;
            if (mode == 0) {
                if (nbond > capacity) {
                    if (master()) fwrite(6, "(1X,'GTBOND: NOT ENOUGH BOND STORAGE ALLOCATED:',I10)", capacity);
                    abrt();
                }
                if (int(bonds.size()) < 2 * nbond) bonds.resize(2 * nbond);
                bonds[2 * nbond - 2] = i;
                bonds[2 * nbond - 1] = j;
            }
        }
    }
}

// Turns the rows of the $DATA Z-matrix into list entries: row 2 gives a stretch, row 3 a stretch
// and a bend, later rows three coordinates each. Four rows give 1 + 2 + 3 = 6, which is 3N-6 for N
// = 4. pzandg finds its values by this order in mode 2, so the two must change together.
std::vector<int32_t> fillzm() {
    if (CONNEC.ndum > 0) {
        if (master())
            fwrite(6,
                   "(/,/,1X,'*** ERROR!',/,1X,'KORVID DOES NOT SUPPORT AUTOMATIC',' $ZMAT GENERATION WITH DUMMY "
                   "ATOMS.',/,1X,'1. REWRITE YOUR $DATA WITHOUT ANY DUMMY ATOMS, OR',/,1X,'2. RUN WITH NZVAR=0 TO "
                   "SEE WHICH REAL ATOMS ARE',' GENERATED,',/,1X,'   AND THEN READ IN AN EXPLICIT $ZMAT FOR THE "
                   "REAL',' ATOMS.')");
        abrt();
    }
    // Row to atom: the row's place among the real atoms, carried to the generated atom.
    std::vector<int32_t> atom(CONNEC.nrows + 1, 0);
    for (int r = 1; r <= CONNEC.nrows; ++r) {
        atom[r] = CONNEC.kept[r];
        for (int a = 1; a <= INFOA.nat; ++a)
            if (ZMINF.partner[a] == CONNEC.kept[r]) atom[r] = a;
    }
    std::vector<int32_t> iz;
    for (int r = 2; r <= CONNEC.nrows; ++r) {
        const auto& z = CONNEC.iz[r];
        iz.insert(iz.end(), {1, atom[r], atom[z[1]]});
        if (r == 2) continue;
        iz.insert(iz.end(), {2, atom[r], atom[z[1]], atom[z[2]]});
        if (r == 3) continue;
        // The fourth reference field of a row tells what its third value is: 0 means a torsion, +1
        // or -1 a second bend that shares the central atom of the first.
        if (z[4] == 0) {
            iz.insert(iz.end(), {3, atom[r], atom[z[1]], atom[z[2]], atom[z[3]]});
        } else if (std::abs(z[4]) == 1) {
            iz.insert(iz.end(), {2, atom[r], atom[z[1]], atom[z[3]]});
        } else {
            if (master())
                fwrite(6,
                       "(/,1X,'*** ERROR! Z-MATRIX ROW',I5,' HAS A SECOND-ANGLE FLAG OF',I5,',',/,1X,'AN AUTOMATIC "
                       "$ZMAT ACCEPTS ONLY 0 (TORSION) OR +1/-1 (SECOND BOND ANGLE).')",
                       r, z[4]);
            abrt();
        }
    }
    return iz;
}

// Needs the geometry in place, since bond counting and the linearity test use it. On return nzvar
// counts coordinates, nzmat the words of the list and nvar the working coordinates. A nonzero
// skip_count lifts the demand for exactly 3N-6 or 3N-5 coordinates.
void zmatin(int32_t skip_count) {
    const int nat = INFOA.nat;
    std::vector<int32_t> dummy;
    int32_t nbond = 0;
    // This call just counts bonds, because the capacity for SIJ grows with their number.
    gtbond(dummy, 0, nbond, -1);
    // The buffers are sized from the atom count, with 30 as the floor for small molecules: two
    // atoms give 90 x 2 - 180 = 0 and so get 30, three atoms give 90.
    const int ecap = std::max(30, 90 * nat - 180);
    const int64_t sijcap = 3LL * nat * (26LL * nbond + 920);
    const int ijscap = 30 * nat;
    const int nvdwcap = 2 * nat;

    std::vector<int32_t> izmat(ecap + 8, 0), ixzmat(ecap + 8, 0), ifzmat(ecap + 8, 0), irzmat(ecap + 8, 0);
    std::vector<int32_t> ijs(2 * ijscap + 2, 0), nonvdw(nvdwcap + 2, 0);
    std::vector<double> sij(sijcap + 1, 0.0);
    DLCFRZ = Dlcfrz{};
    int32_t dlc = 0, autoz = 0;
    {
        static const Word8 names[10] = {"IZMAT", "SIJ", "IJS", "DLC", "AUTO", "NONVDW", "IXZMAT", "IFZMAT", "IRZMAT",
                                        "FVALUE"};
        // Each code is ten times the element capacity plus a kind digit, 1 for the integer arrays
        // and 3 for the doubles. The last one, 503, covers the 50 values from fvalue[1] on. Names,
        // codes and pointers are matched by position, so an added keyword must go into all three.
        const int32_t types[10] = {10 * ecap + 1, int32_t(10 * sijcap + 3), 10 * 2 * ijscap + 1, 0, 0,
                                   10 * nvdwcap + 1, 10 * ecap + 1, 10 * ecap + 1, 10 * ecap + 1, 503};
        void* const vars[10] = {izmat.data(),  sij.data(),    ijs.data(),    &dlc,          &autoz,
                                nonvdw.data(), ixzmat.data(), ifzmat.data(), irzmat.data(), &DLCFRZ.fvalue[1]};
        ZMTRUN.status = nameio(IOFILE.ir, Word8("ZMAT"), 10, names, types, vars);
    }
    ZMAT.linear = linear_molecule();
    ZMAT.nzvar = CTLOPT.nzvar;
    ZMTCTL.dlc = dlc != 0 ? 1 : 0;
    if ((dlc != 0 || autoz != 0) && ZMAT.linear != 0) {
        if (master()) {
            lwrite(6, "DLC=.TRUE. AND AUTO=.TRUE. ARE NOT ", "COMPATIBLE WITH LINEAR MOLECULES.");
            lwrite(6, "PLEASE USE LINEAR BEND COORDINATES IN $ZMAT.");
        }
        abrt();
    }
    ZMTRUN.from_data = 0;
    // An unreadable group stops here whatever it asked for: what was read of it is incomplete.
    if (ZMTRUN.status == 2) {
        if (master()) lwrite(6, "ERROR IN $ZMAT INPUT - ERROR");
        abrt();
    }
    if (dlc != 0 && autoz != 0) {
        // An IMOMM link bond keeps its QM-hydrogen length: the MM frontier atom sits at a fixed
        // ratio along it, so the bond is frozen behind the constraints the input gave.
        if (FELOPT.qmmm != 0 && QMMM1.imomm != 0 && (CTLOPT.coordcod == 5 || CTLOPT.coordcod == -1)) {
            int m = 0;
            for (int k = 1; k <= 50; ++k)
                if (DLCFRZ.fvalue[k] != 0) ++m;
            // Steps over the m frozen coordinates already given to find where the link bonds go.
            // After a stretch and a bend pos is 3 + 4 = 7, so the first link bond takes words 7 to
            // 9 and its length goes to fvalue[3]. A value of zero in fvalue is not counted as a
            // constraint.
            size_t pos = 0;
            for (int k = 0; k < m && pos < ifzmat.size(); ++k) {
                const int t = ifzmat[pos];
                pos += t == 1 ? 3 : (t == 2 ? 4 : 5);
            }
            const int nlink = QMMM1.nlink;
            if (m + nlink > 50) {
                if (master()) fwrite(6, "(/,1X,'ERROR: MORE THAN 50 FROZEN COORDINATES WITH THE',I3,' QMMM LINK BONDS',/)", nlink);
                abrt();
            }
            if (pos + 3 * size_t(nlink) + 8 > ifzmat.size()) ifzmat.resize(pos + 3 * size_t(nlink) + 8, 0);
            for (int k = 1; k <= nlink; ++k) {
                ifzmat[pos] = 1;
                ifzmat[pos + 1] = QMMM3.jlink[size_t(k)][0];
                ifzmat[pos + 2] = QMMM3.jlink[size_t(k)][1];
                pos += 3;
                DLCFRZ.fvalue[m + k] = QMMM3.rlink[size_t(k)];
            }
        }
        int32_t nz = 0;
        autoiz(izmat, nonvdw, ixzmat, ifzmat, irzmat, nz, nbond);
        ZMAT.nzvar = nz;
        // The list now exists whatever the group reader reported, so the status is set as for a
        // list that was read.
        ZMTRUN.status = 0;
    } else {
        if (ZMTRUN.status == 0) {
            chkfzt(ifzmat, izmat, ZMAT.nzvar);
            if (DLCFRZ.nfzc > 0) {
                int32_t len = 0;
                count_coordinates(izmat.data(), ZMAT.nzvar, len);
                std::vector<int32_t> list(izmat.begin(), izmat.begin() + len);
                int pos = 0;
                for (int k = 1; k <= DLCFRZ.nfzc; ++k) {
                    const int t = ifzmat[pos];
                    // A frozen coordinate marked -1 has no number in the list yet. It is appended
                    // and given the next number, so that the constraint refers to a coordinate
                    // that exists. Types 1, 2 and 3 take t + 2 words, which is the step used here.
                    if (DLCFRZ.ifzidx[k] == -1) {
                        for (int m = 0; m < t + 2; ++m) list.push_back(ifzmat[pos + m]);
                        ++ZMAT.nzvar;
                        DLCFRZ.ifzidx[k] = ZMAT.nzvar;
                    }
                    pos += t + 2;
                }
                list.resize(std::max<size_t>(list.size(), izmat.size()), 0);
                rrd(izmat, list, ZMAT.nzvar);
            }
        }
        if (ZMTRUN.status == 2 || (ZMTRUN.status == 1 && CTLOPT.coordcod < 2)) {
            if (master()) lwrite(6, "ERROR IN $ZMAT INPUT - ERROR");
            abrt();
        }
        if (ZMTRUN.status == 1) {
            std::vector<int32_t> z = fillzm();
            std::fill(izmat.begin(), izmat.end(), 0);
            // The extra eight zeros guarantee that a walk reaching the end of the list meets code
            // 0 and stops.
            if (z.size() + 8 > izmat.size()) izmat.resize(z.size() + 8, 0);
            std::copy(z.begin(), z.end(), izmat.begin());
            ZMTRUN.from_data = 1;
        }
    }

    // Walk, print and punch the list.
    const int ip = IOFILE.ip;
    if (master()) {
        fwrite(6,
               "(/,3X,'--- ENCODED Z MATRIX ---',/,1X,'COORD',2X,'TYPE',3X,'I',3X,'J',3X,'K',3X,'L',3X,'M',3X,'N')");
        fwrite(ip, "(1X,'$ZMAT   IZMAT(1)=')");
    }
    // During this walk nzvar is the number of entries, while ncrd gathers the number of
    // coordinates. Linear CO2 with two stretches and one linear bend has 3 entries but 4
    // coordinates, matching 3 x 3 - 5.
    int pos = 0, ncrd = 0;
    for (int k = 1; k <= ZMAT.nzvar; ++k) {
        const int t = izmat[pos];
        if (t < 1 || t > 7) {
            if (master()) fwrite(6, "(1X,'INTERNAL COORD.',I3,' AT SUBSCRIPT',I4,' IS OF ILLEGAL TYPE',I5)", k, pos + 1, t);
            abrt();
        }
        std::vector<int32_t> atoms(izmat.begin() + pos + 1, izmat.begin() + pos + kIstp[t]);
        if (master()) {
            fwrite(6, "(1X,I4,3X,I4,1X,6I4)", k, t, std::span<const int32_t>(atoms));
            std::vector<int32_t> all(izmat.begin() + pos, izmat.begin() + pos + kIstp[t]);
            fwrite(ip, "(6X,7(I4,','))", std::span<const int32_t>(all));
        }
        for (size_t m = 0; m < atoms.size(); ++m)
            if (atoms[m] < 1 || atoms[m] > nat) {
                if (master())
                    fwrite(6,
                           "(1X,'INTERNAL COORD.',I3,' AT SUBSCRIPT',I4,' IS FOLLOWED BY ILLEGAL ATOM',I4,' AT "
                           "OFFSET',I4,/,' HIGHEST LEGAL ATOM NUMBER IS',I4)",
                           k, pos + 1, atoms[m], int(m + 1), nat);
                abrt();
            }
        ncrd += t == 5 ? 2 : 1;
        pos += kIstp[t];
    }
    if (master()) fwrite(ip, "(1X,'$END')");
    ZMAT.nzmat = pos;
    // From here on nzvar counts coordinates, so it can no longer serve to step through the entries
    // when the list holds linear bends.
    ZMAT.nzvar = ncrd;
    const int nz = ncrd;
    VBDCMP.nrigid = ZMAT.linear != 0 ? 5 : 6;
    const int nvib = 3 * nat - VBDCMP.nrigid;
    write_ints(izmat, ZMAT.nzmat, 40);
    if (nz < nvib && !(skip_count != 0)) {
        // Too few coordinates: the count check below refuses them before the transformation is built.
    } else {
        int32_t nsymc = 0, isym = 0;
        // With skip_count set the list may be shorter than nvib. The smaller number keeps zmtsym
        // within the nz columns of its matrix.
        const int nw = std::min(nvib, nz);
        zmtsym(sij, ijs, izmat, nz, nw, ijscap, ZMAT.nzmat, nsymc, isym, dlc != 0);
        ZMAT.nsymc = nsymc;
        SYMINT.isymint = isym;
    }
    if (ZMAT.nsymc >= 1 && VBDCMP.decomp != 0) {
        VBDCMP.decomp = 0;
        if (master())
            fwrite(6,
                   "(/,1X,'*** SYMMETRY COORDINATES ARE DEFINED, SO ','VIBRATIONAL DECOMPOSITION IS DISABLED ***')");
    }
    // A redundant list is acceptable when decomposition is on or combinations reduce it to nvib
    // coordinates. Otherwise the count must match exactly. For bent water nvib is 3, so four
    // primitives pass with SIJ and IJS and are refused without them.
    const bool atleast = VBDCMP.decomp != 0 || SYMINT.isymint != 0;
    const bool ok = atleast ? nz >= nvib : (nz == nvib || skip_count != 0);
    if (!ok) {
        if (master())
            fwrite(6, "(1X,'YOU MUST INPUT 3N-',I1,' INTERNAL COORDS WHERE N =',I3,/,' YOU HAVE PROVIDED ',I6)",
                   VBDCMP.nrigid, nat, nz);
        abrt();
    }
    // Decomposition works on the full set of primitives, whereas other runs use at most nvib
    // coordinates.
    ZMAT.nvar = VBDCMP.decomp != 0 ? nz : std::min(nvib, nz);
    VBDCMP.nvib = ZMAT.nvar;
    write_ints(izmat, ZMAT.nzmat, 40);
}

// Mode 0 prints each value in Bohr or radians and again in Angstrom or degrees, mode 1 prints
// value and gradient, and mode 2 prints the $DATA Z-matrix with current values. A null grad prints
// zeros in the gradient column.
void pzandg(const double* grad, int32_t mode) {
    const double todeg = 180.0 / std::acos(-1.0);
    int n = ZMAT.nzvar;
    int rq = 39, rl = 40;
    // Gradients are tabulated in working coordinates when a transformation exists, so count,
    // values and list must switch together to nvar and records 47 and 48.
    if (mode == 1 && SYMINT.isymint != 0) {
        n = ZMAT.nvar;
        rq = 47;
        rl = 48;
    }
    if (n <= 0) return;
    std::vector<double> q(n);
    daread(IOFILE.idaf, IOFILE.dir(), q.data(), n, rq, 0);
    std::vector<int32_t> list = read_ints(ZMAT.nzmat, rl);
    // The return for other processes comes after the reads, so all of them make the same record
    // calls.
    if (!master()) return;
    if (mode == 2) {
        fwrite(6, "(/,1X,'THE CURRENT FULLY SUBSTITUTED Z-MATRIX IS')");
        std::vector<int32_t> atom(CONNEC.nrows + 1, 0);
        for (int r = 1; r <= CONNEC.nrows; ++r)
            for (int a = 1; a <= INFOA.nat; ++a)
                if (ZMINF.partner[a] == CONNEC.kept[r]) atom[r] = a;
        for (int r = 1; r <= CONNEC.nrows; ++r) {
            const std::string name = RUNLAB.anam[std::max(atom[r], 1)].str().substr(0, 4);
            const auto& z = CONNEC.iz[r];
            if (r == 1) {
                fwrite(6, "(1X,A4)", name);
            } else if (r == 2) {
                fwrite(6, "(1X,A4,1X,I3,F12.7)", name, z[1], q[0] * kBohrAng);
            } else if (r == 3) {
                fwrite(6, "(1X,A4,1X,I3,F12.7,I3,F14.7)", name, z[1], q[1] * kBohrAng, z[2], q[2] * todeg);
            } else {
                // Row 2 uses value 0 and row 3 values 1 and 2, so row r starts at 3r - 9: row 4 at
                // 3, row 5 at 6. This holds for a list in the order fillzm produces.
                const int b = 3 * r - 9;
                fwrite(6, "(1X,A4,1X,I3,F12.7,I3,F14.7,I3,F14.7,I3)", name, z[1], q[b] * kBohrAng, z[2],
                       q[b + 1] * todeg, z[3], q[b + 2] * todeg, z[4]);
            }
        }
        return;
    }
    if (mode == 0)
        fwrite(6,
               "(/,/,21X,20(1H-),/,21X,20HINTERNAL COORDINATES,/,21X,20(1H-),/,/,17X,'- - ATOMS - -',9X,'COORDINATE',"
               "6X,'COORDINATE',/,1X,3HNO.,3X,4HTYPE,4X,1HI,2X,1HJ,2X,1HK,2X,1HL,2X,1HM,2X,1HN,8X,10H(BOHR,RAD),7X,"
               "9H(ANG,DEG),/,1X,64(1H-))");
    else
        fwrite(6,
               "(/,/,21X,20(1H-),/,21X,20HINTERNAL COORDINATES,/,21X,20(1H-),/,/,17X,'- - ATOMS - -',9X,'COORDINATE',"
               "8X,'GRADIENT',/,1X,3HNO.,3X,4HTYPE,4X,1HI,2X,1HJ,2X,1HK,2X,1HL,2X,1HM,2X,1HN,9X,9H(ANG,DEG),5X,"
               "11H(H/B,H/RAD),/,1X,64(1H-))");
    static const char* const kFormats[8] = {
        "", "(1X,I3,1X,A8,2I3,9X,5X,2F16.7)", "(1X,I3,1X,A8,3I3,6X,5X,2F16.7)", "(1X,I3,1X,A8,4I3,3X,5X,2F16.7)",
        "(1X,I3,1X,A8,4I3,3X,5X,2F16.7)", "(1X,I3,1X,A8,3I3,6X,5X,2F16.7)", "(1X,I3,1X,A8,5I3,5X,2F16.7)",
        "(1X,I3,1X,A8,6I3,2X,2F16.7)"};
    int pos = 0;
    for (int k = 1; k <= n; ++k) {
        const int t = list[pos];
        const double f = (t == 1 || t == -1) ? kBohrAng : todeg;
        const double a = mode == 0 ? q[k - 1] : q[k - 1] * f;
        const double b = mode == 0 ? q[k - 1] * f : (grad ? grad[k - 1] : 0.0);
        if (t < 0) {
            fwrite(6, "(1X,I3,1X,A8,20X,2F16.7)", k, "SYM.CRD.", a, b);
            pos += 1;
            continue;
        }
        if (t > 7) break;
        std::vector<int32_t> atoms(list.begin() + pos + 1, list.begin() + pos + kIstp[t]);
        fwrite(6, kFormats[t], k, kRtype[t], std::span<const int32_t>(atoms), a, b);
        // The second component of a linear bend has its own value but no entry of its own, so k
        // moves on here while pos stays on the shared atoms.
        if (t == 5 && k < n) {
            ++k;
            const double a2 = mode == 0 ? q[k - 1] : q[k - 1] * f;
            const double b2 = mode == 0 ? q[k - 1] * f : (grad ? grad[k - 1] : 0.0);
            fwrite(6, kFormats[t], k, kRtype[t], std::span<const int32_t>(atoms), a2, b2);
        }
        pos += kIstp[t];
    }
}

}  // namespace korvid

namespace korvid {

void zmatin_data() {
    ZMTRUN.kept = Zmat{};
    // A list with dummy atoms cannot be built; it served printing only, so the run goes on without it.
    if (CONNEC.ndum > 0) return;
    // The count from $DATA is lent to zmatin for this one call and set back to zero afterwards.
    // Passing 1 accepts a list whose count is not 3N-6.
    CTLOPT.nzvar = ZMTALT.nint;
    zmatin(1);
    bandbi();
    // The copy must be taken before the counts are cleared. Zeroed counts leave no active list in
    // ZMAT, and zmat_data_refresh relies on that to tell a kept list from one in use.
    ZMTRUN.kept = ZMAT;
    CTLOPT.nzvar = 0;
    ZMAT.nzmat = ZMAT.nzvar = ZMAT.nvar = 0;
}

// Puts the kept list back for the length of this call, has bandbi process it for the present
// geometry, prints if asked and clears the counts again. Nothing happens when no list was kept or
// when ZMAT already holds an active one, which would otherwise be overwritten.
void zmat_data_refresh(bool print) {
    if (ZMTRUN.kept.nzmat == 0 || ZMAT.nzmat != 0) return;
    ZMAT = ZMTRUN.kept;
    bandbi();
    if (print) pzandg(nullptr, 2);
    ZMAT.nzmat = ZMAT.nzvar = ZMAT.nvar = 0;
}

}  // namespace korvid
