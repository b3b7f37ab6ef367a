"""`import tarvel` from a copy of python/tarvel without the compiled extension
must fail with a message that says what to build, not with a circular-import
riddle; an extension that is there but cannot load keeps its own message."""
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile

package = sys.argv[1]


def import_error(tree):
    run = subprocess.run([sys.executable, "-c", "import tarvel"], cwd=tree, capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": tree, "PYTHONDONTWRITEBYTECODE": "1"})
    assert run.returncode != 0, "import tarvel succeeded without the extension"
    return run.stderr.strip().splitlines()[-1]


with tempfile.TemporaryDirectory() as tree:
    shutil.copytree(package, os.path.join(tree, "tarvel"),
                    ignore=shutil.ignore_patterns("__pycache__", "_core*.so", "_core*.pyd"))
    message = import_error(tree)
    for needed in ("tarvel._core", "cmake --build --preset native", "PYTHONPATH=build/native/python", "Installing"):
        assert needed in message, f"{needed!r} missing from: {message}"
    assert "circular" not in message, message

    broken = os.path.join(tree, "tarvel", "_core" + sysconfig.get_config_var("EXT_SUFFIX"))
    with open(broken, "wb") as file:
        file.write(b"not a shared object")
    message = import_error(tree)
    assert broken in message and "cmake" not in message, message
print("ok")
