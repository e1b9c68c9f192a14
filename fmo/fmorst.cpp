// The FMO random-access file (unit 40, one per process): its directory and information block in
// record 1, the fragment density records, and the gradient restart file of the dimer loop.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/files.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/groups.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr int kUnit = 40;

// Runs f with the per-process file flag on, so that every process keeps its own file.
template <class F>
void own_copy(F f) {
    const int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    f();
    PAR.dskwrk = keep;
}

int32_t* directory() { return fmo_i(FMO_IODFMO); }

// A restart reads record 1 of the FMO file the run before left: without that file (a new scratch
// directory) the read would fail on no data. Every process reads a copy of its own (reads: this
// one reads the file), which a run on fewer processes never wrote: the processes count the copies
// they lack, over the whole run, so that the master says why they all stop.
void fmo_file_kept_or_stop(bool reads) {
    int32_t lacking[2] = {0, 0};  // processes without their copy; the master among them
    if (reads) {
        const int fd = direct_fd(kUnit);
        struct stat st {};
        if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_size < 8 * int64_t(FMOFILE.ldir))) {
            lacking[0] = 1;
            lacking[1] = PAR.maswrk ? 1 : 0;
        }
    }
    const int32_t scope = GPXJ.scope;
    if (scope != 0) gpxj_scope(0);
    if (PAR.goparr()) pxj_gsumi(2428, lacking, 2);
    if (lacking[0] == 0) {
        if (scope != 0) gpxj_scope(scope);
        return;
    }
    if (PAR.maswrk && lacking[1] == 0) {
        fwrite(6, "(/,1X,'*** ERROR *** IREST=',I4,' RESUMES FROM THE FMO FILE OF THE RUN BEFORE, BUT',I5,' OF',"
                  "' THE',I5,' PROCESSES',/,1X,'HAVE NO COPY OF IT: EVERY PROCESS READS ITS OWN (JOBNAME.F40,',"
                  "' JOBNAME.F40.001, ...),',/,1X,'AND A RUN WRITES ONE ON EACH OF ITS PROCESSES. RESTART ON AT',"
                  "' MOST AS MANY PROCESSES',/,1X,'AS THE RUN BEFORE HAD.')",
               FMOOPT.irest, lacking[0], PAR.nproc);
    } else if (PAR.maswrk) {
        const std::string path = unit_path(kUnit);
        std::string base = path_base(path);
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ".F40") == 0) base.resize(base.size() - 4);
        fwrite(6, "(/,1X,'*** ERROR *** IREST=',I4,' RESUMES FROM THE FMO FILE OF THE RUN BEFORE, WHICH IS',"
                  "' MISSING OR EMPTY:',/,1X,A)", FMOOPT.irest, path.empty() ? std::string("(NOT OPENED)") : path);
        fwrite(6, "(1X,'RUN THE FIRST JOB WITH KORVID_SCRATCH SET TO A DIRECTORY OF ITS OWN, WHICH KEEPS ITS',"
                  "' SCRATCH FILES,',/,1X,'AND THE RESTART WITH THE SAME KORVID_SCRATCH; ITS FMO FILE IS',"
                  "' JOBNAME.F40 (HERE ',A,'.F40),',/,1X,'COPIED UNDER THE RESTART''S JOB NAME WHEN THAT',"
                  "' DIFFERS. THE ENERGY GROUPS $FMOENM, $FMOEND AND',/,1X,'$FMOENT OF ITS PUNCH FILE GO',"
                  "' INTO THE RESTART''S INPUT.')", base);
    }
    abrt();
}

// The words of one fragment record: the density (or the orbitals, MODORB bit value 1; both when
// the run needs orbitals beside densities) of the largest fragment, and its orbital energies
// (bit value 2).
int64_t record_words(int64_t b, int modorb, bool needorb) {
    int64_t per = (modorb & 1) ? b * b : b * (b + 1) / 2;
    if (needorb) per = b * (b + 1) / 2 + b * b;
    if (modorb & 2) per += b;
    return per;
}

}  // namespace

