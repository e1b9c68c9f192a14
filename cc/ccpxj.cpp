// The distributed-data CCSD and CCSD(T) driver: banner, work check of the triples, the memory
// model with its report and checks, and the node-shared blocks.
#include "cc/ccpxj.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/cctriples.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/fmoinf.h"
#include "core/records/molecule.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/system.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

// Sizes a coupled-cluster run, compares the sizes with the input, lays out its memory and carries
// it through iterations, optional triples and release. drccsd_pxj is the entry: it fills one
// CcPxjMemory from cc_pxj_memory, completes keep and mw1a, and the printed report, the memory
// checks and the block creation read that struct. Integrals go from the transformation's arrays in
// TRFDMS through ccsd_read_jkl into private vectors or node-shared blocks, and from there into the
// distributed arrays of CCPXJ. The free pool decides between the process-based and the node-based
// iterations, and energies travel in CCENGY. Creation, synchronization and broadcasts are
// collective, so processes must reach them in the same order; only printing and the record files
// belong to the master.
int cc_pxj_shell_components(int lmax) {
    switch (lmax) {
        case 2:
            return 6;
        case 3:
            return 10;
        case 4:
            return 15;
        case 5:
            return 21;
        case 6:
            return 28;
        default:
            return 4;  // s, p and L shells, and anything the table does not list
    }
}

// Works from the dimensions alone, without allocating or communicating. keep stays 0 and mw1a is
// provisional here, because the kept integrals and the words already taken from the pool are known
// only to the driver.
CcPxjMemory cc_pxj_memory(int64_t no, int64_t nu, int64_t n, int64_t m, int level) {
    CcPxjMemory r;
    // The products are 64-bit because they outgrow 32 bits early: NO=100 and NU=1000 already give
    // amps = 10^10.
    const int64_t nou = no * nu, no2 = no * no, nu2 = nu * nu, nu3 = nu2 * nu;
    const int64_t notri = no * (no + 1) / 2, nutri = nu * (nu + 1) / 2, ntri = n * (n + 1) / 2;
    const int64_t amps = no2 * nu2;
    r.lenrep = 3 * nou + no2 + nu2;
    const int64_t m2 = m * m;
    // For NO=2, NU=3, N=5 and M=4 this is 15 + 75 + 256 + 16·(15 + 9) = 730 words; the last
    // argument, NO·NU² = 18, wins only when the virtual space is large beside the basis and its
    // shells.
    r.ints = std::max(nu * n + 3 * n * n + m2 * m2 + m2 * (std::max(no * n, nu * n) + std::max(no2, nu2)), no * nu2);
    // The fixed 44100 words are the pair lists of the ladder batches.
    const int64_t tail = no2 + nu2 + nou + 44100 + r.lenrep + no + nu;
    r.need1a = r.ints + std::max(nu3 + 2 * no * nu2, 2 * amps + 3 * no * nu2 + 10) + tail;
    // The work areas here take turns in the same space, so the maximum counts and not the sum.
    // need1a instead adds its intermediates on top of ints, which is what makes it the larger
    // need.
    r.need1b = std::max({r.ints, no * nu2 + nou, 3 * nou, no * nu2 + nutri, no2 * nu}) + tail;
    // Truncation after adding 1 rounds up and gives an exact million one unit more: 2,500,000
    // words become 3 and 3,000,000 become 4.
    r.mw1a = int64_t(double(r.need1a) * 1.0e-6 + 1.0);
    r.mw1b = int64_t(double(r.need1b) * 1.0e-6 + 1.0);
    // Equals s[0] + ... + s[4] below, so a change to one of those block sizes has to be made here
    // too. With NO=2 and NU=3 both ways give 24 + 42 + 42 + 16 + 36 = 160 words.
    r.shmcc = no2 * no * nu + 3 * amps + no2 * no2 + 2 * nou;
    r.shmt = level < 3 ? 0 : no2 * no2 + 2 * (amps + nou + nu3);
    r.shm = std::max(r.shmcc, r.shmt);
    // The transformation's arrays (the NOTRI·N² term twice) and the seven amplitude-sized arrays.
    const double dist = double(notri * (nou + ntri + notri) + ntri * nou + 2 * notri * n * n + 7 * amps);
    r.needpxj = int64_t(dist * 1.0e-6 + 1.0);
    r.s[0] = no2 * no * nu;
    r.s[1] = amps + nou;
    r.s[2] = amps + nou;
    r.s[3] = no2 * no2;
    r.s[4] = amps;
    r.s[5] = std::max(nu3 + 2 * no * nu2, no * nu2 + amps);
    return r;
}

