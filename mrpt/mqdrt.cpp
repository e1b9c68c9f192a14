// Distinct row tables of the MC-QDPT configuration space: the orbital graph (walks are the
// orbital configurations of the active space) and the spin graph (a branching diagram whose
// walks are the spin couplings of the open shells), their arc weights and their walks.
#include <algorithm>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {

// Builds the graph upwards from row 1 on level 0. Rows are numbered from 1 through all levels,
// level i holding ioff[i]+1 to ioff[i]+nrow[i]. With nel=4, nlev=3 and ndoub=1 the levels hold the
// electron counts 0, then 2, then 4, 3, 2, then 4: six rows in all.
MqGraph mqcndr(int iw, int lpout, int nel, int mult, int nlev, int ndoub, int maxrow, bool spin) {
    const bool master = PAR.maswrk != 0;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQCNDR ***')");
        mqdebg(iw, {"   NEL", "  MULT", "  NLEV", " NDOUB", "MAXROW", "     -", "     -"},
               {nel, mult, nlev, ndoub, maxrow, 0, 0});
    }
    MqGraph g;
    g.nlev = nlev;
    g.ndoub = ndoub;
    g.ndir = spin ? 2 : 3;
    g.spin = spin;
    g.maxrow = maxrow;
    // One element more than maxrow lets rows count from 1 and leaves 0 free to mean a missing arc.
    g.ne.assign(size_t(maxrow) + 1, 0);
    g.k.assign(4 * (size_t(maxrow) + 1), 0);
    g.l.assign(4 * (size_t(maxrow) + 1), 0);
    g.nrow.assign(size_t(nlev) + 1, 0);
    g.ioff.assign(size_t(nlev) + 1, 0);
    std::vector<int> bmin(size_t(nlev) + 1, 0), bmax(size_t(nlev) + 1, 0);
    if (!spin)
        for (int i = 1; i <= nlev; ++i) {
            if (i <= ndoub) {
                bmin[size_t(i)] = bmax[size_t(i)] = 2 * i;
            } else {
                // The lower bound is what must already be placed if the levels above all take two
                // electrons; the upper bound is what fits so far. For nel=4, nlev=3, ndoub=1,
                // level 2 allows max(2, 4-2)=2 to min(4, 4)=4.
                bmin[size_t(i)] = std::max(2 * ndoub, nel - 2 * (nlev - i));
                bmax[size_t(i)] = std::min(nel, 2 * i);
            }
        }
    g.nrow[0] = 1;
    g.ioff[0] = 0;
    g.ne[1] = 0;
    for (int i = 1; i <= nlev; ++i) {
        g.ioff[size_t(i)] = g.ioff[size_t(i - 1)] + g.nrow[size_t(i - 1)];
        for (int l = g.ioff[size_t(i - 1)] + 1; l <= g.ioff[size_t(i - 1)] + g.nrow[size_t(i - 1)]; ++l)
            for (int d = g.ndir; d >= 1; --d) {
                int t = 0;
                bool ok = false;
                if (spin) {
                    // For spin, ne is twice the spin reached so far. It may not go negative and
                    // must still be able to reach mult-1 in the nlev-i levels left. With mult=2
                    // and nlev=3 this leaves the walks 2,2,1 and 2,1,2.
                    t = d == 2 ? g.ne[size_t(l)] + 1 : g.ne[size_t(l)] - 1;
                    ok = t >= 0 && std::abs(mult - 1 - t) <= nlev - i;
                } else {
                    // Step d puts d-1 electrons into the level: 1 is empty, 2 single, 3 double.
                    t = g.ne[size_t(l)] + d - 1;
                    ok = t >= bmin[size_t(i)] && t <= bmax[size_t(i)];
                }
                if (!ok) continue;
                int r = 0;
                // Walks that arrive at the same count on a level share one row, so an existing row
                // is looked for before a new one is made.
                for (int x = g.ioff[size_t(i)] + 1; x <= g.ioff[size_t(i)] + g.nrow[size_t(i)]; ++x)
                    if (g.ne[size_t(x)] == t) r = x;
                if (r == 0) {
                    r = g.ioff[size_t(i)] + g.nrow[size_t(i)] + 1;
                    // This test must precede the writes below, because the tables end at maxrow.
                    if (r > maxrow) {
                        if (master) fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQCNDR ***'/1X,'MAXROW =',I5)", maxrow);
                        abrt();
                    }
                    ++g.nrow[size_t(i)];
                    g.ne[size_t(r)] = t;
                }
                g.kk(d, r) = l;
                g.ll(d, l) = r;
            }
    }
    return g;
}