void fmo_open_file(int nfrag, int nlayer, int maxbff, int modorb, int modesp, int needorb) {
    FmoFile& f = FMOFILE;
    f.nrec = (modesp & 4) || (modesp & 16) ? 6 * nfrag + 1 : 4 * nfrag + 1;
    const int64_t per = record_words(maxbff, modorb, needorb != 0);
    f.ldir = (f.nrec + nlayer + 4) / 2 + 1;
    f.lrec = std::max(per, f.ldir);
    f.maxbff = maxbff;
    f.needorb = needorb != 0;
    FMORUN.ifmoda = kUnit;
    own_copy([&] { raopen2(kUnit, directory(), 0, f.nrec, f.lrec, 1); });
}

namespace {

// Positions the input deck after the group card; false (on every process) when it is absent.
bool find_group(const char* name) {
    int32_t ieof = 0;
    if (PAR.maswrk) card_rewind(5);
    fndgrp(5, Word8(name), ieof);
    return ieof == 0;
}

}  // namespace

void fmorst(int32_t l1, int fresh, int forced) {
    FmoFile& f = FMOFILE;
    int32_t* dir = directory();
    int32_t* info = dir + f.nrec;  // words 1.. of the information block
    int32_t* layrst = fmo_i(FMO_LAYRST);
    const int nl = FMOINF.nlayer;
    // A check run opens no file (raopen2): there is no record to read or write.
    const bool check = RUNOPT.exetyp == "CHECK";
    if (FMOOPT.irest != 0 && !check) own_copy([&] { fmo_file_kept_or_stop(fresh == 0); });
    if (FMOOPT.irest != 0 && fresh == 0 && !check) {
        // Logical record 1 always starts the file: its directory entry is known before it is read.
        dir[0] = 1;
        own_copy([&] { rareads(kUnit, dir, reinterpret_cast<double*>(dir), f.ldir, 1, 0); });
        const int32_t modorb0 = info[0], l10 = info[1];
        FMOOPT.laybeg = info[2];
        FMORUN.irstag = info[3];
        RAIOLN.irecst[kUnit / 10] = info[4];
        for (int l = 0; l < nl; ++l) layrst[l] = info[5 + l];
        if ((l10 != 0 && l10 != l1) || modorb0 != FMOOPT.modorb || nl < FMOOPT.laybeg)
            fmo_say("Incompatible restart file: l1,l1, modorb,modorb=", l1, l10, FMOOPT.modorb, modorb0);
        if ((l10 != 0 && l10 != l1) || nl < FMOOPT.laybeg) {
            // Densities of fragments of another size, or of a layer this run lacks, would be read
            // as if they were this run's.
            fmo_say("The FMO file was written for another fragment layout: it cannot be read.");
            abrt();
        }
        if (modorb0 != FMOOPT.modorb) {
            // The file keeps what its MODORB said (densities or orbitals, orbital energies): the
            // run goes on in that layout, reading and writing the file as it was written, unless
            // the run needs orbitals the file does not hold.
            const bool needs_orbitals = FMOOPT.ipieda != 0 || FMOFILL.mcscf;
            if ((FMOOPT.modorb & 1) && !(modorb0 & 1) && needs_orbitals) {
                fmo_say("The FMO file holds densities only (MODORB=", modorb0, "), and this run needs the "
                        "monomers' orbitals (MODORB bit value 1, for IPIEDA or an MCSCF fragment): run the first job "
                        "with MODORB=", FMOOPT.modorb, "too.");
                abrt();
            }
            fmo_say("The run goes on with the MODORB of the FMO file,", modorb0, ".");
            FMOOPT.modorb = modorb0;
            f.lrec = std::max({f.lrec, record_words(f.maxbff, modorb0, f.needorb), f.ldir});
        }
        if (FMOOPT.nguess & 8192) FMORUN.irstag -= 1;
        // The file's banks hold the densities of the layer it was left in, in that layer's basis.
        if (forced != 0 && forced != FMOOPT.laybeg && FMOOPT.irest >= 2 && RUNOPT.nevals == 0) {
            fmo_say("IRESTL=", forced, "but the FMO file was left in layer", FMOOPT.laybeg,
                    ": its densities are not those of layer", forced);
            abrt();
        }
        if (forced != 0) FMOOPT.laybeg = forced;
    } else {
        FMOOPT.laybeg = 1;
        FMORUN.irstag = fresh != 0 ? 1 : 0;
        info[0] = FMOOPT.modorb;
        info[1] = l1;
        info[2] = FMOOPT.laybeg;
        info[3] = FMORUN.irstag;
        for (int l = 0; l < nl; ++l) info[5 + l] = layrst[l];
        // The next free record is what follows record 1 itself once it is written.
        const int64_t len1 = f.ldir;
        if (dir[0] == -1) info[4] = RAIOLN.irecst[kUnit / 10] + int32_t((len1 - 1) / RAIOLN.irecln[kUnit / 10] + 1);
        else info[4] = RAIOLN.irecst[kUnit / 10];
        if (!check) own_copy([&] { rawrites(kUnit, dir, reinterpret_cast<const double*>(dir), f.lrec, f.ldir, 1, 0); });
        if (!check && dir[0] != 1) {
            fmo_say("iolib has been changed! No restarts.");
            abrt();
        }
    }
    // Restarts from the pair step or later read the energies of the groups punched before (the
    // driver reads them). A later layer is checked by the driver, which starts every geometry
    // after the first from layer 1. The counterpoise steps of the pairs read (IREST=5) would be
    // computed where their energies are only markers: that restart runs on one process.
    if (FMOOPT.nbsse != 0 && FMOOPT.irest == 5 && PAR.goparr() && find_group(" $FMOEND")) {
        fmo_say("A COUNTERPOISE RESTART (NBSSE WITH IREST=5) ON SEVERAL PROCESSES IS NOT PART OF KORVID:");
        fmo_say("RUN IT ON ONE PROCESS, OR WITH IREST=3 (EVERY PAIR COMPUTED AGAIN).");
        abrt();
    }
}

