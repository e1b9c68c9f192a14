// The one- and two-body elements of the open-shell similarity-transformed Hamiltonian against the
// same formulas evaluated over spin orbitals on the tiny model of roccmodel.h: every element of
// the INTERM1, INTERM2 and INTERM3 records must equal the spin-orbital sum.
#include "cc/tests/roccmodel.h"

namespace korvid {
namespace {

// Runs onehbar and twohbar on the files of a small model and compares the records they write with
// reference blocks that the model evaluates element by element. The parameter goes to the
// constructor of Model. In both tests write_inputs must come first, since the two routines take
// their input from the files. The tables pair a record number with the classes of its indices and
// a function that turns the stored order into the argument order of the reference.
class OpenShellHbar : public OpenShellFiles<::testing::TestWithParam<double>> {};

TEST_P(OpenShellHbar, OneBodyElementsEqualSpinOrbitalSums) {
    const Model m(GetParam());
    write_inputs(m);
    // Makes a two-index block with the four-index helper: the last two classes hold one element
    // each, so the size stays that of the first two.
    auto two = [&](Cls a, Cls b, const std::function<double(int, int)>& fn) {
        return block({a, b, Cls{1, oa}, Cls{1, oa}}, [&](int p, int q, int, int) { return fn(p, q); });
    };
    // NaN in the work space carries through sums and products. An array that is read before it is
    // set fails the comparison instead of passing by chance on a zero.
    std::vector<double> pool(size_t(onehbar_words()), std::nan(""));
    onehbar(NOA, NUA, NOB, NUB, onehbar_layout(pool.data()));

    struct Want {
        int rec;
        Cls r, c;
        std::function<double(int, int)> fn;
    };
    // The function receives the indices as stored, row first. Records 1 to 4 hold the transpose of
    // the reference order: element (e,a) of record 1 is hae(a,e).
    const Want want[] = {
        {1, kV, kV, [&](int e, int a) { return m.hae(a, e); }},
        {2, kVb, kVb, [&](int e, int a) { return m.hae(a, e); }},
        {3, kO, kO, [&](int i, int mm) { return m.hmi(mm, i); }},
        {4, kOb, kOb, [&](int i, int mm) { return m.hmi(mm, i); }},
        {5, kO, kV, [&](int mm, int e) { return m.hme(mm, e); }},
        {6, kOb, kVb, [&](int mm, int e) { return m.hme(mm, e); }},
    };
    for (const Want& w : want) {
        const std::vector<double> ref = two(w.r, w.c, w.fn);
        std::vector<double> got(ref.size());
        rdrle(CCOPIO.interm1(), w.rec, int64_t(got.size()), got.data());
        // Tracks the largest reference element. If the reference were all zeros, a routine that
        // wrote zeros would pass, so the block must also contain something above the bound.
        double big = 0;
        for (size_t k = 0; k < ref.size(); ++k) {
            EXPECT_NEAR(got[k], ref[k], 1e-12) << "record " << w.rec << " element " << k;
            big = std::max(big, std::fabs(ref[k]));
        }
        EXPECT_GT(big, 0.01) << "record " << w.rec;
    }
}

TEST_P(OpenShellHbar, TwoBodyElementsEqualSpinOrbitalSums) {
    const Model m(GetParam());
    write_inputs(m);
    // The two-body code reads h_m^e back from the one-body records.
    std::vector<double> pool1(size_t(onehbar_words()), std::nan(""));
    // Must run before twohbar and for the same model, as records 1 to 6 of INTERM1 are input
    // there.
    onehbar(NOA, NUA, NOB, NUB, onehbar_layout(pool1.data()));
    std::vector<double> pool(size_t(twohbar_words()), std::nan(""));
    twohbar(NOA, NUA, NOB, NUB, twohbar_layout(pool.data()));

    const TwoBody h{m};
    using F4 = std::function<double(int, int, int, int)>;
    struct Want {
        int unit, rec;
        Cls c[4];
        F4 fn;
    };
    // The two-body records of INTERM1 are numbers 7 to 17, behind the six one-body ones. INTERM2
    // has its own numbering from 1 to 14.
    const int i1 = CCOPIO.interm1(), i2 = CCOPIO.interm2();
    const F4 mnie = [&](int a, int b, int c, int d) { return h.mnie(a, b, c, d); };
    // The stored order is (i,j,m,n) while the reference takes the upper pair first, so the two
    // pairs change places.
    const F4 mnij = [&](int i, int j, int mm, int n) { return h.mnij(mm, n, i, j); };
    const F4 maie = [&](int a, int i, int e, int mm) { return h.maie(mm, a, i, e); };
    const F4 meij = [&](int i, int j, int mm, int e) { return h.meij(mm, e, i, j); };
    const F4 abei = [&](int a, int b, int e, int i) { return h.abei(a, b, e, i); };
    const F4 mefa = [&](int mm, int e, int f, int a) { return h.amef(a, mm, e, f); };
    // Some mixed-spin blocks are stored with one pair exchanged. The function restores the
    // reference order and pays for the exchange with a minus sign: record 17 holds (m,n,e,i),
    // which is -mnie(m,n,i,e).
    const Want want[] = {
        {i1, 14, {kO, kO, kO, kV}, mnie},
        {i1, 15, {kOb, kOb, kOb, kVb}, mnie},
        {i1, 16, {kO, kOb, kO, kVb}, mnie},
        {i1, 17, {kO, kOb, kV, kOb}, [&](int mm, int n, int e, int i) { return -h.mnie(mm, n, i, e); }},
        {i1, 7, {kO, kO, kO, kO}, mnij},
        {i1, 8, {kOb, kOb, kOb, kOb}, mnij},
        {i1, 9, {kO, kOb, kO, kOb}, mnij},
        {i1, 10, {kO, kO, kO, kV}, meij},
        {i1, 11, {kOb, kOb, kOb, kVb}, meij},
        {i1, 12, {kO, kOb, kO, kVb}, meij},
        {i1, 13, {kO, kOb, kV, kOb}, [&](int i, int J, int e, int M) { return -h.meij(M, e, i, J); }},
        {i2, 1, {kV, kO, kV, kO}, maie},
        {i2, 2, {kVb, kOb, kVb, kOb}, maie},
        {i2, 3, {kVb, kO, kVb, kO}, maie},
        {i2, 4, {kV, kOb, kV, kOb}, maie},
        {i2, 5, {kVb, kOb, kO, kV}, [&](int E, int M, int mm, int e) { return h.maie(M, e, mm, E); }},
        {i2, 6, {kVb, kOb, kV, kO}, [&](int E, int M, int e, int mm) { return h.maie(mm, E, M, e); }},
        {i2, 7, {kV, kV, kV, kO}, abei},
        {i2, 8, {kVb, kVb, kVb, kOb}, abei},
        {i2, 9, {kV, kVb, kV, kOb}, abei},
        {i2, 10, {kV, kVb, kO, kVb}, [&](int a, int B, int i, int E) { return -h.abei(a, B, E, i); }},
        {i2, 11, {kO, kV, kV, kV}, mefa},
        {i2, 12, {kOb, kVb, kVb, kVb}, mefa},
        {i2, 13, {kV, kVb, kV, kOb}, [&](int a, int E, int f, int M) { return h.amef(a, M, f, E); }},
        {i2, 14, {kO, kVb, kV, kVb}, [&](int mm, int E, int f, int A) { return h.amef(A, mm, E, f); }},
    };
    // The reference h_ab^ei is antisymmetric in its lower pair.
    for (int a : {va(0), va(1), vb(0), vb(2)})
        for (int b : {va(1), vb(1)})
            for (int e : {va(0), vb(1)})
                for (int i : {oa(2), ob(1)}) ASSERT_NEAR(h.abei(a, b, e, i), -h.abei(b, a, e, i), 1e-12);
    // The four-virtual elements: one INTERM3 record per last index, numbered as VPPPP.
    const F4 abef = [&](int a, int b, int e, int f) { return h.abef(a, b, e, f); };
    // The record given is the first of its block. The alpha block takes NUA records, the beta
    // block the next NUB and the mixed block the last NUB.
    const Want four[] = {
        {CCOPIO.interm3(), 1, {kV, kV, kV, kV}, abef},
        {CCOPIO.interm3(), NUA + 1, {kVb, kVb, kVb, kVb}, abef},
        {CCOPIO.interm3(), NUA + NUB + 1, {kV, kVb, kV, kVb}, abef},
    };
    for (const Want& w : four) {
        const std::vector<double> ref = block(w.c, w.fn);
        const int64_t len = int64_t(w.c[0].n) * w.c[1].n * w.c[2].n;
        std::vector<double> got(ref.size());
        // Reads the whole block at once, a record per value of the last index, so got has the same
        // order as ref.
        rdint(w.rec, w.c[3].n, len, got.data(), w.unit);
        for (size_t k = 0; k < ref.size(); ++k)
            EXPECT_NEAR(got[k], ref[k], 1e-12) << "INTERM3 from record " << w.rec << " element " << k;
    }
    for (const Want& w : want) {
        const std::vector<double> ref = block(w.c, w.fn);
        std::vector<double> got(ref.size());
        // Here the whole four-index block is a single record, unlike the four-virtual elements
        // above.
        rdrle(w.unit, w.rec, int64_t(got.size()), got.data());
        double big = 0;
        for (size_t k = 0; k < ref.size(); ++k) {
            EXPECT_NEAR(got[k], ref[k], 1e-12) << "unit " << w.unit << " record " << w.rec << " element " << k;
            big = std::max(big, std::fabs(ref[k]));
        }
        EXPECT_GT(big, 1e-3) << "unit " << w.unit << " record " << w.rec;
    }
}

// Zero amplitudes leave the bare Fock elements; the others exercise every term.
INSTANTIATE_TEST_SUITE_P(Amplitudes, OpenShellHbar, ::testing::Values(0.0, 0.15));

}  // namespace
}  // namespace korvid
