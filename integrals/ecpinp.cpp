// Core-potential input: decides every atom's potential ($ECP cards or a built-in set), stores it
// in ECP2, removes the core electrons from the molecule and prints the potentials.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/ecp.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/ecp.h"
#include "integrals/ecp_data.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool is_master() { return PAR.maswrk != 0; }

[[noreturn]] void stop_lines(std::initializer_list<const char*> lines) {
    if (is_master()) {
        fwrite(6, "(1X)");
        for (const char* l : lines) fwrite(6, "(1X,A)", l);
        fwrite(6, "(1X)");
    }
    abrt();
}

const char* element_symbol(int z) {
    static const char* sym[] = {"",   "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL",
                                "SI", "P",  "S",  "CL", "AR", "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO",
                                "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR", "KR", "RB", "SR", "Y",  "ZR", "NB",
                                "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I",  "XE", "CS",
                                "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM",
                                "YB", "LU", "HF", "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI",
                                "PO", "AT", "RN"};
    return z >= 1 && z <= 86 ? sym[z] : "??";
}

// LMAX and core electrons of the built-in sets by nuclear charge.
void sbkjc_counts(int z, int32_t& lmax, int32_t& core) {
    struct R {
        int lo, hi, lmax, core;
    };
    static const R rows[] = {{3, 10, 1, 2},   {11, 18, 2, 10}, {19, 20, 2, 18}, {21, 31, 2, 10}, {32, 36, 3, 28},
                             {37, 38, 3, 36}, {39, 49, 3, 28}, {50, 54, 3, 46}, {55, 56, 3, 54}, {57, 57, 4, 46},
                             {58, 71, 3, 46}, {72, 81, 4, 60}, {82, 86, 4, 78}};
    for (const R& r : rows)
        if (z >= r.lo && z <= r.hi) lmax = r.lmax, core = r.core;
}
void hw_counts(int z, int32_t& lmax, int32_t& core) {
    struct R {
        int lo, hi, lmax, core;
    };
    static const R rows[] = {{11, 18, 2, 10}, {19, 20, 2, 18}, {21, 30, 3, 18},
                             {31, 36, 3, 28}, {37, 48, 3, 36}, {49, 54, 3, 46}};
    for (const R& r : rows)
        if (z >= r.lo && z <= r.hi) lmax = r.lmax, core = r.core;
}

int read_int(const char* label) {
    int32_t err = 0;
    const int32_t v = ifind(Word8(label), err);
    if (err != 0) abrt();
    return v;
}
double read_real(const char* label) {
    int32_t err = 0;
    const double v = rfind(Word8(label), err);
    if (err != 0) abrt();
    return v;
}

[[noreturn]] void lmax_refused() { stop_lines({"THE ECP INTEGRALS ARE LIMITED TO SPDFG CORE", "POTENTIALS."}); }

}  // namespace

const EcpBuiltin* sbkpot(int z) {
    for (int k = 0; k < SBKJC_POTENTIALS_COUNT; ++k)
        if (SBKJC_POTENTIALS[k].z == z) return &SBKJC_POTENTIALS[k];
    return nullptr;
}
const EcpBuiltin* hwpot(int z) {
    for (int k = 0; k < HW_POTENTIALS_COUNT; ++k)
        if (HW_POTENTIALS[k].z == z) return &HW_POTENTIALS[k];
    return nullptr;
}

