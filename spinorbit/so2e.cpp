// The two-electron spin-orbit integral files: quartet loops, buffering and labels.
#include "spinorbit/so2e.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "spinorbit/so1e.h"
#include "spinorbit/so2escr.h"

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

// The bits of a packed label, and back.
uint64_t label_bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}
double label_word(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}
constexpr int kMaxCompCount = 36;  // components of a shell up to g, and the 4 of an L shell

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
    // Quartets whose bound stays below half the write threshold are not computed: the half covers
    // the primitives the quartet drops and the rounding of both computations.
    const So2eBounds bounds(onecnt);
    auto atom = [](int s) { return NSHEL.katom[s]; };
    auto is_l = [](int s) { return NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1; };
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            if (onecnt >= 1 && atom(ii) != atom(jj)) continue;
            for (int kk = 1; kk <= nsh; ++kk) {
                if (onecnt >= 1 && atom(kk) != atom(jj)) continue;
                for (int ll = 1; ll <= kk; ++ll) {
                    const int64_t mine = quartet++;
                    if (distribute && PAR.nproc > 1 && so2e_quartet_owner(mine, PAR.nproc) != PAR.me) continue;
                    if (onecnt >= 1 && atom(ll) != atom(kk)) continue;
                    const int sh[4] = {ii, jj, kk, ll};
                    if (atom(ii) == atom(jj) && atom(jj) == atom(kk) && atom(kk) == atom(ll) && !is_l(ii) &&
                        !is_l(jj) && !is_l(kk) && !is_l(ll)) {
                        // One-centre quartets vanish by parity, or with more than two s shells.
                        int lsum = 0, ns = 0;
                        for (int s : sh) lsum += NSHEL.ktype[s] - 1, ns += NSHEL.ktype[s] == 1;
                        if (lsum % 2 == 1 || ns > 2) continue;
                    }
                    if (bounds.below(ii, jj, kk, ll, allowed, 0.5e-8)) continue;
                    if (!so2e_quartet(ii, jj, kk, ll, block.data(), nc)) continue;
                    const int n0 = NSHEL.kmax[ii] - NSHEL.kmin[ii] + 1, n1 = NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1;
                    const int n2 = NSHEL.kmax[kk] - NSHEL.kmin[kk] + 1, n3 = NSHEL.kmax[ll] - NSHEL.kmin[ll] + 1;
                    // The label of (i, j, k, l) is the OR of a part of i, j, k and one of l.
                    const int li = NSHEL.kloc[ii], lj = NSHEL.kloc[jj], lk = NSHEL.kloc[kk], lm = NSHEL.kloc[ll];
                    uint64_t lab_l[kMaxCompCount];
                    for (int l = 0; l < n3; ++l) lab_l[l] = label_bits(so2e_pack_label(labsiz, 0, 0, 0, lm + l));
                    const size_t sl = 3 * size_t(nc) * nc * nc;
                    // Each entry is taken for the files of the allowed components and cleared (the
                    // block is sized for the largest shells; only the entries of this quartet are
                    // touched).
                    for (int i = 0; i < n0; ++i)
                        for (int j = 0; j < n1; ++j)
                            for (int k = 0; k < n2; ++k) {
                                const uint64_t lab_ijk = label_bits(so2e_pack_label(labsiz, li + i, lj + j, lk + k, 0));
                                double* col = &block[3 * (size_t(i) + size_t(nc) * (size_t(j) + size_t(nc) * size_t(k)))];
                                for (int l = 0; l < n3; ++l) {
                                    double* e = col + size_t(l) * sl;
                                    for (int x = 0; x < 3; ++x) {
                                        const double v = e[x];
                                        if (!allowed[x] || std::abs(v) <= 1e-8) continue;
                                        if (count[x] >= nb - 2) flush(units[x], buf[x], count[x], totals[x]);
                                        buf[x][size_t(count[x])] = v;
                                        buf[x][size_t(count[x]) + 1] = label_word(lab_ijk | lab_l[l]);
                                        count[x] += 2;
                                    }
                                    e[0] = e[1] = e[2] = 0.0;
                                }
                            }
                }
            }
        }
    for (int x = 0; x < 3; ++x)
        if (allowed[x]) flush(units[x], buf[x], count[x], totals[x]);
}

int64_t so2e_read_records(int unit, int64_t bufmax, const std::function<void(const double*, int64_t)>& f,
                          int64_t nexpect, char letter) {
    std::vector<double> buf(size_t(std::max<int64_t>(bufmax, 1)));
    int64_t read = 0;
    while (nexpect <= 0 || read < nexpect) {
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
            if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'ERROR READING INTEGRAL FILE L',A1,/)", std::string(1, letter));
            abrt();
        }
        f(buf.data(), n);
        read += n;
    }
    return read;
}

