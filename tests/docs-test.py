#!/usr/bin/env python3
"""The README as a new user and CI read it: short, its two commands the ones
CI runs, its Python install the one the package test runs, and every page and
anchor it or a page under docs/ links to present.
    docs-test.py SOURCE_DIR"""
import pathlib
import re
import sys

README_MOST_LINES = 200  # a page that starts with the answer, the rest in docs/

root = pathlib.Path(sys.argv[1])
readme = root / "README.md"
faults = []


def shell_blocks(text):
    return re.findall(r"```sh\n(.*?)```", text, re.S)


def after(text, lead):
    """The first shell block after the line that says `lead`."""
    at = text.find(lead)
    blocks = shell_blocks(text[at:]) if at >= 0 else []
    return blocks[0].strip() if blocks else None


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, spaces to
    hyphens, punctuation dropped."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(page):
    return {slug(h) for h in re.findall(r"^#+ (.*)$", page.read_text(), re.M)}


text = readme.read_text()
lines = text.count("\n")
if lines > README_MOST_LINES:
    faults.append(f"README.md has {lines} lines, more than {README_MOST_LINES}: move detail into docs/")

build_and_run = after(text, "Build and run the benchmark")
test = after(text, "Build and run the tests")
ci = (root / ".ci" / "run").read_text().splitlines()
if build_and_run is None or not build_and_run.endswith("build/ostrivane"):
    faults.append(f"README.md: no build-and-run command ending in build/ostrivane: {build_and_run!r}")
if test is None or test not in ci:
    faults.append(f"README.md's test command is not a line of .ci/run: {test!r}")

pip = [l.strip() for l in (root / "tests" / "python-package-test.sh").read_text().splitlines() if "pip install" in l]
readme_pip = [b.strip() for b in shell_blocks(text) if "pip install" in b]
# The test runs it with Debian's Python, and the README names that one.
tested = [re.sub(r'^"\$python"', "/usr/bin/python3", l).split(" >")[0] for l in pip]
if not readme_pip or readme_pip[0] not in tested:
    faults.append(f"README.md's pip command {readme_pip[:1]} is not the one python-package-test.sh runs {tested}")

pages = [readme] + sorted((root / "docs").glob("*.md"))
linked_from_readme = set()
for page in pages:
    for target in re.findall(r"\]\(([^)\s]+)\)", page.read_text()):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        dest = (page.parent / path).resolve() if path else page
        if not dest.exists():
            faults.append(f"{page.relative_to(root)}: link to a missing {target}")
            continue
        if page == readme:
            linked_from_readme.add(dest)
        if anchor and dest.suffix == ".md" and anchor not in anchors(dest):
            faults.append(f"{page.relative_to(root)}: no heading for #{anchor} in {dest.relative_to(root)}")
for page in pages[1:]:
    if page.resolve() not in linked_from_readme:
        faults.append(f"{page.relative_to(root)} is not linked from README.md")

for fault in faults:
    print(fault, file=sys.stderr)
sys.exit(1 if faults else 0)
