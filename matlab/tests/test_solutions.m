function test_solutions()
% Scenes generated from the camera model with known R, w, t, C: the truth must be among the
% solutions the module returns, in both shutter directions and for level cameras too; every
% solution must be a rotation that keeps the given vertical direction.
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
end

function v = unit(v)
  v = v / norm(v);
end
