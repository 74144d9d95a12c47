function test_camera()
% Octave tests of quorv_ransac with opts.camera (a struct of model, width, height and params,
% or a line of COLMAP's cameras.txt) and opts.readout: a table of cameras whose pixels of a true
% rolling shutter give the truth in every readout direction, the struct and the line giving the
% same estimate, the refusals with their messages, and random camera values of every class, each
% refused with a message of opts.camera or estimated. The estimate through every model, against
% the Python package's, is python/tests/test_agreement.py's.
  rand('seed', 5); randn('seed', 5);
  cameras_give_the_truth();
  struct_line_and_K_agree();
  readout_and_shutter_flag();
  refused_cameras_and_readouts();
  random_cameras();
  docs_camera_example();
  help_text();
  printf('test_camera: all passed\n');
end

function e = rel(a, b)
  e = norm(a(:) - b(:)) / norm(b(:));
end

function M = cross_matrix(v)
  M = [0, -v(3), v(2); v(3), 0, -v(1); -v(2), v(1), 0];
end

function s = scan_time(p, f, readout, lineTime)
% The time of pixel p from the principal point's line, in the order of the readout; f is
% [fx fy cx cy].
  switch readout
    case 'top-to-bottom', s = (p(2) - f(4)) * lineTime;
    case 'bottom-to-top', s = (f(4) - p(2)) * lineTime;
    case 'left-to-right', s = (p(1) - f(3)) * lineTime;
    case 'right-to-left', s = (f(3) - p(1)) * lineTime;
  end
end

function [g, X, px, R, w, t, C] = camera_scene(n, f, k, size, readout, lineTime, speed)
% A true rolling shutter through the lens of OpenCV's full model: f = [fx fy cx cy], k =
% [k1 k2 p1 p2 k3 k4] (k5 = k6 = 0), the image size = [width height]; each pixel drawn inside
% the image, exposed at its line's time in the order of the readout, its point on its ray from
% the pose of that time, R(s) = expm(s [w]x) R, C(s) = C + s t. Noise-free.
  k(end + 1:6) = 0;
  a = 0.4 * rand(); b = 2 * pi * rand();
  g = [sin(a) * cos(b); cos(a); sin(a) * sin(b)];
  V = cross_matrix(cross([0; 1; 0], g));
  phi = pi * (2 * rand() - 1);
  R = (eye(3) + V + V * V / (1 + g(2))) * [cos(phi), 0, -sin(phi); 0, 1, 0; sin(phi), 0, cos(phi)];
  w = randn(3, 1);
  t = randn(3, 1);
  w = speed * w / norm(w);
  t = 0.25 * speed * t / norm(t);
  C = [0.5; -0.4; 1.0] .* (2 * rand(3, 1) - 1) + [0; 0; 0.5];
  X = zeros(3, n); px = zeros(2, n);
  i = 0;
  while i < n
    x = (2 * rand(2, 1) - 1) .* [size(1) / f(1); size(2) / f(2)] * 0.6;
    r2 = sum(x .^ 2);
    radial = (1 + k(1) * r2 + k(2) * r2 ^ 2 + k(5) * r2 ^ 3) / (1 + k(6) * r2);
    xd = x * radial + [2 * k(3) * x(1) * x(2) + k(4) * (r2 + 2 * x(1) ^ 2);
                       k(3) * (r2 + 2 * x(2) ^ 2) + 2 * k(4) * x(1) * x(2)];
    p = f(1:2)' .* xd + f(3:4)';
    if any(p < 0) || any(p > size(:)), continue; end
    i = i + 1;
    s = scan_time(p, f, readout, lineTime);
    X(:, i) = (expm(s * cross_matrix(w)) * R)' * ((2 + 6 * rand()) * [x; 1] - C - s * t);
    px(:, i) = p;
  end
end

function c = camera_struct(model, size, params)
  c = struct('model', model, 'width', size(1), 'height', size(2), 'params', params);
end

function line = camera_line(model, size, params)
  line = sprintf('%d %s %d %d%s', 1, model, size(1), size(2), sprintf(' %.17g', params));
end

function cases = camera_cases()
% model, image size, params, the equivalent f = [fx fy cx cy] and k, and the camera given as a
% struct or a line.
  hd = [1920, 1080];
  cases = {
    'SIMPLE_PINHOLE', hd, [1400, 960, 540], [1400, 1400, 960, 540], [], 'struct';
    'PINHOLE', hd, [1400, 1390, 959.5, 539.5], [1400, 1390, 959.5, 539.5], [], 'line';
    'SIMPLE_RADIAL', hd, [1400, 961, 538, -0.1], [1400, 1400, 961, 538], -0.1, 'line';
    'RADIAL', hd, [1400, 958, 541, -0.2, 0.05], [1400, 1400, 958, 541], [-0.2, 0.05], 'struct';
    'OPENCV', [1280, 720], [905, 898, 642, 361, -0.25, 0.07, 1e-3, -6e-4], ...
        [905, 898, 642, 361], [-0.25, 0.07, 1e-3, -6e-4], 'struct';
    'FULL_OPENCV', [1280, 720], [905, 898, 642, 361, -0.25, 0.07, 1e-3, -6e-4, 0.01, 0.02, 0, 0], ...
        [905, 898, 642, 361], [-0.25, 0.07, 1e-3, -6e-4, 0.01, 0.02], 'line';
  };
end

function camera = given(c)
  if strcmp(c{6}, 'struct')
    camera = camera_struct(c{1}, c{2}, c{3});
  else
    camera = camera_line(c{1}, c{2}, c{3});
  end
end

function cameras_give_the_truth()
% Each camera, as a struct or a line, in each readout: the truth to rounding, w in rad/s.
  readouts = {'top-to-bottom', 'bottom-to-top', 'left-to-right', 'right-to-left'};
  lineTime = 0.03 / 1080;
  cases = camera_cases();
  for c = 1:rows(cases)
    for r = 1:numel(readouts)
      [g, X, px, R, w, t, C] = camera_scene(60, cases{c, 4}, cases{c, 5}, cases{c, 2}, ...
                                            readouts{r}, lineTime, 4);
      o = struct('camera', given(cases(c, :)), 'readout', readouts{r}, 'lineTime', lineTime, ...
                 'verticalSigma', 0);
      [Re, we, te, Ce, inliers, info] = quorv_ransac(g, X, px, 0.5, 1, o);
      where = sprintf('%s (%s), %s', cases{c, 1}, cases{c, 6}, readouts{r});
      check(info.success && all(inliers), '%s: %s', where, info.message);
      check(norm(Re - R) < 1e-8 && norm(Re' * Ce - R' * C) < 1e-7, '%s: pose', where);
      check(norm(we - w) < 1e-6 && norm(te - t) < 1e-6, '%s: motion', where);
      check(info.rms < 1e-6, '%s: rms %g px', where, info.rms);
    end
  end
end

function struct_line_and_K_agree()
% The struct (params as a row or a column, with other fields such as camera_id), the line and,
% for an OPENCV camera, K with distortion give one estimate, to the bit.
  c = camera_cases()(5, :);
  lineTime = 0.03 / 1080;
  [g, X, px] = camera_scene(150, c{4}, c{5}, c{2}, 'top-to-bottom', lineTime, 2);
  px = px + 0.5 * randn(size(px));
  px(:, 1:30) = [1280; 720] .* rand(2, 30);
  base = struct('lineTime', lineTime, 'seed', 4);
  K = [c{4}(1), 0, c{4}(3); 0, c{4}(2), c{4}(4); 0, 0, 1];
  row = camera_struct(c{1}, c{2}, c{3});
  column = setfield(row, 'params', c{3}');
  column.camera_id = 7;
  options = {setfield(base, 'camera', row), setfield(base, 'camera', column), ...
             setfield(base, 'camera', camera_line(c{1}, c{2}, c{3})), ...
             setfield(setfield(base, 'K', K), 'distortion', c{5})};
  [R1, w1, t1, C1, in1, info1] = quorv_ransac(g, X, px, 2, 1, options{1});
  check(info1.success, 'OPENCV struct: %s', info1.message);
  for k = 2:numel(options)
    [R, w, t, C, in, info] = quorv_ransac(g, X, px, 2, 1, options{k});
    check(isequal(R, R1) && isequal(w, w1) && isequal(t, t1) && isequal(C, C1) && ...
          isequal(in, in1) && info.rms == info1.rms, 'camera form %d differs from the struct', k);
  end
end

function readout_and_shutter_flag()
% Without readout the shutter flag chooses rows (top to bottom) or columns (left to right);
% with it the flag is not read; the opposite direction reverses the motion.
  c = camera_cases()(4, :);
  lineTime = 0.03 / 1080;
  [g, X, px, R, w] = camera_scene(80, c{4}, c{5}, c{2}, 'left-to-right', lineTime, 4);
  o = struct('camera', given(c), 'lineTime', lineTime, 'verticalSigma', 0);
  [R0, w0] = quorv_ransac(g, X, px, 0.5, 0, o);
  [R1, w1] = quorv_ransac(g, X, px, 0.5, 1, setfield(o, 'readout', 'left-to-right'));
  check(norm(w0 - w) < 1e-6 && isequal(R0, R1) && isequal(w0, w1), 'columns by flag or readout');
  [~, wr, ~, ~, ~, info] = quorv_ransac(g, X, px, 0.5, 0, setfield(o, 'readout', 'right-to-left'));
  check(info.success && rel(wr, -w) < 1e-3, 'right-to-left reverses the motion');
  [~, wy, ~, ~, ~, info] = quorv_ransac(g, X, px, 0.5, 1, o);
  check(~info.success || norm(wy - w) > 1e-3, 'rows are not the columns'' times');
end

function refused_cameras_and_readouts()
  c = camera_cases()(2, :);
  [g, X, px] = camera_scene(40, c{4}, c{5}, c{2}, 'top-to-bottom', 0.03 / 1080, 1);
  hd = [1920, 1080];
  pinhole = camera_struct('PINHOLE', hd, [1400, 1400, 959.5, 539.5]);
  shape = 'opts.camera must be a scalar struct with the fields model (a camera model''s name), width, height and params (the model''s parameters)';
  combined = 'opts.camera must be a camera of a model (made from the model''s name, the image size and its parameters), and cannot be combined with K or distortion';
  readout = 'opts.readout must be ''top-to-bottom'', ''bottom-to-top'', ''left-to-right'' or ''right-to-left''';
  bad = {
    camera_struct('PINHOLES', hd, [1400, 1400, 959.5, 539.5]), 'opts.camera: unknown camera model ''PINHOLES''; the models are SIMPLE_PINHOLE, PINHOLE, ';
    camera_struct('pinhole', hd, [1400, 1400, 959.5, 539.5]), 'opts.camera: unknown camera model ''pinhole''';
    camera_struct('PINHOLE', hd, [1400, 959.5, 539.5]), 'opts.camera: camera model PINHOLE takes 4 parameters (fx, fy, cx, cy), got 3';
    camera_struct('PINHOLE', hd, zeros(1, 17)), 'opts.camera: camera model PINHOLE takes 4 parameters (fx, fy, cx, cy), got 17';
    camera_struct('SIMPLE_PINHOLE', hd, []), 'opts.camera: camera model SIMPLE_PINHOLE takes 3 parameters (f, cx, cy), got 0';
    camera_struct('PINHOLE', hd, [1400, 1400, NaN, 539.5]), 'opts.camera: parameter cx of camera model PINHOLE is not finite';
    camera_struct('PINHOLE', hd, [1400, 0, 959.5, 539.5]), 'opts.camera: focal length fy of camera model PINHOLE must be positive';
    camera_struct('PINHOLE', [0, 1080], [1400, 1400, 959.5, 539.5]), shape;
    camera_struct('PINHOLE', [1920.5, 1080], [1400, 1400, 959.5, 539.5]), shape;
    setfield(pinhole, 'width', {1920}), shape;
    camera_struct('PINHOLE', hd, [1400, 1400; 959.5, 539.5]), shape;
    camera_struct('PINHOLE', hd, int32([1400, 1400, 959, 539])), shape;
    camera_struct(4, hd, [1400, 1400, 959.5, 539.5]), shape;
    rmfield(pinhole, 'params'), shape;
    [pinhole, pinhole], shape;
    5, shape;
    {'PINHOLE', 1920, 1080, [1400, 1400, 959.5, 539.5]}, shape;
    '1 PINHOLE 1920', 'opts.camera: a camera line reads ''CAMERA_ID MODEL WIDTH HEIGHT PARAMS...'', got ''1 PINHOLE 1920''';
    'PINHOLE 1920 1080 1400 1400 959.5 539.5', 'opts.camera: a camera line reads';
    '1 PINHOLE 1920 1080 1400 1400 959.5 5x', 'opts.camera: the parameter ''5x'' is not a number';
    '1 PINHOLE 1920 1080 1400 1400 959.5', 'opts.camera: camera model PINHOLE takes 4 parameters';
    '1 FISHEYE 1920 1080 1400 1400 959.5 539.5', 'opts.camera: unknown camera model ''FISHEYE''';
  };
  for k = 1:rows(bad)
    expect_error('quorv:ransac:badOption', bad{k, 2}, ...
                 @() quorv_ransac(g, X, px, 2, 1, struct('camera', bad(k, 1))));
  end
  K = [1400, 0, 959.5; 0, 1400, 539.5; 0, 0, 1];
  bad = {
    struct('camera', pinhole, 'K', K), combined;
    struct('camera', pinhole, 'distortion', -0.1), combined;
    struct('camera', pinhole, 'readout', 'top-down'), readout;
    struct('camera', pinhole, 'readout', 'Top-to-bottom'), readout;
    struct('camera', pinhole, 'readout', 'top-to-bottom-and-back'), readout;
    struct('camera', pinhole, 'readout', ''), readout;
    struct('camera', pinhole, 'readout', 1), readout;
    struct('readout', 'top-to-bottom'), 'opts.readout must be top-to-bottom, bottom-to-top, left-to-right or right-to-left, and needs K or a camera';
  };
  for k = 1:rows(bad)
    expect_error('quorv:ransac:badOption', bad{k, 2}, @() quorv_ransac(g, X, px, 2, 1, bad{k, 1}));
  end
  % Pixels outside the image are outliers; half of them outside is a camera of another size.
  o = struct('camera', pinhole, 'lineTime', 0.03 / 1080);
  shifted = px;
  shifted(1, 1:8) += 1920;
  [~, ~, ~, ~, inliers, info] = quorv_ransac(g, X, shifted, 2, 1, o);
  check(info.success && ~any(inliers(1:8)) && all(inliers(9:end)), 'pixels outside the image');
  shifted(1, 1:24) += 1920;
  expect_error('quorv:ransac:badOption', 'opts.camera sees half of the image points outside its image', ...
               @() quorv_ransac(g, X, shifted, 2, 1, o));
  expect_error('quorv:ransac:badThreshold', 'with a camera, thresholds are in pixels', ...
               @() quorv_ransac(g, X, px, 1000, 1, o));
end

function v = random_camera()
% A random opts.camera: the right PINHOLE camera of the scene, as a line or a struct, with each
% token or field replaced by one of random class, size and value (or left out) by chance; some
% lines longer than the reader's buffer, some struct arrays.
  names = {'PINHOLE', 'OPENCV', 'RAD_TAN_THIN_PRISM_FISHEYE', '', 'X', repmat('P', 1, 80)};
  numbers = {1920, 1080, 0, -1, 1.5, NaN, Inf, 2 ^ 31, true, int32(640), 'x', [], [1, 2], 1i, ...
             sparse(5), {7}};
  params = {700 + 100 * rand(1, randi([0, 20])), [1400; 1400; 959.5; 539.5], NaN(1, 4), ...
            int32([9, 9, 6, 3]), complex([1400, 1400, 959.5, 539.5]), ...
            sparse([1400, 1400, 959.5, 539.5]), eye(4), 'abcd', {1}};
  pick = @(c) c{randi(numel(c))};
  right = {'model', 'PINHOLE', 'width', 1920, 'height', 1080, ...
           'params', [1400, 1400, 959.5, 539.5], 'camera_id', 3};
  if rand() < 0.4
    tokens = {'1', 'PINHOLE', '1920', '1080', '1400', '1400', '959.5', '539.5'};
    for k = find(rand(1, numel(tokens)) < 0.15)
      tokens{k} = num2str(pick([numbers(1:9), names]));
    end
    v = strjoin(tokens(1:end - (rand() < 0.1)), ' ');
    if rand() < 0.05, v = repmat(v, 1, 40); end
    return;
  end
  kinds = {names, numbers, numbers, params, numbers};
  v = struct();
  for f = 1:5
    value = right{2 * f};
    if rand() < 0.15, value = pick(kinds{f}); end
    if rand() > 0.04, v.(right{2 * f - 1}) = value; end
  end
  if rand() < 0.04, v = [v, v]; end
end

function random_cameras()
  c = camera_cases()(2, :);
  [g, X, px] = camera_scene(40, c{4}, c{5}, c{2}, 'top-to-bottom', 0.03 / 1080, 1);
  rand('seed', 11);
  [estimated, refused] = deal(0);
  for k = 1:400
    o = struct('lineTime', 0.03 / 1080);
    o.camera = random_camera();
    try
      quorv_ransac(g, X, px, 2, 1, o);
      estimated += 1;
    catch err
      % Refusals that name an option: the camera's own, or its pixels'.
      check(strcmp(err.identifier, 'quorv:ransac:badOption') && ...
            strncmp(err.message, 'quorv_ransac: opts.', 19), ...
            'random camera %d: %s (%s)', k, err.message, err.identifier);
      refused += 1;
    end
  end
  printf('random cameras: %d estimated, %d refused\n', estimated, refused);
  check(estimated > 10 && refused > 200, 'random cameras: %d estimated, %d refused', ...
        estimated, refused);
end

function docs_camera_example()
% The Octave lines of docs/camera_models.md on a scene through their camera, the OPENCV one of
% the table.
  c = camera_cases()(5, :);
  lineTime = 0.03 / 720;
  [g, X, pixels, Rt, wt, tt, Ct] = camera_scene(100, c{4}, c{5}, c{2}, 'top-to-bottom', ...
                                                 lineTime, 2);
  page = fullfile('docs', 'camera_models.md');
  block = doc_block(page, '<!-- run by matlab/tests/test_camera.m -->');
  check(~isempty(strfind(block, 'quorv_ransac(g, X, pixels')), 'the block of %s is not found', page);
  eval(block);
  check(isequal(cam.params, c{3}) && info.success && all(inliers), '%s: %s', page, ...
        info.message);
  check(norm(R' * C - Rt' * Ct) < 1e-6 && norm(w - wt) < 1e-4, '%s: pose', page);
end

function help_text()
  text = evalc('help quorv_ransac');
  for phrase = {'camera             the camera of COLMAP''s model', ...
                '''CAMERA_ID MODEL WIDTH HEIGHT PARAMS...''', 'readout            the rolling', ...
                '''top-to-bottom''', '''bottom-to-top''', '''left-to-right''', ...
                '''right-to-left''', 'RAD_TAN_THIN_PRISM_FISHEYE', 'Not with K or distortion', ...
                'opts.camera = ''1 OPENCV 1920 1080'}
    check(~isempty(strfind(text, phrase{1})), 'help quorv_ransac must explain "%s"', phrase{1});
  end
end
