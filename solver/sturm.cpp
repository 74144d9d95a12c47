#include "sturm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorv {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Deepest bisection: far beyond the 53 halvings that separate any two doubles of [-1, 1].
constexpr int kMaxDepth = 80;
constexpr int kMaxNewtonSteps = 100;

// A polynomial with coefficients highest power first; c[0] != 0 unless degree is 0.
struct Polynomial {
  double c[kMaxSturmDegree + 1];
  int degree;
};

double evaluate(const Polynomial& p, double x) {
  double v = p.c[0];
  for (int i = 1; i <= p.degree; ++i) v = v * x + p.c[i];
  return v;
}

// p(x) and p'(x) together by Horner's scheme.
void evaluateWithDerivative(const Polynomial& p, double x, double& value, double& slope) {
  double v = p.c[0], d = 0.0;
  for (int i = 1; i <= p.degree; ++i) {
    d = d * x + v;
    v = v * x + p.c[i];
  }
  value = v;
  slope = d;
}

double largestMagnitude(const double* c, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(c[i]));
  return m;
}

// The Sturm sequence p, p', -rem(p, p'), ... down to a constant or to the last non-zero
// remainder (the greatest common divisor, when p has multiple roots). Every member is
// scaled by a positive factor, which keeps the signs and the magnitudes near 1.
struct SturmSequence {
  Polynomial p[kMaxSturmDegree + 1];
  int length = 0;

  explicit SturmSequence(const Polynomial& first) {
    p[0] = first;
    length = 1;
    if (first.degree == 0) return;

    Polynomial& derivative = p[1];
    derivative.degree = first.degree - 1;
    for (int i = 0; i < first.degree; ++i) derivative.c[i] = first.c[i] * (first.degree - i);
    scale(derivative);
    length = 2;

    while (p[length - 1].degree > 0) {
      const Polynomial& divisor = p[length - 1];
      double a[kMaxSturmDegree + 1];
      const Polynomial& dividend = p[length - 2];
      std::copy(dividend.c, dividend.c + dividend.degree + 1, a);
      const double size = largestMagnitude(a, dividend.degree + 1);
      for (int i = 0; i <= dividend.degree - divisor.degree; ++i) {
        const double f = a[i] / divisor.c[0];
        for (int j = 0; j <= divisor.degree; ++j) a[i + j] -= f * divisor.c[j];
      }
      // The remainder is the tail of a, of degree below the divisor's. Leading entries at
      // rounding level of the dividend are cancellation residues, not coefficients.
      const double* r = a + (dividend.degree - divisor.degree + 1);
      int degree = divisor.degree - 1;
      const double residue = 16.0 * kEpsilon * size;
      while (degree >= 0 && std::fabs(*r) <= residue) {
        ++r;
        --degree;
      }
      if (degree < 0) break;  // divisor is the greatest common divisor of p and p'

      Polynomial& next = p[length];
      next.degree = degree;
      for (int i = 0; i <= degree; ++i) next.c[i] = -r[i];
      scale(next);
      ++length;
    }
  }

  static void scale(Polynomial& q) {
    const double m = largestMagnitude(q.c, q.degree + 1);
    if (m > 0.0)
      for (int i = 0; i <= q.degree; ++i) q.c[i] /= m;
  }

  // Number of sign changes along the sequence at x (zeros skipped).
  int signChanges(double x) const {
    int changes = 0;
    double previous = 0.0;
    for (int k = 0; k < length; ++k) {
      const double v = evaluate(p[k], x);
      if (v == 0.0) continue;
      if ((v < 0.0) != (previous < 0.0) && previous != 0.0) ++changes;
      previous = v;
    }
    return changes;
  }
};

