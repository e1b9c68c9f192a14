// The CSF-pair loop over two CI blocks on the CSF save file against the operators evaluated
// between the whole states (second-quantised, over the determinant expansions of every CSF):
// blocks of different multiplicity, a block with itself (the transposed pairs), the symmetry
// screening with integrals of C2v symmetry, the coefficient threshold, and the second-order
// pieces of MC-QDPT states.
#include "spinorbit/soloop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "spinorbit/citrox.h"
#include "spinorbit/somcqd.h"
#include "spinorbit/spnory.h"
#include "spinorbit/tests/so_brute.h"

namespace korvid {
namespace {

using namespace so_test;

// Every step vector over nact levels with nel electrons and multiplicity mult.
void walks(int nact, int nel, int mult, std::vector<int8_t>& cur, int twos, int ne,
           std::vector<std::vector<int8_t>>& out) {
    // Leaf of the recursion, with every level assigned. Only a vector with exactly nel electrons
    // and twos = mult - 1 is kept; the pruning below bounds the electron count from above only, so
    // walks with too few electrons are rejected here.
    if (int(cur.size()) == nact) {
        if (ne == nel && twos + 1 == mult) out.push_back(cur);
        return;
    }
    for (int s = 1; s <= 4; ++s) {
        // dn is the number of electrons a step adds and ds its change of twice the spin: 1 empty,
        // 2 one electron coupled up, 3 one coupled down, 4 a pair. For {4, 2, 3, 1} the electrons
        // run 2, 3, 4, 4 and twos 0, 1, 0, 0, a four-electron singlet.
        const int dn = s == 1 ? 0 : s == 4 ? 2 : 1, ds = s == 2 ? 1 : s == 3 ? -1 : 0;
        // A partial walk may never have negative spin, which rules out step 3 while twos is 0, and
        // since no step removes electrons, one above nel cannot recover.
        if (twos + ds < 0 || ne + dn > nel) continue;
        cur.push_back(int8_t(s));
        walks(nact, nel, mult, cur, twos + ds, ne + dn, out);
        cur.pop_back();
    }
}
// Starts the recursion from no electrons and zero spin. The steps are tried in the order 1 to 4,
// so the list is in lexicographic order, and a CSF's position in it is its row in Block::ci. Four
// electrons over four levels give 20 singlets and 15 triplets.
std::vector<std::vector<int8_t>> walks(int nact, int nel, int mult) {
    std::vector<std::vector<int8_t>> out;
    std::vector<int8_t> cur;
    walks(nact, nel, mult, cur, 0, 0, out);
    return out;
}

// C2v, A1 A2 B1 B2: the product of a and b is ((a-1) xor (b-1)) + 1.
int prod(int a, int b) { return ((a - 1) ^ (b - 1)) + 1; }
// With these irreps the Rx component couples active orbital 3 to 1 and 4, Ry couples 2 to 1 and 4,
// and Rz couples only 2 and 3, so each component keeps some one-electron elements after the
// screening.
const int32_t kOrbIrrep[4] = {1, 3, 4, 1};  // active orbitals 1..4
const int32_t kRot[3] = {4, 3, 2};          // Rx B2, Ry B1, Rz A2
const int32_t kTra[3] = {3, 4, 1};          // x B1, y B2, z A1

// Zeroes every integral that C2v forbids.
void symmetrise(Ints& in) {
    const int na = in.nact, n = in.n, nf = in.nfzc;
    auto irr = [&](int p) { return kOrbIrrep[p - 1]; };
    for (int k = 0; k < 3; ++k) {
        for (int q = 1; q <= na; ++q)
            for (int p = 1; p <= na; ++p) {
                // h and hp run over all n orbitals, so active orbital p sits behind the nf core
                // orbitals; with n = 5 and nf = 1, the element p = 1, q = 3 of component 0 is 1 +
                // 5 * 3 = 16. Elements with an index outside the active range are left as they
                // are.
                const size_t pq = size_t(k) * n * n + size_t(nf + p - 1) + size_t(n) * (nf + q - 1);
                if (prod(irr(p), irr(q)) != kRot[k]) in.h[pq] = in.hp[pq] = 0;
                // The dipole spans the active orbitals only, hence the stride na and no core
                // offset. A diagonal element has product A1, so it survives in the z component
                // alone.
                if (prod(irr(p), irr(q)) != kTra[k]) in.dip[size_t(k) * na * na + (p - 1) + size_t(na) * (q - 1)] = 0;
                // lzi has a single component, which transforms as Rz, so it is handled in one pass
                // of the k loop.
                if (k == 2 && prod(irr(p), irr(q)) != kRot[2]) in.lzi[size_t(p - 1) + size_t(na) * (q - 1)] = 0;
                // A two-electron element survives when the product of all four irreps is that of
                // the rotation; neither pair has to match it by itself.
                for (int c = 1; c <= na; ++c)
                    for (int d = 1; d <= na; ++d)
                        if (prod(prod(irr(p), irr(q)), prod(irr(c), irr(d))) != kRot[k])
                            in.g[size_t(k) * na * na * na * na + size_t(p - 1) +
                                 size_t(na) * (size_t(q - 1) + size_t(na) * (size_t(c - 1) + size_t(na) * (d - 1)))] =
                                0;
            }
    }
}

// One CI block of a test case. The cases give the first four members; the tests fill csfs and ci
// on a copy. perm holds 1-based active orbitals, and ci is stored by columns, one state after
// another with the CSF index running fastest.
struct Block {
    int mult, nel, nst;
    std::vector<int32_t> perm;  // active orbital of each level
    std::vector<std::vector<int8_t>> csfs = {};
    std::vector<double> ci = {};  // nwks x nst
};

// Each test gets a new save file on unit 17 in its own scratch directory, and C2v tables in the
// global symmetry records that the pair loop reads. The tests write their blocks to that unit
// before they call soloop.
class SoLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        dir_ = scratch_.path();
        // The variable has to be set before seqopn, which is given the name CSFSAVE and not a
        // path.
        setenv("CSFSAVE", (dir_ + "/CSFSAVE").c_str(), 1);
        seqopn(17, "CSFSAVE", "NEW", false, "UNFORMATTED");
        SYMMUL = Symmul{};
        for (int a = 1; a <= 4; ++a)
            for (int b = 1; b <= 4; ++b) {
                // All irreps of C2v are one-dimensional, so a product of two holds exactly one
                // irrep, once.
                SYMMUL.nmt[size_t(a)][size_t(b)] = 1;
                SYMMUL.mt[size_t(a)][size_t(b)][1] = {1, prod(a, b)};
            }
        SOSYM = Sosym{};
        // Active orbital p is orbital 1 + p of the full list, because one core orbital comes
        // first.
        for (int p = 1; p <= 4; ++p) SOSYM.irpmo[size_t(1 + p)] = kOrbIrrep[p - 1];
    }
    void TearDown() override {
        seqclo(17, "DELETE");
        // These records are global, so they are cleared here to keep the C2v tables from reaching
        // tests that run later in the same process.
        SYMMUL = Symmul{};
        SOSYM = Sosym{};
    }
    testing_util::ScratchDir scratch_{"soloop"};
    std::string dir_;
};

