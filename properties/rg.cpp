// The general real eigenproblem: balancing, Hessenberg reduction by stabilised elementary
// similarity transformations, and the shifted double-step QR algorithm with back-substitution for
// the eigenvectors. Negligibility is decided by floating-point addition tests (tst1 + x == tst1),
// so no machine constant enters.
#include "properties/rg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace korvid {

namespace {

// Column-major matrix view with 1-based indices.
struct Mat {
    // nm is the distance between columns, not the order of the matrix, and must be at least the
    // number of rows used. With nm = 5, element (2,3) lies at offset 1 + 2 * 5 = 11.
    double* p;
    int nm;
    // A const view still returns a writable reference, since const covers the pointer and not the
    // data. The 64-bit cast keeps the column offset from overflowing int.
    double& operator()(int i, int j) const { return p[(i - 1) + int64_t(j - 1) * nm]; }
};

// The QR iteration shared by hqr (vectors false: only the active block of h is updated) and hqr2
// (vectors true: the whole of h and the transformations in z, then the back-substitution).
void qr_iterate(int nm, int n, int low, int igh, double* hp, double* wr, double* wi, double* zp, bool vectors,
                int& ierr) {
    // hqr passes a null zp, so z may be touched only where vectors is true.
    const Mat h{hp, nm}, z{zp, nm};
    ierr = 0;
    double norm = 0;
    // Roots isolated by the balancing, and the norm of the Hessenberg matrix.
    for (int i = 1, k = 1; i <= n; ++i) {
        // k lags one behind i, so the sum takes in the subdiagonal but not the elements below it,
        // where elmhes leaves its multipliers. The norm later stands in for zero diagonals and
        // sizes the replacement pivots.
        for (int j = k; j <= n; ++j) norm += std::fabs(h(i, j));
        k = i;
        // Rows outside low ... igh were made triangular by the balancing, so their diagonal
        // elements are already eigenvalues.
        if (i >= low && i <= igh) continue;
        wr[i - 1] = h(i, i);
        wi[i - 1] = 0;
    }
    // en is the last row of the block still being worked on; it drops by one or two as roots split
    // off.
    int en = igh;
    // t collects the exceptional shifts subtracted from the diagonal, and has to be added back to
    // each root found later.
    double t = 0;
    // This budget is shared by all roots, whereas its starts again at zero for each new en.
    int itn = 30 * n;
    double p = 0, q = 0, r = 0, s = 0, w = 0, x = 0, y = 0, zz = 0;
    while (en >= low) {
        int its = 0;
        const int na = en - 1, enm2 = na - 1;
        for (;;) {
            // A single small subdiagonal element, from the bottom up.
            int l = en;
            // Without a break the loop ends at l == low, which makes the active block start there.
            // Stopping at low also avoids reading column low - 1, which does not exist when low is
            // 1.
            for (; l > low; --l) {
                s = std::fabs(h(l - 1, l - 1)) + std::fabs(h(l, l));
                // Two zero diagonal neighbours would make any nonzero element look large, so the
                // matrix norm is used as the yardstick instead.
                if (s == 0) s = norm;
                // The element counts as zero when adding it does not change s. With s = 1, a value
                // of 1e-17 vanishes in the sum and splits the matrix at l.
                const double tst1 = s, tst2 = tst1 + std::fabs(h(l, l - 1));
                if (tst2 == tst1) break;
            }
            x = h(en, en);
            if (l == en) {  // one root
                if (vectors) h(en, en) = x + t;
                wr[en - 1] = x + t;
                wi[en - 1] = 0;
                en = na;
                break;
            }
            y = h(na, na);
            w = h(en, na) * h(na, en);
            if (l == na) {  // two roots
                // For the symmetric block with 2 on the diagonal and 1 off it, x = y = 2 and w =
                // 1. This gives p = 0, q = 1 and zz = 1, and from these the roots 3 and 1.
                p = (y - x) / 2.0;
                q = p * p + w;
                zz = std::sqrt(std::fabs(q));
                if (vectors) {
                    h(en, en) = x + t;
                    x = h(en, en);
                    h(na, na) = y + t;
                } else {
                    x = x + t;
                }
                if (q >= 0) {  // real pair
                    // Adding the square root with the sign of p avoids cancellation. The other
                    // root then follows from the product of the two offsets from x, which is -w.
                    zz = p + std::copysign(zz, p);
                    wr[na - 1] = x + zz;
                    wr[en - 1] = wr[na - 1];
                    if (zz != 0) wr[en - 1] = x - w / zz;
                    wi[na - 1] = 0;
                    wi[en - 1] = 0;
                    if (vectors) {
                        // A plane rotation now clears h(en, na). It is applied to the rows out to
                        // column n, to the columns from row 1, and to z, because the
                        // back-substitution needs the whole triangular matrix and not just the
                        // active block.
                        x = h(en, na);
                        s = std::fabs(x) + std::fabs(zz);
                        p = x / s;
                        q = zz / s;
                        r = std::sqrt(p * p + q * q);
                        p /= r;
                        q /= r;
                        for (int j = na; j <= n; ++j) {
                            zz = h(na, j);
                            h(na, j) = q * zz + p * h(en, j);
                            h(en, j) = q * h(en, j) - p * zz;
                        }
                        for (int i = 1; i <= en; ++i) {
                            zz = h(i, na);
                            h(i, na) = q * zz + p * h(i, en);
                            h(i, en) = q * h(i, en) - p * zz;
                        }
                        for (int i = low; i <= igh; ++i) {
                            zz = z(i, na);
                            z(i, na) = q * zz + p * z(i, en);
                            z(i, en) = q * z(i, en) - p * zz;
                        }
                    }
                } else {  // complex pair
                    // The block stays unreduced in h, and the back-substitution recognises it by
                    // the signs of wi. For diagonal 0, 0 and off-diagonals 1, -1, q is -1 and the
                    // roots are 0 + i and 0 - i.
                    wr[na - 1] = x + p;
                    wr[en - 1] = x + p;
                    wi[na - 1] = zz;
                    wi[en - 1] = -zz;
                }
                en = enm2;
                break;
            }
            // The test comes before the next sweep, so roots already split off keep their values
            // in wr and wi.
            if (itn == 0) {
                ierr = en;
                return;
            }
            // After 10 or 20 sweeps on the same root the usual shift is evidently stuck. The
            // diagonal is moved by x, recorded in t, and an artificial shift is made from the
            // subdiagonal sizes: s = 2 gives x = y = 1.5 and w = -1.75.
            if (its == 10 || its == 20) {  // exceptional shift
                t += x;
                for (int i = low; i <= en; ++i) h(i, i) -= x;
                s = std::fabs(h(en, na)) + std::fabs(h(na, enm2));
                x = 0.75 * s;
                y = x;
                w = -0.4375 * s * s;
            }
            ++its;
            --itn;
            // Two consecutive small subdiagonal elements.
            int m = enm2;
            // p, q and r form the scaled first column of the doubly shifted matrix at row m. They
            // must survive the break, since the first pass of the sweep below uses them without
            // reloading.
            for (; m >= l; --m) {
                zz = h(m, m);
                r = x - zz;
                s = y - zz;
                p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
                q = h(m + 1, m + 1) - zz - r - s;
                r = h(m + 2, m + 1);
                s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                p /= s;
                q /= s;
                r /= s;
                // At the top of the block there is nothing to the left to decouple from, and
                // column m - 1 may not exist, so the test below is skipped.
                if (m == l) break;
                const double tst1 =
                    std::fabs(p) * (std::fabs(h(m - 1, m - 1)) + std::fabs(zz) + std::fabs(h(m + 1, m + 1)));
                const double tst2 = tst1 + std::fabs(h(m, m - 1)) * (std::fabs(q) + std::fabs(r));
                if (tst2 == tst1) break;
            }
            // Elements below the subdiagonal may hold elmhes multipliers or remains of an earlier
            // sweep. They must be zero before the sweep reads them. Row m + 2 has no second entry
            // to clear, as column m - 1 lies outside the sweep.
            for (int i = m + 2; i <= en; ++i) {
                h(i, i - 2) = 0;
                if (i != m + 2) h(i, i - 3) = 0;
            }
            // Double QR step on rows l ... en and columns m ... en.
            const int jrow = vectors ? n : en;
            for (int k = m; k <= na; ++k) {
                // The last reflection spans two rows instead of three, as row k + 2 would lie
                // beyond en.
                const bool notlas = k != na;
                if (k != m) {
                    // From the second pass on, the reflection is built from the bulge left in
                    // column k - 1. If all three entries are zero there is nothing to remove and
                    // the pass is skipped, which also avoids dividing by zero.
                    p = h(k, k - 1);
                    q = h(k + 1, k - 1);
                    r = notlas ? h(k + 2, k - 1) : 0.0;
                    x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                    if (x == 0) continue;
                    p /= x;
                    q /= x;
                    r /= x;
                }
                // Giving s the sign of p makes the later p += s an addition of equal signs, so no
                // digits cancel.
                s = std::copysign(std::sqrt(p * p + q * q + r * r), p);
                if (k != m)
                    h(k, k - 1) = -s * x;
                else if (l != m)
                    h(k, k - 1) = -h(k, k - 1);
                // These lines turn p, q, r into the factors of the reflection. For a column in the
                // ratio 3, 0, 4 they give x = 1.6, y = 0, zz = 0.8, q = 0 and r = 0.5. The row
                // update then forms 3 + 0.5 * 4 = 5 and turns the column into -5, 0, 0.
                p += s;
                x = p / s;
                y = q / s;
                zz = r / s;
                q /= p;
                r /= p;
                const int icol = vectors ? 1 : l;
                // Rows below k + 3 are still zero in these columns, so the column update can stop
                // there.
                const int jend = std::min(en, k + 3);
                if (!notlas) {
                    // Row update first, column update second: both are needed for a similarity
                    // transformation, which keeps the eigenvalues.
                    for (int j = k; j <= jrow; ++j) {
                        p = h(k, j) + q * h(k + 1, j);
                        h(k, j) -= p * x;
                        h(k + 1, j) -= p * y;
                    }
                    for (int i = icol; i <= jend; ++i) {
                        p = x * h(i, k) + y * h(i, k + 1);
                        h(i, k) -= p;
                        h(i, k + 1) -= p * q;
                    }
                    if (vectors)
                        for (int i = low; i <= igh; ++i) {
                            p = x * z(i, k) + y * z(i, k + 1);
                            z(i, k) -= p;
                            z(i, k + 1) -= p * q;
                        }
                } else {
                    for (int j = k; j <= jrow; ++j) {
                        p = h(k, j) + q * h(k + 1, j) + r * h(k + 2, j);
                        h(k, j) -= p * x;
                        h(k + 1, j) -= p * y;
                        h(k + 2, j) -= p * zz;
                    }
                    for (int i = icol; i <= jend; ++i) {
                        p = x * h(i, k) + y * h(i, k + 1) + zz * h(i, k + 2);
                        h(i, k) -= p;
                        h(i, k + 1) -= p * q;
                        h(i, k + 2) -= p * r;
                    }
                    if (vectors)
                        for (int i = low; i <= igh; ++i) {
                            p = x * z(i, k) + y * z(i, k + 1) + zz * z(i, k + 2);
                            z(i, k) -= p;
                            z(i, k + 1) -= p * q;
                            z(i, k + 2) -= p * r;
                        }
                }
            }
        }
    }
    // hqr ends here. A zero norm means a zero matrix, for which z already holds a full set of
    // vectors.
    if (!vectors || norm == 0) return;

    // Back-substitution for the vectors of the quasi-triangular form, from the last column.
    for (en = n; en >= 1; --en) {
        // Solutions overwrite the columns of h. Going from the last column down works because
        // column en needs matrix elements from columns up to en only, and those to its left are
        // still intact.
        p = wr[en - 1];
        q = wi[en - 1];
        const int na = en - 1;
        if (q == 0) {  // real vector
            int m = en;
            // The last component is fixed at 1 and the ones above are solved for in turn, which
            // determines the vector up to its length.
            h(en, en) = 1.0;
            for (int i = en - 1; i >= 1; --i) {
                w = h(i, i) - p;
                r = 0;
                for (int j = m; j <= en; ++j) r += h(i, j) * h(j, en);
                // This is the lower row of a 2 x 2 block, which cannot be solved alone. Its
                // diagonal and right-hand side are kept, and m is not moved, so the next sum
                // leaves out the component still unknown.
                if (wi[i - 1] < 0) {
                    zz = w;
                    s = r;
                    continue;
                }
                m = i;
                if (wi[i - 1] == 0) {
                    t = w;
                    // A zero pivot arises when two eigenvalues coincide. It is replaced by the
                    // norm times 0.01 repeatedly, until adding it to the norm changes nothing, so
                    // the division stays possible with a negligible disturbance.
                    if (t == 0) {
                        const double tst1 = norm;
                        t = tst1;
                        double tst2;
                        do {
                            t *= 0.01;
                            tst2 = norm + t;
                        } while (tst2 > tst1);
                    }
                    h(i, en) = -r / t;
                } else {  // real 2 x 2 equations
                    x = h(i, i + 1);
                    y = h(i + 1, i);
                    // q is reused here for the determinant of the 2 x 2 system; the test on q
                    // above has already been made for this vector.
                    q = (wr[i - 1] - p) * (wr[i - 1] - p) + wi[i - 1] * wi[i - 1];
                    t = (x * s - zz * r) / q;
                    h(i, en) = t;
                    // The second component can come from either row; dividing by the larger of x
                    // and zz limits the rounding error.
                    if (std::fabs(x) > std::fabs(zz))
                        h(i + 1, en) = (-r - w * t) / x;
                    else
                        h(i + 1, en) = (-s - y * t) / zz;
                }
                // Overflow control.
                t = std::fabs(h(i, en));
                if (t == 0) continue;
                // The column is rescaled once its new element is so large that its reciprocal is
                // lost when added to it, from about 1e8 in double precision. Dividing all
                // components found so far changes only the length.
                const double tst1 = t, tst2 = tst1 + 1.0 / tst1;
                if (tst2 > tst1) continue;
                for (int j = i; j <= en; ++j) h(j, en) /= t;
            }
        } else if (q < 0) {  // complex vector, the second member of its pair
            // Column na receives the real parts and column en the imaginary parts. A positive q
            // matches neither branch, because the first member of a pair is dealt with together
            // with the second.
            int m = na;
            // Last component chosen imaginary so that the eigenvector matrix is triangular.
            if (std::fabs(h(en, na)) > std::fabs(h(na, en))) {
                h(na, na) = q / h(en, na);
                h(na, en) = -(h(en, en) - p) / h(en, na);
            } else {
                // cdiv takes its inputs by value and writes its results last, so h(na, en) can
                // serve as both operand and output.
                cdiv(0.0, -h(na, en), h(na, na) - p, q, h(na, na), h(na, en));
            }
            // The last component becomes 0 + 1i. The two stores must follow the divisions above,
            // which still read the old h(en, na) and h(en, en).
            h(en, na) = 0;
            h(en, en) = 1.0;
            for (int i = na - 1; i >= 1; --i) {
                w = h(i, i) - p;
                double ra = 0, sa = 0;
                for (int j = m; j <= en; ++j) {
                    ra += h(i, j) * h(j, na);
                    sa += h(i, j) * h(j, en);
                }
                // As for a real vector, the lower row of a block is put aside, here with both
                // parts of its right-hand side.
                if (wi[i - 1] < 0) {
                    zz = w;
                    r = ra;
                    s = sa;
                    continue;
                }
                m = i;
                if (wi[i - 1] == 0) {
                    cdiv(-ra, -sa, w, q, h(i, na), h(i, en));
                } else {  // complex 2 x 2 equations
                    x = h(i, i + 1);
                    y = h(i + 1, i);
                    double vr = (wr[i - 1] - p) * (wr[i - 1] - p) + wi[i - 1] * wi[i - 1] - q * q;
                    const double vi = (wr[i - 1] - p) * 2.0 * q;
                    // Both parts vanish when this pair coincides with the one being solved for. A
                    // tiny real divisor, shrunk until it is lost against tst1, takes the place of
                    // zero.
                    if (vr == 0 && vi == 0) {
                        const double tst1 =
                            norm * (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(zz));
                        vr = tst1;
                        double tst2;
                        do {
                            vr *= 0.01;
                            tst2 = tst1 + vr;
                        } while (tst2 > tst1);
                    }
                    cdiv(x * r - zz * ra + q * sa, x * s - zz * sa - q * ra, vr, vi, h(i, na), h(i, en));
                    // The larger divisor is chosen again, this time with the imaginary shift q
                    // counted in with zz.
                    if (std::fabs(x) > std::fabs(zz) + std::fabs(q)) {
                        h(i + 1, na) = (-ra - w * h(i, na) + q * h(i, en)) / x;
                        h(i + 1, en) = (-sa - w * h(i, en) - q * h(i, na)) / x;
                    } else {
                        cdiv(-r - y * h(i, na), -s - y * h(i, en), zz, q, h(i + 1, na), h(i + 1, en));
                    }
                }
                // Overflow control.
                t = std::max(std::fabs(h(i, na)), std::fabs(h(i, en)));
                // Both columns are scaled by the same factor, since scaling one part alone would
                // change the direction of the complex vector.
                if (t == 0) continue;
                const double tst1 = t, tst2 = tst1 + 1.0 / tst1;
                if (tst2 > tst1) continue;
                for (int j = i; j <= en; ++j) {
                    h(j, na) /= t;
                    h(j, en) /= t;
                }
            }
        }
    }
    // Vectors of the isolated roots.
    for (int i = 1; i <= n; ++i) {
        if (i >= low && i <= igh) continue;
        // These rows took no part in the transformations held in z, so their components are copied
        // straight from the triangular solution.
        for (int j = i; j <= n; ++j) z(i, j) = h(i, j);
    }
    // Back to the vectors of the full matrix, from the last column.
    for (int j = n; j >= low; --j) {
        // Column j of the product uses columns of z no further right than j. Working downward
        // therefore overwrites a column only when no later product needs it.
        const int m = std::min(j, igh);
        for (int i = low; i <= igh; ++i) {
            zz = 0;
            for (int k = low; k <= m; ++k) zz += z(i, k) * h(k, j);
            z(i, j) = zz;
        }
    }
}

}  // namespace

