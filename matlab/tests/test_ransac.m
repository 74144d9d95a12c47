function test_ransac()
% Octave tests of quorv_ransac: exact data recovered, wrong correspondences rejected, success
% only on a consensus unlikely by chance, non-finite correspondences as outliers, the failure
% result, argument validation and the options struct; the measured vertical (verticalSigma),
% per-point scan times, the still pose.
  rand('seed', 3); randn('seed', 3);
  exact_data_recovered();
  outliers_rejected();
  outputs_and_defaults();
  success_needs_significant_consensus();
  units_are_refused();
  non_finite_correspondences_are_outliers();
  data_failures_are_results();
  arguments_are_validated();
  options_are_validated();
  camera_pixels_recovered();
  camera_options_are_validated();
  vertical_options_are_validated();
  still_scene_with_a_measured_vertical();
  still_camera_on_request();
  scan_times_are_the_rows_times();
  scan_times_without_a_camera();
  tilted_vertical_is_measured();
  contradicted_vertical_is_no_success();
  help_text();
  printf('test_ransac: all passed\n');
end

function [g, X, u, R, w, t, C] = make_scene(n, shutterFlag, speed)
% n exact correspondences of the linearised model, vertical tilted by up to 0.3 rad.
  a = 0.3 * rand(); b = 2 * pi * rand();
  g = [sin(a) * cos(b); cos(a); sin(a) * sin(b)];
  e = [0; 1; 0];
  V = cross_matrix(cross(e, g));
  Ra = eye(3) + V + V * V / (1 + dot(e, g));
  phi = pi * (2 * rand() - 1);
  R = Ra * [cos(phi), 0, -sin(phi); 0, 1, 0; sin(phi), 0, cos(phi)];
  w = speed * unit(randn(3, 1));
  t = speed * unit(randn(3, 1));
  C = [0.5; -0.4; 1.0] .* (2 * rand(3, 1) - 1) + [0; 0; 0.5];
  u = 1.2 * rand(2, n) - 0.6;
  depth = 2 + 6 * rand(1, n);
  X = zeros(3, n);
  for i = 1:n
    if shutterFlag ~= 0, s = u(2, i); else, s = u(1, i); end
    Y = depth(i) * [u(:, i); 1];
    X(:, i) = R' * ((eye(3) + s * cross_matrix(w)) \ (Y - C - s * t));
  end
end

function [u, wrong] = add_outliers(u, share)
% Replaces round(share * N) image points by uniform ones at least 0.05 from the true one.
  n = columns(u);
  wrong = false(1, n);
  idx = randperm(n)(1:round(share * n));
  for i = idx
    p = u(:, i);
    while norm(p - u(:, i)) < 0.05
      p = 1.2 * rand(2, 1) - 0.6;
    end
    u(:, i) = p;
    wrong(i) = true;
  end
end

function v = unit(v)
  v = v / norm(v);
end

function M = cross_matrix(v)
  M = [0, -v(3), v(2); v(3), 0, -v(1); -v(2), v(1), 0];
end

function e = rel(a, b)
  e = norm(a(:) - b(:)) / norm(b(:));
end

function exact_data_recovered()
  for shutterFlag = [0, 1]
    for share = [0, 0.4]
      [g, X, u, R, w, t, C] = make_scene(120, shutterFlag, 0.2);
      [u, wrong] = add_outliers(u, share);
      [Re, we, te, Ce, inliers, info] = quorv_ransac(g, X, u, 2e-3, shutterFlag);
      check(info.success, 'exact data: no success (flag %d, share %g)', shutterFlag, share);
      err = max([rel(Re, R), rel(we, w), rel(te, t), rel(Ce, C)]);
      check(err < 1e-9, 'exact data: error %g (flag %d, share %g)', err, shutterFlag, share);
      check(isequal(inliers, ~wrong), 'exact data: wrong inlier mask (flag %d, share %g)', ...
            shutterFlag, share);
      check(info.inlierCount == sum(~wrong), 'exact data: inlierCount %d', info.inlierCount);
    end
  end
end

function outliers_rejected()
  [g, X, u, R, w, t, C] = make_scene(200, 1, 0.1);
  u = u + 0.5e-3 * randn(size(u));
  [u, wrong] = add_outliers(u, 0.5);
  [Re, we, te, Ce, inliers, info] = quorv_ransac(g, X, u, 2e-3);
  check(info.success, 'outliers: no success');
  check(~any(inliers & wrong), 'outliers: %d wrong correspondences taken', sum(inliers & wrong));
  check(sum(inliers & ~wrong) >= 0.95 * sum(~wrong), 'outliers: only %d right ones taken', ...
        sum(inliers & ~wrong));
  centreError = norm(-Re' * Ce + R' * C);
  check(centreError < 0.05, 'outliers: camera centre off by %g', centreError);
  check(info.rms > 0 && info.rms < 2e-3, 'outliers: rms %g', info.rms);
end