namespace {

// ---- The core potentials of the FRIEND decks ----
// Every line goes to the WORK16 card file with the tag of its deck (BRAS, KORV, MELD, GAUS); the
// deck writer copies each program's lines to the punch file at the end of the run. Every process
// writes its own card file.
constexpr int kCards = 16;

void friend_header() {
    fwrite(kCards, "('BRAS $ECP',/,'KORVPSEUDO ECP',/,'MELD$',/,'MELD$  ECP-TO-ATOM MAPPING')");
    fwrite(kCards, "('GAUS!!!! $ECP -- REPLACE THESE LINES',' BY ECP CARD DEFINITION:')");
    fwrite(kCards, "('GAUS!!!!  7 FOR EACH ATOM WITH ECP READ IN,','  9 FOR EACH ATOM WITHOUT ECP')");
    fwrite(kCards, "('GAUS','!!!!','  IN THE ORDER DEFINED BY ZMAT.')");
}

// A value in ten columns: F10.8 up to 0.1 in magnitude, else the first ten columns of G14.8.
std::string ten_columns(double v) {
    if (std::fabs(v) <= 0.1) return fformat("(F10.8)", {v});
    return fformat("(G14.8)", {v}).substr(0, 10);
}

// One BRAS term card: coefficient, power index, exponent.
void ecppho(int unit, int n, double c, double zeta) {
    fwrite(unit, "('BRAS',A,I5,A)", ten_columns(c), n, ten_columns(zeta));
}

// The MELD lists of one component: powers ten to a line, exponents and coefficients five.
void meld_lists(const Ecp2& e, int first, int last) {
    for (int t = first; t <= last; t += 10) {
        std::vector<int32_t> n;
        for (int u = t; u <= std::min(last, t + 9); ++u) n.push_back(e.nlp[u]);
        fwrite(kCards, "('MELD',1X,10I3)", std::span<const int32_t>(n));
    }
    for (const double* v : {e.zlp.data(), e.clp.data()})
        for (int t = first; t <= last; t += 5) {
            std::vector<double> x(v + t, v + std::min(last, t + 4) + 1);
            fwrite(kCards, "('MELD',5F16.8)", std::span<const double>(x));
        }
}

void friend_potentials(const std::vector<Word8>& names, const std::vector<int>& znuc) {
    const Ecp2& e = ECP2;
    const int nat = INFOA.nat;
    // MELD numbers: 0 without a potential, that of the first atom with the same name, else the next.
    std::vector<int32_t> meld(size_t(nat) + 1, 0);
    std::vector<int> first(size_t(nat) + 1, 0);
    int highest = 0;
    for (int i = 1; i <= nat; ++i) {
        if (e.nonpot[i] == 1) continue;
        for (int k = 1; k < i && first[size_t(i)] == 0; ++k)
            if (e.nonpot[k] == 0 && names[size_t(k)] == names[size_t(i)]) first[size_t(i)] = k;
        meld[size_t(i)] = first[size_t(i)] != 0 ? meld[size_t(first[size_t(i)])] : ++highest;
    }
    for (int i = 1; i <= nat; i += 10) {
        std::vector<int32_t> row(meld.begin() + i, meld.begin() + std::min(nat, i + 9) + 1);
        fwrite(kCards, "('MELD',10I4)", std::span<const int32_t>(row));
    }
    for (int i = 1; i <= nat; ++i) {
        if (e.nonpot[i] == 1) continue;
        const std::string sym = std::string(element_symbol(znuc[size_t(i)])) + " ";
        const std::string el = sym.substr(0, 2);
        const int lmax = e.lmax[i], core = e.izcore[i];
        fwrite(kCards, "('BRAS',A8,I5,I5)", names[size_t(i)].str(), core, lmax);
        if (first[size_t(i)] != 0) {
            fwrite(kCards, "('KORV!!!!   ',A2,4X,I4,I4,' -- DUPLICATED')", el, lmax, core);
            continue;
        }
        fwrite(kCards, "('KORVCARDS  ',A2)", el);
        fwrite(kCards, "('KORV',I4,I4,4X,'! LMAX, ZCORE')", lmax, core);
        fwrite(kCards, "('GAUS',A2,I5,I5)", el, lmax, core);
        fwrite(kCards, "('MELD$',/,'MELD$  DEFINITION OF ECP NO.',I3,'. CHANGE ATOMIC CHARGE TO',F4.0)", meld[size_t(i)],
               INFOA.zan[i]);
        fwrite(kCards, "('MELD',I4,'  $ MAX. L FOR ANGULAR PROJECTION SUM')", lmax - 1);
        for (int k = 1; k <= lmax + 1; ++k) {
            const int label = k == 1 ? lmax : k - 2, t0 = e.kfirst[i][k], t1 = e.klast[i][k], m = t1 - t0 + 1;
            fwrite(kCards, "('BRAS',I5,3X,'L=',I1)", m, label);
            fwrite(kCards, "('KORV',I8,4X,'! NUMBER OF TERMS FOR L=',I1)", m, label);
            fwrite(kCards, "('GAUSL=',I1,2X,'COMPONENT',/,'GAUS',I2)", label, m);
            if (k >= 2) {
                fwrite(kCards, "('MELD',I4,'  $ NO. OF TERMS FOR L=',I1,' TERM IN THE ANGULAR PROJECTOR')", m, label);
                meld_lists(e, t0, t1);
            }
            for (int t = t0; t <= t1; ++t) {
                ecppho(kCards, e.nlp[t], e.clp[t], e.zlp[t]);
                fwrite(kCards, "('KORV',I4,F16.8,F16.8)", e.nlp[t], e.clp[t], e.zlp[t]);
                fwrite(kCards, "('GAUS',I5,F16.8,F16.8)", e.nlp[t], e.zlp[t], e.clp[t]);
            }
        }
        // The local part closes the MELD definition (the angular-independent part).
        const int t0 = e.kfirst[i][1], t1 = e.klast[i][1];
        fwrite(kCards, "('MELD',I4,'  $ NO. OF TERMS FOR L=',I1,' (ANGULAR-INDEPENDENT PART)')", t1 - t0 + 1, lmax);
        meld_lists(e, t0, t1);
    }
    fwrite(kCards, "('BRAS $END',/,'MELD$ ===>  THE TOTAL NUMBER OF (USER-DEFINED) ECPS IS',I3,/,'GAUS ')", highest);
    if (std::FILE* f = unit_stream(kCards)) std::fflush(f);
}

}  // namespace