// The state of block b as determinants, lowered once when asked.
Dets state(const Block& b, int s, bool lower) {
    Dets out;
    const int nw = int(b.csfs.size());
    for (int w = 0; w < nw; ++w) {
        std::vector<int32_t> st(b.csfs[size_t(w)].begin(), b.csfs[size_t(w)].end());
        const Dets d = expand(4, st.data(), b.perm.data(), b.mult, lower);
        // CSFs with the same occupations share determinants, so contributions must be added and
        // not assigned. The CI coefficient of CSF w in state s is at w + nw * s.
        for (const auto& [k, c] : d) out[k] += b.ci[size_t(w) + size_t(nw) * s] * c;
    }
    return out;
}

// Writes the blocks of a case to the save file, runs soloop once, and compares every state pair
// with operators applied to the two fully expanded states. The expected values use neither the
// pair loop nor its screening.
TEST_F(SoLoop, StateMatricesMatchTheWholeStates) {
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        int bra, ket, oplevel;
        bool full, symmetric;
        int nosym, jz, skipdm;
        double csfthr;
    };
    const std::vector<int32_t> id = {1, 2, 3, 4}, perm = {3, 1, 4, 2};
    // bra and ket count the blocks from 1. In the last case block 1 has two electrons and belongs
    // to neither side; it is there so that the loop has to reach blocks 2 and 3 behind it on the
    // file.
    const Case cases[] = {
        {"singlet and triplet, two-electron", {{1, 4, 2, id}, {3, 4, 2, perm}}, 1, 2, 2, false, false, 1, 0, 1, 0.0},
        {"a triplet block with itself, moments and Lz", {{3, 4, 3, perm}}, 1, 1, 2, false, false, 1, 1, 0, 0.0},
        {"doublets with themselves screened by C2v", {{2, 3, 2, id}}, 1, 1, 2, true, true, 0, 1, 0, 0.0},
        {"singlet and triplet screened by C2v", {{1, 4, 2, id}, {3, 4, 1, id}}, 1, 2, 2, true, true, 0, 0, 1, 0.0},
        {"second block of three, level 3",
         {{1, 2, 1, id}, {2, 3, 2, perm}, {4, 3, 2, id}},
         2,
         3,
         3,
         false,
         false,
         1,
         0,
         1,
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share unit 17, so each one writes its blocks from the start of the file again.
        seqrew(17);
        Lcg rnd;
        std::vector<Block> blocks = c.blocks;
        std::vector<int32_t> ncsf, nstate, mult, ivcorb, ivex;
        for (size_t b = 0; b < blocks.size(); ++b) {
            Block& k = blocks[b];
            k.csfs = walks(4, k.nel, k.mult);
            k.ci.resize(k.csfs.size() * size_t(k.nst));
            // The coefficients are plain pseudo-random numbers, neither normalised nor orthogonal.
            // That is enough, because both sides of the comparison are linear in the bra and in
            // the ket coefficients.
            for (double& v : k.ci) v = rnd();
            std::vector<int32_t> ivc(4);
            // The file wants orbital numbers that count the core: perm {3, 1, 4, 2} becomes {4, 2,
            // 5, 3}.
            for (int l = 0; l < 4; ++l) ivc[size_t(l)] = 1 + k.perm[size_t(l)];
            ncsf.push_back(save_so_csfs(17, "DRT" + std::to_string(b + 1), k.csfs, k.ci.data(), int(k.csfs.size()),
                                        k.nst, ivc.data(), 1, c.csfthr, 0));
            nstate.push_back(k.nst);
            mult.push_back(k.mult);
            // The orbital lists follow each other with a stride of four, which is the ldorb given
            // to soloop below.
            ivcorb.insert(ivcorb.end(), ivc.begin(), ivc.end());
            ivex.push_back(1);
        }
        Ints in = make_ints(true);
        // The dipole is symmetric and Lz antisymmetric, as the pair loop takes them.
        for (int k = 0; k < 3; ++k)
            for (int q = 0; q < 4; ++q)
                for (int p = 0; p < q; ++p) {
                    // The element (p, q) above the diagonal, at p + 4q, is copied to its mirror at
                    // q + 4p; for p = 0, q = 2 that is from 8 to 2.
                    in.dip[size_t(k) * 16 + size_t(q) + 4 * size_t(p)] =
                        in.dip[size_t(k) * 16 + size_t(p) + 4 * size_t(q)];
                    if (k == 0) in.lzi[size_t(q) + 4 * size_t(p)] = -in.lzi[size_t(p) + 4 * size_t(q)];
                }
        // An antisymmetric matrix has a zero diagonal; in a 4 x 4 array it lies at 0, 5, 10 and
        // 15.
        for (int p = 0; p < 4; ++p) in.lzi[size_t(p) * 5] = 0;
        if (c.symmetric) {
            // With nosym 0 the loop skips what symmetry forbids while the reference sums
            // everything, so the two agree only if the forbidden integrals really are zero. The
            // order after the mirroring is harmless: the irrep product does not depend on the
            // order of p and q, so both mirror elements are kept or cleared together.
            symmetrise(in);
            in.cdip[0] = in.cdip[1] = 0;  // a C2v frame has no x or y dipole of its own
        }
        const int mxst = 3;
        // The result arrays are dimensioned for mxst states on each side, with the component
        // fastest, then the bra state, then the ket state, even where a block has fewer states.
        std::vector<double> so1(9 * 3, 0.0), so2(27, 0.0), dip(27, 0.0), lz(9, 0.0);
        const Block& B = blocks[size_t(c.bra - 1)];
        const Block& K = blocks[size_t(c.ket - 1)];
        std::vector<double> ones(16, 1.0);
        SoloopArgs a;
        a.nact = 4, a.nfzc = 1, a.bra = c.bra, a.ket = c.ket;
        a.ncsf = ncsf.data(), a.nstate = nstate.data(), a.mult = mult.data(), a.ivcorb = ivcorb.data(), a.ldorb = 4;
        a.ivex = ivex.data(), a.cmoovl = ones.data(), a.num = 5;
        a.sosym = kRot, a.dsym = kTra, a.abelian = true, a.nosym = c.nosym, a.skipdm = c.skipdm, a.jz = c.jz;
        // One electron count serves both sides, so the bra and ket blocks of a case must have
        // equal nel. Both thresholds are zero here, so that no dropped term disturbs the
        // comparison at 1e-10.
        a.samemult = B.mult == K.mult, a.nel = B.nel, a.csfthr = 0, a.detthr = 0, a.mxst = mxst;
        a.ints = view(in, c.full);
        a.opt.oplevel = c.oplevel, a.opt.numvec = 1;
        a.so1 = so1.data(), a.so2 = so2.data(), a.dip = dip.data(), a.lz = lz.data();
        soloop(a);
        SoDetOptions o;
        // The dipole and Lz do not act on spin and vanish between different multiplicities, so the
        // reference evaluates them only for equal ones, and then only if the case asks for them.
        o.oplevel = c.oplevel, o.dipole = a.samemult && c.skipdm == 0, o.lz = a.samemult && c.jz != 0;
        double size = 0;
        for (int j = 0; j < K.nst; ++j)
            for (int i = 0; i < B.nst; ++i) {
                // For different multiplicities the ket is lowered once to bring the two spin
                // projections together: a triplet goes from 1 to 0 to meet a singlet, a quartet
                // from 3/2 to 1/2 to meet a doublet. A singlet ket has nothing to lower to, hence
                // the test on K.mult.
                const Dets bi = state(B, i, false), kj = state(K, j, !a.samemult && K.mult > 1);
                const SoPairAcc r = reference(in, bi, kj, o, true);
                for (int k = 0; k < 3; ++k) {
                    // For k = 2, i = 1, j = 1 and mxst = 3 this is 2 + 3 * (1 + 3) = 14. The
                    // spin-orbit matrices carry the factor kSoCsfScale, the dipole and Lz do not.
                    const size_t at = size_t(k) + 3 * (size_t(i) + size_t(mxst) * j);
                    EXPECT_NEAR(so1[at], kSoCsfScale * r.so1[k], 1e-10) << k << " " << i << " " << j;
                    EXPECT_NEAR(so2[at], kSoCsfScale * r.so2[k], 1e-10) << k << " " << i << " " << j;
                    EXPECT_NEAR(dip[at], r.dip[k], 1e-10) << k << " " << i << " " << j;
                    size += std::fabs(r.so1[k]) + std::fabs(r.so2[k]);
                }
                EXPECT_NEAR(lz[size_t(i) + size_t(mxst) * j], r.lz, 1e-10);
            }
        // Without a lower bound on the total size, matrices that are zero on both sides would
        // pass.
        EXPECT_GT(size, 1e-2);
        // Nothing outside the states of the pair.
        if (B.nst < mxst && K.nst < mxst) {
            // Index 2 on both sides is a third state that neither block has, so elements 24 to 26
            // must keep their initial zero.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(so1[size_t(k) + 3 * (2 + size_t(mxst) * 2)], 0.0);
        }
    }
}