function outputs_and_defaults()
  [g, X, u] = make_scene(40, 1, 0.1);
  [R, w, t, C, inliers, info] = quorv_ransac(g, X, u, 2e-3);
  check(isequal(size(R), [3, 3]) && isequal(size(w), [3, 1]) && isequal(size(t), [3, 1]) && ...
        isequal(size(C), [3, 1]), 'output sizes');
  check(islogical(inliers) && isequal(size(inliers), [1, 40]), 'inliers must be logical 1xN');
  check(isstruct(info) && islogical(info.success) && strcmp(info.status, 'success') && ...
        info.iterations >= 1 && info.threshold == 2e-3, 'info fields');
  % shutterFlag defaults to 1, also when given as [].
  [R1, w1] = quorv_ransac(g, X, u, 2e-3, 1);
  [R2, w2] = quorv_ransac(g, X, u, 2e-3, []);
  [R0, w0, t0, C0, in0, info0] = quorv_ransac(g, X, u, 2e-3, 0);
  check(isequal(R1, R) && isequal(w1, w) && isequal(R2, R) && isequal(w2, w), 'default flag');
  % The defaults, passed as opts, change nothing; an option that is none by default is absent.
  d = quorv_ransac('defaults');
  [Rd, wd, td, Cd, ind] = quorv_ransac(g, X, u, 2e-3, 1, d);
  check(isequal({Rd, wd, td, Cd, ind}, {R, w, t, C, inliers}), 'the defaults as opts');
  check(d.maxIterations == 10000 && d.uprightProposals == true && ~isfield(d, 'camera'), ...
        'defaults: %s', disp(d));
  check(~info0.success || rel(w0, w) > 1e-6, 'the first coordinate as scan line changes nothing');
  % One output: the rotation.
  Ronly = quorv_ransac(g, X, u, 2e-3);
  check(isequal(Ronly, R), 'one output');
  % Options are read: no refinement moves the estimate, the same seed repeats it.
  Rplain = quorv_ransac(g, X, u, 2e-3, 1, struct('refine', false, 'localOptimisation', false));
  check(isequal(size(Rplain), [3, 3]), 'plain run');
  o = struct('seed', 5, 'maxIterations', 50, 'minIterations', 20, 'confidence', 0.99);
  [Ra, ~, ~, ~, ia, fa] = quorv_ransac(g, X, u, 2e-3, 1, o);
  [Rb, ~, ~, ~, ib, fb] = quorv_ransac(g, X, u, 2e-3, 1, o);
  check(isequal(Ra, Rb) && isequal(ia, ib) && fa.iterations == 20 && fb.iterations == 20, ...
        'seed and iteration options');
  [~, ~, ~, ~, ~, f] = quorv_ransac(g, X, u, 2e-3, 1, struct('minInliers', 41));
  check(~f.success && strcmp(f.status, 'noModel'), 'minInliers above N gives noModel');
end

function success_needs_significant_consensus()
% Unrelated X and u fail, whatever their distribution; true scenes with few right
% correspondences pass. With g exact (verticalSigma 0) and significance 1 the same sampling
% succeeds with the count that the failure reports. With the default, measured vertical the
% final model of unrelated data is the still pose unless they show a motion, so they fail as
% notSignificant or as noModel, and the true scenes still pass.
  n = 150;
  [g, X, u] = make_scene(n, 1, 0.1);
  un = u + 0.5e-3 * randn(size(u));
  cases = {
    'X randn, u rand - 0.5',  randn(3, 100) + [0; 0; 5], rand(2, 100) - 0.5,       2e-3, false;
    'Gaussian u',             X,                         0.2 * randn(2, n),        8e-3, false;
    'clustered u',            X,                         0.03 * randn(2, n) + [0.3, -0.3, 0; 0.2, 0, -0.2](:, mod(0:n-1, 3) + 1), 5e-3, false;
    'shuffled u',             X,                         un(:, randperm(n)),       3e-3, false;
    'true, 70 % wrong',       X(:, 1:40),                add_outliers(un(:, 1:40), 0.7), 2e-3, true;
    'true, 50 % wrong, 8 px', X,                         add_outliers(un, 0.5),    8e-3, true;
  };
  exact = struct('verticalSigma', 0);
  for k = 1:rows(cases)
    [name, Xk, uk, thr, truth] = cases{k, :};
    [R, w, t, C, inliers, info] = quorv_ransac(g, Xk, uk, thr, 1, exact);
    [~, ~, ~, ~, ~, loose] = quorv_ransac(g, Xk, uk, thr, 1, ...
                                          struct('significance', 1, 'verticalSigma', 0));
    check(loose.success && loose.inlierCount == info.inlierCount && loose.chance == info.chance, ...
          '%s: significance 1 must accept the same model', name);
    check(info.significance == 1e-3 && loose.significance == 1, '%s: info.significance', name);
    if truth
      check(info.success && info.chance <= 1e-3, '%s: no success (chance %g)', name, info.chance);
    else
      check(~info.success && strcmp(info.status, 'notSignificant'), '%s: status %s', name, ...
            info.status);
      check(info.chance > 1e-3 && info.inlierCount >= 5 && ~any(inliers) && isnan(info.rms), ...
            '%s: chance %g, inlierCount %d', name, info.chance, info.inlierCount);
      check(all(isnan([R(:); w; t; C])), '%s: pose must be NaN', name);
    end
    [R, w, t, C, inliers, measured] = quorv_ransac(g, Xk, uk, thr);
    if truth
      check(measured.success && measured.chance <= 1e-3, ...
            '%s: no success with the default verticalSigma (%s)', name, measured.status);
    else
      check(~measured.success && any(strcmp(measured.status, {'notSignificant', 'noModel'})), ...
            '%s: status %s with the default verticalSigma', name, measured.status);
      check(~any(inliers) && all(isnan([R(:); w; t; C; measured.vertical])), ...
            '%s: failure outputs with the default verticalSigma', name);
    end
  end
end

function units_are_refused()
% A pixel threshold on calibrated points, and pixel coordinates, are refused.
  [g, X, u] = make_scene(60, 1, 0.1);
  expect_error('quorv:ransac:badThreshold', ...
               'thresholds are in calibrated units, pixels divided by the focal length', ...
               @() quorv_ransac(g, X, u, 2));
  for thr = [2e-3, 2]
    expect_error('quorv:ransac:badU', 'image points are calibrated coordinates', ...
                 @() quorv_ransac(g, X, 1000 * u + 600, thr));
  end
end

function non_finite_correspondences_are_outliers()
  [g, X, u, R, w, t, C] = make_scene(60, 0, 0.2);
  [u, wrong] = add_outliers(u, 0.3);
  bad = false(1, 60);
  X(2, 7) = NaN; u(1, 30) = Inf; X(:, 41) = NaN; u(2, 12) = -Inf; X(3, 50) = Inf;
  bad([7, 30, 41, 12, 50]) = true;
  [Re, we, te, Ce, inliers, info] = quorv_ransac(g, X, u, 2e-3, 0);
  check(info.success, 'non-finite: no success (%s)', info.status);
  err = max([rel(Re, R), rel(we, w), rel(te, t), rel(Ce, C)]);
  check(err < 1e-9, 'non-finite: error %g', err);
  check(isequal(inliers, ~wrong & ~bad), 'non-finite: wrong inlier mask');
  check(info.inlierCount == sum(~wrong & ~bad), 'non-finite: inlierCount %d', info.inlierCount);
end

