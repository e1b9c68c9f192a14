// Restraint keywords, ring perception and rotation lists.
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

// Turns the keyword lines into position, distance and dihedral restraints plus a basin and a wall,
// finds the rings of three to six atoms, and lists the atoms that turn about a bond. The results
// go to shared tables that other code reads. restrain() takes missing distance and dihedral
// targets from the current coordinates, so the structure has to be loaded before it runs. rings()
// builds bonds, angles and torsions itself when their counts are zero, while rotlist() relies on
// the neighbour lists being filled already. A full list or an atom number outside the model ends
// the run.
double bndleng(int a, int b) {
    const double dx = ATOMST.x[size_t(a)] - ATOMST.x[size_t(b)], dy = ATOMST.y[size_t(a)] - ATOMST.y[size_t(b)],
                 dz = ATOMST.z[size_t(a)] - ATOMST.z[size_t(b)];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

// Looks only in the neighbour list of a. The order of the arguments does not matter as long as the
// table holds the bond from both ends.
bool bonded_to(int a, int b) {
    for (int k = 1; k <= COUPLE.n12[size_t(a)]; ++k)
        if (COUPLE.i12[size_t(a)][size_t(k)] == b) return true;
    return false;
}

// The first token of a line, ended by a blank or a comma, upper-cased; the rest after it.
std::string first_token(const std::string& line, std::string& rest) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != ',') ++j;
    // The rest begins at the separator that ended the token, so the caller's field reader meets a
    // leading blank or comma. A line of blanks leaves both parts empty.
    rest = line.substr(j);
    // At most 20 characters are kept, enough for the 17 of the longest keyword compared in
    // restrain(); a longer token is cut, and its tail does not reach the rest.
    return upcase(line.substr(i, std::min<size_t>(j - i, 20)));
}

// The argument is a complete format, not a name. The master alone prints it, but every process
// that gets here stops.
[[noreturn]] void too_many(const char* what) {
    if (mm_master()) fwrite(IOUNIT.iout, what);
    fatal();
}

// Atom numbers of a restraint outside the model would index past the structure.
void check_atoms(std::initializer_list<int32_t> atoms, const std::string& line) {
    for (int32_t a : atoms)
        if (a < 1 || a > ATOMST.n) {
            if (mm_master())
                fwrite(IOUNIT.iout, "(/,' RESTRAIN  --  Atom',I8,' is not in the Model :',/,1X,A)", a,
                       line.substr(0, size_t(trimtext(line))));
            fatal();
        }
}

// Wraps degrees into -180 to 180 by whole turns: 190 becomes -170. Both end values stay as they
// are.
double in_range(double angle) {
    while (angle > 180.0) angle -= 360.0;
    while (angle < -180.0) angle += 360.0;
    return angle;
}

}  // namespace

