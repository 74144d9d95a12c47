%QUORV_RANSAC Robust rolling-shutter pose with a known vertical from many correspondences.
%   [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold)
%   [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold, shutterFlag)
%   [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold, shutterFlag, opts)
%   opts = quorv_ransac('defaults')
%
%   Estimates the pose of a rolling-shutter camera under the linearised model
%
%       lambda_i * [u_i; v_i; 1] = (I + s_i*[w]x) * R * X(:,i) + C + s_i * t,
%
%   from N >= 5 correspondences of which a share may be wrong. Random samples of five go to
%   the five-point solver; every solution is scored by its rolling-shutter reprojection error
%   (each point projected at its own measured scan line s_i) with a truncated (MSAC) cost; each
%   new best model is refined on its inliers; the loop stops by the usual adaptive rule; the
%   best model is finally refined by Levenberg-Marquardt with a Huber loss. The samples take g
%   as exact; the refinements take it as a measurement with the uncertainty opts.verticalSigma
%   (see The vertical), or, with opts.verticalSigma = 0, keep the rotation about g.
%
%   g          vertical direction in camera coordinates: a real double array whose first three
%              numbers are read (as in quorv_mex), any non-zero length, pointing up (as an
%              accelerometer at rest reads); the estimate has R * [0; 1; 0] = g / norm(g) up
%              to the tilt the images show (exactly with opts.verticalSigma = 0).
%   X          3xN real double, world points, N >= 5.
%   u          2xN real double, calibrated image points (pixels multiplied by inv(K)), or raw
%              pixels with opts.camera or opts.K. A correspondence with a NaN or Inf in its
%              column of X or u is an outlier.
%   threshold  inlier threshold on the reprojection error in calibrated units: for a focal
%              length f in pixels, a threshold of p pixels is p / f. In pixels with
%              opts.camera or opts.K.
%   shutterFlag  optional, default 1 ([] keeps the default): non-zero puts the scan line s_i
%              along the second image coordinate v_i, 0 along the first, u_i.
%   opts       optional struct; any of these fields (an unknown field is an error).
%              quorv_ransac('defaults') returns those with a value by default, with it:
%              maxIterations      most samples drawn (default 10000)
%              minIterations      fewest samples drawn, at most maxIterations (default 10,
%                                 or maxIterations when that alone is given below 10)
%              confidence         of having drawn an all-inlier sample (default 0.999)
%              seed               of the random sampling, a non-negative integer (default 0)
%              localOptimisation  refine each new best model on its inliers (default true)
%              refine             refine the final model on its inliers (default true)
%              uprightProposals   draw pairs of still upright poses (two points each) before
%                                 samples of five (default true)
%              lossScale          Huber scale of the refinement, calibrated units
%                                 (default 0: the threshold)
%              minInliers         inliers needed for success, at least 5 (default 5)
%              significance       largest chance of the consensus that counts as success,
%                                 above 0 and at most 1 (default 1e-3; see Success)
%              The flags localOptimisation, refine and uprightProposals take true, false,
%              1 or 0.
%              A real camera, of any of COLMAP's models (camera) or OpenCV's (K, distortion):
%              camera             the camera of COLMAP's model: a struct with the fields
%                                 model, width, height and params (other fields are ignored),
%                                 e.g. struct('model', 'OPENCV', 'width', 1280, 'height', 720,
%                                 'params', [fx fy cx cy k1 k2 p1 p2]), or a line of COLMAP's
%                                 cameras.txt, 'CAMERA_ID MODEL WIDTH HEIGHT PARAMS...'. The
%                                 models, with their parameters in this order:
%                                   SIMPLE_PINHOLE f cx cy; PINHOLE fx fy cx cy;
%                                   SIMPLE_RADIAL f cx cy k; RADIAL f cx cy k1 k2;
%                                   OPENCV fx fy cx cy k1 k2 p1 p2;
%                                   OPENCV_FISHEYE fx fy cx cy k1 k2 k3 k4;
%                                   FULL_OPENCV fx fy cx cy k1 k2 p1 p2 k3 k4 k5 k6;
%                                   FOV fx fy cx cy omega;
%                                   SIMPLE_RADIAL_FISHEYE f cx cy k;
%                                   RADIAL_FISHEYE f cx cy k1 k2;
%                                   THIN_PRISM_FISHEYE fx fy cx cy k1 k2 p1 p2 k3 k4 sx1 sy1;
%                                   RAD_TAN_THIN_PRISM_FISHEYE fx fy cx cy k0 k1 k2 k3 k4 k5
%                                   p0 p1 s0 s1 s2 s3.
%                                 Pixels are COLMAP's: the image spans [0, width] x
%                                 [0, height], the first pixel's centre is (0.5, 0.5). With
%                                 a camera, u holds its raw pixels, the threshold, lossScale
%                                 and info.rms are in pixels, each point's scan time comes
%                                 from its raw pixel row or column as readout says, and a
%                                 pixel outside the image or whose unprojection fails is an
%                                 outlier (half of them outside is an error: pixels of
%                                 another image size). Not with K or distortion.
%              readout            the rolling shutter's readout with camera or K:
%                                 'top-to-bottom', 'bottom-to-top', 'left-to-right' or
%                                 'right-to-left'. It sets the scan line (rows or columns)
%                                 and its direction: a point's scan time is its line's
%                                 distance from referenceLine in the readout's direction,
%                                 times lineTime. Default 'top-to-bottom' for shutterFlag
%                                 non-zero and 'left-to-right' for 0; given, shutterFlag is
%                                 not read.
%              K                  3x3 camera matrix [fx s cx; 0 fy cy; 0 0 1] or the vector
%                                 [fx fy cx cy]. With K, u holds raw pixels, the threshold,
%                                 lossScale and info.rms are in pixels (calibrated units times
%                                 sqrt(fx*fy)), and each point's scan time comes from its raw
%                                 pixel row (column for shutterFlag 0).
%              distortion         OpenCV's coefficients [k1 k2 p1 p2 k3], any prefix of them
%                                 (the rest 0), as cv.calibrateCamera gives them; needs K. A
%                                 pixel whose undistortion does not converge is an outlier.
%              lineTime           seconds per pixel row (per column for shutterFlag 0 or a
%                                 readout by columns), at least 0; needs camera or K. With it w is in rad/s and t in scene
%                                 units per second; without it both are per unit of
%                                 calibrated scan line, (row - referenceLine) / fy. 0 is a
%                                 still camera (a global shutter): motionModel 'none'.
%              referenceLine      the pixel row (column) whose pose R, C is returned and at
%                                 whose time g is the vertical; needs camera or K (default:
%                                 the principal point's, cy or cx).
%              worldVertical      the world axis g corresponds to, 3 numbers (default
%                                 [0 1 0]); [0 0 1] for z-up maps: R * worldVertical /
%                                 norm(worldVertical) = g / norm(g).
%              scanTimes          1xN or Nx1, each point's time in seconds from the reference
%                                 time, in place of its scan line (with K, of its pixel row's
%                                 time); with or without K. w comes back in rad/s and t in
%                                 scene units per second. A NaN or Inf time makes its point an
%                                 outlier. Not with lineTime or referenceLine. For a lens the
%                                 estimator lacks: undistort the points yourself, pass them as
%                                 calibrated u (without K), and give each point the time of
%                                 the raw pixel row it was seen on.
%              motionModel        'exact' (default), 'linear' or 'none': the motion along the
%                                 scan line in the final refinement, expm(s [w]x) * R or
%                                 (I + s [w]x) * R, or a still pose (w = t = 0); the exact one
%                                 is kept when it explains the inliers at least as well
%                                 (info.motionModel says which was returned). With
%                                 verticalSigma above 0 the moving pose is returned only where
%                                 the data show the motion, and 'none' forces a still one. The
%                                 minimal solver is always linear.
%              verticalSigma      the standard deviation of g's direction error in radians, a
%                                 non-negative finite number (default pi/180, 1 degree; an
%                                 IMU's is some tenths of a degree to a few degrees). 0 takes
%                                 g as exact, as the estimator did before it had the option:
%                                 the rotation keeps g and the motion is fitted as
%                                 motionModel says. See The vertical.
%
%   R          3x3 rotation, world to camera.
%   w, t       3x1 angular and linear velocity per unit of scan-line coordinate (per second
%              with opts.lineTime or opts.scanTimes); both exactly 0 for a still pose.
%   C          3x1 translation at the scan line s = 0; the camera centre is -R' * C.
%   inliers    1xN logical, the inliers of the final model (all false on failure).
%   info       struct: success (logical), status ('success', 'tooFewPoints',
%              'nonFiniteInput', 'zeroVertical', 'noModel', 'notSignificant',
%              'verticalInconsistent'), message, iterations (samples drawn), inlierCount (the
%              inliers of the final model; on 'noModel', 'notSignificant' and
%              'verticalInconsistent' the best count that was found), rms (RMS reprojection
%              error of the inliers, calibrated units or pixels with a camera or K),
%              threshold, chance (see
%              Success; NaN when no model was found), significance, motionModel ('exact',
%              'linear' or 'none', the model of the returned pose and inliers), vertical (3x1,
%              the pose's vertical in camera coordinates, R * worldVertical /
%              norm(worldVertical), unit length) and verticalAngle (its angle to g in
%              radians); vertical and verticalAngle are what the images say of the vertical,
%              to feed back to the filter that gave g: filled on success and on
%              'verticalInconsistent', NaN otherwise.
%
%   The vertical. With opts.verticalSigma above 0 (the default) g is a measurement. The
%   refinements give the rotation all three degrees of freedom, held to g by a tilt prior
%   weighted by 1 / verticalSigma^2, and the pose keeps g exactly unless the images show its
%   tilt off by more than its own uncertainty. The camera is taken as still: the estimate
%   returns a still pose, w = t = 0 exactly and info.motionModel 'none', unless the data show
%   the motion (the moving pose lowers the inliers' squared errors by more than Schwarz's
%   criterion asks of the six unknowns of w and t, 6 * log(2k) noise variances for k
%   inliers), and only then a moving one ('exact' or 'linear'). A vertical that the images
%   contradict, the refined one more than 5 * verticalSigma from g or a consensus that a
%   vertical far from g explains far better, returns info.success false with status
%   'verticalInconsistent' (not an error): check the sign of g (it points up),
%   opts.worldVertical (the world axis g stands for: [0 0 1] on a z-up map) and the rotation
%   from the IMU into the camera; info.vertical says which vertical the images give. With
%   opts.verticalSigma = 0 g is exact: the rotation keeps it, the motion is fitted as
%   opts.motionModel says, and verticalInconsistent does not occur.
%
%   Success. info.success is true only when the consensus is very unlikely to have arisen
%   by chance. A wrong model fitted to five sampled points explains those five exactly; any
%   other point is its inlier by chance with a probability p0, the larger of
%   pi*threshold^2 / (area of the box spanned by the image points) and the share of the
%   mismatched pairs (X(:,i), u(:,j)), i ~= j, that the final model explains. Its inliers
%   beyond the five are then Binomial(N' - 5, p0), N' the correspondences without NaN or
%   Inf. With k inliers and M models examined (every solution of every sample and every
%   refinement),
%
%       info.chance = min(1, M * P(Binomial(N' - 5, p0) >= k - 5))
%
%   and the estimate succeeds when info.chance <= opts.significance (default 1e-3) and
%   k >= opts.minInliers. So a larger threshold, clustered image points and fewer points
%   ask for more inliers. On X and u that have nothing to do with each other the estimate
%   fails with status 'notSignificant'; a true scene needs only a few inliers beyond five
%   (at 2 px and f = 1000 px, 30 points with 9 right ones pass), while five points alone are
%   never a success, since any five are explained exactly. Raise significance to accept
%   weaker consensus (1 accepts any model with minInliers inliers), lower it to be stricter.
%
%   Errors. Arguments of the wrong class, shape or range raise an error with a message that
%   names the argument (for example "X must be a real double 3xN matrix of 3D points with
%   N >= 5"). So do two mistakes of units: a threshold of a quarter of the diagonal of the
%   image points' box or more, which makes nearly every point an inlier (a pixel threshold
%   on calibrated points; thresholds are in calibrated units, pixels divided by the focal
%   length), and image points of which half have a coordinate beyond 10 (pixel coordinates
%   passed for calibrated ones). Data that give no estimate do not raise an error: a NaN or
%   Inf in g, a zero g, fewer than five correspondences without NaN or Inf, no model with
%   minInliers inliers, a consensus that could be chance, or one that contradicts g return R,
%   w, t, C filled with NaN, no inliers, info.success = false and info.status saying why.
%   Check info.success before using the pose.
%
%   Examples:
%       [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, 2 / 1000);
%       if info.success, centre = -R' * C; end
%   raw pixels of a camera, 2 px threshold, 30 ms top-to-bottom readout of 1080 rows:
%       cam = struct('model', 'OPENCV', 'width', 1920, 'height', 1080, ...
%                    'params', [1400 1400 960 540 -0.3 0.1 0 0]);
%       opts = struct('camera', cam, 'readout', 'top-to-bottom', 'lineTime', 0.03 / 1080);
%       [R, w, t, C, inliers, info] = quorv_ransac(g, X, pixels, 2, 1, opts);
%   or, the same camera as a line of cameras.txt:
%       opts.camera = '1 OPENCV 1920 1080 1400 1400 960 540 -0.3 0.1 0 0';
