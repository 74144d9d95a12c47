"""Writes the keyword options of estimate_pose_ransac into the stub quorv/__init__.pyi.

The options, their annotations and defaults come from the option table of the C++ library
(include/quorv/ransacOptionTable.h) through the built module, their aliases from the package:

    python3 python/make_stub.py <build>/python          rewrites python/quorv/__init__.pyi
    python3 python/make_stub.py --check <build>/python  fails when the stub is out of date
"""

import json
import re
import sys
from pathlib import Path

STUB = Path(__file__).resolve().parent / "quorv" / "__init__.pyi"

# The keyword-only block of estimate_pose_ransac: from "*," to the closing parenthesis.
_BLOCK = re.compile(r"(def estimate_pose_ransac\(\n(?:    .*\n)*?    \*,\n)((?:    .*\n)*?)(\) ->)")


def _literal(value):
    if isinstance(value, str):
        return json.dumps(value)
    return repr(value)


def with_options(stub, keywords):
    """The stub text with the keyword block written from (name, annotation, default) triples,
    each option followed by its aliases (quorv._ALIASES)."""
    from quorv import _ALIASES

    lines = ""
    for name, annotation, default in keywords:
        lines += f"    {name}: {annotation} = {_literal(default)},\n"
        lines += "".join(f"    {alias}: {annotation} = {_literal(default)},  # alias of {name}\n"
                         for alias, target in _ALIASES.items() if target == name)
    text, count = _BLOCK.subn(lambda m: m.group(1) + lines + m.group(3), stub)
    if count != 1:
        raise ValueError("the stub has no keyword block of estimate_pose_ransac")
    return text


def main(argv):
    check = "--check" in argv
    paths = [a for a in argv if a != "--check"]
    if paths:
        sys.path.insert(0, paths[0])
    from quorv import _quorv

    current = STUB.read_text()
    wanted = with_options(current, _quorv._ransac_keywords())
    if check:
        if wanted != current:
            print(f"{STUB} is out of date: run python3 python/make_stub.py <build>/python")
            return 1
        return 0
    STUB.write_text(wanted)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