// Replicated memory counts once for each of the node's P processes, shared memory once, and
// distributed memory by the node's share P/NCPU. The factor 2^-17 turns 8-byte words into
// megabytes. One process alone with mw1b = 1, shm = 160 and needpxj = 1 gives 2,000,160 words, or
// 15.26 MB, returned as 16.
int64_t cc_pxj_node_mbytes(int64_t p, int64_t ncpu, const CcPxjMemory& mem) {
    const double words =
        double(p) * double(mem.mw1b) * 1.0e6 + double(mem.shm) + double(p) * double(mem.needpxj) * 1.0e6 / double(ncpu);
    return int64_t(words * std::ldexp(1.0, -17) + 1.0);
}

int64_t cc_pxj_mwords_kept(const CcPxjMemory& mem, int64_t held) {
    return int64_t(double(held + mem.need1a + mem.keep) * 1.0e-6 + 1.0);
}

// Counts the strict triples i > j > k: NO=5 gives 10. Below three occupied orbitals a factor is
// zero and so is the result, which makes the driver refuse triples even on one node.
int64_t cc_pxj_triples_tasks(int64_t no) { return no * (no - 1) * (no - 2) / 6; }

namespace {

void banner(int iw) {
    fwrite(iw,
           "(/,1X,'RUNNING THE DISTRIBUTED DATA, PARALLEL CCSD/CCSD(T)',' PROGRAM...',/,/,1X,"
           "'DISTRIBUTED-DATA CODE: AMPLITUDES, INTEGRALS AND INTERMEDIATES SPREAD',/,1X,"
           "'OVER THE DATA SERVERS, BUILT ON THE SERIAL CLOSED-SHELL CCSD.',/)");
}

// Reads keep and mw1a as the driver has completed them, so it must run after both are set.
void report(int iw, const CcPxjMemory& mem, int level) {
    fwrite(iw, "(1X,'1A.  REPLICATED MEMORY REQUIRED FOR PROCESS-BASED',' CCSD IS',I13,' WORDS.')", mem.need1a);
    fwrite(iw, "(1X,'1B.  REPLICATED MEMORY REQUIRED FOR    NODE-BASED',' CCSD IS',I13,' WORDS.')", mem.need1b);
    fwrite(iw, "(1X,'THIS RUN WILL USE',I13,' WORDS OF REPLICATED MEMORY.')", std::min(mem.need1a, mem.need1b));
    fwrite(iw, "(1X,'2.       SHARED MEMORY REQUIRED FOR THE CCSD ITERS IS',4X,I13,' WORDS.')", mem.shmcc);
    if (level > 2)
        fwrite(iw, "(1X,'         SHARED MEMORY FOR THE (T) CORRECTION WILL',' BE    ',I13,' WORDS.')", mem.shmt);
    fwrite(iw, "(1X,'3.  DISTRIBUTED MEMORY FOR THIS JOB IS MEMPXJ=',I8,' MWORDS.')", mem.needpxj);
    fwrite(iw, "(/,1X,'EXPLANATION (WHAT TO PUT IN $SYSTEM INPUT):')");
    fwrite(iw, "(1X,'1. THE PROCESS-BASED PARALLEL CCSD WILL BE CHOSEN',' IF MWORDS=',I8,',')", mem.mw1a);
    fwrite(iw, "(1X,'   (THIS COUNTS',I13,' WORDS OF INTEGRALS KEPT',' BETWEEN ITERATIONS),')", mem.keep);
    fwrite(iw, "(1X,'   OTHERWISE, ENTER MWORDS=',I8,' TO RUN THE NODE-','BASED PARALLEL CCSD.')", mem.mw1b);
    fwrite(iw, "(1X,'   IT IS ALLOCATED BY EVERY COMPUTE PROCESS, SO THE',' SECOND, SMALLER VALUE')");
    fwrite(iw, "(1X,'   IS UNDOUBTEDLY THE WISER CHOICE.')");
    fwrite(iw, "(1X,'2. THIS MEMORY CLASS PRESENTLY HAS NO INPUT KEYWORD.')");
    fwrite(iw, "(1X,'   IT IS ALLOCATED ONCE PER NODE, OUT OF THE',' OPERATING SYSTEM''S SYSV MEMORY.')");
    fwrite(iw, "(1X,'3. THIS VALUE INCLUDES THE INTEGRAL TRANSFORMATION''S',' DISTRIBUTED MEMORY,')");
    fwrite(iw, "(1X,'   SO MEMPXJ=',I7,' SHOULD BE ENOUGH FOR THE',' ENTIRE JOB.')", mem.needpxj);
    fwrite(iw, "(1X,'   IT IS ALLOCATED ONLY ONCE, FOR THE WHOLE RUN,',' SPREAD ACROSS ALL NODES.',/)");
}

// The memory each node of a homogeneous cluster would take, for 1 to 128 processes.
void smp_table(int iw, const CcPxjMemory& mem) {
    fwrite(iw, "(1X,'TAKING REPLICATED MWORDS=',I8,' AND DISTRIBUTED',' MEMPXJ=',I8,' MWORDS,')", mem.mw1b,
           mem.needpxj);
    fwrite(iw, "(1X,'AND THE ADDITIONAL SHARED MEMORY OF',I13,' WORDS,')", mem.shm);
    fwrite(iw, "(1X,'THE MEMORY REQUIREMENTS ON VARIOUS HOMOGENOUS SMP',' CLUSTERS WOULD BE:')");
    fwrite(iw, "(1X,'# CPU    VS.',4X,I2,4('-',7X,I2),'-WAY SMP SIZE')", 1, 2, 4, 8, 16);
    for (int i = 0; i <= 7; ++i) {
        const int64_t ncpu = int64_t(1) << i;
        int64_t v[5] = {};
        // A node cannot hold more processes than the whole run has, so the row for 4 processes
        // stops after the sizes 1, 2 and 4, and rows from 16 upward fill all five columns.
        const int nv = std::min(i, 4) + 1;
        for (int j = 0; j < nv; ++j) v[j] = cc_pxj_node_mbytes(std::min(int64_t(1) << j, ncpu), ncpu, mem);
        // The number of arguments is fixed at compile time, hence one call per row length. The
        // colon in the format ends the output once the values run out, so the unit appears only on
        // rows with five values.
        switch (nv) {
            case 1:
                fwrite(iw, "(1X,I4,4X,4I10,:,I10,' MBYTES/NODE')", ncpu, v[0]);
                break;
            case 2:
                fwrite(iw, "(1X,I4,4X,4I10,:,I10,' MBYTES/NODE')", ncpu, v[0], v[1]);
                break;
            case 3:
                fwrite(iw, "(1X,I4,4X,4I10,:,I10,' MBYTES/NODE')", ncpu, v[0], v[1], v[2]);
                break;
            case 4:
                fwrite(iw, "(1X,I4,4X,4I10,:,I10,' MBYTES/NODE')", ncpu, v[0], v[1], v[2], v[3]);
                break;
            default:
                fwrite(iw, "(1X,I4,4X,4I10,:,I10,' MBYTES/NODE')", ncpu, v[0], v[1], v[2], v[3], v[4]);
                break;
        }
    }
    fwrite(iw, "(1X,'PLEASE CHANGE YOUR INPUT''S TWO MEMORY KEYWORDS TO',' MATCH THE TWO VALUES')");
    fwrite(iw, "(1X,'SHOWN AT THE TOP OF THIS TABLE TO MINIMIZE THE',' MEMORY REQUIREMENT.')");
    fwrite(iw, "(1X,'OBVIOUSLY, THE NUMBER OF NODES TO RUN ON IS',' (# CPUS/SMP SIZE).',/)");
}

}  // namespace

