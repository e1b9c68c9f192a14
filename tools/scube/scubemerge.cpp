// scubemerge [PASSES] < sparse > cube: adds every fragment block of a sparse fragment cube into
// one Gaussian cube of the full grid. The grid is built in PASSES slabs along the first axis, the
// blocks being read once per slab, so the input must be a file that can be repositioned when
// PASSES is above 1. Failures are reported through the exit status only:
//   1 header, 2 atom record, 3 slab buffer, 4 block header, 5 grid value (as the tool always had);
//   6 a pass count below 1, 7 a block whose j or k range leaves the grid, 8 an input that cannot
//   be repositioned for a further pass.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/scube/cube_lines.h"

namespace {

int run(int argc, char** argv, std::FILE* in, std::FILE* out) {
    long passes = 1;
    if (argc > 1) passes = scube::leading_number(argv[1]);
    if (passes < 1) return 6;

    char title[80] = {};
    if (!std::fgets(title, sizeof title, in)) title[0] = '\0';
    std::fputs(title, out);
    std::fputc('\n', out);

    int nfrag = 0, natoms = 0;
    double o[3], a[3][3];
    int n[3], unused;
    int got = std::fscanf(in, "%d %d %lf %lf %lf", &nfrag, &natoms, &o[0], &o[1], &o[2]);
    for (int ax = 0; ax < 3 && got >= 0; ++ax) {
        int g = std::fscanf(in, "%d %d %lf %lf %lf", &unused, &n[ax], &a[ax][0], &a[ax][1], &a[ax][2]);
        got = g < 0 ? g : got + g;
    }
    if (got != 20) return 1;
    std::fprintf(out, "%5d%12.6f%12.6f%12.6f\n", natoms, o[0], o[1], o[2]);
    for (int ax = 0; ax < 3; ++ax) std::fprintf(out, "%5d%12.6f%12.6f%12.6f\n", n[ax], a[ax][0], a[ax][1], a[ax][2]);
    for (int at = 0; at < natoms; ++at) {
        int frag, z;
        double q, x, y, zc;
        if (std::fscanf(in, "%d %d %lf %lf %lf %lf", &frag, &z, &q, &x, &y, &zc) != 6) return 2;
        std::fprintf(out, "%5d%12.6f%12.6f%12.6f%12.6f\n", z, q, x, y, zc);
    }

    const long n1 = n[0], n2 = n[1], n3 = n[2];
    const long thick = n1 >= 1 ? (n1 - 1) / passes + 1 : 0;
    const long p0 = std::ftell(in);
    if (passes > 1 && p0 < 0) return 8;
    std::vector<double> slab;
    try {
        slab.resize(size_t(thick > 0 && n2 > 0 && n3 > 0 ? thick * n2 * n3 : 0));
    } catch (...) {
        return 3;
    }

    for (long p = 1; p <= passes; ++p) {
        const long ilo = (p - 1) * thick + 1, ihi = p * thick < n1 ? p * thick : n1;
        if (passes != 1) std::fprintf(stderr, "Doing pass %ld\r\n", p);
        std::fill(slab.begin(), slab.end(), 0.0);
        for (int h = 0; h < nfrag; ++h) {
            int f, dummy, lo[3], hi[3];
            if (std::fscanf(in, "%d %d %d %d %d %d %d %d", &f, &dummy, &lo[0], &hi[0], &lo[1], &hi[1], &lo[2],
                            &hi[2]) != 8)
                return 4;
            std::fprintf(stderr, "Doing frg %d\r", f);
            const bool empty_j = hi[1] < lo[1], empty_k = hi[2] < lo[2];
            if ((!empty_j && (lo[1] < 1 || hi[1] > n2)) || (!empty_k && (lo[2] < 1 || hi[2] > n3))) return 7;
            for (long i = lo[0]; i <= hi[0]; ++i)
                for (long j = lo[1]; j <= hi[1]; ++j)
                    for (long k = lo[2]; k <= hi[2]; ++k) {
                        double v;
                        if (std::fscanf(in, "%lf", &v) != 1) return 5;
                        if (i >= ilo && i <= ihi) slab[size_t(((i - ilo) * n2 + (j - 1)) * n3 + (k - 1))] += v;
                    }
        }
        if (passes != 1) std::fprintf(stderr, "Writing data...\r\n");
        for (long i = ilo; i <= ihi; ++i)
            for (long j = 1; j <= n2; ++j)
                for (long k = 1; k <= n3; ++k)
                    scube::put_value(out, slab[size_t(((i - ilo) * n2 + (j - 1)) * n3 + (k - 1))], k - 1, n3);
        if (p < passes && std::fseek(in, p0, SEEK_SET) != 0) return 8;
    }
    std::fprintf(stderr, "Converted %d fragments in %ld pass(es).\r\n", nfrag, passes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = run(argc, argv, stdin, stdout);
    std::fflush(stdout);
    return status;
}