void cdiv(double ar, double ai, double br, double bi, double& cr, double& ci) {
    // Dividing by the size of the divisor first keeps its square from overflowing. The divisor
    // must not be zero. For 1 / (2i), s = 2 gives ars = 0.5 and bis = 1, and the result is 0 -
    // 0.5i.
    double s = std::fabs(br) + std::fabs(bi);
    const double ars = ar / s, ais = ai / s, brs = br / s, bis = bi / s;
    s = brs * brs + bis * bis;
    cr = (ars * brs + ais * bis) / s;
    ci = (ais * brs - ars * bis) / s;
}

// scale carries two kinds of entry to balbak: the index of the exchanged row outside low ... igh,
// and the scaling factor inside it.
void balanc(int nm, int n, double* ap, int& low, int& igh, double* scale) {
    const Mat a{ap, nm};
    // The radix is a power of two, so in binary floating point scaling by it adds no rounding
    // error unless it overflows or underflows.
    const double radix = 16.0, b2 = radix * radix;
    int k = 1, l = n;
    // Exchange of row and column j with m, recorded in scale(m).
    auto exchange = [&](int j, int m) {
        // k and l are captured by reference, so the exchange has to be made before either bound is
        // moved.
        scale[m - 1] = j;
        if (j == m) return;
        for (int i = 1; i <= l; ++i) std::swap(a(i, j), a(i, m));
        for (int i = k; i <= n; ++i) std::swap(a(j, i), a(m, i));
    };
    // Rows isolating an eigenvalue go to the bottom.
    for (;;) {
        // The search starts afresh after every exchange, because shrinking the range can isolate a
        // row that was not isolated before.
        int found = 0;
        for (int j = l; j >= 1; --j) {
            bool isolated = true;
            for (int i = 1; i <= l && isolated; ++i)
                if (i != j && a(j, i) != 0) isolated = false;
            if (isolated) {
                found = j;
                break;
            }
        }
        if (found == 0) break;
        exchange(found, l);
        // The whole matrix has become triangular. The exchange just made put 1 into scale[0], so
        // no scaling is needed before returning.
        if (l == 1) {
            low = k;
            igh = l;
            return;
        }
        --l;
    }
    // Columns isolating an eigenvalue go to the left.
    for (;;) {
        int found = 0;
        for (int j = k; j <= l; ++j) {
            bool isolated = true;
            for (int i = k; i <= l && isolated; ++i)
                if (i != j && a(i, j) != 0) isolated = false;
            if (isolated) {
                found = j;
                break;
            }
        }
        if (found == 0) break;
        exchange(found, k);
        // The exchanged column is now final, and leaving it out of the range may isolate another
        // one.
        ++k;
    }
    // Scale the submatrix k ... l by powers of the radix until no factor is accepted.
    for (int i = k; i <= l; ++i) scale[i - 1] = 1.0;
    bool noconv = true;
    while (noconv) {
        noconv = false;
        for (int i = k; i <= l; ++i) {
            // c and r are the column and row sums without the diagonal, which this kind of scaling
            // does not change.
            double c = 0, r = 0;
            for (int j = k; j <= l; ++j) {
                if (j == i) continue;
                c += std::fabs(a(j, i));
                r += std::fabs(a(i, j));
            }
            if (c == 0 || r == 0) continue;  // underflow guard
            if (!std::isfinite(c + r)) continue;  // no power of the radix scales an infinity or a NaN
            // With c = 1 and r = 256, g is 16, so one step gives f = 16 and c = 256. The test
            // below compares 512 / 16 = 32 with 0.95 * 257, accepts the factor, and both sums
            // become 16.
            double g = r / radix, f = 1.0;
            const double s = c + r;
            while (c < g) {
                f *= radix;
                c *= b2;
            }
            g = r * radix;
            while (c >= g) {
                f /= radix;
                c /= b2;
            }
            // A factor must cut the sum by more than five percent to be accepted; this keeps the
            // outer loop from repeating for trivial gains.
            if ((c + r) / f >= 0.95 * s) continue;
            g = 1.0 / f;
            scale[i - 1] *= f;
            noconv = true;
            // Row i is divided by f and column i multiplied by it, a similarity transformation.
            // The ranges reach past k ... l to include the parts coupled to the isolated rows and
            // columns.
            for (int j = k; j <= n; ++j) a(i, j) *= g;
            for (int j = 1; j <= l; ++j) a(j, i) *= f;
        }
    }
    low = k;
    igh = l;
}

