// The common services and the intermediate store of the extended response package.
#include "response/tdxstore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <tuple>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

// ------------------------------------------------------------------ common services

void abrtx(std::string_view text) {
    lwrite(IOFILE.iw, text);
    abrt();
}

void getenergy(double* e, int n) { daread(IOFILE.idaf, IOFILE.dir(), e, n, 17, 0); }

void getlcao(double* c, int nmo, int nao) { daread(IOFILE.idaf, IOFILE.dir(), c, int64_t(nmo) * nao, 15, 0); }

void vepini() {
    VEP.flags = 0;
    nloini();
}

int igetvep(int mask) { return mask == 0 ? VEP.flags : (VEP.flags & mask); }

void isetvep(int set, int mask) { VEP.flags = (VEP.flags & ~mask) | set; }

void nloini() {
    NLO.nalpha = 9;
    NLO.nbeta = 27;
    NLO.ngamma = 21;
    for (int k = 0; k < 9; ++k) NLO.alpha[size_t(k)] = {k % 3 + 1, k / 3 + 1};
    for (int k = 0; k < 27; ++k) NLO.beta[size_t(k)] = {k % 3 + 1, k / 3 % 3 + 1, k / 9 + 1};
    static constexpr const char* quads[21] = {"xxxx", "yyyy", "zzzz", "xxyy", "yyxx", "zzxx", "xxzz",
                                              "yyzz", "zzyy", "xyxy", "yxyx", "zxzx", "xzxz", "yzyz",
                                              "zyzy", "xyyx", "yxxy", "zxxz", "xzzx", "yzzy", "zyyz"};
    for (int k = 0; k < 21; ++k)
        for (int l = 0; l < 4; ++l) NLO.gamma[size_t(k)][size_t(l)] = quads[k][l] - 'x' + 1;
}

// ------------------------------------------------------------------ slot and variable tables

namespace {

void trace(std::initializer_list<FArg> items) {
    std::string line = lformat(items);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

size_t sx(int slot) { return size_t(slot - 1); }

}  // namespace

std::string vep_word(std::string_view s) {
    std::string w(s.substr(0, std::min<size_t>(s.size(), 8)));
    w.resize(8, ' ');
    return w;
}

void ioinit() {
    VEP_MULTIPOLE.have_dipole = 0;
    for (int s = 1; s <= kVepSlots; ++s) resetslot(s);
}

void setslot(int slot, std::string_view type, const double* f, int n) {
    const std::string t = vep_word(type);
    trace({"TDXIO:SetSlot(", slot, ",", t, ",{", std::span<const double>(f, size_t(n)), "},", n, ")"});
    for (int i = 0; i < 3; ++i) VEP_IO.freq[sx(slot)][size_t(i)] = i < n ? f[i] : 0.0;
    VEP_IO.type[sx(slot)] = t;
    VEP_IO.name[sx(slot)].fill(kVepFreeVar);
    VEP_IO.len[sx(slot)].fill(0);
}

void resetslot(int slot) { setslot(slot, kVepFree, nullptr, 0); }

std::string getslottype(int slot) { return VEP_IO.type[sx(slot)]; }

std::string getslotname(int slot) { return fformat("('VEP',I3.3)", {200 + slot}); }

int findslot(std::string_view type, const double* f, int n) {
    const std::string t = vep_word(type);
    const bool any = t == vep_word("ANY");
    for (int s = 1; s <= kVepSlots; ++s) {
        const std::string& st = VEP_IO.type[sx(s)];
        if (!(st == t || (any && st != kVepFree))) continue;
        double dist = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = VEP_IO.freq[sx(s)][size_t(i)] - f[i];
            dist += d * d;
        }
        if (dist <= 1.0e-12) return s;
    }
    return 0;
}

int findfreeslot() {
    for (int s = 1; s <= kVepSlots; ++s)
        if (VEP_IO.type[sx(s)] == kVepFree) return s;
    return 0;
}

void freeslot(std::string_view type, const double* f, int n) {
    const int s = findslot(type, f, n);
    if (s != 0) resetslot(s);
}

void freeslots(const double* f, int n) {
    for (int s = findslot("ANY", f, n); s != 0; s = findslot("ANY", f, n)) resetslot(s);
}