void restrain() {
    auto& r = RESTRN;
    // The lists are emptied first, so a second call replaces the restraints and does not append to
    // them.
    r.xyzpos.clear(), r.ipfix.clear(), r.dfix.clear(), r.idfix.clear(), r.tfix.clear(), r.itfix.clear();
    r.depth = r.width = 0;
    r.use_basin = r.use_wall = false;
    for (const std::string& line : KEYS.keyline) {
        std::string rest;
        const std::string k = first_token(line, rest);
        if (k == "RESTRAIN-POSITION") {
            int32_t a = 0;
            double x = 0, y = 0, z = 0, f = 0;
            FreeList fl(rest);
            // The chain stops at the first field that cannot be read, so the fields after it keep
            // the zeros set above.
            fl.integer(a) && fl.real(x) && fl.real(y) && fl.real(z) && fl.real(f);
            // Zero stands for an omitted force constant, so entering 0 gives 100 and does not
            // switch the restraint off.
            if (f == 0) f = 100.0;
            check_atoms({a}, line);
            if (int(r.ipfix.size()) >= MAXFIX)
                too_many("(/,' RESTRAIN  --  Too many Position',' Restraints; Increase MAXFIX')");
            r.ipfix.push_back(a);
            r.xyzpos.push_back({x, y, z, f});
        } else if (k == "RESTRAIN-DISTANCE") {
            int32_t a = 0, b = 0;
            double lo = 0, up = 0, f = 0;
            FreeList first(rest);
            // A first pass finds out whether a target was given. The atoms must be checked between
            // the two passes, because the default target indexes the coordinates with them.
            const bool given = first.integer(a) && first.integer(b) && first.real(lo);
            check_atoms({a, b}, line);
            if (!given) lo = bndleng(a, b);
            // The second pass starts again from the first field, now with the measured distance
            // waiting in lo as the default.
            FreeList fl(rest);
            fl.integer(a) && fl.integer(b) && fl.real(lo) && fl.real(up) && fl.real(f);
            // Without an upper bound the range shrinks to a point: a lower value of 2.5 alone
            // gives 2.5 to 2.5.
            if (up == 0) up = lo;
            if (f == 0) f = 100.0;
            if (int(r.idfix.size()) >= MAXFIX)
                too_many("(/,' RESTRAIN  --  Too many Distance',' Restraints; Increase MAXFIX')");
            r.idfix.push_back({a, b});
            r.dfix.push_back({lo, up, f});
        } else if (k == "RESTRAIN-DIHEDRAL") {
            int32_t a = 0, b = 0, c = 0, d = 0;
            double lo = 0, up = 0, f = 0;
            FreeList first(rest);
            const bool given =
                first.integer(a) && first.integer(b) && first.integer(c) && first.integer(d) && first.real(lo);
            check_atoms({a, b, c, d}, line);
            if (!given) lo = dihedral(a, b, c, d);
            FreeList fl(rest);
            fl.integer(a) && fl.integer(b) && fl.integer(c) && fl.integer(d) && fl.real(lo) && fl.real(up) &&
                fl.real(f);
            if (up == 0) up = lo;
            if (f == 0) f = 1.0;
            if (int(r.itfix.size()) >= MAXFIX)
                too_many("(/,' RESTRAIN  --  Too many Torsional',' Restraints; Increase MAXFIX')");
            r.itfix.push_back({a, b, c, d});
            // The bounds are wrapped one by one, so a range across the half turn is stored with
            // its lower bound above the upper: 170 to 190 becomes 170 to -170.
            r.tfix.push_back({in_range(lo), in_range(up), f});
        } else if (k == "BASIN") {
            double depth = 0, width = 0;
            FreeList fl(rest);
            fl.real(depth) && fl.real(width);
            // Both numbers must be non-zero for the basin to act, and a later BASIN line overrides
            // an earlier one.
            r.use_basin = depth != 0 && width != 0;
            // The depth is stored as a negative energy whichever sign was typed: 5 and -5 both
            // give -5.
            r.depth = depth > 0 ? -depth : depth;
            r.width = width;
        } else if (k == "WALL") {
            FreeList fl(rest);
            fl.real(r.rwall);
            if (r.rwall > 0) r.use_wall = true;
        }
    }
    // The geometric term is only ever switched off here; with a restraint present it keeps the
    // setting it had.
    if (r.ipfix.empty() && r.idfix.empty() && r.itfix.empty() && !r.use_basin && !r.use_wall)
        POTENT.use[T_GEOM] = false;
}