// Needs the transformation's [VV|OO] and [VO|VO] arrays to be complete. Each caller receives whole
// arrays, not its own share, so j, k and l must each have room for NO²·NU² words.
void ccsd_read_jkl(int no, int nu, double* j, double* k, double* l) {
    const int notri = no * (no + 1) / 2, nutri = nu * (nu + 1) / 2;
    const int64_t u2 = int64_t(nu) * nu;
    // One buffer serves both reads in turn, so it takes the larger row count; K has to be unpacked
    // before the second read overwrites it. NO=2 and NU=3 give 9·3 = 27 words, of which the first
    // read fills 18.
    std::vector<double> scratch(size_t(std::max(int64_t(nutri), u2) * notri));
    // K = [VV|OO] from its packed rows.
    pxj_get(TRFDMS.handle[3], 1, nutri, 1, notri, scratch.data());
    ccsd_unpack_vl(no, nu, scratch.data(), k);
    // J = [VO|VO], all the occupied pairs i >= j in one read.
    pxj_get(TRFDMS.handle[4], 1, int(u2), 1, notri, scratch.data());
    ccsd_unpack_vr(no, nu, scratch.data(), j);
    // Layout 3 is formed from J alone, so J also stands in for the unused VL argument. J must
    // already be unpacked at this point.
    ccsd_pxj_layout(3, no, nu, j, j, l);
}

