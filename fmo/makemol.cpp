// The n-mer molecule: one, two or three fragments of a layer made the current molecule (atoms
// from the slot table, shells from the basis library), the counterpoise ghost form of a dimer,
// and the integral set-up sized for each n-mer.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/gpxj.h"
#include "core/linalg.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/input.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

[[noreturn]] void too_many_atoms(int n) {
    fmo_fsay("(1X,'KORVID must be recompiled with a larger MXATM',2I7)", n, MXATM);
    abrt();
}

// The 8-character name of an n-mer atom: its element label, blank padded.
Word8 atom_name(int iz) {
    std::string s = iz == 0 ? std::string("X") : element_label(iz);
    s.resize(4, ' ');
    return Word8(s + "    ");
}

void reread_method_inputs() {
    const InputReaders& r = INPUT_READERS;
    if (WFNOPT.mplevl != 0 && r.mp2inp) r.mp2inp();
    if (!(WFNOPT.cctyp == "NONE") && r.ccinp) r.ccinp();
    if (eom_cctyp(WFNOPT.cctyp) && r.eominp) r.eominp(WFNOPT.cctyp);
    if (WFNOPT.scftyp == "MCSCF" && r.mcin) r.mcin();
    if (WFNOPT.cityp == "CIS" && r.cisinp) r.cisinp();
    if (!(WFNOPT.tddft == "NONE") && r.tddinp) r.tddinp();
}

}  // namespace

void addfrg(int n, int i0) {
    const int32_t* iatslt = fmo_i(FMO_IATSLT);
    const int32_t* ianslt = fmo_i(FMO_IANSLT);
    const double* zanslt = fmo_d(FMO_ZANSLT);
    const double* cslt = fmo_d(FMO_CSLT);
    int32_t* iatmol = fmo_i(FMO_IATMOL);
    if (INFOA.nat + n > MXATM) too_many_atoms(INFOA.nat + n);
    for (int s = i0; s < i0 + n; ++s) {
        const int a = ++INFOA.nat;
        INFOA.zan[a] = zanslt[s - 1];
        for (int k = 0; k < 3; ++k) INFOA.c[a][k] = cslt[3 * (s - 1) + k];
        INFOA.ian[a] = ianslt[s - 1];
        iatmol[a - 1] = iatslt[s - 1];
    }
}

void addgho(int n, int i0, int n1, const int32_t* l1, int o1, int n2, const int32_t* l2, int o2) {
    const int32_t* iatslt = fmo_i(FMO_IATSLT);
    const int32_t* ianslt = fmo_i(FMO_IANSLT);
    const double* zanslt = fmo_d(FMO_ZANSLT);
    const double* cslt = fmo_d(FMO_CSLT);
    int32_t* iatmol = fmo_i(FMO_IATMOL);
    for (int s = i0; s < i0 + n; ++s) {
        const int a = iatslt[s - 1];
        int target = 0;
        for (int h = 1; h <= n1 && target == 0; ++h)
            if (l1[h - 1] == a) target = o1 + h;
        for (int h = 1; h <= n2 && target == 0; ++h)
            if (l2[h - 1] == a) target = o2 + h;
        if (target != 0) {
            INFOA.zan[target] += zanslt[s - 1];
            continue;
        }
        if (INFOA.nat + 1 > MXATM) too_many_atoms(INFOA.nat + 1);
        const int t = ++INFOA.nat;
        INFOA.zan[t] = zanslt[s - 1];
        for (int k = 0; k < 3; ++k) INFOA.c[t][k] = cslt[3 * (s - 1) + k];
        INFOA.ian[t] = ianslt[s - 1];
        iatmol[t - 1] = a;
    }
}

