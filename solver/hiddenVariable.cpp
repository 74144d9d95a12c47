#include "solver/hiddenVariable.h"

#include <Eigen/Eigenvalues>
#include <utility>

#include "misc/portability.h"

namespace quorv {
namespace {

struct Permutation {
  int column[4];
  double sign;
};

// The 24 permutations of {0, 1, 2, 3} with their signs.
constexpr Permutation kPermutations[24] = {
    {{0, 1, 2, 3}, +1}, {{0, 1, 3, 2}, -1}, {{0, 2, 1, 3}, -1}, {{0, 2, 3, 1}, +1},
    {{0, 3, 1, 2}, +1}, {{0, 3, 2, 1}, -1}, {{1, 0, 2, 3}, -1}, {{1, 0, 3, 2}, +1},
    {{1, 2, 0, 3}, +1}, {{1, 2, 3, 0}, -1}, {{1, 3, 0, 2}, -1}, {{1, 3, 2, 0}, +1},
    {{2, 0, 1, 3}, +1}, {{2, 0, 3, 1}, -1}, {{2, 1, 0, 3}, -1}, {{2, 1, 3, 0}, +1},
    {{2, 3, 0, 1}, +1}, {{2, 3, 1, 0}, -1}, {{3, 0, 1, 2}, -1}, {{3, 0, 2, 1}, +1},
    {{3, 1, 0, 2}, +1}, {{3, 1, 2, 0}, -1}, {{3, 2, 0, 1}, -1}, {{3, 2, 1, 0}, +1},
};

constexpr int kCount = 24;  // permutations
constexpr int kLanes = 4;   // permutations summed side by side

// Adds product number `term` of every permutation in lanes block..block + 3 to its sum. The
// offsets a0..a3 of the term are its base-3 digits, so the terms come in lexicographic order;
// offset a picks the term of an entry (0 the q^2 term, 1 the q term, 2 the constant), and a
// product of offsets a0..a3 has degree 8 - (a0 + a1 + a2 + a3), so it adds to c[a0+..+a3].
template <int term>
QUORV_ALWAYS_INLINE void addTerm(const double (*top)[kCount], const double (*bottom)[kCount],
                                 double (*sum)[kLanes], int block) {
  constexpr int a0 = term / 27, a1 = term / 9 % 3, a2 = term / 3 % 3, a3 = term % 3;
  constexpr int s = a0 + a1 + a2 + a3;
  for (int l = 0; l < kLanes; ++l)
    sum[s][l] += top[3 * a0 + a1][block + l] * bottom[3 * a2 + a3][block + l];
}

// The nine sums of four permutations, kept in registers while all 81 terms are added.
template <int... term>
QUORV_ALWAYS_INLINE void sumBlock(const double (*top)[kCount], const double (*bottom)[kCount],
                                  double (*sum)[kCount], int block,
                                  std::integer_sequence<int, term...>) {
  double local[9][kLanes] = {};
  (addTerm<term>(top, bottom, local, block), ...);
  for (int i = 0; i < 9; ++i)
    for (int l = 0; l < kLanes; ++l) sum[i][block + l] = local[i][l];
}

}  // namespace

QUORV_VECTOR_CLONES DetCoefficients detCoefficients(const PolynomialBlock& D) {
  // Every product is formed as (D(0, .) D(1, .)) (D(2, .) D(3, .)). Each permutation's
  // products are summed per power of q over the offsets a0..a3 in lexicographic order, and
  // the signed sums of the 24 permutations are added in table order. The permutations are
  // independent, so they are computed side by side, one array lane each.
  double top[9][kCount], bottom[9][kCount];
  for (int s = 0; s < kCount; ++s) {
    const int* column = kPermutations[s].column;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        top[3 * a + b][s] = D(0, 3 * column[0] + a) * D(1, 3 * column[1] + b);
        bottom[3 * a + b][s] = D(2, 3 * column[2] + a) * D(3, 3 * column[3] + b);
      }
  }

  double sum[9][kCount];
  for (int block = 0; block < kCount; block += kLanes)
    sumBlock(top, bottom, sum, block, std::make_integer_sequence<int, 81>());

  DetCoefficients c{};
  for (int i = 0; i < 9; ++i)
    for (int s = 0; s < kCount; ++s) c[i] += kPermutations[s].sign * sum[i][s];
  return c;
}