int findvar(int slot, std::string_view name) {
    const std::string w = vep_word(name);
    const auto& names = VEP_IO.name[sx(slot)];
    if (w == kVepFreeVar) {
        for (int i = 1; i <= kVepVars; ++i)
            if (names[size_t(i - 1)] == kVepFreeVar) return i;
        return 0;
    }
    for (int i = kVepVars; i >= 1; --i)
        if (names[size_t(i - 1)] == w) return i;
    return 0;
}

int findfreevar(int slot) { return findvar(slot, kVepFreeVar); }

int addvar(int slot, std::string_view name, int32_t length) {
    const int entry = findfreevar(slot);
    const std::string w = vep_word(name);
    trace({"TDXIO:AddVar(", slot, ",", w, ",", length, ")=", entry});
    if (entry == 0) abrtx("ADDVAR");
    VEP_IO.name[sx(slot)][size_t(entry - 1)] = w;
    VEP_IO.len[sx(slot)][size_t(entry - 1)] = length;
    return entry;
}

// ------------------------------------------------------------------ slot files

void writedataheader(int unit, int index, int slot) {
    char name[8];
    const std::string& w = VEP_IO.name[sx(slot)][size_t(index - 1)];
    std::memcpy(name, w.data(), 8);
    const int32_t len = VEP_IO.len[sx(slot)][size_t(index - 1)];
    const int32_t pad = 0;
    sqwrit_parts(unit, {{name, 8}, {&len, 4}, {&pad, 4}});
    trace({"TDXIO:WriteDataHeader:", slot, ":", index, ";", w, ",", len});
}

void readdataheader(int unit, int index, int slot) {
    char name[8];
    std::memset(name, ' ', 8);
    int32_t len = 0, pad = 0;
    sqread_parts(unit, {{name, 8}, {&len, 4}, {&pad, 4}});
    trace({"TDXIO:ReadDataHeader", slot, ":", index, ";", std::string_view(name, 8), "=",
           VEP_IO.name[sx(slot)][size_t(index - 1)], len, "=", VEP_IO.len[sx(slot)][size_t(index - 1)]});
}

void skipdata(int unit) {
    seqadv(unit);
    seqadv(unit);
}

void preload(VepCursor& c, std::string_view type, const double* f, int n) {
    c.slot = findslot(type, f, n);
    if (c.slot != 0) {
        c.next = 1;
        c.unit = -(200 + c.slot);
    } else {
        c.unit = 0;
        c.next = 0;
    }
}

int loaddata(VepCursor& c, std::string_view name, double* data, int want) {
    if (c.unit == 0) return 0;
    const int entry = findvar(c.slot, name);
    if (entry == 0) return 0;
    if (want == 0) return 1;
    if (c.unit < 0) {
        c.unit = -c.unit;
        seqopn(c.unit, getslotname(c.slot), "UNKNOWN", true, "UNFORMATTED");
    }
    if (c.next > entry) {
        seqrew(c.unit);
        c.next = 1;
    }
    for (; c.next < entry; ++c.next) skipdata(c.unit);
    readdataheader(c.unit, entry, c.slot);
    int64_t len = VEP_IO.len[sx(c.slot)][size_t(entry - 1)];
    sqread(c.unit, data, len);
    c.next = entry + 1;
    return 1;
}

void postload(VepCursor& c) {
    if (c.unit > 0) seqclo(c.unit, "KEEP");
}

void presave(VepCursor& c, std::string_view type, const double* f, int n) {
    c = VepCursor{};
    c.slot = findslot(type, f, n);
    if (c.slot == 0) c.slot = findfreeslot();
    if (c.slot == 0) return;
    c.unit = 200 + c.slot;
    if (VEP_IO.type[sx(c.slot)] == vep_word(type)) {
        seqopn(c.unit, getslotname(c.slot), "OLD", false, "UNFORMATTED");
        c.next = findfreevar(c.slot);
        for (int i = 1; i < c.next; ++i) skipdata(c.unit);
    } else {
        setslot(c.slot, type, f, n);
        seqopn(c.unit, getslotname(c.slot), "UNKNOWN", false, "UNFORMATTED");
        c.next = 1;
    }
}

