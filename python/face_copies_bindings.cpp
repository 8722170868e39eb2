/*
 * Lets Python hide faces in a photograph or cut them out of it, the photograph being a NumPy array
 * or a file. The faces and the settings are checked first and turned into rectangles and C++
 * structures. An array is then copied into a dlib image, worked on in memory and handed back as
 * new arrays. A file goes as a copy_request to write_copies, which loads the photograph and writes
 * the copies with the GIL released, and raises what failed as a Python exception once the GIL is
 * held again.
 */
#include "python/face_copies_bindings.h"

#include "batch/face_copies.h"
#include "batch/photograph_picture.h"

#include <dlib/image_loader/image_loader.h>

#include <filesystem>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

namespace py = pybind11;
namespace fs = std::filesystem;

namespace facefinder
{
namespace
{
using rgb_array = py::array_t<std::uint8_t, py::array::c_style>;

constexpr const char* image_types = "a photograph must be a path or a NumPy uint8 array";

// Accepts what os.fsencode accepts: str, bytes, or an object with __fspath__ such as pathlib.Path.
// Arrays are tested for before this is called.
bool is_path(const py::object& image)
{
    return py::isinstance<py::str>(image) || py::isinstance<py::bytes>(image) ||
           py::hasattr(image, "__fspath__");
}

std::string path_of(const py::object& path)
{
    // os.fsencode gives the name's bytes as the file system has them, so a name that is not valid
    // UTF-8 still reaches the C++ side unchanged. It raises TypeError for anything that is not a
    // path.
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

// H x W grey or H x W x 3 RGB uint8 pixels, as RGB.
dlib::array2d<dlib::rgb_pixel> pixels_of(const py::array& image)
{
    // The loop below reads single bytes, so another element type is refused rather than converted.
    if (!image.dtype().is(py::dtype::of<std::uint8_t>()))
        throw py::type_error("a photograph array must hold uint8 pixels");
    const bool grey = image.ndim() == 2, rgb = image.ndim() == 3 && image.shape(2) == 3;
    // Empty images are refused here, so the code after this can count on one pixel at least.
    if ((!grey && !rgb) || image.shape(0) == 0 || image.shape(1) == 0)
        throw py::value_error(
            "a photograph array must be H x W (grey) or H x W x 3 (RGB), with a pixel at least");
    const auto* data = static_cast<const std::uint8_t*>(image.data());
    dlib::array2d<dlib::rgb_pixel> pixels(image.shape(0), image.shape(1));
    for (long y = 0; y < pixels.nr(); ++y)
        for (long x = 0; x < pixels.nc(); ++x)
        {
            // Strides are in bytes and may be negative or padded, so going through them reads
            // slices and flipped views correctly. In a packed RGB array 640 wide the strides are
            // 1920, 3 and 1, and the pixel at x 2, y 1 starts at byte 1926.
            const std::uint8_t* p = data + y * image.strides(0) + x * image.strides(1);
            // A step of 0 makes the three channels of a grey pixel read the same byte, so one
            // expression serves both layouts.
            const py::ssize_t step = rgb ? image.strides(2) : 0;
            pixels[y][x] = dlib::rgb_pixel(p[0], p[step], p[2 * step]);
        }
    return pixels;
}

// Copies the image into a new packed array that shares no memory with `pixels`. It creates a
// Python object, so the GIL must be held.
rgb_array array_of(const dlib::array2d<dlib::rgb_pixel>& pixels)
{
    rgb_array out({pixels.nr(), pixels.nc(), 3L});
    auto view = out.mutable_unchecked<3>();
    for (long y = 0; y < pixels.nr(); ++y)
        for (long x = 0; x < pixels.nc(); ++x)
        {
            view(y, x, 0) = pixels[y][x].red;
            view(y, x, 1) = pixels[y][x].green;
            view(y, x, 2) = pixels[y][x].blue;
        }
    return out;
}

// Faces as Finder.find gives them, or any (left, top, width, height, ...) sequences.
found_faces faces_of(const py::iterable& faces)
{
    found_faces found;
    for (const py::handle face : faces)
    {
        const py::sequence box = py::reinterpret_borrow<py::sequence>(face);
        // Items after the fourth are ignored, so a longer sequence can be passed as it is.
        if (py::len(box) < 4)
            throw py::value_error("a face must be (left, top, width, height)");
        const long left = box[0].cast<long>(), top = box[1].cast<long>();
        const long width = box[2].cast<long>(), height = box[3].cast<long>();
        if (width <= 0 || height <= 0)
            throw py::value_error("a face's width and height must be at least 1");
        found_face f;
        // A dlib rectangle includes its right and bottom edges, hence the -1: left 10 and width 50
        // give right 59. A width of 0 would give an empty rectangle, which is why it is refused
        // above.
        f.rect = dlib::rectangle(left, top, left + width - 1, top + height - 1);
        found.push_back(f);
    }
    return found;
}

// Keeps the order of the faces; the hide_faces that works on pixels takes plain rectangles.
std::vector<dlib::rectangle> boxes_of(const found_faces& faces)
{
    std::vector<dlib::rectangle> boxes;
    for (const found_face& face : faces)
        boxes.push_back(face.rect);
    return boxes;
}

// Turns the Python arguments into settings, throwing ValueError at the first one that does not
// fit, so hide_faces can call it before it touches an image.
hiding_settings hiding_of(const std::string& style, const std::string& shape, double size, double strength,
                          const std::tuple<int, int, int>& fill)
{
    hiding_settings settings;
    if (style == "blur")
        settings.style = hiding_style::blur;
    else if (style == "pixelate")
        settings.style = hiding_style::pixelate;
    else if (style == "cover")
        settings.style = hiding_style::cover;
    else
        throw py::value_error("style must be 'blur', 'pixelate' or 'cover', not '" + style + "'");
    // "ellipse" assigns nothing: it relies on the shape hiding_settings starts with.
    if (shape == "box")
        settings.shape = region_shape::box;
    else if (shape != "ellipse")
        throw py::value_error("shape must be 'ellipse' or 'box', not '" + shape + "'");
    settings.size = size;
    settings.strength = strength;
    const auto [red, green, blue] = fill;
    // Checked while still int, because rgb_pixel holds 8-bit channels and 256 would become 0.
    for (const int c : {red, green, blue})
        if (c < 0 || c > 255)
            throw py::value_error("fill must be (red, green, blue), each 0 to 255");
    settings.fill = dlib::rgb_pixel(red, green, blue);
    if (!valid_hiding_settings(settings))
        throw py::value_error("size must be above 0 and strength above 0 and at most 1");
    return settings;
}

// Gives 0 for None. As 0 is outside the accepted 1 to 100, it cannot be mistaken for a quality the
// caller asked for.
int quality_of(const py::object& quality)
{
    if (quality.is_none())
        return 0;
    const int q = quality.cast<int>();
    if (q < 1 || q > 100)
        throw py::value_error("quality must be 1 to 100 or None");
    return q;
}

// Writes the copies `request` asks of the photograph file `path`, with the PhotoError or OSError
// Python expects; the GIL is free meanwhile.
void write_copies(const py::module_& module, const std::string& path, const found_faces& faces,
                  const std::string& copy_name, const copy_request& request)
{
    // Failures are kept as text because a Python exception may not be set while the GIL is
    // released; they are raised after the block below has taken it back.
    std::string photo_failure, file_failure;
    {
        // Nothing in this block may touch a Python object. The GIL comes back when the block ends,
        // also when an exception leaves it.
        py::gil_scoped_release unlocked;
        // The photograph's own faults say its path; a copy's say the copy's.
        const auto attempt = [&](const std::string& prefix, auto&& step)
        {
            // std::exception comes last because handlers are tried in order: placed first, it
            // would catch dlib's load error too and turn a PhotoError into an OSError.
            try
            {
                step();
                return true;
            }
            catch (const photo_error& e)
            {
                photo_failure = e.what();
            }
            catch (const dlib::image_load_error& e)
            {
                photo_failure = e.what();
            }
            catch (const std::bad_alloc&)
            {
                // Running out of memory is the fault of neither file, so it passes through and
                // pybind11 raises it as MemoryError.
                throw;
            }
            catch (const std::exception& e)
            {
                file_failure = prefix + e.what();
            }
            return false;
        };
        std::optional<photograph> photo;
        // The copies are tried only once the photograph has loaded, so at most one of the two
        // messages is ever filled.
        if (attempt(path + ": ", [&] { photo.emplace(path); }))
            attempt("", [&] { write_face_copies(*photo, faces, faces, copy_name, request); });
    }
    if (!photo_failure.empty())
    {
        // PhotoError is looked up on the module at the moment of failure, so it must have been
        // added to the module by then.
        PyErr_SetObject(module.attr("PhotoError").ptr(), py::str(path + ": " + photo_failure).ptr());
        // error_already_set takes over the Python error set just before it, so the two lines
        // belong together in this order.
        throw py::error_already_set();
    }
    if (!file_failure.empty())
    {
        PyErr_SetString(PyExc_OSError, file_failure.c_str());
        throw py::error_already_set();
    }
}

py::object hide_faces(const py::module_& module, const py::object& image, const py::iterable& faces,
                      const std::string& style, const std::string& shape, double size, double strength,
                      const std::tuple<int, int, int>& fill, const py::object& out, const py::object& quality,
                      bool keep_metadata)
{
    // Settings and faces are converted before the image is looked at, so a bad argument is
    // reported before any file is read or written.
    const hiding_settings settings = hiding_of(style, shape, size, strength, fill);
    const found_faces found = faces_of(faces);
    if (py::isinstance<py::array>(image))
    {
        if (!out.is_none())
            throw py::value_error("out is for a photograph file; an array's copy is returned");
        dlib::array2d<dlib::rgb_pixel> pixels = pixels_of(image);
        {
            // `pixels` is a copy of the array's content, so the work can go on without the GIL
            // even if another Python thread changes the array.
            py::gil_scoped_release unlocked;
            // The argument types select the library's hide_faces here, not this function again.
            hide_faces(pixels, boxes_of(found), settings);
        }
        return array_of(pixels);
    }
    if (!is_path(image))
        throw py::type_error(image_types);
    if (out.is_none())
        throw py::value_error("out must name the copy of a photograph file");
    copy_request request;
    const fs::path copy(path_of(out));
    // The request takes the folder and the file name apart: "out/a.jpg" gives the folder "out" and
    // the name "a.jpg", while a bare "a.jpg" has no parent and gets ".".
    request.hidden_dir = copy.parent_path().empty() ? "." : copy.parent_path().string();
    request.hiding = settings;
    request.quality = quality_of(quality);
    request.keep_metadata = keep_metadata;
    write_copies(module, path_of(image), found, copy.filename().string(), request);
    return py::none();
}

py::object crop_faces(const py::module_& module, const py::object& image, const py::iterable& faces,
                      double margin, bool square, const py::object& out, const py::object& quality,
                      bool keep_metadata)
{
    const crop_settings settings{margin, square};
    // Checked for arrays and files alike, before any cropping or folder making.
    if (!valid_crop_settings(settings))
        throw py::value_error("margin must be a finite number of at least 0");
    const found_faces found = faces_of(faces);
    if (py::isinstance<py::array>(image))
    {
        if (!out.is_none())
            throw py::value_error("out is for a photograph file; an array's crops are returned");
        const dlib::array2d<dlib::rgb_pixel> pixels = pixels_of(image);
        py::list crops;
        for (const found_face& face : found)
        {
            // The area is limited by the image's width and height, in that order (nc, then nr),
            // and is empty when nothing of the face lies inside.
            const dlib::rectangle area = crop_rectangle(face.rect, settings, pixels.nc(), pixels.nr());
            dlib::array2d<dlib::rgb_pixel> crop;
            if (!area.is_empty())
                crop_pixels(pixels, area, crop);
            // A face without a crop still adds an entry, so the list keeps one item per face and
            // crops[i] belongs to faces[i].
            crops.append(area.is_empty() ? py::object(py::none()) : py::object(array_of(crop)));
        }
        return std::move(crops);
    }
    if (!is_path(image))
        throw py::type_error(image_types);
    if (out.is_none())
        throw py::value_error("out must name the folder of a photograph file's crops");
    copy_request request;
    request.crop_dir = path_of(out);
    std::error_code made;
    fs::create_directories(request.crop_dir, made);
    // The error code decides, not the return value: create_directories also returns false when the
    // folder was there already, which is fine here.
    if (made)
    {
        PyErr_SetString(PyExc_OSError,
                        ("cannot create the folder " + request.crop_dir + ": " + made.message()).c_str());
        throw py::error_already_set();
    }
    request.crop = settings;
    request.quality = quality_of(quality);
    request.keep_metadata = keep_metadata;
    const std::string path = path_of(image);
    // The same copy_name goes to write_copies and to crop_file_name below; the two must agree for
    // the written files to be found again.
    const std::string copy_name = picture_namer(picture_kind::copies).name_for(path);
    write_copies(module, path, found, copy_name, request);
    py::list written;
    // Crops are numbered from 1 in the order of the faces, so the entry at index 2 is looked for
    // under number 3.
    for (std::size_t n = 1; n <= found.size(); ++n)
    {
        const std::string crop = (fs::path(request.crop_dir) / crop_file_name(copy_name, n)).string();
        // os.fsdecode reverses the os.fsencode of path_of, so the caller gets a str that names the
        // same file, whatever bytes the name holds.
        written.append(fs::exists(crop)
                           ? py::object(py::module_::import("os").attr("fsdecode")(py::bytes(crop)))
                           : py::object(py::none()));
    }
    return std::move(written);
}
} // namespace

// Adds both functions to `module`. Every argument after `faces` is keyword-only, so options can be
// added or reordered without breaking callers.
void bind_face_copies(py::module_& module)
{
    // The lambda holds its own reference to the module, which write_copies needs at call time to
    // find PhotoError.
    module.def(
        "hide_faces",
        [module](const py::object& image, const py::iterable& faces, const std::string& style,
                 const std::string& shape, double size, double strength,
                 const std::tuple<int, int, int>& fill, const py::object& out, const py::object& quality,
                 bool keep_metadata) {
            return hide_faces(module, image, faces, style, shape, size, strength, fill, out, quality,
                              keep_metadata);
        },
        py::arg("image"), py::arg("faces"), py::kw_only(), py::arg("style") = "blur",
        py::arg("shape") = "ellipse", py::arg("size") = default_region_size,
        py::arg("strength") = default_hiding_strength, py::arg("fill") = std::make_tuple(0, 0, 0),
        py::arg("out") = py::none(), py::arg("quality") = py::none(), py::arg("keep_metadata") = false,
        R"(Hides `faces` ((left, top, width, height) each, as Finder.find gives them) in `image`.

style is "blur", "pixelate" or "cover" (with `fill`, an (R, G, B) colour); shape "ellipse" or "box";
the region is `size` times each box's width and height (1.7 takes in hair, ears and chin), raised
0.15 box heights; the blur's radius and the blocks' side are `strength` times the box's width.

A NumPy uint8 array (H x W grey or H x W x 3 RGB) comes back as a new H x W x 3 RGB array, the
faces in its pixels. A photograph file (faces in its pixels as stored) is written to the file
`out`, upright, as JPEG (.jpg, .jpeg, .jpe: at the original's quality, or `quality`), WebP (.webp)
or PNG (any other name), with only its colour profile, or also its EXIF and XMP when
`keep_metadata` (never their thumbnails and previews); never over the photograph itself.
Raises PhotoError for a photograph that cannot be read, OSError when `out` cannot be written.)");
    module.def(
        "crop_faces",
        [module](const py::object& image, const py::iterable& faces, double margin, bool square,
                 const py::object& out, const py::object& quality, bool keep_metadata)
        { return crop_faces(module, image, faces, margin, square, out, quality, keep_metadata); },
        py::arg("image"), py::arg("faces"), py::kw_only(), py::arg("margin") = 0.0, py::arg("square") = false,
        py::arg("out") = py::none(), py::arg("quality") = py::none(), py::arg("keep_metadata") = false,
        R"(Cuts each face of `faces` out of `image`: its box grown by `margin` times its width and height on
every side, made square when `square`, clipped to the image.

For a NumPy array, a list of H x W x 3 RGB arrays, one per face (None for a face outside the image).
For a photograph file, the crops are written into the folder `out` (made when missing) as facefind detect --crop names
them (NAME.face1.jpg, ...), upright, with the metadata rules of hide_faces; the list of their paths
comes back (None for a face outside the photograph).)");
}
} // namespace facefinder
