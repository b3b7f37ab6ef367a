#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md, so that an example that
breaks fails the tests.

Every fenced block whose info string is `sh` or `python` is an example. Each
runs on its own, in a fresh scratch copy of the source tree (so examples that
write files leave the tree as it was), with the native build linked in as
build/native, build/native/bin first on PATH, PYTHONPATH and
TARVEL_NATIVE_LIBRARY pointing at the native build, HOME and TMPDIR in the
scratch area, `python3` meaning the interpreter the build uses, and a time
limit. `sh` blocks run under bash with `set -e -o pipefail`; `python` blocks
run as a script. Blocks with other info strings (text, console, cmake, c ...)
are not run; `bash`, `shell`, `py` and `python3` are refused, so that nobody
writes an example believing it runs when it does not.

A block that cannot run here (a cluster address, a job array) is preceded by

    <!-- example: not run (the reason) -->

A failure names the file and line (the failing command's line for `sh`, the
traceback's lines are the file's own for `python`) and shows the output.

    run_examples.py --source DIR --build DIR [--python EXE] [--timeout S] [--jobs N] [--list] [FILE[:LINE] ...]

FILE[:LINE] runs only the blocks of FILE (relative to the source tree), or
the one whose opening fence is on LINE.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import dataclasses
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RUN_LANGUAGES = ("sh", "python")
REFUSED_LANGUAGES = {"bash": "sh", "shell": "sh", "zsh": "sh", "py": "python", "python3": "python"}
MARKER = re.compile(r"^<!-- example: not run \((?P<reason>[^()]*\S[^()]*)\) -->\s*$")
MARKER_START = "<!-- example:"
FENCE = re.compile(r"^(?P<indent> {0,3})(?P<fence>`{3,}|~{3,})\s*(?P<info>[^\s`]*)")
SHOWN_OUTPUT_LINES = 120
KEPT_OUTPUT_BYTES = 1 << 18
# What the scratch copies leave out: build trees and what tools write.
NOT_COPIED = shutil.ignore_patterns(".git", "__pycache__", "*.pyc", "*.egg-info")


@dataclasses.dataclass
class Block:
    path: str        # relative to the source tree, e.g. "README.md"
    fence_line: int  # 1-based line of the opening fence
    language: str
    text: str
    skip_reason: str | None = None

    @property
    def where(self) -> str:
        return f"{self.path}:{self.fence_line}"


@dataclasses.dataclass
class Outcome:
    block: Block
    ok: bool
    summary: str
    output: str = ""


def parse(path: str, text: str) -> tuple[list[Block], list[str]]:
    """The fenced blocks of one Markdown file, and the problems found in it."""
    blocks: list[Block] = []
    problems: list[str] = []
    lines = text.splitlines()
    marker: tuple[int, str] | None = None  # (line, reason) waiting for its block
    k = 0
    while k < len(lines):
        line = lines[k]
        opening = FENCE.match(line)
        if opening is None:
            if line.strip().startswith(MARKER_START):
                found = MARKER.match(line.strip())
                if found is None:
                    problems.append(f"{path}:{k + 1}: malformed marker; write `<!-- example: not run (reason) -->`")
                else:
                    if marker is not None:
                        problems.append(f"{path}:{marker[0]}: marker not followed by a block")
                    marker = (k + 1, found["reason"].strip())
            elif line.strip() and marker is not None:
                problems.append(f"{path}:{marker[0]}: marker not directly followed by a block")
                marker = None
            k += 1
            continue
        fence, indent, language = opening["fence"], len(opening["indent"]), opening["info"].lower()
        closing = re.compile(r"^ {0,3}" + re.escape(fence[0]) + "{" + str(len(fence)) + r",}\s*$")
        body: list[str] = []
        end = k + 1
        while end < len(lines) and not closing.match(lines[end]):
            spaces = len(lines[end]) - len(lines[end].lstrip(" "))
            body.append(lines[end][min(spaces, indent):])  # the fence's own indentation is not the code's
            end += 1
        if end == len(lines):
            problems.append(f"{path}:{k + 1}: code block never closed")
        if language in REFUSED_LANGUAGES:
            problems.append(f"{path}:{k + 1}: info string `{language}` is neither run nor plainly not run: "
                            f"write `{REFUSED_LANGUAGES[language]}` (run as an example) or `text` (shown only)")
        elif language in RUN_LANGUAGES:
            blocks.append(Block(path, k + 1, language, "\n".join(body) + "\n",
                                skip_reason=marker[1] if marker else None))
        elif marker is not None:
            problems.append(f"{path}:{marker[0]}: marker before a `{language or 'plain'}` block, which is never run")
        marker = None
        k = end + 1
    if marker is not None:
        problems.append(f"{path}:{marker[0]}: marker not followed by a block")
    return blocks, problems


