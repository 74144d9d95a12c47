"""The installed package: its version, docstrings and stub."""

import ast
import importlib
import importlib.metadata
import re
import sys
from pathlib import Path

import quorv

PACKAGE = Path(quorv.__file__).parent


def test_version_is_the_projects():
    # The module's version comes from CMake, the installed metadata from the build backend; the
    # package of a build tree (PYTHONPATH=<build>/python) has no metadata.
    top = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    assert quorv.__version__ == re.search(r"project\(quorv VERSION ([0-9.]+)", top).group(1)
    if not (PACKAGE.parents[1] / "CMakeCache.txt").exists():
        assert quorv.__version__ == importlib.metadata.version("quorv")
    assert all(part.isdigit() for part in quorv.__version__.split("."))


def test_every_name_has_a_docstring_and_a_stub():
    stub = ast.parse((PACKAGE / "__init__.pyi").read_text())
    stubbed = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert set(quorv.__all__) <= stubbed
    assert (PACKAGE / "py.typed").exists()
    for name in quorv.__all__:
        if name != "__version__":
            assert len(getattr(quorv, name).__doc__ or "") > 40, name
    for cls in (quorv.Pose, quorv.Solutions, quorv.BatchSolutions, quorv.RansacResult,
                quorv.Camera):
        for attribute, value in vars(cls).items():
            if isinstance(value, property):
                assert value.__doc__, f"{cls.__name__}.{attribute}"


def _stub_writer():
    folder = str(Path(__file__).resolve().parents[1])
    sys.path.insert(0, folder)
    try:
        return importlib.import_module("make_stub")
    finally:
        sys.path.remove(folder)


def test_stub_options_are_those_of_the_option_table():
    """python/make_stub.py writes the checked-in stub's options from the module's table."""
    writer = _stub_writer()
    source = writer.STUB.read_text()
    keywords = quorv._quorv._ransac_keywords()
    assert writer.with_options(source, keywords) == source, "run python3 python/make_stub.py"
    # A stale block (a default changed, an option missing) is written anew.
    stale = source.replace("    max_iterations: int = 10000,\n", "    max_iterations: int = 1,\n")
    stale = stale.replace("    seed: int = 0,\n", "")
    assert stale != source and writer.with_options(stale, keywords) == source
    assert [name for name, _, _ in keywords] == list(quorv._quorv._ransac_defaults())