// The root of p in (a, b], where p changes sign from fa to p(b): Newton steps, falling back
// to bisection whenever a step would leave the bracket.
double refineBracketed(const Polynomial& p, double a, double b, double fa) {
  double x = 0.5 * (a + b);
  for (int step = 0; step < kMaxNewtonSteps; ++step) {
    double f, slope;
    evaluateWithDerivative(p, x, f, slope);
    if (f == 0.0) return x;
    if ((f < 0.0) == (fa < 0.0))
      a = x;
    else
      b = x;
    double next = x - f / slope;
    if (!(next > std::min(a, b) && next < std::max(a, b))) next = 0.5 * (a + b);
    const double change = std::fabs(next - x);
    x = next;
    if (change <= 2.0 * kEpsilon * std::fabs(x) || std::fabs(b - a) <= 2.0 * kEpsilon * std::fabs(x))
      break;
  }
  return x;
}

// Appends the distinct roots of p in (lo, hi] to roots.
int rootsInInterval(const Polynomial& p, double lo, double hi, double* roots) {
  const SturmSequence sequence(p);
  struct Interval {
    double a, b;
    int changesA, changesB, depth;
  };
  Interval stack[2 * kMaxDepth + 2 * kMaxSturmDegree];
  int top = 0;
  stack[top++] = {lo, hi, sequence.signChanges(lo), sequence.signChanges(hi), 0};

  int found = 0;
  while (top > 0) {
    const Interval iv = stack[--top];
    const int count = iv.changesA - iv.changesB;
    if (count <= 0) continue;

    if (count == 1) {
      const double fa = evaluate(p, iv.a), fb = evaluate(p, iv.b);
      if (fb == 0.0) {
        roots[found++] = iv.b;
        continue;
      }
      if ((fa < 0.0) != (fb < 0.0) && fa != 0.0) {
        roots[found++] = refineBracketed(p, iv.a, iv.b, fa);
        continue;
      }
      // A root without a sign change (of even multiplicity, or at rounding level): keep
      // bisecting on the counts.
    }

    const double m = 0.5 * (iv.a + iv.b);
    if (iv.depth >= kMaxDepth || !(m > iv.a && m < iv.b)) {
      // The roots cannot be told apart: report each at the midpoint.
      for (int k = 0; k < count && found < p.degree; ++k) roots[found++] = m;
      continue;
    }
    const int changesM = sequence.signChanges(m);
    stack[top++] = {m, iv.b, changesM, iv.changesB, iv.depth + 1};
    stack[top++] = {iv.a, m, iv.changesA, changesM, iv.depth + 1};
  }
  return found;
}

}  // namespace

int realRoots(const double* c, int degree, double* roots) {
  if (degree < 0 || degree > kMaxSturmDegree) return 0;
  for (int i = 0; i <= degree; ++i)
    if (!std::isfinite(c[i])) return 0;

  // A vanishing leading coefficient lowers the degree: the polynomial has fewer finite roots.
  while (degree > 0 && c[0] == 0.0) {
    ++c;
    --degree;
  }
  if (degree == 0) return 0;

  // A root at 0 is divided out and reported once.
  int found = 0;
  int n = degree;
  while (n > 0 && c[n] == 0.0) --n;
  if (n < degree) roots[found++] = 0.0;
  if (n == 0) return found;

  // p scaled to coefficients of magnitude at most 1, and its reversal x^n p(1/x), whose roots
  // are the reciprocals of those of p. Neither has a root at 0.
  Polynomial p, reversed;
  p.degree = reversed.degree = n;
  const double m = largestMagnitude(c, n + 1);
  for (int i = 0; i <= n; ++i) {
    p.c[i] = c[i] / m;
    reversed.c[n - i] = p.c[i];
  }

  // Roots in [-1, 1] from p, the others as reciprocals of the roots of the reversal in (-1, 1).
  const double belowMinusOne = std::nextafter(-1.0, -2.0);
  const double belowOne = std::nextafter(1.0, 0.0);
  found += rootsInInterval(p, belowMinusOne, 1.0, roots + found);
  double inverse[kMaxSturmDegree];
  const int outer = rootsInInterval(reversed, -1.0, belowOne, inverse);
  for (int i = 0; i < outer && found < degree; ++i) roots[found++] = 1.0 / inverse[i];
  return found;
}

}  // namespace quorv
