// Point group: the group card and the frame cards of $DATA, the symmetry frame, the operation
// matrices and their inverses, and the basis-function labels.
#include <cmath>
#include <string>

#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "core/records/qmmm.h"

namespace korvid {

namespace {

// Gates the output only: a failing process still reaches abrt() whether or not it is the one that
// prints.
bool master() { return PAR.maswrk != 0; }
[[noreturn]] void stop_list(const char* text) {
    if (master()) lwrite(6, text);
    abrt();
}

// The position in this table is the group number used by the comparisons and switches below, so
// the order must not change. Entry 0 is a blank that the lookup skips, 4 to 10 are the groups that
// take an axis order, and 13 to 17 are the cubic ones.
constexpr const char* kGroups[20] = {"",    "C1",    "CS",    "CI", "CN", "S2N", "CNH", "CNV", "DN", "DNH",
                                     "DND", "CINFV", "DINFH", "T",  "TH", "TD",  "O",   "OH",  "I",  "IH"};

using Mat = std::array<double, 9>;  // rows: x' = m0 x + m1 y + m2 z ...

// Row-by-column product a b. Acting on a column vector, b is applied first and a second, which is
// what the order of factors in the generators below relies on.
Mat mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[3 * i + k] * b[3 * k + j];
            r[3 * i + j] = s;
        }
    return r;
}
Mat diag(double a, double b, double c) { return {a, 0, 0, 0, b, 0, 0, 0, c}; }
// Counterclockwise turn by t radians about z: a quarter turn carries (1, 0, 0) to (0, 1, 0).
Mat rz(double t) { return {std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1}; }

// Operations are numbered from 1 and element 0 of the table is unused, so operation k fills
// elements 9(k-1)+1 to 9k, row by row. Operation 2, for example, is in 10 to 18. set_op and
// print_ops use the same layout.
Mat op(int k) {
    Mat m;
    for (int i = 0; i < 9; ++i) m[i] = SYMTRY.t[9 * (k - 1) + 1 + i];
    return m;
}
void set_op(int k, const Mat& m) {
    for (int i = 0; i < 9; ++i) SYMTRY.t[9 * (k - 1) + 1 + i] = m[i];
}
// Appends a copy of the existing operations, each multiplied on the right by m.
void append_right(const Mat& m) {
    // The count is held fixed during the loop and raised only at the end, so the copies go to nt+1
    // to 2nt and never overwrite an operation still to be read. The table must have room for twice
    // the present count.
    const int nt = SYMTRY.nt;
    for (int k = 1; k <= nt; ++k) set_op(nt + k, mul(op(k), m));
    SYMTRY.nt = 2 * nt;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// c must not overlap a or b, because c[0] is stored before a[0] and b[0] are used for the other
// components.
void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
// The vector must have a nonzero length, since each component is divided by it.
void normalise(double* a) {
    const double n = std::sqrt(dot(a, a));
    for (int i = 0; i < 3; ++i) a[i] /= n;
}

// Reads the next card of the group and n reals from it.
void read_reals(double* v, int n) {
    int32_t ieof = 0;
    rdcard(Word8("$DATA 3"), ieof);
    if (ieof != 0) stop_list("TROUBLE READING FRAME CARD");
    for (int i = 0; i < n; ++i) {
        int32_t ierr = 0;
        v[i] = rfind(Word8("FRAME"), ierr);
        if (ierr != 0) abrt();
    }
}

// Stores the local axes and origin in the master frame. x, y and z are expected to be orthogonal
// unit vectors; nothing is normalised here.
void set_axes(const double* x, const double* y, const double* z, const double* o) {
    for (int i = 0; i < 3; ++i) {
        FRAME.u1[i] = x[i];
        FRAME.u2[i] = y[i];
        FRAME.u3[i] = z[i];
    }
    FRAME.x0 = o[0];
    FRAME.y0 = o[1];
    FRAME.z0 = o[2];
}

// Prints the axes as columns: each printed line holds one master-frame component of u1, u2 and u3.
void print_axes3(const char* fmt) {
    fwrite(6, fmt, FRAME.u1[0], FRAME.u2[0], FRAME.u3[0], FRAME.u1[1], FRAME.u2[1], FRAME.u3[1], FRAME.u1[2],
           FRAME.u2[2], FRAME.u3[2]);
}

// Largest principal-axis order whose operations fit the 48-operation tables.
int max_naxis(int igroup) {
    switch (igroup) {
        case 4:
            return 48;
        case 5:
        case 6:
        case 7:
        case 8:
            return 24;
        case 9:
        case 10:
            return 12;
        default:
            return 48;
    }
}

}  // namespace