def documents(source: str) -> list[str]:
    paths = ["README.md"] + sorted(os.path.relpath(p, source) for p in glob.glob(os.path.join(source, "docs", "*.md")))
    return [p for p in paths if os.path.isfile(os.path.join(source, p))]


def sh_script(block: Block) -> str:
    # Line k of the script is line k of the Markdown file, so that bash's
    # LINENO names the failing command's line there.
    preamble = ("set -eE -o pipefail; trap 'status=$?; echo \"" + block.path +
                ":$LINENO: this command failed (exit status $status)\" >&2' ERR")
    return preamble + "\n" * block.fence_line + block.text


def python_script(block: Block) -> str:
    return "\n" * block.fence_line + block.text  # traceback lines are the Markdown file's


def session_members(session: int) -> list[int]:
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == session:  # fields after the command: state, ppid, pgrp, session
            members.append(int(entry))
    return members


def kill_session(session: int) -> int:
    """Kills what an example left running; returns how many processes."""
    members = session_members(session)
    for pid in members:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return len(members)


def run(block: Block, options: argparse.Namespace) -> Outcome:
    with tempfile.TemporaryDirectory(prefix="tarvel-example-") as scratch:
        tree = os.path.join(scratch, "tree")
        shutil.copytree(options.source, tree, symlinks=True,
                        ignore=lambda directory, names: NOT_COPIED(directory, names) |
                        ({"build"} if directory == options.source else set()))
        os.makedirs(os.path.join(tree, "build"))
        os.symlink(options.build, os.path.join(tree, "build", "native"))
        for name in ("home", "tmp", "shims"):
            os.makedirs(os.path.join(scratch, name))
        os.symlink(options.python, os.path.join(scratch, "shims", "python3"))
        env = dict(os.environ)
        for name in [n for n in env if n.startswith(("PYTHON", "VIRTUAL_ENV", "PIP_"))]:
            del env[name]
        env.update({
            "PATH": os.pathsep.join([os.path.join(options.build, "bin"), os.path.join(scratch, "shims"),
                                     os.environ.get("PATH", "/usr/bin:/bin")]),
            "PYTHONPATH": os.path.join(options.build, "python"),
            "TARVEL_NATIVE_LIBRARY": os.path.join(options.build, "lib", "libtarvel.so"),
            "HOME": os.path.join(scratch, "home"),
            "TMPDIR": os.path.join(scratch, "tmp"),
            "MPLBACKEND": "Agg",
            "NPY_NUM_BUILD_JOBS": os.environ.get("NPY_NUM_BUILD_JOBS", "4"),
            "PIP_NO_INDEX": "1",
            "PIP_DISABLE_PIP_VERSION_CHECK": "1",
        })
        if block.language == "sh":
            script, command = os.path.join(scratch, "example.sh"), ["bash"]
            content = sh_script(block)
        else:
            script = os.path.join(scratch, os.path.basename(block.path) + ".py")
            command, content = [options.python], python_script(block)
        with open(script, "w", encoding="utf-8") as file:
            file.write(content)
        log_path = os.path.join(scratch, "output")
        started = time.monotonic()
        with open(log_path, "wb") as log:
            process = subprocess.Popen(command + [script], cwd=tree, env=env, stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            try:
                status = process.wait(timeout=options.timeout)
                timed_out = False
            except subprocess.TimeoutExpired:
                kill_session(process.pid)
                status = process.wait()
                timed_out = True
            leftovers = kill_session(process.pid)
        seconds = time.monotonic() - started
        with open(log_path, "rb") as log:  # the end only: a runaway example may have written gigabytes
            size = log.seek(0, os.SEEK_END)
            log.seek(max(0, size - KEPT_OUTPUT_BYTES))
            output = log.read().decode("utf-8", errors="replace")
        if size > KEPT_OUTPUT_BYTES:
            output = f"[... {size - KEPT_OUTPUT_BYTES} earlier bytes]\n" + output.split("\n", 1)[-1]
        if leftovers:
            output += f"\n[the example left {leftovers} process(es) running; they were killed]\n"
        if timed_out:
            return Outcome(block, False, f"{block.where}: {block.language} example timed out after "
                                         f"{options.timeout:g} s", output)
        if status != 0:
            return Outcome(block, False, f"{block.where}: {block.language} example failed "
                                         f"(exit status {status}, {seconds:.1f} s)", output)
        return Outcome(block, True, f"ok    {block.where} {block.language} ({seconds:.1f} s)", output)


def selected(block: Block, selectors: list[str]) -> bool:
    if not selectors:
        return True
    for selector in selectors:
        path, _, line = selector.partition(":")
        if os.path.normpath(path) == os.path.normpath(block.path) and (not line or int(line) == block.fence_line):
            return True
    return False


def tail(output: str) -> str:
    lines = output.rstrip("\n").splitlines()
    if len(lines) > SHOWN_OUTPUT_LINES:
        lines = [f"[... {len(lines) - SHOWN_OUTPUT_LINES} earlier lines]"] + lines[-SHOWN_OUTPUT_LINES:]
    return "\n".join("    " + line for line in lines)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True, help="the source tree (README.md, docs/)")
    parser.add_argument("--build", required=True, help="the native build tree (bin/, lib/, python/)")
    parser.add_argument("--python", default=sys.executable, help="interpreter for python blocks and `python3`")
    parser.add_argument("--timeout", type=float, default=120, help="seconds each example may take")
    parser.add_argument("--jobs", type=int, default=4, help="examples run at the same time")
    parser.add_argument("--list", action="store_true", help="list the examples and run nothing")
    parser.add_argument("selectors", nargs="*", metavar="FILE[:LINE]")
    options = parser.parse_args(argv)
    options.source = os.path.realpath(options.source)
    options.build = os.path.realpath(options.build)
    options.python = shutil.which(options.python) or options.python

    blocks: list[Block] = []
    problems: list[str] = []
    for path in documents(options.source):
        with open(os.path.join(options.source, path), encoding="utf-8") as file:
            found, wrong = parse(path, file.read())
        blocks += found
        problems += wrong
    blocks = [b for b in blocks if selected(b, options.selectors)]
    if options.selectors and not blocks:
        print(f"no example matches {' '.join(options.selectors)}", file=sys.stderr)
        return 2
    if options.list:
        for block in blocks:
            state = f"not run ({block.skip_reason})" if block.skip_reason else "runs"
            print(f"{block.where} {block.language}: {state}")
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    for needed in ("bin/tarvel", "python/tarvel"):
        if not os.path.exists(os.path.join(options.build, needed)):
            print(f"{options.build} has no {needed}: build it first "
                  "(cmake --preset native && cmake --build --preset native)", file=sys.stderr)
            return 2

    to_run = [b for b in blocks if b.skip_reason is None]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        outcomes = {id(b): o for b, o in zip(to_run, pool.map(lambda b: run(b, options), to_run))}
    failed = 0
    for block in blocks:
        if block.skip_reason is not None:
            print(f"skip  {block.where} {block.language}: not run ({block.skip_reason})")
            continue
        outcome = outcomes[id(block)]
        if outcome.ok:
            print(outcome.summary)
        else:
            failed += 1
            print(f"FAIL  {outcome.summary}\n{tail(outcome.output)}")
    for problem in problems:
        print(f"FAIL  {problem}")
    skipped = sum(b.skip_reason is not None for b in blocks)
    print(f"{len(to_run) - failed} examples passed, {failed} failed, {skipped} not run"
          + (f"; {len(problems)} problems in the Markdown" if problems else ""))
    return 1 if failed or problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
