// QUORV_VECTOR_CLONES before a function definition compiles it twice, for the baseline x86-64
// instruction set and for AVX2, and picks the clone for the running processor when the
// program loads. Without fused multiply-add the clones perform the same IEEE operations in
// the same order, only more of them at once, so their results are identical.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define QUORV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORV_VECTOR_CLONES
#endif

// For helpers of a cloned function, so that each clone carries its own copy of them.
#if defined(__GNUC__)
#define QUORV_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QUORV_ALWAYS_INLINE inline
#endif
