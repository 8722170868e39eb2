// facefinder._core: the face search for Python, over the batch, dataset and engine layers. The
// package (facefinder/__init__.py) takes the shipped detector folder from here as the default, wraps the
// faces in its Face type and re-exports what is public here. Every message is worded here, in
// Python's terms (its arguments, not any program's options).

#include "batch/detector_folders.h"
#include "batch/journal_record.h"
#include "batch/json_value.h"
#include "batch/photo_discovery.h"
#include "batch/result_lines.h"
#include "batch/run_journal.h"
#include "batch/search_batch.h"
#include "batch/searcher.h"
#include "dataset/dataset_file.h"
#include "engine/detector_bank.h"
#include "facefinder/version.h"
#include "platform/memory_reuse.h"
#include "python/face_copies_bindings.h"

#include <cstdint>
#include <limits>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <tuple>

namespace py = pybind11;
using namespace facefinder;

namespace
{
// left, top, width, height, confidence, detector
using face_tuple = std::tuple<long, long, long, long, double, std::string>;
using box = std::tuple<long, long, long, long>; // left, top, width, height

std::vector<face_tuple> tuples_of(const found_faces& faces)
{
    std::vector<face_tuple> tuples;
    for (const found_face& face : faces)
        tuples.emplace_back(face.rect.left(), face.rect.top(), static_cast<long>(face.rect.width()),
                            static_cast<long>(face.rect.height()), face.confidence, detector_name(face));
    return tuples;
}

dlib::rectangle rectangle_of(const box& b)
{
    const auto& [left, top, width, height] = b;
    return dlib::rectangle(left, top, left + width - 1, top + height - 1);
}

// Boxes handed back from Python, as faces of the tab-separated lines (which show boxes only).
found_faces faces_of(const std::vector<box>& boxes)
{
    found_faces found;
    for (const box& b : boxes)
    {
        found_face face;
        face.rect = rectangle_of(b);
        found.push_back(face);
    }
    return found;
}

// Python exception classes, created at import and kept for the life of the process.
py::handle photo_error_type;
py::handle model_error_type;

// Text of the layers below as Python gives a file name: their messages quote paths, which are
// bytes that need not be UTF-8, so they are decoded as os.fsdecode does.
py::str fs_text(const std::string& text)
{
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

[[noreturn]] void raise(py::handle type, const std::string& message)
{
    PyErr_SetObject(type.ptr(), fs_text(message).ptr());
    throw py::error_already_set();
}

// What would let a photograph refused as too large be searched: the pixel limit raised, or a
// search scale left out; none when nothing the caller sets would. Each front end words it.
enum class too_large_remedy
{
    none,
    more_pixels,
    no_very_small,
    no_small
};

too_large_remedy remedy_of(const too_large& refusal)
{
    if (refusal.allowed_pixels != 0)
        return too_large_remedy::more_pixels;
    return refusal.scales.find_very_small ? too_large_remedy::no_very_small
           : refusal.scales.find_small    ? too_large_remedy::no_small
                                          : too_large_remedy::none;
}

// Why a photograph was not searched, in Python's words.
std::string failure_text(const photo_outcome& outcome)
{
    switch (outcome.failure)
    {
    case photo_failure::too_large:
    {
        const too_large& refusal = *outcome.refusal;
        switch (remedy_of(refusal))
        {
        case too_large_remedy::more_pixels:
            return describe(refusal) + " (search it with max_pixels=" + std::to_string(refusal.pixels) + ")";
        case too_large_remedy::no_very_small:
            return describe(refusal) + " (search it with very_small=False)";
        case too_large_remedy::no_small:
            return describe(refusal) + " (search it with small=False)";
        case too_large_remedy::none:
            break;
        }
        return describe(refusal);
    }
    case photo_failure::out_of_memory:
        return outcome.step == search_step::reading ? "out of memory while reading the photograph"
                                                    : "out of memory while searching";
    default:
        return outcome.detail;
    }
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

search_scales checked_scales(const searcher& f, bool small, bool very_small)
{
    if ((small && !f.scales().find_small) || (very_small && !f.scales().find_very_small))
        throw py::value_error(std::string("this Finder was built without the ") +
                              (small && !f.scales().find_small ? "small" : "very small") +
                              " faces' detectors; build it with that scale to search it");
    return {small, very_small};
}

double checked_confidence(double min_confidence)
{
    if (!valid_min_confidence(min_confidence))
        throw py::value_error("min_confidence must be a finite number of at least 0");
    return min_confidence;
}

std::uint64_t checked_max_pixels(const py::object& max_pixels)
{
    if (max_pixels.is_none())
        return default_max_pixels;
    if (!py::isinstance<py::int_>(max_pixels) || py::isinstance<py::bool_>(max_pixels))
        throw py::type_error("max_pixels must be a whole number or None");
    if (max_pixels < py::int_(1))
        throw py::value_error("max_pixels must be at least 1");
    // Past the largest 64-bit count every photograph's pixels fit.
    const py::int_ largest(std::numeric_limits<std::uint64_t>::max());
    return (max_pixels > largest ? largest : max_pixels).cast<std::uint64_t>();
}

// The outcome of searching `image` (a path or an array); the GIL is free while the search runs.
// The path is returned too, for the error message; empty for an array.
std::pair<photo_outcome, std::string> search_image(const searcher& f, const py::object& image,
                                                   search_scales scales, double min_confidence,
                                                   std::uint64_t max_pixels)
{
    if (py::isinstance<py::array>(image))
    {
        const py::array pixels_owner = image; // keeps the memory alive while the GIL is released
        const pixel_view pixels = pixels_of(pixels_owner);
        py::gil_scoped_release unlocked;
        return {f.search_pixels(pixels, scales, min_confidence), ""};
    }
    constexpr const char* photograph_types = "a photograph must be a path or a NumPy uint8 array";
    if (!py::isinstance<py::str>(image) && !py::isinstance<py::bytes>(image) &&
        !py::hasattr(image, "__fspath__"))
        throw py::type_error(photograph_types);
    // The name's bytes as the system knows them: a str from os.listdir holds surrogate escapes for
    // those that are not UTF-8.
    const std::string path = py::module_::import("os").attr("fsencode")(image).cast<std::string>();
    if (py::isinstance<py::bytes>(image) && path.find('\0') != std::string::npos)
        throw py::type_error(std::string(photograph_types) +
                             ", not a file's content (these bytes hold a NUL, which no path does)");
    py::gil_scoped_release unlocked;
    return {f.search_file(path, scales, min_confidence, max_pixels), path};
}

std::vector<face_tuple> find(const searcher& f, const py::object& image, bool small, bool very_small,
                             double min_confidence, const py::object& max_pixels)
{
    const auto [outcome, path] =
        search_image(f, image, checked_scales(f, small, very_small), checked_confidence(min_confidence),
                     checked_max_pixels(max_pixels));
    if (!outcome.searched)
    {
        const std::string message =
            path.empty() ? failure_text(outcome) : path + ": " + failure_text(outcome);
        // Too many pixels is the photograph's doing, not the memory's.
        const bool memory =
            (outcome.failure == photo_failure::too_large && outcome.refusal->allowed_pixels == 0) ||
            outcome.failure == photo_failure::out_of_memory;
        raise(memory ? py::handle(PyExc_MemoryError) : photo_error_type, message);
    }
    return tuples_of(outcome.faces);
}

std::unique_ptr<searcher> make_finder(const std::string& models, bool small, bool very_small)
{
    try
    {
        py::gil_scoped_release unlocked;
        return std::make_unique<searcher>(models, search_scales{small, very_small});
    }
    catch (const std::exception& e) // the GIL is held again once `unlocked` is gone
    {
        raise(model_error_type, std::string("cannot load the detector files: ") + e.what());
    }
}

void write_dataset(const std::string& file,
                   const std::vector<std::pair<std::string, std::vector<box>>>& results)
{
    std::vector<dataset_image> images;
    for (const auto& [photo, boxes] : results)
    {
        dataset_image image{photo, {}};
        for (const box& b : boxes)
            image.boxes.push_back(rectangle_of(b));
        images.push_back(std::move(image));
    }
    try
    {
        write_dataset_file(file, images);
    }
    catch (const std::exception& e)
    {
        raise(PyExc_OSError, e.what());
    }
}

// The dataset writer's calls, their failures raised as OSError.
template <typename Call> auto dataset_call(Call&& call)
{
    try
    {
        return call();
    }
    catch (const std::runtime_error& e)
    {
        raise(PyExc_OSError, e.what());
    }
}

const char* reason_name(passed_over::reason why)
{
    switch (why)
    {
    case passed_over::reason::folder_link:
        return "folder_link";
    case passed_over::reason::sub_folder:
        return "sub_folder";
    case passed_over::reason::fifo:
        return "fifo";
    case passed_over::reason::device:
        return "device";
    case passed_over::reason::socket:
        return "socket";
    case passed_over::reason::not_a_photograph:
        break;
    }
    return "not_a_photograph";
}

// A photograph's journal line, its file stamped before it is read: the path it is read by may
// differ from the one the run names it by (the workers of a distributed run read absolute paths).
py::bytes record_of(const searcher& f, const std::string& read_path, const std::string& path, bool small,
                    bool very_small, const py::object& max_pixels)
{
    const std::uint64_t pixels_allowed = checked_max_pixels(max_pixels);
    const search_scales scales = checked_scales(f, small, very_small);
    std::string line;
    {
        py::gil_scoped_release unlocked; // the bytes object is made with the GIL held again
        const std::optional<file_stamp> stamp = stamp_of(read_path);
        line = journal_line({path, stamp, f.search_file(read_path, scales, 0.0, pixels_allowed)});
    }
    return py::bytes(line);
}

// The name of a remedy, for a program over the module to word with its own options.
const char* remedy_name(too_large_remedy remedy)
{
    switch (remedy)
    {
    case too_large_remedy::more_pixels:
        return "max_pixels";
    case too_large_remedy::no_very_small:
        return "very_small";
    case too_large_remedy::no_small:
        return "small";
    case too_large_remedy::none:
        break;
    }
    return "";
}

// (path, searched, faces, error, frames, remedy) of a journal line: the error of a photograph
// refused as too large is its figures alone, and the remedy names what would let it be searched
// ("max_pixels", "very_small", "small" or ""), for the caller to word; other errors are in
// Python's words, with no remedy.
py::tuple result_of_record(const std::string& line)
{
    journal_entry entry;
    try
    {
        entry = read_journal_line(line);
    }
    catch (const json_error& e)
    {
        throw py::value_error(std::string("not a journal line: ") + e.what());
    }
    const photo_outcome& outcome = entry.outcome;
    const bool too_large = outcome.failure == photo_failure::too_large;
    const std::string error = too_large                                ? describe(*outcome.refusal)
                              : outcome.failure == photo_failure::none ? ""
                                                                       : failure_text(outcome);
    const char* remedy = too_large ? remedy_name(remedy_of(*outcome.refusal)) : "";
    return py::make_tuple(py::bytes(entry.path), outcome.searched, tuples_of(outcome.faces), py::bytes(error),
                          outcome.frames, py::str(remedy));
}

// The walk of photo_walk, one step at a time: ("photograph", path, ""), ("passed", path, reason
// name) or ("unlisted", path, the system's reason).
class walk_steps
{
public:
    walk_steps(const std::vector<std::string>& paths, bool recursive) : walk(paths, recursive, {}) {}

    py::tuple next()
    {
        std::optional<discovery_step> step;
        {
            py::gil_scoped_release unlocked;
            step = walk.next();
        }
        if (!step)
            throw py::stop_iteration();
        if (const auto* photo = std::get_if<found_photograph>(&*step))
            return py::make_tuple("photograph", py::bytes(photo->path), py::bytes(""));
        if (const auto* passed = std::get_if<passed_over>(&*step))
            return py::make_tuple("passed", py::bytes(passed->path), py::bytes(reason_name(passed->why)));
        const auto& folder = std::get<unlisted_folder>(*step);
        return py::make_tuple("unlisted", py::bytes(folder.path), py::bytes(folder.reason));
    }

private:
    photo_walk walk;
};

py::handle journal_error_type;
py::handle journal_settings_error_type;

// A run's journal for facefinder.distributed: searches with no size or confidence limit and no
// pictures, with the workers' detectors.
std::unique_ptr<run_journal> open_journal(const std::string& file, bool small, bool very_small,
                                          const std::string& detectors)
{
    run_settings settings;
    settings.scales = {small, very_small};
    settings.detectors = detectors;
    try
    {
        return std::make_unique<run_journal>(file, settings);
    }
    catch (const journal_settings_differ& e)
    {
        // The settings of the journal that differ, as (name, value there) for the caller to word.
        std::vector<std::pair<std::string, std::string>> there;
        if (e.recorded.scales.find_small != small)
            there.emplace_back("small", e.recorded.scales.find_small ? "on" : "off");
        if (e.recorded.scales.find_very_small != very_small)
            there.emplace_back("very_small", e.recorded.scales.find_very_small ? "on" : "off");
        if (e.recorded.min_size != 0)
            there.emplace_back("min_size", std::to_string(e.recorded.min_size));
        if (e.recorded.min_confidence != 0)
            there.emplace_back("min_confidence", json_number(e.recorded.min_confidence));
        if (!e.recorded.draw_dir.empty())
            there.emplace_back("draw", e.recorded.draw_dir);
        if (there.empty())
            there.emplace_back("detectors", e.recorded.detectors);
        PyErr_SetObject(journal_settings_error_type.ptr(), py::cast(there).ptr());
        throw py::error_already_set();
    }
    catch (const journal_error& e)
    {
        raise(journal_error_type, e.what());
    }
}

// The journal's calls that may fail on the file, raised as the journal's error.
template <typename Call> auto journal_call(Call&& call)
{
    try
    {
        return call();
    }
    catch (const journal_error& e)
    {
        raise(journal_error_type, e.what());
    }
}
} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "The face finder's search engine; use it through the facefinder package.";
    photo_error_type = PyErr_NewExceptionWithDoc(
        "facefinder.PhotoError",
        "A photograph that cannot be searched: not an image, cut short or damaged, too many pixels, "
        "or a file that cannot be opened. A ValueError; the message starts with the path.",
        PyExc_ValueError, nullptr);
    model_error_type = PyErr_NewExceptionWithDoc(
        "facefinder.ModelError",
        "A detector file missing or unreadable. An OSError; the message names the file.", PyExc_OSError,
        nullptr);
    m.attr("PhotoError") = photo_error_type;
    m.attr("ModelError") = model_error_type;
    bind_face_copies(m);

    py::class_<searcher>(m, "Finder")
        .def(py::init(&make_finder), py::arg("models"), py::arg("small") = true, py::arg("very_small") = true)
        .def("_find", &find, py::arg("image"), py::arg("small"), py::arg("very_small"),
             py::arg("min_confidence"), py::arg("max_pixels"))
        .def("_record", &record_of, py::arg("read_path"), py::arg("path"), py::arg("small"),
             py::arg("very_small"), py::arg("max_pixels") = py::none())
        .def_property_readonly("_fingerprint", &searcher::fingerprint)
        .def_property_readonly("small", [](const searcher& f) { return f.scales().find_small; })
        .def_property_readonly("very_small", [](const searcher& f) { return f.scales().find_very_small; });

    m.def("write_dataset", &write_dataset, py::arg("file"), py::arg("results"));
    // The dataset file a run writes as it goes (facefinder.distributed's --xml); OSError naming the file.
    py::class_<dataset_writer>(m, "_DatasetWriter")
        .def(py::init([](const std::string& file)
                      { return dataset_call([&] { return std::make_unique<dataset_writer>(file); }); }),
             py::arg("file"))
        .def(
            "add",
            [](dataset_writer& writer, const std::string& photo, const std::vector<box>& boxes)
            {
                dataset_image image{photo, {}};
                for (const box& b : boxes)
                    image.boxes.push_back(rectangle_of(b));
                dataset_call([&] { writer.add(image); });
            },
            py::arg("photo"), py::arg("boxes"))
        .def("sync", [](dataset_writer& writer) { dataset_call([&] { writer.sync(); }); });

    // The run's pieces for facefinder.distributed: discovery, journals, and the result lines other
    // programs read.
    py::class_<walk_steps>(m, "_Walk")
        .def(py::init<const std::vector<std::string>&, bool>(), py::arg("paths"), py::arg("recursive"))
        .def("__iter__", [](walk_steps& walk) -> walk_steps& { return walk; })
        .def("__next__", &walk_steps::next);
    journal_error_type = PyErr_NewException("facefinder._core._JournalError", PyExc_OSError, nullptr);
    journal_settings_error_type =
        PyErr_NewException("facefinder._core._JournalSettingsDiffer", PyExc_ValueError, nullptr);
    m.attr("_JournalError") = journal_error_type;
    m.attr("_JournalSettingsDiffer") = journal_settings_error_type;
    py::class_<run_journal>(m, "_Journal")
        .def(py::init(&open_journal), py::arg("file"), py::arg("small"), py::arg("very_small"),
             py::arg("detectors"))
        .def_property_readonly("dropped_torn_record", &run_journal::dropped_torn_record)
        .def_property_readonly("dropped_record_damage", [](const run_journal& journal)
                               { return py::bytes(journal.dropped_record_damage()); })
        .def_property_readonly("recorded_photographs", &run_journal::recorded_photographs)
        .def(
            "recorded",
            [](const run_journal& journal, const std::string& path) -> py::object
            {
                std::optional<photo_outcome> outcome =
                    journal_call([&] { return journal.recorded(path, stamp_of(path)); });
                if (!outcome)
                    return py::none();
                return py::bytes(journal_line({path, std::nullopt, std::move(*outcome)}));
            },
            py::arg("path"))
        .def(
            "append_line",
            [](run_journal& journal, const std::string& line)
            {
                try
                {
                    journal_call([&] { journal.append_line(line); });
                }
                catch (const json_error& e)
                {
                    throw py::value_error(std::string("not a journal line: ") + e.what());
                }
            },
            py::arg("line"))
        .def("sync", [](run_journal& journal) { journal_call([&] { journal.sync(); }); })
        .def("sync_if_due", [](run_journal& journal) { journal_call([&] { journal.sync_if_due(); }); });
    m.def("_result_of_record", &result_of_record, py::arg("line"));
    m.def(
        "_failure_record",
        [](const std::string& path, const std::string& reason)
        {
            photo_outcome outcome;
            outcome.failure = photo_failure::unreadable;
            outcome.detail = reason;
            return py::bytes(journal_line({path, std::nullopt, outcome}));
        },
        py::arg("path"), py::arg("reason"));
    m.def(
        "_tsv_lines",
        [](const std::string& path, const std::vector<box>& boxes)
        { return py::bytes(face_lines(path, faces_of(boxes), line_format::tsv)); },
        py::arg("path"), py::arg("boxes"));
    m.def("_default_jobs", &default_jobs);
    m.def("_reuse_freed_memory", &reuse_freed_memory);
    m.attr("__version__") = FACEFINDER_VERSION;
    m.attr("DEFAULT_MAX_PIXELS") = default_max_pixels;
    m.def(
        "_shipped_models",
        [](const std::string& package_folder) {
            return fs_text(python_detector_folder(package_folder, search_scales{true, true}));
        },
        py::arg("package_folder"));
}