void ecppar() {
    Ecp2& e = ECP2;
    const int nat = INFOA.nat;
    const int kind = CTLOPT.ecpcod;
    ECPKIND.kind = kind;
    ECPKIND.removed = 0;
    for (int i = 1; i <= nat; ++i) {
        e.nonpot[i] = 1;
        e.izcore[i] = 0;
        e.lmax[i] = 0;
    }
    // Model core potentials (5) are set up after this; an information run (6) ends with $DATA.
    if (kind == 0 || kind == 5 || kind == 6) return;
    if (is_master()) fwrite(6, "(/10X,'--------------',/10X,'ECP POTENTIALS',/10X,'--------------')");
    const bool friendly = !INTRFC.frnd.blank();
    if (friendly) friend_header();
    if (kind == 1) {
        int32_t ieof = 0;
        card_rewind(5);
        fndgrp(5, Word8(" $ECP   "), ieof);
        if (ieof != 0) stop_lines({"*** ERROR *** NO $ECP GROUP FOUND FOR ECP=READ"});
    }

    std::vector<Word8> names(nat + 1);
    std::vector<int> znuc(size_t(nat) + 1, 0);
    Word8 type("NONE");
    int used = 0;
    auto store = [&](int atom, int comp, const EcpTerm* t, int m) {
        if (used + m > ECP_MAX_TERMS) stop_lines({"*** ERROR *** EXCEEDED INTERNAL ECP STORAGE"});
        e.kfirst[atom][comp] = used + 1;
        e.klast[atom][comp] = used + m;
        for (int k = 0; k < m; ++k) {
            e.clp[used + 1 + k] = t[k].c;
            e.nlp[used + 1 + k] = t[k].n;
            e.zlp[used + 1 + k] = t[k].zeta;
        }
        used += m;
    };
    for (int i = 1; i <= nat; ++i) {
        e.nonpot[i] = 0;
        const int z = int(INFOA.zan[i]);
        znuc[size_t(i)] = z;
        int32_t core = 0, lmax = 0;
        if (kind == 1) {
            int32_t ieof = 0;
            rdcard(Word8("$ECP   1"), ieof);
            if (ieof != 0) abrt();
            std::string w;
            int32_t n = -8;
            gstrng(w, n);
            if (Word8(w) == "$END")
                stop_lines({"*** ERROR ***", "AN UNEXPECTED $END WAS ENCOUNTERED IN $ECP GROUP.",
                            "EVERY ATOM IN THE MOLECULE MUST BE DEFINED IN $ECP."});
            names[i] = Word8(w);
            n = -8;
            gstrng(w, n);
            type = Word8(w);
            if (type == "SBK") type = Word8("SBKJC");
            core = read_int("IZCORE");
            lmax = read_int("LMAX");
            bool reused = false;
            for (int k = 1; k < i; ++k) reused = reused || names[k] == names[i];
            if (!reused && !(type == "GEN" || type == "NONE" || type == "SBKJC" || type == "HW")) {
                if (is_master())
                    fwrite(6, "(/,1X,'*** ERROR *** UNKNOWN ECP TYPE ',A8,' ON ATOM',I5,/,1X,A,/)", type.str(), i,
                           "THE TYPE MUST BE GEN, NONE, SBKJC, SBK OR HW.");
                abrt();
            }
        } else if (kind == 2) {
            char buf[16];
            std::snprintf(buf, sizeof buf, z <= 99 ? "SBKJC-%2d" : "SBKJC%3d", z);
            names[i] = Word8(buf);
            type = Word8(z > 2 ? "SBKJC" : "NONE");
        } else if (kind == 3) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "HW  %4d", z);
            names[i] = Word8(buf);
            type = Word8(z > 10 ? "HW" : "NONE");
        }
        if (type == "NONE") {
            e.nonpot[i] = 1;
            continue;
        }
        const bool sbk = type == "SBKJC", hw = type == "HW";
        if (sbk) {
            if (z > 86) {
                if (is_master()) lwrite(6, "NO BUILT IN -SBKJC- POTENTIALS PAST RN!");
                abrt();
            }
            sbkjc_counts(z, lmax, core);
        }
        if (hw) {
            if (z > 54) {
                if (is_master()) lwrite(6, "NO BUILT IN -HW- POTENTIALS PAST XE!");
                abrt();
            }
            hw_counts(z, lmax, core);
        }
        int j = 0;
        for (int k = 1; k < i && j == 0; ++k)
            if (names[k] == names[i]) j = k;
        if (j == 0 && (lmax < 0 || lmax > 4)) lmax_refused();
        const EcpBuiltin* lib = nullptr;
        if (j == 0 && (sbk || hw)) {
            lib = sbk ? sbkpot(z) : hwpot(z);
            if (lib == nullptr) {
                if (is_master()) {
                    const bool below = sbk ? z < 3 : z < 11;
                    fwrite(6, "(/,1X,'*** ERROR *** THE ',A,' POTENTIAL OF ',A,' (ATOM',I5,') IS ',A)",
                           sbk ? "SBKJC" : "HW", element_symbol(z), i,
                           below ? "NOT DEFINED: THE SET STARTS AT A HEAVIER ELEMENT."
                                 : "NOT BUILT INTO THIS VERSION OF KORVID.");
                    fwrite(6, "(1X,A,/)", "GIVE ITS POTENTIAL IN $ECP WITH PP=READ.");
                }
                abrt();
            }
        }
        if (j != 0) {
            if (e.nonpot[j] == 1) {
                e.nonpot[i] = 1;
                e.izcore[i] = 0;
                e.lmax[i] = 0;
                continue;
            }
            for (int k = 1; k <= e.lmax[j] + 1; ++k) {
                e.kfirst[i][k] = e.kfirst[j][k];
                e.klast[i][k] = e.klast[j][k];
            }
            lmax = e.lmax[j];
            core = e.izcore[j];
        } else if (lib != nullptr) {
            int off = 0;
            for (int k = 1; k <= lmax + 1; ++k) {
                store(i, k, lib->term + off, lib->count[k - 1]);
                off += lib->count[k - 1];
            }
        } else {
            for (int k = 1; k <= lmax + 1; ++k) {
                int32_t ieof = 0;
                rdcard(Word8("$ECP   2"), ieof);
                if (ieof != 0) abrt();
                const int m = read_int("NGPOT");
                if (m < 0 || used + m > ECP_MAX_TERMS) stop_lines({"*** ERROR *** EXCEEDED INTERNAL ECP STORAGE"});
                std::vector<EcpTerm> t(m);
                for (int q = 0; q < m; ++q) {
                    rdcard(Word8("$ECP   3"), ieof);
                    if (ieof != 0) abrt();
                    t[q].c = read_real("ECP COEF");
                    t[q].n = read_int("POLYNO N");
                    t[q].zeta = read_real("ECP EXP.");
                    // A term is c r^(n-2) exp(-zeta r^2): the radial tables hold n = 0, 1 and 2 only,
                    // and a larger n (a slipped digit) would index past them.
                    if (t[q].n < 0 || t[q].n > 2) {
                        if (is_master())
                            fwrite(6, "(/,1X,'*** ERROR *** ECP TERM',I4,' OF ATOM',I5,' HAS POWER INDEX N=',I12,/,1X,A,/)",
                                   q + 1, i, t[q].n, "THE POWER INDEX OF AN ECP TERM MUST BE 0, 1 OR 2.");
                        abrt();
                    }
                }
                store(i, k, t.data(), m);
            }
        }
        e.lmax[i] = lmax;
        e.izcore[i] = core;
        INFOA.ne -= core;
        INFOA.na -= core / 2;
        INFOA.nb -= core / 2;
        INFOA.zan[i] -= core;
    }

    if (friendly) friend_potentials(names, znuc);
    int necp = 0;
    for (int i = 1; i <= nat; ++i) {
        if (e.nonpot[i] == 1) continue;
        ++necp;
        int j = 0;
        for (int k = 1; k < i && j == 0; ++k)
            if (names[k] == names[i]) j = k;
        if (!is_master()) continue;
        if (j != 0) {
            fwrite(6, "(/1X,'PARAMETERS FOR \"',A8,'\" ON ATOM ',I4,' ARE THE SAME AS ATOM',I4)", names[i].str(), i, j);
            continue;
        }
        fwrite(6, "(/1X,'PARAMETERS FOR \"',A8,'\" ON ATOM ',I4,' WITH ZCORE ',I3,' AND LMAX ',I2,' ARE')",
               names[i].str(), i, e.izcore[i], e.lmax[i]);
        for (int k = 1; k <= e.lmax[i] + 1; ++k) {
            const int label = k == 1 ? e.lmax[i] : k - 2;
            fwrite(6, "(1X,'FOR L=',I2,6X,'COEFF',4X,'N',11X,'ZETA')", label);
            for (int t = e.kfirst[i][k]; t <= e.klast[i][k]; ++t)
                fwrite(6, "(I5,F15.5,I5,F15.5)", t - e.kfirst[i][k] + 1, e.clp[t], e.nlp[t], e.zlp[t]);
        }
    }
    if (necp == 0)
        stop_lines({"*** ERROR ***", "THIS RUN HAS NO ATOMS WITH A CORE POTENTIAL,",
                    "BUT THIS RUN DOES NOT SAY ECP=NONE IN $CONTRL."});
    int removed = 0;
    for (int i = 1; i <= nat; ++i) removed += e.izcore[i];
    ECPKIND.removed = removed;
    if (is_master()) {
        fwrite(6, "(/1X,'THE ECP RUN REMOVES',I5,' CORE ELECTRONS,',' AND THE SAME NUMBER OF PROTONS.')", removed);
        fwrite(6, "(1X,'NUMBER OF ELECTRONS KEPT IN THE CALCULATION IS =',I5)", INFOA.ne);
        fwrite(6, "(1X,'NUMBER OF OCCUPIED ORBITALS (ALPHA) KEPT IS    =',I5)", INFOA.na);
        fwrite(6, "(1X,'NUMBER OF OCCUPIED ORBITALS (BETA ) KEPT IS    =',I5)", INFOA.nb);
    }
    const double enrep = nuclear_repulsion(nat, &INFOA.zan[1], &INFOA.c[1]);
    if (is_master()) fwrite(6, "(1X,'THE ADJUSTED NUCLEAR REPULSION ENERGY=',F20.10)", enrep);
    ecp_angular_step();
}

}  // namespace korvid