void savedata(VepCursor& c, std::string_view name, const double* data, int64_t length) {
    if (c.unit == 0) return;
    const int entry = addvar(c.slot, name, int32_t(length));
    writedataheader(c.unit, entry, c.slot);
    sqwrit(c.unit, data, length);
    c.next = entry + 1;
}

void postsave(VepCursor& c) {
    if (c.unit != 0) seqclo(c.unit, "KEEP");
}

int loadonevar(std::string_view type, const double* f, int n, std::string_view name, double* data, int want) {
    VepCursor c;
    preload(c, type, f, n);
    const int r = loaddata(c, name, data, want);
    postload(c);
    return r;
}

void saveonevar(std::string_view type, const double* f, int n, std::string_view name, const double* data,
                int64_t length) {
    VepCursor c;
    presave(c, type, f, n);
    savedata(c, name, data, length);
    postsave(c);
}

// ------------------------------------------------------------------ response sets

void transformasgmat(int n, int count, double* a) {
    for (int k = 0; k < count; ++k) {
        double* m = a + size_t(k) * n * n;
        for (int j = 0; j < n; ++j)
            for (int i = j + 1; i < n; ++i) std::swap(m[size_t(j) * n + i], m[size_t(i) * n + j]);
    }
}

void transformasumat(int n, int count, double* u, const double* x, int withx) {
    for (int k = 0; k < count; ++k) {
        double* m = u + size_t(k) * n * n;
        if (withx != 0) {
            const double* xm = x + size_t(k) * n * n;
            for (int j = 0; j < n; ++j) {
                m[size_t(j) * n + j] = xm[size_t(j) * n + j] - m[size_t(j) * n + j];
                for (int i = j + 1; i < n; ++i) {
                    const double uij = m[size_t(j) * n + i], uji = m[size_t(i) * n + j];
                    m[size_t(j) * n + i] = xm[size_t(i) * n + j] - uji;
                    m[size_t(i) * n + j] = xm[size_t(j) * n + i] - uij;
                }
            }
        } else {
            for (int j = 0; j < n; ++j)
                for (int i = j + 1; i < n; ++i) {
                    const double uij = m[size_t(j) * n + i], uji = m[size_t(i) * n + j];
                    m[size_t(j) * n + i] = -uji;
                    m[size_t(i) * n + j] = -uij;
                }
        }
    }
}

int loadguxde(std::string_view type, const double* f, int n, GuxdeSet& s, int na, int nb, int count, int negated) {
    enum { G = 0, U = 1, X = 2, D = 3, E = 4 };
    std::array<bool, 5> named{};
    int nnamed = 0;
    for (int k = 0; k < 5; ++k) {
        named[size_t(k)] = vep_word(s.name[size_t(k)]) != kVepMissing;
        nnamed += named[size_t(k)] ? 1 : 0;
    }
    VepCursor c;
    preload(c, type, f, n);
    int found = 0;
    std::array<bool, 5> present{};
    auto load = [&](int k, double* into, int want) {
        const int r = loaddata(c, s.name[size_t(k)], into, want);
        return r != 0;
    };
    if (named[X]) {
        present[X] = load(X, s.a[X], s.want[X]);
        found += present[X] ? 1 : 0;
    }
    const bool rebuild_u = negated == 1 && s.want[U] != 0;
    const double* xarr = nullptr;
    if (rebuild_u && named[X]) {
        if (s.want[X] != 0) {
            if (present[X]) xarr = s.a[X];
        } else {
            double* tmp = s.want[G] != 0 ? s.a[G] : s.want[D] != 0 ? s.a[D] : s.want[E] != 0 ? s.a[E] : nullptr;
            if (tmp == nullptr) abrtx("LOADGUXDE");
            if (load(X, tmp, 1)) xarr = tmp;
        }
    }
    if (named[U]) {
        present[U] = load(U, s.a[U], s.want[U]);
        found += present[U] ? 1 : 0;
    }
    // An absent U is left as the caller gave it.
    if (rebuild_u && present[U]) {
        if (xarr != nullptr)
            transformasumat(na, count, s.a[U], xarr, 1);
        else
            transformasumat(na, count, s.a[U], s.a[X], 0);
    }
    for (int k : {int(G), int(D), int(E)}) {
        if (!named[size_t(k)]) continue;
        present[size_t(k)] = load(k, s.a[size_t(k)], s.want[size_t(k)]);
        found += present[size_t(k)] ? 1 : 0;
    }
    if (negated == 1) {
        for (int k : {int(X), int(G), int(D), int(E)})
            if (s.want[size_t(k)] != 0 && present[size_t(k)]) transformasgmat(k == D ? nb : na, count, s.a[size_t(k)]);
    }
    postload(c);
    return found == nnamed ? 1 : 0;
}

