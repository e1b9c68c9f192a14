// The generator of the MAP files.
//
// A matrix element between two structures is the algebrant  sum_P w(P) prod_r S(row r, column P(r)),
// rows being the orbitals of the row structure in term-record order, columns those of the column
// structure in structure order. w(P) is the parity of P times the overlap of the row spin function
// (singlet pairs, high-spin unpaired electrons) with the permuted column spin function. Draw the
// column pairs (ket edges) and the row pairs carried over to columns (bra edges): every component
// is a cycle or a path between two alpha ends; |w| = 2^(cycles - pairs), its sign the product of
// the edge orientations under the alternating spin assignment, and w = 0 when a path joins two
// ends of one kind.
//
// The expansion reads rows from the last record position down (the laplace steps), but w is
// written here as a product of one factor per row read from the first position up: a small
// automaton whose state after the first rows is what the remaining rows need to know. Its state
// holds the used columns and, for every live end of a partly built path, the end it is joined to
// (or that the path is already held to alpha) and the spin of its vertex in the path's reference
// assignment. Each row then contributes
//   (-1)^(used columns above its column)   the determinant part of the parity,
//   the sign of the column pair it completes,
//   1/2 for a row pair that joins two paths, 1 for one that closes a cycle (with the pair's sign),
//   -1 whenever a path's reference is flipped (odd edge count), 0 for an impossible spin,
// so each coefficient is 0 or the reciprocal of +-1, +-2 or +-4. A minor of depth i is indexed by
// the automaton state before the row at depth i is read: exactly one input minor per column.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "core/format.h"
#include "core/run.h"
#include "vb/mapfile.h"

