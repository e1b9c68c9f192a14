// Where the fragment terms enter the rest of the program: the input phase, the one-electron
// Hamiltonian and the nuclear energy.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/efpfmo.h"
#include "core/records/fmoinf.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "derivatives/efp_hook.h"
#include "efp/efp.h"
#include "efp/efp2.h"
#include "efp/efpfmo.h"
#include "efp/md.h"
#include "efp/off_forms.h"
#include "efp/trunc.h"
#include "input/input.h"
#include "input/off_forms.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "integrals/off_forms.h"
#include "integrals/relativistic.h"
#include "scf/efp_hook.h"
#include "scf/mofrz.h"
#include "scf/off_forms.h"

namespace korvid {

namespace {

// An FMO run repeats each monomer's SCF on the same atoms and basis in every charge cycle, with
// the fragments fixed during a layer: the fragment operator and the field integrals of the
// polarisable points are kept per molecule and replayed (the same additions to records 11 and
// 89, so the same numbers). Cleared at the start of every layer.
struct OperatorEntry {
    std::vector<double> key;
    std::vector<double> mult;   // what the multipoles added: record 89 after them
    std::vector<double> rep;    // the repulsive potential; empty without one
    std::vector<double> field;  // this process's field integrals, when polint kept them
    bool has_field = false;
    // With the field integrals: the monomer and its shells, for the pairs that contain it.
    int32_t frag = 0;
    int64_t l2 = 0;
    std::vector<std::vector<double>> shells;
    std::vector<int32_t> kloc, kmin;
};
std::vector<OperatorEntry> op_cache;
int64_t op_cache_words = 0;
// Counted from the whole run's sizes, the same on every process, so that all take the same
// branch (the builds hold global sums).
constexpr int64_t kOpCacheWords = int64_t(32) << 20;

std::vector<double> operator_key(int64_t l2) {
    std::vector<double> k;
    const int nat = INFOA.nat, nsh = NSHEL.nshell;
    k.push_back(double(nat));
    k.push_back(double(l2));
    k.push_back(double(nsh));
    for (int a = 1; a <= nat; ++a) {
        k.push_back(INFOA.zan[a]);
        for (int c = 0; c < 3; ++c) k.push_back(INFOA.c[a][c]);
    }
    int nprim = 0;
    for (int s = 1; s <= nsh; ++s) {
        for (int32_t v : {NSHEL.kstart[s], NSHEL.katom[s], NSHEL.ktype[s], NSHEL.kng[s], NSHEL.kloc[s], NSHEL.kmin[s],
                          NSHEL.kmax[s]})
            k.push_back(double(v));
        nprim = std::max(nprim, NSHEL.kstart[s] + NSHEL.kng[s] - 1);
    }
    for (int p = 1; p <= nprim; ++p)
        for (double v : {NSHEL.ex[p], NSHEL.cs[p], NSHEL.cp[p], NSHEL.cd[p], NSHEL.cf[p], NSHEL.cg[p], NSHEL.ch[p],
                         NSHEL.ci[p]})
            k.push_back(v);
    // The fragments stay put during a layer; their points ride along all the same.
    const int npol = FRGINF.total_pol_pts, nmul = FRGINF.total_mult_pts;
    k.push_back(double(npol));
    for (int i = 1; i <= npol; ++i)
        for (int c = 0; c < 3; ++c) k.push_back(EFPPAR.pol_xyz[i][c]);
    k.push_back(double(nmul));
    for (int i = 1; i <= nmul; ++i)
        for (int c = 0; c < 3; ++c) k.push_back(EFMULT.mult_xyz[i][c]);
    return k;
}

// A shell as the field integrals see it: its centre, type, components and primitives.
std::vector<double> shell_signature(int s) {
    const std::array<double, 3>& c = INFOA.c[NSHEL.katom[s]];
    std::vector<double> v = {c[0], c[1], c[2], double(NSHEL.ktype[s]), double(NSHEL.kmin[s]), double(NSHEL.kmax[s]),
                             double(NSHEL.kng[s])};
    for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p)
        for (double x : {NSHEL.ex[p], NSHEL.cs[p], NSHEL.cp[p], NSHEL.cd[p], NSHEL.cf[p], NSHEL.cg[p], NSHEL.ch[p],
                         NSHEL.ci[p]})
            v.push_back(x);
    return v;
}

int64_t tri_index(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q - 1 : q * (q - 1) / 2 + p - 1; }

// An SCF pair's field integrals at this process's points, put into efpscf's cache. Its pairs of
// shells within one monomer are that monomer's kept integrals (the same shells in the same order
// at the same points, so the same numbers); only the pairs across the two are made. False, with
// nothing done, when a monomer's integrals are not kept or a shell is not found in them.
bool pair_field_from_monomers(int64_t l2) {
    const Fmorun& r = FMORUN;
    const OperatorEntry* mono[2] = {nullptr, nullptr};
    for (const OperatorEntry& e : op_cache) {
        if (!e.has_field) continue;
        if (e.frag == r.ifrun) mono[0] = &e;
        if (e.frag == r.jfrun) mono[1] = &e;
    }
    if (mono[0] == nullptr || mono[1] == nullptr || r.ifrun == r.jfrun) return false;
    const int nsh = NSHEL.nshell;
    std::vector<int> owner(size_t(nsh) + 1, -1), where(size_t(nsh) + 1, 0);
    int last[2] = {0, 0};
    for (int s = 1; s <= nsh; ++s) {
        const std::vector<double> sig = shell_signature(s);
        for (int m = 0; m < 2 && owner[size_t(s)] < 0; ++m)
            for (size_t t = 0; t < mono[m]->shells.size(); ++t)
                if (mono[m]->shells[t] == sig) {
                    owner[size_t(s)] = m;
                    where[size_t(s)] = int(t);
                    break;
                }
        if (owner[size_t(s)] < 0) return false;
        // A pair made with its shells the other way round could differ in its last bits.
        const int m = owner[size_t(s)];
        if (where[size_t(s)] + 1 <= last[m]) return false;
        last[m] = where[size_t(s)] + 1;
    }
    const bool par = PAR.goparr() && PAR.nproc > 1;
    std::vector<int> points;
    for (int i = 1; i <= FRGINF.total_pol_pts; ++i)
        if (!par || (PAR.me + i - 1) % PAR.nproc == 0) points.push_back(i);
    const int64_t mine = int64_t(points.size());
    for (const OperatorEntry* e : mono)
        if (int64_t(e->field.size()) != 3 * mine * e->l2) return false;
    if (3 * mine * l2 > kOpCacheWords) return false;
    // Each function of the pair: its monomer and its place there.
    const int64_t num = INFOA.num;
    std::vector<int> fown(size_t(num) + 1, -1);
    std::vector<int64_t> fmap(size_t(num) + 1, 0);
    for (int s = 1; s <= nsh; ++s) {
        const OperatorEntry& e = *mono[owner[size_t(s)]];
        const int t = where[size_t(s)];
        for (int c = NSHEL.kmin[s]; c <= NSHEL.kmax[s]; ++c) {
            const int64_t p = NSHEL.kloc[s] + c - NSHEL.kmin[s];
            fown[size_t(p)] = owner[size_t(s)];
            fmap[size_t(p)] = e.kloc[size_t(t)] + c - e.kmin[size_t(t)];
        }
    }
    std::vector<uint8_t> want(size_t(nsh) * (nsh + 1) / 2, 0);
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj)
            want[size_t(ii) * (ii - 1) / 2 + jj - 1] = owner[size_t(ii)] != owner[size_t(jj)] ? 1 : 0;
    efp_check_shells("FIELD");
    std::vector<double> field(size_t(3 * mine * l2), 0.0);
    std::vector<std::array<double, 3>> at;
    std::vector<double*> into;
    for (int64_t k = 0; k < mine; ++k) {
        double* prop = field.data() + 3 * l2 * k;
        for (int m = 0; m < 2; ++m) {
            const int64_t lm = mono[m]->l2;
            const double* src = mono[m]->field.data() + 3 * lm * k;
            for (int64_t p = 1; p <= num; ++p) {
                if (fown[size_t(p)] != m) continue;
                for (int64_t q = 1; q <= p; ++q) {
                    if (fown[size_t(q)] != m) continue;
                    const int64_t to = tri_index(p, q), from = tri_index(fmap[size_t(p)], fmap[size_t(q)]);
                    for (int c = 0; c < 3; ++c) prop[c * l2 + to] = src[c * lm + from];
                }
            }
        }
        at.push_back(EFPPAR.pol_xyz[points[size_t(k)]]);
        into.push_back(prop);
    }
    prcalc_field_points(int(mine), at.data(), into.data(), l2, want.data());
    efp_field_cache_put(field, l2);
    return true;
}

