// The $MCP group: the model potential and core shells of one atom, from the input deck or from
// an external basis file.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/daf.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "mcp/mcp.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
constexpr int kFileUnit = 3;

[[noreturn]] void reading_error() {
    if (master()) fwrite(6, "(A)", " *** ERROR IN READING THE $MCP GROUP ***");
    abrt();
}

// A limit of the record that a block would pass: stopped before anything is stored.
[[noreturn]] void past_limit(int iatom, const char* what, int n, int limit) {
    if (master())
        fwrite(6, "(1X,'*** THE $MCP BLOCK OF ',A8,' HOLDS',I6,1X,A,'; NO MORE THAN',I4,' ARE ALLOWED ***')",
               RUNLAB.anam[iatom].str(), n, std::string(what), limit);
    abrt();
}

struct Reader {
    bool trace = false;
    std::string format;  // the block format of the charge card
    int per_card = 1;

    std::string card() {
        int32_t ieof = 0;
        rdcard(Word8("MMPRED  "), ieof);
        if (ieof != 0) reading_error();
        std::string c(FREFM2.card, 80);
        if (trace && master()) fwrite(6, "(A80)", c);
        return c;
    }
    // n reals, per_card values a card under the charge card's format. Every value is a number of
    // a size a potential can have; exponents are positive.
    void reals(double* out, int n, bool exponents = false) {
        for (int k = 0; k < n; k += per_card) {
            const std::string c = card();
            const int m = std::min(per_card, n - k);
            if (!fread_record(c, format, {std::span<double>(out + k, size_t(m))})) reading_error();
            for (int j = k; j < k + m; ++j)
                if (!(std::abs(out[j]) < 1e10) || (exponents && !(out[j] > 0))) {
                    if (master()) fwrite(6, "(1X,'*** $MCP VALUE',1P,E14.6,' IS NO ',A,' ***',/,1X,A80)", out[j],
                                         std::string(exponents ? "POSITIVE EXPONENT" : "FINITE VALUE"), c);
                    reading_error();
                }
        }
        if (trace && master() && n > 0) fwrite(6, format, std::span<const double>(out, size_t(n)));
    }
};

}  // namespace

