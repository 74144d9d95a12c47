function build_quorv(eigenDir, outDir)
%BUILD_QUORV Build the quorv_mex and quorv_ransac modules with MATLAB's or Octave's mex.
%   build_quorv() builds both beside this file, finding Eigen 3 in the usual places
%   (the EIGEN3_INCLUDE_DIR environment variable, /usr/include/eigen3,
%   /usr/local/include/eigen3, /opt/homebrew/include/eigen3).
%   build_quorv(eigenDir) takes Eigen's include directory (the one holding Eigen/Core).
%   build_quorv(eigenDir, outDir) writes the modules to outDir; '' keeps a default.
%
%   It runs, from the repository root,
%       mex -I<eigen> -Isolver -Irobust gateway/quorv_mex.cpp solver/*.cpp
%       mex -I<eigen> -Isolver -Irobust gateway/quorv_ransac.cpp robust/*.cpp solver/*.cpp
%   with C++17 switched on. A C++17 compiler must be configured for mex (mex -setup C++).
  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  if nargin < 1 || isempty(eigenDir)
    eigenDir = find_eigen();
  end
  if nargin < 2 || isempty(outDir)
    outDir = here;
  end
  if ~exist(fullfile(eigenDir, 'Eigen', 'Core'), 'file')
    error('build_quorv:eigen', 'Eigen 3 not found in %s (pass its include directory)', eigenDir);
  end

  solverDir = fullfile(root, 'solver');
  robustDir = fullfile(root, 'robust');
  solver = sources_in(solverDir);
  modules = {
    'quorv_mex',    [{fullfile(root, 'gateway', 'quorv_mex.cpp')}, solver]
    'quorv_ransac', [{fullfile(root, 'gateway', 'quorv_ransac.cpp')}, sources_in(robustDir), solver]
  };
  includes = {['-I' eigenDir], ['-I' solverDir], ['-I' robustDir]};

  octave = exist('OCTAVE_VERSION', 'builtin');
  if octave
    setenv('CXXFLAGS', [getenv('CXXFLAGS') ' -std=c++17 -O2']);
  end
  for k = 1:size(modules, 1)
    name = modules{k, 1};
    sources = modules{k, 2};
    if octave
      mex(includes{:}, sources{:}, '-o', fullfile(outDir, name));
    else
      mex('-O', 'CXXFLAGS=$CXXFLAGS -std=c++17', includes{:}, sources{:}, '-outdir', outDir, ...
          '-output', name);
    end
    if ~strcmp(outDir, here)
      copyfile(fullfile(here, [name '.m']), outDir);
    end
  end
  fprintf('quorv_mex and quorv_ransac built in %s\n', outDir);
end

function files = sources_in(dirName)
  listing = dir(fullfile(dirName, '*.cpp'));
  files = cellfun(@(f) fullfile(dirName, f), {listing.name}, 'UniformOutput', false);
end

function d = find_eigen()
  candidates = {getenv('EIGEN3_INCLUDE_DIR'), '/usr/include/eigen3', ...
                '/usr/local/include/eigen3', '/opt/homebrew/include/eigen3'};
  for k = 1:numel(candidates)
    if ~isempty(candidates{k}) && exist(fullfile(candidates{k}, 'Eigen', 'Core'), 'file')
      d = candidates{k};
      return;
    end
  end
  error('build_quorv:eigen', 'Eigen 3 not found; call build_quorv(''/path/to/eigen3'')');
end