namespace {

[[noreturn]] void bad_indices(const char* group, int32_t i, int32_t j, int32_t k, int32_t l, int n) {
    if (n == 2) lwrite(6, "bad indices read in", group, i, l);
    else if (n == 3) lwrite(6, "bad indices read in", group, i, j, l);
    else lwrite(6, "bad indices read in", group, i, j, k, l);
    abrt();
}

}  // namespace

void fmo_punch_monomers(int ilay, const std::vector<double>& e1, const std::vector<double>& efree, int frag0,
                        const std::vector<double>& e1u, const std::vector<double>& efreeu) {
    if (!PAR.maswrk) return;
    fwrite(7, "(A8)", std::string(" $FMOENM"));
    const int32_t* layer = fmo_i(FMO_LAYER);
    // The four values of monomer i: its energy, its SCF part, the same two of the free monomer
    // (0 for what the run has not).
    auto values = [&](size_t i) {
        auto at = [i](const std::vector<double>& v) { return i < v.size() ? v[i] : 0.0; };
        return std::vector<double>{at(e1), at(e1u), at(efree), at(efreeu)};
    };
    // A free monomer's call: one line, its number in the whole system and the values of fragment 1.
    if (frag0 != 0 && layer[0] >= ilay) fwrite(7, "(1X,I5,I2,4F18.10)", frag0, ilay, values(0));
    for (int i = 1; i <= (frag0 != 0 ? 0 : FMOINF.nfg); ++i)
        if (layer[i - 1] >= ilay) fwrite(7, "(1X,I5,I2,4F18.10)", i, ilay, values(size_t(i - 1)));
    fwrite(7, "(A8)", std::string(" $END   "));
}

