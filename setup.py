"""Builds the tarvel Python package from the library's sources:

    pip install --no-build-isolation .

(with Debian's python3-setuptools and python3-pybind11 installed)."""

import glob
import os

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
library_sources = sorted(
    path for path in glob.glob(os.path.join("src", "**", "*.cpp"), recursive=True)
    if os.path.basename(path) != "exports.cpp"
)

# The bars reader the tarvel tool uses too.
bars_sources = sorted(glob.glob(os.path.join("tools", "bars", "*.cpp")))

extension = Pybind11Extension(
    "tarvel._core",
    sorted(glob.glob(os.path.join("python", "src", "*.cpp"))) + [os.path.join("tools", "tarvel", "series.cpp")]
    + library_sources + bars_sources,
    include_dirs=["include", "src", os.path.join("tools", "bars"), os.path.join("tools", "tarvel")],
    cxx_std=20,
    extra_compile_args=["-ffp-contract=off", "-fvisibility=hidden"],
)

setup(
    name="tarvel",
    version="0.2.0",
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
