"""Builds the tarvel Python package from the library's sources.

On Debian, whose python3 is externally managed, install it into a virtual
environment that sees Debian's numpy, pandas, setuptools and pybind11
(python3-venv, python3-setuptools, python3-pybind11):

    python3 -m venv --system-site-packages ~/tarvel-env
    ~/tarvel-env/bin/pip install --no-build-isolation --no-deps .

The sources compile on every core; NPY_NUM_BUILD_JOBS=N sets how many.
The version is the one the top-level CMakeLists.txt sets."""

import glob
import os
import re
import sys

try:
    from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
    from setuptools import setup
except ModuleNotFoundError as missing:
    sys.exit(
        f"tarvel's setup.py: the module '{missing.name}' is missing for the interpreter that runs it,\n"
        f"  {sys.executable} (Python {sys.version.split()[0]}).\n"
        "The build needs setuptools and pybind11 (and numpy and pandas to run). Either install them for that\n"
        "interpreter, or build with Debian's /usr/bin/python3 in a virtual environment that sees its packages\n"
        "(apt-get install python3-venv python3-setuptools python3-pybind11 python3-numpy python3-pandas):\n"
        "    /usr/bin/python3 -m venv --system-site-packages ~/tarvel-env\n"
        "    ~/tarvel-env/bin/pip install --no-build-isolation --no-deps ."
    )

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as cmake_lists:
        found = re.search(r"^project\(tarvel VERSION ([0-9]+\.[0-9]+\.[0-9]+)\b", cmake_lists.read(), re.MULTILINE)
    if found is None:
        raise RuntimeError("CMakeLists.txt: no `project(tarvel VERSION X.Y.Z ...)` line to take the version from")
    return found.group(1)


VERSION = project_version()
ParallelCompile("NPY_NUM_BUILD_JOBS").install()

library_sources = sorted(
    path for path in glob.glob(os.path.join("src", "**", "*.cpp"), recursive=True)
    if os.path.basename(path) != "exports.cpp"
)

# The records layer (structure records, parameter sources) and the bars reader are the tool's
# libraries. One extension compiles them all, so "src" is on the include path for the library's
# own files; the module's files include only the face (include/tarvel/embed.hpp).
records_sources = sorted(glob.glob(os.path.join("tools", "records", "*.cpp")))
bars_sources = sorted(glob.glob(os.path.join("tools", "bars", "*.cpp")))

extension = Pybind11Extension(
    "tarvel._core",
    sorted(glob.glob(os.path.join("python", "src", "*.cpp"))) + library_sources + records_sources + bars_sources,
    include_dirs=["include", "src", os.path.join("tools", "bars"), os.path.join("tools", "records")],
    define_macros=[("TARVEL_VERSION", f'"{VERSION}"')],
    cxx_std=20,
    extra_compile_args=["-ffp-contract=off", "-fvisibility=hidden"],
)

setup(
    name="tarvel",
    version=VERSION,
    description="Stock-chart indicator functions (price structure, screens, big-order data) over numpy and pandas",
    packages=["tarvel"],
    package_data={"tarvel": ["py.typed", "*.pyi"]},
    package_dir={"": "python"},
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    install_requires=["numpy", "pandas"],
    extras_require={"dask": ["distributed"]},
    python_requires=">=3.9",
)
