// Real roots of a real polynomial of degree at most 8 by Sturm sequences: the roots are
// isolated by bisection on sign-change counts and each isolated root is refined by Newton's
// method safeguarded by its bracket. Roots of modulus above 1 are found as reciprocals of the
// roots of the reversed polynomial, so every evaluation stays within [-1, 1] and no root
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