void saveguxde(std::string_view type, const double* f, int n, const std::array<std::string, 5>& names,
               const std::array<const double*, 5>& a, int na, int nb, int count) {
    const int64_t la = int64_t(na) * na * count, lb = int64_t(nb) * nb * count;
    VepCursor c;
    presave(c, type, f, n);
    for (int k : {2, 1, 0, 3, 4})
        if (vep_word(names[size_t(k)]) != kVepMissing) savedata(c, names[size_t(k)], a[size_t(k)], k == 3 ? lb : la);
    postsave(c);
}

// ------------------------------------------------------------------ accessors

namespace {

const std::array<std::string, 5> kGuxde = {"G", "U", "X", "D", "E"};
const std::array<std::string, 5> kGude = {"G", "U", "missing ", "D", "E"};
const std::array<std::string, 5> kGuide = {"G", "U", "I", "D", "E"};

// The set at the asked frequencies, else the one at the negated frequencies turned into it.
int get_field_set(const char* type, std::array<double, 3> w, int nw, const std::array<std::string, 5>& names,
                  std::array<double*, 5> a, std::array<int, 5> want, int na, int nb, int count) {
    GuxdeSet s{names, a, want};
    if (loadguxde(type, w.data(), nw, s, na, nb, count, 0) == 1) return 1;
    for (int i = 0; i < nw; ++i) w[size_t(i)] = -w[size_t(i)];
    return loadguxde(type, w.data(), nw, s, na, nb, count, 1);
}

}  // namespace

int getgudef(double w, double* g, int wg, double* u, int wu, double* d, int wd, double* e, int we, int na, int nb,
             int n) {
    return get_field_set("F", {w, 0, 0}, 1, kGude, {g, u, nullptr, d, e}, {wg, wu, 0, wd, we}, na, nb, n);
}
void setgudef(double w, const double* g, const double* u, const double* d, const double* e, int na, int nb, int n) {
    saveguxde("F", &w, 1, kGude, {g, u, nullptr, d, e}, na, nb, n);
}
void freegudef(double w) { freeslot("F", &w, 1); }

int getguxdefg(double w1, double w2, double* g, int wg, double* u, int wu, double* x, int wx, double* d, int wd,
               double* e, int we, int na, int nb, int n) {
    return get_field_set("FG", {w1, w2, 0}, 2, kGuxde, {g, u, x, d, e}, {wg, wu, wx, wd, we}, na, nb, n * n);
}
void setguxdefg(double w1, double w2, const double* g, const double* u, const double* x, const double* d,
                const double* e, int na, int nb, int n) {
    const double f[2] = {w1, w2};
    saveguxde("FG", f, 2, kGuxde, {g, u, x, d, e}, na, nb, n * n);
}
void freeguxdefg(double w1, double w2) {
    const double f[2] = {w1, w2};
    freeslot("FG", f, 2);
}

int getguxdefgh(double w1, double w2, double w3, double* g, int wg, double* u, int wu, double* x, int wx, double* d,
                int wd, double* e, int we, int na, int nb, int n) {
    return get_field_set("FGH", {w1, w2, w3}, 3, kGuxde, {g, u, x, d, e}, {wg, wu, wx, wd, we}, na, nb, n * n * n);
}
void setguxdefgh(double w1, double w2, double w3, const double* g, const double* u, const double* x, const double* d,
                 const double* e, int na, int nb, int n) {
    const double f[3] = {w1, w2, w3};
    saveguxde("FGH", f, 3, kGuxde, {g, u, x, d, e}, na, nb, n * n * n);
}
void freeguxdefgh(double w1, double w2, double w3) {
    const double f[3] = {w1, w2, w3};
    freeslot("FGH", f, 3);
}