void elmhes(int nm, int n, int low, int igh, double* ap, int* intch) {
    const Mat a{ap, nm};
    for (int m = low + 1; m <= igh - 1; ++m) {
        const int mm1 = m - 1;
        // x keeps the signed pivot of largest size in the column, so the multipliers formed below
        // do not exceed 1 in magnitude.
        double x = 0;
        int i = m;
        for (int j = m; j <= igh; ++j)
            if (std::fabs(a(j, mm1)) > std::fabs(x)) {
                x = a(j, mm1);
                i = j;
            }
        // The pivot row is recorded even when no exchange follows, as eltran reads an entry for
        // each m.
        intch[m - 1] = i;
        if (i != m) {
            // Earlier columns, which hold stored multipliers, are left out of the row exchange;
            // eltran allows for this through intch.
            for (int j = mm1; j <= n; ++j) std::swap(a(i, j), a(m, j));
            for (int j = 1; j <= igh; ++j) std::swap(a(j, i), a(j, m));
        }
        if (x == 0) continue;
        for (int ii = m + 1; ii <= igh; ++ii) {
            double y = a(ii, mm1);
            if (y == 0) continue;
            y /= x;
            // The multiplier is stored in the place it has just eliminated, where eltran picks it
            // up. With x = 4 and y = 2 it is 0.5: row ii loses half of row m, and column m gains
            // half of column ii to complete the similarity.
            a(ii, mm1) = y;
            for (int j = m; j <= n; ++j) a(ii, j) -= y * a(m, j);
            for (int j = 1; j <= igh; ++j) a(j, m) += y * a(j, ii);
        }
    }
}

