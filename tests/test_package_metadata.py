"""The installed package's metadata: the README as its long description, and
classifiers that name the Python and Django versions it requires."""

from importlib.metadata import metadata
from pathlib import Path

from packaging.requirements import Requirement
from packaging.specifiers import SpecifierSet

README = Path(__file__).resolve().parent.parent / "README.md"
META = metadata("terminal-modules")


def test_long_description_is_the_readme():
    assert META["Description-Content-Type"] == "text/markdown"
    assert META.get_payload().strip() == README.read_text().strip()


def minor_versions(specifier, major):
    return [f"{major}.{minor}" for minor in range(30) if f"{major}.{minor}" in specifier]


def test_classifiers_follow_the_required_versions():
    classifiers = set(META.get_all("Classifier"))
    python = minor_versions(SpecifierSet(META["Requires-Python"]), 3)
    (django,) = [Requirement(r) for r in META.get_all("Requires-Dist")
                 if Requirement(r).name.lower() == "django"]
    djangos = [v for major in (4, 5, 6) for v in minor_versions(django.specifier, major)]
    assert python and djangos
    expected = {f"Programming Language :: Python :: {v}" for v in python}
    expected |= {f"Framework :: Django :: {v}" for v in djangos} | {"Framework :: Django"}
    assert expected <= classifiers
    named = {c.rsplit(" :: ", 1)[1] for c in classifiers
             if c.startswith(("Programming Language :: Python :: 3.", "Framework :: Django :: "))}
    assert named == set(python) | set(djangos)


def test_platform_classifiers_claim_only_the_system_the_suite_runs_on():
    """The package is built and tested on Linux alone (x86-64): it claims
    no operating system where no build is tested."""
    import sys

    running = {"linux": "Operating System :: POSIX :: Linux"}.get(sys.platform)
    systems = {c for c in META.get_all("Classifier") if c.startswith("Operating System ::")}
    assert systems == {running}
