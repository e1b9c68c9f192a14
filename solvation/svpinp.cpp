// The $SVP input group: defaults, the keyword read, the single-process check, the echo, the legal
// values and their combinations, lengths given in angstrom, the surface size and the cavity groups.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/nameio.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

// The master process prints the text, but abrt is reached by any process that gets here. Callers
// have no return after this call, so they rely on abrt ending the run.
void refuse(const char* text) {
    if (PAR.maswrk) lwrite(IOFILE.iw, text);
    abrt();
}

}  // namespace

// The order matters: the echo comes before the legality test so that bad values appear in the
// output, and the lengths are converted only after that, so they are echoed as typed. The point
// count is tested before the surface arrays are touched.
void svpinp() {
    Svptgr& t = SVPTGR;
    Svpflt& f = SVPFLT;
    Svpcav& cv = SVPCAV;
    // The groups are rebuilt before the read, so a keyword missing from the input keeps its
    // default and nothing survives from an earlier call.
    t = Svptgr{};
    f = Svpflt{};
    cv = Svpcav{};
    SVPOPT.isvp = 0;
    double rotthe = 0, rotphi = 0, rotchi = 0, tranx = 0, trany = 0, tranz = 0;
    // The three tables run in parallel: entry n of names, types and vars describes one keyword. A
    // new keyword needs an entry at the same place in all three, and the length 47 changed in each
    // table and in the nameio call.
    static const Word8 names[47] = {"MTHSVP", "IQORP",  "IOPPRD", "NSTAGE", "IRENRM", "ISHAPE", "RHOISO", "TOLCAV",
                                    "ITRCAV", "NDRCAV", "ICVICK", "RSTART", "RSPACE", "RADSPH", "RADSLV", "TOLCHG",
                                    "IFRQUP", "IRDRF",  "DIELST", "DIELOP", "INTCAV", "NPTLEB", "NPTTHE", "NPTPHI",
                                    "IROTGR", "ROTTHE", "ROTPHI", "ROTCHI", "ITRNGR", "TRANX",  "TRANY",  "TRANZ",
                                    "IONSTR", "ZIONP",  "ZIONM",  "TKELVN", "ICRD",   "LINEQ",  "CVGLIN", "CSDIAG",
                                    "IPNRF",  "IPRRF",  "IPNDN",  "IPRDN",  "IEX",    "IFPNCH", "NVLPL"};
    static const int32_t types[47] = {1, 1, 1, 1, 1, 1, 3, 3, 1, 1, 1, 3, 3, 3, 3, 3, 1, 1, 3, 3, 1, 1, 1, 1,
                                      1, 3, 3, 3, 1, 3, 3, 3, 1, 3, 3, 3, 1, 1, 3, 3, 1, 1, 1, 1, 1, 1, 1};
    // The void pointers drop the type, so the compiler cannot catch a mismatch: code 1 must stand
    // beside an integer variable and code 3 beside a double.
    void* const vars[47] = {&t.mthsvp, &t.iqorp,  &t.iopprd, &t.nstage, &t.irenrm, &t.ishape,  &f.rhoiso, &f.tolcav,
                            &t.itrcav, &t.ndrcav, &t.icvick, &f.rstart, &f.rspace, &f.radsph,  &f.radslv, &f.tolchg,
                            &t.ifrqup, &t.irdrf,  &f.dielst, &f.dielop, &t.intcav, &t.nptleb,  &t.nptthe, &t.nptphi,
                            &t.irotgr, &rotthe,   &rotphi,   &rotchi,   &t.itrngr, &tranx,     &trany,    &tranz,
                            &t.ionstr, &f.zionp,  &f.zionm,  &f.tkelvn, &t.icrd,   &t.lineq,   &f.cvglin, &f.csdiag,
                            &t.ipnrf,  &t.iprrf,  &t.ipndn,  &t.iprdn,  &t.iex,    &cv.ifpnch, &t.nvlpl};
    const int status = nameio(IOFILE.ir, Word8("SVP"), 47, names, types, vars);
    // Status 1 leaves with isvp still 0 and the groups at their defaults; isvp becomes 1 only past
    // this point.
    if (status == 1) return;
    SVPOPT.isvp = 1;
    const int iw = IOFILE.iw;
    if (status == 2) refuse("ERROR READING $SVP INPUT, CHECK ABOVE");
    if (PAR.nproc > 1) refuse("SORRY, SVP MODEL DOES NOT RUN IN PARALLEL YET.");
    const bool m = PAR.maswrk != 0;
    if (m) fwrite(iw, "(/,10X,13('-'),/,10X,'-SVP- SOLVENT',/,10X,13('-'))");
    // IEX 0 gives the short list and IEX 1 the full one. Another value prints neither list and is
    // refused by the legality test below.
    if (m && t.iex == 0) {
        fwrite(iw,
               "(/,1X,'----- INPUT GROUP $SVP -----',/,' NVLPL =',I4,' ISHAPE=',I4,' ITRCAV=',I4,' NDRCAV=',I4,/,' "
               "INTCAV=',I4,' NPTLEB=',I4,' NPTTHE=',I4,' NPTPHI=',I4,/,' ITRNGR=',I4,' IROTGR=',I4,' IOPPRD=',I4,/,"
               "' LINEQ =',I4,' IRDRF =',I4,' IPNRF =',I4)",
               t.nvlpl, t.ishape, t.itrcav, t.ndrcav, t.intcav, t.nptleb, t.nptthe, t.nptphi, t.itrngr, t.irotgr,
               t.iopprd, t.lineq, t.irdrf, t.ipnrf);
        fwrite(iw,
               "(' RHOISO=',F12.6,' TOLCAV=',D12.4,' RADSPH=',F12.6,' TOLCHG=',D12.4,/,' DIELST=',F12.6,' "
               "CVGLIN=',D12.4,' CSDIAG=',F12.6,/,' ROTTHE=',F12.6,' ROTPHI=',F12.6,' ROTCHI=',F12.6,/,' TRANX "
               "=',F12.6,' TRANY =',F12.6,' TRANZ =',F12.6,/)",
               f.rhoiso, f.tolcav, f.radsph, f.tolchg, f.dielst, f.cvglin, f.csdiag, rotthe, rotphi, rotchi, tranx,
               trany, tranz);
    } else if (m && t.iex == 1) {
        fwrite(iw,
               "(/,1X,'----- INPUT GROUP $SVP -----',/,' NVLPL =',I4,' MTHSVP=',I4,' IQORP =',I4,' IOPPRD=',I4,/,' "
               "NSTAGE=',I4,' IRENRM=',I4,' ISHAPE=',I4,' ITRCAV=',I4,/,' NDRCAV=',I4,' ICVICK=',I4,' IFRQUP=',I4,' "
               "IRDRF =',I4,/,' INTCAV=',I4,' NPTLEB=',I4,' NPTTHE=',I4,' NPTPHI=',I4,/,' IROTGR=',I4,' "
               "ITRNGR=',I4,' IONSTR=',I4,' ICRD  =',I4,/,' LINEQ =',I4,' IPNRF =',I4,' IPRRF =',I4,' IPNDN "
               "=',I4,/,' IPRDN =',I4,' IFPNCH=',I4,' IEX   =',I4)",
               t.nvlpl, t.mthsvp, t.iqorp, t.iopprd, t.nstage, t.irenrm, t.ishape, t.itrcav, t.ndrcav, t.icvick,
               t.ifrqup, t.irdrf, t.intcav, t.nptleb, t.nptthe, t.nptphi, t.irotgr, t.itrngr, t.ionstr, t.icrd, t.lineq,
               t.ipnrf, t.iprrf, t.ipndn, t.iprdn, cv.ifpnch, t.iex);
        fwrite(iw,
               "(' RHOISO=',F12.6,' TOLCAV=',D12.4,' RSTART=',F12.6,/,' RSPACE=',F12.6,' RADSPH=',F12.6,' "
               "TOLCHG=',D12.4,/,' RADSLV=',F12.6,' DIELST=',F12.6,' DIELOP=',F12.6,/,' ROTTHE=',F12.6,' "
               "ROTPHI=',F12.6,' ROTCHI=',F12.6,/,' TRANX =',F12.6,' TRANY =',F12.6,' TRANZ =',F12.6,/,' "
               "CVGLIN=',D12.4,' CSDIAG=',F12.6,/,' ZIONP =',F12.6,' ZIONM =',F12.6,' TKELVN=',F12.6)",
               f.rhoiso, f.tolcav, f.rstart, f.rspace, f.radsph, f.tolchg, f.radslv, f.dielst, f.dielop, rotthe, rotphi,
               rotchi, tranx, trany, tranz, f.cvglin, f.csdiag, f.zionp, f.zionm, f.tkelvn);
    }
    // Both bounds are inclusive.
    auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    // RSPACE and RADSPH need only be nonzero, because a negative length is a legal way to give
    // angstrom. ITRCAV 0 passes here, although svpiso stops on an iteration limit below 1.
    const bool legal = in(t.nvlpl, 0, 25) && in(t.mthsvp, 0, 3) && in(t.iqorp, 0, 2) && in(t.iopprd, 0, 3) &&
                       in(t.nstage, 0, 2) && in(t.irenrm, 0, 1) && in(t.ishape, 0, 3) && f.rhoiso > 0 &&
                       t.itrcav >= 0 && in(t.ndrcav, 0, 2) && in(t.icvick, 0, 2) && f.rspace != 0 && f.tolcav > 0 &&
                       f.radsph != 0 && in(t.ifrqup, 0, 4) && in(t.irdrf, 0, 2) && f.dielst >= 1 && f.dielop >= 1 &&
                       in(t.intcav, 0, 1) && t.nptleb > 0 && t.nptthe > 0 && t.nptphi > 0 && in(t.irotgr, 0, 3) &&
                       in(t.itrngr, 0, 6) && in(t.ionstr, 0, 2) && f.tkelvn > 0 && f.zionp >= 0 && f.zionm >= 0 &&
                       in(t.icrd, 0, 1) && in(t.lineq, 0, 2) && f.cvglin > 0 && f.csdiag >= 0 && in(t.ipnrf, 0, 2) &&
                       in(t.iprrf, -2, 2) && in(t.iprdn, -2, 2) && in(t.iex, 0, 1);
    if (!legal) refuse(" ILLEGAL VALUE REQUESTED FOR SOME SVP PARAMETER");
    if (t.nvlpl > 0 && t.mthsvp != 0) refuse(" NVLPL.GT.0 IS INCONSISTENT WITH MTHSVP.NE.0");
    if (t.nvlpl > 0 && t.iqorp != 0) refuse(" NVLPL.GT.0 IS INCONSISTENT WITH IQORP.NE.0");
    // The test works in one direction: IROTGR 1 demands ITRNGR 1, while ITRNGR 1 is still accepted
    // with IROTGR 0 or 3. The next line does the same for 2.
    if (t.irotgr == 1 && t.itrngr != 1) refuse(" IROTGR.EQ.1 IS INCONSISTENT WITH ITRNGR.NE.1");
    if (t.irotgr == 2 && t.itrngr != 2) refuse(" IROTGR.EQ.2 IS INCONSISTENT WITH ITRNGR.NE.2");
    // A negative length is in angstrom and becomes a positive one in bohr: -1.4 turns into 1.4 *
    // 1.88973 = 2.6456. Zero and positive values are taken as bohr already and stay as they are.
    for (double* len : {&f.rstart, &f.rspace, &f.radsph, &f.radslv})
        if (*len < 0) *len = std::fabs(*len) * 1.8897259877218677;
    f.rotthe = rotthe;
    f.rotphi = rotphi;
    f.rotchi = rotchi;
    f.tranx = tranx;
    f.trany = trany;
    f.tranz = tranz;
    Svppar& s = SVPPAR;
    // The surface has one point per grid direction: NPTLEB of them, or the product grid, where
    // NPTTHE 20 and NPTPHI 30 give 600.
    s.ncav = t.intcav == 0 ? t.nptleb : t.nptthe * t.nptphi;
    SVPPRP.qpen = 0;
    SVPPRP.unused[0] = SVPPRP.unused[1] = SVPPRP.unused[2] = 0;
    SVPPRP.qvol = 0;
    // These calls precede the size test, so the test also covers a point count that they change.
    if (t.ishape == 2) svp_cavinp();
    if (t.ishape == 3) svp_cav_rd();
    // The bound must hold before the loop below writes q and p up to ncav.
    if (s.ncav < 1 || s.ncav > MXSVP) {
        if (PAR.maswrk) lwrite(iw, " ILLEGAL NUMBER OF SURFACE POINTS REQUESTED", s.ncav);
        abrt();
    }
    s.iqp = t.iqorp;
    for (int32_t i = 0; i < s.ncav; ++i) s.q[i] = s.p[i] = 0;
    // A surface read back goes into its own group, SVPPR0. A different point count or charge kind
    // is noted in the output but does not stop the run.
    if (t.irdrf > 0) {
        Svppar& r = SVPPR0;
        svpirf(r.iqp, r.ncav, r.cavc.data(), r.q.data(), r.cavw.data(), r.cavn.data(), r.p.data(), r.nvl);
        if (PAR.maswrk && r.ncav != s.ncav) lwrite(iw, "NOTE THAT $SVPIRF NCAV0 .NE. $SVP NCAV");
        if (PAR.maswrk && r.iqp != s.iqp) lwrite(iw, "NOTE THAT $SVPIRF IQP0  .NE. $SVP IQP");
        double area = 0;
        // The sum ends at the smaller count: with 974 points here and 1202 read back, the first
        // 974 weights are added.
        for (int32_t i = 0; i < std::min(s.ncav, r.ncav); ++i) area += r.cavw[size_t(i)];
        SVPPRP.area = area;
    }
}

}  // namespace korvid
