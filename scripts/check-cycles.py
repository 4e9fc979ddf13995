#!/usr/bin/python3
"""Fails when units of the program, its tests or its benchmarks include each other, directly or
through others, and names every include of each cycle. A unit is a header and the source of the
same name that includes it, or either alone.

    check-cycles.py [COMPILE_COMMANDS [TREE]]

Every include of the tree's own files, quoted or angle, is resolved as the compiler resolves it
for each source the build compiles (COMPILE_COMMANDS, build/compile_commands.json by default),
through the headers it reaches; a file no source reaches takes the include path of the sources
nearest to it. An include under a preprocessor condition counts as if the condition held, so a
cycle of any build's configuration shows. With TREE given, checks the folders there instead of
this checkout's, with the include paths the build gives this checkout's.
"""
import json
import os
import re
import shlex
import sys
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parent.parent
FOLDERS = ("engine", "look", "window", "help", "ui", "app", "cli", "tests", "bench")
SOURCE_SUFFIXES = (".cpp", ".c")
SUFFIXES = (".h",) + SOURCE_SUFFIXES
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class IncludePath:
    """The folders the compiler searches, in its order, for the includes of one source."""

    def __init__(self, quoted=(), angled=()):
        self.quoted = tuple(quoted)
        self.angled = tuple(angled)

    def key(self):
        return self.quoted, self.angled


def include_path_of(entry, rebase):
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    folders = {"-iquote": [], "-I": [], "-isystem": [], "-idirafter": []}
    pending = None
    for argument in arguments:
        if pending:
            folders[pending].append(argument)
            pending = None
        elif argument in folders:
            pending = argument
        else:
            for flag in folders:
                if argument.startswith(flag) and len(argument) > len(flag):
                    folders[flag].append(argument[len(flag):])
                    break
    here = entry["directory"]
    absolute = {flag: [rebase(os.path.normpath(os.path.join(here, f))) for f in found] for flag, found in folders.items()}
    angled = absolute["-I"] + absolute["-isystem"] + absolute["-idirafter"]
    return IncludePath(absolute["-iquote"] + angled, angled)


def includes_of(file):
    with open(file, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1) == '"', match.group(2)


def resolve(file, quoted, name, include_path):
    """The file the compiler takes: the first that exists along the path, the includer's own
    folder first for a quoted include."""
    bases = ((os.path.dirname(file),) + include_path.quoted) if quoted else include_path.angled
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = sorted(
            os.path.join(folder, name)
            for top in FOLDERS
            for folder, _, names in os.walk(os.path.join(root, top))
            for name in names
            if name.endswith(SUFFIXES)
        )
        self.edges = {}  # (includer, included): the includer's line
        self.resolved = {}  # (file, include path): the tree's files it includes, with their lines

    def owns(self, file):
        relative = os.path.relpath(file, self.root)
        return not relative.startswith("..") and relative.split(os.sep)[0] in FOLDERS

    def includes_within(self, file, include_path):
        key = (file, include_path.key())
        if key not in self.resolved:
            found = []
            for line, quoted, name in includes_of(file):
                target = resolve(file, quoted, name, include_path)
                if target is not None and self.owns(target):
                    found.append((target, line))
            self.resolved[key] = found
        return self.resolved[key]

    def walk(self, source, include_path, reached):
        pending = [source]
        seen = {source}
        while pending:
            file = pending.pop()
            reached.add(file)
            for target, line in self.includes_within(file, include_path):
                self.edges.setdefault((file, target), line)
                if target not in seen:
                    seen.add(target)
                    pending.append(target)


def nearest_include_path(file, include_paths):
    """The include path of a compiled source in the file's folder, or the nearest one above it."""
    folder = os.path.dirname(file)
    while True:
        for source, include_path in include_paths:
            if os.path.dirname(source) == folder:
                return include_path
        if folder == os.path.dirname(folder):
            return IncludePath()
        folder = os.path.dirname(folder)


def unit_of(file, included):
    """A header names its unit; a source belongs to the header of its own name that it includes,
    the one beside it first, or is a unit alone."""
    stem, suffix = os.path.splitext(file)
    if suffix in SOURCE_SUFFIXES:
        own = [t for t in included.get(file, ()) if t.endswith(".h") and os.path.basename(os.path.splitext(t)[0]) == os.path.basename(stem)]
        if own:
            return os.path.splitext(min(own, key=lambda t: (os.path.dirname(t) != os.path.dirname(file), t)))[0]
    return stem


def strongly_connected(nodes, successors):
    """Tarjan's components, iteratively, each sorted; only those of more than one node."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(successors.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(successors.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return sorted(found)


def main(arguments):
    commands = Path(arguments[0]) if arguments else CHECKOUT / "build" / "compile_commands.json"
    root = os.path.realpath(arguments[1]) if len(arguments) > 1 else str(CHECKOUT)
    if not commands.is_file():
        print(f"{commands}: no compile commands; configure the build first")
        return 2

    def rebase(path):
        relative = os.path.relpath(path, CHECKOUT)
        return path if relative.startswith("..") else os.path.join(root, relative)

    tree = Tree(root)
    include_paths = []
    for entry in json.loads(commands.read_text()):
        source = rebase(os.path.normpath(os.path.join(entry["directory"], entry["file"])))
        if tree.owns(source) and os.path.isfile(source):
            include_paths.append((source, include_path_of(entry, rebase)))

    reached = set()
    for source, include_path in include_paths:
        tree.walk(source, include_path, reached)
    for file in tree.files:
        if file not in reached:
            tree.walk(file, nearest_include_path(file, include_paths), reached)

    included = {}
    for includer, target in tree.edges:
        included.setdefault(includer, set()).add(target)
    units = {file: unit_of(file, included) for file in reached}
    successors = {}
    for includer, target in tree.edges:
        if units[includer] != units[target]:
            successors.setdefault(units[includer], set()).add(units[target])

    cycles = strongly_connected(sorted(set(units.values())), successors)

    def name(path):
        return os.path.relpath(path, root)

    for cycle in cycles:
        print(f"units that include each other: {', '.join(name(u) for u in cycle)}")
        members = set(cycle)
        for (includer, target), line in sorted(tree.edges.items()):
            if units[includer] in members and units[target] in members and units[includer] != units[target]:
                print(f"  {name(includer)}:{line}: includes {name(target)}")
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