// Turns walk counts into arc weights: xbar counts the ways from a row to the top, xp the ways from
// row 1 to it. The y weights along a walk add up to its index, 0 to xbar[1]-1. The graph must come
// from mqcndr, and mqref relies on the result.
void mqchai(int iw, int lpout, MqGraph& g) {
    if (lpout < 0 && PAR.maswrk) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQCHAI ***')");
        mqdebg(iw, {"  NLEV", "MAXROW", "     -", "     -", "     -", "     -", "     -"},
               {g.nlev, g.maxrow, 0, 0, 0, 0, 0});
    }
    const size_t n = size_t(g.maxrow) + 1;
    g.y.assign(4 * n, 0);
    g.yp.assign(4 * n, 0);
    g.xbar.assign(n, 0);
    g.xp.assign(n, 0);
    const int nd = g.ndir;
    auto xbar_of = [&](int r) { return r == 0 ? int64_t(0) : g.xbar[size_t(r)]; };
    auto xp_of = [&](int r) { return r == 0 ? int64_t(0) : g.xp[size_t(r)]; };
    // The top level is taken to have one row, since the bounds in mqcndr admit a single final
    // count.
    const int tail = g.ioff[size_t(g.nlev)] + 1;
    g.xbar[size_t(tail)] = 1;
    // Going downwards, the counts of the rows above are ready when needed. A step's weight is the
    // number of walks that take a larger step from the same row: if steps 3, 2 and 1 lead to one
    // walk each, their weights are 0, 1, 2 and xbar is 3.
    for (int i = g.nlev - 1; i >= 0; --i)
        for (int r = g.ioff[size_t(i)] + 1; r <= g.ioff[size_t(i)] + g.nrow[size_t(i)]; ++r) {
            g.yy(nd, r) = 0;
            for (int d = nd - 1; d >= 1; --d) g.yy(d, r) = g.yy(d + 1, r) + xbar_of(g.ll(d + 1, r));
            g.xbar[size_t(r)] = g.yy(1, r) + xbar_of(g.ll(1, r));
        }
    g.xp[1] = 1;
    // The reverse weights need rising levels, and here the smallest step gets weight 0.
    for (int i = 1; i <= g.nlev; ++i)
        for (int r = g.ioff[size_t(i)] + 1; r <= g.ioff[size_t(i)] + g.nrow[size_t(i)]; ++r) {
            g.yyp(1, r) = 0;
            for (int d = 1; d <= nd - 1; ++d) g.yyp(d + 1, r) = g.yyp(d, r) + xp_of(g.kk(d, r));
            g.xp[size_t(r)] = g.yyp(nd, r) + xp_of(g.kk(nd, r));
        }
}

namespace {

// The indent of 12 equals the width of the LEVEL heading that the callers put in front, so
// continued numbers stay in their columns.
std::string level_lines(int from, int to) {
    std::string out;
    int n = 0;
    for (int i = from; i <= to; ++i) {
        if (n > 0 && n % 20 == 0) out += "\n" + std::string(12, ' ');
        out += fformat("(I5)", {i});
        ++n;
    }
    return out;
}

// One walk as symbols, 20 a line, each followed by a blank; continuation lines indented 14.
std::string walk_symbols(const std::vector<std::string>& sym) {
    std::string out;
    for (size_t n = 0; n < sym.size(); ++n) {
        if (n > 0 && n % 20 == 0) out += "\n" + std::string(14, ' ');
        out += sym[n] + " ";
    }
    return out;
}

}  // namespace

void mqrefp(int iw, int nlev, int ndoub, int nkept, const std::vector<int32_t>& walks) {
    if (!PAR.maswrk) return;
    const int rows = nlev - ndoub + 1;
    fwrite(iw, "(1X,'*** REFERENCE ORBITAL CONFIGURATION ***')");
    fwrite(iw, "(1X,'TOTAL REFERENCE ORBITAL CONFIGURATIONS: ',I10)", nkept);
    if (ndoub > 0) {
        fwrite(iw, "(1X,'ORBITALS DOUBLY OCCUPIED IN ALL REFERENCES')");
        fwrite(iw, "(A)", "   LEVEL    " + level_lines(1, ndoub));
    }
    if (nlev > ndoub) {
        fwrite(iw, "(1X,'ORBITALS PARTIALLY OCCUPIED IN ANY REFERENCE')");
        fwrite(iw, "(A)", "   LEVEL    " + level_lines(ndoub + 1, nlev));
    }
    fwrite(iw, "(A)", " CONF   WALK");
    fwrite(iw, "(A)", "   #      # ");
    // Indexed by steps 1 to 3. Each symbol is four wide, and the blank from walk_symbols makes up
    // the five columns of a level number.
    static const char* const codes[4] = {"", "    ", " +  ", " ++ "};
    for (int c = nkept; c >= 1; --c) {
        std::vector<std::string> sym;
        // The loop stops before the last entry of the column, which is the count of single
        // occupations and not a step.
        for (int k = 0; k < rows - 1; ++k) sym.push_back(codes[walks[size_t(rows) * (c - 1) + k]]);
        fwrite(iw, "(A)", fformat("(I5,I7)", {c, c}) + "  " + walk_symbols(sym));
    }
}

