"""Imports tarvel and checks that it and its extension come from ROOT (an
install prefix or a virtual environment) and carry VERSION.
Usage: check_import.py ROOT VERSION LABEL"""
import os
import sys

import tarvel
import tarvel._core

root, version, label = os.path.realpath(sys.argv[1]) + os.sep, sys.argv[2], sys.argv[3]
for module in (tarvel, tarvel._core):
    assert os.path.realpath(module.__file__).startswith(root), f"{module.__name__} comes from {module.__file__}"
assert tarvel._core.__version__ == version, tarvel._core.__version__
assert len(tarvel.EXPORTS) == 24 and "kxian" in tarvel.EXPORTS, tarvel.EXPORTS
print(f"{label}: tarvel {version} from {os.path.dirname(tarvel.__file__)}")
