// quorv_empty_mex(...): a MEX module that returns at once, to time the host's own cost of a
// MEX call beside quorv_mex (bench/bench_mex.m).
#include "mex.h"

void mexFunction(int /*nlhs*/, mxArray* /*plhs*/[], int /*nrhs*/, const mxArray* /*prhs*/[]) {}