void eltran(int nm, int n, int low, int igh, const double* ap, const int* intch, double* zp) {
    // The cast only allows the shared view type to be used; a is read and not written here.
    const Mat a{const_cast<double*>(ap), nm}, z{zp, nm};
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) z(i, j) = 0;
        z(j, j) = 1.0;
    }
    for (int mp = igh - 1; mp >= low + 1; --mp) {
        // The eliminations are gathered from the last back to the first, each adding its
        // multipliers to column mp of z.
        for (int i = mp + 1; i <= igh; ++i) z(i, mp) = a(i, mp - 1);
        const int i = intch[mp - 1];
        if (i == mp) continue;
        for (int j = mp; j <= igh; ++j) {
            // Row mp is still a unit row at this point, so exchanging it with row i amounts to
            // moving row i up, clearing it and setting a single 1.
            z(mp, j) = z(i, j);
            z(i, j) = 0;
        }
        z(i, mp) = 1.0;
    }
}

void hqr(int nm, int n, int low, int igh, double* h, double* wr, double* wi, int& ierr) {
    // Without vectors only the eigenvalues are usable afterwards, as h is updated in the active
    // block alone.
    qr_iterate(nm, n, low, igh, h, wr, wi, nullptr, false, ierr);
}

void hqr2(int nm, int n, int low, int igh, double* h, double* wr, double* wi, double* z, int& ierr) {
    // On entry z must hold the transformation that led to the Hessenberg form, as made by eltran;
    // the rotations and reflections are multiplied onto it.
    qr_iterate(nm, n, low, igh, h, wr, wi, z, true, ierr);
}