void mqrefs(int iw, int nlev, int nspf, const std::vector<int32_t>& walks) {
    if (!PAR.maswrk) return;
    // This column length agrees with that of mqref when the spin graph has ndoub = 0.
    const int rows = nlev + 1;
    fwrite(iw, "(1X,'*** SPIN FUNCTIONS ***')");
    fwrite(iw, "(1X,'TOTAL SPIN FUNCTIONS: ',I10)", nspf);
    fwrite(iw, "(A)", "   LEVEL    " + level_lines(1, nlev));
    fwrite(iw, "(A)", "  SPF   WALK");
    fwrite(iw, "(A)", "   #      # ");
    for (int s = nspf; s >= 1; --s) {
        std::vector<std::string> sym;
        for (int k = 0; k < nlev; ++k) sym.push_back(walks[size_t(rows) * (s - 1) + k] == 2 ? "  + " : "  - ");
        fwrite(iw, "(A)", fformat("(I5,I7)", {s, s}) + "  " + walk_symbols(sym));
    }
}

// Lists the walks as columns: the steps of the levels above ndoub, then one slot with the number
// of singly occupied levels (0 for a spin graph). The number of walks and the column of each come
// from the weights of mqchai.
std::vector<int32_t> mqref(int iw, int lpout, int mult, const MqGraph& g, int& nkept) {
    const int nw = int(g.xbar[1]);
    const int rows = g.nlev - g.ndoub + 1;
    if (lpout < 0 && PAR.maswrk) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQREF ***')");
        mqdebg(iw, {"  MULT", "  NLEV", "MAXROW", " NDOUB", "    NW", "     -", "     -"},
               {mult, g.nlev, g.maxrow, g.ndoub, nw, 0, 0});
    }
    std::vector<int32_t> walks(size_t(rows) * size_t(std::max(nw, 1)), 0);
    std::vector<int> step(size_t(g.nlev) + 1, 0), row(size_t(g.nlev) + 1, 0);
    std::vector<int64_t> idx(size_t(g.nlev) + 1, 0);
    // Depth first: step[i] is the step taken into level i.
    row[0] = 1;
    int i = 1;
    if (g.nlev == 0) {
        walks[0] = 0;
    } else {
        step[1] = 0;
        // An exhausted level resets its step and hands back to the level below, which goes on with
        // its next larger step. The search ends when level 1 is exhausted and i becomes 0.
        while (i >= 1) {
            int d = step[size_t(i)] + 1;
            while (d <= g.ndir && g.ll(d, row[size_t(i - 1)]) == 0) ++d;
            if (d > g.ndir) {
                step[size_t(i)] = 0;
                --i;
                continue;
            }
            step[size_t(i)] = d;
            row[size_t(i)] = g.ll(d, row[size_t(i - 1)]);
            // The running sum of weights gives the column. Small steps are tried first but carry
            // the larger weights, so the columns fill from the last to the first.
            idx[size_t(i)] = idx[size_t(i - 1)] + g.yy(d, row[size_t(i - 1)]);
            if (i == g.nlev) {
                int32_t* col = walks.data() + size_t(rows) * size_t(idx[size_t(i)]);
                for (int lv = g.ndoub + 1; lv <= g.nlev; ++lv) col[lv - g.ndoub - 1] = step[size_t(lv)];
            } else {
                ++i;
                step[size_t(i)] = 0;
            }
        }
    }
    if (!g.spin) {
        nkept = 0;
        for (int c = 0; c < nw; ++c) {
            int32_t* col = walks.data() + size_t(rows) * c;
            int singles = 0;
            for (int k = 0; k < rows - 1; ++k) singles += col[k] == 2 ? 1 : 0;
            col[rows - 1] = singles;
            // Multiplicity mult needs at least mult-1 open shells: of the walks 3,1 and 2,2 and
            // 1,3 with mult=3, just 2,2 stays. Kept columns close the gaps, so a list position
            // need not equal the arc-weight index any more.
            if (singles < mult - 1) continue;
            if (nkept != c) std::copy(col, col + rows, walks.data() + size_t(rows) * nkept);
            ++nkept;
        }
        walks.resize(size_t(rows) * size_t(std::max(nkept, 0)));
        if (lpout < -4) mqrefp(iw, g.nlev, g.ndoub, nkept, walks);
    } else {
        nkept = nw;
        auto less = [&](int a, int b) {
            for (int k = 0; k < g.nlev; ++k) {
                const int32_t x = walks[size_t(rows) * a + k], y = walks[size_t(rows) * b + k];
                if (x != y) return x < y;
            }
            return false;
        };
        // An exchange sort into rising lexical order. The weights had numbered 2,2,1 before 2,1,2;
        // afterwards 2,1,2 comes first.
        for (int o = 0; o < nw - 1; ++o)
            for (int c = o + 1; c < nw; ++c)
                if (less(c, o))
                    std::swap_ranges(walks.begin() + long(rows) * c, walks.begin() + long(rows) * (c + 1),
                                     walks.begin() + long(rows) * o);
        if (lpout < -4) mqrefs(iw, g.nlev, nw, walks);
    }
    return walks;
}

}  // namespace korvid
