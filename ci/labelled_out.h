// Density files in the integral record layout: the canonical quartet walk and a writer of
// elements with packed labels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "integrals/integrals.h"

namespace korvid {

// The canonical quartets in order: i = 1..n, j = 1..i, k = 1..i, l = 1..(j when k = i, else k).
struct QuartetWalk {
    int n, i = 1, j = 1, k = 1, l = 1;
    explicit QuartetWalk(int count) : n(count) {}
    bool next() {
        const int lmax = k == i ? j : k;
        if (l < lmax) return ++l, true;
        l = 1;
        if (k < i) return ++k, true;
        k = 1;
        if (j < i) return ++j, true;
        j = 1;
        if (i < n) return ++i, true;
        return false;
    }
};

// Appends elements with packed labels to records of nintmx on a unit; the last record carries a
// count <= 0. With debug every element is traced (tr2out); with frame the trace also gets its
// opening and closing lines.
struct LabelledOut {
    int unit;
    int64_t nintmx;
    int labsiz;
    std::vector<double> val;
    std::vector<int32_t> lab;
    int32_t fill = 0;
    int64_t records = 0, written = 0;
    bool debug, frame;
    LabelledOut(int u, int64_t nmx, bool dbg, bool framed = false)
        : unit(u), nintmx(nmx), labsiz(PCKLAB.labsiz), val(static_cast<size_t>(nmx), 0.0), debug(dbg), frame(framed) {
        lab.assign(size_t(label_count(labsiz, nmx, MACHIN.nwdvar)) + 2, 0);
        if (debug && frame) tr2out(0, 0, 0, 0, 0, 0.0, -1);
    }
    void add(int i, int j, int k, int l, double v) {
        val[size_t(fill)] = v;
        pack_label(lab.data(), fill, labsiz, i, j, k, l);
        ++fill;
        ++written;
        if (debug) tr2out(i, j, k, l, written, v, 0);
        if (fill == nintmx) {
            pwrit(unit, val.data(), lab.data(), fill, nintmx);
            ++records;
            fill = 0;
        }
    }
    void close() {
        if (debug && frame) tr2out(0, 0, 0, 0, 0, 0.0, 1);
        pwrit(unit, val.data(), lab.data(), -fill, nintmx);
        ++records;
        fill = 0;
    }
    void report(bool print, const char* what) const {
        if (!print) return;
        fwrite(IOFILE.iw, std::string("(1X,'") + what + " =',I10)", written);
        fwrite(IOFILE.iw, "(1X,I10,' RECORD(S) OF ',I5,' ELEMENTS WRITTEN TO FILE',I5)", records, nintmx, unit);
    }
};

}  // namespace korvid
