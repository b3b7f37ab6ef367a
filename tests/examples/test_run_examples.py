"""The example runner on small Markdown trees: what runs, where failures are
reported, what the scratch copy protects, what the markers do."""
import os
import subprocess
import sys
import textwrap
import time

import pytest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_examples.py")
FENCE = "`" * 3


def block(info, code):
    return f"{FENCE}{info}\n{textwrap.dedent(code).strip()}\n{FENCE}\n"


@pytest.fixture
def tree(tmp_path):
    """A source tree with data/ and a fake native build: a `tarvel` that
    prints its arguments and a `tarvel` package that says where it is."""
    source, build = tmp_path / "source", tmp_path / "build"
    (source / "data").mkdir(parents=True)
    (source / "data" / "bars.csv").write_text("time,close\n1,2\n")
    (build / "bin").mkdir(parents=True)
    (build / "bin" / "tarvel").write_text("#!/bin/sh\necho \"tarvel $*\"\n")
    (build / "bin" / "tarvel").chmod(0o755)
    (build / "python" / "tarvel").mkdir(parents=True)
    (build / "python" / "tarvel" / "__init__.py").write_text("BUILT = True\n")
    return source, build


def run(tree, *arguments, readme="", docs=None, timeout=60):
    source, build = tree
    (source / "README.md").write_text(readme)
    for name, text in (docs or {}).items():
        (source / "docs").mkdir(exist_ok=True)
        (source / "docs" / name).write_text(text)
    return subprocess.run([sys.executable, RUNNER, "--source", str(source), "--build", str(build),
                           "--python", sys.executable, *arguments],
                          capture_output=True, text=True, timeout=timeout)


def line_of(text, needle):
    return text.splitlines().index(needle) + 1


def test_sh_and_python_blocks_run_against_the_build_others_do_not(tree):
    readme = ("# Title\n\n" + block("sh", "tarvel run kxian --bars data/bars.csv\ntest -f build/native/bin/tarvel")
              + block("python", """
                  import os, tarvel
                  assert tarvel.BUILT and os.path.exists("data/bars.csv")
                  assert os.environ["TARVEL_NATIVE_LIBRARY"].endswith("lib/libtarvel.so")
              """)
              + block("text", "exit 1") + block("console", "$ false") + block("", "false"))
    result = run(tree, readme=readme)
    assert result.returncode == 0, result.stdout
    assert "ok    README.md:3 sh" in result.stdout and "ok    README.md:7 python" in result.stdout
    assert "2 examples passed, 0 failed, 0 not run" in result.stdout


def test_a_failing_command_is_reported_at_its_own_line_with_the_output(tree):
    readme = "Intro\n\n" + block("sh", """
        echo before
        tarvel list
        ls no-such-file
        echo never
    """)
    result = run(tree, readme=readme)
    assert result.returncode == 1
    assert "FAIL  README.md:3: sh example failed (exit status 2" in result.stdout
    assert f"README.md:{line_of(readme, 'ls no-such-file')}: this command failed (exit status 2)" in result.stdout
    assert "before" in result.stdout and "tarvel list" in result.stdout and "never" not in result.stdout


def test_a_failing_pipeline_fails_the_block(tree):
    result = run(tree, readme=block("sh", "false | cat\necho after"))
    assert result.returncode == 1 and "README.md:2: this command failed (exit status 1)" in result.stdout


def test_python_tracebacks_name_the_lines_of_the_markdown_file(tree):
    readme = "\n\nText\n" + block("python", """
        x = 1
        raise ValueError("the example broke")
    """)
    result = run(tree, readme=readme)
    assert result.returncode == 1
    raising = line_of(readme, 'raise ValueError("the example broke")')
    assert f'README.md.py", line {raising}' in result.stdout
    assert "ValueError: the example broke" in result.stdout


def test_examples_that_write_files_leave_the_tree_as_it_was(tree):
    source, _ = tree
    readme = block("sh", "echo changed > data/bars.csv\ntarvel chart -o chart.svg > chart.svg\nrm -r data") + \
        block("sh", "test -f data/bars.csv  # every block starts from a fresh copy")
    result = run(tree, readme=readme)
    assert result.returncode == 0, result.stdout
    assert sorted(os.listdir(source)) == ["README.md", "data"]
    assert (source / "data" / "bars.csv").read_text() == "time,close\n1,2\n"


