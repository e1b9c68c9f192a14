// The fragment-pair fit groups ($FRGRPL repulsion, $FRGDPS and $FRGDP8 dispersion) and the print
// of the placed potentials.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "core/format.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "efp/efprec.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

const Word8 kLabel("RDFGRP  ");

// The first placed point of kind `rep` (repulsive) or dispersion of the first fragment of a type,
// minus one, and the point count.
void type_points(int type, bool rep, int& base, int& count) {
    const int first = FRGTYP.type_first_frag[type];
    base = 0;
    for (int i = 1; i < first; ++i) base += rep ? FRGINF.n_rep_pts[i] : POLTMP.n_disp_pts[i];
    count = rep ? FRGINF.n_rep_pts[first] : POLTMP.n_disp_pts[first];
}

const Word8& point_name(bool rep, int g) { return rep ? REPPAR.rep_name[g] : POL2.disp_name[g]; }

const Word8& type_name(int t) { return FRAGMT.potential_name[FRGTYP.type_first_frag[t]]; }

struct PairGroup {
    bool rep;            // $FRGRPL, else a dispersion group
    const char* group;   // " $FRGRPL" ...
    const char* label;   // "$FRGRPL" ... in the messages
    int ntab;            // tables: 2 or 3
    double* tab[3];      // in storage order
    int value_order[3];  // card order of the values, as table indices
    int32_t mx, npair;
};

int point_index(const PairGroup& g, int type, const Word8& name) {
    if (name == "CENTER") {
        int base, count;
        type_points(type, g.rep, base, count);
        return count + 1;
    }
    int base, count;
    type_points(type, g.rep, base, count);
    for (int k = 1; k <= count; ++k)
        if (point_name(g.rep, base + k) == name) return k;
    const char* format =
        g.rep ? "(1X,'ERROR...REPULSIVE POINT USED IN $FRGRPL=',A8,/,1X,'DOES NOT MATCH ANY REPULSIVE POINT NAME IN "
                "FRAGMENT ',A8)"
              : "(1X,'ERROR...DISPERSION POINT USED IN $FRGDPS=',A8,/,1X,'DOES NOT MATCH ANY DISPERSION POINT NAME IN "
                "FRAGMENT ',A8)";
    efp_stop(fformat(format, {name, type_name(type)}));
}