namespace korvid {

namespace {

constexpr int ALPHA = -1;
constexpr int PEND = 999;
constexpr int OPEN0 = 100;

enum class Role { unpaired, opener, closer, closer_newest };

struct Live {
    int partner;  // another live end, or ALPHA
    int spin;     // 0 alpha, 1 beta, of the end's vertex in the path's reference
};

struct State {
    uint32_t used = 0;  // columns read
    int nopen = 0;      // row pairs whose second row is still to come (first-opened first)
    std::map<int, Live> ends;  // ports (column codes 0..) and open ends (OPEN0 + j)
    std::vector<int32_t> encode() const {
        std::vector<int32_t> e{int32_t(used), nopen};
        for (const auto& [code, l] : ends) {
            e.push_back(code);
            e.push_back(l.partner);
            e.push_back(l.spin);
        }
        return e;
    }
};

struct Shape {
    int nel, twos;
    bool unpaired_column(int c) const { return c >= nel - twos; }
};

void relink(State& s, int from, int to) {
    auto it = s.ends.find(from);
    Live l = it->second;
    s.ends.erase(it);
    s.ends[to] = l;
    if (l.partner != ALPHA) s.ends[l.partner].partner = to;
}

// Flips the reference of the path ending at `a`; returns the sign that the flip costs.
double flip(State& s, int a) {
    Live& x = s.ends[a];
    double f = 1.0;
    if (x.partner != ALPHA) {
        Live& y = s.ends[x.partner];
        f = x.spin == y.spin ? 1.0 : -1.0;
        y.spin ^= 1;
    }
    x.spin ^= 1;
    return f;
}

// Reads one row at column c. Returns its factor (0 when the spins cannot match); s becomes the
// state after the row.
double step(const Shape& sh, State& s, Role role, int c) {
    double coef = ((__builtin_popcount(s.used >> (c + 1)) & 1) != 0) ? -1.0 : 1.0;
    // The column's own pair.
    if (sh.unpaired_column(c)) {
        s.ends[PEND] = Live{ALPHA, 0};
    } else {
        const int y = c ^ 1;
        if ((s.used >> y & 1u) == 0) {
            s.ends[y] = Live{PEND, 0};
            s.ends[PEND] = Live{y, 0};
        } else {
            const Live port = s.ends.at(c);
            s.ends.erase(c);
            const int sc = port.spin ^ 1;
            const int slo = (std::min(c, y) == c) ? sc : port.spin;
            if (slo != 0) coef = -coef;
            s.ends[PEND] = Live{port.partner, sc};
            if (port.partner != ALPHA) s.ends[port.partner].partner = PEND;
        }
    }
    s.used |= 1u << c;
    // The row's own pair.
    if (role == Role::unpaired) {
        Live p = s.ends.at(PEND);
        if (p.partner == ALPHA) {
            if (p.spin != 0) return 0.0;
        } else {
            if (p.spin != 0) coef *= flip(s, PEND);
            s.ends[s.ends.at(PEND).partner].partner = ALPHA;
        }
        s.ends.erase(PEND);
    } else if (role == Role::opener) {
        relink(s, PEND, OPEN0 + s.nopen);
        ++s.nopen;
    } else {
        const int j = role == Role::closer_newest ? s.nopen - 1 : 0;
        const int a = OPEN0 + j;
        Live la = s.ends.at(a), lc = s.ends.at(PEND);
        if (la.partner == PEND) {
            if (la.spin == lc.spin) return 0.0;  // cannot happen on an alternating path
            if (la.spin != 0) coef = -coef;
            s.ends.erase(a);
            s.ends.erase(PEND);
        } else {
            if (la.spin == lc.spin) {
                if (lc.partner != ALPHA) coef *= flip(s, PEND);
                else if (la.partner != ALPHA) coef *= flip(s, a);
                else return 0.0;
                la = s.ends.at(a);
                lc = s.ends.at(PEND);
            }
            if (la.spin != 0) coef = -coef;
            coef *= 0.5;
            const int pa = la.partner, pc = lc.partner;
            if (pa != ALPHA) s.ends[pa].partner = pc;
            if (pc != ALPHA) s.ends[pc].partner = pa;
            s.ends.erase(a);
            s.ends.erase(PEND);
        }
        for (int k = j + 1; k < s.nopen; ++k) relink(s, OPEN0 + k, OPEN0 + k - 1);
        --s.nopen;
    }
    // A free path keeps alpha at its end of lower code.
    for (auto& [code, l] : s.ends) {
        if (l.partner != ALPHA && code < l.partner && l.spin != 0) coef *= flip(s, code);
    }
    return coef;
}

int32_t denominator(double coef) {
    if (coef == 0.0) return 0;
    const double k = 1.0 / coef;
    return int32_t(k < 0 ? k - 0.5 : k + 0.5);
}

// (u, t) of what follows position p in a record of level L (`btype`).
std::pair<int, int> btype(int nel, int L, int u, int t, int p) {
    if (p <= L) return {u, t};
    if (p <= L + u) return {L + u - p, t};
    if (p <= L + u + t) return {0, L + u + t - p};
    return {0, (nel - p) % 2};
}

using Key = std::array<int32_t, 6>;
using Comp = std::array<int, 3>;  // depth, u, t

struct Layout {
    int L, cu, tp, cp;
};

std::vector<Role> chosen_roles(const Layout& l) {
    std::vector<Role> r(l.cu, Role::unpaired);
    for (int k = 0; k < l.tp; ++k) r.push_back(Role::opener);
    for (int k = 0; k < l.cp; ++k) {
        r.push_back(Role::opener);
        r.push_back(Role::closer_newest);
    }
    return r;
}

Role step_role(const Key& k) {
    if (k[4] == k[1] + 1) return Role::unpaired;
    if (k[5] == k[2] + 1) return Role::closer;
    return Role::opener;
}

}  // namespace

std::vector<MapEntry> mapgen(int nel, int twos) {
    const Shape sh{nel, twos};
    const int npairs = (nel - twos) / 2;
    std::vector<Layout> layouts;
    for (int L = 1; L <= std::min(VB_MAP_MAX_LEVEL, nel); ++L)
        for (int cu = 0; cu <= std::min(L, twos); ++cu)
            for (int cp = 0; 2 * cp <= L - cu; ++cp) {
                const int tp = L - cu - 2 * cp;
                if (tp + cp <= npairs) layouts.push_back({L, cu, tp, cp});
            }
    // Keys of every layout, internal steps by their output composition.
    std::vector<Key> keys;
    std::map<Key, Layout> leaf_layout;
    auto add_key = [&](const Key& k) {
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    };
    for (const auto& l : layouts) {
        const int u = twos - l.cu, t = l.tp;
        for (int v = nel; v > l.L; --v) {
            const int i = nel - v + 1;
            const auto [ui, ti] = btype(nel, l.L, u, t, v);
            const auto [uo, to] = btype(nel, l.L, u, t, v - 1);
            add_key({i - 1, ui, ti, i, uo, to});
        }
        const Key leaf{nel - l.L, u, t, nel, twos, 0};
        add_key(leaf);
        leaf_layout[leaf] = l;
    }
    if (int(keys.size()) > MAP_MAXKEY) {
        fwrite(6, "(1X,'THE MAP TABLES HOLD',I4,' KEYS; ',I2,' ELECTRONS WITH 2S =',I2,' NEED',I5)", MAP_MAXKEY, nel,
               twos, int(keys.size()));
        abrt();
    }
    // States of each composition: those the chosen rows reach, then every step downwards.
    std::map<Comp, std::set<std::vector<int32_t>>> found;
    std::map<std::vector<int32_t>, State> decoded;
    auto note = [&](const Comp& comp, const State& s) {
        auto e = s.encode();
        found[comp].insert(e);
        decoded.emplace(e, s);
    };
    for (const auto& [leaf, l] : leaf_layout) {
        const auto roles = chosen_roles(l);
        // Every ordered choice of distinct columns for the chosen rows.
        std::function<void(int, const State&)> walk = [&](int r, const State& s) {
            if (r == l.L) {
                note({leaf[0], leaf[1], leaf[2]}, s);
                return;
            }
            for (int c = 0; c < nel; ++c) {
                if (s.used >> c & 1u) continue;
                State n = s;
                if (step(sh, n, roles[r], c) != 0.0) walk(r + 1, n);
            }
        };
        walk(0, State{});
    }
    for (int d = nel; d >= 1; --d) {
        for (const auto& k : keys) {
            if (k[3] != d || leaf_layout.count(k)) continue;
            const Role role = step_role(k);
            const auto states = found[{k[3], k[4], k[5]}];
            for (const auto& e : states) {
                const State& s = decoded.at(e);
                for (int c = 0; c < nel; ++c) {
                    if (s.used >> c & 1u) continue;
                    State n = s;
                    if (step(sh, n, role, c) != 0.0) note({k[0], k[1], k[2]}, n);
                }
            }
        }
    }
    std::map<Comp, std::map<std::vector<int32_t>, int32_t>> index;
    for (const auto& [comp, set] : found) {
        int32_t n = 0;
        for (const auto& e : set) index[comp][e] = ++n;
    }
    auto input_index = [&](const Comp& comp, const State& s) {
        return index.at(comp).at(s.encode());
    };
    std::vector<MapEntry> out;
    for (const auto& k : keys) {
        MapEntry m;
        m.key = k;
        const Comp in{k[0], k[1], k[2]};
        m.n_in = int32_t(index[in].size());
        auto lf = leaf_layout.find(k);
        if (lf != leaf_layout.end()) {
            const Layout& l = lf->second;
            const auto roles = chosen_roles(l);
            m.v = 1;
            // The record moves each chosen row away from its partner and past the unpaired rows
            // not chosen; the parity count of the record holds only the moves of chosen unpaired
            // rows, so the rest of the reordering's sign goes with the leaf.
            const int u = twos - l.cu, t = l.tp;
            const double order_sign = ((t * (t - 1) / 2 + u * t) % 2) != 0 ? -1.0 : 1.0;
            auto emit = [&](const std::vector<int>& cols) {
                State s;
                double coef = order_sign;
                for (int r = 0; r < l.L && coef != 0.0; ++r) coef *= step(sh, s, roles[r], cols[r]);
                if (coef == 0.0) m.triples.push_back({cols[0] + 1, 0, 1});
                else m.triples.push_back({cols[0] + 1, denominator(coef), input_index(in, s)});
            };
            // Ordered tuples of distinct columns, the first slowest.
            std::vector<int> cols;
            std::function<void()> tuples = [&]() {
                if (int(cols.size()) == l.L) {
                    emit(cols);
                    return;
                }
                for (int c = 0; c < nel; ++c) {
                    if (std::find(cols.begin(), cols.end(), c) != cols.end()) continue;
                    cols.push_back(c);
                    tuples();
                    cols.pop_back();
                }
            };
            tuples();
        } else {
            const Role role = step_role(k);
            const auto& outs = index[{k[3], k[4], k[5]}];
            std::vector<std::pair<int32_t, const std::vector<int32_t>*>> ordered;
            for (const auto& [e, n] : outs) ordered.push_back({n, &e});
            std::sort(ordered.begin(), ordered.end());
            m.v = int32_t(ordered.size());
            for (const auto& [n, e] : ordered) {
                const State& s = decoded.at(*e);
                for (int c = 0; c < nel; ++c) {
                    if (s.used >> c & 1u) continue;
                    State t = s;
                    const double coef = step(sh, t, role, c);
                    if (coef == 0.0) m.triples.push_back({c + 1, 0, 1});
                    else m.triples.push_back({c + 1, denominator(coef), input_index(in, t)});
                }
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

std::string map_path(const std::string& dir, int nel, int twos) {
    char name[16];
    std::snprintf(name, sizeof name, "MAP%02d%02dt", nel, twos);
    const size_t end = dir.find_last_not_of(' ');
    const std::string d = end == std::string::npos ? std::string(1, '.') : dir.substr(0, end + 1);
    return d + "/MAP/" + name;
}

void write_map(const std::string& path, int nel, int twos, const std::vector<MapEntry>& entries) {
    std::ofstream f(path, std::ios::trunc);
    f << ' ' << nel << ' ' << twos << ' ' << MAP_GENERATOR_VERSION << " 0\n";
    for (const auto& e : entries) {
        const int32_t terms = e.v > 0 ? int32_t(e.triples.size()) / std::max(e.v, 1) : 0;
        (void)terms;
        f << ' ' << e.v << ' ' << e.n_in << ' ' << e.triples.size() << " 0";
        for (int32_t k : e.key) f << ' ' << k;
        f << '\n';
        for (const auto& t : e.triples) f << ' ' << t[0] << ' ' << t[1] << ' ' << t[2];
        f << '\n';
    }
    f << " 0 0 0 0 0 0 0 0 0 0\n";
}

bool ensure_map(const std::string& dir, int nel, int twos) {
    const std::string path = map_path(dir, nel, twos);
    // A file of this shape made by this generator is kept; one from an earlier generator (its
    // header's third number) is made again, so that tables never mix with another expansion.
    if (std::filesystem::exists(path)) {
        std::ifstream in(path);
        int n = -1, s = -1, version = -1;
        if (in >> n >> s >> version && n == nel && s == twos && version == MAP_GENERATOR_VERSION) return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string tmp = path + ".part";
    write_map(tmp, nel, twos, mapgen(nel, twos));
    std::filesystem::rename(tmp, path, ec);
    return !ec && std::filesystem::exists(path);
}

}  // namespace korvid
