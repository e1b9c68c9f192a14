// Package defaults, keyword lines, topology lists, active atoms and groups.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/format.h"
#include "core/run.h"
#include "mm/mm.h"
#include "mm/text.h"
#include "pxj/pxj.h"

namespace korvid {

// Asked before most printing so that one process writes a message; PAR must be set up by then.
bool mm_master() { return PAR.maswrk != 0; }

// Clears the shared state for a new model. The atom loop runs over the full MAXATM and not over
// the old n, so entries of a larger earlier model cannot remain in the bond lists.
void initial() {
    ATOMST.n = 0;
    ARGUE.narg = 0;
    FILES.nprior = 0;
    KEYS.nkey = 0;
    KEYS.keyline.clear();
    MOLCUL.nmol = 0;
    INFORM = Inform{};
    IOUNIT = Iounit{};
    OUTPUTT.coordtype = "none";
    TITLES = Titles{};
    CELL.ncell = 0;
    BOUND = Bound{};
    ALIGN.nfit = 0;
    PDB.npdb = 0;
    SEQUEN.nseq = 0;
    SEQUEN.nchain = 0;
    for (int i = 0; i <= MAXATM; ++i) {
        COUPLE.n12[i] = 0;
        COUPLE.i12[i].fill(0);
        COUPLE.i13[i].clear();
        COUPLE.i14[i].clear();
        ATMTYP.tag[i] = 0;
        ATMTYP.name[i] = std::string(10, ' ');
        ATOMST.type[i] = 0;
        ATOMST.x[i] = ATOMST.y[i] = ATOMST.z[i] = 0;
    }
    // Comes after the reset of IOUNIT, because the banner is written to IOUNIT.iout.
    promo();
}

// Derives the print and output flags afresh from KEYS.keyline, so it has to run after the lines
// are loaded, as basefile does. Lines apply in order: of SAVECYCLE and OVERWRITE the later one
// wins. DEBUG turns verbose on as well.
void control() {
    INFORM = Inform{};
    OUTPUTT.archive = true;
    OUTPUTT.savecycle = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = upcase(gettext(line, next));
        // For a blank token find_last_not_of gives npos, and npos + 1 wraps to 0, so w is empty
        // and matches nothing.
        const std::string w = k.substr(0, k.find_last_not_of(' ') + 1);
        if (w == "VERBOSE") INFORM.verbose = true;
        else if (w == "DEBUG") INFORM.debug = INFORM.verbose = true;
        else if (w == "SAVECYCLE") OUTPUTT.savecycle = true;
        else if (w == "OVERWRITE") OUTPUTT.savecycle = false;
        else if (w == "NOVERSION") OUTPUTT.archive = false;
    }
}

// Does not return, and callers rely on that: they go on to index tables right after their limit
// checks.
void fatal() {
    if (mm_master()) fwrite(IOUNIT.iout, "(/,' FELDOR is Unable to Continue; Terminating the',' Current Calculation',/)");
    // Every process reaches it on the same broadcast data; the run failed, so it ends as every
    // failed run does, with the termination line and status 911 of the abnormal stop.
    std::fflush(nullptr);
    // The hook may be unset. It runs before exit so that it can still end the run its own way;
    // exit is reached if it returns.
    if (MM_END) MM_END();
    std::exit(911);
}

// Appends to the lines already there, so a caller that wants to replace them clears KEYS first.
// Blank lines are dropped and do not count towards the limit, which lets nkey reach MAXKEY - 1 at
// most.
void set_keys(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        std::string s = fitted(l, 80);
        if (trimtext(s) == 0) continue;
        if (KEYS.nkey >= MAXKEY - 1) {
            if (mm_master()) fwrite(IOUNIT.iout, "(/,' GETKEY  --  Keyfile Too Large;',' Increase MAXKEY')");
            fatal();
        }
        KEYS.keyline.push_back(s);
        KEYS.nkey = int32_t(KEYS.keyline.size());
    }
}

// The first token of a keyword line, upper-cased and trimmed; next is left after it.
std::string keyword_of(const std::string& line, int& next) {
    // Columns count from 1, so callers take the rest of the line from next - 1.
    next = 1;
    std::string k = upcase(gettext(line, next));
    size_t e = k.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : k.substr(0, e + 1);
}

// --- topology ---------------------------------------------------------------------------------