void mmpred(int32_t iatom, McpArgs& a) {
    Reader rd;
    const Word8& exetyp = RUNOPT.exetyp;
    rd.trace = OUTPUT.nprint == 3 || exetyp == "DEBUG" || (exetyp == "MMPRED" && master());
    const bool external = BASISC.state == 2;
    const Word8& gbasis = BASISC.gbasis;
    const int saved = IOFILE.ir;
    if (external) {
        static const char* kMcp[] = {"MCP-DZP", "MCP-TZP", "MCP-QZP"};
        static const char* kImcp[] = {"IMCP-NR1", "IMCP-NR2", "IMCP-SR1", "IMCP-SR2"};
        bool mcp = false, imcp = false;
        for (const char* n : kMcp) mcp = mcp || gbasis == n;
        for (const char* n : kImcp) imcp = imcp || gbasis == n;
        int32_t status = 0;
        std::string path;
        if (master()) {
            path = yrv_getenv((mcp || imcp) ? "MCPPATH" : "EXTBAS");
            const size_t cut = path.find_first_of(std::string(" \0", 2));
            if (cut != std::string::npos) path.resize(cut);
            if (mcp) path += "/" + gbasis.str().substr(0, 7);
            if (imcp) path += "/" + gbasis.str();
            if (INFOA.nat == 1) {
                fwrite(6, "(1X)");
                fwrite(6, "(1X,A)", "THE EXTERNAL BASIS SET FILE BEING READ IS");
                fwrite(6, "(5X,A,A,A)", "\"", path, "\"");
            }
            std::ifstream in(path);
            if (!in) {
                lwrite(6, "UNABLE TO OPEN THE REQUESTED EXTERNAL BASIS FILE");
                abrt();
            }
            std::stringstream text;
            text << in.rdbuf();
            bind_card_text(kFileUnit, text.str());
        }
        IOFILE.ir = kFileUnit;
        if (PAR.nproc > 1) {
            pxj_bcast(312, 'I', &status, 1, 0);
            if (status != 0) {
                if (master())
                    fwrite(6, "(1X,'*** EXTERNAL BASIS SET FILE NOT FOUND ***',/,1X,'FILE NAME SOUGHT WAS',/,1X,A)",
                           path);
                abrt();
            }
        }
        opncrd(IOFILE.ir, -IOFILE.iw);
    }
    if (master()) card_rewind(IOFILE.ir);
    int32_t ieof = 0;
    fndgrp(IOFILE.ir, Word8(" $MCP   "), ieof);
    if (ieof != 0) {
        if (master()) lwrite(6, " NO $MCP GROUP FOUND !!!");
        abrt();
    }
    const Word8 name = RUNLAB.anam[iatom];
    for (;;) {
        int32_t e = 0;
        rdcard(Word8("MMPRED  "), e);
        std::string w1, w2;
        if (e == 0) {
            int32_t n10 = -10, n8 = -8;
            gstrng(w1, n10);
            if (external) gstrng(w2, n8);
        }
        if (rd.trace && master()) fwrite(6, "(1X,2A8)", Word8(w1.substr(0, std::min<size_t>(8, w1.size()))).str(),
                                         Word8(w2.substr(0, std::min<size_t>(8, w2.size()))).str());
        const Word8 first(w1.substr(0, std::min<size_t>(8, w1.size())));
        if (e != 0 || first == "$END") {
            if (master()) fwrite(6, "(1X,A8,A2,A)", name.str(), RUNLAB.bnam[iatom].str().substr(0, 2),
                                 " NOT FOUND IN $MCP GROUP");
            abrt();
        }
        if (first == name && (!external || Word8(w2.substr(0, std::min<size_t>(8, w2.size()))) == gbasis)) break;
    }
    if (master()) fwrite(6, "(1X,2A8)", name.str(), gbasis.str());

    // Comment cards, then the count card.
    std::string c = rd.card();
    while (c[0] == '*') {
        if (master()) {
            std::string t = c;
            while (!t.empty() && t.back() == ' ') t.pop_back();
            fwrite(6, "(1X,A)", t);
        }
        c = rd.card();
    }
    std::array<int32_t, 9> counts{};
    if (!fread_record(c, "(20I3)", {std::span<int32_t>(counts.data(), 9)})) reading_error();
    const int nterm = counts[0];
    // The record's limits, before anything of the block is stored.
    {
        int nsh = 0, nprim = 0;
        for (int t = 1; t <= 4; ++t)
            if (counts[size_t(2 * t - 1)] > 0 && counts[size_t(2 * t)] > 0) {
                nsh += counts[size_t(2 * t - 1)];
                nprim += counts[size_t(2 * t - 1)] * counts[size_t(2 * t)];
            }
        if (nsh > 16) past_limit(iatom, "CORE SHELLS", nsh, 16);
        if (nprim > 320) {
            fwrite(6, "(1X,I3,' EXCEEDS MAX.NO.OF CORE-PGTFS FOR A ','MODEL-POTENTIAL ATOM.  THE MAX.NO. IS: ',I3)",
                   nprim, 320);
            abrt();
        }
    }
    c = rd.card();
    double zv = 0;
    std::string fmt(8, ' ');
    if (!fread_record(c, "(F10.2,A8)", {&zv, &fmt})) reading_error();
    int32_t m = 0;
    if (!fread_record(fmt, "(1X,I1)", {&m}) || m <= 0) reading_error();
    rd.format = fmt;
    rd.per_card = m;
    if (rd.trace && master()) {
        lwrite(6, "MKM =", nterm);
        lwrite(6, "MKLINP =", m);
    }
    a.ncore = double(int(INFOA.zan[iatom] + 0.01)) - zv;

    if (nterm < 0 || nterm > 20) reading_error();
    std::vector<double> ca(size_t(std::max(nterm, 1))), za(size_t(std::max(nterm, 1)));
    rd.reals(ca.data(), nterm);
    rd.reals(za.data(), nterm, true);
    std::array<int32_t, 20> set{};
    c = rd.card();
    if (nterm > 0 && !fread_record(c, "(20I3)", {std::span<int32_t>(set.data(), size_t(nterm))})) reading_error();
    int n0 = 0, n1 = 0;
    for (int k = 0; k < nterm; ++k) {
        if (set[size_t(k)] == 0) ++n0;
        else if (set[size_t(k)] == 1) ++n1;
        else reading_error();
    }
    if (n0 > 10) past_limit(iatom, "N=0 TERMS", n0, 10);
    if (n1 > 10) past_limit(iatom, "N=1 TERMS", n1, 10);
    a.nmp0 = a.nmp1 = 0;
    for (int k = 0; k < nterm; ++k) {
        if (set[size_t(k)] == 0) {
            a.mpa0[size_t(a.nmp0)] = ca[size_t(k)];
            a.mpz0[size_t(a.nmp0++)] = za[size_t(k)];
        } else {
            a.mpa1[size_t(a.nmp1)] = ca[size_t(k)];
            a.mpz1[size_t(a.nmp1++)] = za[size_t(k)];
        }
    }
    if (rd.trace && master()) {
        lwrite(6, "MKOUNT_X =", n0);
        lwrite(6, "MKOUNT_B =", n1);
    }

    // Core shells, S P D F; all shells of one type share the type's exponents.
    int nsh = 0, nprim = 0;
    for (int t = 1; t <= 4; ++t) {
        const int nt = counts[size_t(2 * t - 1)], pt = counts[size_t(2 * t)];
        if (nt > 0 && pt > 0) {
            static const char* kType[5] = {"", "S", "P", "D", "F"};
            if (rd.trace && master()) lwrite(6, std::string("--- READ ") + kType[t] + "-SHELLS");
            rd.reals(&a.bcore[size_t(nsh)], nt);
            const int e0 = nprim;
            rd.reals(&a.expn[size_t(e0)], pt, true);
            for (int s = 0; s < nt; ++s) {
                if (s > 0) std::copy(&a.expn[size_t(e0)], &a.expn[size_t(e0)] + pt, &a.expn[size_t(nprim)]);
                rd.reals(&a.coef[size_t(nprim)], pt);
                a.ityp[size_t(nsh + s)] = t;
                a.nprm[size_t(nsh + s)] = pt;
                nprim += pt;
            }
            nsh += nt;
            if (rd.trace && master()) {
                lwrite(6, "MKOUNT_C =", nsh);
                lwrite(6, std::string("--- END  ") + kType[t] + "-SHELLS");
            }
        }
    }
    a.nshl = nsh;

    if (external) {
        if (master()) unbind_card_text(kFileUnit);
        IOFILE.ir = saved;
        opncrd(IOFILE.ir, -IOFILE.iw);
    }
}

}  // namespace korvid