TEST_F(SoLoop, SharesOfTheProcessesAddUpToTheSerialRun) {
    // The bra CSFs dealt out over three processes (their files hold the same records): the
    // shares, summed as the global sum would, equal the serial matrices, for a block with itself
    // (the ket CSFs read again instead of copied) and for two blocks.
    std::vector<Block> blocks = {{2, 3, 2, {1, 2, 3, 4}}, {4, 3, 1, {2, 4, 1, 3}}};
    Lcg rnd;
    std::vector<int32_t> ncsf, nstate, mult, ivcorb, ivex;
    for (size_t b = 0; b < blocks.size(); ++b) {
        Block& k = blocks[b];
        k.csfs = walks(4, k.nel, k.mult);
        k.ci.resize(k.csfs.size() * size_t(k.nst));
        for (double& v : k.ci) v = rnd();
        std::vector<int32_t> ivc(4);
        for (int l = 0; l < 4; ++l) ivc[size_t(l)] = 1 + k.perm[size_t(l)];
        // The file is written once, before PAR is changed, so the serial run and all three shares
        // read the same records.
        ncsf.push_back(save_so_csfs(17, "DRT" + std::to_string(b + 1), k.csfs, k.ci.data(), int(k.csfs.size()), k.nst,
                                    ivc.data(), 1, 0.0, 0));
        nstate.push_back(k.nst);
        mult.push_back(k.mult);
        ivcorb.insert(ivcorb.end(), ivc.begin(), ivc.end());
        ivex.push_back(1);
    }
    // The dipole is not made symmetric here, as soloop is compared with itself and not with the
    // determinant reference.
    const Ints in = make_ints(true);
    std::vector<double> ones(16, 1.0);
    for (auto [bra, ket] : {std::pair{1, 1}, std::pair{1, 2}}) {
        SCOPED_TRACE(testing::Message() << "blocks " << bra << " " << ket);
        // Runs the loop as process me of nproc inside this one process. The matrices are not
        // cleared, so successive calls with the same arrays build up the sum of the shares; lz is
        // a local that is not compared.
        auto run = [&](int nproc, int me, std::vector<double>& so1, std::vector<double>& so2,
                       std::vector<double>& dip) {
            PAR.nproc = nproc, PAR.me = me;
            std::vector<double> lz(4, 0.0);
            SoloopArgs a;
            a.nact = 4, a.nfzc = 1, a.bra = bra, a.ket = ket, a.ncsf = ncsf.data(), a.nstate = nstate.data();
            a.mult = mult.data(), a.ivcorb = ivcorb.data(), a.ldorb = 4, a.ivex = ivex.data(), a.cmoovl = ones.data();
            a.num = 5, a.sosym = kRot, a.dsym = kTra, a.nosym = 1,
            a.samemult = mult[size_t(bra - 1)] == mult[size_t(ket - 1)];
            a.nel = 3, a.mxst = 2, a.ints = view(in, false);
            a.opt.oplevel = 2;
            a.so1 = so1.data(), a.so2 = so2.data(), a.dip = dip.data(), a.lz = lz.data();
            soloop(a);
            // Back to the serial defaults, so that neither the next block pair nor a later test
            // runs as a partial process.
            PAR = Par{};
        };
        std::vector<double> s1(12, 0.0), s2(12, 0.0), d(12, 0.0), p1(12, 0.0), p2(12, 0.0), pd(12, 0.0);
        run(1, 0, s1, s2, d);
        for (int me = 0; me < 3; ++me) run(3, me, p1, p2, pd);
        double size = 0;
        for (size_t x = 0; x < 12; ++x) {
            // The shares add the same terms in another order, so agreement is asked to rounding
            // and not bit for bit.
            EXPECT_NEAR(p1[x], s1[x], 1e-12) << x;
            EXPECT_NEAR(p2[x], s2[x], 1e-12) << x;
            EXPECT_NEAR(pd[x], d[x], 1e-12) << x;
            size += std::fabs(s1[x]) + std::fabs(s2[x]);
        }
        EXPECT_GT(size, 1e-2);
    }
}

