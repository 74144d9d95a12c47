function test_gateway_fuzz (calls, seed)
% Random calls of quorv_mex in one Octave process: random numbers of inputs (0-7) and
% outputs (0-6), random classes, shapes and values. Each call must either raise exactly the
% error that the documented rules give for its arguments, or return outputs of the
% documented sizes that equal those of the same call made with plain arguments (the first
% three numbers of g, the first 3x5 page of X, and so on). No call may change its inputs.
% The process has to survive all of it. Seeded: the same seed gives the same calls.
  if nargin < 1
    calls = 5000;
  end
  if nargin < 2
    seed = 20240517;
  end
  rand ('twister', seed);

  errors = 0;
  solved = 0;
  solutions = 0;
  for k = 1:calls
    % Each call's arguments are drawn twice from the same generator state, so the second
    % draw is an independent copy to compare the inputs with after the call.
    state = rand ('twister');
    [args, nout] = random_call ();
    rand ('twister', state);
    [copy, ~] = random_call ();

    expected = expected_error (args, nout);
    [out, message] = call_module (args, nout);
    where = @() sprintf ('call %d: %s', k, describe (args, nout));

    if ! same_value (args, copy)
      error ('%s: an input was changed by the call', where ());
    end
    if ! isempty (expected)
      if isempty (message)
        error ('%s: returned, but "%s" was expected', where (), expected);
      end
      if ! strcmp (message, ['quorv_mex: ' expected])
        error ('%s: raised "%s", but "%s" was expected', where (), message, expected);
      end
      errors += 1;
      continue;
    end
    if ! isempty (message)
      error ('%s: raised "%s", but the call is valid', where (), message);
    end

    check_outputs (out, max (nout, 1), where);
    plain = plain_arguments (args);
    reference = cell (1, 4);
    [reference{:}] = quorv_mex (plain{:});
    for j = 1:numel (out)
      if ! isequaln (out{j}, reference{j})
        error ('%s: output %d differs from the call with plain arguments', where (), j);
      end
    end
    solved += 1;
    solutions += size (out{1}, 2);
  end
  printf ('%d random calls: %d refused with the documented message, %d solved (%d solutions)\n',
          calls, errors, solved, solutions);
  if solved < calls / 20 || errors < calls / 4
    error ('the random calls did not cover both outcomes (%d solved, %d refused)', solved, errors);
  end
end

function [out, message] = call_module (args, nout)
  out = {};
  message = '';
  try
    if nout == 0
      % Without a requested output the first one still becomes ans.
      clear ans;
      quorv_mex (args{:});
      if exist ('ans', 'var')
        out = {ans};
      end
    else
      out = cell (1, nout);
      [out{:}] = quorv_mex (args{:});
    end
  catch err
    message = err.message;
  end
end

% The error the documented rules give, in their order, or '' for a valid call.
function message = expected_error (args, nout)
  n = numel (args);
  message = '';
  if n < 4
    message = 'zek: not enough input arguments';
  elseif nout > 4
    message = 'at most four outputs are returned: R, w, t and C';
  elseif ! has_shape (args{2}, 3, 5)
    message = 'X must be a 3x5 matrix of 3D points';
  elseif ! has_shape (args{3}, 2, 5)
    message = 'u must be a 2x5 matrix of 2D projections';
  elseif ! real_double (args{1}) || numel (args{1}) < 3
    message = 'g must be a real double vector of at least 3 elements';
  elseif ! real_double (args{2}) || numel (args{2}) < 15
    message = 'X must be a real double 3x5 matrix';
  elseif ! real_double (args{3}) || numel (args{3}) < 10
    message = 'u must be a real double 2x5 matrix';
  elseif ! real_double (args{4}) || isempty (args{4})
    message = 'scalar must be a real double array of at least 1 element';
  elseif n == 5 && (! real_double (args{5}) || isempty (args{5}))
    message = 'shutterFlag must be a real double array of at least 1 element';
  end
end

function tf = has_shape (a, rows, cols)
  tf = size (a, 1) == rows && size (a, 2) == cols;
end

function tf = real_double (a)
  tf = isa (a, 'double') && isreal (a) && ! issparse (a);
end

function check_outputs (out, count, where)
  if numel (out) != count
    error ('%s: %d outputs instead of %d', where (), numel (out), count);
  end
  rows = [9 3 3 3];
  n = size (out{1}, 2);
  if n > 8
    error ('%s: %d solutions, more than 8', where (), n);
  end
  for j = 1:count
    o = out{j};
    if ! (isa (o, 'double') && isreal (o) && ! issparse (o) && ndims (o) == 2 ...
          && isequal (size (o), [rows(j) n]))
      error ('%s: output %d is a %s %s, expected a real double %dx%d', where (), j, ...
             mat2str (size (o)), class (o), rows(j), n);
    end
  end
end

