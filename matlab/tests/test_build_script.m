function test_build_script()
% The build script users run inside MATLAB or Octave produces working modules.
  out = tempname();
  mkdir(out);
  cleanup = onCleanup(@() remove_dir(out));
  % The session's CXXFLAGS are used and left as they were; each command is printed.
  flags = '-DQUORV_SESSION_FLAG=1';
  setenv('CXXFLAGS', flags);
  restore = onCleanup(@() unsetenv('CXXFLAGS'));
  printed = evalc('build_quorv('''', out)');
  for name = {'quorv_mex', 'quorv_ransac'}
    assert(~isempty(strfind(printed, ['build_quorv: building ' name{1} ': mex '])), ...
           'build_quorv did not print the command for %s:\n%s', name{1}, printed);
  end
  assert(~isempty(strfind(printed, [flags ' -std=c++17'])), 'the session''s CXXFLAGS were not used');
  assert(strcmp(getenv('CXXFLAGS'), flags), 'build_quorv changed CXXFLAGS: %s', getenv('CXXFLAGS'));
  addpath(out, '-begin');
  assert(~isempty(strfind(which('quorv_mex'), out)), 'the new quorv_mex is not the one called');
  assert(~isempty(strfind(which('quorv_ransac'), out)), 'the new quorv_ransac is not the one called');
  g = [0.12; 0.98; -0.16];
  [X, u] = quorv_make_scene(g, 0.6, [0.08; -0.15; 0.05], [0.1; 0.02; -0.06], [0.4; -0.3; 1.2], ...
                            [-0.42 0.31 0.05 -0.18 0.47; -0.35 -0.12 0.08 0.29 0.41], ...
                            [3.1 4.6 2.4 6.8 5.2], 1);
  [R, w] = quorv_mex(g, X, u, 0);
  assert(any(sum(abs(w - [0.08; -0.15; 0.05]), 1) < 1e-9), 'truth not found');
  % Five points are explained by any model fitted to them: the robust estimate needs more.
  [X12, u12] = quorv_make_scene(g, 0.6, [0.08; -0.15; 0.05], [0.1; 0.02; -0.06], [0.4; -0.3; 1.2], ...
                                [-0.42 0.31 0.05 -0.18 0.47 -0.5 0.2 0.36 -0.07 0.12 -0.3 0.55; ...
                                 -0.35 -0.12 0.08 0.29 0.41 0.5 -0.44 0.02 -0.25 0.33 0.15 -0.05], ...
                                [3.1 4.6 2.4 6.8 5.2 3.7 5.9 2.8 4.1 7.3 6.2 3.3], 1);
  [~, wr, ~, ~, inliers, info] = quorv_ransac(g, X12, u12, 1e-3);
  assert(info.success && all(inliers) && norm(wr - [0.08; -0.15; 0.05]) < 1e-9, 'ransac failed');
  [~, ~, ~, ~, ~, info5] = quorv_ransac(g, X, u, 1e-3);
  assert(~info5.success && strcmp(info5.status, 'notSignificant'), 'five points are no consensus');
  disp('test_build_script: the script-built modules work');
end

function remove_dir(d)
  confirm_recursive_rmdir(false);
  rmdir(d, 's');
end
