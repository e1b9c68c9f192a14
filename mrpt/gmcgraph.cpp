// String graphs over the active spin orbitals: the allowed vertices of every space of the four
// graph families, their vertex and arc weights, and the conversions between occupation vectors,
// bit strings and walk numbers.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"

namespace korvid {

// Returns a view and not a copy: its pointers lead into the tables of OSGRAPH, so a write through
// the result changes the stored graph. The offset added to s puts the lowest space of a family at
// block 0; s therefore has to lie in -3..0 for ref, -2..0 for ci, -4..0 for internal and -2..2 for
// pt.
OsSpace os_space(OsFamily f, int s) {
    Osgraph& g = OSGRAPH;
    const size_t sz = size_t(OS_ROWS) * OS_COLS, szx = size_t(OS_ROWSX) * OS_COLS;
    switch (f) {
        case OsFamily::ref:
            return {g.vwref.data() + size_t(s + 3) * sz, g.awref.data() + size_t(s + 3) * sz, OS_ROWS};
        case OsFamily::ci:
            return {g.vwci.data() + size_t(s + 2) * sz, g.awci.data() + size_t(s + 2) * sz, OS_ROWS};
        case OsFamily::internal:
            return {g.vwint.data() + size_t(s + 4) * sz, g.awint.data() + size_t(s + 4) * sz, OS_ROWS};
        case OsFamily::pt:
            break;
    }
    // The pt spaces reach nelact + 2 electrons and use OS_ROWSX rows. Their stride differs from
    // that of the other families, so vertices must be copied between them one by one through W(e,
    // k), as os_make_graphx does.
    return {g.vwpt.data() + size_t(s + 2) * szx, g.awpt.data() + size_t(s + 2) * szx, OS_ROWSX};
}

// In ref and pt, s is itself the change in electron number. In ci and internal it counts steps of
// a chain that removes and adds an electron in turn, so the odd steps hold nelact - 1 and the even
// ones nelact. With nelact = 6, internal space -3 has 5 electrons but ref space -3 has 3.
int os_space_electrons(OsFamily f, int s) {
    const int n = OSGLOBAL.nelact;
    switch (f) {
        case OsFamily::ref:
        case OsFamily::pt:
            return n + s;
        case OsFamily::ci:
            return s == -1 ? n - 1 : n;
        case OsFamily::internal:
            return (s == -1 || s == -3) ? n - 1 : n;
    }
    return n;
}

// Walk numbers start at 1 and grow by the arc weight Y(e, k) at each occupied spin orbital; empty
// ones add nothing. For one electron in two spin orbitals with all vertices allowed, Y(1,1) = 0
// and Y(1,2) = 1, so {1,0} is walk 1 and {0,1} is walk 2. The result is -1 when the string leaves
// the graph.
int32_t os_walk_of(const OsSpace& sp, const int32_t* occ, int n) {
    int32_t walk = 1;
    int e = 0;
    for (int k = 1; k <= n; ++k) {
        if (occ[k - 1] != 0) {
            // This test must come before Y and W are read, because an electron count of sp.rows
            // would index past the column.
            if (++e >= sp.rows) return -1;
            walk += sp.Y(e, k);
        }
        // The vertex is tested at empty spin orbitals too, since a string can leave the allowed
        // region by staying unoccupied for too long.
        if (sp.W(e, k) < 1) return -1;
    }
    return walk;
}

// Undoes os_walk_of from the last spin orbital down. Of the walks ending at (e, k), the first W(e,
// k-1) leave k empty and the rest occupy it, so a larger number means occupied, and that many
// walks are taken off. In the two-orbital example, walk 2 gives 2 - 1 > 0 at k = 2, which is
// occupied, and leaves walk 1 with no electrons. The vertex weights must be final; a walk below 1
// yields an empty occupation.
void os_occ_of(const OsSpace& sp, int32_t walk, int32_t* occ, int n, int na) {
    int e = na;
    for (int k = n; k >= 1; --k) {
        const int32_t w = sp.W(e, k - 1);
        if (e > 0 && walk - w > 0) {
            occ[k - 1] = 1;
            walk -= w;
            --e;
        } else {
            occ[k - 1] = 0;
        }
    }
}

namespace {

int nso() { return OSGLOBAL.nso; }

void occ2(OsFamily f, int32_t& walk, const int32_t* occ, int s) { walk = os_walk_of(os_space(f, s), occ, nso()); }
// The backward walk has to start in the row of the space's own electron count, which is why the
// family and s are needed here as well as the tables.
void det2(OsFamily f, int32_t walk, int32_t* occ, int s) {
    os_occ_of(os_space(f, s), walk, occ, nso(), os_space_electrons(f, s));
}

// Space t gets the strings of u with one electron removed (nu electrons in u).
void remove_one(const OsSpace& u, const OsSpace& t, int nu, int n) {
    // Before the removed electron's position, the partial counts are those of u, so u's vertices
    // are copied first. Entries may be full weights instead of flags, as the code here tests for
    // nonzero and weigh reduces them to 1 later.
    for (int k = 0; k <= n; ++k)
        for (int e = 0; e < t.rows; ++e) t.W(e, k) = (e <= nu && e < u.rows) ? u.W(e, k) : 0;
    // Row nu cannot occur in a string of nu - 1 electrons, so the copied vertices there are
    // dropped.
    if (nu >= 0 && nu < t.rows)
        for (int k = 0; k <= n; ++k) t.W(nu, k) = 0;
    // From the removed electron on, the count is one lower, which maps vertex (e+1, k) of u to (e,
    // k) of t. The upper limit of k leaves room for the nu - 1 - e electrons still to come.
    for (int e = 0; e <= nu - 1; ++e)
        for (int k = e; k <= std::min(e + n - nu + 1, n); ++k)
            if (u.W(e + 1, k) != 0) t.W(e, k) = 1;
}

// Space t gets the strings of u with one electron added.
void add_one(const OsSpace& u, const OsSpace& t, int nu, int n) {
    for (int k = 0; k <= n; ++k)
        for (int e = 0; e < t.rows; ++e) t.W(e, k) = (e <= nu && e < u.rows) ? u.W(e, k) : 0;
    // At vertex (j, n - nu + j) the remaining nu - j electrons of u fill all the remaining spin
    // orbitals, so there is no hole left for the extra one. With n = 4 and nu = 2 this clears
    // (0,2), (1,3) and (2,4).
    for (int j = 0; j <= nu; ++j)
        if (n - nu + j >= 0 && n - nu + j <= n) t.W(j, n - nu + j) = 0;
    // Once the electron has been added the count is one higher, so vertex (e-1, k) of u becomes
    // (e, k) of t. The limits of k keep e electrons within the first k spin orbitals and the other
    // nu + 1 - e within the rest.
    for (int e = 1; e <= nu + 1 && e < t.rows; ++e)
        for (int k = e; k <= std::min(e + n - nu - 1, n); ++k)
            if (u.W(e - 1, k) != 0) t.W(e, k) = 1;
}

// Flags to weights; returns the dimension.
int32_t weigh(const OsSpace& sp, int na, int n) {
    // Starts from flags whatever the table held, so that weights copied from another space are not
    // summed again. Rows above na are cleared, and a negative na leaves an empty table and
    // dimension 0.
    for (int k = 0; k <= n; ++k)
        for (int e = 0; e < sp.rows; ++e) sp.W(e, k) = (e <= na && sp.W(e, k) != 0) ? 1 : 0;
    if (na < 0) return 0;
    // A vertex weight is the number of walks from (0,0) to that vertex, the sum over its two
    // predecessors in column k-1. Columns must go left to right so that those are already final. A
    // flagged vertex with no reachable predecessor ends with weight 0. With every possible vertex
    // allowed, 2 electrons in 4 spin orbitals give W(2,4) = 6.
    for (int k = 1; k <= n; ++k) {
        if (sp.W(0, k) != 0 && sp.W(0, k - 1) == 0) sp.W(0, k) = 0;  // unreachable
        for (int e = 1; e <= na; ++e) {
            if (sp.W(e, k) == 0) continue;
            // The sum is formed in 64 bits because two valid 32-bit weights can overflow when
            // added; the limit is then tested before the value is narrowed.
            const int64_t w = int64_t(sp.W(e, k - 1)) + sp.W(e - 1, k - 1);
            if (w > INT32_MAX) {
                if (PAR.maswrk)
                    fwrite(OSLUN.iw,
                           "(1X,'*** Error stop in the determinant graph ***',/,1X,'A string space has more than',I11,"
                           "' strings.')",
                           INT32_MAX);
                abrt();
            }
            sp.W(e, k) = int32_t(w);
        }
    }
    // The walks that reach (na, n) are the complete strings, so this weight is the dimension of
    // the space.
    const int32_t d = sp.W(na, n);
    for (int k = 0; k <= n; ++k)
        for (int e = 0; e < sp.rows; ++e) sp.Y(e, k) = 0;
    for (int e = 1; e <= na; ++e) {
        sp.Y(e, 0) = -d;
        // An occupied arc into (e, k) skips the W(e, k-1) walks that reach the same vertex with k
        // empty, which gives consecutive numbers without gaps. An arc with a missing end gets -d
        // as a mark instead; os_walk_of refuses such strings by their vertices.
        for (int k = 1; k <= n; ++k) sp.Y(e, k) = (sp.W(e, k) > 0 && sp.W(e - 1, k - 1) > 0) ? sp.W(e, k - 1) : -d;
    }
    for (int k = 0; k <= n; ++k)
        if (sp.W(0, k) <= 0) sp.Y(0, k) = -d;
    return d;
}

void print_tables(const OsSpace& sp, int s, int rows, bool weights, bool arcs) {
    if (!PAR.maswrk) return;
    const int iw = OSLUN.iw;
    if (weights) {
        fwrite(iw, "(1X,'*** Weight (',I2,') ***')", s);
        ut_imat_print_2(iw, sp.w, 'N', sp.rows, 0, rows, 0, nso(), 0, 0);
    }
    if (arcs) {
        fwrite(iw, "(1X,'*** Arc-weight (',I2,') ***')", s);
        ut_imat_print_2(iw, sp.y, 'N', sp.rows, 0, rows, 0, nso(), 0, 0);
    }
}

// The walk of an occupation vector marked in a path table of 65 rows.
void walk_path(const int32_t* occ, int n, std::vector<int32_t>& path) {
    // The table is wiped on each call, so it holds one string at a time, and callers must move its
    // marks into the space before the next call. The entry for e electrons after k spin orbitals
    // is e + OS_ROWS * k, the layout of the ref tables.
    std::fill(path.begin(), path.end(), 0);
    path[0] = 1;
    int e = 0;
    for (int k = 1; k <= n; ++k) {
        if (occ[k - 1] == 1) ++e;
        if (e < OS_ROWS) path[size_t(e + OS_ROWS * k)] = 1;
    }
}

// Counts entries equal to 1, as walk_path does, so a different nonzero entry adds no electron in
// either.
int electrons(const int32_t* occ, int n) {
    int c = 0;
    for (int i = 0; i < n; ++i) c += occ[i] == 1 ? 1 : 0;
    return c;
}

// Every vertex within nexcit electrons of a marked vertex of the path table.
void band(const std::vector<int32_t>& path, const OsSpace& sp, int nexcit) {
    // Adds to the flags of sp without clearing them, so successive parents build up a union.
    const int n = nso(), na = OSGLOBAL.nelact;
    for (int k = 0; k <= n; ++k)
        for (int e = 0; e <= na; ++e) {
            if (path[size_t(e + OS_ROWS * k)] == 0) continue;
            // Besides the excitation limit, x cannot exceed the k spin orbitals passed or the na
            // electrons, and the n - k left must be able to take the other na - x. With n = 8, na
            // = 4 and nexcit = 2, the marked vertex (4,4) allows rows 2 to 4.
            const int lo = std::max({e - nexcit, na - n + k, 0}), hi = std::min({e + nexcit, k, na});
            for (int x = lo; x <= hi; ++x) sp.W(x, k) = 1;
        }
}

[[noreturn]] void electron_count_stop(const char* who, int count) {
    if (PAR.maswrk) {
        fwrite(OSLUN.iw, std::string("(1X,'*** Error stop in sub.") + who + " ***')");
        fwrite(OSLUN.iw, "(1X,'# of electrons /= nelact in $adddet')");
        fwrite(OSLUN.iw, "(1X,'n =',I10,'  nelact =',I10)", count, OSGLOBAL.nelact);
    }
    abrt();
}

// The parents of the $PDET cards: each parent's occupation handed to visit.
template <typename F>
void for_parents(const char* who, F visit) {
    // Runs on the master process, which reads the input. os_find_cards leaves the reader just
    // behind the header, and each os_read_string then takes the next card, so visit must not read
    // from the input unit itself. Without a header nothing is visited; a card with the wrong
    // electron count ends the run.
    const int n = nso();
    if (!os_find_cards({" $PDET  ", " $pdet  ", " $GDS   ", " $gds   ", " $GCS   ", " $gcs   "})) return;
    std::vector<int32_t> occ(size_t(std::max(n, 1)));
    for (int p = 0; p < OSGMCPT.npdet; ++p) {
        os_read_string(occ.data());
        if (electrons(occ.data(), n) != OSGLOBAL.nelact) {
            if (PAR.maswrk) {
                fwrite(OSLUN.iw, std::string("(1X,'*** Error stop in sub.") + who + " ***')");
                fwrite(OSLUN.iw, "(1X,'# of electrons in a string /= # of active electrons')");
            }
            abrt();
        }
        visit(occ.data());
    }
}

// The $ADDDET determinants join the allowed walks.
void add_cards(const char* who, std::vector<int32_t>& path) {
    // The first card after the header gives the number of determinants; a missing or non-numeric
    // count reads as 0 and adds nothing. Unlike the parents, these strings get no excitation band,
    // just their own vertices. Walks that change over between an added path and an existing one at
    // a shared vertex become allowed too.
    const int n = nso();
    const OsSpace sp = os_space(OsFamily::ref, 0);
    if (!os_find_cards({" $ADDDET", " $adddet"})) return;
    std::string line;
    int count = 0;
    if (card_read_line(OSLUN.ir, line)) count = std::atoi(line.c_str());
    std::vector<int32_t> occ(size_t(std::max(n, 1)));
    for (int c = 0; c < count; ++c) {
        os_read_string(occ.data());
        const int ne = electrons(occ.data(), n);
        if (ne != OSGLOBAL.nelact) electron_count_stop(who, ne);
        walk_path(occ.data(), n, path);
        for (int k = 0; k <= n; ++k)
            for (int e = 0; e <= OSGLOBAL.nelact; ++e)
                if (path[size_t(e + OS_ROWS * k)]) sp.W(e, k) = 1;
    }
}

// Reduces space 0 to flags. The broadcast is needed where the master alone read the cards; the
// ORMAS and RAS graphs follow from data that is computed without reading cards here, so they pass
// false.
void finish_space0(bool broadcast) {
    const OsSpace sp = os_space(OsFamily::ref, 0);
    for (int i = 0; i < OS_ROWS * OS_COLS; ++i)
        if (sp.w[i] > 0) sp.w[i] = 1;
    if (broadcast && PAR.goparr()) pxj_bcast(5000, 'I', sp.w, OS_ROWS * OS_COLS, 0);
}

// Clearing the dimensions as well leaves 0 for ionized spaces that finish_ref skips for lack of
// electrons.
void clear_ref() {
    Osgraph& g = OSGRAPH;
    g.vwref.fill(0);
    g.awref.fill(0);
    g.ndref.fill(0);
}

// Spaces -1..-3 of the reference graph from the flags of space 0, then weights and dimensions.
void finish_ref() {
    // Each ionized space comes from the one above it: s + 1 has na + s + 1 electrons and loses
    // one. Both loops stop where the electron count would turn negative, so with na = 2 space -3
    // is not built and its dimension stays 0.
    const int n = nso(), na = OSGLOBAL.nelact;
    for (int s = -1; s >= -3 && na + s >= 0; --s)
        remove_one(os_space(OsFamily::ref, s + 1), os_space(OsFamily::ref, s), na + s + 1, n);
    // Weighing comes after the derivations, so that the ionized spaces are formed from the flags
    // as they were marked, before weigh drops unreachable vertices.
    for (int s = 0; s >= -3 && na + s >= 0; --s)
        OSGRAPH.ndref[size_t(s + 3)] = weigh(os_space(OsFamily::ref, s), na + s, n);
    OSGMCPT.nwalk = OSGRAPH.ndref[3];
    if (OSLUN.lpout < 0)
        for (int s = 0; s >= -3 && na + s >= 0; --s) print_tables(os_space(OsFamily::ref, s), s, na, true, true);
}

void print_ref_dims(const std::string& heading) {
    // With fewer than three electrons space -3 does not exist, and the whole listing is left out.
    if (!PAR.maswrk || OSLUN.lpout != 1 || OSGLOBAL.nelact < 3) return;
    fwrite(OSLUN.iw, "(A)", heading);
    for (int s = 0; s >= -3; --s) fwrite(OSLUN.iw, "(I3,' space: ',I10)", s, OSGRAPH.ndref[size_t(s + 3)]);
}

[[noreturn]] void too_few_electrons(const char* who) {
    if (PAR.maswrk) {
        fwrite(OSLUN.iw, std::string("(1X,'*** Error stop in sub.") + who + " ***')");
        fwrite(OSLUN.iw, "(1X,'# of electrons < 1.')");
        fwrite(OSLUN.iw, "(1X,'nelact =',I10)", OSGLOBAL.nelact);
    }
    abrt();
}

// Starts the timer that timed_end reports. The two share one condition, so lpout must not change
// between them.
void timed_banner(const char* text, int tail) {
    if (OSLUN.lpout == 1 && PAR.maswrk) {
        os_banner(text, tail);
        ut_init_time();
    }
}

void timed_end() {
    if (OSLUN.lpout == 1 && PAR.maswrk) ut_report_time();
}

}  // namespace

// The four occ2det variants differ in the graph family alone: ref, ci, internal and pt. Each sets
// walk to -1 when the string is not in space s, and callers have to test for that before using it
// as an index.
void os_occ2det(int32_t& walk, const int32_t* occ, int s) { occ2(OsFamily::ref, walk, occ, s); }
void os_occ2det0(int32_t& walk, const int32_t* occ, int s) { occ2(OsFamily::ci, walk, occ, s); }
void os_occ2deti(int32_t& walk, const int32_t* occ, int s) { occ2(OsFamily::internal, walk, occ, s); }
void os_occ2detx(int32_t& walk, const int32_t* occ, int s) { occ2(OsFamily::pt, walk, occ, s); }
// The inverse functions expect a walk between 1 and the dimension of the space; the -1 of a failed
// lookup comes back as an empty string, not as an error.
void os_det2occ(int32_t walk, int32_t* occ, int s) { det2(OsFamily::ref, walk, occ, s); }
void os_det2occ0(int32_t walk, int32_t* occ, int s) { det2(OsFamily::ci, walk, occ, s); }
void os_det2occi(int32_t walk, int32_t* occ, int s) { det2(OsFamily::internal, walk, occ, s); }
void os_det2occx(int32_t walk, int32_t* occ, int s) { det2(OsFamily::pt, walk, occ, s); }

void os_det2int(int32_t walk, int32_t* bits, int s) {
    int32_t occ[OS_MXSO] = {};
    os_det2occ(walk, occ, s);
    os_occ2int(occ, bits);
}

void os_int2det(int32_t& walk, const int32_t* bits, int s) {
    int32_t occ[OS_MXSO] = {};
    os_int2occ(occ, bits);
    os_occ2det(walk, occ, s);
}

// Spin orbital k sits in bit k-1 of the first word up to 32, and in bit k-33 of the second beyond
// that. The shifts work on unsigned words because spin orbital 32 uses the sign bit.
void os_int2occ(int32_t* occ, const int32_t* bits) {
    const int n = nso();
    const uint32_t w1 = uint32_t(bits[0]), w2 = uint32_t(bits[1]);
    for (int k = 1; k <= std::min(n, 32); ++k) occ[k - 1] = int32_t((w1 >> (k - 1)) & 1u);
    for (int j = 1; j <= n - 32; ++j) occ[32 + j - 1] = int32_t((w2 >> (j - 1)) & 1u);
}

// Spin orbitals 1, 2 and 34 give the words 3 and 2. Both words are written even when nso is at
// most 32, so the second is then 0 and not left undefined.
void os_occ2int(const int32_t* occ, int32_t* bits) {
    const int n = nso();
    uint32_t w1 = 0, w2 = 0;
    for (int k = 1; k <= n; ++k)
        if (occ[k - 1] != 0) (k <= 32 ? w1 : w2) |= 1u << ((k - 1) % 32);
    bits[0] = int32_t(w1);
    bits[1] = int32_t(w2);
}

// Allows the vertices within nexcit of a parent, then those of the added determinants. Other
// processes skip the card reading and receive the finished flags in finish_space0, so the
// broadcast must be reached by all.
void os_make_graph_mrx(std::vector<int32_t>& path) {
    clear_ref();
    const OsSpace sp = os_space(OsFamily::ref, 0);
    const int n = nso();
    const char* who = OSGMCPT.reftyp == "MRX" ? "os_make_ref_mrx" : "os_make_ref_mrvx";
    if (PAR.maswrk) {
        for_parents(who, [&](const int32_t* occ) {
            walk_path(occ, n, path);
            band(path, sp, OSGMCPT.nexcit);
        });
        add_cards(OSGMCPT.reftyp == "MRX" ? "os_make_graph_mrx" : "os_make_graph_mrvx", path);
    }
    finish_space0(true);
}

void os_make_graph_mrxos(std::vector<int32_t>& path) {
    clear_ref();
    const OsSpace sp = os_space(OsFamily::ref, 0);
    const Osgmcpt& m = OSGMCPT;
    const int n = nso();
    if (PAR.maswrk) {
        for_parents("os_make_ref_mrvx", [&](const int32_t* occ) {
            walk_path(occ, n, path);
            int koff = 0, eoff = 0;
            for (int g = 1; g <= m.nspace; ++g) {
                const int sg = m.s[size_t(g)];
                int ng = 0;
                // ng is the number of electrons this parent has in subspace g, and koff and eoff
                // are the spin orbitals and electrons before it.
                for (int j = 1; j <= sg && koff + j <= n; ++j) ng += occ[koff + j - 1] == 1 ? 1 : 0;
                for (int j = 0; j <= sg && koff + j <= n; ++j) {
                    const int k = koff + j;
                    for (int e = 0; e <= OSGLOBAL.nelact; ++e) {
                        if (path[size_t(e + OS_ROWS * k)] == 0) continue;
                        // The limits keep ng electrons in the subspace: at j = 0 and j = sg they
                        // close on the parent's own vertex, so excitations stay inside it. With sg
                        // = 4, ng = 2, eoff = 0, one hole and one particle allowed and parent
                        // 1100, the column j = 2 gets rows 1 to 2.
                        const int lo = std::max({e - m.mxhole[size_t(g)], eoff + ng - (sg - j), eoff});
                        const int hi = std::min({e + m.mxpart[size_t(g)], eoff + j, eoff + ng});
                        for (int x = std::max(lo, 0); x <= std::min(hi, OSGLOBAL.nelact); ++x) sp.W(x, k) = 1;
                    }
                }
                koff += sg;
                eoff += ng;
            }
        });
        // Marks the start vertex even when no parent card was found.
        sp.W(0, 0) = 1;
        add_cards("os_make_graph_mrvx", path);
    }
    finish_space0(true);
}

void os_make_graph_ormas() {
    clear_ref();
    const OsSpace sp = os_space(OsFamily::ref, 0);
    const Osgmcpt& m = OSGMCPT;
    const int n = nso(), na = OSGLOBAL.nelact, nsp = m.nspace;
    std::vector<int> a(size_t(nsp + 1)), b(size_t(nsp + 1));
    // a and b bound the electrons in subspaces 1 to g together, from the limits so far and from
    // what the later subspaces must or can take. With na = 4, minima {2,0} and maxima {4,2}, the
    // bounds are 2..4 after the first and 4..4 after the second. Entry 0 stays 0, the start of the
    // walk. Limits that cannot be met give a > b and an empty loop below.
    for (int g = 1; g <= nsp; ++g) {
        int lo = 0, hi = 0, rmin = 0, rmax = 0;
        for (int h = 1; h <= g; ++h) lo += m.mine[size_t(h)], hi += m.maxe[size_t(h)];
        for (int h = g + 1; h <= nsp; ++h) rmin += m.mine[size_t(h)], rmax += m.maxe[size_t(h)];
        a[size_t(g)] = std::max(lo, na - rmax);
        b[size_t(g)] = std::min(hi, na - rmin);
    }
    int koff = 0;
    for (int g = 1; g <= nsp; ++g) {
        const int sg = m.s[size_t(g)];
        for (int e0 = a[size_t(g - 1)]; e0 <= b[size_t(g - 1)]; ++e0)
            for (int e1 = a[size_t(g)]; e1 <= b[size_t(g)]; ++e1) {
                const int ng = e1 - e0;
                if (ng < 0) continue;
                // Going from e0 to e1 electrons takes ng occupied and sg - ng empty steps in some
                // order, so the vertices passed are those with i of the former and j of the
                // latter. If ng exceeds sg the inner loop does not run.
                for (int i = 0; i <= ng; ++i)
                    for (int j = 0; j <= sg - ng; ++j) {
                        const int e = e0 + i, k = koff + i + j;
                        if (e >= 0 && e < OS_ROWS && k >= 0 && k <= n) sp.W(e, k) = 1;
                    }
            }
        koff += sg;
    }
    finish_space0(false);
}

void os_make_graph_ras(std::vector<int32_t>& path) {
    clear_ref();
    const OsSpace sp = os_space(OsFamily::ref, 0);
    const Osgmcpt& m = OSGMCPT;
    const int n = nso(), na = OSGLOBAL.nelact, s1 = m.s[1], s2 = m.s[2];
    std::fill(path.begin(), path.end(), 0);
    auto mark = [&](int e, int k) {
        if (e >= 0 && e <= na && k >= 0 && k <= n) path[size_t(e + OS_ROWS * k)] = 1;
    };
    // The reference walks fill the first subspace, spread the other na - s1 electrons over the
    // second in all ways, and leave the third empty. With s1 = s2 = 4 and na = 6, row 4 gets k =
    // 4..6, row 5 gets 5..7 and row 6 gets 6..8. band then widens this by nexcit.
    for (int k = 0; k <= s1; ++k) mark(k, k);
    for (int e = s1; e <= na; ++e)
        for (int k = e; k <= e + s1 + s2 - na; ++k) mark(e, k);
    for (int k = s1 + s2; k <= n; ++k) mark(na, k);
    band(path, sp, m.nexcit);
    finish_space0(false);
}

// Chooses the builder by reference type, which sets the flags of space 0; finish_ref does the rest
// for all types. An unknown type leaves the graph empty, with dimension 0.
void os_make_graph() {
    timed_banner(" Routine os_make_graph ", 46);
    std::vector<int32_t> path(size_t(OS_ROWS) * OS_COLS);
    const Word8& r = OSGMCPT.reftyp;
    if (r == "MRX" || r == "MRVX")
        os_make_graph_mrx(path);
    else if (r == "MRXOS")
        os_make_graph_mrxos(path);
    else if (r == "ORMAS")
        os_make_graph_ormas();
    else if (r == "RAS")
        os_make_graph_ras(path);
    else
        clear_ref();
    finish_ref();
    print_ref_dims(" *** Dimension of ionized spaces ***");
    timed_end();
}

int os_remake_graph() {
    timed_banner(" Routine os_remake_graph ", 44);
    // A copy is needed, because clear_ref zeroes the dimensions before the comparison at the end.
    const std::array<int32_t, 4> old = OSGRAPH.ndref;
    const int ndet = OSGMCPT.ndet, n = nso();
    std::vector<int32_t> bits(size_t(2 * std::max(ndet, 1)));
    seqrew(OSLUN.roc);
    os_lab_read(OSLUN.roc, 2 * ndet, bits.data());
    clear_ref();
    const OsSpace sp = os_space(OsFamily::ref, 0);
    std::vector<int32_t> path(size_t(OS_ROWS) * OS_COLS);
    int32_t occ[OS_MXSO] = {};
    // Rebuilds space 0 from the paths of the stored determinants, two words each. The result can
    // hold more than these strings: 1001 and 0110 share the vertex (1,2), so 1010 and 0101 become
    // allowed as well and the dimension is 4.
    for (int i = 0; i < ndet; ++i) {
        os_int2occ(occ, &bits[size_t(2 * i)]);
        walk_path(occ, n, path);
        for (size_t x = 0; x < path.size(); ++x)
            if (path[x]) sp.w[x] = 1;
    }
    finish_ref();
    print_ref_dims(" *** Dimension of selected ionized spaces ***");
    timed_end();
    // Returns 1 when the dimension of space 0 or of an ionized one has changed. Walk numbers taken
    // from the previous graph should not be used after this call.
    return old == OSGRAPH.ndref ? 0 : 1;
}

// Needs the weighted ref graph. Spaces 0 and -1 are taken over with their weights and arcs, so
// their walk numbers agree with those of ref. Space -2 adds an electron back to -1 and thus again
// has nelact electrons; unlike its sources, it has to be weighed here.
void os_make_graph0() {
    timed_banner(" Routine os_make_graph0 ", 45);
    const int n = nso(), na = OSGLOBAL.nelact;
    if (na < 1) too_few_electrons("os_make_graph0");
    Osgraph& g = OSGRAPH;
    g.vwci.fill(0);
    g.awci.fill(0);
    g.ndci.fill(0);
    for (int s = 0; s >= -1; --s) {
        const OsSpace from = os_space(OsFamily::ref, s), to = os_space(OsFamily::ci, s);
        std::copy(from.w, from.w + OS_ROWS * OS_COLS, to.w);
        std::copy(from.y, from.y + OS_ROWS * OS_COLS, to.y);
    }
    const OsSpace m2 = os_space(OsFamily::ci, -2);
    add_one(os_space(OsFamily::ci, -1), m2, na - 1, n);
    weigh(m2, na, n);
    g.ndci[2] = os_space(OsFamily::ci, 0).W(na, n);
    g.ndci[1] = os_space(OsFamily::ci, -1).W(na - 1, n);
    g.ndci[0] = m2.W(na, n);
    if (OSLUN.lpout < 0) {
        for (int s = 0; s >= -2; --s) print_tables(os_space(OsFamily::ci, s), s, na, true, false);
        print_tables(m2, -2, na, false, true);
    }
    if (PAR.maswrk && OSGLOBAL.iprt != 0) {
        fwrite(OSLUN.iw, "(/,1X,'<<<Ionized spaces for Ref-CI:')");
        fwrite(OSLUN.iw, "(6X,'0: ',I12,' /   -1-0: ',I12,' /  0-1-0: ',I12)", g.ndci[2], g.ndci[1], g.ndci[0]);
    }
    timed_end();
}

// Extends the chain of os_make_graph0 by two steps: remove, add, remove, add. The order is fixed,
// because each space is formed from the one before it, and weighing a space first removes vertices
// that no walk reaches. The ref graph must be ready.
void os_make_graphi() {
    timed_banner(" Routine os_make_graphi ", 45);
    const int n = nso(), na = OSGLOBAL.nelact;
    if (na < 1) too_few_electrons("os_make_graphi");
    Osgraph& g = OSGRAPH;
    g.vwint.fill(0);
    g.awint.fill(0);
    g.ndint.fill(0);
    for (int s = 0; s >= -1; --s) {
        const OsSpace from = os_space(OsFamily::ref, s), to = os_space(OsFamily::internal, s);
        std::copy(from.w, from.w + OS_ROWS * OS_COLS, to.w);
        std::copy(from.y, from.y + OS_ROWS * OS_COLS, to.y);
    }
    add_one(os_space(OsFamily::internal, -1), os_space(OsFamily::internal, -2), na - 1, n);
    weigh(os_space(OsFamily::internal, -2), na, n);
    remove_one(os_space(OsFamily::internal, -2), os_space(OsFamily::internal, -3), na, n);
    weigh(os_space(OsFamily::internal, -3), na - 1, n);
    add_one(os_space(OsFamily::internal, -3), os_space(OsFamily::internal, -4), na - 1, n);
    weigh(os_space(OsFamily::internal, -4), na, n);
    for (int s = 0; s >= -4; --s)
        g.ndint[size_t(s + 4)] = os_space(OsFamily::internal, s).W(os_space_electrons(OsFamily::internal, s), n);
    if (OSLUN.lpout < 0)
        for (int s = 0; s >= -4; --s) print_tables(os_space(OsFamily::internal, s), s, na, true, s <= -2);
    if (PAR.maswrk) {
        fwrite(OSLUN.iw, "(/,1X,'<<<Ionized spaces for internal:')");
        fwrite(OSLUN.iw, "(9X,'0: ',I12,' /      -1-0: ',I12,' /     0-1-0: ',I12)", g.ndint[4], g.ndint[3],
               g.ndint[2]);
        fwrite(OSLUN.iw, "(1X,' -1-0-1-0: ',I12,' / 0-1-0-1-0: ',I12)", g.ndint[1], g.ndint[0]);
    }
    timed_end();
}

// Requires os_make_graph0 as well as the ref graph: space 0 starts from ci space -2, and space -2
// from ref space -2.
void os_make_graphx() {
    timed_banner(" Routine os_make_graphx ", 45);
    const int n = nso(), na = OSGLOBAL.nelact;
    if (na < 1) too_few_electrons("os_make_graphx");
    Osgraph& g = OSGRAPH;
    g.vwpt.fill(0);
    g.awpt.fill(0);
    g.ndpt.fill(0);
    const OsSpace p0 = os_space(OsFamily::pt, 0), m2 = os_space(OsFamily::pt, -2);
    const OsSpace c2 = os_space(OsFamily::ci, -2), r2 = os_space(OsFamily::ref, -2);
    for (int k = 0; k <= n; ++k) {
        for (int e = 0; e <= na; ++e) p0.W(e, k) = c2.W(e, k);
        for (int e = 0; e <= na - 2; ++e) m2.W(e, k) = r2.W(e, k);
    }
    // Spaces -1 and +1 both derive from space 0, and +2 from +1, so +1 has to be filled first.
    // Weighing follows for all of them.
    remove_one(p0, os_space(OsFamily::pt, -1), na, n);
    add_one(p0, os_space(OsFamily::pt, 1), na, n);
    add_one(os_space(OsFamily::pt, 1), os_space(OsFamily::pt, 2), na + 1, n);
    for (int s = -2; s <= 2; ++s) {
        // With one active electron space -2 would hold -1 electrons; it is skipped and its
        // dimension stays 0.
        if (na + s < 0) continue;
        g.ndpt[size_t(s + 2)] = weigh(os_space(OsFamily::pt, s), na + s, n);
    }
    if (OSLUN.lpout < 0)
        for (int s = -2; s <= 2; ++s) print_tables(os_space(OsFamily::pt, s), s, na + s, true, true);
    if (PAR.maswrk && OSLUN.lpout == 1) {
        fwrite(OSLUN.iw, "(1X,'*** Dimension of ionized spaces ***')");
        fwrite(OSLUN.iw, "(1X,'  p+q space: ',I10)", g.ndpt[2]);
        fwrite(OSLUN.iw, "(1X,' qr+s space: ',I10,'  /    sq space: ',I10)", g.ndpt[1], g.ndpt[0]);
        fwrite(OSLUN.iw, "(1X,'p+r+s space: ',I10,'  /  p+r+ space: ',I10)", g.ndpt[3], g.ndpt[4]);
    }
    timed_end();
}

}  // namespace korvid