// The induced dipoles an n-mer's SCF starts its first sweep from. They are linear in the field of
// the molecule, and an n-mer's density is close to the sum of its monomers', so a monomer starts
// from its own dipoles of the last charge cycle and a pair or a trio from the sum of its
// monomers' less the fragments' own dipoles (the layer's) once for each monomer beyond the first.
// Only the start moves: the sweeps still iterate to the same threshold, in fewer steps (the
// last n-mer's dipoles, the start otherwise, are far from the new ones).
struct DipoleStart {
    std::vector<double> layer;              // mu and the conjugate, 6 words a point
    std::vector<std::vector<double>> mono;  // each FMO fragment's, empty until its SCF ran
    std::array<int32_t, 4> last{};          // step, I, J, K of the n-mer that ran last
    int64_t words = 0;
};
DipoleStart dipole_start;
// The monomers' sets are kept up to this many words; a monomer beyond it starts from the layer's.
constexpr int64_t kDipoleStartWords = int64_t(16) << 20;

void dipoles_get(std::vector<double>& d) {
    const int npol = FRGINF.total_pol_pts;
    d.resize(6 * size_t(npol));
    for (int i = 1; i <= npol; ++i)
        for (int a = 0; a < 3; ++a) {
            d[6 * size_t(i - 1) + a] = EFPPAR.induced_dipole[i][a];
            d[6 * size_t(i - 1) + 3 + a] = EFPPAR.induced_dipole_conj[i][a];
        }
}

