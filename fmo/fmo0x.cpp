// RUNTYP=FMO0: every fragment computed as a free molecule (capped where it was cut from a larger
// one), with the table of free energies and moments, their sums, and the punched groups a
// pair-analysis run and an energy restart read.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/energy.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/pool.h"
#include "core/rafile.h"
#include "core/records/fmoinf.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "fmo/fmo.h"
#include "fmo/fmo_internal.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// The sparse cube of a zero-body run, in monomer order: the header piece (the whole system's
// grid and atoms under the marker 0) with monomer 1, a lone end line with every other one, each
// followed by the monomer's box under its own marker. The tables are complete on the world master
// whichever group computed each monomer (the punch file is the world master's).
void punch_sparse(int n, std::vector<int32_t>& sbox, std::vector<std::vector<double>>& svals) {
    // The whole system's tables: the same on every process that ran a fragment call.
    const FmoZero& z = FMOZERO;
    int32_t hold[2] = {z.iatfrg.empty() ? 0 : 1, int32_t(z.iatfrg.size())};
    if (PAR.goparr()) pxj_gsumi(2419, hold, 2);
    const int nat = hold[0] > 0 ? hold[1] / hold[0] : 0;
    std::vector<int32_t> head(size_t(3 + n + nat), 0);
    if (!z.iatfrg.empty() && int(z.iatfrg.size()) == nat && int(z.layers.size()) == n) {
        std::copy(z.maxbox.begin(), z.maxbox.end(), head.begin());
        std::copy(z.layers.begin(), z.layers.end(), head.begin() + 3);
        std::copy(z.iatfrg.begin(), z.iatfrg.end(), head.begin() + 3 + n);
    }
    if (PAR.goparr()) {
        pxj_gsumi(2419, head.data(), int64_t(head.size()));
        for (int32_t& v : head) v /= std::max(1, hold[0]);
        pxj_gsumi(2419, sbox.data(), int64_t(sbox.size()));
    }
    std::vector<int64_t> off(size_t(n) + 1, 0);
    for (int i = 0; i < n; ++i) off[size_t(i + 1)] = off[size_t(i)] + box_points(&sbox[size_t(7 * i)]);
    std::vector<double> vals(size_t(off[size_t(n)]), 0.0);
    for (int i = 0; i < n; ++i)
        if (svals[size_t(i)].size() == size_t(off[size_t(i + 1)] - off[size_t(i)]))
            std::copy(svals[size_t(i)].begin(), svals[size_t(i)].end(), vals.begin() + off[size_t(i)]);
    if (PAR.goparr() && !vals.empty()) pxj_gsumf(2416, vals.data(), int64_t(vals.size()));
    // The atoms again from the input (every process reads them).
    double z1 = 0, c1[3] = {0, 0, 0};
    int32_t b1 = 0, natx = 0;
    fmoxyz(Word8(" $FMOXYZ"), 1, natx, &z1, c1, &b1);
    std::vector<double> zan(size_t(std::max(1, int(natx)))), c(3 * zan.size());
    std::vector<int32_t> ibas(zan.size());
    fmoxyz(Word8(" $FMOXYZ"), 0, natx, zan.data(), c.data(), ibas.data());
    if (!master()) return;
    // The writer reads the system's sizes: the whole system's here, not the last capped one.
    const int32_t nfg = FMOINF.nfg, natfmo = FMOINF.natfmo;
    FMOINF.nfg = n;
    FMOINF.natfmo = nat;
    const int32_t* maxbox = head.data();
    const int32_t* layers = head.data() + 3;
    const int32_t* iatfrg = head.data() + 3 + n;
    const int32_t one = 1;
    fwrite(6, "(/,1X,'Punching sparse cube data...')");
    for (int i = 1; i <= n; ++i) {
        const int32_t* b = &sbox[size_t(7 * (i - 1))];
        makescube(0, i, 0, layers, iatfrg, zan.data(), c.data(), nullptr, &one, b, maxbox);
        makescube(1, i, 0, b + 6, iatfrg, zan.data(), c.data(), vals.data() + off[size_t(i - 1)], &one, b, maxbox);
    }
    FMOINF.nfg = nfg;
    FMOINF.natfmo = natfmo;
}

