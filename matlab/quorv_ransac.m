%QUORV_RANSAC Robust rolling-shutter pose with a known vertical from many correspondences.
%   [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold)
%   [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold, shutterFlag)
%   [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold, shutterFlag, opts)
%
%   Estimates the pose of a rolling-shutter camera under the linearised model
%
%       lambda_i * [u_i; v_i; 1] = (I + s_i*[w]x) * R * X(:,i) + C + s_i * t,
%
%   from N >= 5 correspondences of which a share may be wrong. Random samples of five go to
%   the five-point solver; every solution is scored by its rolling-shutter reprojection error
%   (each point projected at its own measured scan line s_i) with a truncated (MSAC) cost; each
%   new best model is refined on its inliers; the loop stops by the usual adaptive rule; the
%   best model is finally refined by Levenberg-Marquardt with a Huber loss, the rotation kept
%   about the known vertical.
%
%   g          vertical direction in camera coordinates, 3 real numbers, any non-zero length;
%              the estimate has R * [0; 1; 0] = g / norm(g).
%   X          3xN real double, world points, N >= 5.
%   u          2xN real double, calibrated image points (pixels multiplied by inv(K)).
%   threshold  inlier threshold on the reprojection error in calibrated units: for a focal
%              length f in pixels, a threshold of p pixels is p / f.
%   shutterFlag  optional, default 1 ([] keeps the default): non-zero puts the scan line s_i
%              along the second image coordinate v_i, 0 along the first, u_i.
%   opts       optional struct; any of these fields (an unknown field is an error):
%              maxIterations      most samples drawn (default 10000)
%              minIterations      fewest samples drawn (default 10)
%              confidence         of having drawn an all-inlier sample (default 0.999)
%              seed               of the random sampling, a non-negative integer (default 0)
%              localOptimisation  refine each new best model on its inliers (default true)
%              refine             refine the final model on its inliers (default true)
%              lossScale          Huber scale of the refinement, calibrated units
%                                 (default 0: the threshold)
%              minInliers         inliers needed for success, at least 5 (default 5)
%
%   R          3x3 rotation, world to camera.
%   w, t       3x1 angular and linear velocity per unit of scan-line coordinate.
%   C          3x1 translation at the scan line s = 0; the camera centre is -R' * C.
%   inliers    1xN logical, the inliers of the final model.
%   info       struct: success (logical), status ('success', 'nonFiniteInput',
%              'zeroVertical', 'noModel'), message, iterations (samples drawn), inlierCount,
%              rms (RMS reprojection error of the inliers, calibrated units), threshold.
%
%   Arguments of the wrong class, shape or range raise an error with a message that names the
%   argument (for example "X must be a real double 3xN matrix of 3D points with N >= 5"). Data
%   that give no estimate do not: a NaN or Inf in g, X or u, a zero g, or no model with
%   minInliers inliers return R, w, t, C filled with NaN, no inliers, info.success = false and
%   info.status saying why. Check info.success before using the pose.
%
%   Example:
%       [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, 2 / 1000);
%       if info.success, centre = -R' * C; end