int64_t so2e_read(int unit, int labsiz, int64_t bufmax, const std::function<void(double, int, int, int, int)>& f,
                  int64_t nexpect, char letter) {
    return so2e_read_records(
        unit, bufmax,
        [&](const double* w, int64_t n) {
            for (int64_t p = 0; p + 1 < n; p += 2) {
                int i, j, k, l;
                so2e_unpack_label(labsiz, w[p + 1], i, j, k, l);
                f(w[p], i, j, k, l);
            }
        },
        nexpect, letter);
}

void so2e_write_header(int unit, const So2eHeader& h) {
    const int32_t w[5] = {h.intsperword, h.labsiz, h.lpack, h.buflen, h.onecnt};
    sqwrit_parts(unit, {{w, int64_t(sizeof w)}, {&h.check, int64_t(sizeof h.check)}});
}

bool so2e_read_header(int unit, So2eHeader& h) {
    int32_t w[5];
    if (!sqread_parts(unit, {{w, int64_t(sizeof w)}, {&h.check, int64_t(sizeof h.check)}})) return false;
    h.intsperword = w[0], h.labsiz = w[1], h.lpack = w[2], h.buflen = w[3], h.onecnt = w[4];
    return true;
}

void tmoint2(const Tmoint2Args& a) {
    const char letter = "XYZ"[a.comp - 1];
    const std::string let(1, letter);
    const int nbf = a.nbf, nact = a.nact, ncmo = a.ncmo;
    const size_t n2 = size_t(nbf) * nbf, nact4 = size_t(nact) * nact * nact * nact;
    const bool mas = PAR.maswrk != 0;
    if (!a.haveint) {
        if (a.mode == 2) std::fill(a.v4, a.v4 + nact4, 0.0);
        if (a.core) std::fill(a.lcore, a.lcore + n2 * size_t(a.nden), 0.0);
        if (a.lmo) std::fill(a.lmo, a.lmo + size_t(ncmo) * ncmo * size_t(a.nden), 0.0);
        return;
    }
    if (a.core) std::fill(a.lcore, a.lcore + n2 * size_t(a.nden), 0.0);
    if (a.mode == 2) std::fill(a.v4, a.v4 + nact4, 0.0);
    const bool active = a.mode == 2;
    if (a.fromdict > 0 && a.core) daread(IOFILE.idaf, IOFILE.dir(), a.lcore, int64_t(n2), a.record, 0);
    if ((active || a.core) && a.fromdict != 1) {
        const int nbatch = std::max(1, a.nbatch);
        const int passes = active ? std::max(1, (nact + nbatch - 1) / nbatch) : 1;
        // W(x, y, z, i) = -W(y, x, z, i) and no integral has x = y, so only x > y is kept.
        const size_t ntri = size_t(nbf) * size_t(nbf - 1) / 2;
        std::vector<double> w(active ? ntri * size_t(nbf) * size_t(nbatch) : 0);
        for (int pass = 0; pass < passes; ++pass) {
            const int first = pass * nbatch, last = active ? std::min(nact, first + nbatch) : 0, nb = last - first;
            if (active) {
                if (mas)
                    fwrite(IOFILE.iw, "(1X,'PROCESSING',I4,'-',I4,' OUT OF',I4,' MOS, <L',A1,'>')", first + 1, last,
                           nact, let);
                std::fill(w.begin(), w.end(), 0.0);
            }
            seqrew(a.unit);
            So2eHeader h;
            if (!so2e_read_header(a.unit, h)) {
                if (mas) fwrite(IOFILE.iw, "(/,1X,'ERROR READING INTEGRAL FILE L',A1,/)", let);
                abrt();
            }
            if (h.labsiz != 1 && h.labsiz != 2) abrt();
            // The half-transformed integrals W(x, y, z, i), x > y, kept with the batch orbital i
            // innermost, then z (the files run through the last index fastest), then the pair xy:
            // the updates of one integral touch a few cache lines, and those of the next integral
            // the lines beside them. The coefficients of the batch are kept with i innermost too.
            const size_t nbs = size_t(std::max(nb, 1));
            auto wat = [&](int x, int y, int z) {
                return &w[nbs * (size_t(z) + size_t(nbf) * (size_t(x) * size_t(x - 1) / 2 + size_t(y)))];
            };
            std::vector<double> cb(active ? size_t(nbf) * nbs : 0);
            std::vector<double> acc(a.core && pass == 0 ? n2 * size_t(a.nden) : 0, 0.0);
            // The Coulomb term takes 2 f D(r, s) (f = 2 for r != s) from a packed triangle, half the
            // lines of D.
            const size_t ntri1 = size_t(nbf) * size_t(nbf + 1) / 2;
            std::vector<double> dj(a.core && pass == 0 ? ntri1 * size_t(a.nden) : 0);
            for (int k = 0; k < (a.core && pass == 0 ? a.nden : 0); ++k)
                for (int x = 0; x < nbf; ++x)
                    for (int y = 0; y <= x; ++y)
                        dj[size_t(k) * ntri1 + size_t(x) * (x + 1) / 2 + size_t(y)] =
                            (x != y ? 4.0 : 2.0) * a.dcore[n2 * size_t(k) + size_t(x) + size_t(nbf) * size_t(y)];
            for (int i = 0; i < nb; ++i)
                for (int x = 0; x < nbf; ++x) cb[size_t(x) * nbs + size_t(i)] = a.cao[size_t(x) + size_t(nbf) * size_t(first + i)];
            const int labsiz = h.labsiz;
            auto take = [&](double v, int ia, int ib, int ic, int id) {
                    if (ia == ib && std::abs(v) > 1e-8) {
                        lwrite(IOFILE.iw, "COULOMB 12", v, a.comp, ia, ib, ic, id);
                        abrt();
                    }
                    const int p = ia - 1, q = ib - 1, r = ic - 1, s = id - 1;
                    if (active && p != q) {
                        // W(p, q, .) += v c, W(q, p, .) -= v c: the kept one of the two (with
                        // p = q, below the threshold, the two cancel).
                        const double *cs = &cb[size_t(s) * nbs], *cr = &cb[size_t(r) * nbs];
                        const bool up = p > q;
                        const double u = up ? v : -v;
                        double* pqr = up ? wat(p, q, r) : wat(q, p, r);
                        // In fours through locals: the loads of a chunk go before its stores.
                        auto add = [nb, u](double* out, const double* c) {
                            int i = 0;
                            for (; i + 4 <= nb; i += 4) {
                                const double c0 = c[i], c1 = c[i + 1], c2 = c[i + 2], c3 = c[i + 3];
                                const double o0 = out[i], o1 = out[i + 1], o2 = out[i + 2], o3 = out[i + 3];
                                out[i] = o0 + u * c0, out[i + 1] = o1 + u * c1;
                                out[i + 2] = o2 + u * c2, out[i + 3] = o3 + u * c3;
                            }
                            for (; i < nb; ++i) out[i] += u * c[i];
                        };
                        add(pqr, cs);
                        if (r != s) add(up ? wat(p, q, s) : wat(q, p, s), cr);
                    }
                    if (a.core && pass == 0)
                        for (int k = 0; k < a.nden; ++k) {
                            // Lc is antisymmetric (D symmetric, the integrals antisymmetric in p, q):
                            // of each pair of mirror updates only one goes into A, Lc = A - A^T.
                            // The rows taken are r and s, which run fastest on the file.
                            const double* d = a.dcore + n2 * size_t(k);
                            double* l = acc.data() + n2 * size_t(k);
                            auto D = [&](int x, int y) { return d[size_t(x) + size_t(nbf) * size_t(y)]; };
                            auto L = [&](int x, int y) -> double& { return l[size_t(x) + size_t(nbf) * size_t(y)]; };
                            const double g = -3 * v;
                            L(p, q) += v * dj[size_t(k) * ntri1 + (r >= s ? size_t(r) * (r + 1) / 2 + size_t(s)
                                                                             : size_t(s) * (s + 1) / 2 + size_t(r))];
                            L(r, q) += g * D(s, p);
                            L(r, p) -= g * D(s, q);
                            if (r != s) {
                                L(s, p) -= g * D(r, q);
                                L(s, q) += g * D(r, p);
                            }
                        }
            };
            const int64_t nread = so2e_read_records(
                a.unit, a.bufmax,
                [&](const double* words, int64_t n) {
                    for (int64_t p = 0; p + 1 < n; p += 2) {
                        int i, j, k, l;
                        so2e_unpack_label(labsiz, words[p + 1], i, j, k, l);
                        take(words[p], i, j, k, l);
                    }
                },
                a.nexpect, letter);
            if (a.core && pass == 0)
                for (int k = 0; k < a.nden; ++k) {
                    const double* m = acc.data() + n2 * size_t(k);
                    double* l = a.lcore + n2 * size_t(k);
                    for (int y = 0; y < nbf; ++y)
                        for (int x = 0; x < nbf; ++x)
                            l[size_t(x) + size_t(nbf) * size_t(y)] +=
                                m[size_t(x) + size_t(nbf) * size_t(y)] - m[size_t(y) + size_t(nbf) * size_t(x)];
                }
            if (a.nexpect == 0 && mas) {
                if (nread > 0)
                    fwrite(IOFILE.iw, "(1X,'READ ',I10,' L',A1,' INTEGRALS',/)", nread, let);
                else
                    fwrite(IOFILE.iw, "(/,1X,'WARNING: NO L',A1,' INTEGRALS,',' INTEGRAL FILE ERRORS?',/)", let);
            }
            if (!active || nb == 0) continue;
            // The other three quarters: (a, bc) -> (p, bc) -> (p, q, c) -> (pq, r).
            std::vector<double> x1(size_t(nact) * n2), x2(size_t(nact) * nact * nbf), x3(size_t(nact) * nact * nact);
            std::vector<double> slab(n2 * size_t(nbf));
            const double one = 1, zero = 0;
            const double* cmoq = a.cmo2 != nullptr ? a.cmo2 : a.cmo;
            for (int i = 0; i < nb; ++i) {
                const int nn = nbf * nbf;
                // Orbital i of W in the order x, y, z (z slowest), both halves of the xy pairs.
                constexpr int tile = 32;
                for (int x = 0; x < nbf; ++x) {
                    for (int z = 0; z < nbf; ++z) slab[size_t(x) * (nbf + 1) + n2 * size_t(z)] = 0;
                    for (int y0 = 0; y0 < x; y0 += tile)
                        for (int z0 = 0; z0 < nbf; z0 += tile)
                            for (int y = y0; y < std::min(x, y0 + tile); ++y) {
                                const double* src = wat(x, y, 0) + i;
                                for (int z = z0; z < std::min(nbf, z0 + tile); ++z) {
                                    const double t = src[size_t(z) * nbs];
                                    slab[size_t(x) + size_t(nbf) * size_t(y) + n2 * size_t(z)] = t;
                                    slab[size_t(y) + size_t(nbf) * size_t(x) + n2 * size_t(z)] = -t;
                                }
                            }
                }
                dgemm_("T", "N", &nact, &nn, &nbf, &one, a.cmo, &nbf, slab.data(), &nbf, &zero, x1.data(), &nact);
                for (int c = 0; c < nbf; ++c)
                    dgemm_("N", "N", &nact, &nact, &nbf, &one, x1.data() + size_t(nact) * nbf * c, &nact, cmoq, &nbf,
                           &zero, x2.data() + size_t(nact) * nact * c, &nact);
                const int pq = nact * nact;
                dgemm_("N", "N", &pq, &nact, &nbf, &one, x2.data(), &pq, a.cmo, &nbf, &zero, x3.data(), &pq);
                std::copy(x3.begin(), x3.end(), a.v4 + size_t(nact) * nact * nact * size_t(first + i));
            }
        }
    }
    if (a.core && a.lmo) {
        std::vector<double> wnm(size_t(nbf) * ncmo);
        const double one = 1, zero = 0;
        for (int k = 0; k < a.nden; ++k) {
            dgemm_("N", "N", &nbf, &ncmo, &nbf, &one, a.lcore + n2 * size_t(k), &nbf, a.cket, &nbf, &zero, wnm.data(),
                   &nbf);
            dgemm_("T", "N", &ncmo, &ncmo, &nbf, &one, a.cbra, &nbf, wnm.data(), &nbf, &zero,
                   a.lmo + size_t(ncmo) * ncmo * size_t(k), &ncmo);
        }
    }
    if (a.gsum) {
        if (a.core && a.lmo) pxj_gsumf(2305, a.lmo, int64_t(ncmo) * ncmo * a.nden);
        if (active) pxj_gsumf(2307, a.v4, int64_t(nact4));
    }
}

void preinit(int n, const double* c, int ncore, double* p, int32_t* offsets, int flag) {
    for (int i = 1; i <= n; ++i) offsets[i - 1] = i * (i - 1) / 2;
    if (flag == 0) return;
    for (int mu = 1; mu <= n; ++mu)
        for (int nu = 1; nu <= mu; ++nu) {
            double s = 0;
            for (int k = 0; k < ncore; ++k) s += c[size_t(mu - 1) + size_t(n) * k] * c[size_t(nu - 1) + size_t(n) * k];
            p[offsets[mu - 1] + nu - 1] = s;
        }
}

}  // namespace korvid
