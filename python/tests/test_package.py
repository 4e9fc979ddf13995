"""The package as a user meets it: its names, docstrings, examples, type stubs and version."""

import ast
import doctest
import re
import wave
from pathlib import Path

import numpy as np

import tarvox

ROOT = Path(__file__).resolve().parents[2]
FUNCTIONS = ["convolve", "convolve_batch", "sweep", "deconvolve"]


def test_the_package_gives_its_functions_and_its_error():
    assert sorted(tarvox.__all__) == sorted(["Error", "Result", "__version__", "run", *FUNCTIONS])
    assert all(callable(getattr(tarvox, name)) for name in [*FUNCTIONS, "run"])


def test_run_documents_every_keyword_and_has_numpy_s_sections():
    import inspect

    doc = tarvox.run.__doc__
    for section in ["Parameters\n    ----------", "Returns\n    -------", "Raises\n    ------", "Examples\n    --------"]:
        assert section in doc, f"run lacks {section.splitlines()[0]}"
    for name in inspect.signature(tarvox.run).parameters:
        assert re.search(rf"\b{name}\b", doc.split("Returns")[0]), f"run's docstring says nothing of {name}"


def test_the_version_is_the_project_s():
    project = re.search(r"project\(Tarvox VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
    assert tarvox.__version__ == project


def test_each_docstring_opens_with_its_signature_and_has_numpy_s_sections():
    for name in FUNCTIONS:
        doc = getattr(tarvox, name).__doc__
        assert doc.startswith(name + "("), name
        for section in ["Parameters\n----------", "Returns\n-------", "Raises\n------", "Examples\n--------"]:
            assert section in doc, f"{name} lacks {section.splitlines()[0]}"


def test_the_docstrings_examples_give_what_they_show():
    finder, runner = doctest.DocTestFinder(), doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for name in FUNCTIONS:
        for test in finder.find(getattr(tarvox, name), name, globs={}):
            runner.run(test)
    assert runner.failures == 0 and runner.tries >= len(FUNCTIONS)


def signature_in_docstring(name):
    """The parameters of the signature a docstring opens with, keyword-only ones after '*'."""
    line = getattr(tarvox, name).__doc__.splitlines()[0]
    return ast.parse(f"def {line}: pass").body[0].args


def test_the_stubs_give_the_signatures_the_docstrings_give():
    package = Path(tarvox.__file__).parent
    assert (package / "py.typed").exists()
    stubs = {node.name: node.args for node in ast.parse((package / "_tarvox.pyi").read_text()).body if isinstance(node, ast.FunctionDef)}
    for name in FUNCTIONS:
        documented, stubbed = signature_in_docstring(name), stubs[name]
        for kind in ["args", "kwonlyargs"]:
            assert [a.arg for a in getattr(documented, kind)] == [a.arg for a in getattr(stubbed, kind)], f"{name}: {kind}"
        defaults = lambda args: [ast.literal_eval(d) if d is not None else "required" for d in args.defaults + args.kw_defaults]
        assert defaults(documented) == defaults(stubbed), name


def readme_python_examples():
    """The code blocks of the README's section "From Python"."""
    section = (ROOT / "README.md").read_text().split("## From Python", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_readme_s_examples_run(tmp_path, monkeypatch):
    examples = readme_python_examples()
    assert len(examples) >= 2
    monkeypatch.chdir(tmp_path)
    rng = np.random.default_rng(3)
    for folder, count, frames in [("clips", 3, 8000), ("rooms", 2, 2000)]:
        (tmp_path / folder).mkdir()
        for k in range(count):
            with wave.open(str(tmp_path / folder / f"{folder}{k}.wav"), "wb") as file:
                file.setnchannels(1)
                file.setsampwidth(2)
                file.setframerate(16000)
                file.writeframes((rng.standard_normal(frames) * 3000).astype("<i2").tobytes())
    for example in examples:
        exec(compile(example, "README.md", "exec"), {})