void read_pair_group(PairGroup& g) {
    if (FRGINF.nfrag == 1) return;
    const int64_t words = int64_t(g.mx) * g.mx * g.npair;
    for (int k = 0; k < g.ntab; ++k) std::fill(g.tab[k], g.tab[k] + words, 0.0);
    if (PAR.maswrk) card_rewind(5);
    if (PAR.maswrk) {
        if (g.rep)
            fwrite(6, "(1X,'READING INTER-FRAGMENT REPULSION $FRGRPL...')");
        else
            fwrite(6, "(1X,'READING INTER-FRAGMENT DISPERSION ',A7,'...')", std::string(g.label));
    }
    int32_t ieof = 0;
    fndgrp(5, Word8(g.group), ieof);
    if (ieof != 0) efp_stop_list(std::string("ERROR: UNABLE TO FIND ") + g.label + " GROUP");
    const int nt = FRGTYP.n_types;
    auto element = [&](int k, int a, int b, int pair) -> double& {
        return g.tab[k][(a - 1) + int64_t(g.mx) * (b - 1) + int64_t(g.mx) * g.mx * (pair - 1)];
    };
    for (;;) {
        int32_t e = 0;
        rdcard(kLabel, e);
        if (e != 0) {
            if (!g.rep) efp_stop("");
            efp_stop_list("END OF FILE READING $FRGRPL GROUP");
        }
        const Word8 first(efp_word(8));
        if (first == "$END") return;
        int type[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const Word8 name(efp_word(6).substr(0, 6));
            for (int t = 1; t <= nt && type[k] == 0; ++t)
                if (type_name(t) == name) type[k] = t;
            if (type[k] == 0)
                efp_stop(fformat(g.rep ? "(1X,'ERROR...FRAGMENT NAME USED IN $FRGRPL=',A6,/,1X,'DOES NOT MATCH ANY "
                                         "KNOWN FRAGMENT NAME.')"
                                       : "(1X,'ERROR...FRAGMENT NAME USED IN $FRGDPS=',A6,/,1X,'DOES NOT MATCH ANY "
                                         "KNOWN FRAGMENT NAME.')",
                                 {name.str().substr(0, 6)}));
        }
        const int ta = type[0], tb = type[1];
        const int hi = std::max(ta, tb), lo = std::min(ta, tb);
        const int pair = lo + hi * (hi - 1) / 2;
        // The row belongs to the higher type; with one type the first name gives the row.
        auto cell = [&](int a, int b, int k) -> double& { return ta < tb ? element(k, b, a, pair) : element(k, a, b, pair); };
        for (;;) {
            rdcard(kLabel, e);
            if (e != 0) {
                if (!g.rep) efp_stop("");
                efp_stop_list("END OF FILE READING FRAGMENT PAIR REPULSIONS");
            }
            const Word8 na(efp_word(8));
            if (na == "STOP") break;
            const Word8 nb(efp_word(8));
            const int a = point_index(g, ta, na), b = point_index(g, tb, nb);
            std::string quoted;
            int32_t n0 = 0;
            gstrng(quoted, n0);
            if (n0 > 0) {
                const Word8 sa(efp_word(8)), sb(efp_word(8));
                const int a2 = point_index(g, ta, sa), b2 = point_index(g, tb, sb);
                for (int k = 0; k < g.ntab; ++k) cell(a, b, k) = cell(a2, b2, k);
            } else {
                reread();
                static const char* const rep_text[2] = {"RDFGRP: ERROR READING CREL", "RDFGRP: ERROR READING AREL"};
                for (int v = 0; v < g.ntab; ++v) {
                    int32_t err = 0;
                    const double x = rfind(kLabel, err);
                    if (err != 0) {
                        if (!g.rep) efp_stop("");
                        efp_stop_list(rep_text[v]);
                    }
                    cell(a, b, g.value_order[v]) = x;
                }
            }
        }
    }
}

// |v| with d decimals into buf ("III.DDD"), the end returned (nullptr when not finite).
char* digits(double v, int d, char* buf, char* end, char*& dot) {
    if (!std::isfinite(v) || d <= 0) return nullptr;
    // |v| 10^d to the nearest integer, unless the one rounding of the product may have moved
    // it across a half: then the exact conversion decides.
    static constexpr double kTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    if (d <= 12) {
        const double y = std::fabs(v) * kTen[d];
        if (y < 0x1p52) {
            const double whole = std::floor(y), frac = y - whole;
            if (std::fabs(frac - 0.5) > std::nextafter(y, 0x1p53) - y) {
                uint64_t n = uint64_t(whole) + (frac > 0.5 ? 1 : 0);
                // Digits from the right: d decimals, the point, the integer part (at least "0").
                char t[24];
                int k = 24;
                for (int i = 0; i < d; ++i, n /= 10) t[--k] = char('0' + n % 10);
                t[--k] = '.';
                do t[--k] = char('0' + n % 10), n /= 10;
                while (n);
                const size_t len = size_t(24 - k);
                if (len > size_t(end - buf)) return nullptr;
                std::memcpy(buf, t + k, len);
                dot = buf + (len - size_t(d) - 1);
                return buf + len;
            }
        }
    }
    const auto res = std::to_chars(buf, end, std::fabs(v), std::chars_format::fixed, d);
    if (res.ec != std::errc()) return nullptr;
    dot = static_cast<char*>(std::memchr(buf, '.', size_t(res.ptr - buf)));
    return res.ptr;
}

}  // namespace

void efp_fixed(std::string& s, double v, int w, int d) {
    char buf[400], *dot = nullptr;
    char* const stop = digits(v, d, buf, buf + sizeof buf, dot);
    if (!stop) {
        s += fformat("(F" + std::to_string(w) + "." + std::to_string(d) + ")", {v});
        return;
    }
    const char* p = buf;
    while (p < dot && *p == '0') ++p;
    const bool neg = std::signbit(v), zero_int = p == dot;
    const int need = int(neg) + int(dot - p) + 1 + d;
    if (need > w) {
        s.append(size_t(w), '*');
        return;
    }
    const bool zero = zero_int && need + 1 <= w;
    s.append(size_t(w - need - int(zero)), ' ');
    if (neg) s += '-';
    if (zero) s += '0';
    s.append(p, size_t(stop - p));
}