void dipoles_put(const std::vector<double>& d) {
    const int npol = FRGINF.total_pol_pts;
    for (int i = 1; i <= npol; ++i)
        for (int a = 0; a < 3; ++a) {
            EFPPAR.induced_dipole[i][a] = d[6 * size_t(i - 1) + a];
            EFPPAR.induced_dipole_conj[i][a] = d[6 * size_t(i - 1) + 3 + a];
        }
}

// At the start of an n-mer: the last monomer's converged dipoles kept, this n-mer's start set.
void dipoles_start_nmer() {
    DipoleStart& s = dipole_start;
    const int npol = FRGINF.total_pol_pts;
    if (EFPFMO.fmoefp_on != 1 || npol <= 0 || s.layer.size() != 6 * size_t(npol)) return;
    const Fmorun& r = FMORUN;
    const std::array<int32_t, 4> now{r.istepf, r.ifrun, r.jfrun, r.kfrun};
    if (now == s.last) return;  // the same n-mer again: its dipoles stay
    if (s.last[0] == 2 && s.last[1] >= 1 && size_t(s.last[1]) <= s.mono.size()) {
        std::vector<double>& m = s.mono[size_t(s.last[1] - 1)];
        if (!m.empty() || s.words + int64_t(s.layer.size()) <= kDipoleStartWords) {
            if (m.empty()) s.words += int64_t(s.layer.size());
            dipoles_get(m);
        }
    }
    s.last = now;
    std::vector<int32_t> parts;
    if (r.istepf == 2)
        parts = {r.ifrun};
    else if (r.istepf == 4)
        parts = {r.ifrun, r.jfrun};
    else if (r.istepf == 8)
        parts = {r.ifrun, r.jfrun, r.kfrun};
    else
        return;
    std::vector<double> d = s.layer;
    for (int32_t f : parts) {
        if (f < 1 || size_t(f) > s.mono.size()) return;
        const std::vector<double>& m = s.mono[size_t(f - 1)];
        if (m.empty()) {
            dipoles_put(s.layer);
            return;
        }
        for (size_t k = 0; k < d.size(); ++k) d[k] += m[k] - s.layer[k];
    }
    dipoles_put(d);
}