void ccsd_fock(int no, int nu, int n, int ncore, double* foo, double* fvv, double* fov, double* eo, double* ev) {
    const int nmo = no + nu;
    const int64_t ntri = int64_t(n) * (n + 1) / 2, nmotri = int64_t(nmo) * (nmo + 1) / 2;
    std::vector<double> fao(static_cast<size_t>(ntri)), c(size_t(n) * n), f(static_cast<size_t>(nmotri));
    std::vector<double> w(static_cast<size_t>(n));
    daread(IOFILE.idaf, IOFILE.dir(), fao.data(), ntri, 14, 0);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, 15, 0);
    // Skipping N·NCORE words starts at the first correlated orbital, leaving out the frozen core
    // columns: N=15 and NCORE=1 start at word 15, the second column. The packed result covers the
    // NO + NU correlated orbitals, occupied ones first, as ccsd_fock_blocks expects.
    tftri(f.data(), fao.data(), c.data() + int64_t(n) * ncore, w.data(), nmo, n, n);
    ccsd_fock_blocks(no, nu, f.data(), foo, fvv, fov, eo, ev);
}

void ccsd_clean_ints() {
    for (int slot : {3, 1, 2, 4, 5})
        if (TRFDMS.flag[size_t(slot)] != 0 && TRFDMS.handle[size_t(slot)] >= 0) {
            pxj_destroy(TRFDMS.handle[size_t(slot)]);
            TRFDMS.handle[size_t(slot)] = -1;
        }
}

