// facefinder._openmp_wait: the engine's OpenMP wait (platform/openmp_wait.h) for the package, which
// sets it in the environment before it imports facefinder._core, whose loading starts the runtime.
// This module loads no OpenMP runtime itself.

#include "platform/openmp_wait.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

PYBIND11_MODULE(_openmp_wait, m)
{
    m.def(
        "default_setting",
        [](const std::optional<std::string>& wait_policy,
           const std::optional<std::string>& spin_count) -> std::optional<std::pair<std::string, std::string>>
        {
            const auto setting = facefinder::default_openmp_wait(wait_policy ? wait_policy->c_str() : nullptr,
                                                                 spin_count ? spin_count->c_str() : nullptr);
            if (!setting)
                return std::nullopt;
            return std::make_pair(setting->name, setting->value);
        },
        py::arg("wait_policy"), py::arg("spin_count"),
        "The (name, value) of the variable that gives the engine's teams their wait, given the values of "
        "OMP_WAIT_POLICY and GOMP_SPINCOUNT (None where unset); None when either is set.");
    m.def("runtime_loaded", &facefinder::openmp_runtime_loaded,
          "Whether GCC's OpenMP runtime is loaded in the process, having read its wait already.");
}