// The fragment terms of the one-electron Hamiltonian: record 89 starts from zero and collects
// them, record 11 receives them too.
void efp_one_electron() {
    const Frginf& f = FRGINF;
    efp_qm_terms_off();
    dipoles_start_nmer();
    const int64_t num = INFOA.num, l2 = num * (num + 1) / 2;
    const int64_t base = valfm();
    getfm(2 * l2);
    double* v = FMCOM.x(base + 1);
    double* w = v + l2;
    if (f.nfrag > 0) {
        std::fill(v, v + l2, 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), v, l2, 89, 0);
    }
    if (EFPBUF.nbuffmo > 0) {
        daread(IOFILE.idaf, IOFILE.dir(), v, l2, 11, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), v, l2, 319, 0);
    }
    const bool debug = OUTPUT.nprint == 3 || RUNOPT.exetyp == "INT1";
    // Only the monomer step repeats a molecule (pairs and trimers come once each).
    const bool keep = EFPFMO.fmoefp_on == 1 && FMORUN.istepf == 2 && EFPBUF.nbuffmo == 0 && !debug && f.nfrag > 0;
    std::vector<double> key;
    if (keep) {
        key = operator_key(l2);
        for (const OperatorEntry& e : op_cache) {
            if (e.key != key) continue;
            daread(IOFILE.idaf, IOFILE.dir(), w, l2, 11, 0);
            for (int64_t k = 0; k < l2; ++k) w[k] += e.mult[k];
            dawrit(IOFILE.idaf, IOFILE.dir(), e.mult.data(), l2, 89, 0);
            if (!e.rep.empty())
                for (int64_t k = 0; k < l2; ++k) w[k] += e.rep[k];
            dawrit(IOFILE.idaf, IOFILE.dir(), w, l2, 11, 0);
            if (SCFLINKS.nfrag > 0) {
                if (e.has_field) {
                    efp_field_cache_put(e.field, l2);
                } else {
                    getfm(l2);
                    polint(v, w, w + l2, l2);
                    retfm(l2);
                }
            }
            retfm(2 * l2);
            return;
        }
    }
    OperatorEntry made;
    // With their debug print the orders go one at a time, each printing its matrix.
    if (debug) {
        const FmoCentres none;
        if (f.has_charges == 1) efcint(v, w);
        if (f.has_dipoles == 1) efdint(v, w, none);
        if (f.has_quadrupoles == 1) efqint(v, w, none);
        if (f.has_octupoles == 1) efoint(v, w, none);
    } else {
        efp_multipoles(v, w);
    }
    if (keep) {
        made.mult.resize(size_t(l2));
        daread(IOFILE.idaf, IOFILE.dir(), made.mult.data(), l2, 89, 0);
    }
    if (f.has_repulsion == 1 && INFOA.nat > 0) {
        repint(v, w);
        if (keep) made.rep.assign(v, v + l2);
    }
    // The field integrals of the polarisable points, once per geometry.
    const bool pair = EFPFMO.fmoefp_on == 1 && FMORUN.istepf == 4 && EFPBUF.nbuffmo == 0 && !debug && f.nfrag > 0;
    if (SCFLINKS.nfrag > 0 && !(pair && pair_field_from_monomers(l2))) {
        getfm(l2);
        polint(v, w, w + l2, l2);
        retfm(l2);
        if (keep) made.has_field = efp_field_cache_get(made.field, l2);
        if (made.has_field) {
            made.frag = FMORUN.ifrun;
            made.l2 = l2;
            for (int s = 1; s <= NSHEL.nshell; ++s) {
                made.shells.push_back(shell_signature(s));
                made.kloc.push_back(NSHEL.kloc[s]);
                made.kmin.push_back(NSHEL.kmin[s]);
            }
        }
    }
    retfm(2 * l2);
    const int64_t words = 2 * l2 + 3 * int64_t(FRGINF.total_pol_pts) * l2;
    if (keep && op_cache_words + words <= kOpCacheWords) {
        made.key = std::move(key);
        op_cache.push_back(std::move(made));
        op_cache_words += words;
    }
}

}  // namespace

void efp_operator_cache_clear() {
    op_cache.clear();
    op_cache_words = 0;
    dipole_start = DipoleStart{};
}

void efp_dipole_start_layer() {
    DipoleStart& s = dipole_start;
    s = DipoleStart{};
    dipoles_get(s.layer);
    s.mono.assign(size_t(std::max(0, int(FMOINF.nfg))), {});
}