% The same call with plain arguments: g as its first three numbers, X and u as their first
% 15 and 10 numbers in 3x5 and 2x5 shape, s as its first number, and the fifth input only
% when exactly five are given (as its first number).
function plain = plain_arguments (args)
  plain = {reshape(args{1}(1:3), 3, 1), reshape(args{2}(1:15), 3, 5), ...
           reshape(args{3}(1:10), 2, 5), args{4}(1)};
  if numel (args) == 5
    plain{5} = args{5}(1);
  end
end

function [args, nout] = random_call ()
  n = pick(0, 7);
  nout = pick(0, 6);
  args = cell (1, n);
  % Most arguments have the expected class and shape, so that most calls reach the solver
  % or the later checks.
  for i = 1:n
    if rand () < 0.8
      args{i} = plausible_argument (i);
    else
      args{i} = random_value (random_class (), random_shape ());
    end
  end
  % Some calls carry an exact scene, which has real solutions.
  if n >= 4 && rand () < 0.3
    g = [rand() - 0.5; 1; rand() - 0.5];
    [X, u] = quorv_make_scene (g, (rand () - 0.5) * 4, (rand (3, 1) - 0.5) * 0.4, ...
                               (rand (3, 1) - 0.5) * 0.4, [0; 0; 0.5] + rand (3, 1), ...
                               (rand (2, 5) - 0.5) * 1.2, 2 + 6 * rand (1, 5), 1);
    args(1:3) = {g, X, u};
  end
end

function a = plausible_argument (position)
  switch position
    case 1
      shapes = {[3 1], [1 3], [1 7], [3 5]};
      a = random_value ('double', shapes{pick(1, numel (shapes))});
    case 2
      a = random_value ('double', [3 5 pick(1, 3)]);
    case 3
      a = random_value ('double', [2 5 pick(1, 2)]);
    case 4
      a = random_value ('double', [1 pick(1, 3)]);
    otherwise
      flags = [0 1 0.9 -0.5 2.7 -1 NaN Inf -Inf 3e9 -3e9];
      a = flags(pick(1, numel (flags)));
  end
end

function c = random_class ()
  classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', ...
             'int64', 'uint64', 'logical', 'char', 'cell', 'struct', 'complex', 'sparse', ...
             'function_handle'};
  c = classes{pick(1, numel (classes))};
end

function s = random_shape ()
  shapes = {[0 0], [1 1], [3 5], [5 3], [2 5], [5 2], [3 5 0], [3 5 1], [3 5 2], [3 5 3], ...
            [2 5 2], [1 pick(0, 20)], [pick(0, 20) 1], [0 3]};
  s = shapes{pick(1, numel (shapes))};
end

function v = random_numbers (shape)
  v = (rand (shape) - 0.5) * 20;
  special = [NaN Inf -Inf 0 -0 1e300 -1e300 1e-310];
  mask = rand (shape) < 0.1;
  v(mask) = special(floor (rand (nnz (mask), 1) * numel (special)) + 1);
end

function a = random_value (cls, shape)
  switch cls
    case 'double'
      a = random_numbers (shape);
    case {'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'}
      a = cast (random_numbers (shape), cls);
    case 'logical'
      a = rand (shape) < 0.5;
    case 'char'
      a = char (32 + floor (rand (shape) * 95));
    case 'cell'
      a = cell (shape);
      for i = 1:numel (a)
        a{i} = random_numbers ([1 1]);
      end
    case 'struct'
      a = repmat (struct ('value', random_numbers ([1 1])), shape);
    case 'complex'
      a = complex (random_numbers (shape), random_numbers (shape));
    case 'sparse'
      a = sparse (random_numbers (shape(1:2)));
    case 'function_handle'
      handles = {@sin, @quorv_mex, @(x) x + 1};
      a = handles{pick(1, numel (handles))};
  end
end

function tf = same_value (a, b)
  tf = strcmp (class (a), class (b)) && isequal (size (a), size (b)) ...
       && issparse (a) == issparse (b);
  if ! tf
    return;
  end
  if iscell (a)
    for i = 1:numel (a)
      tf = tf && same_value (a{i}, b{i});
    end
  elseif isstruct (a)
    tf = isequal (fieldnames (a), fieldnames (b));
    for i = 1:numel (a)
      tf = tf && same_value (struct2cell (a(i)), struct2cell (b(i)));
    end
  elseif isa (a, 'function_handle')
    tf = strcmp (func2str (a), func2str (b));
  else
    tf = iscomplex (a) == iscomplex (b) && isequaln (a, b);
  end
end

function s = describe (args, nout)
  parts = cellfun (@(a) sprintf ('%s %s%s', mat2str (size (a)), class (a), ...
                                 ifelse_str (isnumeric (a) && iscomplex (a), ' complex', ...
                                             ifelse_str (issparse (a), ' sparse', ''))), ...
                   args, 'UniformOutput', false);
  s = sprintf ('%d outputs from (%s)', nout, strjoin (parts, ', '));
end

function s = ifelse_str (condition, yes, no)
  if condition
    s = yes;
  else
    s = no;
  end
end

% A uniform random integer in [lo, hi] (randi is slow when called this often).
function k = pick (lo, hi)
  k = lo + floor (rand () * (hi - lo + 1));
end
