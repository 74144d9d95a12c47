function test_package(tarball, prefix)
% The Octave package as users install it: pkg install into prefix (a directory of its own, so
% that nothing global changes), pkg load, then both modules with their help.
  if ~exist(prefix, 'dir')
    mkdir(prefix);
  end
  pkg('prefix', prefix, prefix);
  pkg('local_list', fullfile(prefix, 'octave_packages'));
  pkg('global_list', fullfile(prefix, 'octave_packages_global'));
  % pkg install says what it compiles and when the package is ready.
  output = evalc('pkg(''install'', tarball)');
  assert(~isempty(regexp(output, 'quorv [0-9.]+: compiling quorv_mex and quorv_ransac', 'once')) ...
         && ~isempty(regexp(output, 'quorv [0-9.]+: compiled and installed in ', 'once')), ...
         'pkg install does not say what it compiles and when it is done:\n%s', output);
  pkg('load', 'quorv');
  for name = {'quorv_mex', 'quorv_ransac'}
    assert(exist(name{1}) == 3, '%s is not a MEX function after pkg load', name{1});
    assert(strncmp(which(name{1}), prefix, numel(prefix)), '%s is not the installed one', name{1});
    text = help(name{1});
    assert(~isempty(strfind(text, ['= ' name{1} '(g, X, u'])), 'no calling syntax in help %s', ...
           name{1});
  end
  % help quorv lists the package's functions.
  text = help('quorv');
  for name = {'quorv_mex', 'quorv_ransac', 'quorv_make_scene'}
    assert(~isempty(strfind(text, name{1})), 'help quorv does not list %s', name{1});
  end
  g = [0.12; 0.98; -0.16];
  w = [0.08; -0.15; 0.05];
  [X, u] = quorv_make_scene(g, 0.6, w, [0.1; 0.02; -0.06], [0.4; -0.3; 1.2], ...
                            [-0.42 0.31 0.05 -0.18 0.47; -0.35 -0.12 0.08 0.29 0.41], ...
                            [3.1 4.6 2.4 6.8 5.2], 1);
  [~, W] = quorv_mex(g, X, u, 0);
  assert(any(sum(abs(W - w), 1) < 1e-9), 'the installed quorv_mex does not find the truth');
  % Five points are explained by any model fitted to them: the robust estimate needs more.
  [X12, u12] = quorv_make_scene(g, 0.6, w, [0.1; 0.02; -0.06], [0.4; -0.3; 1.2], ...
                                [-0.42 0.31 0.05 -0.18 0.47 -0.5 0.2 0.36 -0.07 0.12 -0.3 0.55; ...
                                 -0.35 -0.12 0.08 0.29 0.41 0.5 -0.44 0.02 -0.25 0.33 0.15 -0.05], ...
                                [3.1 4.6 2.4 6.8 5.2 3.7 5.9 2.8 4.1 7.3 6.2 3.3], 1);
  [~, wr, ~, ~, inliers, info] = quorv_ransac(g, X12, u12, 1e-3);
  assert(info.success && all(inliers) && norm(wr - w) < 1e-9, 'the installed quorv_ransac failed');
  pkg('unload', 'quorv');
  assert(exist('quorv_mex') == 0, 'quorv_mex is still reachable after pkg unload');
  disp('test_package: pkg install and pkg load give both modules, their help and help quorv');
end
