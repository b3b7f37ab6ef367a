// tarvel._core.__version__: the project's version, which the build passes
// in (CMake's project version, or setup.py reading the same line).
#include <pybind11/pybind11.h>

#ifndef TARVEL_VERSION
#error "TARVEL_VERSION must be defined by the build (python/CMakeLists.txt or setup.py)"
#endif

void RegisterVersion(pybind11::module_& module) { module.attr("__version__") = TARVEL_VERSION; }
