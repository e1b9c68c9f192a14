// The two-electron spin-orbit integral files: quartet loops, buffering and labels.
#include "spinorbit/so2e.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "spinorbit/so1e.h"

namespace korvid {

int so2e_label_size(int nbf) {
    // One-integer labels hold 8 bits per index: beyond 255 functions they would be corrupted.
    return nbf > 255 ? 2 : std::max(1, int(PCKLAB.labsiz));
}

double so2e_pack_label(int labsiz, int i, int j, int k, int l) {
    uint32_t w[2] = {0, 0};
    if (labsiz == 1) {
        w[1] = uint32_t(i) | uint32_t(j) << 8 | uint32_t(k) << 16 | uint32_t(l) << 24;
    } else if (labsiz == 2) {
        w[0] = uint32_t(i) | uint32_t(j) << 16;
        w[1] = uint32_t(k) | uint32_t(l) << 16;
    } else {
        abrt();
    }
    double d;
    std::memcpy(&d, w, sizeof d);
    return d;
}

void so2e_unpack_label(int labsiz, double word, int& i, int& j, int& k, int& l) {
    uint32_t w[2];
    std::memcpy(w, &word, sizeof w);
    if (labsiz == 1) {
        i = int(w[1] & 255u), j = int(w[1] >> 8 & 255u), k = int(w[1] >> 16 & 255u), l = int(w[1] >> 24);
    } else {
        i = int(w[0] & 65535u), j = int(w[0] >> 16), k = int(w[1] & 65535u), l = int(w[1] >> 16);
    }
}

namespace {

void flush(int unit, std::vector<double>& buf, int32_t& n, int64_t& total) {
    sqwrit_parts(unit, {{&n, int64_t(sizeof n)}});
    if (n > 0) sqwrit(unit, buf.data(), n);
    total += n;
    n = 0;
}

}  // namespace

void so2e_integrals(const int* units, const int32_t* allowed, bool distribute, int onecnt, int64_t nb, int labsiz,
                    int64_t* totals) {
    setpnrm();
    const int nsh = NSHEL.nshell;
    int lmax = 0;
    for (int s = 1; s <= nsh; ++s) lmax = std::max(lmax, NSHEL.ktype[s] - 1);
    const int nc = (lmax + 1) * (lmax + 2) / 2 + (lmax == 1 ? 1 : 0);
    std::vector<double> block(size_t(3) * nc * nc * nc * nc, 0.0);
    std::vector<double> buf[3];
    int32_t count[3] = {0, 0, 0};
    for (int x = 0; x < 3; ++x) buf[x].assign(size_t(nb), 0.0);
    int64_t quartet = 0;
    auto atom = [](int s) { return NSHEL.katom[s]; };
    auto is_l = [](int s) { return NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1; };
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            if (onecnt >= 1 && atom(ii) != atom(jj)) continue;
            for (int kk = 1; kk <= nsh; ++kk) {
                if (onecnt >= 1 && atom(kk) != atom(jj)) continue;
                for (int ll = 1; ll <= kk; ++ll) {
                    const int64_t mine = quartet++;
                    if (distribute && PAR.nproc > 1 && mine % PAR.nproc != PAR.me) continue;
                    if (onecnt >= 1 && atom(ll) != atom(kk)) continue;
                    const int sh[4] = {ii, jj, kk, ll};
                    if (atom(ii) == atom(jj) && atom(jj) == atom(kk) && atom(kk) == atom(ll) && !is_l(ii) &&
                        !is_l(jj) && !is_l(kk) && !is_l(ll)) {
                        // One-centre quartets vanish by parity, or with more than two s shells.
                        int lsum = 0, ns = 0;
                        for (int s : sh) lsum += NSHEL.ktype[s] - 1, ns += NSHEL.ktype[s] == 1;
                        if (lsum % 2 == 1 || ns > 2) continue;
                    }
                    if (!so2e_quartet(ii, jj, kk, ll, block.data(), nc)) continue;
                    const int n0 = NSHEL.kmax[ii] - NSHEL.kmin[ii] + 1, n1 = NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1;
                    const int n2 = NSHEL.kmax[kk] - NSHEL.kmin[kk] + 1, n3 = NSHEL.kmax[ll] - NSHEL.kmin[ll] + 1;
                    for (int x = 0; x < 3; ++x) {
                        if (!allowed[x]) continue;
                        for (int i = 0; i < n0; ++i)
                            for (int j = 0; j < n1; ++j)
                                for (int k = 0; k < n2; ++k)
                                    for (int l = 0; l < n3; ++l) {
                                        const double v =
                                            block[size_t(x) +
                                                  3 * (size_t(i) +
                                                       size_t(nc) *
                                                           (size_t(j) +
                                                            size_t(nc) * (size_t(k) + size_t(nc) * size_t(l))))];
                                        if (std::abs(v) <= 1e-8) continue;
                                        if (count[x] >= nb - 2) flush(units[x], buf[x], count[x], totals[x]);
                                        buf[x][size_t(count[x])] = v;
                                        buf[x][size_t(count[x]) + 1] =
                                            so2e_pack_label(labsiz, NSHEL.kloc[ii] + i, NSHEL.kloc[jj] + j,
                                                            NSHEL.kloc[kk] + k, NSHEL.kloc[ll] + l);
                                        count[x] += 2;
                                    }
                    }
                    std::fill(block.begin(), block.end(), 0.0);
                }
            }
        }
    for (int x = 0; x < 3; ++x)
        if (allowed[x]) flush(units[x], buf[x], count[x], totals[x]);
}

int64_t so2e_read(int unit, int labsiz, int64_t bufmax, const std::function<void(double, int, int, int, int)>& f) {
    std::vector<double> buf(size_t(std::max<int64_t>(bufmax, 1)));
    int64_t read = 0;
    for (;;) {
        int32_t n = 0;
        if (!sqread_parts(unit, {{&n, int64_t(sizeof n)}})) break;
        if (n > bufmax) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "INSUFFICIENT BUFFER IN TMOINT2", n, bufmax);
            abrt();
        }
        if (n == 0) continue;
        int64_t len = n;
        sqread(unit, buf.data(), len);
        if (len != n) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'ERROR READING INTEGRAL FILE L',A1,/)", "?");
            abrt();
        }
        for (int64_t p = 0; p + 1 < n; p += 2) {
            int i, j, k, l;
            so2e_unpack_label(labsiz, buf[size_t(p) + 1], i, j, k, l);
            f(buf[size_t(p)], i, j, k, l);
        }
        read += n;
    }
    return read;
}

}  // namespace korvid