TEST_F(SoLoop, ThresholdOnTheCoefficientProduct) {
    // One singlet CSF of weight 1 and one of 1e-3 against a triplet of one CSF: a threshold
    // between their products drops exactly the small one's contribution.
    const std::vector<std::vector<int8_t>> s = {{4, 2, 3, 1}, {2, 4, 3, 1}}, t = {{2, 2, 4, 1}};
    const double cs[2] = {1.0, 1e-3}, ct[1] = {1.0};
    const int32_t ivc[4] = {2, 3, 4, 5};
    // Both blocks are saved with a zero threshold, so the small CSF is on the file and only the
    // threshold given to soloop can remove it.
    std::vector<int32_t> ncsf = {save_so_csfs(17, "DRT1", s, cs, 2, 1, ivc, 1, 0, 0),
                                 save_so_csfs(17, "DRT2", t, ct, 1, 1, ivc, 1, 0, 0)};
    const std::vector<int32_t> nstate = {1, 1}, mult = {1, 3}, ivcorb = {2, 3, 4, 5, 2, 3, 4, 5}, ivex = {1, 1};
    const Ints in = make_ints(true);
    auto run = [&](double thr) {
        std::vector<double> so1(3), so2(3), dip(3), lz(1);
        SoloopArgs a;
        a.nact = 4, a.nfzc = 1, a.bra = 1, a.ket = 2, a.ncsf = ncsf.data(), a.nstate = nstate.data();
        a.mult = mult.data(), a.ivcorb = ivcorb.data(), a.ldorb = 4, a.ivex = ivex.data(), a.num = 5;
        a.sosym = kRot, a.dsym = kTra, a.nosym = 1, a.nel = 4, a.csfthr = thr, a.mxst = 1;
        a.ints = view(in, false);
        a.opt.oplevel = 1;
        a.so1 = so1.data(), a.so2 = so2.data(), a.dip = dip.data(), a.lz = lz.data();
        soloop(a);
        return so1;
    };
    // The coefficient products are 1 and 1e-3: a threshold of 0 keeps both, 0.01 keeps only the
    // first, and 2 is above both.
    const std::vector<double> all = run(0.0), big = run(0.01), none = run(2.0);
    // The second CSF alone, from the difference, scales with its coefficient.
    std::vector<double> small(3);
    for (int k = 0; k < 3; ++k) small[size_t(k)] = all[size_t(k)] - big[size_t(k)];
    double nb = 0, ns = 0;
    for (int k = 0; k < 3; ++k) nb += std::fabs(big[size_t(k)]), ns += std::fabs(small[size_t(k)]);
    EXPECT_GT(nb, 1e-3);
    // The lower bound shows that the small CSF does couple, so its absence from big is due to the
    // threshold; the upper bound fits its coefficient of 1e-3.
    EXPECT_GT(ns, 1e-7);
    EXPECT_LT(ns, 1e-2 * nb);
    // An exact comparison is right here: with every pair dropped nothing is added to the zeros.
    EXPECT_EQ(none, std::vector<double>(3, 0.0));
}

