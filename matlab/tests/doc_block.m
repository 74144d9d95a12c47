function block = doc_block(page, marker)
% The fenced code block that follows the line marker in page (a path below the repository
% root), without its fences and language tag.
  root = fullfile(fileparts(mfilename('fullpath')), '..', '..');
  text = fileread(fullfile(root, page));
  at = strfind(text, marker);
  check(numel(at) == 1, '%s: the marker "%s" is not found once', page, marker);
  after = strsplit(text(at:end), '```');
  check(numel(after) >= 3, '%s: no code block after "%s"', page, marker);
  block = after{2}(find(after{2} == sprintf('\n'), 1) + 1:end);
end