void makemol(int ifg, int jfg, int kfg, int ilay, int nobas, int nat0, int nsh0, int ng0, int ne0, int ich0, int mul0,
             int ifull) {
    const Word8& exe = RUNOPT.exetyp;
    const bool dbg = master() && (exe == "DEBUG" || exe == "DBGFMO" || exe == "MAKMOL");
    const bool mapsw = (FMOOPT.modprp & 1) && ifull != 0;
    const int32_t* latfrg = fmo_i(FMO_LATFRG);
    const int32_t* lexfrg = fmo_i(FMO_LEXFRG);
    const int32_t* natfrg = fmo_i(FMO_NATFRG);
    const int32_t* nowfrg = fmo_i(FMO_NOWFRG);
    const int32_t* iatslt = fmo_i(FMO_IATSLT);
    const int32_t* ibsfmo = fmo_i(FMO_IBSFMO);
    const int32_t* lbslib = fmo_i(FMO_LBSLIB);
    const int32_t* nshlib = fmo_i(FMO_NSHLIB);
    const int32_t* nprlib = fmo_i(FMO_NPRLIB);
    const int32_t* icharg = fmo_i(FMO_ICHARG);
    const int32_t* mult = fmo_i(FMO_MULT);
    int32_t* iatmol = fmo_i(FMO_IATMOL);

    // 2. Own atoms.
    INFOA.nat = nat0;
    addfrg(jfg == 0 ? natfrg[ifg - 1] : nowfrg[ifg - 1], latfrg[ifg - 1]);
    if (jfg != 0) addfrg(nowfrg[jfg - 1], latfrg[jfg - 1]);
    if (kfg != 0) addfrg(nowfrg[kfg - 1], latfrg[kfg - 1]);

    // 3. Extra atoms whose partner is inside the n-mer restore that atom's charge; the others stay.
    if (jfg != 0 && FMOINF.nbdfmo != 0) {
        const int ni = nowfrg[ifg - 1], nj = nowfrg[jfg - 1], nk = kfg != 0 ? nowfrg[kfg - 1] : 0;
        auto own = [&](int f) { return iatslt + (latfrg[f - 1] - 1); };
        auto extra = [&](int f) { return natfrg[f - 1] - nowfrg[f - 1]; };
        const int32_t* none = nullptr;
        addgho(extra(ifg), lexfrg[ifg - 1], nj, own(jfg), nat0 + ni, nk, kfg ? own(kfg) : none, nat0 + ni + nj);
        addgho(extra(jfg), lexfrg[jfg - 1], ni, own(ifg), nat0, nk, kfg ? own(kfg) : none, nat0 + ni + nj);
        if (kfg != 0) addgho(extra(kfg), lexfrg[kfg - 1], ni, own(ifg), nat0, nj, own(jfg), nat0 + ni);
    }

    // 4.
    if (dbg)
        for (int a = 1; a <= INFOA.nat; ++a)
            fwrite(6, "(F10.5,3F12.5)", INFOA.zan[a], INFOA.c[a][0], INFOA.c[a][1], INFOA.c[a][2]);

    // 5. Atoms and shells from the library.
    int ne = ne0, nsh = nsh0, ng = ng0;
    int32_t* iaomol = mapsw ? fmo_i(FMO_IAOMOL) : nullptr;
    const int32_t* laofmo = mapsw ? fmo_i(FMO_LAOFMO) : nullptr;
    for (int a = nat0 + 1; a <= INFOA.nat; ++a) {
        const int iz = INFOA.ian[a];
        const int ibas = ibsfmo[iatmol[a - 1] - 1];
        const int64_t at = (iz >= 1 && iz <= NELEM && ibas >= 1 && ibas <= FMODIM.nfmobs) ? libidx(iz, ibas, ilay) : -1;
        const int first = at >= 0 ? lbslib[at] : 0;
        if (first == 0) {
            fmo_fsay("(1X,'Basis set not found for iz=',I4,', ibas=',I3,', iat=',I6,', ifg=',I5,', ilay=',I2,'.')", iz,
                     ibas, a, ifg, ilay);
            abrt();
        }
        const int ns = nshlib[at], np = nprlib[at];
        if (nsh + ns > MXSH) {
            fmo_say("Increase MXSH", nsh + ns, MXSH);
            abrt();
        }
        if (ng + np > MXGTOT) {
            fmo_say("Increase MXGTOT", ng + np, MXGTOT);
            abrt();
        }
        if (nobas == 0) {
            const int p0 = FMOSHL.kstart[first];
            for (int p = 0; p < np; ++p) {
                const int src = p0 + p, dst = ng + 1 + p;
                NSHEL.ex[dst] = FMOSHL.ex[src];
                NSHEL.cs[dst] = FMOSHL.cs[src], NSHEL.cp[dst] = FMOSHL.cp[src], NSHEL.cd[dst] = FMOSHL.cd[src];
                NSHEL.cf[dst] = FMOSHL.cf[src], NSHEL.cg[dst] = FMOSHL.cg[src];
            }
        }
        ng += np;
        int bf = mapsw ? laofmo[iatmol[a - 1] - 1] : 0;
        for (int h = first; h < first + ns; ++h) {
            const int s = ++nsh;
            NSHEL.katom[s] = a;
            NSHEL.ktype[s] = FMOSHL.ktype[h];
            NSHEL.kng[s] = FMOSHL.kng[h];
            NSHEL.kmin[s] = FMOSHL.kmin[h];
            NSHEL.kmax[s] = FMOSHL.kmax[h];
            if (s == 1) {
                NSHEL.kstart[s] = 1;
                NSHEL.kloc[s] = 1;
            } else {
                NSHEL.kstart[s] = NSHEL.kstart[s - 1] + NSHEL.kng[s - 1];
                NSHEL.kloc[s] = NSHEL.kloc[s - 1] + NSHEL.kmax[s - 1] - NSHEL.kmin[s - 1] + 1;
            }
            if (mapsw)
                for (int c = NSHEL.kmin[s]; c <= NSHEL.kmax[s]; ++c) iaomol[NSHEL.kloc[s] + (c - NSHEL.kmin[s]) - 1] = bf++;
        }
        RUNLAB.anam[a] = atom_name(iz);
        RUNLAB.bnam[a] = Word8("");
        ne += int(INFOA.zan[a] + 0.5);
    }

    // 6.
    NSHEL.nshell = nsh;
    INFOA.num = INFOA.nqmt = nsh > 0 ? NSHEL.kloc[nsh] + NSHEL.kmax[nsh] - NSHEL.kmin[nsh] : 0;

    // 7. Charge and multiplicity: at most one fragment may be open-shell.
    const bool rhf = WFNOPT.scftyp == "RHF";
    int ich = ich0 + icharg[ifg - 1];
    int mul = 1;
    auto bad_mult = [&](const char* label, int m1, int m2, int f3) {
        if (f3 == 0)
            fmo_fsay("(1X,'Check multiplicities, at most one nonsinglet allowed:',A3,1X,2I2,2I4)", label, m1, m2, ifg,
                     jfg);
        else
            fmo_fsay("(1X,'Check multiplicities, at most one nonsinglet allowed:',A3,1X,2I2,3I4)", label, m1, m2, ifg,
                     jfg, kfg);
        abrt();
    };
    if (!rhf) {
        mul = mult[ifg - 1];
        if (mul0 != 0) {
            if (mul != 1 && mul0 != 1) bad_mult("ESP", mul, mul0, 0);
            mul = std::max(mul, mul0);
        }
    }
    if (jfg != 0) {
        ich += icharg[jfg - 1];
        if (!rhf) {
            if (mul != 1 && mult[jfg - 1] != 1) bad_mult("dim", mul, mult[jfg - 1], 0);
            mul = std::max(mul, mult[jfg - 1]);
        }
    }
    if (kfg != 0) {
        ich += icharg[kfg - 1];
        if (!rhf) {
            if (mul != 1 && mult[kfg - 1] != 1) bad_mult("tri", mul, mult[kfg - 1], kfg);
            mul = std::max(mul, mult[kfg - 1]);
        }
    }
    INFOA.ich = ich;
    INFOA.mul = mul;

    // 8.
    FMORUN.nprim = ng;
    ne -= ich;
    INFOA.ne = ne;
    INFOA.na = (ne + mul - 1) / 2;
    INFOA.nb = (ne - mul + 1) / 2;
    if (INFOA.na + INFOA.nb != ne) {
        fmo_fsay("(1X,'Fragment',I6,':',I6,' electrons, charge',I3,', multiplicity',I3,' - impossible!')", ifg, ne, ich,
                 mul);
        abrt();
    }
    if (mul > ne + 1 || mul < 0 || (ne + mul) % 2 == 0) {
        fmo_fsay("(1X,'Impossible spin multiplicity',I3,' with',I6,' electrons for fragment',I6)", mul, ne, ifg);
        abrt();
    }

    // 9, 10.
    setlab(1, nullptr);
    if (nobas == 0 && ((FMORUN.ifrun == 0 && FMORUN.istepf != 6) ||
                       (FMORUN.ifrun != 0 && FMORUN.istepf == 1 && FMOOPT.nbsse == 3)))
        reread_method_inputs();

    // 11.
    ENRGYS.w[1] = nuclear_repulsion(INFOA.nat, &INFOA.zan[1], &INFOA.c[1]);
    if (nobas == 0) mod2ei();

    // 12.
    if (dbg && nobas == 0) {
        const Word8* names = fmo_w(FMO_FRGNAM);
        if (jfg == 0)
            fwrite(6, "(1X,'Monomer fragment ',A8,'(',I3,') is done by the group',I3)", names[ifg - 1], ifg,
                   GPXJ.mygroup);
        else if (kfg == 0)
            fwrite(6, "(1X,'Dimer fragment ',2A9,'(',2I3,') is done by the group',I3)", names[ifg - 1],
                   names[jfg - 1], ifg, jfg, GPXJ.mygroup);
        else
            fwrite(6, "(1X,'Trimer fragment ',3A9,'(',3I3,') is done by the group',I3)", names[ifg - 1],
                   names[jfg - 1], names[kfg - 1], ifg, jfg, kfg, GPXJ.mygroup);
        fwrite(6,
               "(1X,'TOTAL NUMBER OF BASIS SET SHELLS             =',I5,/,1X,'NUMBER OF CARTESIAN GAUSSIAN BASIS "
               "FUNCTIONS =',I5,/,1X,'NUMBER OF ELECTRONS                          =',I5,/,1X,'CHARGE OF MOLECULE      "
               "                     =',I5,/,1X,'SPIN MULTIPLICITY                            =',I5,/,1X,'NUMBER OF "
               "OCCUPIED ORBITALS (ALPHA)          =',I5,/,1X,'NUMBER OF OCCUPIED ORBITALS (BETA )          =',I5,/,1X,"
               "'TOTAL NUMBER OF ATOMS                        =',I5,/,1X,'THE NUCLEAR REPULSION ENERGY IS',F20.10)",
               NSHEL.nshell, INFOA.num, INFOA.ne, INFOA.ich, INFOA.mul, INFOA.na, INFOA.nb, INFOA.nat, ENRGYS.w[1]);
        intr();
    }

    // 13. The symmetry set-up of the finished molecule.
    if (ifull != 0) {
        if (RESTAR.irest >= 2) RESTAR.irest = 0;
        const bool mcscf = WFNOPT.scftyp == "MCSCF";
        if (!(FMOINF.nbdfmo == 0 && CTLOPT.ispher < 0 && !mcscf && FMOLAT.maxklm == 0)) spdtr();
        if (mcscf)
            CTLOPT.noso = 0;
        else if (CTLOPT.ispher < 0)
            CTLOPT.noso = 1;
        if (CTLOPT.ispher >= 0 || mcscf) symorb();
    }
}