namespace {
// Entries of i12 are used from index 1 to n12[i]; slot 0 holds no neighbour.
bool bonded(int i, int j) {
    for (int k = 1; k <= COUPLE.n12[i]; ++k)
        if (COUPLE.i12[i][k] == j) return true;
    return false;
}
}  // namespace

// Builds the 1-3 and 1-4 lists from the bond lists, which must be complete for all atoms. In the
// chain 1-2-3-4 atom 1 gets 3 in i13 and 4 in i14.
void attach() {
    const int n = ATOMST.n;
    for (int i = 1; i <= n; ++i) {
        auto& l13 = COUPLE.i13[i];
        l13.clear();
        for (int jj = 1; jj <= COUPLE.n12[i]; ++jj) {
            const int j = COUPLE.i12[i][jj];
            for (int kk = 1; kk <= COUPLE.n12[j]; ++kk) {
                const int k = COUPLE.i12[j][kk];
                // A closer relation wins: in a three-membered ring the atom two bonds away is also
                // a direct neighbour and is not listed here.
                if (k != i && !bonded(i, k)) l13.push_back(k);
            }
        }
        std::sort(l13.begin(), l13.end());
    }
    for (int i = 1; i <= n; ++i) {
        auto& l14 = COUPLE.i14[i];
        l14.clear();
        const auto& l13 = COUPLE.i13[i];
        for (int jj = 1; jj <= COUPLE.n12[i]; ++jj) {
            const int j = COUPLE.i12[i][jj];
            for (int kk = 1; kk <= COUPLE.n12[j]; ++kk) {
                const int k = COUPLE.i12[j][kk];
                for (int mm = 1; mm <= COUPLE.n12[k]; ++mm) {
                    const int m = COUPLE.i12[k][mm];
                    // k may be i itself on this walk. Its neighbours are then bonded to i, so this
                    // test drops them. The search in l13 keeps a pair that is also 1-3 out of the
                    // 1-4 list.
                    if (m != i && !bonded(i, m) && std::find(l13.begin(), l13.end(), m) == l13.end())
                        l14.push_back(m);
                }
            }
        }
        std::sort(l14.begin(), l14.end());
    }
}

// Numbers the bonds and records each number with both atoms, in the same slot as the partner has
// in i12. This needs i12 to name the bond from both sides.
void bonds() {
    BOND.nbond = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        for (int k = 1; k <= COUPLE.n12[i]; ++k) {
            const int j = COUPLE.i12[i][k];
            // Both ends list the bond; taking it from the lower atom gives one entry, with ibnd in
            // ascending order.
            if (i >= j) continue;
            if (BOND.nbond >= MAXBND) {
                fwrite(IOUNIT.iout, "(/,' BONDS  --  Too many Bonds; Increase',' MAXBND')");
                fatal();
            }
            const int nb = ++BOND.nbond;
            BOND.ibnd[nb] = {i, j};
            ATMLST.bndlist[i][k] = nb;
            for (int m = 1; m <= COUPLE.n12[j]; ++m)
                if (COUPLE.i12[j][m] == i) ATMLST.bndlist[j][m] = nb;
        }
    }
}

// Makes one angle for each pair of neighbours of a centre, nv(nv - 1) / 2 in all, so four
// neighbours give 6 angles.
void angles() {
    ANGLE.nangle = 0;
    for (int i = 1; i <= ATOMST.n; ++i) {
        ATMLST.anglist[i].clear();
        const int nv = COUPLE.n12[i];
        for (int j = 2; j <= nv; ++j) {
            for (int k = 1; k < j; ++k) {
                if (ANGLE.nangle >= MAXANG) {
                    fwrite(IOUNIT.iout, "(/,' ANGLES  --  Too many Bond Angles;',' Increase MAXANG')");
                    fatal();
                }
                const int na = ++ANGLE.nangle;
                // The centre stands in the middle. The fourth slot stays 0 unless the centre has
                // exactly three neighbours.
                ANGLE.iang[na] = {COUPLE.i12[i][k], i, COUPLE.i12[i][j], 0};
                ANGLE.angin[na] = false;
                ATMLST.anglist[i].push_back(na);
            }
        }
        if (nv == 3) {
            // Each angle of a trivalent centre carries the neighbour that is not in it.
            for (int na : ATMLST.anglist[i]) {
                for (int m = 1; m <= 3; ++m) {
                    const int c = COUPLE.i12[i][m];
                    // With neighbours 5, 6 and 7, the angle 5-i-7 gets atom 6.
                    if (c != ANGLE.iang[na][0] && c != ANGLE.iang[na][2]) ANGLE.iang[na][3] = c;
                }
            }
        }
    }
}