void efp_dipole_start_nmer() { dipoles_start_nmer(); }

// The fragment-fragment terms of the nuclear energy: the seven electrostatic families, the
// exchange repulsion, the C6 and C8 dispersion (ff[0..9]), the dispersion of dynamic
// polarisabilities (ff[10]) and the charge transfer (ff[11]). They are the fragments' own
// interaction, the same with or without a molecule beside them; the polarisation is not among
// them, the induced dipoles answering the molecule too.
void efp_pair_terms(std::array<double, 12>& ff) {
    const Frginf& f = FRGINF;
    double total_elec = 0;
    efcm();
    // A run with a gradient takes the pair derivatives with the energy.
    int nder = 0;
    derchk(nder);
    ffelec(total_elec, ff[0], ff[1], ff[2], ff[3], ff[4], ff[5], ff[6], nder > 0);
    const int nt = FRGTYP.n_types, npair = nt * (nt + 1) / 2;
    if (f.has_repulsion == 1) {
        int m = 0;
        for (int i = 1; i <= f.nfrag; ++i) m = std::max(m, f.n_rep_pts[i]);
        ++m;
        const int64_t s = int64_t(m) * m * npair;
        std::vector<double> fit(2 * s);
        daread(IOFILE.idaf, IOFILE.dir(), fit.data(), 2 * s, 75, 0);
        erepul(ff[7], fit.data(), fit.data() + s, m);
    }
    // Dynamics too: its forces take this term's derivatives (efp_pair_gradient).
    if (PAULMO.total_lmo > 0) ff[7] += efp_exrep_energy();
    if (POLTMP.fragtyp_mp2 == 1) {
        int m = 0;
        for (int i = 1; i <= f.nfrag; ++i) m = std::max(m, POLTMP.n_disp_pts[i]);
        ++m;
        const int64_t g = int64_t(m) * m * npair;
        std::vector<double> t(6 * g);
        daread(IOFILE.idaf, IOFILE.dir(), t.data(), 6 * g, 81, 0);
        edispr(ff[8], t.data(), t.data() + g, t.data() + 2 * g, m, 6.0);
        edispr(ff[9], t.data() + 3 * g, t.data() + 4 * g, t.data() + 5 * g, m, 8.0);
    }
    // As between fragments alone: neither term with an open-shell fragment. The derivatives come
    // with the gradient (efp_pair_gradient).
    bool closed = true;
    for (int i = 1; i <= f.nfrag; ++i) closed = closed && EFPIO.frag_mult[i] <= 1;
    if (closed && f.total_dyn_pts > 0) ff[10] = efpdyn(false);
    if (closed && EFPCMO.total_ao > 0) ff[11] = efp_chgtrn_energy();
}