TEST_F(SoLoop, SecondOrderPiecesOfMcqdptStates) {
    // MC-QDPT orbitals: one doubly occupied (the CI core), four active, two external. Every
    // CSF pair adds 0.5 W C1(I) C2(J) (P2(J) - P1(I)) to block 2, the pieces being the
    // perturbation sums of the pair's couplings taken at each CSF's zeroth-order energy (2 e1
    // plus its occupations times the active orbital energies): here they come from the
    // determinant expansions of the two CSFs.
    const int q = 7, nfzc = 1, nact = 4, mxst = 2;
    Lcg rnd;
    SoMqInputs mi;
    mi.q = q, mi.f = 0, mi.d = 1, mi.c = 4, mi.e = 2;
    // n counts the occupied and active orbitals. They form nii = 15 pairs, and with the 2 * 5
    // external-internal pairs a column of v has ldv = 25 entries.
    const int n = 5, nii = n * (n + 1) / 2;
    mi.ldv = nii + 2 * n;
    mi.eorb = {-1.53, -0.41, -0.27, -0.08, 0.06, 0.87, 1.31};
    mi.u.assign(size_t(q) * q, 0.0);
    std::vector<double> w(size_t(3) * q * q, 0.0);
    for (int a = 0; a < q; ++a)
        for (int b = 0; b <= a; ++b) {
            mi.u[size_t(a) + size_t(q) * b] = mi.u[size_t(b) + size_t(q) * a] = 0.3 * rnd();
            for (int k = 0; k < 3; ++k) {
                // u is symmetric, while each component of w is antisymmetric and so has a zero
                // diagonal.
                const double y = a == b ? 0.0 : 0.3 * rnd();
                w[size_t(k) * q * q + size_t(a) + size_t(q) * b] = y;
                w[size_t(k) * q * q + size_t(b) + size_t(q) * a] = -y;
            }
        }
    mi.pm.assign(size_t(q) * q, 0);
    auto at = [&](int a, int b) -> int32_t& { return mi.pm[size_t(a - 1) + size_t(q) * (b - 1)]; };
    // Internal pairs get triangular numbers, for example (3, 2) gives 2 * 3 / 2 + 2 = 5. The
    // external-internal pairs follow: (6, 1) is 16 and (7, 5) is 25, the last row of v. Pairs of
    // two external orbitals keep the number 0.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) at(i, j) = at(j, i) = (i - 1) * i / 2 + j;
    for (int i = n + 1; i <= q; ++i)
        for (int j = 1; j <= n; ++j) at(i, j) = at(j, i) = nii + (i - n - 1) * n + j;
    mi.v.assign(size_t(mi.ldv) * nii, 0.0);
    {
        std::vector<double> cd(static_cast<size_t>(nii));
        for (double& x : cd) x = 0.2 * rnd();
        for (int a = 1; a <= q; ++a)
            for (int b = 1; b <= n; ++b)
                for (int c = 1; c <= n; ++c)
                    for (int d = 1; d <= c; ++d) {
                        const int ab = std::max(a, b) * (std::max(a, b) - 1) / 2 + std::min(a, b);
                        const int cdx = c * (c - 1) / 2 + d;
                        // Symmetric in the two pairs where both are internal.
                        const double x = a <= n ? cd[size_t(std::max(ab, cdx) - 1)] * cd[size_t(std::min(ab, cdx) - 1)]
                                                : 0.1 * std::sin(double(ab * 31 + cdx));
                        // Rows run over both kinds of pairs, columns over internal pairs only.
                        // Exchange symmetry therefore matters just for internal rows, where the
                        // product of two pair factors provides it; an external row has no mirrored
                        // column.
                        mi.v[size_t(at(a, b) - 1) + size_t(mi.ldv) * (at(c, d) - 1)] = x;
                    }
    }
    SOSYM = Sosym{};
    for (int i = 1; i <= q; ++i) SOSYM.irpmo[size_t(i)] = 1;
    // The range table is built from SOSYM.irpmo, so this call has to follow the assignment above.
    // With every orbital in irrep 1 and an all-ones product table, symmetry removes no term from
    // the sums.
    mp2irl(4, 1, 0, q, 1);
    SoIrrepProducts prod{};
    for (auto& r : prod) r.fill(1);
    SoMqComponent comp[3];
    for (int k = 0; k < 3; ++k) {
        // The components hold only pointers to mi, w and prod, which must stay alive and in place
        // through all the soloop calls. The expected sums use these same components, hence the
        // same shift delta.
        comp[k].in = &mi, comp[k].w = w.data() + size_t(k) * q * q, comp[k].ksym = 1;
        comp[k].irrep = SOSYM.irpmo.data(), comp[k].prod = &prod, comp[k].delta = 0.02;
    }
    double f[16], g[16];
    formf(f, g);

    struct Case {
        const char* what;
        std::vector<Block> blocks;
        int bra, ket;
    };
    const std::vector<int32_t> id = {1, 2, 3, 4};
    const Case cases[] = {
        {"doublets with themselves: both triangles", {{2, 3, 2, id}}, 1, 1},
        {"singlet and triplet", {{1, 4, 2, id}, {3, 4, 2, id}}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seqrew(17);
        std::vector<Block> blocks = c.blocks;
        std::vector<int32_t> ncsf, nstate, mult, ivcorb, ivex;
        std::vector<double> estate(size_t(mxst) * blocks.size(), 0.0);
        for (size_t b = 0; b < blocks.size(); ++b) {
            Block& k = blocks[b];
            k.csfs = walks(4, k.nel, k.mult);
            k.ci.resize(k.csfs.size() * size_t(k.nst));
            for (double& v : k.ci) v = rnd();
            // State energies are stored with mxst places per block; the second state of the second
            // block has -3.35 + 0.21 + 0.07 = -3.07.
            for (int s = 0; s < k.nst; ++s) estate[b * mxst + size_t(s)] = -3.35 + 0.21 * s + 0.07 * double(b);
            std::vector<int32_t> ivc(4);
            for (int l = 0; l < 4; ++l) ivc[size_t(l)] = 1 + k.perm[size_t(l)];
            ncsf.push_back(save_so_csfs(17, "DRT" + std::to_string(b + 1), k.csfs, k.ci.data(), int(k.csfs.size()),
                                        k.nst, ivc.data(), 1, 0.0, 0));
            nstate.push_back(k.nst);
            mult.push_back(k.mult);
            ivcorb.insert(ivcorb.end(), ivc.begin(), ivc.end());
            ivex.push_back(1);
        }
        const Block& B = blocks[size_t(c.bra - 1)];
        const Block& K = blocks[size_t(c.ket - 1)];
        std::vector<double> h(size_t(3) * q * q, 0.0), ones(16, 1.0);
        // so1 holds two blocks of 3 * mxst * mxst elements, and the second-order part is the later
        // one. The one-electron integrals h are zero.
        std::vector<double> so1(size_t(2 * 3 * mxst * mxst), 0.0), so2(size_t(3 * mxst * mxst), 0.0), dip(so2.size()),
            lz(size_t(mxst * mxst));
        int64_t groups = 0;
        SoloopArgs a;
        a.nact = nact, a.nfzc = nfzc, a.bra = c.bra, a.ket = c.ket;
        a.ncsf = ncsf.data(), a.nstate = nstate.data(), a.mult = mult.data(), a.ivcorb = ivcorb.data(), a.ldorb = 4;
        a.ivex = ivex.data(), a.cmoovl = ones.data(), a.num = q;
        a.sosym = kRot, a.dsym = kTra, a.abelian = true, a.nosym = 1, a.skipdm = 1;
        a.samemult = B.mult == K.mult, a.nel = B.nel, a.mxst = mxst;
        a.ints.nfzc = nfzc, a.ints.nact = nact, a.ints.n = q, a.ints.h = h.data(), a.ints.f = f, a.ints.g = g;
        a.opt.oplevel = 1, a.opt.numvec = 1, a.opt.ddiff = 1;
        // The states of a block are 0.21 apart, far beyond etol, so no two are merged into a group
        // with a mean energy. The expected sums can then treat each state alone.
        a.mq = comp, a.eorb = mi.eorb.data(), a.estate = estate.data(), a.etol = 1e-9, a.groups = &groups;
        a.so1 = so1.data(), a.so2 = so2.data(), a.dip = dip.data(), a.lz = lz.data();
        soloop(a);

        const bool lower = !a.samemult && K.mult > 1;
        auto e0 = [&](const std::vector<int8_t>& st) {
            double e = 2 * mi.eorb[0];
            // Level l is taken as active orbital l + 1, which holds because both cases use the
            // identity order. Steps {4, 2, 1, 1} give -3.06 - 0.82 - 0.27 = -4.15.
            for (int l = 0; l < 4; ++l) e += (st[size_t(l)] == 4 ? 2 : st[size_t(l)] == 1 ? 0 : 1) * mi.eorb[size_t(1 + l)];
            return e;
        };
        // Spin orbitals count from 0, two for each active orbital with alpha even: 5 is the beta
        // spin of active orbital 3, which is orbital 4 behind the core.
        auto orb = [&](int so) { return nfzc + so / 2 + 1; };
        auto sz = [](int so) { return so % 2 == 0 ? 0.5 : -0.5; };
        std::vector<double> want(so1.size() / 2, 0.0);
        for (size_t wb = 0; wb < B.csfs.size(); ++wb)
            for (size_t wk = 0; wk < K.csfs.size(); ++wk) {
                std::vector<int32_t> bs(B.csfs[wb].begin(), B.csfs[wb].end()), ks(K.csfs[wk].begin(), K.csfs[wk].end());
                const Dets db = expand(4, bs.data(), B.perm.data(), B.mult, false);
                const Dets dk = expand(4, ks.data(), K.perm.data(), K.mult, lower);
                for (int k = 0; k < 3; ++k) {
                    // The piece of one side for a state of energy e, at zeroth-order energy z.
                    auto piece = [&](bool ketside, double z, double e) {
                        const double one = 1.0;
                        // One state with unit coefficient, unit maxima and a zero threshold, so
                        // the sums come back unweighted and unscreened; the CI coefficients enter
                        // later. sd keeps the addresses of e and one, so it is valid only inside
                        // this call.
                        const SoMqSide sd{z, &e, &one, 1, 1.0, 1.0};
                        auto s1 = [&](int x, int y) {
                            double r = 0;
                            so1mrmp2(&r, x, y, 1.0, sd, 0.0, comp[k]);
                            return r;
                        };
                        auto t2 = [&](int i1, int i2, int i3, int i4) {
                            double r = 0;
                            int64_t gg = 0;
                            so2mrmp2(&r, i1, i2, i3, i4, 1.0, sd, 0.0, 1e-9, gg, comp[k]);
                            return r;
                        };
                        // Only spin-conserving excitations count, since s_z is diagonal in spin.
                        // On the bra side the orbital arguments are exchanged, as the perturbation
                        // then acts from the other state.
                        double r = one_body(db, dk, 8, [&](int st, int tt) {
                            if (st % 2 != tt % 2) return 0.0;
                            return sz(st) * (ketside ? s1(orb(st), orb(tt)) : s1(orb(tt), orb(st)));
                        });
                        // s_z on the spin-orbit electron (a1, b1): the second formf table.
                        r += two_body(db, dk, 8, [&](int a1, int b1, int a2, int b2) {
                            // The four spins form the table index with weights 1, 2, 4 and 8;
                            // alpha to alpha on the first electron and beta to beta on the second
                            // gives 4 + 8 = 12.
                            if (ketside)
                                return g[size_t(a1 % 2 + 2 * (b1 % 2) + 4 * (a2 % 2) + 8 * (b2 % 2))] *
                                       t2(orb(a1), orb(b1), orb(a2), orb(b2));
                            return g[size_t(b1 % 2 + 2 * (a1 % 2) + 4 * (b2 % 2) + 8 * (a2 % 2))] *
                                   t2(orb(b1), orb(a1), orb(b2), orb(a2));
                        });
                        return r;
                    };
                    const size_t nwb = B.csfs.size(), nwk = K.csfs.size();
                    for (int j = 0; j < K.nst; ++j) {
                        // The ket piece depends on the ket CSF and the ket state's energy but not
                        // on the bra state, so it is evaluated once outside the loop over i.
                        const double p2 = piece(true, e0(K.csfs[wk]), estate[size_t(c.ket - 1) * mxst + size_t(j)]);
                        for (int i = 0; i < B.nst; ++i) {
                            const double p1 = piece(false, e0(B.csfs[wb]), estate[size_t(c.bra - 1) * mxst + size_t(i)]);
                            want[size_t(k) + 3 * (size_t(i) + size_t(mxst) * j)] +=
                                0.5 * kSoCsfScale * B.ci[wb + nwb * size_t(i)] * K.ci[wk + nwk * size_t(j)] * (p2 - p1);
                        }
                    }
                }
            }
        double size = 0;
        for (size_t x = 0; x < want.size(); ++x) {
            // The expected values are compared with the second half of so1 only, where the
            // second-order block starts at want.size().
            EXPECT_NEAR(so1[want.size() + x], want[x], 1e-10) << x;
            size += std::fabs(want[x]);
        }
        EXPECT_GT(size, 1e-3);

        // The form-factor route: pass 0 the ket side from the form factors of each ket CSF,
        // pass 1 (blocks exchanged) the bra side; the same matrices, the largest buffer noted.
        std::vector<double> ff1(so1.size(), 0.0), ff2(so2.size(), 0.0), ffd(dip.size(), 0.0), ffl(lz.size(), 0.0);
        int64_t hwm = 0;
        // The copy shares all input pointers with a, so the four result arrays must be redirected,
        // or the new contributions would be added to the matrices they are compared with.
        SoloopArgs b = a;
        b.so1 = ff1.data(), b.so2 = ff2.data(), b.dip = ffd.data(), b.lz = ffl.data();
        b.nffbuf = 64, b.ffmax = &hwm;
        seqrew(17);
        soloop(b);
        // The second pass adds to the same arrays, so only the sum of both passes can be compared.
        // A single pass holds the pieces of one side.
        b.bra = a.ket, b.ket = a.bra, b.pass = 1;
        soloop(b);
        for (size_t x = 0; x < so1.size(); ++x) EXPECT_NEAR(ff1[x], so1[x], 1e-10) << "form factors " << x;
        // A mark above zero shows that the form-factor lists were really used, and it may not
        // exceed the 64 entries allowed by nffbuf.
        EXPECT_GT(hwm, 0);
        EXPECT_LE(hwm, 64);
    }
}

}  // namespace
}  // namespace korvid
