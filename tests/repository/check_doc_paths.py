"""Every repository file a document names exists, and every Class::Member it
names is declared in that class's header.

usage: check_doc_paths.py SOURCE_DIR
Paths are recognised in backticks and link targets when they start with one
of the repository's top-level folders or name a top-level document; paths
into build directories, and patterns, are left alone."""

import re
import sys
from pathlib import Path

DOCUMENTS = ["README.md", "CONTRIBUTING.md", "docs/*.md"]
FOLDERS = "include|src|tools|tests|bench|models|examples|cmake|scripts|docs|python|r"
PATH = re.compile(rf"^(?:\./)?((?:{FOLDERS})/[\w./-]*|[A-Z]+\.md|\.clang-format)$")
MEMBER = re.compile(r"^([A-Z]\w*)::(\w+)$")


def mentions(text):
    for token in re.findall(r"`([^`\n]+)`", text) + re.findall(r"\]\(([^)\s]+)\)", text):
        yield from token.split()


def check(root):
    problems = []
    headers = {path.stem: path for path in (root / "src").rglob("*.h")}
    for pattern in DOCUMENTS:
        for document in sorted(root.glob(pattern)):
            for word in mentions(document.read_text()):
                word = word.strip(".,;:()")
                path = PATH.match(word)
                if path and "*" not in word and not (root / path.group(1)).exists():
                    problems.append(f"{document.name}: no file {path.group(1)}")
                member = MEMBER.match(word)
                if member:
                    cls, name = member.groups()
                    header = headers.get(cls)
                    if header is None or not re.search(rf"\b{name}\b", header.read_text()):
                        problems.append(f"{document.name}: no {cls}::{name} in src/")
    return problems


def main():
    problems = check(Path(sys.argv[1]))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
