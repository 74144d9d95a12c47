function test_readme()
% The README's Octave quick start, run as it stands: one of the camera centres it finds must
% be the true centre it prints.
  block = doc_block('README.md', '<!-- quick start: Octave, run by matlab/tests/test_readme.m -->');
  check(~isempty(strfind(block, 'quorv_mex(')), 'the quick start calls no quorv_mex');
  out = evalc(block);
  printf('%s', out);
  centres = zeros(3, size(Rs, 2));
  for j = 1:size(Rs, 2)
    centres(:, j) = -reshape(Rs(:, j), 3, 3)' * Cs(:, j);
  end
  check(any(sum(abs(centres + R' * C), 1) < 1e-9), 'the quick start does not find the truth');
  check(numel(strfind(out, 'centre found')) == size(Rs, 2) && ...
        ~isempty(regexp(out, 'true centre [^\n]*\n$', 'once')), ...
        'the quick start does not print every centre found and then the true one');
  printf('test_readme: all passed\n');
end