namespace {

// Pair headings and tables of a fit set: tab[0..ntab) printed as labelled.
// Records gathered and written in one piece: the output is line buffered, and a system call a
// line was most of the print of the placed potentials of thousands of fragments.
// A block goes out once it passes kSpill bytes, at the end of a line: the listing of a thousand
// waters is some 3.5 MB, and made whole (then copied by the format engine) it faulted in some
// 10 MB of fresh pages while the other processes waited.
struct PrintBlock {
    static constexpr size_t kSpill = size_t(1) << 16;
    std::string text;
    bool writes = true;  // a share made for the master keeps its text
    PrintBlock() { text.reserve(kSpill + 4096); }
    template <typename... A>
    void put(std::string_view format, const A&... items) {
        text += fformat(format, {FArg(items)...});
        text += '\n';
        spill();
    }
    void spill() {
        if (writes && text.size() >= kSpill) write();
    }
    void write() {
        if (text.empty()) return;
        text.pop_back();
        fwrite(6, "(A)", text);
        text.clear();
    }
};

// The per-point records of the listing made straight into the block, the edits as the format
// engine makes them: Fw.d from the same exact decimal rounding, the zero before the point left out
// when the field has no room for it, stars when the number does not fit, the engine itself for
// what is not finite. The engine takes its item list apart for every record, and the master
// lists tens of thousands of records for a thousand waters while the other processes wait.
struct Record {
    PrintBlock& block;
    std::string& s = block.text;
    Record& x(int n) {
        s.append(size_t(n), ' ');
        return *this;
    }
    Record& a(const Word8& w) {
        s.append(w.c, 8);
        return *this;
    }
    Record& f(double v, int w, int d) {
        efp_fixed(s, v, w, d);
        return *this;
    }
    Record& f(std::span<const double> v, int w, int d) {
        for (double e : v) f(e, w, d);
        return *this;
    }
    Record& i2(int v) {
        if (v < -9 || v > 99) {
            s += fformat("(I2)", {v});
        } else {
            char t[4];
            const auto res = std::to_chars(t, t + 4, v);
            s.append(size_t(2 - (res.ptr - t)), ' ');
            s.append(t, res.ptr);
        }
        return *this;
    }
    Record& nl() {
        s += '\n';
        block.spill();
        return *this;
    }
};

// The records of a section of the listing, made by every process for its share of the points and
// gathered on the master in rank order: the text is that of the master alone, and the master no
// longer formats tens of thousands of records while the others wait.
class Shares {
  public:
    explicit Shares(PrintBlock& out) : out_(out) {
        piece_.writes = false;
        if (PAR.goparr() && PAR.nproc > 1) pxj_nproc(np_, me_);
        if (np_ != PAR.nproc || (me_ == 0) != (PAR.maswrk != 0)) np_ = 1, me_ = 0;
        idle_ = np_ == 1 && !PAR.maswrk;
    }
    // Nothing to make here: a lone process that does not print.
    bool idle() const { return idle_; }
    bool master() const { return me_ == 0; }
    // body(rec, i) makes the records of point i, for i in 1..n.
    // Across processes the master makes none: it writes the others' records as they come.
    template <class Body>
    void run(int n, Body body) {
        if (me_ == 0) {
            Record rec{out_};
            if (np_ == 1)
                for (int i = 1; i <= n; ++i) body(rec, i);
            for (int r = 1; r < np_; ++r) {
                int64_t len = 0;
                pxj_recv(&len, 8, r);
                buf_.resize(size_t(len));
                if (len > 0) pxj_recv(buf_.data(), len, r);
                out_.text += buf_;
                out_.spill();
            }
            return;
        }
        piece_.text.clear();
        Record rec{piece_};
        const int lo = 1 + int(int64_t(n) * (me_ - 1) / (np_ - 1)), hi = int(int64_t(n) * me_ / (np_ - 1));
        for (int i = lo; i <= hi; ++i) body(rec, i);
        const int64_t len = int64_t(piece_.text.size());
        pxj_send(&len, 8, 0);
        if (len > 0) pxj_send(piece_.text.data(), len, 0);
    }