// Runs f with the per-process file flag on: every process keeps its own copy of the file.
template <class F>
void own_copy(F f) {
    const int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    f();
    PAR.dskwrk = keep;
}

// The group data exchange of the free-monomer density file: every process's copy receives the
// records of the monomers other groups computed, from the master of the group that wrote them.
// owner(i) is that group's number plus 1, the same on every process; the scope is the world's.
void exchange_records(int n, const int32_t* owner, const int32_t* nao, const int32_t* mastid, int32_t* dir) {
    double c0 = 0, t0 = 0;
    tsecnd_wall(c0, t0);
    timit(1);
    int64_t words = 0;
    std::vector<double> buf;
    for (int i = 1; i <= n; ++i) {
        if (owner[i - 1] == 0) continue;
        const int root = mastid[owner[i - 1] - 1];
        const int64_t len = fmo_monomer_words(nao[i - 1]);
        buf.assign(size_t(len), 0.0);
        if (PAR.me == root) own_copy([&] { rareads(30, dir, buf.data(), len, 1 + i, 0); });
        pxj_bcast(2420, 'F', buf.data(), len, root);
        if (PAR.me != root) own_copy([&] { rawrites(30, dir, buf.data(), FMOZEROFILE.lrec, len, 1 + i, 0); });
        words += len;
    }
    timit(1);
    double c1 = 0, t1 = 0;
    tsecnd_wall(c1, t1);
    if (master()) fwrite(6, "(1X,'Data exchange of',I11,' words took',F8.1,' s.')", words, t1 - t0);
}

}  // namespace