bool fmo_read_monomers(std::array<std::vector<double>, 4>& e) {
    const int nf = FMOINF.nfg;
    std::vector<double> t(size_t(4) * nf * FMOINF.nlayer, 0.0);
    for (auto& v : e) v.clear();
    if (!find_group(" $FMOENM")) {
        if (PAR.maswrk) lwrite(6, " $FMOENM", " not found");
        if (FMOOPT.irest > 2 || (FMOOPT.irest == 2 && FMOOPT.nbsse == 3)) abrt();
        return false;
    }
    if (PAR.maswrk) {
        std::string line;
        while (card_read_line(5, line)) {
            int32_t i = 0, l = 0;
            double v[4] = {0, 0, 0, 0};
            if (!fread_record(card_image(line), "(1X,I5,I2,4F18.10)", {&i, &l, &v[0], &v[1], &v[2], &v[3]})) break;
            if (i < 1 || i > nf || l < 1 || l > FMOINF.nlayer) bad_indices(" $FMOENM", i, 0, 0, l, 2);
            for (int k = 0; k < 4; ++k) t[size_t(((l - 1) * 4 + k) * nf + i - 1)] = v[k];
        }
    }
    if (PAR.goparr()) pxj_bcast(2421, 'F', t.data(), int64_t(t.size()), PAR.master);
    // Layer by layer: value k of every fragment in each layer.
    for (int l = 0; l < FMOINF.nlayer; ++l)
        for (int k = 0; k < 4; ++k) {
            const auto at = t.begin() + int64_t(4 * l + k) * nf;
            e[size_t(k)].insert(e[size_t(k)].end(), at, at + nf);
        }
    return true;
}

void fmo_read_nmers(int body, int64_t nrows, int nv, std::vector<double>& table,
                    std::vector<std::vector<double>>* below) {
    const int nf = FMOINF.nfg;
    const char* group = body == 2 ? " $FMOEND" : " $FMOENT";
    const char* what = body == 2 ? "dimers" : "trimers";
    const int stop_above = body == 2 ? 4 : 9;
    if (!find_group(group)) {
        lwrite(6, group, std::string(" not found: all ") + what + " will be run.");
        if (FMOOPT.irest > stop_above) {
            lwrite(6, "bad irststp", FMOOPT.irest);
            abrt();
        }
        return;
    }
    const int32_t* layer = fmo_i(FMO_LAYER);
    if (below) below->assign(size_t(FMOINF.nlayer), std::vector<double>(size_t(nv * nrows), 0.0));
    if (PAR.maswrk) {
        int64_t count = 0;
        std::string line;
        while (card_read_line(5, line)) {
            int32_t i = 0, j = 0, k = 0, l = 0;
            std::vector<double> v(static_cast<size_t>(nv), 0.0);
            // A trimer's values are all on its one line.
            const int first = body == 2 ? std::min(nv, 3) : nv;
            std::span<double> head(v.data(), size_t(first));
            const bool ok = body == 2 ? fread_record(card_image(line), "(1X,2I5,I3,3F22.10)", {&i, &j, &l, head})
                                      : fread_record(card_image(line), "(1X,3I5,I3,2F22.10,2F16.10)", {&i, &j, &k, &l, head});
            if (!ok) {
                // The group as punched holds each n-mer's orbital groups and prints between its
                // lines: those are passed over, whole groups to their own $END, and the group
                // ends at its $END.
                const std::string card = card_group_name(line);
                if (card == "END") break;
                if (!card.empty())
                    while (card_read_line(5, line) && card_group_name(line) != "END") {
                    }
                continue;
            }
            // The pair's further values, three to a line after 14 blanks.
            bool rest = true;
            for (int c = first; c < nv && rest; c += 3) {
                std::string more;
                rest = card_read_line(5, more) &&
                       fread_record(card_image(more), "(14X,3F22.10)", {std::span<double>(v.data() + c, size_t(std::min(3, nv - c)))});
            }
            if (!rest) break;
            const bool good = body == 2 ? (j >= 1 && j < i && i <= nf && l <= FMOINF.nlayer)
                                        : (k >= 1 && k < j && j < i && i <= nf && l <= FMOINF.nlayer);
            if (!good) {
                bad_indices(group, i, j, k, l, body == 2 ? 3 : 4);
            }
            ++count;
            const int64_t row = body == 2 ? int64_t(i - 1) * (i - 2) / 2 + j
                                          : int64_t(i - 1) * (i - 2) * (i - 3) / 6 + int64_t(j - 1) * (j - 2) / 2 + k;
            // A trimer is computed in the layer of its lowest fragment, which may be K; every trimer
            // of the two-layer FMO3-RHF/FMO2-MP2 mode in layer 1.
            const bool x64 = (FMOOPT.ixesp & 64) != 0;
            if (l < layer[i - 1] && l < layer[j - 1] && (body == 2 || (l < layer[k - 1] && !x64))) {
                if (below && l >= 1 && l <= FMOINF.nlayer)
                    for (int c = 0; c < nv; ++c) (*below)[size_t(l - 1)][size_t(c * nrows + row - 1)] = v[size_t(c)];
                continue;
            }
            const double mark = GPXJ.mygroup != 0 ? 1.0e-25 : 0.0;
            for (int c = 0; c < nv; ++c) table[size_t(c * nrows + row - 1)] = mark != 0 ? mark : v[size_t(c)];
        }
        fwrite(6, body == 2 ? "(I10,' out of',I10,' dimer energies read in.')" : "(I10,' out of',I10,' trimer energies read in.')",
               count, nrows);
    }
    if (PAR.goparr()) {
        pxj_bcast(2422, 'F', table.data(), int64_t(table.size()), PAR.master);
        if (below)
            for (auto& b : *below) pxj_bcast(2422, 'F', b.data(), int64_t(b.size()), PAR.master);
        // The energies read stay with the first master only; everywhere else a marker says that
        // the n-mer is done, so that sums over the run count each once.
        if (!PAR.maswrk && GPXJ.mygroup == 0)
            for (int64_t r = 0; r < nrows; ++r)
                if (table[size_t(r)] != 0)
                    for (int c = 0; c < nv; ++c) table[size_t(c * nrows + r)] = 1.0e-25;
    }
}