void makesbs(int mode, int ifg, double* zsave, int32_t& nesave) {
    const int32_t* iatmol = fmo_i(FMO_IATMOL);
    const int32_t* indat = fmo_i(FMO_INDAT);
    if (mode == 1) {
        for (int a = 1; a <= INFOA.nat; ++a) zsave[a - 1] = INFOA.zan[a];
        nesave = INFOA.ne;
    } else {
        for (int a = 1; a <= INFOA.nat; ++a) INFOA.zan[a] = zsave[a - 1];
        INFOA.ne = nesave;
    }
    for (int a = 1; a <= INFOA.nat; ++a) {
        if (indat[iatmol[a - 1] - 1] == ifg) continue;
        INFOA.ne -= int(INFOA.zan[a] + 0.5);
        INFOA.zan[a] = 0;
    }
    INFOA.na = (INFOA.ne + INFOA.mul - 1) / 2;
    INFOA.nb = (INFOA.ne - INFOA.mul + 1) / 2;
    reread_method_inputs();
}

void moldim(int32_t* molfrg) {
    const int n = FMOINF.nfg;
    std::vector<int32_t> flag(size_t(n), 0);
    if (molfrg[0] == 0) {
        std::fill(flag.begin(), flag.end(), -1);
    } else {
        for (int i = 0; i < n; ++i)
            if (molfrg[i] >= 1 && molfrg[i] <= n) flag[size_t(molfrg[i] - 1)] = 1;
    }
    std::copy(flag.begin(), flag.end(), molfrg);
}

