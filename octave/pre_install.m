function pre_install(desc)
% Run by pkg install before it compiles the modules: pkg shows the compiler's output only with
% -verbose, so this line says what the long step is.
  printf(['quorv %s: compiling quorv_mex and quorv_ransac with mkoctfile (%d jobs); ' ...
          'this takes a while\n'], desc.version, nproc('overridable'));
  fflush(stdout);
end