  private:
    PrintBlock& out_;
    PrintBlock piece_;
    std::string buf_;
    int np_ = 1, me_ = 0;
    bool idle_ = false;
};

void print_pairs(bool rep, const char* heading, const char* line, const double* const* tab, int ntab, int32_t mx,
                 int32_t npair) {
    const int nt = FRGTYP.n_types;
    fwrite(6, "(/,1X,'THERE ARE',I4,' FRAGMENT TYPES, AND',I4,' FRAGMENT-FRAGMENT INTERACTIONS.')", nt, npair);
    for (int s = 1; s <= nt; ++s)
        for (int t = 1; t <= s; ++t) {
            const int pair = t + s * (s - 1) / 2;
            fwrite(6, heading, type_name(s).str().substr(0, 6), type_name(t).str().substr(0, 6));
            int bs, ns, bt, ntp;
            type_points(s, rep, bs, ns);
            type_points(t, rep, bt, ntp);
            for (int a = 1; a <= ns + 1; ++a)
                for (int b = 1; b <= ntp + 1; ++b) {
                    const Word8 an = a > ns ? Word8("CENTER") : point_name(rep, bs + a);
                    const Word8 bn = b > ntp ? Word8("CENTER") : point_name(rep, bt + b);
                    const int64_t at = (a - 1) + int64_t(mx) * (b - 1) + int64_t(mx) * mx * (pair - 1);
                    if (ntab == 2)
                        fwrite(6, line, an, bn, tab[0][at], tab[1][at]);
                    else
                        fwrite(6, line, an, bn, tab[0][at], tab[1][at], tab[2][at]);
                }
        }
}

}  // namespace

void rdfgrp(double* arel, double* crel, int32_t mx, int32_t npair) {
    PairGroup g{true, " $FRGRPL", "$FRGRPL", 2, {arel, crel, nullptr}, {1, 0, 0}, mx, npair};
    read_pair_group(g);
}

void rdfgdp(double* arel, double* drel, double* crel, int32_t mx, int32_t npair, int32_t which) {
    PairGroup g{false, which == 0 ? " $FRGDPS" : " $FRGDP8", which == 0 ? "$FRGDPS" : "$FRGDP8", 3,
                {arel, drel, crel}, {2, 1, 0}, mx, npair};
    read_pair_group(g);
}