void fmo0x() {
    // 1.
    if (master()) {
        fwrite(6, "(/,1X,76('='))");
        fwrite(6, "(31X,'Zero-body FMO driver.')");
        fwrite(6, "(17X,'The purpose is to obtain free monomer properties.')");
        fwrite(6, "(1X,'For covalently bonded fragments free monomers ','are obtained by adding capping')");
        fwrite(6, "(10X,'fragments (such as methyl) at the fractioned bonds.')");
        fwrite(6, "(1X,76('='),/)");
    }
    // 2. The input and the atoms.
    fmox(0);
    const int n = FMOINF.nfg;
    // 3. Switches. Whether the run is correlated (RCORSD kept nonzero) is settled by the full
    // reading of the fragment calls; see after the loop.
    const int iemom = std::clamp(int(ELPROP.iemom), 0, 3);
    static const int kMoments[4] = {0, 3, 9, 19};
    const int nmom = kMoments[iemom];
    const bool groups = GPXJ.grprun != 0;
    // The free-monomer density file (MAXAOC, the largest monomer basis): 4N+1 records, the
    // directory and restart block first, monomer i's density at record 1+i, so that a later run
    // restarts its monomers from the free densities (IREST=2).
    const int32_t maxaoc = FMOOPT.maxaoc;
    if (maxaoc < 0) {
        fmo_say("MAXAOC of $FMOPRP must not be negative:", maxaoc);
        abrt();
    }
    // A restarting fragment call would take unit 30 for its orbital conversion.
    if (maxaoc != 0 && FMOOPT.irest == 2) {
        fmo_say("The free-monomer density file (MAXAOC) of a zero-body run cannot be written in a restart (IREST=2).");
        abrt();
    }
    // The file has one density record per monomer and one base for every layer; what a file of
    // several layers holds (which layer's density, in which basis) is not laid down, and a
    // restart reading it would take top-layer densities as layer-1 ones.
    if (maxaoc != 0 && FMOINF.nlayer > 1) {
        fmo_say("The free-monomer density file (MAXAOC) of a zero-body run needs one layer, not NLAYER=",
                int32_t(FMOINF.nlayer));
        abrt();
    }
    const bool file30 = maxaoc != 0 && RUNOPT.exetyp != "CHECK";
    const int nl = std::max<int>(1, FMOINF.nlayer);
    const int n30 = 4 * n + 1;
    const int64_t dl = (int64_t(n30) + nl + 5 - 1) / 2 + 1;
    int64_t lrec = 0;
    if (file30) {
        const int64_t m = maxaoc, l2 = m * (m + 1) / 2;
        const int32_t modorb = FMOOPT.modorb;
        lrec = (modorb & 1) ? m * m : l2;
        if ((modorb & 3) == 3) lrec += l2;
        if (modorb & 2) lrec += m;
        lrec = std::max(lrec, dl);
    }
    const int nproc = std::max<int>(1, GPXJ.npglob);

    // 4. The tables, in one reservation.
    PoolLayout lay;
    const int64_t at_e0 = lay.dbls(4 * int64_t(n));
    const int64_t at_mom = lay.dbls(int64_t(n + 1) * nmom);
    const int64_t at_nam = lay.dbls(n);
    const int64_t at_lay = lay.ints(n);
    const int64_t at_grp = lay.ints(n);
    const int64_t at_nao = lay.ints(n);
    const int64_t at_nat = lay.ints(n);
    const int64_t at_ntr = lay.ints(n);
    const int64_t at_scf = lay.dbls(n);
    const int64_t at_mast = lay.ints(nproc);
    const int64_t at_dir = lay.ints(file30 ? 2 * dl : 0);
    const int64_t at_own = lay.ints(file30 ? n : 0);
    const int64_t words = lay.reserve();
    if (master()) fwrite(6, "(/,1X,'Using',I10,' words of memory.',/)", words);
    double* e0 = FMCOM.x(at_e0);
    double* mom0 = FMCOM.x(at_mom);
    Word8* nam0 = reinterpret_cast<Word8*>(FMCOM.x(at_nam));
    Word8* scf0 = reinterpret_cast<Word8*>(FMCOM.x(at_scf));
    int32_t* lay0 = FMCOM.ix(at_lay);
    int32_t* grp0 = FMCOM.ix(at_grp);
    int32_t* nao0 = FMCOM.ix(at_nao);
    int32_t* nat0 = FMCOM.ix(at_nat);
    int32_t* ntr0 = FMCOM.ix(at_ntr);
    int32_t* mastid = FMCOM.ix(at_mast);
    std::fill_n(e0, 4 * n, 0.0);
    std::fill_n(mom0, (n + 1) * nmom, 0.0);
    // Cleared as numbers: the sums over the processes below add the names as 8-byte reals.
    std::fill_n(FMCOM.x(at_nam), n, 0.0);
    std::fill_n(FMCOM.x(at_scf), n, 0.0);
    for (int32_t* t : {lay0, grp0, nao0, nat0, ntr0}) std::fill_n(t, n, 0);
    std::fill_n(mastid, nproc, 0);
    // 5. The file, its directory written at once as record 1.
    int32_t* dir30 = file30 ? FMCOM.ix(at_dir) : nullptr;
    int32_t* own30 = file30 ? FMCOM.ix(at_own) : nullptr;
    if (file30) {
        std::fill_n(dir30, 2 * dl, 0);
        std::fill_n(own30, n, 0);
        own_copy([&] {
            raopen2(30, dir30, 0, n30, lrec, 1);
            rawrites(30, dir30, reinterpret_cast<const double*>(dir30), lrec, dl, 1, 0);
        });
        FMOZEROFILE = FmoZeroFile{dir30, lrec};
    }
    // Dense cubes: the sum of the free monomers' densities.
    const bool cube = (FMOOPT.modprp & 4) != 0;
    std::vector<double> grid(cube ? size_t(fmo_grid_points()) : 0, 0.0);
    // Sparse cubes: each free monomer's box, its layer and its values, kept by the master of the
    // group that computed it.
    const bool sparse = (FMOOPT.modprp & 8) != 0;
    std::vector<int32_t> sbox(sparse ? size_t(7) * n : 0, 0);  // 6 box indices, then the layer
    std::vector<std::vector<double>> svals(sparse ? size_t(n) : 0);

    // 6. Groups take the fragments one at a time.
    int32_t owner = 0, mine = 1;
    if (groups) {
        gpxj_scope(1);
        gpxj_mastid(mastid);
        gpxjcount(1, owner, mine);
    } else {
        mastid[0] = PAR.master;
    }
    // 7.
    for (int i = 1; i <= n; ++i) {
        if (groups) {
            gpxjcount(0, owner, mine);
            if (mine == 0) continue;
        }
        FMOZERO = FmoZero{};
        fmox(i);
        grp0[i - 1] = GPXJ.mygroup;
        if (!master()) continue;
        if (own30 != nullptr) own30[i - 1] = GPXJ.mygroup + 1;
        const FmoZero& z = FMOZERO;
        for (size_t q = 0; q < z.grid.size() && q < grid.size(); ++q) grid[q] += z.grid[q];
        if (sparse && z.sparse) {
            std::copy(z.box.begin(), z.box.end(), sbox.begin() + 7 * (i - 1));
            sbox[size_t(7 * (i - 1) + 6)] = z.boxlayer;
            svals[size_t(i - 1)] = z.boxvals;
        }
        e0[i - 1] = z.e;
        e0[n + i - 1] = z.eu;
        double* m = mom0 + int64_t(nmom) * (i - 1);
        for (int q = 0; q < nmom; ++q)
            m[q] = q < 3 ? XYZPRP.dm[size_t(q)] : q < 9 ? XYZPRP.qm[size_t(q - 3)] : XYZPRP.om[size_t(q - 9)];
        lay0[i - 1] = z.layer;
        nao0[i - 1] = z.nao;
        nat0[i - 1] = z.nat;
        ntr0[i - 1] = z.ntr;
        nam0[i - 1] = z.name;
        scf0[i - 1] = z.scf;
    }
    // 8. Every entry is set on one process (the master of the group that computed it).
    if (groups) {
        gpxjcount(1, owner, mine);
        gpxj_scope(0);
    }
    if (PAR.goparr()) {
        if (nmom > 0) pxj_gsumf(2419, mom0, int64_t(nmom) * n);
        for (int32_t* t : {lay0, nao0, nat0, ntr0}) pxj_gsumi(2419, t, n);
        pxj_gsumf(2419, FMCOM.x(at_nam), n);
        pxj_gsumf(2419, FMCOM.x(at_scf), n);
        pxj_gsumf(2419, e0, 4 * int64_t(n));
    }
    // The records other groups wrote.
    if (file30 && groups) {
        pxj_gsumi(2419, own30, n);
        exchange_records(n, own30, nao0, mastid, dir30);
    }
    if (sparse) punch_sparse(n, sbox, svals);
    int32_t corr = FMOOPT.rcorsd != 0 ? 1 : 0;
    if (PAR.goparr()) pxj_gsumi(2419, &corr, 1);
    const int ne = corr > 0 ? 2 : 1;

    // 9. The table.
    double sum1 = 0, sum2 = 0;
    double* msum = mom0 + int64_t(nmom) * n;
    if (master()) {
        fwrite(6, "(/,1X,'Zero-body FMO properties.',/,1X,25('='),/)");
        if (ne == 2)
            fwrite(6, "(26X,'Ecorr',11X,'Euncorr',7X,'DX',7X,'DY',7X,'DZ')");
        else if (iemom > 0)
            fwrite(6, "(28X,'E',11X,'DX',7X,'DY',7X,'DZ')");
    }
    for (int i = 1; i <= n; ++i) {
        const double* m = mom0 + int64_t(nmom) * (i - 1);
        if (master()) {
            std::vector<double> row{e0[i - 1]};
            if (ne == 2) row.push_back(e0[n + i - 1]);
            if (ne == 2)
                fwrite(6, "(1X,I4,'(',A8,',L',I1,')',2F17.9,3F9.5)", i, nam0[i - 1], lay0[i - 1], row,
                       std::vector<double>(m, m + std::min(nmom, 3)));
            else
                fwrite(6, "(1X,I4,'(',A8,',L',I1,')',F17.9,3F9.5)", i, nam0[i - 1], lay0[i - 1], row,
                       std::vector<double>(m, m + std::min(nmom, 3)));
            if (iemom > 1) fwrite(6, "(8X,'Q=',6F10.5)", std::vector<double>(m + 3, m + 9));
            if (iemom > 2) {
                fwrite(6, "(8X,'O=',5F10.5)", std::vector<double>(m + 9, m + 14));
                fwrite(6, "(10X,5F10.5)", std::vector<double>(m + 14, m + 19));
            }
        }
        for (int q = 0; q < nmom; ++q) msum[q] += m[q];
        sum1 += e0[i - 1];
        sum2 += e0[n + i - 1];
    }
    if (master()) {
        const char* fmt = "(/,1X,'Total energy of the molecule: E',A6,'(',I1,')=',F19.9)";
        if (ne == 2) {
            fwrite(6, fmt, Word8("  corr"), 0, sum1);
            fwrite(6, fmt, Word8("uncorr"), 0, sum2);
            fwrite(6, fmt, Word8("delta "), 0, sum1 - sum2);
        } else {
            fwrite(6, fmt, Word8("uncorr"), 0, sum1);
        }
        if (iemom > 0)
            fwrite(6, "(1X,'Dipole moment D(xyz),DA(',I1,')=',4F13.7)", 0, msum[0], msum[1], msum[2],
                   std::sqrt(msum[0] * msum[0] + msum[1] * msum[1] + msum[2] * msum[2]));
        if (iemom > 1) {
            fwrite(6, "(1X,'Quadrupole moment Q(XX,YY,ZZ)=',3F12.7)", msum[3], msum[4], msum[5]);
            fwrite(6, "(1X,'                   (XY,XZ,YZ)=',3F12.7)", msum[6], msum[7], msum[8]);
        }
        if (iemom > 2) {
            fwrite(6, "(1X,'Octopole moment O(XXX,XXY,XXZ,XYY)=',4F11.6)", msum[9], msum[10], msum[11], msum[12]);
            fwrite(6, "(1X,'                 (YYY,YYZ,XZZ,YZZ)=',4F11.6)", msum[13], msum[14], msum[15], msum[16]);
            fwrite(6, "(1X,'                         (ZZZ,XYZ)=',2F11.6)", msum[17], msum[18]);
        }
    }
    ENRGYS.w[3] = sum1;
    if (master()) {
        fwrite(6, "(1X)");
        fwrite(7, "(1X,'$fmoprp')");
        fwrite(7, "(1X,'efmo0(1)=')");
        for (int k = 0; k < ne * n; k += 4)
            fwrite(7, "(4F19.10)", std::vector<double>(e0 + k, e0 + std::min(ne * n, k + 4)));
        fwrite(7, "(1X,'$end')");
        // 10. The monomer restart group of a one-layer run: final and SCF energies.
        if (FMOINF.nlayer == 1) {
            fwrite(7, "(A8)", std::string(" $FMOENM"));
            for (int i = 1; i <= n; ++i)
                fwrite(7, "(1X,I5,I2,4F18.10)", i, 1,
                       std::vector<double>{e0[i - 1], e0[n + i - 1], e0[2 * n + i - 1], e0[3 * n + i - 1]});
            fwrite(7, "(A8)", std::string(" $END   "));
        }
    }
    // 11. The restart block after the directory (no basis size check, the monomer stage, the
    // next free record, every layer's densities from record 1), record 1 again, and the file kept.
    if (file30) {
        FMOOPT.laybeg = 1;
        bconvrec(nullptr, nullptr, nullptr, n30, dir30, 0, 30, nullptr, 0);
        own_copy([&] {
            rawrites(30, dir30, reinterpret_cast<const double*>(dir30), lrec, dl, 1, 0);
            raclos(30, "KEEP");
        });
        FMOZEROFILE = FmoZeroFile{};
    }
    // 12. The whole system's atoms again, for the cube of the summed densities.
    if (cube) {
        if (PAR.goparr()) pxj_gsumf(2416, grid.data(), int64_t(grid.size()));
        double z1 = 0, c1[3] = {0, 0, 0};
        int32_t b1 = 0, nat = 0;
        fmoxyz(Word8(" $FMOXYZ"), 1, nat, &z1, c1, &b1);
        std::vector<double> zan(size_t(std::max(1, int(nat)))), c(3 * zan.size());
        std::vector<int32_t> ibas(zan.size());
        fmoxyz(Word8(" $FMOXYZ"), 0, nat, zan.data(), c.data(), ibas.data());
        if (master()) makecube(0, 0, nat, zan.data(), c.data(), grid.data());
    }
    // 13.
    retfm(words);
    timit(1);
}

}  // namespace korvid