int getguidea(double* g, int wg, double* u, int wu, double* i, int wi, double* d, int wd, double* e, int we, int na,
              int nb, int n) {
    GuxdeSet s{kGuide, {g, u, i, d, e}, {wg, wu, wi, wd, we}};
    return loadguxde("A", nullptr, 0, s, na, nb, n, 0);
}
void setguidea(const double* g, const double* u, const double* i, const double* d, const double* e, int na, int nb,
               int n) {
    saveguxde("A", nullptr, 0, kGuide, {g, u, i, d, e}, na, nb, n);
}
void freeguidea() { freeslot("A", nullptr, 0); }

int getguxdefa(double w, double* g, int wg, double* u, int wu, double* x, int wx, double* d, int wd, double* e, int we,
               int na, int nb, int m, int n) {
    return get_field_set("FA", {w, 0, 0}, 1, kGuxde, {g, u, x, d, e}, {wg, wu, wx, wd, we}, na, nb, m * n);
}
void setguxdefa(double w, const double* g, const double* u, const double* x, const double* d, const double* e, int na,
                int nb, int m, int n) {
    saveguxde("FA", &w, 1, kGuxde, {g, u, x, d, e}, na, nb, m * n);
}
void freeguxdefa(double w) { freeslot("FA", &w, 1); }

void setguxdefga(double w1, double w2, const double* g, const double* u, const double* x, const double* d,
                 const double* e, int na, int nb, int m, int n) {
    const double f[2] = {w1, w2};
    saveguxde("FGA", f, 2, kGuxde, {g, u, x, d, e}, na, nb, m * n);
}
void freeguxdefga(double w1, double w2) {
    const double f[2] = {w1, w2};
    freeslot("FGA", f, 2);
}

namespace {
int get0(const char* name, double* data, int want) { return loadonevar("0", nullptr, 0, name, data, want); }
void set0(const char* name, const double* data, int64_t len) { saveonevar("0", nullptr, 0, name, data, len); }
int64_t sq(int n) { return int64_t(n) * n; }
}  // namespace

int gethf(double* data, int want) { return get0("HF", data, want); }
void sethf(const double* data, int n, int m) { set0("HF", data, sq(n) * m); }
int gethfa(double* data, int want) { return get0("HFa", data, want); }
void sethfa(const double* data, int n, int m, int k) { set0("HFa", data, sq(n) * m * k); }
int gethfab(double* data, int want) { return get0("HFab", data, want); }
void sethfab(const double* data, int n, int m, int k) { set0("HFab", data, sq(n) * m * k); }
int getffab(double* data, int want) { return get0("FFab", data, want); }
void setffab(const double* data, int n, int m) { set0("FFab", data, sq(n) * m); }
int gethab(double* data, int want) { return get0("Hab", data, want); }
void sethab(const double* data, int n, int m) { set0("Hab", data, sq(n) * m); }
int getiab(double* data, int want) { return get0("Iab", data, want); }
void setiab(const double* data, int n, int m) { set0("Iab", data, sq(n) * m); }
int getjab(double* data, int want) { return get0("Jab", data, want); }
void setjab(const double* data, int n, int m) { set0("Jab", data, sq(n) * m); }
int getxab(double* data, int want) { return get0("Xab", data, want); }
void setxab(const double* data, int n, int m) { set0("Xab", data, sq(n) * m); }
void setdmudq(const double* data, int n) { set0("DMDQ", data, 3 * int64_t(n)); }
void setd2mudq2(const double* data, int n) { set0("D2MDQ2", data, 3 * int64_t(n)); }

