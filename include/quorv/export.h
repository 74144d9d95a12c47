// QUORV_API marks the functions of the public API. A shared build of the library (QUORV_SHARED,
// which the CMake target and quorv.pc pass on) exports them and hides everything else; a static
// build or a build from the sources (mex, mkoctfile) needs no marking.
#pragma once

#if defined(QUORV_SHARED)
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(QUORV_BUILDING_LIBRARY)
#define QUORV_API __declspec(dllexport)
#else
#define QUORV_API __declspec(dllimport)
#endif
#else
#define QUORV_API __attribute__((visibility("default")))
#endif
#else
#define QUORV_API
#endif