void drccsd_pxj(int no, int nu, double* eo, double* ev) {
    const int iw = IOFILE.iw;
    const bool check = RUNOPT.exetyp == "CHECK";
    pxj_sync(1234);
    int nproc = 1, me = 0, nnodes = 1, mynode = 0, nsmp = 1, mysmp = 0;
    pxj_nproc(nproc, me);
    pxj_nnode(nnodes, mynode);
    pxj_smp_nproc(nsmp, mysmp);
    // Two leading roles are used below: me == 0 is the master of the whole run, which prints and
    // owns the files, while mysmp == 0 is the first process of each node, which fills that node's
    // shared blocks.
    const bool master = me == 0;
    const int level = CCPAR.method;
    if (master) banner(iw);

    // Every node takes at least one occupied triple in the triples step.
    const int64_t ntask = cc_pxj_triples_tasks(no);
    // With NO=4 there are 4 tasks, so 5 nodes stop here. Each process makes the same test and
    // stops, though only the master prints.
    if (ntask < nnodes && level > 2) {
        if (master) {
            fwrite(iw, "(1X,'ERROR: TOO LITTLE WORK FOR TOO MANY NODES.',/)");
            fwrite(iw, "(1X,'TRIPLES IN CCSD(T) ARE REQUESTED, FOR NO=',I4,' CORRELATED ORBITALS')", no);
            fwrite(iw, "(1X,'WORK TASKS ARE GIVEN BY NO*(NO-1)*(NO-2)/6',19X,'=',I5)", ntask);
            fwrite(iw, "(1X,'THIS MAY NOT BE SMALLER THAN THE NUMBER OF NODES',' (NOT CPUS!) =',I5)", nnodes);
        }
        abrt();
    }

    // The master keeps the restart, extrapolation and amplitude files.
    CCFILE = Ccfile{};
    if (master) {
        const int64_t nou = int64_t(no) * nu;
        cc_open(CCFILE.rest, ((8 / MACHIN.nwdvar) + 8) * int64_t(CCFILE.chunk) / 8, "CCREST");
        cc_open(CCFILE.diis, nou * nou + nou, "CCDIIS");
        cc_open(CCFILE.t1amp, nou, "CCT1AMP");
        cc_open(CCFILE.t2amp, nou * nou, "CCT2AMP");
    }
    pxj_output(master ? 1 : 0);
    int64_t avail = gotfm();
    // A positive nword can only lower the limit; zero or a negative value leaves the whole free
    // pool available.
    if (CCPAR.nword > 0) avail = std::min(avail, CCPAR.nword);
    int64_t memory = 0;
    int32_t mempxj = 0;
    sysinp(memory, mempxj);
    int lmax = 0;
    baschk(lmax);
    CcPxjMemory mem = cc_pxj_memory(no, nu, INFOA.num, cc_pxj_shell_components(lmax), level);
    // The MWORDS that runs the process-based iteration with its integrals kept between steps:
    // what the pool already holds, NEED1A and the kept words of the busiest process.
    mem.keep = ccsd_pxj_kept_words(no, nu, nproc);
    // Total pool minus free pool is what earlier steps still hold, for example 10,000,000 -
    // 8,500,000 = 1,500,000 words. keep must be set first because the function adds it in.
    mem.mw1a = cc_pxj_mwords_kept(mem, std::max<int64_t>(memory - gotfm(), 0));
    if (master) report(iw, mem, level);

    if (!check) {
        // A process knows only the process count of its own node, so the mismatches are summed
        // over the run. Seven processes on two nodes give 7/2 = 3: the four on the fuller node
        // each report 1, and the master sees 4. The sum is collective and must stay outside the
        // master's branch.
        int32_t odd = nproc / nnodes != nsmp ? 1 : 0;
        pxj_gsumi(7088, &odd, 1);
        const int64_t p = nproc / nnodes;
        if (master) {
            if (odd != 0)
                fwrite(iw,
                       "(1X,'**** WARNING ****  THIS JOB IS NOT RUNNING IN A',' HOMOGENEOUS SMP CLUSTER!',/,21X,"
                       "'MEMORY PROBLEMS AT RUNTIME MAY ENSUE AS A RESULT.')");
            fwrite(iw, "(1X,'THIS JOB IS USING',I4,' NODES, WITH',I3,' PROCESSES/NODE,')", nnodes, p);
            // Rounds up without the extra unit of the memory model: 2,000,000 words print as 2 and
            // 2,000,001 as 3.
            fwrite(iw, "(1X,'USING INPUT MEMORY VALUES MWORDS=',I8,' AND MEMPXJ=',I8)", (memory - 1) / 1000000 + 1,
                   mempxj);
            fwrite(iw, "(1X,'MOST EFFICIENT VALUES ARE MWORDS=',I8,' AND MEMPXJ=',I8)", mem.mw1b, mem.needpxj);
            fwrite(iw, "(1X,'THE INPUT VALUES MEANS EACH SMP NODE WILL ALLOCATE',I8,' MBYTES OF MEMORY.',/)",
                   cc_pxj_node_mbytes(p, nproc, mem));
        }
    } else if (master) {
        smp_table(iw, mem);
    }

    // Shortages are counted rather than stopping at the first, so an input short of both
    // replicated and distributed memory gets both messages in one run.
    int failures = 0;
    // The smaller need is enough to go on, since either form of the iterations can do the job.
    const int64_t need = std::min(mem.need1a, mem.need1b);
    if (need > avail) {
        if (master)
            fwrite(iw,
                   "(1X,'ERROR: NOT ENOUGH REPLICATED MEMORY FOR PARALLEL',' CCSD,',/,1X,'NEED=',I13,' AVAILABLE=',"
                   "I13,/,1X,'PLEASE INCREASE -MWORDS- IN $SYSTEM APPROPRIATELY')",
                   need, avail);
        ++failures;
    }
    if (mem.needpxj > mempxj) {
        if (master)
            fwrite(iw,
                   "(/,/,7X,'*** INSUFFICIENT DISTRIBUTED MEMORY REQUESTED ***',/,7X,'INPUT VALUE FOR MEMPXJ= ',I10,"
                   "' REQUIRED= ',I10,/,/)",
                   mempxj, mem.needpxj);
        ++failures;
    } else if (check && master) {
        fwrite(iw, "(1X,'CHECK RUN SHOWS SUFFICIENT DISTRIBUTED MEMORY',' EXISTS.')");
    }
    if (failures != 0) abrt();

    // The replicated block: T1, the working T1, FOO, FVV, FOV.
    const int64_t nou = int64_t(no) * nu;
    getfm(mem.lenrep);
    // The block just taken lies at the top of the pool, and its first word is found by counting
    // back from there. The parts follow without gaps: for NO=2 and NU=3, T1 is at 0, the working
    // T1 at 6, FOO at 12, FVV at 16 and FOV at 25, ending at lenrep = 31.
    double* t1 = FMCOM.x(valfm() - mem.lenrep + 1);
    double* foo = t1 + 2 * nou;
    double* fvv = foo + int64_t(no) * no;
    double* fov = fvv + int64_t(nu) * nu;
    std::fill(t1, t1 + mem.lenrep, 0.0);
    int blocks[5] = {-1, -1, -1, -1, -1};
    double* s[5] = {};
    // Serves only as an address: a shared block is located by its byte distance from this
    // variable, so the same variable must be used to ask for the offset and to apply it. The
    // resulting pointers are valid in this process only.
    const double reference = 0;
    for (int b = 0; b < 5; ++b) {
        pxj_smp_create(mem.s[b], blocks[b]);
        int64_t offset = 0;
        pxj_smp_offset(blocks[b], &reference, offset);
        s[b] = reinterpret_cast<double*>(const_cast<char*>(reinterpret_cast<const char*>(&reference)) + offset);
    }
    pxj_smp_sync();

    // A check run lays out the blocks and goes no further: no distributed array, no integral.
    // Less free pool than the process-based iterations need calls for the node-based form, which
    // keeps no private copy of the integrals.
    const bool node_based = gotfm() < mem.need1a;
    // J = (ia|jb), K = (ij|ab) and L = 2 (ia|jb) - (ib|ja) at (i,a,b,j), kept by every process of
    // the process-based form; the node-based one has them in S3, S5 and S2 while the node's first
    // process lays out its columns of the seven arrays.
    std::vector<double> jkl[3];
    const int64_t amps = nou * nou;
    const double* jint = nullptr;
    if (!check) {
        const int nou32 = no * nu;
        for (int word : {1, 6, 7, 2, 3}) pxj_create(nou32, nou32, CCPXJ.handle[word]);
        // Words 4 and 5 are indexed (a,b,i,j), so virtual pairs form the rows and occupied pairs
        // the columns; the total size is the same as that of the other five.
        for (int word : {4, 5}) pxj_create(nu * nu, no * no, CCPXJ.handle[word]);
        if (master) {
            fwrite(iw, "(1X,'INITIALIZING INTEGRALS FOR CCSD')");
            flshbf(iw);
        }
        if (!node_based) {
            // Every process reads the integrals it keeps from the transformation's arrays, and
            // each node's first process the node-shared ones; the first-order doubles are formed
            // where they are needed instead of being broadcast.
            jkl[0].resize(size_t(amps)), jkl[1].resize(size_t(amps)), jkl[2].resize(size_t(amps));
            ccsd_read_jkl(no, nu, jkl[0].data(), jkl[1].data(), jkl[2].data());
            jint = jkl[0].data();
            // Word 1 keeps (ia|jb) for the triples: each process writes the columns (b,j) of its j.
            int64_t nj = 0, j0 = 0;
            div_even(no, nproc, me, nj, j0);
            // Column (b,j) has number b + NU·(j-1). With NO=5, NU=10 and three processes, process
            // 1 has j = 3 and 4, writes columns 21 to 40 and reads from word 50·10·2 = 1000. A
            // process without any j writes nothing.
            if (nj > 0)
                pxj_put(CCPXJ.handle[1], 1, int(nou), int(nu * (j0 - 1) + 1), int(nu * (j0 - 1 + nj)),
                        jkl[0].data() + nou * nu * (j0 - 1));
        } else if (mysmp == 0) {
            double *jv = s[2], *kv = s[4], *lv = s[1];
            ccsd_read_jkl(no, nu, jv, kv, lv);
            jint = jv;
            // Writes just the columns that live on this node, so the nodes together fill the
            // array. The source offset takes ihi as the full column length, which relies on the
            // array being divided by columns only. The initial jhi = -1 stands for an empty range.
            auto put_node = [&](int word, const double* full) {
                int ilo = 0, ihi = 0, jlo = 0, jhi = -1;
                pxj_ndistrib(CCPXJ.handle[word], mynode, ilo, ihi, jlo, jhi);
                if (jhi >= jlo) pxj_put(CCPXJ.handle[word], ilo, ihi, jlo, jhi, full + int64_t(ihi) * (jlo - 1));
            };
            put_node(1, jv);
            put_node(6, kv);
            put_node(3, lv);
            // S2 is now the output buffer for the remaining layouts, which destroys L; that is why
            // word 3 is stored before this loop. J and K remain intact as the sources, and each
            // layout is stored before the next one replaces it.
            for (int word : {2, 4, 5, 7}) {
                ccsd_pxj_layout(word, no, nu, jv, kv, lv);
                put_node(word, lv);
            }
        }
        ccsd_fock(no, nu, INFOA.num, CCPAR.ncore, foo, fvv, fov, eo, ev);
        std::fill(t1, t1 + nou, 0.0);
        double e2 = 0;
        // Runs once per node in both forms, because the targets S4, S2 and S1 are shared. jint is
        // set on these processes in either form; elsewhere in the node-based form it stays null
        // and must not be read.
        if (mysmp == 0) {
            const int notri = no * (no + 1) / 2;
            // Sized for the larger of the [OO|OO] and [VO|OO] reads, which use it one after the
            // other.
            std::vector<double> scratch(size_t(std::max(int64_t(notri) * notri, int64_t(nu) * no * notri)));
            pxj_get(TRFDMS.handle[1], 1, notri, 1, notri, scratch.data());
            ccsd_unpack_o4(no, scratch.data(), s[3]);
            // Overwrites S2 with the first-order doubles, so it has to follow the loop above that
            // used S2 as its layout buffer.
            e2 = ccsd_mp2_start(no, nu, jint, eo, ev, s[1]);
            // S1 holds (ij|ka) through the iterations and the triples.
            ccsd_pxj_read_s1(no, nu, s[0], scratch.data());
        }
        // The master's MBPT(2) energy on every process.
        pxj_bcast(126, 'F', &e2, 1, 0);
        CCENGY.embpt2 = e2;
        // The other processes of the node wait here until the first one has filled the shared
        // blocks; without this they could start iterating on partly written data.
        pxj_smp_sync();
    }
    pxj_timer_reset();
    if (node_based) {
        int b6 = -1;
        // S6 exists only around the node-based iterations and is released before the triples. It
        // is not in blocks, so the cleanup loop further down does not cover it.
        pxj_smp_create(mem.s[5], b6);
        int64_t offset = 0;
        pxj_smp_offset(b6, &reference, offset);
        double* s6 = reinterpret_cast<double*>(const_cast<char*>(reinterpret_cast<const char*>(&reference)) + offset);
        ccsd_pxj_node(no, nu, t1, t1 + nou, foo, fvv, fov, s[3], s[0], s[1], s[2], s[4], eo, ev, CCPAR.ncore, s6);
        pxj_smp_destroy(b6);
    } else {
        // The private J, K and L are handed over here in place of the shared copies, so S5 is not
        // passed. A check run also arrives here, with these vectors still empty.
        ccsd_pxj_proc(no, nu, t1, t1 + nou, foo, fvv, fov, s[3], s[0], s[1], s[2], eo, ev, CCPAR.ncore, jkl[0].data(),
                      jkl[1].data(), jkl[2].data());
    }
    // Assigning an empty vector gives the memory back before the triples start, whereas clear()
    // would keep the capacity.
    for (auto& v : jkl) v = std::vector<double>();
    drprint(3);
    if (master) fwrite(iw, "(1X,'....... DONE WITH CC AMPLITUDE ITERATIONS .......')");
    timit(1);
    // A fragment run counts the n-mer as failed and goes on: the arrays are let go below.
    const bool failed = CCENGY.converged == 0;
    if (failed) {
        if (master) lwrite(iw, "AMPLITUDE ITERATIONS DID NOT CONVERGE");
        if (FMOINF.nfg == 0) abrt();
    }
    pxj_sync(123);
    // After a failed fragment the triples are skipped, but the broadcast and the release of memory
    // below still take place.
    if (level > 2 && !check && !failed) {
        pxj_timer_reset();
        ddcc_t_driver(no, nu, s[0], eo, ev);
        pxj_timer_reset();
    }
    if (master) drprint(4);
    if (level > 2 && master) {
        fwrite(iw, "(1X,'..... DONE WITH CC NON-ITERATIVE TRIPLES CORRECTIONS',' .....')");
        timit(1);
    }
    // The master forms the triples energies, so its value replaces the local one everywhere. The
    // broadcast is collective and has to come after the triples.
    double ecorr = CCENGY.ecorr;
    pxj_bcast(125, 'F', &ecorr, 1, 0);
    CCENGY.ecorr = ecorr;
    // The shared blocks go in reverse order of creation, S5 down to S1, followed by the pool
    // block; T1 and the Fock pointers are not valid after that.
    for (int b = 4; b >= 0; --b) pxj_smp_destroy(blocks[b]);
    retfm(mem.lenrep);
    // A check run created no distributed arrays, so it leaves before they would be destroyed, and
    // it does not release the transformation's arrays either.
    if (check) return;
    // This is the exact reverse of the creation order 1, 6, 7, 2, 3, 4, 5; a change to one list
    // needs the matching change in the other.
    for (int word : {5, 4, 3, 2, 7, 6, 1}) {
        pxj_destroy(CCPXJ.handle[word]);
        CCPXJ.handle[word] = -1;
    }
    ccsd_clean_ints();
}

}  // namespace korvid
