%QUORV_MEX Absolute pose of a rolling-shutter camera with a known vertical direction.
%   [R, w, t, C] = quorv_mex(g, X, u, s)
%   [R, w, t, C] = quorv_mex(g, X, u, s, shutterFlag)
%
%   Finds every real pose (at most eight) that projects the five 3D points X (3x5) onto
%   their calibrated image points u (2x5) under the linearised rolling-shutter model
%
%       lambda_i * [u_i; v_i; 1] = (I + s_i*[w]x) * R * X(:,i) + C + s_i * t,
%
%   where s_i, the scan-line coordinate, is v_i when shutterFlag is non-zero (the default,
%   1) and u_i when shutterFlag is 0.
%
%   g  vertical direction in camera coordinates (first three numbers are read, any
%      non-zero length); every solution has R * [0; 1; 0] = g / norm(g).
%   s  required and has no effect on any result.
%
%   R  9xN: column j is the rotation of solution j (world to camera), column-major, so
%      reshape(R(:,j), 3, 3) is the matrix.
%   w  3xN angular velocity per unit of scan-line coordinate.
%   t  3xN linear velocity per unit of scan-line coordinate.
%   C  3xN translation at the scan line s = 0; the camera centre is -R' * C.
%
%   With no real solution, N = 0 and the outputs are 9x0 and 3x0.
%
%   Example:
%       [R, w, t, C] = quorv_mex(g, X, u, 0);
%       Rj = reshape(R(:,1), 3, 3);