def test_home_temporary_files_and_python3_are_the_scratch_areas_and_the_builds(tree):
    result = run(tree, readme=block("sh", f"""
        case "$HOME" in *tarvel-example-*) ;; *) exit 3 ;; esac
        case "$TMPDIR" in *tarvel-example-*) ;; *) exit 4 ;; esac
        mkdir -p ~/.local && touch ~/.local/x
        # python3 is the interpreter the runner was given, whatever PATH had first
        test "$(python3 -c 'import os, sys; print(os.path.realpath(sys.executable))')" = "{os.path.realpath(sys.executable)}"
    """))
    assert result.returncode == 0, result.stdout


def test_a_marker_skips_the_next_block_with_its_reason(tree):
    readme = ("<!-- example: not run (needs a cluster) -->\n" + block("python", "raise SystemExit(1)")
              + "<!-- example: not run (a job array) -->\n\n" + block("sh", "exit 1") + block("sh", "true"))
    result = run(tree, readme=readme)
    assert result.returncode == 0, result.stdout
    assert "skip  README.md:2 python: not run (needs a cluster)" in result.stdout
    assert "skip  README.md:7 sh: not run (a job array)" in result.stdout
    assert "1 examples passed, 0 failed, 2 not run" in result.stdout


@pytest.mark.parametrize("readme, problem", [
    ("<!-- example: not run -->\n" + block("sh", "true"), "README.md:1: malformed marker"),
    ("<!-- example: not run () -->\n" + block("sh", "true"), "README.md:1: malformed marker"),
    ("<!-- example: not run (why) -->\nSome text.\n" + block("sh", "true"), "README.md:1: marker not directly followed"),
    ("<!-- example: not run (why) -->\n" + block("text", "x"), "README.md:1: marker before a `text` block"),
    ("Text\n<!-- example: not run (why) -->\n", "README.md:2: marker not followed by a block"),
    (block("bash", "true"), "README.md:1: info string `bash`"),
    (block("py", "pass"), "README.md:1: info string `py`"),
    (FENCE + "sh\ntrue\n", "README.md:1: code block never closed"),
])
def test_markdown_mistakes_fail_with_their_line(tree, readme, problem):
    result = run(tree, readme=readme)
    assert result.returncode == 1
    assert f"FAIL  {problem}" in result.stdout, result.stdout


def test_docs_pages_run_too_and_one_block_can_be_chosen(tree):
    docs = {"guide.md": "# Guide\n\n" + block("sh", "exit 7") + block("sh", "echo fine")}
    result = run(tree, readme=block("sh", "true"), docs=docs)
    assert result.returncode == 1 and "FAIL  docs/guide.md:3: sh example failed (exit status 7" in result.stdout
    assert "ok    docs/guide.md:6 sh" in result.stdout and "ok    README.md:1 sh" in result.stdout
    chosen = run(tree, "docs/guide.md:6", readme=block("sh", "true"), docs=docs)
    assert chosen.returncode == 0 and "1 examples passed" in chosen.stdout, chosen.stdout


def test_a_block_over_its_time_limit_is_stopped_with_what_it_started(tree, tmp_path):
    marker = tmp_path / "still-running"
    readme = block("sh", f"""
        (sleep 5; touch {marker}) &
        echo started
        sleep 60
    """)
    started = time.monotonic()
    result = run(tree, "--timeout", "1", readme=readme)
    assert time.monotonic() - started < 30
    assert result.returncode == 1
    assert "FAIL  README.md:1: sh example timed out after 1 s" in result.stdout and "started" in result.stdout
    time.sleep(6)
    assert not marker.exists(), "a process the example started outlived its time limit"


def test_a_missing_build_is_named(tree):
    _, build = tree
    (build / "bin" / "tarvel").unlink()
    result = run(tree, readme=block("sh", "true"))
    assert result.returncode == 2 and "has no bin/tarvel: build it first" in result.stderr


def test_processes_a_finished_block_left_running_are_stopped(tree, tmp_path):
    marker = tmp_path / "still-running"
    result = run(tree, readme=block("sh", f"(sleep 3; touch {marker}) &\necho done"))
    assert result.returncode == 0, result.stdout
    time.sleep(4)
    assert not marker.exists(), "a process the example started outlived it"