// Works in a fixed order: read and check the group, read the points that place the local frame,
// build the operations in that frame from a few generators, then pair each operation with its
// inverse. Cards accepted on the way are echoed to unit 7 in the same order they are read.
void ptgrp() {
    const int ip = 7;
    // These starting values are what the run keeps when the cards are skipped: C1 and an axis
    // order of 0, which passes because C1 is not subject to the axis check.
    std::string sym = "C1   ";
    int32_t naxis = 0;
    // A QM molecule taken from the molecular-mechanics model has no $DATA cards: it is C1.
    if (!(CTLOPT.coordcod == 5 && FELOPT.qmmm != 0)) {
        int32_t ieof = 0;
        rdcard(Word8("$DATA 2"), ieof);
        if (ieof != 0) stop_list("TROUBLE FINDING POINT GROUP CARD");
        int32_t n = -5;
        gstrng(sym, n);
        // Padding to five characters makes the substr and the A5 output below work on a fixed
        // width even for a short name such as CS.
        sym.resize(5, ' ');
        int32_t ierr = 0;
        naxis = ifind(Word8("NAXIS"), ierr);
        if (ierr != 0) stop_list("TROUBLE READING ROTATION AXIS");
    }
    int igroup = 0;
    // Starts at 1 so that the blank entry cannot match, which leaves igroup at 0 as the sign of an
    // unknown name.
    for (int g = 1; g <= 19; ++g)
        if (Word8(sym.substr(0, 5)) == Word8(kGroups[g])) igroup = g;
    if (igroup == 0) {
        if (master()) fwrite(6, "(1X,'*** ERROR, ILLEGAL POINT GROUP=',A5,' CHOSEN.')", sym);
        abrt();
    }
    if (igroup >= 18) {
        if (master()) fwrite(6, "(A5,I5)", sym);
        abrt();
    }
    SYMMOL.group = Word8(kGroups[igroup]);
    SYMMOL.igroup = igroup;
    SYMMOL.naxis = naxis;
    // An axis order whose operations would not fit the tables is refused before any is built.
    if (igroup >= 4 && igroup <= 10 && (naxis < 1 || naxis > max_naxis(igroup))) {
        if (master())
            fwrite(6,
                   "(1X,'*** ERROR, THE ORDER OF THE PRINCIPAL AXIS',I6,' IS NOT ALLOWED FOR GROUP ',A5,"
                   "/,1X,'IT MUST LIE BETWEEN 1 AND',I3)",
                   naxis, sym, max_naxis(igroup));
        abrt();
    }
    if (master()) {
        fwrite(6, "(/,1X,'THE POINT GROUP OF THE MOLECULE IS ',A8,/,1X,'THE ORDER OF THE PRINCIPAL AXIS IS ',I5)",
               SYMMOL.group.str(), naxis);
        fwrite(ip, "(A5,I5)", sym, naxis);
    }
    // A linear group has no finite list of operations to tabulate, so the run stops and the
    // message asks for CNV or DNH instead.
    if (igroup == 11 || igroup == 12) {
        if (master())
            fwrite(6, "(49H LINEAR MOLECULE , POINT GROUP IS CINFV OR DINFH ,/,31H PLEASE USE GROUP CNV OR DNH...)");
        abrt();
    }

    const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
    // Complete setup for C1: master axes, origin at zero and the identity as operation 1. The
    // other groups replace the frame and add operations, but the cubic branch relies on operation
    // 1 already being in place.
    set_axes(ex, ey, ez, zero);
    for (int i = 0; i < 9; ++i) FRAMES.p[i] = 0;
    FRAMES.dir = Word8("PARALLEL");
    SYMTRY.t.fill(0);
    set_op(1, diag(1, 1, 1));
    SYMTRY.nt = 1;
    const int nprint = OUTPUT.nprint;

    if (igroup == 2) {  // CS
        double v[6];
        read_reals(v, 6);
        double p1[3] = {v[0], v[1], v[2]}, p2[3] = {v[3], v[4], v[5]}, p3[3];
        // This is a squared distance, so the 1e-10 limit means the two points lie within 1e-5 of
        // each other. The axis test for the higher groups compares a length instead.
        const double d2 =
            (p2[0] - p1[0]) * (p2[0] - p1[0]) + (p2[1] - p1[1]) * (p2[1] - p1[1]) + (p2[2] - p1[2]) * (p2[2] - p1[2]);
        // Coinciding points select the default mirror, the master xy plane. No third-point card is
        // read in that case, and a blank card is punched to stand for the default.
        if (d2 <= 1e-10) {
            for (int i = 0; i < 3; ++i) {
                p1[i] = 0;
                p2[i] = ex[i];
                p3[i] = ey[i];
            }
            if (master()) fwrite(ip, "(1X)");
        } else {
            if (master()) fwrite(ip, "(9F10.5)", std::span<const double>(v, 6));
            read_reals(p3, 3);
            if (master()) fwrite(ip, "(9F10.5)", std::span<const double>(p3, 3));
        }
        for (int i = 0; i < 3; ++i) {
            FRAMES.p[i] = p1[i];
            FRAMES.p[3 + i] = p2[i];
            FRAMES.p[6 + i] = p3[i];
        }
        // The three points span the mirror plane: x runs from the first to the second, z is the
        // normal, and y = z cross x completes a right-handed set. The default points give back the
        // master axes.
        double x[3], a[3], z[3], y[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = p2[i] - p1[i];
            a[i] = p3[i] - p1[i];
        }
        cross(x, a, z);
        normalise(x);
        normalise(z);
        // z and x are already unit vectors at right angles, so y needs no normalising.
        cross(z, x, y);
        set_axes(x, y, z, p1);
        // The mirror is the local xy plane, so the reflection only changes the sign of local z.
        set_op(2, diag(1, 1, -1));
        SYMTRY.nt = 2;
        if (nprint == 1 && master()) {
            fwrite(6, "(/,45H PLANE OF SYMMETRY DEFINED BY ITS NORMAL U = ,F10.5,5H V = ,F10.5,5H W = ,F10.5)", z[0],
                   z[1], z[2]);
            print_axes3("(/,10X,3F15.9,/,10X,3F15.9,/,10X,3F15.9)");
        }
    } else if (igroup == 3) {  // CI
        double o[3];
        read_reals(o, 3);
        // The centre is punched so that the punched group reads back.
        if (master()) fwrite(ip, "(9F10.5)", std::span<const double>(o, 3));
        for (int i = 0; i < 3; ++i) FRAMES.p[i] = o[i];
        set_axes(ex, ey, ez, o);
        // Inversion has the same matrix in whatever axes are chosen, so only the origin moves to
        // the centre and the master axes stay.
        set_op(2, diag(-1, -1, -1));
        SYMTRY.nt = 2;
        if (nprint == 3 && master())
            fwrite(6, "(/,10X,27H CENTER OF SYMMETRY AT X = ,F10.5,5H Y = ,F10.5,5H Z = ,F10.5)", o[0], o[1], o[2]);
    } else if (igroup >= 4) {
        // The first card gives two points on the principal axis. The cubic groups come this way
        // too and use the same frame, although their axis order is not checked.
        double v[6];
        read_reals(v, 6);
        double p0[3] = {v[0], v[1], v[2]}, p1[3] = {v[3], v[4], v[5]}, p2[3];
        double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        Word8 dir("PARALLEL");
        // Coinciding points select the default frame: axis along master z through the origin, with
        // the third point on master x. u is then already a unit vector and no further card is
        // read.
        if (std::sqrt(dot(u, u)) <= 1e-10) {
            for (int i = 0; i < 3; ++i) {
                p0[i] = 0;
                p1[i] = ez[i];
                p2[i] = ex[i];
                u[i] = ez[i];
            }
            if (master()) fwrite(ip, "(1X)");
        } else {
            if (master()) fwrite(ip, "(9F10.5)", std::span<const double>(v, 6));
            // Read here and not through read_reals because the card also carries a word after its
            // three reals, which gstrng picks up before another card is read.
            int32_t e = 0;
            rdcard(Word8("$DATA 4"), e);
            if (e != 0) stop_list("TROUBLE READING FRAME CARD");
            for (int i = 0; i < 3; ++i) {
                int32_t er = 0;
                p2[i] = rfind(Word8("FRAME"), er);
                if (er != 0) abrt();
            }
            std::string w;
            int32_t nw = -8;
            gstrng(w, nw);
            // Any word other than NORMAL, including none, leaves the direction at PARALLEL.
            if (Word8(w.substr(0, std::min<size_t>(8, w.size()))) == "NORMAL") dir = Word8("NORMAL");
            if (master()) fwrite(ip, "(3F10.5,1X,A8)", p2[0], p2[1], p2[2], dir.str());
            normalise(u);
        }
        for (int i = 0; i < 3; ++i) {
            FRAMES.p[i] = p0[i];
            FRAMES.p[3 + i] = p1[i];
            FRAMES.p[6 + i] = p2[i];
        }
        FRAMES.dir = dir;
        // The origin is the foot of the perpendicular from the third point to the axis, and r
        // points from there to the third point. With the axis through (0,0,0) and (0,0,2) and a
        // third point (1,0,3), u is (0,0,1), proj is 3, the origin is (0,0,3) and r is (1,0,0).
        double d[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const double proj = dot(d, u) / dot(u, u);
        double o[3], r[3], a[3];
        for (int i = 0; i < 3; ++i) {
            o[i] = p0[i] + u[i] * proj;
            r[i] = p2[i] - o[i];
        }
        // r must be nonzero here, so the third point has to lie off the principal axis.
        normalise(r);
        cross(u, r, a);
        // PARALLEL puts the third point on local x, inside the xz plane that serves as the CNV
        // mirror. NORMAL puts it on negative local y, at right angles to that plane. Negating r
        // keeps the axes right-handed: in the example above x becomes (0,1,0) and y becomes
        // (-1,0,0).
        if (dir == "NORMAL") {
            double my[3] = {-r[0], -r[1], -r[2]};
            set_axes(a, my, u, o);
        } else {
            set_axes(r, a, u, o);
        }
        if (nprint == 1 && master())
            fwrite(6,
                   "(/,42H THE ORIGIN OF THE LOCAL FRAME IS AT X =  ,F10.5,5H Y = ,F10.5,5H Z = ,F10.5,/,34H "
                   "DIRECTOR COSINES OF THE NEW AXES ,/,34X,3(5X,F10.5),/,34X,3(5X,F10.5),/,34X,3(5X,F10.5))",
                   o[0], o[1], o[2], FRAME.u1[0], FRAME.u2[0], FRAME.u3[0], FRAME.u1[1], FRAME.u2[1], FRAME.u3[1],
                   FRAME.u1[2], FRAME.u2[2], FRAME.u3[2]);
    }

    const bool show = nprint == 1 && master();
    if (igroup >= 4 && igroup <= 10) {
        const int nax = naxis;
        const double pi = std::acos(-1.0);
        // Half the rotation step, used by S2N and DND. For an order of 3 the rotations are 0, 120
        // and 240 degrees and alpha is 60.
        const double alpha = pi / nax;
        // k = 1 gives a zero angle, so operation 1 remains the identity.
        for (int k = 1; k <= nax; ++k) set_op(k, rz(2.0 * pi * (k - 1) / nax));
        SYMTRY.nt = nax;
        if (show) {
            fwrite(6, "(31H ROTATIONS ABOUT PRINCIPAL AXIS)");
            print_ops(1, nax);
        }
        // Doubles the group with one generator and prints the new half in batches of nax. The
        // second call for DNH or DND starts from 2 nax operations and so prints two batches, the
        // first under h1 and the second under h2; a single call prints only one, which is why its
        // h2 can be blank.
        auto block = [&](const Mat& m, const char* h1, const char* h2) {
            const int nt = SYMTRY.nt;
            append_right(m);
            if (show) {
                for (int b = 0; b < nt / nax; ++b) {
                    fwrite(6, b == 0 ? h1 : h2);
                    print_ops(nt + b * nax + 1, nt + (b + 1) * nax);
                }
            }
        };
        switch (igroup) {
            case 5:
                // A half-step turn combined with reflection in the xy plane. For an order of 1
                // alpha is 180 degrees and the product is diag(-1,-1,-1), the inversion.
                block(mul(diag(1, 1, -1), rz(alpha)), "(35H S2N ROTATION FOLLOWED BY ROTATIONS)", "");
                break;
            case 6:
                block(diag(1, 1, -1), "(30H SIGMA-H FOLLOWED BY ROTATIONS)", "");
                break;
            case 7:
                block(diag(1, -1, 1), "(30H SIGMA-V FOLLOWED BY ROTATIONS)", "");
                break;
            case 8:
                block(diag(1, -1, -1), "(26H C2 FOLLOWED BY ROTATIONS )", "");
                break;
            case 9:
                block(diag(1, 1, -1), "(30H SIGMA-H FOLLOWED BY ROTATIONS)", "");
                block(diag(1, -1, -1), "(26H C2 FOLLOWED BY ROTATIONS )",
                      "(45H C2 FOLLOWED BY SIGMA-H FOLLOWED BY ROTATIONS)");
                break;
            case 10:
                block(diag(1, -1, -1), "(26H C2 FOLLOWED BY ROTATIONS )", "");
                // Reflecting in xz and then turning by alpha equals a mirror at alpha/2 from xz,
                // which lies between the twofold axes. For an order of 2 the matrix swaps x and y,
                // a mirror at 45 degrees.
                block(mul(rz(alpha), diag(1, -1, 1)), "(30H SIGMA-D FOLLOWED BY ROTATIONS)",
                      "(45H SIGMA-D FOLLOWED BY C2 FOLLOWED BY ROTATIONS)");
                break;
            default:
                break;
        }
    } else if (igroup >= 13) {
        // With the identity, these half turns about x, y and z form the first four operations of
        // T.
        set_op(2, diag(1, -1, -1));
        set_op(3, diag(-1, 1, -1));
        set_op(4, diag(-1, -1, 1));
        const Mat p{0, 0, 1, 1, 0, 0, 0, 1, 0};  // rows 3, 1, 2
        // p turns the axes cyclically, a threefold rotation about the (1,1,1) diagonal. The loop
        // must run upwards: operations 5 to 8 are p times 1 to 4, and 9 to 12 are built from
        // those, giving p squared times 1 to 4.
        for (int k = 5; k <= 12; ++k) set_op(k, mul(p, op(k - 4)));
        SYMTRY.nt = 12;
        // One further generator doubles T to 24: the inversion for TH, the mirror swapping x and y
        // for TD, and a quarter turn about z for O and OH. T itself needs none.
        Mat pre{};
        bool more = true;
        if (igroup == 14)
            pre = diag(-1, -1, -1);
        else if (igroup == 15)
            pre = {0, 1, 0, 1, 0, 0, 0, 0, 1};
        else if (igroup == 16 || igroup == 17)
            pre = {0, -1, 0, 1, 0, 0, 0, 0, 1};
        else
            more = false;
        if (more) {
            for (int k = 1; k <= 12; ++k) set_op(12 + k, mul(pre, op(k)));
            SYMTRY.nt = 24;
        }
        // OH is O together with its product with the inversion, which fills all 48 places.
        if (igroup == 17) {
            for (int k = 1; k <= 24; ++k) set_op(24 + k, mul(diag(-1, -1, -1), op(k)));
            SYMTRY.nt = 48;
        }
    }

    // Inverses: R_i R_j = 1 exactly when trace(R_i R_j) = 3 for orthogonal matrices.
    SYMSHL.invt.fill(0);
    for (int i = 1; i <= SYMTRY.nt; ++i) {
        for (int j = 1; j <= SYMTRY.nt; ++j) {
            const Mat m = mul(op(i), op(j));
            // The tolerance only has to absorb rounding. Even the smallest turn allowed, 7.5
            // degrees for CN of order 48, has a trace of about 2.983, far from 3.
            if (std::fabs(m[0] + m[4] + m[8] - 3.0) <= 1e-10) {
                SYMSHL.invt[i] = j;
                // An operation has just one inverse in the group, so the search can end at the
                // first match.
                break;
            }
        }
    }
    spdtr();
}

// Prints operations imin to imax, both included, up to four matrices side by side: 1 to 6 come out
// as 1 to 4 and then 5 and 6.
void print_ops(int imin, int imax) {
    if (!master()) return;
    for (int k0 = imin; k0 <= imax; k0 += 4) {
        const int k1 = std::min(imax, k0 + 3);
        // The matrices share their lines, so row r of each one in the batch is gathered before
        // anything is written.
        for (int r = 0; r < 3; ++r) {
            std::vector<double> row;
            for (int k = k0; k <= k1; ++k)
                for (int c = 0; c < 3; ++c) row.push_back(SYMTRY.t[9 * (k - 1) + 1 + 3 * r + c]);
            fwrite(6, "(4X,4(3F10.5,2H *))", row);
        }
        fwrite(6, "(/)");
    }
}

namespace {
// Indexed by nuclear charge up to 104; X and BQ follow at 105 and 106.
constexpr const char* kSymbols[107] = {
    "",   "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",  "S",  "CL",
    "AR", "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR",
    "KR", "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I",
    "XE", "CS", "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU",
    "HF", "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC",
    "TH", "PA", "U",  "NP", "PU", "AM", "CM", "BK", "CF", "ES", "FM", "MD", "NO", "LR", "RF", "X",  "BQ"};
// Indexed by the component numbers that run from kmin to kmax of a shell: S is 1, P 2 to 4, D 5 to
// 10, F 11 to 20, G 21 to 35, H 36 to 56 and I 57 to 84. The order has to match that numbering or
// functions get the wrong label.
constexpr const char* kComp[85] = {
    "",      "S",     "X",     "Y",     "Z",     "XX",    "YY",    "ZZ",    "XY",    "XZ",    "YZ",    "XXX",   "YYY",
    "ZZZ",   "XXY",   "XXZ",   "YYX",   "YYZ",   "ZZX",   "ZZY",   "XYZ",   "XXXX",  "YYYY",  "ZZZZ",  "XXXY",  "XXXZ",
    "YYYX",  "YYYZ",  "ZZZX",  "ZZZY",  "XXYY",  "XXZZ",  "YYZZ",  "XXYZ",  "YYXZ",  "ZZXY",  "XXXXX", "YYYYY", "ZZZZZ",
    "XXXXY", "XXXXZ", "YYYYX", "YYYYZ", "ZZZZX", "ZZZZY", "XXXYY", "XXXZZ", "YYYXX", "YYYZZ", "ZZZXX", "ZZZYY", "XXXYZ",
    "YYYXZ", "ZZZXY", "XXYYZ", "XXZZY", "YYZZX", "X6",    "Y6",    "Z6",    "X5Y",   "X5Z",   "Y5X",   "Y5Z",   "Z5X",
    "Z5Y",   "X4Y2",  "X4Z2",  "Y4X2",  "Y4Z2",  "Z4X2",  "Z4Y2",  "X4YZ",  "Y4XZ",  "Z4XY",  "X3Y3",  "X3Z3",  "Y3Z3",
    "X3Y2Z", "X3Z2Y", "Y3X2Z", "Y3Z2X", "Z3X2Y", "Z3Y2X", "X2Y2Z2"};
// Pads on the left only; a string already longer than w comes back uncut.
std::string rjust(const char* s, size_t w) {
    std::string t(s);
    return std::string(w > t.size() ? w - t.size() : 0, ' ') + t;
}
std::string symbol_of(double z) {
    // The fraction of the charge is dropped, so 0.5 counts as 0 and gives the BF label. Charges
    // above 106 take the last entry.
    const int iz = int(z);
    if (iz <= 0) return " BF ";
    return std::string(kSymbols[std::min(iz, 106)]);
}
}  // namespace

// Mode 1 fills the basis-function labels in RUNLAB and does not touch names. Modes 2 and 3 write
// names from index 1, so it needs nat + 1 or 107 entries. Any other mode stops the run.
void setlab(int mode, Word8* names) {
    if (mode == 1) {
        for (int s = 1; s <= NSHEL.nshell; ++s) {
            const int at = NSHEL.katom[s];
            std::string sym = symbol_of(INFOA.zan[at]);
            sym.resize(4, ' ');
            int loc = NSHEL.kloc[s];
            for (int c = NSHEL.kmin[s]; c <= NSHEL.kmax[s]; ++c, ++loc) {
                // Keeps the store below within the MXAO labels; functions beyond that get none.
                if (loc > MXAO) break;
                std::string lab = c <= 35 ? fformat("(A2,I2,A4)", {sym.substr(0, 2), at % 100, rjust(kComp[c], 4)})
                                          : fformat("(A2,A6)", {sym.substr(0, 2), rjust(kComp[c], 6)});
                RUNLAB.bflab[loc] = Word8(lab);
            }
        }
    } else if (mode == 2) {
        for (int i = 1; i <= INFOA.nat; ++i) {
            const int iz = int(INFOA.zan[i]);
            // Stops at 104 because the two entries after it are not elements; a charge outside 1
            // to 104 is named X.
            names[i] = Word8(iz >= 1 && iz <= 104 ? kSymbols[iz] : "X");
        }
    } else if (mode == 3) {
        for (int i = 1; i <= 106; ++i) names[i] = Word8(kSymbols[i]);
    } else {
        abrt();
    }
}

}  // namespace korvid
