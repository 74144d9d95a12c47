"""The installed package: its version, docstrings and stub."""

import ast
import importlib.metadata
from pathlib import Path

import quorv

PACKAGE = Path(quorv.__file__).parent


def test_version_is_the_projects():
    # The module's version comes from CMake, the installed metadata from the build backend.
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
    for cls in (quorv.Pose, quorv.Solutions, quorv.BatchSolutions, quorv.RansacResult):
        for attribute, value in vars(cls).items():
            if isinstance(value, property):
                assert value.__doc__, f"{cls.__name__}.{attribute}"