void rings() {
    RING.r3.clear(), RING.r4.clear(), RING.r5.clear(), RING.r6.clear();
    if (BOND.nbond == 0) bonds();
    if (ANGLE.nangle == 0) angles();
    if (TORST.ntors == 0) torsions();
    const auto& i12 = COUPLE.i12;
    const auto& n12 = COUPLE.n12;
    auto full = [](size_t count, const char* what) {
        // Tested before the push, so a list holds at most MAXRING rings.
        if (count >= size_t(MAXRING)) too_many(what);
    };
    for (int i = 1; i <= ANGLE.nangle; ++i) {
        const int a = ANGLE.iang[size_t(i)][0], b = ANGLE.iang[size_t(i)][1], c = ANGLE.iang[size_t(i)][2];
        // A triangle contains three angles, and requiring the middle atom to be the smallest keeps
        // one of them: of atoms 1, 2, 3 only the angle centred on 1 passes.
        if (b < a && b < c && bonded_to(a, c)) {
            full(RING.r3.size(), "(/,' RINGS  --  Too many 3-Membered Rings')");
            RING.r3.push_back({a, b, c});
        }
    }
    for (int i = 1; i <= ANGLE.nangle; ++i) {
        const int a = ANGLE.iang[size_t(i)][0], b = ANGLE.iang[size_t(i)][1], c = ANGLE.iang[size_t(i)][2];
        for (int k = 1; k <= n12[size_t(a)]; ++k) {
            const int d = i12[size_t(a)][size_t(k)];
            // The closing atom must have the highest number, which ties the ring to the single
            // angle opposite it. Ring 1-2-3-4 is found from angle 1-2-3 with d = 4. A bond across
            // the ring does not exclude it.
            if (d > a && d > b && d > c && bonded_to(c, d)) {
                full(RING.r4.size(), "(/,' RINGS  --  Too many',' 4-Membered Rings')");
                RING.r4.push_back({a, b, c, d});
            }
        }
    }
    for (int i = 1; i <= TORST.ntors; ++i) {
        const auto t = TORST.itors[size_t(i)];
        const int a = t[0], d = t[3];
        for (int k = 1; k <= n12[size_t(a)]; ++k) {
            const int e = i12[size_t(a)][size_t(k)];
            // The same rule with a torsion supplying four atoms: the highest atom closes the ring,
            // and being larger than the other four it cannot repeat one of them.
            if (e > a && e > t[1] && e > t[2] && e > d && bonded_to(d, e)) {
                full(RING.r5.size(), "(/,' RINGS  --  Too many',' 5-Membered Rings')");
                RING.r5.push_back({a, t[1], t[2], d, e});
            }
        }
    }
    for (int i = 1; i <= ANGLE.nangle; ++i) {
        const int a = ANGLE.iang[size_t(i)][0], b = ANGLE.iang[size_t(i)][1], c = ANGLE.iang[size_t(i)][2];
        for (int k = 1; k <= n12[size_t(a)]; ++k) {
            const int d = i12[size_t(a)][size_t(k)];
            // The angle grows by one atom at each end. These tests keep the five atoms distinct;
            // the comparison for f does the same for the sixth.
            if (d == b || d == c) continue;
            for (int l = 1; l <= n12[size_t(c)]; ++l) {
                const int e = i12[size_t(c)][size_t(l)];
                if (e == b || e == a || e == d) continue;
                for (int m = 1; m <= n12[size_t(d)]; ++m) {
                    const int f = i12[size_t(d)][size_t(m)];
                    // The highest atom f lies opposite the angle's centre b. In ring 1-2-3-4-5-6,
                    // f = 6 goes with the angle 2-3-4, and the stored order d, a, b, c, e, f
                    // follows the bonds around the ring.
                    if (f > a && f > b && f > c && f > d && f > e && bonded_to(e, f)) {
                        full(RING.r6.size(), "(/,' RINGS  --  Too many',' 6-Membered Rings')");
                        RING.r6.push_back({d, a, b, c, e, f});
                    }
                }
            }
        }
    }
    if (!INFORM.debug || !mm_master()) return;
    const int iw = IOUNIT.iout;
    if (!RING.r3.empty()) {
        fwrite(iw, "(/,' Three-Membered Rings Contained',' in the Structure :',/,/,11X,'Ring',14X,'Atoms in Ring',/)");
        for (size_t k = 0; k < RING.r3.size(); ++k)
            fwrite(iw, "(9X,I5,10X,3I6)", int(k + 1), std::vector<int32_t>(RING.r3[k].begin(), RING.r3[k].end()));
    }
    if (!RING.r4.empty()) {
        fwrite(iw, "(/,' Four-Membered Rings Contained',' in the Structure :',/,/,11X,'Ring',17X,'Atoms in Ring',/)");
        for (size_t k = 0; k < RING.r4.size(); ++k)
            fwrite(iw, "(9X,I5,10X,4I6)", int(k + 1), std::vector<int32_t>(RING.r4[k].begin(), RING.r4[k].end()));
    }
    if (!RING.r5.empty()) {
        fwrite(iw, "(/,' Five-Membered Rings Contained',' in the Structure :',/,/,11X,'Ring',20X,'Atoms in Ring',/)");
        for (size_t k = 0; k < RING.r5.size(); ++k)
            fwrite(iw, "(9X,I5,10X,5I6)", int(k + 1), std::vector<int32_t>(RING.r5[k].begin(), RING.r5[k].end()));
    }
    if (!RING.r6.empty()) {
        fwrite(iw, "(/,' Six-Membered Rings Contained',' in the Structure :',/,/,11X,'Ring',23X,'Atoms in Ring',/)");
        for (size_t k = 0; k < RING.r6.size(); ++k)
            fwrite(iw, "(9X,I5,10X,6I6)", int(k + 1), std::vector<int32_t>(RING.r6[k].begin(), RING.r6[k].end()));
    }
}

// The bonds of the structure as they stand: the closure bonds of a Z-matrix come with the
// internal-coordinate files, which the package does not read.
void rotlist(int base, int partner) {
    // Cleared before the bond test, so that an unbonded pair leaves an empty list and not the
    // previous one.
    ROTATET.nrot = 0;
    ROTATET.rot.clear();
    if (!bonded_to(base, partner)) return;
    std::vector<char> mark(size_t(ATOMST.n + 1), 0);
    // Marking both bond atoms keeps them out of the list and stops the walk from stepping directly
    // across the bond. Mark 0 makes a zero neighbour entry count as visited.
    mark[0] = 1, mark[size_t(base)] = 1, mark[size_t(partner)] = 1;
    auto take = [&](int a) {
        for (int k = 1; k <= COUPLE.n12[size_t(a)]; ++k) {
            const int j = COUPLE.i12[size_t(a)][size_t(k)];
            if (mark[size_t(j)]) continue;
            mark[size_t(j)] = 1;
            ROTATET.rot.push_back(j);
        }
    };
    take(base);
    // The list doubles as the queue: take() appends while the loop runs, so the size is read again
    // at each turn. In the chain 1-2-3-4, base 2 with partner 3 gives atom 1, and base 3 with
    // partner 2 gives atom 4.
    for (size_t p = 0; p < ROTATET.rot.size(); ++p) {
        const int a = ROTATET.rot[p];
        // An atom with one bond was reached through that bond, so it leads nowhere new.
        if (COUPLE.n12[size_t(a)] > 1) take(a);
    }
    ROTATET.nrot = int32_t(ROTATET.rot.size());
}

}  // namespace korvid
