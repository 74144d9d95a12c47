function test_solutions()
% Scenes generated from the camera model with known R, w, t, C: the truth must be among the
% solutions the module returns, in both shutter directions and for level cameras too; every
% solution must be a rotation that keeps the given vertical direction. Then the half-turn
% about the vertical and rotations close to it.
  rand('state', 20261222);
  randn('state', 20261222);
  scenes = 1000;
  found = 0;
  for k = 1:scenes
    flag = mod(k, 2);
    if mod(k, 10) == 0
      g = [0; sign(rand() - 0.3); 0];            % level, up or down
    else
      g = randn(3, 1);
      if g(2) / norm(g) < -0.99, g(2) = -g(2); end
    end
    g = g * (0.1 + 5 * rand());
    phi = (2 * rand() - 1) * 160 * pi / 180;
    w = unit(randn(3, 1)) * (0.02 + 0.28 * rand());
    t = unit(randn(3, 1)) * (0.02 + 0.28 * rand());
    C = 4 * rand(3, 1) - 2;
    while norm(C) < 0.5, C = 4 * rand(3, 1) - 2; end
    uv = 1.2 * rand(2, 5) - 0.6;
    depth = 2 + 6 * rand(1, 5);
    [X, u, Rtrue] = quorv_make_scene(g, phi, w, t, C, uv, depth, flag);

    [R, W, T, CC] = quorv_mex(g, X, u, 0, flag);
    n = size(R, 2);
    assert(n <= 8 && isequal(size(W), [3 n]) && isequal(size(T), [3 n]) && isequal(size(CC), [3 n]));
    best = Inf;
    for j = 1:n
      Rj = reshape(R(:, j), 3, 3);
      assert(norm(Rj' * Rj - eye(3)) < 1e-12 && abs(det(Rj) - 1) < 1e-12, 'not a rotation');
      assert(norm(Rj(:, 2) - g / norm(g)) < 1e-12, 'vertical not kept');
      err = max([norm(Rj - Rtrue, 'fro') / norm(Rtrue, 'fro'), norm(W(:, j) - w) / norm(w), ...
                 norm(T(:, j) - t) / norm(t), norm(CC(:, j) - C) / norm(C)]);
      best = min(best, err);
    end
    found = found + (best < 1e-6);
  end
  printf('test_solutions: truth found in %d of %d scenes\n', found, scenes);
  assert(found >= 0.999 * scenes, 'truth found in too few scenes');
  half_turns();
end

% Rotations of exactly 180 degrees about the vertical (R = Ra * diag([-1 1 -1])) and within
% 1e-12 to 1e-3 of it, g up, down and tilted, both shutter directions: every solution must
% satisfy the ten equations to rounding and the truth must be among the solutions.
function half_turns()
  rand('state', 20261224);
  w = [0.1; -0.2; 0.1];
  t = [0.2; 0.1; -0.1];
  C = [0.3; -0.4; 1.2];
  worst = 0;
  for g = [[0; 1; 0], [0; -2; 0], [0.3; 0.9; 0.1]]
    for offset = [0, 1e-12, 1e-9, 1e-6, 1e-3]
      for side = [1, -1]
        for flag = [0, 1]
          for k = 1:5
            uv = 1.2 * rand(2, 5) - 0.6;
            depth = 3 + 3 * rand(1, 5);
            [~, ~, Ra] = quorv_make_scene(g, 0, w, t, C, uv, depth, flag);
            if offset == 0
              Ry = diag([-1, 1, -1]);
            else
              phi = side * (pi - offset);
              Ry = [cos(phi), 0, -sin(phi); 0, 1, 0; sin(phi), 0, cos(phi)];
            end
            Rtrue = Ra * Ry;
            X = points_for(Rtrue, w, t, C, uv, depth, flag);
            [R, W, T, CC] = quorv_mex(g, X, uv, 0, flag);
            best = Inf;
            for j = 1:size(R, 2)
              Rj = reshape(R(:, j), 3, 3);
              r = residual(X, uv, flag, Rj, W(:, j), T(:, j), CC(:, j));
              worst = max(worst, r);
              assert(r <= 1e-10, 'half-turn offset %g flag %d: a solution with residual %g', ...
                     offset, flag, r);
              best = min(best, max([norm(Rj - Rtrue, 'fro') / norm(Rtrue, 'fro'), ...
                                    norm(W(:, j) - w) / norm(w), norm(T(:, j) - t) / norm(t), ...
                                    norm(CC(:, j) - C) / norm(C)]));
            end
            assert(best < 1e-8, 'half-turn offset %g flag %d: truth not found (%g)', ...
                   offset, flag, best);
          end
        end
      end
    end
  end
  printf('test_solutions: half-turn scenes, largest residual %.2g\n', worst);
end

% The points seen at uv at the given depths by the camera (R, w, t, C).
function X = points_for(R, w, t, C, uv, depth, flag)
  X = zeros(3, 5);
  for i = 1:5
    s = uv(2 - (flag == 0), i);
    Y = depth(i) * [uv(:, i); 1];
    X(:, i) = R' * ((eye(3) + s * cross_matrix(w)) \ (Y - C - s * t));
  end
end

% Largest of the ten equations, each relative to the size of its terms (as the C++ tests).
function r = residual(X, uv, flag, R, w, t, C)
  r = 0;
  for i = 1:5
    u = uv(1, i);
    v = uv(2, i);
    s = uv(2 - (flag == 0), i);
    RX = R * X(:, i);
    Y = RX + s * cross(w, RX) + C + s * t;
    scale = (1 + abs(u) + abs(v)) * (norm(X(:, i)) * (1 + abs(s) * norm(w)) + norm(C) + ...
                                     abs(s) * norm(t));
    r = max([r, abs(Y(1) - u * Y(3)) / scale, abs(v * Y(3) - Y(2)) / scale]);
  end
end

function M = cross_matrix(v)
  M = [0, -v(3), v(2); v(3), 0, -v(1); -v(2), v(1), 0];
end

function v = unit(v)
  v = v / norm(v);
end
