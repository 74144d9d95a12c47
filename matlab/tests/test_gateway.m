function test_gateway()
% The MEX module as a caller sees it: argument checks and their messages, shutterFlag,
% inputs that are ignored, output sizes and slots. Raises an error on the first failure.
  [g, X, u] = scene(1);

  % Messages in their order of testing; Octave prefixes them with the function name.
  cases = {
    'no input',                 {},                                  'zek: not enough input arguments'
    'three inputs',             {g, X, u},                           'zek: not enough input arguments'
    'X transposed',             {g, X', u, 0},                       'X must be a 3x5 matrix of 3D points'
    'X 3x4',                    {g, X(:, 1:4), u, 0},                'X must be a 3x5 matrix of 3D points'
    'X wrong before u wrong',   {g, X', u', 0},                      'X must be a 3x5 matrix of 3D points'
    'X wrong before g wrong',   {[], X', u, 0},                      'X must be a 3x5 matrix of 3D points'
    'u transposed',             {g, X, u', 0},                       'u must be a 2x5 matrix of 2D projections'
    'u wrong before g wrong',   {'g', X, u', 0},                     'u must be a 2x5 matrix of 2D projections'
    'g too short',              {g(1:2), X, u, 0},                   'g must be a real double vector of at least 3 elements'
    'g empty',                  {[], X, u, 0},                       'g must be a real double vector of at least 3 elements'
    'g int32',                  {int32([0 1 0]), X, u, 0},           'g must be a real double vector of at least 3 elements'
    'g complex',                {g + 1i, X, u, 0},                   'g must be a real double vector of at least 3 elements'
    'g char',                   {'abc', X, u, 0},                    'g must be a real double vector of at least 3 elements'
    'g cell',                   {{1, 2, 3}, X, u, 0},                'g must be a real double vector of at least 3 elements'
    'X int32',                  {g, int32(X), u, 0},                 'X must be a real double 3x5 matrix'
    'X single',                 {g, single(X), u, 0},                'X must be a real double 3x5 matrix'
    'X sparse',                 {g, sparse(X), u, 0},                'X must be a real double 3x5 matrix'
    'X complex',                {g, complex(X), u, 0},               'X must be a real double 3x5 matrix'
    'X cell',                   {g, num2cell(X), u, 0},              'X must be a real double 3x5 matrix'
    'X logical',                {g, X > 0, u, 0},                    'X must be a real double 3x5 matrix'
    'X 3x5x0',                  {g, zeros(3, 5, 0), u, 0},           'X must be a real double 3x5 matrix'
    'u char',                   {g, X, repmat('ab', 1, 5)', 0},      'u must be a 2x5 matrix of 2D projections'
    'u char 2x5',               {g, X, ['abcde'; 'fghij'], 0},       'u must be a real double 2x5 matrix'
    'u single',                 {g, X, single(u), 0},                'u must be a real double 2x5 matrix'
    'scalar empty',             {g, X, u, []},                       'scalar must be a real double array of at least 1 element'
    'scalar struct',            {g, X, u, struct('a', 1)},           'scalar must be a real double array of at least 1 element'
    'shutterFlag empty',        {g, X, u, 0, []},                    'shutterFlag must be a real double array of at least 1 element'
    'shutterFlag logical',      {g, X, u, 0, true},                  'shutterFlag must be a real double array of at least 1 element'
    'shutterFlag handle',       {g, X, u, 0, @sin},                  'shutterFlag must be a real double array of at least 1 element'
  };
  for k = 1:rows(cases)
    expect_error(cases{k, 1}, @() quorv_mex(cases{k, 2}{:}), cases{k, 3});
  end
  expect_error('five outputs', @() five_outputs(g, X, u), ...
               'at most four outputs are returned: R, w, t and C');
  % A sixth input is never read, whatever it is.
  [R6] = quorv_mex(g, X, u, 0, 0, {'anything'});
  same(R6, quorv_mex(g, X, u, 0, 1), 'six inputs use shutterFlag 1');

  % shutterFlag: the first number truncated toward zero; NaN and out-of-range are non-zero.
  [R0, w0, t0, C0] = quorv_mex(g, X, u, 0, 0);
  [R1, w1, t1, C1] = quorv_mex(g, X, u, 0, 1);
  assert(size(R1, 2) > 0 && ~isequal(R0, R1), 'the two shutter directions must differ here');
  [Rd, wd, td, Cd] = quorv_mex(g, X, u, 0);
  same([Rd; wd; td; Cd], [R1; w1; t1; C1], 'default shutterFlag is 1');
  for f = {0, 0.9, -0.5, [0 1], -0.999}
    same(quorv_mex(g, X, u, 0, f{1}), R0, sprintf('shutterFlag %g acts as 0', f{1}(1)));
  end
  for f = {1, 2.7, -1, NaN, Inf, -Inf, 3e9, -3e9, 2^31, -2^31 - 1, [5 0]}
    same(quorv_mex(g, X, u, 0, f{1}), R1, sprintf('shutterFlag %g acts as 1', f{1}(1)));
  end

  % The fourth input never changes a result.
  for s = {1, -1e300, NaN, Inf, [1 2 3], zeros(4, 4)}
    same(quorv_mex(g, X, u, s{1}), Rd, 'the fourth input has no effect');
  end

  % Only the first two dimensions of X and the first three numbers of g are read.
  X3 = cat(3, X, 100 * rand(3, 5), rand(3, 5));
  same(quorv_mex(g, X3, u, 0), Rd, 'a 3x5xk X uses its first 15 numbers');
  same(quorv_mex(g, X, cat(3, u, rand(2, 5)), 0), Rd, 'a 2x5xk u uses its first 10 numbers');
  same(quorv_mex(g(:)', X, u, 0), Rd, 'g as a row');
  same(quorv_mex([g(:); 9; -4], X, u, 0), Rd, 'g longer than 3');
  same(quorv_mex(reshape([g(:); 7], 2, 2), X, u, 0), Rd, 'g as a 2x2 matrix');

  % Outputs: 9xN and 3xN, in the order R, w, t, C, each column one solution.
  n = size(Rd, 2);
  assert(n >= 1 && n <= 8);
  assert(isequal(size(wd), [3 n]) && isequal(size(td), [3 n]) && isequal(size(Cd), [3 n]));
  assert(isa(Rd, 'double') && isreal(Rd) && ~issparse(Rd));
  [Ra, wa] = quorv_mex(g, X, u, 0);
  same([Ra; wa], [Rd; wd], 'two outputs');
  quorv_mex(g, X, u, 0);                 % no output requested: ans only
  same(ans, Rd, 'ans holds R');

  % No real solution: empty outputs of the right heights.
  [Rn, wn, tn, Cn] = quorv_mex([0 1 0], no_solution_X(), no_solution_u(), 0);
  assert(isequal(size(Rn), [9 0]) && isequal(size(wn), [3 0]) && ...
         isequal(size(tn), [3 0]) && isequal(size(Cn), [3 0]), 'empty outputs');

  % Inputs are not changed.
  gc = g; Xc = X; uc = u;
  quorv_mex(g, X, u, 0, 1);
  assert(isequal(gc, g) && isequal(Xc, X) && isequal(uc, u), 'inputs unchanged');

  % Non-finite numbers are data: the call completes with at most eight solutions.
  bad = {NaN, Inf, -Inf};
  for k = 1:numel(bad)
    for where = 1:3
      args = {g, X, u};
      args{where}(2) = bad{k};
      [Rb, wb, tb, Cb] = quorv_mex(args{:}, 0);
      nb = size(Rb, 2);
      assert(nb <= 8 && rows(Rb) == 9 && isequal(size(Cb), [3 nb]), 'non-finite input');
    end
  end
  % The help names the fourth input scalar and states the rules above.
  text = evalc('help quorv_mex');
  for phrase = {'[R, w, t, C] = quorv_mex(g, X, u, scalar, shutterFlag)', ...
                '3x5xK X or a 2x5xK u only the first problem', ...
                'with six or more inputs it is not read'}
    assert(~isempty(strfind(text, phrase{1})), 'help quorv_mex must say "%s"', phrase{1});
  end
  assert(isempty(strfind(text, 'quorv_mex(g, X, u, s)')) && ...
         isempty(strfind(text, 'quorv_mex(g, X, u, s,')), 'help quorv_mex must not call it s');
  disp('test_gateway: all checks passed');
end

function five_outputs(g, X, u)
  [a, b, c, d, e] = quorv_mex(g, X, u, 0);
end

function expect_error(name, f, message)
  try
    f();
  catch err
    expected = ['quorv_mex: ' message];
    if ~strcmp(err.message, expected)
      error('%s: message "%s", expected "%s"', name, err.message, expected);
    end
    if ~strncmp(err.identifier, 'quorv:', 6)
      error('%s: identifier "%s"', name, err.identifier);
    end
    return;
  end
  error('%s: no error raised', name);
end

function same(a, b, name)
  if ~isequal(size(a), size(b)) || ~isequaln(a, b)
    error('%s: results differ', name);
  end
end

function [g, X, u] = scene(flag)
  uv = [-0.42 0.31 0.05 -0.18 0.47; -0.35 -0.12 0.08 0.29 0.41];
  g = [0.12; 0.98; -0.16];
  [X, u] = quorv_make_scene(g, 0.6, [0.08; -0.15; 0.05], [0.1; 0.02; -0.06], ...
                            [0.4; -0.3; 1.2], uv, [3.1 4.6 2.4 6.8 5.2], flag);
end

% Five points whose degree-8 polynomial has no real root with a level g.
function X = no_solution_X()
  X = [0.13436424411240122 0.2550690257394217 0.65159297272276295 0.02834747652200631 0.76228008245794199
       0.84743373693723267 0.49543508709194095 0.78872335113551317 0.83576510391986969 0.0021060533511106927
       0.76377461897661403 0.44949106478873813 0.093859586774234893 0.43276706790505337 0.44538719405480143];
end

function u = no_solution_u()
  u = [0.72154003234078257 0.94527069555392229 0.030589983033553536 0.54141247279349658 0.38120423768821243
       0.22876222127045265 0.90142745761148357 0.0254458609934608 0.93914916277851057 0.21659939713061338];
end
