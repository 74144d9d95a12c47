// Real roots of a real polynomial of degree at most 8 by a Sturm sequence: the roots are
// isolated by bisection on sign-change counts, and each isolated root is refined by Halley's
// method safeguarded by its bracket and polished by a last Newton step. Beyond [-1, 1] the
// bisection halves intervals of 1/x, starting from the counts at infinity, and a root isolated
// in an interval that reaches infinity is refined as the root 1/x of x^n p(1/x), so no root
// bound is needed.
#pragma once

namespace quorv {

constexpr int kMaxSturmDegree = 8;

// c: degree + 1 coefficients, highest power first (c[0] x^degree + ... + c[degree]).
// Writes the distinct real roots to roots (room for degree entries), each once, and returns
// their number. Roots that cannot be told apart in double precision are returned once per
// root the Sturm count sees. Leading coefficients that are exactly zero lower the degree (the
// polynomial has fewer finite roots); a zero polynomial, a non-finite coefficient or a degree
// outside 0..8 gives no root. No heap allocation.
int realRoots(const double* c, int degree, double* roots);

}  // namespace quorv