void mod2ei() {
    const int need = INFOA.num > (PKFIL.pk != 0 ? 361 : 255) ? 2 : 1;
    // The integral writers take the label size from PCKLAB, the readers of the SCF from the file
    // links: both follow the n-mer.
    PCKLAB.labsiz = need;
    FILELINKS.labsiz = need;
    if (FMOKEY.labsiz0 < need) {
        if (PAR.maswrk) {
            fwrite(6, "(1X)");
            fwrite(6, "(1X,'LABSIZ needs to be',I2,' whereas it is set in $INTGRL to',I2)", need, FMOKEY.labsiz0);
        }
        abrt();
    }
    if (FMOKEY.nintic0 == 0) return;
    int64_t cap = FMOKEY.nintic0;
    if (need < FMOKEY.labsiz0) cap = (INTFIL.nintmx + 4 * cap) / 3;
    if (INT2IC.values == nullptr) abrt();
    INT2IC.nintic = cap;
    INT2IC.labofs = need == 1 ? cap : 2 * cap;
    INT2IC.labels = reinterpret_cast<int32_t*>(INT2IC.values + INTFIL.nintmx + cap);
}

void convorb(int ifg, int l1s, int square, const double* src, int32_t& l1t, double* dst, const int32_t* pairs,
             const int32_t* map) {
    const int32_t* iatmol = fmo_i(FMO_IATMOL);
    const int32_t* ibsfmo = fmo_i(FMO_IBSFMO);
    // The library atom of every atom of the molecule, and the function ranges of source and target.
    std::vector<int> lib(size_t(INFOA.nat) + 1), mapoff(size_t(FMOSHL.nat) + 2, 0);
    for (int i = 1; i <= FMOSHL.nat; ++i) mapoff[size_t(i + 1)] = mapoff[size_t(i)] + pairs[2 * (i - 1) + 1];
    int s = 0;
    l1t = 0;
    for (int a = 1; a <= INFOA.nat; ++a) {
        const int z = INFOA.ian[a], b = ibsfmo[iatmol[a - 1] - 1];
        int found = 0;
        for (int i = 1; i <= FMOSHL.nat && found == 0; ++i)
            if (int(std::lround(FMOSHL.zan[i])) == z && FMOSHL.icode[i] / 100 == b) found = i;
        if (found == 0) abrt();
        lib[size_t(a)] = found;
        s += pairs[2 * (found - 1)];
        l1t += pairs[2 * (found - 1) + 1];
    }
    if (PAR.maswrk) {
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'Converting ifg=',I4,' L1=',I4,' to L1=',I4)", ifg, l1s, l1t);
    }
    if (s != l1s) {
        fmo_say("Wrong maps in convorb", l1s, s);
        abrt();
    }
    // The source function of each target function (0: none), in atom order.
    std::vector<int> from(size_t(l1t) + 1, 0);
    int t = 0, so = 0;
    for (int a = 1; a <= INFOA.nat; ++a) {
        const int i = lib[size_t(a)];
        const int nt = pairs[2 * (i - 1) + 1];
        for (int j = 1; j <= nt; ++j) {
            const int m = map[mapoff[size_t(i)] + j - 1];
            from[size_t(++t)] = m > 0 ? so + m : 0;
        }
        so += pairs[2 * (i - 1)];
    }
    const int64_t lt = l1t;
    if (square) {
        std::fill(dst, dst + lt * lt, 0.0);
        const double* sq = src + int64_t(l1s) * (l1s + 1) / 2;
        for (int tt = 1; tt <= l1t; ++tt) {
            if (from[size_t(tt)] == 0) continue;
            for (int u = 1; u <= l1t; ++u) {
                if (from[size_t(u)] == 0 || from[size_t(u)] > l1t) continue;
                dst[(tt - 1) + lt * (from[size_t(u)] - 1)] = sq[(from[size_t(tt)] - 1) + int64_t(l1s) * (from[size_t(u)] - 1)];
            }
        }
    } else {
        std::fill(dst, dst + lt * (lt + 1) / 2, 0.0);
        for (int tt = 1; tt <= l1t; ++tt) {
            if (from[size_t(tt)] == 0) continue;
            for (int u = 1; u <= tt; ++u) {
                if (from[size_t(u)] == 0) continue;
                const int p = std::max(from[size_t(tt)], from[size_t(u)]), q = std::min(from[size_t(tt)], from[size_t(u)]);
                dst[int64_t(tt) * (tt - 1) / 2 + u - 1] = src[int64_t(p) * (p - 1) / 2 + q - 1];
            }
        }
    }
}

int mapcheck(const int32_t* map, int n, int m) {
    std::vector<int> hit(size_t(n) + 1, 0);
    for (int i = 0; i < m; ++i) {
        if (map[i] < 0 || map[i] > n) return -1;
        if (map[i] > 0) ++hit[size_t(map[i])];
    }
    for (int p = 1; p <= n; ++p)
        if (hit[size_t(p)] != 1) return p;
    return 0;
}

}  // namespace korvid