namespace {

// The nuclei with the fragment multipoles, added to the nuclear repulsion e, and their report.
double efp_nuclear_terms(int nat, const double* zan, const double* c, double e) {
    const Frginf& f = FRGINF;
    // A run of fragments alone takes its fragment energy elsewhere.
    if (CTLOPT.coordcod == 4) return e;
    // The buffer atoms and the charges of those bonded to the quantum region, from the orbitals
    // read in (the buffer orbitals first).
    if (EFPBUF.nbuffmo > 0) {
        efp_qm_terms_off();
        moidbm(265);
    }
    // The terms between fragments: electrostatics, exchange repulsion, C6 and C8 dispersion; in
    // an FMO run they come once per layer from the fragment step, not with every n-mer.
    const bool pairs = f.nfrag >= 2 && EFPFMO.efp_pair_terms == 1;
    std::array<double, 12> ff{};
    if (pairs) efp_pair_terms(ff);
    double sum = 0;
    for (double v : ff) sum += v;
    const double ec = f.has_charges == 1 ? enucc(nat, zan, c) : 0.0;
    const double ed = f.has_dipoles == 1 ? enucd(nat, zan, c) : 0.0;
    double eq = 0.0;
    if (f.has_quadrupoles == 1) enucq(eq, nat, zan, c);
    const double eo = f.has_octupoles == 1 ? enuco(nat, zan, c) : 0.0;
    const double total = e + ec + ed + eq + eo + sum;
    if (PAR.maswrk && simdat_word9_off() != 2 && !(RUNOPT.runtyp == "MD")) {
        fwrite(6, "(/,1X,'EFP ADDITIVE CONTRIBUTIONS TO THE \"NUCLEAR ENERGY\":',/,1X,'  -- NUCLEAR CHARGE - NUCLEAR "
                  "CHARGE   =',F20.10)",
               e);
        fwrite(6, "(1X,'  -- NUCLEAR CHARGE - EFP CHARGE       =',F20.10)", ec);
        fwrite(6, "(1X,'  -- NUCLEAR CHARGE - EFP DIPOLE       =',F20.10)", ed);
        fwrite(6, "(1X,'  -- NUCLEAR CHARGE - EFP QUADRUPOLE   =',F20.10)", eq);
        fwrite(6, "(1X,'  -- NUCLEAR CHARGE - EFP OCTUPOLE     =',F20.10)", eo);
        if (pairs) {
            static const char* fam[7] = {"EFP CHARGE     - EFP CHARGE    ", "EFP CHARGE     - EFP DIPOLE    ",
                                         "EFP CHARGE     - EFP QUADRUPOLE", "EFP CHARGE     - EFP OCTUPOLE  ",
                                         "EFP DIPOLE     - EFP DIPOLE    ", "EFP DIPOLE     - EFP QUADRUPOLE",
                                         "EFP QUADRUPOLE - EFP QUADRUPOLE"};
            for (int k = 0; k < 7; ++k) fwrite(6, "(1X,'  -- ',A,'   =',F20.10)", std::string(fam[k]), ff[k]);
            fwrite(6, "(1X,'  -- EFP-EFP EXCHANGE REPULSION ENERGY =',F20.10)", ff[7]);
            fwrite(6, "(1X,'  -- EFP-EFP DISPERSION ENERGY (C6)    =',F20.10)", ff[8]);
            fwrite(6, "(1X,'  -- EFP-EFP DISPERSION ENERGY (C8)    =',F20.10)", ff[9]);
            if (f.has_dyn_polarizability == 1)
                fwrite(6, "(1X,'  -- EFP-EFP DYNAMIC DISPERSION ENERGY =',F20.10)", ff[10]);
            if (EFPCMO.total_ao > 0) fwrite(6, "(1X,'  -- EFP-EFP CHARGE TRANSFER ENERGY     =',F20.10)", ff[11]);
            fwrite(6, "(1X,'  -- TOTAL INTERFRAGMENT INTERACTION   =',F20.10)", sum);
        }
        fwrite(6, "(1X,'THE TOTAL NUCLEAR CHARGE/EFP ENERGY    =',F20.10)", total);
    }
    return total;
}

// A run of fragments alone: the water models of dynamics have no energy of their own here.
void efp_energy() {
    if (EFPOTD.polmethd > 3) potnrg(0);
    efsp();
}

void efp_gradient_begin() {
    const Frginf& f = FRGINF;
    efcm();
    // Every point group, the second-model centres and centroids included.
    for (int k = 1; k <= MXFGPT; ++k) FGRAD.ptforc[k] = {0, 0, 0};
    for (int i = 1; i <= f.nfrag; ++i) FGRAD.torqac[i] = {0, 0, 0};
    // An FMO n-mer's fragment-fragment derivatives are the layer's, but for the polarisation
    // with its own dipoles (added after its SCF).
    if (EFPFMO.fmoefp_on == 1) defpclr();
}

void efp_gradient_nuclear(double* grad) {
    efp_nuclear_gradient(INFOA.nat, &INFOA.zan[1], INFOA.c[1].data(), grad);
    if (EFPFMO.fmoefp_on == 0)
        efp_pair_gradient();
    else
        efp_fmo_nmer_pol_gradient();
}

void efp_pair_electrostatic_gradient() {
    efcm();
    double e[8];
    ffelec(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], true);
}

