function post_install(desc)
% Run by pkg install: puts the help texts quorv_mex.m and quorv_ransac.m beside their modules
% in the architecture's directory, where help looks for the help of a MEX function, and says
% that the package is ready.
  found = dir(fullfile(desc.archprefix, '*', 'quorv_mex.mex'));
  if isempty(found)
    error('quorv: quorv_mex.mex not found below %s', desc.archprefix);
  end
  for name = {'quorv_mex.m', 'quorv_ransac.m'}
    [ok, message] = movefile(fullfile(desc.dir, name{1}), found(1).folder);
    if ~ok
      error('quorv: cannot move %s beside its module: %s', name{1}, message);
    end
  end
  printf('quorv %s: compiled and installed in %s; pkg load quorv to use it\n', desc.version, ...
         found(1).folder);
  fflush(stdout);
end