void balbak(int nm, int n, int low, int igh, const double* scale, int m, double* zp) {
    if (m == 0) return;
    const Mat z{zp, nm};
    // With a single row left in the range its factor is 1, so there is nothing to scale. Scaling
    // comes before the exchanges, the reverse of the order in balanc.
    if (igh != low)
        for (int i = low; i <= igh; ++i)
            for (int j = 1; j <= m; ++j) z(i, j) *= scale[i - 1];
    // The permutations, for i = low-1 down to 1 and igh+1 up to n.
    for (int ii = 1; ii <= n; ++ii) {
        int i = ii;
        if (i >= low && i <= igh) continue;
        // With low = 4, ii = 1, 2, 3 becomes i = 3, 2, 1. The last exchange made in balanc is
        // undone first, and the rows above igh follow in ascending order for the same reason.
        if (i < low) i = low - ii;
        const int k = int(scale[i - 1]);
        if (k == i) continue;
        for (int j = 1; j <= m; ++j) std::swap(z(i, j), z(k, j));
    }
}

void rg(int nm, int n, double* a, double* wr, double* wi, int matz, double* z, int* iv1, double* fv1, int& ierr) {
    if (n > nm) {
        ierr = 10 * n;
        return;
    }
    int low = 0, igh = 0;
    // fv1 and iv1 carry the balancing record and the pivots to balbak and eltran, so they must
    // stay unchanged between the stages.
    balanc(nm, n, a, low, igh, fv1);
    elmhes(nm, n, low, igh, a, iv1);
    if (matz == 0) {
        hqr(nm, n, low, igh, a, wr, wi, ierr);
        return;
    }
    // eltran must run before hqr2, which overwrites the multipliers stored in a.
    eltran(nm, n, low, igh, a, iv1, z);
    hqr2(nm, n, low, igh, a, wr, wi, z, ierr);
    // After a failure z holds a partial transformation rather than eigenvectors, so it is not
    // transformed back.
    if (ierr != 0) return;
    balbak(nm, n, low, igh, fv1, n, z);
}

}  // namespace korvid