void prtfrg(const double* arel, const double* crel, int32_t mx, int32_t npair) {
    const Frginf& f = FRGINF;
    const Efmult& m = EFMULT;
    const Domult& d = DOMULT;
    const Efppar& p = EFPPAR;
    const int nm = f.total_mult_pts;
    PrintBlock out;
    Shares shares(out);
    if (shares.idle()) return;
    const bool master = shares.master();
    if (master) {
        out.put("(/,12X,'MULTIPOLE COORDINATES, ELECTRONIC AND NUCLEAR',' CHARGES')");
        out.put("(/,18X,'X',14X,'Y',14X,'Z',10X,' ELEC. ',2X,'NUC.')");
    }
    // (1X,A8,3F15.10,F11.5,F7.1)
    shares.run(nm, [&](Record& rec, int g) {
        rec.x(1)
            .a(m.mult_name[g])
            .f(m.mult_xyz[g], 15, 10)
            .f(m.mult_charge[g][0], 11, 5)
            .f(m.mult_charge[g][1], 7, 1)
            .nl();
    });
    if (master) {
        out.put(
            "(/,3X,'CHARGE SCREENING PARAMETERS (COEF AND ZETA)',/,3X,'ICHGP=',I4,' AI-FRAGMENT SCREENING=',I2,3X,"
            "'FRAGMENT-FRAGMENT SCREENING=',I2)",
            f.screen_code, f.screen_code % 2, f.screen_code / 2);
        out.put("(/,13X,'GAUSSIAN DAMPING',4X,'EXPONENTIAL DAMPING')");
    }
    // (1X,A8,2F10.5,3X,2F10.5)
    shares.run(nm, [&](Record& rec, int g) {
        rec.x(1)
            .a(m.mult_name[g])
            .f(m.screen_amult[g], 10, 5)
            .f(m.screen_bmult[g], 10, 5)
            .x(3)
            .f(m.screen2_amult[g], 10, 5)
            .f(m.screen2_bmult[g], 10, 5)
            .nl();
    });
    if (master) {
        out.put("(/,3X,'SCREENING PARAMETERS FOR POLARIZATION,',' IPLSCR=',I4,'  INDSCR=',I4)", p.pol_screen_flag,
                p.ind_screen_flag);
        out.put("(/,13X,'EXPONENTIAL DAMPING')");
    }
    // (1X,A8,F10.5)
    shares.run(f.total_pol_pts, [&](Record& rec, int h) { rec.x(1).a(p.pol_name[h]).f(p.pol_screen[h], 10, 5).nl(); });

    bool any_dq = false, any_oct = false;
    for (int g = 1; g <= nm; ++g) {
        any_dq = any_dq || d.mult_has_dipole[g] || d.mult_has_quad[g];
        any_oct = any_oct || d.mult_has_oct[g];
    }
    if (any_dq) {
        if (master) {
            out.put("(/,18X,'DIPOLE MOMENTS AND THE SECOND MOMENT TENSOR')");
            out.put("(/,18X,'X',8X,'Y',8X,'Z',11X,'XX/XY',4X,'YY/XZ',4X,'ZZ/YZ')");
        }
        shares.run(nm, [&](Record& rec, int g) {
            const std::span<const double> dip(m.mult_dipole[g]), quad(m.mult_quad[g]);
            // (1X,A8,4X,3F9.5,4X,3F9.5,/,44X,3F9.5), (1X,A8,4X,3F9.5) or (1X,A8,35X,6F9.5)
            if (d.mult_has_dipole[g] && d.mult_has_quad[g])
                rec.x(1)
                    .a(m.mult_name[g])
                    .x(4)
                    .f(dip, 9, 5)
                    .x(4)
                    .f(quad.first(3), 9, 5)
                    .nl()
                    .x(44)
                    .f(quad.subspan(3), 9, 5)
                    .nl();
            else if (d.mult_has_dipole[g])
                rec.x(1).a(m.mult_name[g]).x(4).f(dip, 9, 5).nl();
            else if (d.mult_has_quad[g])
                rec.x(1).a(m.mult_name[g]).x(35).f(quad, 9, 5).nl();
        });
    }
    if (any_oct) {
        if (master) {
            out.put("(/,18X,'THE THIRD MOMENT TENSOR')");
            out.put("(/,15X,'XXX/XYY',2X,'YYY/YYZ',2X,'ZZZ/XZZ',2X,'XXY/YZZ',2X,'XXZ/XYZ')");
        }
        // (1X,A8,4X,5F9.5,/,13X,5F9.5)
        shares.run(nm, [&](Record& rec, int g) {
            if (!d.mult_has_oct[g]) return;
            const std::span<const double> oct(m.mult_oct[g]);
            rec.x(1).a(m.mult_name[g]).x(4).f(oct.first(5), 9, 5).nl().x(13).f(oct.subspan(5), 9, 5).nl();
        });
    }
    const char* tensor_head = "(/,14X,'X',7X,'Y',7X,'Z',7X,'XX/YZ',4X,'YY/YX',4X,'ZZ/ZX',4X,'XY/ZY',5X,'XZ')";
    // (1X,A8,3F8.4,1X,5F9.5,/,34X,4F9.5)
    auto tensor_line = [](Record& rec, const Word8& name, std::span<const double> xyz, std::span<const double> t) {
        rec.x(1).a(name).f(xyz, 8, 4).x(1).f(t.first(5), 9, 5).nl().x(34).f(t.subspan(5), 9, 5).nl();
    };
    if (f.total_pol_pts > 0) {
        if (master) {
            out.put("(/,18X,'POLARIZABLE POINTS AND THE POLARIZABILITY TENSOR')");
            out.put(tensor_head);
        }
        shares.run(f.total_pol_pts,
                   [&](Record& rec, int h) { tensor_line(rec, p.pol_name[h], p.pol_xyz[h], p.pol_tensor[h]); });
    }
    if (f.total_dyn_pts > 0) {
        if (master) {
            out.put("(/,18X,'DYNAMIC POLARIZABLE POINTS AND DYNAMIC TENSOR')");
            out.put(tensor_head);
        }
        shares.run(f.total_dyn_pts,
                   [&](Record& rec, int h) { tensor_line(rec, p.dyn_name[h], p.dyn_xyz[h], p.dyn_tensor[h]); });
    }
    if (f.total_rep_pts > 0) {
        const Reppar& r = REPPAR;
        if (master) {
            out.put(
                "(/,20X,14(1H-),21X,18(1H-),/,20X,'  REP POINTS  ',21X,'  REP PARAMETERS  ',/,20X,14(1H-),21X,"
                "18(1H-))");
            out.put("(/,16X,'X',9X,'Y',9X,'Z',15X,'COEF',7X,'N',10X,'ZETA',/)");
        }
        shares.run(f.total_rep_pts, [&](Record& rec, int h) {
            // One record: the point (2X,A8,3(1X,F9.5)), then its terms (F9.5,6X,I2,5X,F9.5), the
            // second and later ones on lines of their own.
            rec.x(2).a(r.rep_name[h]);
            for (int a = 0; a < 3; ++a) rec.x(1).f(r.rep_xyz[h][a], 9, 5);
            for (int t = r.rep_first_term[h]; t <= r.rep_last_term[h]; ++t) {
                if (t != r.rep_first_term[h]) rec.nl().x(40);
                rec.x(7).f(r.rep_coef[t], 9, 5).x(6).i2(r.rep_power[t] - 2).x(5).f(r.rep_zeta[t], 9, 5);
            }
            rec.nl();
        });
    }
    if (!master) return;
    if (PAULMO.total_lmo > 0) {
        const Efpbas& b = EFPBAS;
        const Paulmo& l = PAULMO;
        out.put("(/,1X,18X,' AO EXPANSION POINTS',29X,'LMO CENTROIDS')");
        out.put("(/,10X,6X,'X',10X,'Y',10X,'Z',25X,'X',10X,'Y',10X,'Z',/)");
        const int rows = std::max(b.total_ao_centers, l.total_lmo);
        for (int i = 1; i <= rows; ++i) {
            const bool ao = i <= b.total_ao_centers, lmo = i <= l.total_lmo;
            if (ao && lmo)
                out.put("(2X,A8,3(2X,F9.5),5X,2X,A8,3(2X,F9.5))", b.ao_center_name[i],
                        std::span<const double>(b.ao_center_xyz[i]), l.lmo_name[i],
                        std::span<const double>(l.lmo_centroid[i]));
            else if (lmo)
                out.put("(50X,A8,3(2X,F9.5))", l.lmo_name[i], std::span<const double>(l.lmo_centroid[i]));
            else
                out.put("(2X,A8,3(2X,F9.5))", b.ao_center_name[i], std::span<const double>(b.ao_center_xyz[i]));
        }
    }
    out.write();
    if (f.nfrag != 1 && PAULMO.total_lmo <= 0) {
        const double* tab[2] = {crel, arel};
        print_pairs(true, "(/,1X,'REPULSIVE FIT FOR FRAGMENT PAIR ',A6,'-',A6,' (COEF,EXPONENT)')",
                    "(1X,A8,'-',A8,3X,F12.8,2X,F12.8)", tab, 2, mx, npair);
    }
}

void prtfrg1(const double* arel, const double* drel, const double* crel, int32_t mx, int32_t npair, int32_t which) {
    if (!PAR.maswrk) return;
    const double* tab[3] = {crel, drel, arel};
    print_pairs(false,
                which == 0 ? "(/,1X,'DISPERSION FIT FOR FRAGMENT PAIR ',A6,'-',A6,' (C6,COEF,EXPONENT)')"
                           : "(/,1X,'DISPERSION FIT FOR FRAGMENT PAIR ',A6,'-',A6,' (C8,COEF,EXPONENT)')",
                "(1X,A8,'-',A8,3X,F18.8,2X,F18.8,2X,F18.8)", tab, 3, mx, npair);
}

}  // namespace korvid