function data_failures_are_results()
  [g, X, u] = make_scene(30, 1, 0.1);
  Xn = X; Xn(:, 1:26) = NaN;
  cases = {{g, Xn, u, 'tooFewPoints', 0}, {[NaN; 1; 0], X, u, 'nonFiniteInput', 0}, ...
           {[0; Inf; 0], X, u, 'nonFiniteInput', 0}, {[0; 0; 0], X, u, 'zeroVertical', 0}, ...
           {g, X, u, 'noModel', 30}};
  for k = 1:numel(cases)
    c = cases{k};
    [R, w, t, C, inliers, info] = quorv_ransac(c{1}, c{2}, c{3}, 2e-3, 1, ...
                                               struct('minInliers', 31));
    check(~info.success && strcmp(info.status, c{4}), 'case %d: status %s', k, info.status);
    check(all(isnan([R(:); w; t; C])), 'case %d: pose must be NaN', k);
    check(islogical(inliers) && isequal(size(inliers), [1, 30]) && ~any(inliers), ...
          'case %d: inliers', k);
    % On noModel the best count found is reported: here every point of the exact scene.
    check(isnan(info.rms) && info.inlierCount == c{5}, 'case %d: rms and count %d', k, ...
          info.inlierCount);
  end
end

function arguments_are_validated()
  [g, X, u] = make_scene(10, 1, 0.1);
  cases = {
    'quorv:ransac:notEnoughInputs', 'not enough input arguments', @() quorv_ransac(g, X, u);
    'quorv:ransac:tooManyInputs', 'too many input arguments', @() quorv_ransac(g, X, u, 1e-3, 1, struct(), 7);
    'quorv:ransac:tooManyOutputs', 'at most six outputs', @() seven_outputs(g, X, u);
    'quorv:ransac:badG', 'g must be a real double vector of at least 3 elements', @() quorv_ransac(g(1:2), X, u, 1e-3);
    'quorv:ransac:badG', 'g must be a real double vector of at least 3 elements', @() quorv_ransac([], X, u, 1e-3);
    'quorv:ransac:badG', 'g must be a real double vector of at least 3 elements', @() quorv_ransac(single(g), X, u, 1e-3);
    'quorv:ransac:badG', 'g must be a real double vector of at least 3 elements', @() quorv_ransac(g * 1i, X, u, 1e-3);
    'quorv:ransac:badG', 'g must be a real double vector of at least 3 elements', @() quorv_ransac(sparse(g), X, u, 1e-3);
    'quorv:ransac:badG', 'g must be a real double vector of at least 3 elements', @() quorv_ransac(int32([0 1 0]), X, u, 1e-3);
    'quorv:ransac:badX', 'X must be a real double 3xN matrix of 3D points with N >= 5', @() quorv_ransac(g, X(:, 1:4), u(:, 1:4), 1e-3);
    'quorv:ransac:badX', 'X must be a real double 3xN matrix of 3D points with N >= 5', @() quorv_ransac(g, X', u, 1e-3);
    'quorv:ransac:badX', 'X must be a real double 3xN matrix of 3D points with N >= 5', @() quorv_ransac(g, int32(X), u, 1e-3);
    'quorv:ransac:badX', 'X must be a real double 3xN matrix of 3D points with N >= 5', @() quorv_ransac(g, sparse(X), u, 1e-3);
    'quorv:ransac:badX', 'X must be a real double 3xN matrix of 3D points with N >= 5', @() quorv_ransac(g, cat(3, X, X), u, 1e-3);
    'quorv:ransac:badX', 'X must be a real double 3xN matrix of 3D points with N >= 5', @() quorv_ransac(g, {X}, u, 1e-3);
    'quorv:ransac:badU', 'u must be a real double 2xN matrix of image points with the N of X', @() quorv_ransac(g, X, u(:, 1:9), 1e-3);
    'quorv:ransac:badU', 'u must be a real double 2xN matrix of image points with the N of X', @() quorv_ransac(g, X, [u; u], 1e-3);
    'quorv:ransac:badU', 'u must be a real double 2xN matrix of image points with the N of X', @() quorv_ransac(g, X, 'ab', 1e-3);
    'quorv:ransac:badThreshold', 'threshold must be a positive real double scalar', @() quorv_ransac(g, X, u, 0);
    'quorv:ransac:badThreshold', 'threshold must be a positive real double scalar', @() quorv_ransac(g, X, u, -1e-3);
    'quorv:ransac:badThreshold', 'threshold must be a positive real double scalar', @() quorv_ransac(g, X, u, NaN);
    'quorv:ransac:badThreshold', 'threshold must be a positive real double scalar', @() quorv_ransac(g, X, u, Inf);
    'quorv:ransac:badThreshold', 'threshold must be a positive real double scalar', @() quorv_ransac(g, X, u, [1e-3, 2e-3]);
    'quorv:ransac:badThreshold', 'threshold must be a positive real double scalar', @() quorv_ransac(g, X, u, []);
    'quorv:ransac:badShutterFlag', 'shutterFlag must be a real scalar or []', @() quorv_ransac(g, X, u, 1e-3, [1, 0]);
    'quorv:ransac:badShutterFlag', 'shutterFlag must be a real scalar or []', @() quorv_ransac(g, X, u, 1e-3, 'v');
    'quorv:ransac:badOpts', 'opts must be a scalar struct', @() quorv_ransac(g, X, u, 1e-3, 1, 5);
    'quorv:ransac:badOpts', 'opts must be a scalar struct', @() quorv_ransac(g, X, u, 1e-3, 1, struct('seed', {1, 2}));
  };
  for k = 1:rows(cases)
    expect_error(cases{k, 1}, cases{k, 2}, cases{k, 3});
  end
end

function seven_outputs(g, X, u)
  [a, b, c, d, e, f, h] = quorv_ransac(g, X, u, 1e-3);
end

function options_are_validated()
  [g, X, u] = make_scene(10, 1, 0.1);
  expect_error('quorv:ransac:unknownOption', 'opts has an unknown field ''maxIteration''', ...
               @() quorv_ransac(g, X, u, 1e-3, 1, struct('maxIteration', 10)));
  expect_error('quorv:ransac:unknownOption', 'opts has an unknown field ''threshold''', ...
               @() quorv_ransac(g, X, u, 1e-3, 1, struct('seed', 1, 'threshold', 1e-3)));
  bad = {
    'maxIterations', 0, 'opts.maxIterations must be a positive integer';
    'maxIterations', 2.5, 'opts.maxIterations must be a positive integer';
    'maxIterations', 1e10, 'opts.maxIterations must be a positive integer';
    'minIterations', -1, 'opts.minIterations must be a non-negative integer';
    'minInliers', 4, 'opts.minInliers must be at least 5';
    'confidence', 1, 'opts.confidence must be a number between 0 and 1';
    'confidence', 0, 'opts.confidence must be a number between 0 and 1';
    'confidence', [0.9, 0.99], 'opts.confidence must be a number between 0 and 1';
    'seed', -3, 'opts.seed must be a non-negative integer';
    'seed', 'abc', 'opts.seed must be a non-negative integer';
    'lossScale', -1, 'opts.lossScale must be a non-negative number';
    'refine', 'yes', 'opts.refine must be true or false';
    'refine', 2, 'opts.refine must be true or false (or 1 or 0)';
    'refine', -1, 'opts.refine must be true or false (or 1 or 0)';
    'refine', [true, false], 'opts.refine must be true or false (or 1 or 0)';
    'localOptimisation', NaN, 'opts.localOptimisation must be true or false';
    'localOptimisation', 0.5, 'opts.localOptimisation must be true or false (or 1 or 0)';
    'uprightProposals', 'no', 'opts.uprightProposals must be true or false (or 1 or 0)';
    'significance', 0, 'opts.significance must be a number above 0 and at most 1';
    'significance', 1.5, 'opts.significance must be a number above 0 and at most 1';
    'significance', NaN, 'opts.significance must be a number above 0 and at most 1';
    'significance', true, 'opts.significance must be a number above 0 and at most 1';
    'minIterations', 10001, 'opts.minIterations must not exceed opts.maxIterations';
  };
  for k = 1:rows(bad)
    expect_error('quorv:ransac:badOption', bad{k, 3}, ...
                 @() quorv_ransac(g, X, u, 1e-3, 1, struct(bad{k, 1}, bad{k, 2})));
  end
  expect_error('quorv:ransac:badOption', 'opts.minIterations must not exceed opts.maxIterations', ...
               @() quorv_ransac(g, X, u, 1e-3, 1, struct('maxIterations', 50, 'minIterations', 51)));
  % A flag given as true/false or 1/0 gives the same estimate.
  for f = {'refine', 'localOptimisation', 'uprightProposals'}
    [R1, ~, ~, ~, ~, i1] = quorv_ransac(g, X, u, 1e-3, 1, struct(f{1}, true));
    [R2, ~, ~, ~, ~, i2] = quorv_ransac(g, X, u, 1e-3, 1, struct(f{1}, 1));
    [R3] = quorv_ransac(g, X, u, 1e-3, 1, struct(f{1}, false));
    [R4] = quorv_ransac(g, X, u, 1e-3, 1, struct(f{1}, 0));
    check(i1.success && isequal(R1, R2) && isequal(R3, R4), '%s: true/1 and false/0', f{1});
  end
  [~, ~, ~, ~, ~, info] = quorv_ransac(g, X, u, 1e-3, 1, struct('maxIterations', 50, ...
                                                              'minIterations', 50));
  check(info.iterations == 50, 'minIterations equal to maxIterations');
  % A maximum below the default minimum of 10 lowers the minimum.
  [~, ~, ~, ~, ~, info] = quorv_ransac(g, X, u, 1e-3, 1, struct('maxIterations', 3));
  check(info.iterations == 3, 'maxIterations 3 alone gives %d iterations', info.iterations);
  % Fields given correctly pass, a logical is a flag, struct() and [] are no options.
  [~, ~, ~, ~, ~, info] = quorv_ransac(g, X, u, 1e-3, 1, struct('refine', true, 'seed', 2));
  check(info.success, 'valid options');
  quorv_ransac(g, X, u, 1e-3, 1, struct());
  quorv_ransac(g, X, u, 1e-3, [], []);
end

function [g, X, px, R, w, t, C, wrong] = make_pixel_scene(n, k, up, speed, share)
% A true rolling shutter in pixels: 1920x1080, f = 1400 px, OpenCV's distortion k, 30 ms
% readout, R(s) = expm(s [w]x) R and C(s) = C + s t with s the time of the raw pixel row from
% the principal point's; R * up / norm(up) = g. Noise-free.
  K = [1400, 0, 959.5; 0, 1400, 539.5; 0, 0, 1];
  lineTime = 0.03 / 1080;
  k(end + 1:5) = 0;
  a = 0.3 * rand(); b = 2 * pi * rand();
  g = [sin(a) * cos(b); cos(a); sin(a) * sin(b)];
  R = align([0; 1; 0], g) * rot_y(pi * (2 * rand() - 1)) * align([0; 1; 0], unit(up))';
  w = speed * unit(randn(3, 1));
  t = 0.4 * speed * unit(randn(3, 1));
  C = [0.5; -0.4; 1.0] .* (2 * rand(3, 1) - 1) + [0; 0; 0.5];
  X = zeros(3, n); px = zeros(2, n);
  i = 0;
  while i < n
    x = [1.1 * (2 * rand() - 1); 0.62 * (2 * rand() - 1)];
    r2 = sum(x .^ 2);
    radial = 1 + k(1) * r2 + k(2) * r2 ^ 2 + k(5) * r2 ^ 3;
    xd = x * radial + [2 * k(3) * x(1) * x(2) + k(4) * (r2 + 2 * x(1) ^ 2);
                       k(3) * (r2 + 2 * x(2) ^ 2) + 2 * k(4) * x(1) * x(2)];
    p = K(1:2, :) * [xd; 1];
    if any(p < 0) || p(1) > 1919 || p(2) > 1079, continue; end
    i = i + 1;
    s = (p(2) - K(2, 3)) * lineTime;
    Rs = expm(s * cross_matrix(w)) * R;
    X(:, i) = Rs' * ((2 + 6 * rand()) * [x; 1] - C - s * t);
    px(:, i) = p;
  end
  wrong = false(1, n);
  for j = randperm(n)(1:round(share * n))
    q = px(:, j);
    while norm(q - px(:, j)) < 10, q = [1919; 1079] .* rand(2, 1); end
    px(:, j) = q;
    wrong(j) = true;
  end
end

function A = align(e, n)
% The smallest rotation carrying the unit e onto the unit n (not opposite).
  V = cross_matrix(cross(e, n));
  A = eye(3) + V + V * V / (1 + dot(e, n));
end

function Ry = rot_y(phi)
  Ry = [cos(phi), 0, -sin(phi); 0, 1, 0; sin(phi), 0, cos(phi)];
end

function camera_pixels_recovered()
% Pixels with distortion, a quarter wrong, y-up and z-up worlds, K in both forms: the truth in
% rad/s and units/s, the exact motion, the threshold in pixels.
  K = [1400, 0, 959.5; 0, 1400, 539.5; 0, 0, 1];
  cases = {[0, 0, 0, 0, 0], [0, 1, 0]; [-0.3, 0.1], [0, 0, 1]; [-0.35, 0.12, 1e-3, -5e-4], [0, 0, 1]};
  for c = 1:rows(cases)
    [g, X, px, R, w, t, C, wrong] = make_pixel_scene(200, cases{c, 1}, cases{c, 2}, 4, 0.25);
    for k = {K, [1400, 1400, 959.5, 539.5]}
      o = struct('K', k{1}, 'distortion', cases{c, 1}, 'lineTime', 0.03 / 1080, ...
                 'worldVertical', cases{c, 2});
      [Re, we, te, Ce, inliers, info] = quorv_ransac(g, X, px, 2, 1, o);
      check(info.success && strcmp(info.motionModel, 'exact'), 'camera case %d: %s', c, ...
            info.message);
      check(norm(Re - R) < 1e-8 && rel(we, w) < 1e-6 && rel(te, t) < 1e-6 && ...
            norm(Re' * Ce - R' * C) < 1e-8, 'camera case %d: pose', c);
      check(norm(Re * cases{c, 2}' / norm(cases{c, 2}) - g) < 1e-12, 'camera case %d: vertical', c);
      check(isequal(inliers, ~wrong) && info.rms < 1e-6, 'camera case %d: inliers', c);
    end
  end
  % The first-order model on request; without lineTime, w per calibrated unit of scan line.
  [g, X, px, R, w] = make_pixel_scene(100, [-0.2, 0.05], [0, 1, 0], 3, 0);
  o = struct('K', K, 'distortion', [-0.2, 0.05], 'motionModel', 'linear');
  [~, wl, ~, ~, ~, info] = quorv_ransac(g, X, px, 2, 1, o);
  check(info.success && strcmp(info.motionModel, 'linear'), 'linear model on request');
  o.motionModel = 'exact';
  [~, we] = quorv_ransac(g, X, px, 2, 1, o);
  check(rel(we, w * 1400 * 0.03 / 1080) < 1e-6, 'w per calibrated unit without lineTime');
  check(rel(wl, we) > 1e-9, 'the models differ at speed');
end

function camera_options_are_validated()
  [g, X, px] = make_pixel_scene(30, [-0.1], [0, 1, 0], 1, 0);
  K = [1400, 0, 959.5; 0, 1400, 539.5; 0, 0, 1];
  bad = {
    struct('K', [1400, 1400, 959.5]), 'opts.K must be a real double 3x3 camera matrix';
    struct('K', zeros(3)), 'opts.K must be finite and invertible';
    struct('K', [0, 1400, 959.5, 539.5]), 'opts.K must be finite and invertible';
    struct('K', [NaN, 1400, 959.5, 539.5]), 'opts.K must be finite and invertible';
    struct('K', {{1400}}), 'opts.K must be a real double 3x3 camera matrix';
    struct('K', K, 'distortion', [-0.1, NaN]), 'opts.distortion must be at most five finite';
    struct('K', K, 'distortion', zeros(1, 6)), 'opts.distortion must be a real double vector';
    struct('distortion', -0.1), 'opts.distortion must be at most five finite coefficients k1 k2 p1 p2 k3, and needs K';
    struct('K', K, 'distortion', -2), 'opts.distortion is too strong to invert';
    struct('K', K, 'lineTime', -1e-5), 'opts.lineTime must be a finite number of seconds per pixel row, at least 0 (0: a still camera)';
    struct('K', K, 'lineTime', Inf), 'opts.lineTime must be a finite number of seconds per pixel row, at least 0';
    struct('K', K, 'lineTime', NaN), 'opts.lineTime must be a finite number of seconds per pixel row, at least 0';
    struct('K', K, 'lineTime', true), 'opts.lineTime must be a finite number of seconds per pixel row, at least 0';
    struct('lineTime', 1e-5), 'opts.lineTime must be a finite number of seconds per pixel row, at least 0 (0: a still camera), and needs K';
    struct('lineTime', 0), 'opts.lineTime must be a finite number of seconds per pixel row, at least 0 (0: a still camera), and needs K';
    struct('K', K, 'referenceLine', NaN), 'opts.referenceLine must be a finite pixel row';
    struct('worldVertical', [0, 0, 0]), 'opts.worldVertical must be three finite numbers';
    struct('worldVertical', [0, 1]), 'opts.worldVertical must be a real double vector of 3';
    struct('motionModel', 'quadratic'), 'opts.motionModel must be ''exact'', ''linear'' or ''none''';
    struct('motionModel', 1), 'opts.motionModel must be ''exact'', ''linear'' or ''none''';
    struct('motionModel', 'nones'), 'opts.motionModel must be ''exact'', ''linear'' or ''none''';
    struct('motionModel', ''), 'opts.motionModel must be ''exact'', ''linear'' or ''none''';
  };
  for k = 1:rows(bad)
    expect_error('quorv:ransac:badOption', bad{k, 2}, @() quorv_ransac(g, X, px, 2, 1, bad{k, 1}));
  end
  % Pixels with K are not refused as uncalibrated; without K they are.
  [~, ~, ~, ~, ~, info] = quorv_ransac(g, X, px, 2, 1, struct('K', K, 'distortion', -0.1));
  check(info.success, 'pixels with K: %s', info.message);
  expect_error('quorv:ransac:badU', 'image points are calibrated coordinates', ...
               @() quorv_ransac(g, X, px, 2e-3));
  expect_error('quorv:ransac:badThreshold', 'with a camera, thresholds are in pixels', ...
               @() quorv_ransac(g, X, px, 1000, 1, struct('K', K)));
end

function vertical_options_are_validated()
% The refusals of verticalSigma, scanTimes and their combinations, each naming the option;
% the unknown-field error lists the new names.
  [g, X, px] = make_pixel_scene(30, [], [0, 1, 0], 1, 0);
  K = [1400, 0, 959.5; 0, 1400, 539.5; 0, 0, 1];
  times = (px(2, :) - 539.5) * 0.03 / 1080;
  sigma = 'opts.verticalSigma must be a non-negative, finite number of radians';
  scan = 'opts.scanTimes must be a real double vector of N elements, the N of X';
  bad = {
    struct('verticalSigma', -1e-3), sigma;
    struct('verticalSigma', NaN), sigma;
    struct('verticalSigma', Inf), sigma;
    struct('verticalSigma', true), sigma;
    struct('verticalSigma', [0.01, 0.02]), sigma;
    struct('verticalSigma', []), sigma;
    struct('verticalSigma', 'a'), sigma;
    struct('verticalSigma', single(0.01)), sigma;
    struct('verticalSigma', 0.01i), sigma;
    struct('scanTimes', times(1:29)), scan;
    struct('scanTimes', [times, 0]), scan;
    struct('scanTimes', []), scan;
    struct('scanTimes', [times; times]), scan;
    struct('scanTimes', reshape(times, 1, 1, 30)), scan;
    struct('scanTimes', single(times)), scan;
    struct('scanTimes', times > 0), scan;
    struct('scanTimes', complex(times, 0)), scan;
    struct('scanTimes', sparse(times)), scan;
    struct('scanTimes', {num2cell(times)}), scan;
    struct('K', K, 'scanTimes', times, 'lineTime', 0.03 / 1080), 'opts.scanTimes cannot be combined with opts.lineTime';
    struct('K', K, 'lineTime', 0.03 / 1080, 'scanTimes', times), 'opts.scanTimes cannot be combined with opts.lineTime';
    struct('K', K, 'scanTimes', times, 'referenceLine', 539.5), 'opts.scanTimes cannot be combined with opts.referenceLine';
    struct('scanTimes', times, 'lineTime', 0), 'opts.scanTimes cannot be combined with opts.lineTime';
  };
  for k = 1:rows(bad)
    expect_error('quorv:ransac:badOption', bad{k, 2}, @() quorv_ransac(g, X, px, 2, 1, bad{k, 1}));
  end
  % The list of known fields is whole, even beside a long unknown name.
  name = repmat('v', 1, 60);
  expect_error('quorv:ransac:unknownOption', ...
               ['opts has an unknown field ''' name ''' (known: maxIterations, ', ...
                'minIterations, confidence, seed, refine, localOptimisation, lossScale, ', ...
                'minInliers, significance, K, distortion, lineTime, referenceLine, ', ...
                'worldVertical, motionModel, verticalSigma, scanTimes, camera, readout, ', ...
                'uprightProposals)'], ...
               @() quorv_ransac(g, X, px, 2, 1, struct(name, 1)));
  % The edges of the ranges are accepted: a vertical taken as exact, one barely trusted.
  for value = [0, pi]
    [~, ~, ~, ~, ~, info] = quorv_ransac(g, X, px, 2, 1, struct('K', K, 'verticalSigma', value));
    check(info.success, 'verticalSigma %g: %s', value, info.message);
  end
end

function [g, X, u, R, w, t, C, wrong] = noisy_scene(n, speed, share)
% n correspondences with 0.5e-3 of noise (0.5 px at f = 1000 px), a share of them wrong.
  [g, X, u, R, w, t, C] = make_scene(n, 1, speed);
  u = u + 0.5e-3 * randn(size(u));
  [u, wrong] = add_outliers(u, share);
end

function still_scene_with_a_measured_vertical()
% A still camera: with the default verticalSigma the estimate is the still pose, w and t
% exactly zero; with g exact (verticalSigma 0) the motion is fitted as it always was, and
% noise gives it some. A camera at speed shows its motion either way.
  for speed = [0, 0.2]
    [g, X, u, R, w, t, C, wrong] = noisy_scene(150, speed, 0.3);
    [Rm, wm, tm, Cm, inm, measured] = quorv_ransac(g, X, u, 2e-3);
    [Re, we, te, Ce, ine, exact] = quorv_ransac(g, X, u, 2e-3, 1, struct('verticalSigma', 0));
    check(measured.success && exact.success, 'speed %g: %s, %s', speed, measured.status, ...
          exact.status);
    check(any(strcmp(exact.motionModel, {'exact', 'linear'})), ...
          'speed %g, verticalSigma 0: motion model %s', speed, exact.motionModel);
    if speed == 0
      check(strcmp(measured.motionModel, 'none') && isequal(wm, [0; 0; 0]) && ...
            isequal(tm, [0; 0; 0]), 'still: the measured vertical gives %s, |w| %g, |t| %g', ...
            measured.motionModel, norm(wm), norm(tm));
      check(norm(we) > 0 && norm(te) > 0, 'still, verticalSigma 0: no fitted motion');
    else
      check(any(strcmp(measured.motionModel, {'exact', 'linear'})) && rel(wm, w) < 0.1, ...
            'moving: the measured vertical gives %s, w off by %g', measured.motionModel, ...
            rel(wm, w));
    end
    for e = {{Rm, Cm, inm, 'default'}, {Re, Ce, ine, 'verticalSigma 0'}}
      [Rk, Ck, ink, name] = e{1}{:};
      check(norm(Rk(:) - R(:)) < 5e-3 && norm(Rk' * Ck - R' * C) < 0.05, ...
            'speed %g, %s: pose off by %g', speed, name, norm(Rk(:) - R(:)));
      check(~any(ink & wrong) && sum(ink) >= 0.95 * sum(~wrong), ...
            'speed %g, %s: inliers', speed, name);
    end
  end
end

function still_camera_on_request()
% motionModel 'none' forces the still pose on a slowly moving camera, whose motion g taken as
% exact otherwise fits, and with a measured vertical too; with K, lineTime 0 is a still camera
% whose estimate is the still pose.
  [g, X, u, R] = noisy_scene(100, 0.003, 0.2);
  [~, w, ~, ~, ~, info] = quorv_ransac(g, X, u, 3e-3, 1, struct('verticalSigma', 0));
  check(info.success && ~strcmp(info.motionModel, 'none') && norm(w) > 0, ...
        'slow camera, verticalSigma 0: %s, %s', info.status, info.motionModel);
  for sigma = [0, pi / 180]
    [Re, w, t, C, inliers, info] = quorv_ransac(g, X, u, 3e-3, 1, ...
                                               struct('motionModel', 'none', 'verticalSigma', sigma));
    check(info.success && strcmp(info.motionModel, 'none') && isequal([w; t], zeros(6, 1)), ...
          'motionModel none, verticalSigma %g: %s, %s', sigma, info.status, info.motionModel);
    check(norm(Re(:) - R(:)) < 5e-3, 'motionModel none, verticalSigma %g: rotation', sigma);
  end
  K = [1400, 0, 959.5; 0, 1400, 539.5; 0, 0, 1];
  [g, X, px, R, ~, ~, C] = make_pixel_scene(80, [-0.2, 0.05], [0, 1, 0], 0, 0.2);
  for sigma = [0, pi / 180]
    o = struct('K', K, 'distortion', [-0.2, 0.05], 'lineTime', 0, 'verticalSigma', sigma);
    [Re, we, te, Ce, ~, info] = quorv_ransac(g, X, px, 2, 1, o);
    check(info.success && strcmp(info.motionModel, 'none') && isequal([we; te], zeros(6, 1)), ...
          'lineTime 0, verticalSigma %g: %s, %s', sigma, info.status, info.motionModel);
    check(norm(Re(:) - R(:)) < 1e-8 && norm(Re' * Ce - R' * C) < 1e-8, ...
          'lineTime 0, verticalSigma %g: pose', sigma);
  end
end

function e = pose_difference(Ra, wa, ta, Ca, Rb, wb, tb, Cb)
% The largest relative difference of two poses' parts; parts that are zero in both agree.
  e = 0;
  parts = {Ra, Rb; wa, wb; ta, tb; Ca, Cb};
  for k = 1:rows(parts)
    [a, b] = parts{k, :};
    if any(a(:) ~= b(:))
      e = max(e, norm(a(:) - b(:)) / max(norm(a(:)), norm(b(:))));
    end
  end
end

function scan_times_are_the_rows_times()
% With K, the rows' times given as scanTimes give the estimate that lineTime gives, on a
% moving and on a still camera, with and without noise; a NaN or Inf time makes its point an
% outlier.
  K = [1400, 0, 959.5; 0, 1400, 539.5; 0, 0, 1];
  lineTime = 0.03 / 1080;
  for speed = [3, 0]
    [g, X, px, R, w, t, C, wrong] = make_pixel_scene(150, [-0.3, 0.1], [0, 1, 0], speed, 0.25);
    for noise = [0, 0.3]
      pn = px + noise * randn(size(px));
      times = (pn(2, :) - K(2, 3)) * lineTime;
      o = struct('K', K, 'distortion', [-0.3, 0.1]);
      [R1, w1, t1, C1, in1, f1] = quorv_ransac(g, X, pn, 2, 1, setfield(o, 'lineTime', lineTime));
      [R2, w2, t2, C2, in2, f2] = quorv_ransac(g, X, pn, 2, 1, setfield(o, 'scanTimes', times'));
      check(f1.success && f2.success && strcmp(f1.motionModel, f2.motionModel), ...
            'speed %g, noise %g: %s/%s, %s/%s', speed, noise, f1.status, f2.status, ...
            f1.motionModel, f2.motionModel);
      check(strcmp(f1.motionModel, 'none') == (speed == 0), 'speed %g: motion model %s', ...
            speed, f1.motionModel);
      d = pose_difference(R1, w1, t1, C1, R2, w2, t2, C2);
      check(d < 1e-9 && isequal(in1, in2), 'speed %g, noise %g: scanTimes differ by %g', ...
            speed, noise, d);
      if speed > 0 && noise == 0
        check(rel(w2, w) < 1e-6 && rel(t2, t) < 1e-6, 'scanTimes: w, t not in rad/s, units/s');
      end
    end
    times(3) = NaN; times(8) = -Inf;
    [~, ~, ~, ~, inliers, info] = quorv_ransac(g, X, px, 2, 1, setfield(o, 'scanTimes', times));
    check(info.success && ~inliers(3) && ~inliers(8) && info.inlierCount == sum(~wrong) - ...
          sum(~wrong([3, 8])), 'speed %g: non-finite scan times', speed);
  end
end

function scan_times_without_a_camera()
% Calibrated points, each seen at its own time (not its scan line's): w and t come back in
% rad/s and units/s, exactly on exact data; without the times the scene is not explained.
  n = 80;
  for speed = [3, 0]
    times = 0.03 * (rand(1, n) - 0.5);
    a = 0.3 * rand(); b = 2 * pi * rand();
    g = [sin(a) * cos(b); cos(a); sin(a) * sin(b)];
    R = align([0; 1; 0], g) * rot_y(pi * (2 * rand() - 1));
    w = speed * unit(randn(3, 1));
    t = 0.3 * speed * unit(randn(3, 1));
    C = [0.5; -0.4; 1.0] .* (2 * rand(3, 1) - 1) + [0; 0; 0.5];
    u = 1.2 * rand(2, n) - 0.6;
    X = zeros(3, n);
    for i = 1:n
      s = times(i);
      Y = (2 + 6 * rand()) * [u(:, i); 1];
      X(:, i) = R' * ((eye(3) + s * cross_matrix(w)) \ (Y - C - s * t));
    end
    [u, wrong] = add_outliers(u, 0.25);
    [Re, we, te, Ce, inliers, info] = quorv_ransac(g, X, u, 2e-3, 1, struct('scanTimes', times));
    check(info.success && isequal(inliers, ~wrong), 'scanTimes without K, speed %g: %s', ...
          speed, info.status);
    d = pose_difference(Re, we, te, Ce, R, w, t, C);
    check(d < 1e-9, 'scanTimes without K, speed %g: pose off by %g', speed, d);
    check(strcmp(info.motionModel, 'none') == (speed == 0), ...
          'scanTimes without K, speed %g: motion model %s', speed, info.motionModel);
    if speed > 0
      [~, ~, ~, ~, ~, plain] = quorv_ransac(g, X, u, 2e-3);
      check(plain.inlierCount < 0.5 * sum(~wrong), ...
            'the scan lines explain a scene of its own times (%d inliers)', plain.inlierCount);
    end
  end
end

function q = tilted(g, angle)
% g turned by angle about a random axis perpendicular to it.
  a = unit(cross(g, randn(3, 1)));
  q = expm(angle * cross_matrix(a)) * g;
end

function tilted_vertical_is_measured()
% g given 1 degree off: with the default verticalSigma the images' vertical comes back, near
% the truth, and its angle to g near the tilt; with verticalSigma 0 it is g itself. In a z-up
% world the vertical is R's image of worldVertical.
  for up = {[0; 1; 0], [0; 0; 1]}
    Rw = align([0; 1; 0], up{1});
    for speed = [0, 0.2]
      [g, X, u, R] = noisy_scene(150, speed, 0.2);
      X = Rw * X;
      R = R * Rw';
      tilt = pi / 180;
      gt = 9.81 * tilted(g, tilt);
      o = struct('worldVertical', up{1});
      [Rm, ~, ~, ~, ~, measured] = quorv_ransac(gt, X, u, 2e-3, 1, o);
      [Re, ~, ~, ~, ~, exact] = quorv_ransac(gt, X, u, 2e-3, 1, setfield(o, 'verticalSigma', 0));
      check(measured.success && exact.success, 'tilted g, speed %g: %s, %s', speed, ...
            measured.status, exact.status);
      check(isequal(size(measured.vertical), [3, 1]) && ...
            abs(norm(measured.vertical) - 1) < 1e-12, 'info.vertical must be a unit 3x1');
      check(norm(measured.vertical - g) < 1e-3 && abs(measured.verticalAngle - tilt) < 1e-3, ...
            'tilted g, speed %g: vertical off by %g, angle %g for a tilt of %g', speed, ...
            norm(measured.vertical - g), measured.verticalAngle, tilt);
      check(norm(Rm * up{1} - measured.vertical) < 1e-12 && norm(Rm(:) - R(:)) < 3e-3, ...
            'tilted g, speed %g: the pose must have the measured vertical', speed);
      check(norm(exact.vertical - gt / 9.81) < 1e-12 && exact.verticalAngle < 1e-12 && ...
            norm(Re * up{1} - exact.vertical) < 1e-12, ...
            'verticalSigma 0: the vertical must be g (angle %g)', exact.verticalAngle);
    end
  end
end

function contradicted_vertical_is_no_success()
% A negated g (a sign gone wrong) never gives a success far from the truth: it fails, as
% verticalInconsistent or for lack of a consensus. A g 10 degrees off, far beyond 1 degree of
% uncertainty, is returned as verticalInconsistent with the vertical the images give, and is
% accepted when verticalSigma allows it.
  for speed = [0, 0, 0.2, 0.2]
    [g, X, u, R] = noisy_scene(120, speed, 0.2);
    [Rn, wn, tn, Cn, inliers, info] = quorv_ransac(-g, X, u, 2e-3);
    check(~info.success || norm(Rn(:) - R(:)) < 0.01, ...
          'negated g, speed %g: success with a rotation off by %g', speed, norm(Rn(:) - R(:)));
    if ~info.success
      check(any(strcmp(info.status, {'verticalInconsistent', 'notSignificant', 'noModel'})) && ...
            ~any(inliers) && all(isnan([Rn(:); wn; tn; Cn])), ...
            'negated g, speed %g: failure %s', speed, info.status);
    end
  end
  for speed = [0, 0.2]
    [g, X, u] = noisy_scene(120, speed, 0.2);
    tilt = 10 * pi / 180;
    gt = tilted(g, tilt);
    [R, w, t, C, inliers, info] = quorv_ransac(gt, X, u, 2e-3);
    check(~info.success && strcmp(info.status, 'verticalInconsistent'), ...
          'g 10 degrees off, speed %g: status %s', speed, info.status);
    check(~isempty(strfind(info.message, 'Check the sign of g')) && ~any(inliers) && ...
          all(isnan([R(:); w; t; C])) && isnan(info.rms), ...
          'verticalInconsistent, speed %g: failure outputs', speed);
    % The vertical the images give lies near the truth, far from the g given.
    check(norm(info.vertical - g) < 0.5 * norm(gt - g) && ...
          info.verticalAngle > 5 * pi / 180, ...
          'verticalInconsistent, speed %g: the images'' vertical off by %g', speed, ...
          norm(info.vertical - g));
    [~, ~, ~, ~, ~, loose] = quorv_ransac(gt, X, u, 2e-3, 1, struct('verticalSigma', 5 * pi / 180));
    check(loose.success && abs(loose.verticalAngle - tilt) < 5e-3, ...
          'g 10 degrees off, verticalSigma 5 degrees, speed %g: %s', speed, loose.status);
  end
end

function help_text()
  text = evalc('help quorv_ransac');
  check(~isempty(strfind(text, '[R, w, t, C, inliers, info] = quorv_ransac(g, X, u, threshold')), ...
        'help quorv_ransac must print the calling syntax');
  for phrase = {'significance', 'Binomial(N'' - 5, p0)', 'the best count that was found', ...
                'pixels divided by the focal', 'is an outlier', 'lineTime', 'worldVertical', ...
                'motionModel', 'k1 k2 p1 p2 k3', 'verticalSigma', 'scanTimes', ...
                'verticalInconsistent', 'verticalAngle', '''none''', 'the sign of g', ...
                'from the IMU into the camera', 'undistort the points yourself'}
    check(~isempty(strfind(text, phrase{1})), 'help quorv_ransac must explain "%s"', phrase{1});
  end
end
