// The compiler-specific features the solver uses, each with a standard-C++ fallback that
// performs the same IEEE operations in the same order and so gives the same results. Defining
// QUORV_PORTABLE_CODE selects every fallback, whatever the compiler (the tests compare the two).
#pragma once

#if defined(__GNUC__) && !defined(QUORV_PORTABLE_CODE)
#define QUORV_GNU_EXTENSIONS 1
#else
#define QUORV_GNU_EXTENSIONS 0
#endif

// QUORV_VECTOR_CLONES before a function definition compiles it twice, for the baseline x86-64
// instruction set and for AVX2, and picks the clone for the running processor when the
// program loads. Without fused multiply-add the clones perform the same IEEE operations in
// the same order, only more of them at once, so their results are identical.
#if QUORV_GNU_EXTENSIONS && defined(__x86_64__) && !defined(__clang__) && defined(__ELF__)
#define QUORV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORV_VECTOR_CLONES
#endif

// For helpers of a cloned function, so that each clone carries its own copy of them.
#if QUORV_GNU_EXTENSIONS
#define QUORV_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER) && !defined(QUORV_PORTABLE_CODE)
#define QUORV_ALWAYS_INLINE __forceinline
#else
#define QUORV_ALWAYS_INLINE inline
#endif

// For a rarely taken branch's work, kept out of the code of its caller's common path.
#if QUORV_GNU_EXTENSIONS
#define QUORV_NEVER_INLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define QUORV_NEVER_INLINE __declspec(noinline)
#else
#define QUORV_NEVER_INLINE
#endif

namespace quorv {

// Two doubles operated on together, lane by lane: built from braces ({a, b}), added and
// multiplied, lane i read as p[i].
#if QUORV_GNU_EXTENSIONS
typedef double DoublePair __attribute__((vector_size(16)));
#else
struct DoublePair {
  double lane[2];
  double operator[](int i) const { return lane[i]; }
  DoublePair& operator+=(const DoublePair& b) {
    lane[0] += b.lane[0];
    lane[1] += b.lane[1];
    return *this;
  }
  friend DoublePair operator*(const DoublePair& a, const DoublePair& b) {
    return {a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]};
  }
};
#endif

// Between QUORV_QUAD_RETURNS_BEGIN and QUORV_QUAD_RETURNS_END, functions return DoubleQuad
// without the warning of GCC and clang that such a return follows another calling convention
// without AVX: they are for functions always inlined, whose calls follow no convention. GCC's
// warning that DoubleQuad as a template argument loses its alignment attribute is off there
// too: the templates it is given to (projection.h) align their members to their size.
#if QUORV_GNU_EXTENSIONS && defined(__clang__)
#define QUORV_QUAD_RETURNS_BEGIN                                       \
  _Pragma("clang diagnostic push")                                     \
      _Pragma("clang diagnostic ignored \"-Wunknown-warning-option\"") \
          _Pragma("clang diagnostic ignored \"-Wpsabi\"")
#define QUORV_QUAD_RETURNS_END _Pragma("clang diagnostic pop")
#elif QUORV_GNU_EXTENSIONS
#define QUORV_QUAD_RETURNS_BEGIN                                               \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpsabi\"") \
      _Pragma("GCC diagnostic ignored \"-Wignored-attributes\"")
#define QUORV_QUAD_RETURNS_END _Pragma("GCC diagnostic pop")
#else
#define QUORV_QUAD_RETURNS_BEGIN
#define QUORV_QUAD_RETURNS_END
#endif

// Four doubles operated on together in the same way: built from braces ({a, b, c, d}), added,
// subtracted, multiplied and divided lane by lane, lane i read and written as q[i]. A comparison
// gives a QuadMask, a lane set where it holds; masks combine with &, and selectLanes(m, a, b) takes
// a's lane where m is set and b's elsewhere.
#if QUORV_GNU_EXTENSIONS
// Aligned to its size in every build: GCC would give it only 16 bytes without AVX, yet load it
// with aligned 32-byte moves in the AVX2 clones.
typedef double DoubleQuad __attribute__((vector_size(32), aligned(32)));
typedef decltype(DoubleQuad{} < DoubleQuad{}) QuadMask;
QUORV_QUAD_RETURNS_BEGIN
QUORV_ALWAYS_INLINE DoubleQuad selectLanes(const QuadMask& m, const DoubleQuad& a,
                                           const DoubleQuad& b) {
  return (DoubleQuad)((m & (QuadMask)a) | (~m & (QuadMask)b));
}
QUORV_QUAD_RETURNS_END
#else
struct QuadMask {
  bool lane[4];
  friend QuadMask operator&(const QuadMask& a, const QuadMask& b) {
    return {{a.lane[0] && b.lane[0], a.lane[1] && b.lane[1], a.lane[2] && b.lane[2],
             a.lane[3] && b.lane[3]}};
  }
};
struct DoubleQuad {
  double lane[4];
  double operator[](int i) const { return lane[i]; }
  double& operator[](int i) { return lane[i]; }
#define QUORV_QUAD_OPERATOR(op, Result)                                              \
  friend Result operator op(const DoubleQuad& a, const DoubleQuad& b) {              \
    return {{a.lane[0] op b.lane[0], a.lane[1] op b.lane[1], a.lane[2] op b.lane[2], \
             a.lane[3] op b.lane[3]}};                                               \
  }
  QUORV_QUAD_OPERATOR(+, DoubleQuad)
  QUORV_QUAD_OPERATOR(-, DoubleQuad)
  QUORV_QUAD_OPERATOR(*, DoubleQuad)
  QUORV_QUAD_OPERATOR(/, DoubleQuad)
  QUORV_QUAD_OPERATOR(<, QuadMask)
  QUORV_QUAD_OPERATOR(>, QuadMask)
#undef QUORV_QUAD_OPERATOR
};
inline DoubleQuad selectLanes(const QuadMask& m, const DoubleQuad& a, const DoubleQuad& b) {
  return {{m.lane[0] ? a.lane[0] : b.lane[0], m.lane[1] ? a.lane[1] : b.lane[1],
           m.lane[2] ? a.lane[2] : b.lane[2], m.lane[3] ? a.lane[3] : b.lane[3]}};
}
#endif

}  // namespace quorv