int getfffa(double w, double* data, int want) { return loadonevar("FA", &w, 1, "FFfa", data, want); }
void setfffa(double w, const double* data, int n, int m, int k) {
    saveonevar("FA", &w, 1, "FFfa", data, sq(n) * m * k);
}
int getfffab(double w, double* data, int want) { return loadonevar("FAB", &w, 1, "FFfab", data, want); }
void setfffab(double w, const double* data, int n, int m, int k) {
    saveonevar("FAB", &w, 1, "FFfab", data, sq(n) * m * k);
}
void setalpha(double w, const double* data) { saveonevar("F", &w, 1, "ALPHA", data, 9); }
void setbeta(double w1, double w2, const double* data) {
    const double f[2] = {w1, w2};
    saveonevar("FG", f, 2, "BETA", data, 27);
}
void setgamma(double w1, double w2, double w3, const double* data) {
    const double f[3] = {w1, w2, w3};
    saveonevar("FGH", f, 3, "GAMMA", data, 21);
}
int getdalphadq(double w, double* data, int want) {
    if (loadonevar("FA", &w, 1, "DADQ", data, want) == 1) return 1;
    const double m = -w;
    return loadonevar("FA", &m, 1, "DADQ", data, want);
}
void setdalphadq(double w, const double* data, int n) { saveonevar("FA", &w, 1, "DADQ", data, 9 * int64_t(n)); }
int getdbetadq(double w1, double w2, double* data, int want) {
    const double f[2] = {w1, w2}, m[2] = {-w1, -w2};
    if (loadonevar("FGA", f, 2, "DBDQ", data, want) == 1) return 1;
    return loadonevar("FGA", m, 2, "DBDQ", data, want);
}
void setdbetadq(double w1, double w2, const double* data, int n) {
    const double f[2] = {w1, w2};
    saveonevar("FGA", f, 2, "DBDQ", data, 27 * int64_t(n));
}
void setd2alphadq2(double w, const double* data, int n) { saveonevar("FAB", &w, 1, "D2ADQ2", data, 9 * int64_t(n)); }
void setd2betadq2(double w1, double w2, const double* data, int n) {
    const double f[2] = {w1, w2};
    saveonevar("FGAB", f, 2, "D2BDQ2", data, 27 * int64_t(n));
}

void checkfqx(int& hasf, int& hasq, int& hasx) {
    const int s = findslot("FQX", nullptr, 0);
    hasf = s != 0 && findvar(s, "F") != 0 ? 1 : 0;
    hasq = s != 0 && findvar(s, "Q") != 0 ? 1 : 0;
    hasx = s != 0 && findvar(s, "X") != 0 ? 1 : 0;
}

namespace {
// Every wanted variable of the fixed group, in the order given; unwanted ones may be absent.
int load_group(const char* type, std::initializer_list<std::tuple<const char*, double*, int>> vars) {
    VepCursor c;
    preload(c, type, nullptr, 0);
    int ok = 1;
    for (const auto& [name, data, want] : vars)
        if (want != 0 && loaddata(c, name, data, 1) == 0) ok = 0;
    postload(c);
    return ok;
}
}  // namespace

int loadfqx(double* f, int wf, double* q, int wq, double* x, int wx) {
    return load_group("FQX", {{"F", f, wf}, {"Q", q, wq}, {"X", x, wx}});
}

void savefqx(const double* f, int sf, const double* q, int sq_, const double* x, int sx_, int na, int nb, int c) {
    VepCursor cur;
    presave(cur, "FQX", nullptr, 0);
    if (sf != 0) savedata(cur, "F", f, sq(nb) * c);
    if (sq_ != 0) savedata(cur, "Q", q, sq(na) * c);
    if (sx_ != 0) savedata(cur, "X", x, sq(na) * c);
    postsave(cur);
}

void freefqx() { freeslot("FQX", nullptr, 0); }

int getfnm(double* f, int wf, double* q, int wq) { return load_group("FNM", {{"F", f, wf}, {"Q", q, wq}}); }

void setfnm(const double* f, const double* q, int m, int n) {
    VepCursor c;
    presave(c, "FNM", nullptr, 0);
    savedata(c, "F", f, n);
    savedata(c, "Q", q, int64_t(n) * m);
    postsave(c);
}

void setdipole(const double* dipole) {
    for (int i = 0; i < 3; ++i) VEP_MULTIPOLE.dipole[size_t(i)] = dipole[i];
    VEP_MULTIPOLE.have_dipole = 1;
}

void getdipole(double* dipole, int want, int& have) {
    have = VEP_MULTIPOLE.have_dipole != 0 ? 1 : 0;
    if (have != 0 && want != 0)
        for (int i = 0; i < 3; ++i) dipole[i] = VEP_MULTIPOLE.dipole[size_t(i)];
}

}  // namespace korvid
