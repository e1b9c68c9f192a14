// The FMO random-access file (unit 40, one per process): its directory and information block in
// record 1, the fragment density records, and the gradient restart file of the dimer loop.
#include <algorithm>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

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

}  // namespace

void fmo_open_file(int nfrag, int nlayer, int maxbff, int modorb, int modesp, int needorb) {
    FmoFile& f = FMOFILE;
    f.nrec = (modesp & 4) || (modesp & 16) ? 6 * nfrag + 1 : 4 * nfrag + 1;
    const int64_t b = maxbff;
    int64_t per = (modorb & 1) ? b * b : b * (b + 1) / 2;
    if (needorb) per = b * (b + 1) / 2 + b * b;
    if (modorb & 2) per += b;
    f.ldir = (f.nrec + nlayer + 4) / 2 + 1;
    f.lrec = std::max(per, f.ldir);
    FMORUN.ifmoda = kUnit;
    own_copy([&] { raopen2(kUnit, directory(), 0, f.nrec, f.lrec, 1); });
}

void fmorst(int32_t l1, int fresh, int forced) {
    FmoFile& f = FMOFILE;
    int32_t* dir = directory();
    int32_t* info = dir + f.nrec;  // words 1.. of the information block
    int32_t* layrst = fmo_i(FMO_LAYRST);
    const int nl = FMOINF.nlayer;
    // A check run opens no file (raopen2): there is no record to read or write.
    const bool check = RUNOPT.exetyp == "CHECK";
    if (FMOOPT.irest != 0 && fresh == 0 && !check) {
        // Logical record 1 always starts the file: its directory entry is known before it is read.
        dir[0] = 1;
        own_copy([&] { rareads(kUnit, dir, reinterpret_cast<double*>(dir), f.ldir, 1, 0); });
        const int32_t modorb0 = info[0], l10 = info[1];
        FMOOPT.laybeg = info[2];
        FMORUN.irstag = info[3];
        RAIOLN.irecst[kUnit / 10] = info[4];
        for (int l = 0; l < nl; ++l) layrst[l] = info[5 + l];
        if ((l10 != 0 && l10 != l1) || modorb0 != FMOOPT.modorb || nl < FMOOPT.laybeg) {
            // Densities of another layout would be read as if they were this run's.
            fmo_say("Incompatible restart file: l1,l1, modorb,modorb=", l1, l10, FMOOPT.modorb, modorb0);
            abrt();
        }
        if (FMOOPT.nguess & 8192) FMORUN.irstag -= 1;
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
    const int irest = FMOOPT.irest;
    if (irest > 2 || FMOOPT.laybeg > 1 || (FMOOPT.nbsse == 3 && irest > 0))
        fmo_not_available("THE FMO ENERGY RESTART GROUPS ($FMOENM, $FMOEND, $FMOENT)");
}

// The record of a monomer: its packed density, or its orbitals when they are kept (MODORB bit
// value 1), then its orbital energies when those are kept (bit value 2).
void fmo_write_monomer(int rec, int n, const double* d, const double* c, const double* eig) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    const int32_t modorb = FMOOPT.modorb;
    std::vector<double> v;
    if (modorb & 1) v.assign(c, c + nn);
    else v.assign(d, d + l2);
    if (modorb & 2) v.insert(v.end(), eig, eig + n);
    own_copy([&] { rawrites(kUnit, directory(), v.data(), FMOFILE.lrec, int64_t(v.size()), rec, 0); });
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
    seqrew(unit);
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