// The record of a monomer: its packed density, or its orbitals when they are kept (MODORB bit
// value 1), then its orbital energies when those are kept (bit value 2).
int64_t fmo_monomer_words(int n) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    const int32_t modorb = FMOOPT.modorb;
    return ((modorb & 1) ? nn : l2) + ((modorb & 2) ? n : 0);
}

void fmo_write_monomer_on(int unit, int32_t* dir, int64_t lrec, int rec, int n, const double* d, const double* c,
                          const double* eig) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    const int32_t modorb = FMOOPT.modorb;
    std::vector<double> v;
    if (modorb & 1) v.assign(c, c + nn);
    else v.assign(d, d + l2);
    if (modorb & 2) v.insert(v.end(), eig, eig + n);
    own_copy([&] { rawrites(unit, dir, v.data(), lrec, int64_t(v.size()), rec, 0); });
}

void fmo_write_monomer(int rec, int n, const double* d, const double* c, const double* eig) {
    fmo_write_monomer_on(kUnit, directory(), FMOFILE.lrec, rec, n, d, c, eig);
}

// Reads the record fmo_write_monomer wrote; with the orbitals kept the density is formed from the
// nocc occupied ones, and c and eig hold what the record has (zeros for what it lacks).
void fmo_read_monomer(int rec, int n, int nocc, double* d, double* c, double* eig) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    const int32_t modorb = FMOOPT.modorb;
    std::vector<double> v(size_t(((modorb & 1) ? nn : l2) + ((modorb & 2) ? n : 0)));
    own_copy([&] { rareads(kUnit, directory(), v.data(), int64_t(v.size()), rec, 0); });
    std::fill(c, c + nn, 0.0);
    std::fill(eig, eig + n, 0.0);
    if (modorb & 1) {
        std::copy(v.begin(), v.begin() + nn, c);
        dmtx2(d, c, nocc, n, n);
    } else {
        std::copy(v.begin(), v.begin() + l2, d);
    }
    if (modorb & 2) std::copy(v.end() - n, v.end(), eig);
}

bool fmo_record_written(int rec) { return directory()[rec - 1] != -1; }

void fmo_write_potential(int rec, const std::vector<double>& v) {
    own_copy([&] { rawrites(kUnit, directory(), v.data(), FMOFILE.lrec, int64_t(v.size()), rec, 0); });
}

void fmo_read_potential(int rec, int n, std::vector<double>& v) {
    v.assign(size_t(int64_t(n) * (n + 1) / 2), 0.0);
    own_copy([&] { rareads(kUnit, directory(), v.data(), int64_t(v.size()), rec, 0); });
}

