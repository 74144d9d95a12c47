function check(condition, varargin)
% Fails with the message varargin (error's arguments) unless condition holds.
  if ~condition
    error(varargin{:});
  end
end
