function expect_error(id, text, f)
% Calls f and fails unless it raises an error with the identifier id and a message holding text.
  try
    f();
  catch err
    check(strcmp(err.identifier, id), 'expected identifier %s, got %s (%s)', id, ...
          err.identifier, err.message);
    check(~isempty(strfind(err.message, text)), 'expected message "%s", got "%s"', text, ...
          err.message);
    return;
  end
  error('expected the error "%s"', text);
end
