// facefinder._core: the engine's face search for Python. The package (facefinder/__init__.py)
// supplies the shipped detector folder as the default and re-exports what is public here.

#include "python/batch_run.h"
#include "python/finder.h"
#include "tools/common/command_main.h"
#include "tools/common/detections_file.h"
#include "tools/detect/run_report.h"
#include "tools/detect/search_batch.h"

#include <cstdint>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tuple>

namespace py = pybind11;

namespace
{
using box = std::tuple<long, long, long, long>; // left, top, width, height

std::vector<box> boxes_of(const face_list& faces)
{
    std::vector<box> boxes;
    for (const dlib::rectangle& r : faces)
        boxes.emplace_back(r.left(), r.top(), static_cast<long>(r.width()), static_cast<long>(r.height()));
    return boxes;
}

std::vector<dlib::rectangle> rectangles_of_boxes(const std::vector<box>& boxes)
{
    std::vector<dlib::rectangle> rectangles;
    for (const auto& [left, top, width, height] : boxes)
        rectangles.emplace_back(left, top, left + width - 1, top + height - 1);
    return rectangles;
}

// Python exception classes, created at import and kept for the life of the process.
py::handle photo_error_type;
py::handle model_error_type;

[[noreturn]] void raise(py::handle type, const std::string& message)
{
    PyErr_SetString(type.ptr(), message.c_str());
    throw py::error_already_set();
}

// Pixels of a NumPy array as the search reads them, its shape checked.
pixel_view pixels_of(const py::array& image)
{
    if (!image.dtype().is(py::dtype::of<std::uint8_t>()))
        throw py::type_error("a photograph array must hold uint8 pixels, not " +
                             py::str(image.dtype()).cast<std::string>());
    const bool grey = image.ndim() == 2;
    const bool rgb = image.ndim() == 3 && image.shape(2) == 3;
    if (!grey && !rgb)
        throw py::value_error("a photograph array must be H x W (grey) or H x W x 3 (RGB), not of shape " +
                              py::str(py::tuple(py::cast(std::vector<py::ssize_t>(
                                          image.shape(), image.shape() + image.ndim()))))
                                  .cast<std::string>());
    if (image.shape(0) == 0 || image.shape(1) == 0)
        throw py::value_error("a photograph array must hold at least one pixel");
    pixel_view pixels;
    pixels.data = static_cast<const unsigned char*>(image.data());
    pixels.rows = image.shape(0);
    pixels.columns = image.shape(1);
    pixels.rgb = rgb;
    pixels.row_stride = image.strides(0);
    pixels.column_stride = image.strides(1);
    pixels.sample_stride = rgb ? image.strides(2) : 0;
    return pixels;
}

search_scales checked_scales(const finder& f, bool small, bool very_small)
{
    if ((small && !f.scales().find_small) || (very_small && !f.scales().find_very_small))
        throw py::value_error(std::string("this Finder was built without the ") +
                              (small && !f.scales().find_small ? "small" : "very small") +
                              " faces' detectors; build it with that scale to search it");
    return {small, very_small};
}

// The outcome of searching `image` (a path or an array); the GIL is free while the search runs.
// The path is returned too, for the error message; empty for an array.
std::pair<photo_outcome, std::string> search_image(const finder& f, const py::object& image,
                                                   search_scales scales)
{
    if (py::isinstance<py::array>(image))
    {
        const py::array pixels_owner = image; // keeps the memory alive while the GIL is released
        const pixel_view pixels = pixels_of(pixels_owner);
        py::gil_scoped_release unlocked;
        return {f.search_pixels(pixels, scales), ""};
    }
    if (!py::isinstance<py::str>(image) && !py::isinstance<py::bytes>(image) &&
        !py::hasattr(image, "__fspath__"))
        throw py::type_error("a photograph must be a path or a NumPy uint8 array");
    const std::string path = py::module_::import("os").attr("fsdecode")(image).cast<std::string>();
    py::gil_scoped_release unlocked;
    return {f.search_file(path, scales), path};
}

std::vector<box> find(const finder& f, const py::object& image, bool small, bool very_small)
{
    const auto [outcome, path] = search_image(f, image, checked_scales(f, small, very_small));
    if (!outcome.searched)
    {
        const std::string message = path.empty() ? outcome.error : path + ": " + outcome.error;
        raise(outcome.out_of_memory ? py::handle(PyExc_MemoryError) : photo_error_type, message);
    }
    return boxes_of(outcome.faces);
}

// (searched, faces, error) of the photograph at `path`, for a run's worker: never raises for the
// photograph.
std::tuple<bool, std::vector<box>, std::string> outcome_of(const finder& f, const std::string& path,
                                                           bool small, bool very_small)
{
    const search_scales scales = checked_scales(f, small, very_small);
    py::gil_scoped_release unlocked;
    const photo_outcome outcome = f.search_file(path, scales);
    return {outcome.searched, boxes_of(outcome.faces), outcome.error};
}

std::unique_ptr<finder> make_finder(const std::string& models, bool small, bool very_small)
{
    try
    {
        py::gil_scoped_release unlocked;
        return std::make_unique<finder>(models, search_scales{small, very_small});
    }
    catch (const setup_error& e) // the GIL is held again once `unlocked` is gone
    {
        raise(model_error_type, e.what());
    }
}

void write_dataset(const std::string& file,
                   const std::vector<std::pair<std::string, std::vector<box>>>& results)
{
    std::vector<dataset_image> images;
    for (const auto& [photo, boxes] : results)
        images.push_back({photo, rectangles_of_boxes(boxes)});
    try
    {
        write_detections_file(file, images);
    }
    catch (const std::exception& e)
    {
        raise(PyExc_OSError, e.what());
    }
}
} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "The face finder's search engine; use it through the facefinder package.";
    photo_error_type = PyErr_NewException("facefinder.PhotoError", PyExc_ValueError, nullptr);
    model_error_type = PyErr_NewException("facefinder.ModelError", PyExc_OSError, nullptr);
    m.attr("PhotoError") = photo_error_type;
    m.attr("ModelError") = model_error_type;

    py::class_<finder>(m, "Finder")
        .def(py::init(&make_finder), py::arg("models"), py::arg("small") = true, py::arg("very_small") = true)
        .def("find", &find, py::arg("image"), py::arg("small") = true, py::arg("very_small") = false)
        .def("_outcome", &outcome_of, py::arg("path"), py::arg("small"), py::arg("very_small"))
        .def_property_readonly("small", [](const finder& f) { return f.scales().find_small; })
        .def_property_readonly("very_small", [](const finder& f) { return f.scales().find_very_small; });

    m.def("write_dataset", &write_dataset, py::arg("file"), py::arg("results"));

    py::class_<batch_run>(m, "_BatchRun")
        .def(py::init(
                 [](const std::vector<std::string>& paths, bool small, bool very_small,
                    const std::string& xml_file)
                 {
                     detect_options options;
                     options.paths = paths;
                     options.find_small = small;
                     options.find_very_small = very_small;
                     options.xml_file = xml_file;
                     return std::make_unique<batch_run>(options);
                 }),
             py::arg("paths"), py::arg("small"), py::arg("very_small"), py::arg("xml_file"))
        .def("start",
             [](batch_run& run)
             {
                 try
                 {
                     return run.start();
                 }
                 catch (const setup_error& e)
                 {
                     raise(PyExc_OSError, e.what());
                 }
             })
        .def(
            "deliver",
            [](batch_run& run, bool searched, const std::vector<box>& faces, const std::string& error)
            {
                photo_outcome outcome;
                outcome.searched = searched;
                outcome.faces = rectangles_of_boxes(faces);
                outcome.error = error;
                run.deliver(outcome);
            },
            py::arg("searched"), py::arg("faces"), py::arg("error"))
        .def("show_progress", &batch_run::show_progress)
        .def("finish", &batch_run::finish, py::arg("interrupted"));

    m.def("_command_message", [](const std::string& message) { return command_message("detect", message); });
    m.attr("_exit_usage") = exit_usage;
    m.def("_default_jobs", &default_jobs);
}
