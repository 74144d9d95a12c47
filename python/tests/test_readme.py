"""The README's Python quick start and the scenes block of docs/python.md, run as they stand,
and the relative links of README.md and docs/*.md, each of which must name a file of the
repository (and a heading of it, after #)."""

import re

import numpy as np
import pytest

import quorv
from conftest import REPO, doc_block

PAGES = [REPO / "README.md", *sorted((REPO / "docs").glob("*.md"))]


def test_quick_start_finds_the_true_centre(capsys):
    namespace = {}
    exec(doc_block("README.md", "<!-- quick start: python, run by python/tests/test_readme.py -->"),
         namespace)
    g, X, u, R, C = (namespace[name] for name in ("g", "X", "u", "R", "C"))
    truth = -R.T @ np.asarray(C)
    centres = quorv.solve_pose(g, X, u).center
    assert np.abs(centres - truth).max(axis=1).min() < 1e-9
    lines = capsys.readouterr().out.splitlines()
    assert [line.startswith("centre found") for line in lines] == [True] * len(centres) + [False]
    assert lines[-1].startswith("true centre")



def test_scenes_and_residuals_block_finds_the_truth(capsys):
    namespace = {}
    exec(doc_block("docs/python.md", "<!-- scenes and residuals, run by python/tests/test_readme.py -->"),
         namespace)
    scene, r, e, uv = (namespace[name] for name in ("scene", "r", "e", "uv"))
    assert r.success and np.abs(r.center - (-scene.R.T @ scene.C)).max() < 0.01
    assert (e[r.inliers] < 3e-3).all() and not r.inliers[scene.outliers].any()
    assert np.abs(uv - scene.u)[~scene.outliers].max() < 0.01
    assert capsys.readouterr().out.splitlines()[1] == "True"


def anchors(page):
    """The anchors of page's headings, as GitHub makes them."""
    headings = re.findall(r"^#+ (.+)$", re.sub(r"```.*?```", "", page.read_text(), flags=re.S),
                          flags=re.M)
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-") for h in headings}


def relative_links(page):
    text = re.sub(r"```.*?```", "", page.read_text(), flags=re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if not re.match(r"[a-z]+:", target):
            yield target


@pytest.mark.parametrize("page", PAGES, ids=lambda page: page.name)
def test_relative_links_resolve(page):
    broken = []
    for target in relative_links(page):
        path, _, anchor = target.partition("#")
        linked = (page.parent / path).resolve() if path else page
        if not linked.exists() or (anchor and linked.suffix == ".md"
                                   and anchor not in anchors(linked)):
            broken.append(target)
    assert not broken, f"{page.name}: {broken}"
