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

}  // namespace quorv
