function test_gateway_memory (calls)
% 100,000 calls of quorv_mex in one Octave process, valid and refused ones interleaved: the
% resident memory of the process (VmRSS) must stay flat once the first calls have warmed up
% Octave's own caches. (A gateway that leaks 48 bytes per valid call grows it by 4.6 MB over
% the calls after the warm-up, and fails the bound.)
  if nargin < 1
    calls = 100000;
  end
  warmup = 10000;
  bound_kb = 4096;

  g = [0.12; 0.98; -0.16];
  [X, u] = quorv_make_scene (g, 35 * pi / 180, [0.08; -0.15; 0.05], [0.10; 0.02; -0.06], ...
                             [0.4; -0.3; 1.2], [-0.42 0.31 0.05 -0.18 0.47; ...
                                                -0.35 -0.12 0.08 0.29 0.41], ...
                             [3.1 4.6 2.4 6.8 5.2], 1);
  Xnan = X;
  Xnan(2, 3) = NaN;
  % Calls with 0 to 4 outputs, and calls refused at each of the gateway's checks.
  valid = {{g, X, u, 0}, {g, X, u, 0, 0}, {[0; 0; 0], X, u, 0}, {g, Xnan, u, 0}, ...
           {g, cat(3, X, X), u, 0, 2.7}};
  refused = {{g, X, u}, {g, X', u, 0}, {g, X, u', 0}, {int32([0 1 0]), X, u, 0}, ...
             {g, single(X), u, 0}, {g, X, complex(u, u), 0}, {g, X, u, []}, ...
             {g, X, u, 0, 'a'}, {g, X, sparse(u), 0}, {{g}, X, u, 0}};

  solutions = 0;
  failures = 0;
  rss = zeros (1, 0);
  checkpoints = zeros (1, 0);
  for k = 1:calls
    if mod (k, 3) == 0
      try
        quorv_mex (refused{1 + mod (k, numel (refused))}{:});
        error ('call %d was not refused', k);
      catch err
        if ! strncmp (err.message, 'quorv_mex: ', 11)
          rethrow (err);
        end
        failures += 1;
      end
    else
      args = valid{1 + mod (k, numel (valid))};
      switch mod (floor (k / numel (valid)), 5)
        case 0
          quorv_mex (args{:});
          R = ans;
        case 1
          R = quorv_mex (args{:});
        case 2
          [R, w] = quorv_mex (args{:});
        case 3
          [R, w, t] = quorv_mex (args{:});
        otherwise
          [R, w, t, C] = quorv_mex (args{:});
      end
      solutions += size (R, 2);
    end
    if k == warmup || mod (k, 10000) == 0
      checkpoints(end + 1) = k;
      rss(end + 1) = resident_kb ();
    end
  end

  printf ('%d calls (%d refused, %d solutions returned)\n', calls, failures, solutions);
  printf ('VmRSS after %6d calls: %d kB\n', [checkpoints; rss]);
  growth = rss(end) - rss(checkpoints == warmup);
  printf ('growth after the first %d calls: %d kB (bound %d kB)\n', warmup, growth, bound_kb);
  if growth > bound_kb
    error ('resident memory grew by %d kB over %d calls', growth, calls - warmup);
  end
end

function kb = resident_kb ()
  text = fileread ('/proc/self/status');
  token = regexp (text, 'VmRSS:\s*(\d+)\s*kB', 'tokens', 'once');
  kb = str2double (token{1});
end
