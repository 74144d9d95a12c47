%QUORV_MEX Absolute pose of a rolling-shutter camera with a known vertical direction.
%   [R, w, t, C] = quorv_mex(g, X, u, scalar)
%   [R, w, t, C] = quorv_mex(g, X, u, scalar, shutterFlag)
%
%   Finds every real pose (at most eight) that projects the five 3D points X (3x5) onto
%   their calibrated image points u (2x5) under the linearised rolling-shutter model
%
%       lambda_i * [u_i; v_i; 1] = (I + s_i*[w]x) * R * X(:,i) + C + s_i * t,
%
%   where s_i, the scan-line coordinate, is v_i when shutterFlag is non-zero (the default,
%   1) and u_i when shutterFlag is 0.
%
%   g       vertical direction in camera coordinates (first three numbers are read, any
%           non-zero length); every solution has R * [0; 1; 0] = g / norm(g).
%   X, u    3x5 and 2x5 real double. Only their first two dimensions are checked: of a
%           3x5xK X or a 2x5xK u only the first problem (the first 15 or 10 numbers) is
%           solved; call once per problem.
%   scalar  required, a real double array; it has no effect on any result.
%   shutterFlag  optional: its first number truncated toward zero. It is read only when
%           exactly five inputs are given: with six or more inputs it is not read and the
%           scan line is v_i, as with shutterFlag = 1.
%
%   R  9xN: column j is the rotation of solution j (world to camera), column-major, so
%      reshape(R(:,j), 3, 3) is the matrix.
%   w  3xN angular velocity per unit of scan-line coordinate.
%   t  3xN linear velocity per unit of scan-line coordinate.
%   C  3xN translation at the scan line s = 0; the camera centre is -R' * C.
%
%   With no real solution, N = 0 and the outputs are 9x0 and 3x0. Non-finite numbers in g,
%   X or u are data, not errors: they give fewer solutions or non-finite ones.
%
%   Example:
%       [R, w, t, C] = quorv_mex(g, X, u, 0);
%       Rj = reshape(R(:,1), 3, 3);