void efp_gradient_one_electron(const double* da, double* grad) {
    // With a covalent boundary the fragment's potential holds the buffer orbitals' charge: its
    // terms take the density without them, as the energy did.
    const int nb = EFPBUF.nbuffmo;
    if (nb > 0 && INFOA.nat > 0) {
        // The energy's response to the buffer orbitals is in the Lagrangian of frozen ones only.
        if (SCFLINKS.frz == 0 || MFRPAR.frz == 0 || MFRPAR.nfrz < nb) {
            if (PAR.maswrk) {
                lwrite(IOFILE.iw,
                       "A GRADIENT ACROSS A COVALENT BOUNDARY (NBUFFMO) NEEDS THE BUFFER ORBITALS FROZEN BY "
                       "$MOFRZ (FRZ=.TRUE., IFRZ NAMING AT LEAST NBUFFMO ORBITALS):");
                lwrite(IOFILE.iw,
                       "WITH RELAXED BUFFER ORBITALS THE ENERGY IS NOT STATIONARY IN THEM, AND HAS NO ANALYTIC "
                       "GRADIENT.");
            }
            abrt();
        }
        const int64_t n = INFOA.num, l2 = n * (n + 1) / 2;
        std::vector<double> v(size_t(n * n)), d(da, da + l2);
        auto remove = [&](int64_t nocc, double occ) {
            for (int64_t k = 0; k < nb && k < nocc && k < n; ++k) {
                const double* c = v.data() + k * n;
                for (int64_t i = 0, ij = 0; i < n; ++i)
                    for (int64_t j = 0; j <= i; ++j, ++ij) d[ij] -= occ * c[i] * c[j];
            }
        };
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), n * n, 15, 0);
        if (WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF") {
            // Per spin, as the SCF left them out: UHF's beta orbitals are record 19, ROHF's the alpha ones.
            remove(INFOA.na, 1.0);
            if (INFOA.nb > 0) {
                if (WFNOPT.scftyp == "UHF") daread(IOFILE.idaf, IOFILE.dir(), v.data(), n * n, 19, 0);
                remove(INFOA.nb, 1.0);
            }
        } else {
            remove(n, 2.0);
        }
        frgder(d.data(), grad);
        if (EFPOTD.position != 0) efft();
        return;
    }
    frgder(da, grad);
    if (EFPOTD.position != 0) efft();
}

// A run of fragments alone: the water models of dynamics have no gradient of their own here.
void efp_fragment_gradient() {
    if (EFPOTD.polmethd > 3) potgrad();
    efgrad();
}

}  // namespace

void efp_install_hooks() {
    INPUT_READERS.efinp = efinp;
    INPUT_READERS.effmo = effmo;
    EFP_FMO_HOOKS.efpparl = efpparl;
    EFP_FMO_HOOKS.efpmem = efpmem;
    EFP_FMO_HOOKS.efpfmoio = efpfmoio;
    EFP_FMO_HOOKS.efpfmokeep = efpfmokeep;
    EFP_FMO_HOOKS.efpfmoder = efpfmoder;
    EFP_FMO_HOOKS.efpdeg = efpdeg;
    EFP_FMO_HOOKS.efp_fmo_forces = efp_fmo_forces;
    EFP_FMO_HOOKS.efp_fmo_layer = efp_fmo_layer;
    EFP_FMO_HOOKS.efp_fmo_pair_aside = efp_fmo_pair_aside;
    ONEEI_STEPS.efp = efp_one_electron;
    EFP_NUCLEAR.terms = efp_nuclear_terms;
    EFP_SCF.paulia = paulia;
    DRIVER_STEPS.efsp = efp_energy;
    DRIVER_STEPS.efpx = efpx;
    DRIVER_STEPS.efgrad = efp_fragment_gradient;
    DRIVER_STEPS.mdx = mdx;
    EFP_GRADIENT.begin = efp_gradient_begin;
    EFP_GRADIENT.qm_exchange_repulsion = dpaula;
    EFP_GRADIENT.nuclear = efp_gradient_nuclear;
    EFP_GRADIENT.one_electron = efp_gradient_one_electron;
    EFP_GRADIENT.move = efdspl;
    EFP_GRADIENT.report = prefp;
    EFP_GRADIENT.centres = efcm;
    EFP_GRADIENT.pair_electrostatics = efp_pair_electrostatic_gradient;
    EFP_POL_HOOKS.efpcmp = efpcmp;
    EFP_POL_HOOKS.report = efp_pol_report;
}

}  // namespace korvid