// Extends each bond b-c by a neighbour at either end, so bonds must have run first. Since a bond
// is stored once, a torsion is not repeated in reverse. The central bond of ethane gives 3 x 3 =
// 9.
void torsions() {
    TORST.ntors = 0;
    for (int ib = 1; ib <= BOND.nbond; ++ib) {
        const int b = BOND.ibnd[ib][0], c = BOND.ibnd[ib][1];
        for (int ia = 1; ia <= COUPLE.n12[b]; ++ia) {
            const int a = COUPLE.i12[b][ia];
            if (a == c) continue;
            for (int id = 1; id <= COUPLE.n12[c]; ++id) {
                const int d = COUPLE.i12[c][id];
                // In a three-membered ring both ends can be the same atom, which is no torsion.
                if (d == b || d == a) continue;
                if (TORST.ntors >= MAXTORS) {
                    fwrite(IOUNIT.iout, "(/,' TORSIONS  --  Too many Torsional',' Angles; Increase MAXTORS')");
                    fatal();
                }
                TORST.itors[++TORST.ntors] = {a, b, c, d};
            }
        }
    }
}

// --- active atoms and groups ------------------------------------------------------------------

namespace {
// An atom list of a keyword line: a, -a b (range), 0 ends; stops at an unreadable value.
void atom_list(const std::string& rest, std::vector<int32_t>& list, int n) {
    FreeList fl(rest);
    int32_t v = 0;
    // Entries are added to what the list already holds, so several lines with the same keyword add
    // up, to at most n entries together.
    while (int(list.size()) < n && fl.integer(v)) {
        if (v == 0) break;
        list.push_back(v);
    }
}
// Applies a list (with ranges) to a flag setter.
template <class F>
void walk_list(const std::vector<int32_t>& list, F&& f) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] > 0) {
            f(list[i]);
        } else if (i + 1 < list.size()) {
            // The pair -3 7 stands for atoms 3 to 7, and -3 -7 means the same. A negative entry
            // with nothing after it is ignored, and a range that runs downwards selects nothing.
            const int a = -list[i], b = std::abs(list[i + 1]);
            for (int k = a; k <= b; ++k) f(k);
            ++i;
        }
    }
}
}  // namespace

