function [X, u, R] = quorv_make_scene(g, phi, w, t, C, uv, depth, shutterFlag)
%QUORV_MAKE_SCENE Exact correspondences of the rolling-shutter camera model.
%   [X, u, R] = quorv_make_scene(g, phi, w, t, C, uv, depth, shutterFlag) places world
%   points so that the camera with rotation R = Ra * Ry(phi), angular and linear velocity
%   w and t and translation C sees them at the image points uv (2xN, calibrated; five for
%   quorv_mex) at the given depths (1xN):
%       depth_i * [uv(:,i); 1] = (I + s_i*[w]x) * R * X(:,i) + C + s_i * t,
%   with s_i = uv(2,i) when shutterFlag is non-zero and uv(1,i) otherwise. Ra is the
%   smallest rotation carrying [0; 1; 0] onto g / norm(g) (a half-turn about the first
%   axis when g points straight down).
  n = g(:) / norm(g);
  e = [0; 1; 0];
  if n(1) == 0 && n(3) == 0 && n(2) < 0
    Ra = diag([1, -1, -1]);
  else
    V = cross_matrix(cross(e, n));
    Ra = eye(3) + V + V * V / (1 + dot(e, n));
  end
  Ry = [cos(phi), 0, -sin(phi); 0, 1, 0; sin(phi), 0, cos(phi)];
  R = Ra * Ry;
  X = zeros(3, size(uv, 2));
  for i = 1:size(uv, 2)
    if shutterFlag ~= 0
      s = uv(2, i);
    else
      s = uv(1, i);
    end
    Y = depth(i) * [uv(:, i); 1];
    X(:, i) = R' * ((eye(3) + s * cross_matrix(w)) \ (Y - C(:) - s * t(:)));
  end
  u = uv;
end

function M = cross_matrix(v)
  M = [0, -v(3), v(2); v(3), 0, -v(1); -v(2), v(1), 0];
end