// The restart block after a monomer sweep of layer ilay: the layer, the sweep to resume with, the
// next free record of the file and the bank base of every layer; record 1 is written again.
void fmo_restart_block(int ilay, int knext, int bankbase) {
    FmoFile& f = FMOFILE;
    int32_t* dir = directory();
    int32_t* info = dir + f.nrec;
    int32_t* layrst = fmo_i(FMO_LAYRST);
    layrst[ilay - 1] = bankbase;
    info[2] = ilay;
    info[3] = knext;
    info[4] = RAIOLN.irecst[kUnit / 10];
    for (int l = 0; l < FMOINF.nlayer; ++l) info[5 + l] = layrst[l];
    own_copy([&] { rawrites(kUnit, dir, reinterpret_cast<const double*>(dir), f.lrec, f.ldir, 1, 0); });
}

void grdrst(int mode, int unit, int32_t n1, double* a1, int32_t n2, double* a2, int32_t n3, int32_t* a3, int upddir) {
    // Every process rewinds its own file: otherwise the others append each record and read back
    // their first.
    own_copy([&] { seqrew(unit); });
    if (mode == 0) {
        int32_t n[3] = {0, 0, 0};
        bool got = false;
        own_copy([&] { got = sqread_parts(unit, {{n, int64_t(sizeof n)}}); });
        if (!got) return;
        if (n[0] != n1 || n[1] != n2 || n[2] != n3) {
            fmo_say("Wrong restart:", n1, n[0], n2, n[1], n3, n[2]);
            abrt();
        }
        own_copy([&] {
            sqread_parts(unit, {{a1, int64_t(n1) * 8}});
            if (n2 > 0) sqread_parts(unit, {{a2, int64_t(n2) * 8}});
            if (n3 > 0) sqread_parts(unit, {{a3, int64_t(n3) * 4}});
        });
        fmo_say("Gradient restart is successful!");
        if (PAR.maswrk) lwrite(6, "wwwnie=", n3, std::span<const int32_t>(a3, size_t(std::max(n3, 0))));
        return;
    }
    const int32_t n[3] = {n1, n2, n3};
    own_copy([&] {
        sqwrit_parts(unit, {{n, int64_t(sizeof n)}});
        sqwrit_parts(unit, {{a1, int64_t(n1) * 8}});
        if (n2 > 0) sqwrit_parts(unit, {{a2, int64_t(n2) * 8}});
        if (n3 > 0) sqwrit_parts(unit, {{a3, int64_t(n3) * 4}});
    });
    if (n3 > 0 && upddir != 0) {
        int32_t* dir = directory();
        dir[FMOFILE.nrec + 4] = RAIOLN.irecst[kUnit / 10];
        own_copy([&] { rawrites(kUnit, dir, reinterpret_cast<const double*>(dir), FMOFILE.lrec, FMOFILE.ldir, 1, 0); });
    }
    fmo_say("Updated gradient restart file.");
}

void readmond(double* d, int modorbb, int ismc, int nocc, int n, int32_t* dir, int rec) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    own_copy([&] {
        if ((modorbb & 1) && !ismc) {
            rareads(kUnit, dir, d + l2, nn, rec, 0);
            dmtx2(d, d + l2, nocc, n, n);
        } else if (modorbb & 1) {
            rareads(kUnit, dir, d, l2 + nn, rec, 0);
        } else {
            rareads(kUnit, dir, d, l2, rec, 0);
        }
    });
}

void readumond(double* d, double* wrk, int modorbb, int ismc, int nocc, int n, int nimg, int32_t* dir, int rec) {
    (void)wrk;
    (void)nimg;
    readmond(d, modorbb, ismc, nocc, n, dir, rec);
}

void writmond(const double* d, int modorbb, int ismc, int n, int32_t* dir, int rec) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    const int64_t len = (modorbb & 1) ? (ismc ? l2 + nn : nn) : l2;
    const double* from = (modorbb & 1) && !ismc ? d + l2 : d;
    own_copy([&] { rawrites(kUnit, dir, from, FMOFILE.lrec, len, rec, 0); });
}

}  // namespace korvid