// Sets the use flags and keeps nuse equal to the number of flags that are on. Spheres act while
// the lines are read; the INACTIVE list follows, and a non-empty ACTIVE list comes last and
// overrides both.
void active() {
    const int n = ATOMST.n;
    USAGE.nuse = n;
    for (int i = 1; i <= MAXATM; ++i) USAGE.use[i] = i <= n;
    std::vector<int32_t> act, inact;
    int nsphere = 0;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        const std::string rest = line.substr(size_t(next - 1));
        if (k == "ACTIVE") {
            atom_list(rest, act, n);
        } else if (k == "INACTIVE") {
            atom_list(rest, inact, n);
        } else if (k == "SPHERE") {
            double xc = 0, yc = 0, zc = 0, rad = 0;
            int32_t center = 0;
            FreeList fl(rest);
            bool got = fl.real(xc) && fl.real(yc) && fl.real(zc) && fl.real(rad);
            // A sphere is given by x, y, z and radius, or by atom number and radius. "SPHERE 12
            // 5.0" runs out of values at zc, so the line is read again from its start as atom 12
            // with radius 5.0. A centre outside 1 to n skips the line.
            if (!got || rad == 0.0) {
                FreeList f2(rest);
                double r2 = 0;
                if (!(f2.integer(center) && f2.real(r2)) || center < 1 || center > n) continue;
                rad = r2;
                xc = ATOMST.x[center], yc = ATOMST.y[center], zc = ATOMST.z[center];
            }
            // The first valid sphere switches all atoms off; later ones add to the selection.
            if (++nsphere == 1) {
                USAGE.nuse = 0;
                for (int i = 1; i <= n; ++i) USAGE.use[i] = false;
                if (INFORM.verbose && mm_master())
                    fwrite(IOUNIT.iout, "(/,' Active Site Spheres used to',' Select Active Atoms :',/,/,3X,'Atom Center',"
                                        "11X,'Coordinates',12X,'Radius',6X,'# Active Atoms')");
            }
            for (int i = 1; i <= n; ++i) {
                // An atom already inside an earlier sphere must not be counted twice in nuse.
                if (USAGE.use[i]) continue;
                const double dx = ATOMST.x[i] - xc, dy = ATOMST.y[i] - yc, dz = ATOMST.z[i] - zc;
                if (dx * dx + dy * dy + dz * dz <= rad * rad) {
                    USAGE.use[i] = true;
                    ++USAGE.nuse;
                }
            }
            if (INFORM.verbose && mm_master())
                fwrite(IOUNIT.iout, "(2X,I8,6X,3F9.2,2X,F9.2,7X,I8)", center, xc, yc, zc, rad, USAGE.nuse);
        }
    }
    auto set = [&](int i, bool on) {
        if (i < 1 || i > n) return;  // numbers outside the model are left alone
        // nuse moves just when the flag changes, so repeated or overlapping entries leave the
        // count right.
        if (USAGE.use[i] != on) USAGE.nuse += on ? 1 : -1;
        USAGE.use[i] = on;
    };
    walk_list(inact, [&](int i) { set(i, false); });
    if (!act.empty()) {
        // ACTIVE names the complete selection, so whatever spheres and INACTIVE lines left is
        // cleared first.
        for (int i = 1; i <= n; ++i) set(i, false);
        walk_list(act, [&](int i) { set(i, true); });
    }
    if (!mm_master()) return;
    if (INFORM.debug && USAGE.nuse > 0 && USAGE.nuse < n) {
        fwrite(IOUNIT.iout, "(/,' List of Active Atoms for Energy',' Calculations :',/)");
        std::vector<int32_t> on;
        for (int i = 1; i <= n; ++i)
            if (USAGE.use[i]) on.push_back(i);
        fwrite(IOUNIT.iout, "(3X,10I7)", on);
    }
    fwrite(IOUNIT.iout, "(/,' List of InActive Atoms for Energy',' Calculations :')");
    // Prints the entries as they were read, so a range appears as its negative start and its end.
    if (!inact.empty()) fwrite(IOUNIT.iout, "(3X,10I7)", inact);
    fwrite(IOUNIT.iout, "()");
}

