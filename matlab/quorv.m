function quorv ()
%QUORV Absolute pose of a rolling-shutter camera with a known vertical direction.
%   The functions of the package:
%
%   quorv_mex         every pose of five 2D-3D correspondences (at most eight solutions):
%                     [R, w, t, C] = quorv_mex(g, X, u, scalar, shutterFlag)
%   quorv_ransac      a robust pose from many correspondences, some of them wrong, with a
%                     real camera of any of COLMAP's models (opts.camera), a measured
%                     vertical and per-point scan times:
%                     [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold, shutterFlag, opts)
%   quorv_make_scene  exact correspondences of the camera model, to try the functions on
%
%   help quorv_mex, help quorv_ransac and help quorv_make_scene say more of each.
  help quorv
end
