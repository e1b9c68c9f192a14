// The FRIEND decks: lines for other programs collected on WORK16 during the run, each tagged
// with its program, are copied deck by deck onto the punch file at the end of the run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "core/files.h"
#include "input/contrl.h"
#include "properties/export.h"

namespace korvid {

int zealtr(std::string_view line) {
    if (line.size() > 80) line = line.substr(0, 80);
    const size_t last = line.find_last_not_of(' ');
    return last == std::string_view::npos ? 0 : int(last + 1);
}

void zealot(std::string_view tag) {
    const int lfn = CIFILS.nft16, ip = IOFILE.ip;
    seqrew(lfn);
    if (!PAR.maswrk) return;
    lwrite(6, "PUNCHING INPUT FILE FOR ", tag);
    fwrite(ip, "('-------- START OF -',A4,'- INPUT FILE ----------')", tag);
    for (std::string line; seqread_line(lfn, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line.resize(std::max<size_t>(line.size(), 4), ' ');
        const std::string_view t(line.data(), 4);
        if (t == "ENDD") break;
        if (t != tag) continue;
        const std::string_view text = std::string_view(line).substr(4);
        fwrite(ip, "(A)", text.substr(0, zealtr(text)));
    }
    fwrite(ip, "('-------- END OF -',A4,'- INPUT FILE ----------')", tag);
}

void zealx() {
    const int lfn = CIFILS.nft16;
    if (PAR.maswrk) {
        fwrite(lfn, "('KORV#  (1) ENERGY CALCULATION',/,'KORVSCFTYPE   RHF',/,'KORVRUNTYPE   SCF',/,"
                    "'KORVLEVEL     2.0',/,'KORVMAXCYC    60',/,'KORVENTER     1')");
        fwrite(lfn, "('KORV#  (2) PROPERTIES',/,'KORVRUNTYPE   ANALYSE',/,'KORVDMA',/,"
                    "'KORV#  DISTRIBUTED MULTIPOLE ANALYSIS')");
        fwrite(lfn, "('KORV#  (3) GEOMETRY OPTIMIZATION',/,'KORVRUNTYPE   OPTIMIZE',/,'KORVXTOL      0.00005',/,"
                    "'KORVVECTORS   1',/,'KORVENTER     1')");
        fwrite(lfn, "('KORV#  (4) VIBRATIONAL FREQUENCIES AT OPTIMIZED GEOMETRY',/,'KORVRUNTYPE   HESSIAN',/,"
                    "'KORVVECTORS   1',/,'KORVENTER     1',/,'KORVEOF')");
        fwrite(lfn, "('KORV#   ---   CLEAR DISK SPACE ---',/,'KORVLS -L SCR/XXX.*',/,'KORVRM    SCR/XXX.*')");
        fwrite(lfn, "('ENDD')");
        if (std::FILE* f = unit_stream(lfn)) std::fflush(f);
    }
    const std::string tag = std::string(INTRFC.frnd.c, 4);
    if (tag == "ALL ") {
        for (const char* t : {"MELD", "BRAS", "GAUS", "KORV"}) zealot(t);
    } else {
        zealot(tag);
    }
    if (PAR.maswrk) std::fflush(unit_stream(IOFILE.ip));
}

}  // namespace korvid