// Collects the GROUP lines, renumbers the groups in use without gaps, and fills the weight table
// that groups reads. Atoms that no line names keep group number 0, which is then a group like the
// others.
void cluster() {
    const int n = ATOMST.n;
    GROUP = Group{};
    std::vector<int32_t> grpnum(size_t(n) + 1, 0);
    static double wsel[MAXGRP + 1][MAXGRP + 1];
    // wsel is static and would carry the weights of the previous call into this one.
    for (auto& r : wsel)
        for (double& w : r) w = 0;
    bool selected = false;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        const std::string k = keyword_of(line, next);
        if (k == "GROUP") {
            GROUP.use_group = true;
            const int32_t g = getnumb(line, next);
            if (g > MAXGRP) {
                fwrite(IOUNIT.iout, "(/,' CLUSTER  --  The Maximum Group Number of',I6,' has been Exceeded')", MAXGRP);
                fatal();
            }
            std::vector<int32_t> list;
            atom_list(line.substr(size_t(next - 1)), list, n);
            walk_list(list, [&](int i) {
                // An atom named on several lines belongs to the group of the last one; a negative
                // group number is stored as 0.
                if (i >= 1 && i <= n) grpnum[size_t(i)] = std::max(g, 0);
            });
        } else if (k == "SELECT-GROUP") {
            selected = true;
            FreeList fl(line.substr(size_t(next - 1)));
            int32_t gi = 0, gj = 0;
            double w = 0;
            // Reading stops at the first value that fails, and the rest keep their zeros.
            // "SELECT-GROUP 2" thus becomes the pair 2-2 with weight 1, and "SELECT-GROUP 1 2 0.5"
            // sets 0.5 in both orders. A zero written out is treated like a missing value.
            fl.integer(gi) && fl.integer(gj) && fl.real(w);
            if (gj == 0) gj = gi;
            if (w == 0) w = 1.0;
            if (gi >= 0 && gi <= MAXGRP && gj >= 0 && gj <= MAXGRP) wsel[gi][gj] = wsel[gj][gi] = w;
        }
    }
    // Internal numbering: distinct group numbers in ascending order from 1.
    std::vector<int32_t> distinct(grpnum.begin() + 1, grpnum.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    GROUP.ngrp = int32_t(distinct.size());
    for (int m = 0; m < GROUP.ngrp; ++m) GROUP.grpnum[m + 1] = distinct[size_t(m)];
    // With group numbers 0, 2 and 5 in use, an atom of group 5 is found at offset 2 and gets
    // internal number 3; grpnum[3] leads back to 5.
    for (int i = 1; i <= n; ++i)
        GROUP.grplist[i] =
            int32_t(std::lower_bound(distinct.begin(), distinct.end(), grpnum[size_t(i)]) - distinct.begin()) + 1;
    for (int i = 0; i <= GROUP.ngrp; ++i)
        for (int j = 0; j <= GROUP.ngrp; ++j) {
            // Without a SELECT-GROUP line, pairs of different groups weigh 1 and pairs within a
            // group 0. With one, the weights come from wsel by the user's numbers, and a pair not
            // named there weighs 0.
            if (!selected) GROUP.wgrp[i][j] = i != j ? 1.0 : 0.0;
            else if (i >= 1 && j >= 1) GROUP.wgrp[i][j] = wsel[GROUP.grpnum[i]][GROUP.grpnum[j]];
        }
    if (!GROUP.use_group || !mm_master()) return;
    if (INFORM.debug)
        for (int g = 1; g <= GROUP.ngrp; ++g) {
            std::vector<int32_t> members;
            for (int i = 1; i <= n; ++i)
                if (GROUP.grplist[i] == g) members.push_back(i);
            if (members.empty()) continue;
            fwrite(IOUNIT.iout, "(/,' List of Atoms Contained in Group',I3,' :',/)", GROUP.grpnum[g]);
            fwrite(IOUNIT.iout, "(3X,10I7)", members);
        }
    if (INFORM.verbose) {
        bool header = false;
        for (int i = 1; i <= GROUP.ngrp; ++i)
            for (int j = i; j <= GROUP.ngrp; ++j) {
                if (GROUP.wgrp[i][j] == 0) continue;
                if (!header)
                    fwrite(IOUNIT.iout, "(/,' Active Sets of Intra- and InterGroup',' Interactions :',/,/,11X,'Groups',15X,"
                                        "'Type',14X,'Weight',/)");
                header = true;
                fwrite(IOUNIT.iout,
                       i == j ? "(5X,2I6,12X,'IntraGroup',5X,F12.4)" : "(5X,2I6,12X,'InterGroup',5X,F12.4)",
                       GROUP.grpnum[i], GROUP.grpnum[j], GROUP.wgrp[i][j]);
            }
    }
}

// Gives the weight of an interaction of n atoms and tells whether it is nonzero. It works on the
// internal numbers set by cluster. Arguments beyond n are not used to look up a group.
bool groups(double& weight, int n, int a, int b, int c, int d, int e) {
    const auto g = [](int x) { return GROUP.grplist[x]; };
    switch (n) {
        case 1: weight = GROUP.wgrp[g(a)][g(a)]; break;
        case 2: weight = GROUP.wgrp[g(a)][g(b)]; break;
        case 3:
            // If the middle atom shares a group with an end, the two ends name the pair of groups.
            // If just the ends agree, the middle atom supplies the other group. Three different
            // groups give 0.
            if (g(a) == g(b) || g(b) == g(c)) weight = GROUP.wgrp[g(a)][g(c)];
            else if (g(a) == g(c)) weight = GROUP.wgrp[g(a)][g(b)];
            else weight = 0;
            break;
        case 4:
        case 5: {
            int at[5] = {a, b, c, d, e};
            int lo = g(a), hi = g(a);
            // The lowest and highest group name the pair, and an atom in neither means a third
            // group. Groups 2, 2, 5, 5 take wgrp[2][5], while 2, 3, 5, 5 give 0.
            for (int k = 1; k < n; ++k) lo = std::min(lo, g(at[k])), hi = std::max(hi, g(at[k]));
            bool two = true;
            for (int k = 0; k < n; ++k) two = two && (g(at[k]) == lo || g(at[k]) == hi);
            weight = two ? GROUP.wgrp[lo][hi] : 0;
            break;
        }
        // For any other n the caller's weight is left as it came in, and the result is judged on
        // that.
        default: break;
    }
    return weight != 0;
}

}  // namespace korvid