namespace {

// After a reduction with pivots in columns 0-9, columns 0-3 of D (the q^2, q and constant
// columns of w1 and the q^2 column of w2) are those of the identity. A term of a permutation
// with a zero factor from there is then zero, and leaving it out changes no sum: every sum
// starts at +0, a sum is -0 only when both its terms are, so no sum is ever -0, and adding
// +0 or -0 to it leaves it as it is. Of the 1,944 products 378 remain, in 18 permutations.
constexpr bool isZeroPivotEntry(int row, int column) { return column < 4 && column != row; }

template <int s, int term>
constexpr bool termVanishes() {
  const int* column = kPermutations[s].column;
  const int a[4] = {term / 27, term / 9 % 3, term / 3 % 3, term % 3};
  for (int r = 0; r < 4; ++r)
    if (isZeroPivotEntry(r, 3 * column[r] + a[r])) return true;
  return false;
}

// Every term of a permutation that takes column group 0 (columns 0-2) in row 3 vanishes, as
// D(3, 0..2) = 0; every other permutation has terms that do not.
constexpr bool permutationVanishes(int s) { return kPermutations[s].column[3] == 0; }

// The permutation that exchanges column groups 2 and 3 of permutation s. Its terms vanish
// where those of s do, so the two are summed side by side, one lane each of a Pair.
constexpr int partner(int s) {
  for (int t = 0; t < kCount; ++t) {
    bool same = true;
    for (int r = 0; r < 4; ++r) {
      const int g = kPermutations[s].column[r];
      same = same && kPermutations[t].column[r] == (g == 2 ? 3 : g == 3 ? 2 : g);
    }
    if (same) return t;
  }
  return -1;
}

// Two doubles operated on together (portability.h).
using Pair = DoublePair;

// The pairs of permutations with terms that do not vanish, numbered in the order of their
// first members (pairOf(kCount) counts them); the lane of permutation s in its pair.
constexpr int kPairs = 9;
constexpr int pairOf(int s) {
  const int first = s < kCount && partner(s) < s ? partner(s) : s;
  int n = 0;
  for (int t = 0; t < first; ++t)
    if (t < partner(t) && !permutationVanishes(t)) ++n;
  return n;
}
constexpr int laneOf(int s) { return s < partner(s) ? 0 : 1; }
static_assert(pairOf(kCount) == kPairs, "nine pairs of permutations with terms");

// Adds term number `term` of permutation s and of its partner to their sums, each product
// formed as in detCoefficients, unless the term vanishes.
template <int s, int term>
QUORV_ALWAYS_INLINE void addPairTerm(const PolynomialBlock& D, Pair* sum) {
  if constexpr (!termVanishes<s, term>()) {
    constexpr int a0 = term / 27, a1 = term / 9 % 3, a2 = term / 3 % 3, a3 = term % 3;
    constexpr const int* cs = kPermutations[s].column;
    constexpr const int* ct = kPermutations[partner(s)].column;
    const Pair d0 = {D(0, 3 * cs[0] + a0), D(0, 3 * ct[0] + a0)};
    const Pair d1 = {D(1, 3 * cs[1] + a1), D(1, 3 * ct[1] + a1)};
    const Pair d2 = {D(2, 3 * cs[2] + a2), D(2, 3 * ct[2] + a2)};
    const Pair d3 = {D(3, 3 * cs[3] + a3), D(3, 3 * ct[3] + a3)};
    sum[a0 + a1 + a2 + a3] += (d0 * d1) * (d2 * d3);
  }
}

// The sums per power of q of permutation s and its partner, if s is the pair's first member.
template <int s, int... term>
QUORV_ALWAYS_INLINE void sumPair(const PolynomialBlock& D, Pair (*pairSum)[9],
                                 std::integer_sequence<int, term...>) {
  if constexpr (s < partner(s) && !permutationVanishes(s)) {
    Pair sum[9] = {};  // kept in registers while the terms are added
    (addPairTerm<s, term>(D, sum), ...);
    constexpr int pair = pairOf(s);
    for (int i = 0; i < 9; ++i) pairSum[pair][i] = sum[i];
  }
}

// Adds the signed sums of permutation s to c, as detCoefficients does.
template <int s>
QUORV_ALWAYS_INLINE void addSignedSums(const Pair (*pairSum)[9], double* c) {
  if constexpr (!permutationVanishes(s)) {
    // Constants, so that no build computes them at run time.
    constexpr int pair = pairOf(s), lane = laneOf(s);
    for (int i = 0; i < 9; ++i) c[i] += kPermutations[s].sign * pairSum[pair][i][lane];
  }
}

template <int... s>
QUORV_ALWAYS_INLINE DetCoefficients unitPivotCoefficients(const PolynomialBlock& D,
                                                          std::integer_sequence<int, s...>) {
  Pair pairSum[kPairs][9];
  (sumPair<s>(D, pairSum, std::make_integer_sequence<int, 81>()), ...);
  DetCoefficients c{};
  (addSignedSums<s>(pairSum, c.data()), ...);  // in table order
  return c;
}

bool hasUnitPivots(const PolynomialBlock& D) {
  return D.leftCols<4>() == Eigen::Matrix4d::Identity() && D.allFinite();
}

}  // namespace

QUORV_VECTOR_CLONES DetCoefficients detCoefficientsAfterReduction(const PolynomialBlock& D) {
  if (!hasUnitPivots(D)) return detCoefficients(D);
  return unitPivotCoefficients(D, std::make_integer_sequence<int, kCount>());
}

Eigen::Matrix<double, 8, 8> companionMatrix(const DetCoefficients& c) {
  Eigen::Matrix<double, 8, 8> K = Eigen::Matrix<double, 8, 8>::Zero();
  K.bottomLeftCorner<7, 7>().setIdentity();
  for (int i = 0; i < 8; ++i) K(i, 7) = -c[8 - i] / c[0];
  return K;
}

Roots companionEigenvalues(const DetCoefficients& c) {
  // Only the eigenvalues are read; skipping the eigenvectors leaves them bit for bit the same.
  const Eigen::EigenSolver<Eigen::Matrix<double, 8, 8>> solver(companionMatrix(c), false);
  Roots roots;
  if (solver.info() != Eigen::Success) return roots;
  for (int i = 0; i < 8; ++i) roots.value[i] = solver.eigenvalues()[i];
  roots.count = 8;
  return roots;
}

}  // namespace quorv
