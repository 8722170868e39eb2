/*
 * Turns the arguments of `facefind detect` into a detect_options and holds the help text that
 * describes them. parse_detect_options has parse_arguments sort argv by the option_specs table,
 * then reads each setting from the result by its long name, and leaves the settings of hidden and
 * cropped copies to copies_of. Numbers are read with a default and a range; combinations are
 * checked once the values they concern are known. The first problem found leaves as a usage_error,
 * so a caller gets usable options or an exception. The shared state is constant: limits and two
 * tables.
 */
#include "tools/detect/detect_options.h"

#include "tools/common/arguments.h"

namespace facefinder
{
namespace
{
// A megabyte here is 1,048,576 bytes, while the megapixel below is a decimal million.
constexpr std::uint64_t bytes_per_megabyte = 1024 * 1024;
constexpr long max_jobs = 256;
// Also keeps the number well inside a signed 32-bit range.
constexpr long max_min_size_px = 1L << 30;
// The largest value, 2^30 megabytes, becomes 2^50 bytes, so the multiplication in
// parse_detect_options cannot overflow 64 bits.
constexpr long max_memory_megabytes = 1L << 30;
// The megapixel limit below times this million is about 1.76e19, just under the 1.84e19 that 64
// unsigned bits hold; doubling that limit would make the product wrap. The shift by 44 needs a
// 64-bit long.
constexpr std::uint64_t pixels_per_megapixel = 1'000'000;
// A photograph's sides are 32-bit: no photograph has more pixels than this.
constexpr long max_megapixels = 1L << 44;
// Confidences are scores above a detector's threshold; no face scores anywhere near this.
constexpr double max_min_confidence = 1e6;
// A region ten times a face box hides a crowd, not a face; a hundredth is no region.
constexpr double min_hide_size = 0.01, max_hide_size = 10;
// At the upper limit the blur's radius or the blocks' side equals the face box's whole width.
constexpr double min_hide_strength = 0.01, max_hide_strength = 1;
// The margin is added on both sides, so 10 gives a crop 21 times as wide and high as the face box.
constexpr double max_crop_margin = 10;
// The range starts at 1, which leaves 0 free to mean that no quality was asked for.
constexpr long min_quality = 1, max_quality = 100;

// Pairs each option that names a folder of hidden copies with its style. A new style needs a row
// here and one in option_specs; the error messages in copies_of list the three names by hand.
const std::vector<std::pair<const char*, hiding_style>> hiding_options = {
    {"--blur", hiding_style::blur}, {"--pixelate", hiding_style::pixelate}, {"--cover", hiding_style::cover}};

// The comparison is exact, so "Box" is refused. An absent --hide-shape comes through here too, as
// the default word copies_of passes, which must therefore stay one of the accepted names.
region_shape shape_of(const std::string& name)
{
    if (name == "ellipse")
        return region_shape::ellipse;
    if (name == "box")
        return region_shape::box;
    throw usage_error("--hide-shape must be box or ellipse, not '" + name + "'");
}

// "#RRGGBB" or "RRGGBB", in hexadecimal.
dlib::rgb_pixel colour_of(const std::string& text)
{
    // Drops one leading '#' at most; a second one stays in the digits and is refused below.
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    // Checked before the conversion because std::stoul alone is laxer: it takes leading spaces, a
    // sign or "0x", and stops silently at the first character it cannot use. Six hexadecimal
    // digits also always fit an unsigned long.
    if (digits.size() != 6 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw usage_error("--fill must be a colour written #RRGGBB in hexadecimal, not '" + text + "'");
    // "#FF8000" becomes 0xFF8000; shifting by 16, 8 and 0 bits and masking gives red 255, green
    // 128 and blue 0.
    const unsigned long value = std::stoul(digits, nullptr, 16);
    return dlib::rgb_pixel((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

// Gathers everything about copies in one request. Values are read first and dependencies checked
// last, so an out-of-range --hide-size is reported before the absence of --blur, --pixelate or
// --cover.
copy_request copies_of(const parsed_arguments& args)
{
    copy_request copies;
    for (const auto& [name, style] : hiding_options)
        if (args.has(name))
        {
            // A folder already set means an earlier row of the table matched, so `--blur A --cover
            // B` ends here on its second match. One request has room for a single folder and
            // style.
            if (!copies.hidden_dir.empty())
                throw usage_error("only one of --blur, --pixelate and --cover may be given");
            copies.hidden_dir = args.text(name);
            copies.hiding.style = style;
        }
    // Read even when nothing is to be hidden: the defaults then sit unused in the request, and
    // malformed values are still caught.
    copies.hiding.shape = shape_of(args.text("--hide-shape", "ellipse"));
    copies.hiding.size = args.number("--hide-size", default_region_size, min_hide_size, max_hide_size);
    copies.hiding.strength =
        args.number("--hide-strength", default_hiding_strength, min_hide_strength, max_hide_strength);
    // Without --fill the colour that the request was constructed with stays.
    if (args.has("--fill"))
        copies.hiding.fill = colour_of(args.text("--fill"));
    copies.hide_all = args.has("--hide-all");
    copies.crop_dir = args.text("--crop");
    copies.crop.margin = args.number("--crop-margin", 0.0, 0.0, max_crop_margin);
    copies.crop.square = args.has("--crop-square");
    // The default 0 lies outside the accepted 1 to 100, so it can be told apart from a quality the
    // user gave. The cast loses nothing in that range.
    copies.quality = static_cast<int>(args.whole_number("--quality", 0, min_quality, max_quality));
    copies.keep_metadata = args.has("--keep-metadata");
    // The checks from here on ask whether an option was given, not what it holds, since a value
    // equal to its default looks like an absent one: `--crop-margin 0` without --crop is still
    // refused. They must follow the assignments of both folders. These first two options apply to
    // hidden copies and crops alike.
    for (const char* needs_copies : {"--quality", "--keep-metadata"})
        if (args.has(needs_copies) && !copies.any())
            throw usage_error(std::string(needs_copies) + " needs --blur, --pixelate, --cover or --crop");
    // Crops do not satisfy these: `--crop DIR --hide-all` is refused, because nothing would be
    // hidden.
    for (const char* needs_hiding :
         {"--hide-shape", "--hide-size", "--hide-strength", "--fill", "--hide-all"})
        if (args.has(needs_hiding) && copies.hidden_dir.empty())
            throw usage_error(std::string(needs_hiding) + " needs --blur, --pixelate or --cover");
    for (const char* needs_crops : {"--crop-margin", "--crop-square"})
        if (args.has(needs_crops) && copies.crop_dir.empty())
            throw usage_error(std::string(needs_crops) + " needs --crop");
    return copies;
}

// Each row holds a name, whether a value follows, and for a short form the long option it stands
// for. The code here asks for long names only, so a short form needs that third entry to have an
// effect. Since unique beginnings are accepted, a new name can make a shortened one ambiguous:
// --rec works while --recursive is the sole option starting so. Like hiding_options, the table is
// built during static initialisation, so parsing must not be called from another file's static
// initialiser.
const std::vector<option_spec> option_specs = {
    {"--small", false, ""},       {"--no-small", false, ""},  {"--very-small", false, ""},
    {"--models", true, ""},       {"--jobs", true, ""},       {"-j", true, "--jobs"},
    {"--min-size", true, ""},     {"--recursive", false, ""}, {"-r", false, "--recursive"},
    {"--xml", true, ""},          {"--draw", true, ""},       {"--json", false, ""},
    {"--count", false, ""},       {"--query", false, ""},     {"--max-memory", true, ""},
    {"--help", false, ""},        {"-h", false, "--help"},    {"--min-confidence", true, ""},
    {"--journal", true, ""},      {"--max-pixels", true, ""}, {"--blur", true, ""},
    {"--pixelate", true, ""},     {"--cover", true, ""},      {"--crop", true, ""},
    {"--hide-shape", true, ""},   {"--hide-size", true, ""},  {"--hide-strength", true, ""},
    {"--fill", true, ""},         {"--hide-all", false, ""},  {"--crop-margin", true, ""},
    {"--crop-square", false, ""}, {"--quality", true, ""},    {"--keep-metadata", false, ""}};
} // namespace

detect_options parse_detect_options(int argc, char** argv)
{
    const parsed_arguments args = parse_arguments(argc, argv, option_specs);
    detect_options options;
    // Settled before any value is read or a PATH required, so `--help --jobs 0` still asks for
    // help. The other fields then keep their defaults and mean nothing.
    options.help = args.has("--help");
    if (options.help)
        return options;
    options.paths = args.positionals;
    // --small is never looked up: it restates the default, and that is how --no-small wins when
    // both are given.
    options.find_small = !args.has("--no-small");
    options.find_very_small = args.has("--very-small");
    options.models_dir = args.text("--models");
    // 0 is the default but not an accepted value, so it reaches the caller only when --jobs is
    // absent.
    options.jobs = static_cast<unsigned>(args.whole_number("--jobs", 0, 1, max_jobs));
    options.min_size = args.whole_number("--min-size", 0, 0, max_min_size_px);
    options.min_confidence = args.number("--min-confidence", 0.0, 0.0, max_min_confidence);
    options.recursive = args.has("--recursive");
    options.xml_file = args.text("--xml");
    options.draw_dir = args.text("--draw");
    options.copies = copies_of(args);
    options.journal_file = args.text("--journal");
    options.format = args.has("--json") ? line_format::json : line_format::tsv;
    options.count_only = args.has("--count");
    options.query = args.has("--query");
    // An absent option gives 0, which stays 0 after the multiplication and keeps its meaning of a
    // limit chosen from the machine; `--max-memory 512` gives 536,870,912 bytes. The cast comes
    // first so that the product is computed in 64 unsigned bits.
    options.max_memory_bytes =
        static_cast<std::uint64_t>(args.whole_number("--max-memory", 0, 1, max_memory_megabytes)) *
        bytes_per_megabyte;
    // The default goes to megapixels and back, so default_max_pixels must be a whole number of
    // millions to come out unchanged; a remainder would be lost in the division.
    options.max_pixels =
        static_cast<std::uint64_t>(args.whole_number(
            "--max-pixels", long(default_max_pixels / pixels_per_megapixel), 1, max_megapixels)) *
        pixels_per_megapixel;

    if (options.paths.empty())
        throw usage_error("no photograph or folder given");
    // Only the two options that shape standard output clash with --query; files such as those of
    // --xml or --draw may still be asked for. --json and --count together are accepted.
    if (options.query && (options.count_only || options.format == line_format::json))
        throw usage_error("--query prints nothing; it cannot be combined with --count or --json");
    return options;
}

std::string detect_usage()
{
    // A raw string, so \t and \n in it are printed as written, and a closing parenthesis directly
    // followed by a double quote would end it early. Defaults and ranges such as 1.7, 0.15, 200
    // and 1 to 100 are typed out here, not taken from the constants, and must be changed along
    // with them.
    return R"(usage: facefind detect [options] [--] PATH...
Finds faces in photographs with the same search as the face finder window.
PATH is a photograph or a folder. JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF and TIFF
files are recognised by their content (of an animation, the first frame is
searched, with a note); other files in a folder are skipped with a note.
A PATH that starts with '-' goes after '--', which ends the options
(facefind detect -- -x.jpg). An option's value follows it or an '=' (--jobs 2,
--jobs=2); short options group (-rj4); a long option may be shortened to any
unique beginning of its name (--rec).

Search:
  --small, --no-small    also search the photograph enlarged twice, or not
                         (default: on, as in the window)
  --very-small           also search it enlarged four times (about 16 times the
                         photograph's pixels in memory, and much slower)
  --models DIR           folder of the detector files faces_large.dat,
                         faces_left.dat, faces_right.dat, faces_small.dat,
                         faces_left_small.dat (default: those installed with
                         the program, or next to it in a build folder)
  --min-size PX          report only faces at least PX pixels wide and high
  --min-confidence X     report only faces whose confidence is at least X (the
                         "confidence" of --json; 0, the default, keeps every
                         face the search finds)
  -r, --recursive        search sub-folders too

Output (standard output, one line per face):
  path<TAB>left<TAB>top<TAB>width<TAB>height
                         a tab, newline, carriage return or backslash in the
                         path is written \t, \n, \r or \\
  --json                 one JSON object per line instead: path, left, top,
                         width, height, confidence (the detector's score above
                         its threshold) and detector (the detector file, or
                         "frontal" for dlib's built-in one, and the scale it
                         found the face at: x1, x2 or x4)
  --count                one line per photograph: path<TAB>number of faces
  --query                print nothing; the exit status says whether any face
                         was found (see below)
  --xml FILE             also write one dlib XML dataset for the whole run (one
                         image element per photograph; relative paths are made
                         relative to the folder of FILE, as dlib's dataset
                         tools read them)
  --draw DIR             write a copy of each photograph with red boxes into DIR
                         (as PNG for a PNG, else as JPEG named .jpg)

Copies for sharing (upright as shown, no orientation tag; JPEG at the
original's quality, PNG or WebP as the photograph's name says, else PNG named
.png; only the size and colour profile kept; never over the photograph):
  --blur DIR             write a copy of each photograph into DIR with every
                         face reported blurred
  --pixelate DIR         ... with every face reported pixelated
  --cover DIR            ... with every face reported covered with --fill
  --hide-shape SHAPE     ellipse (default) or box
  --hide-size X          the hidden region's width and height as multiples of
                         the face box's (default 1.7, which takes in the hair,
                         ears and chin), raised 0.15 box heights
  --hide-strength F      the blur's radius or the blocks' side as a fraction of
                         the face box's width (default 0.15)
  --fill #RRGGBB         the colour of --cover (default #000000)
  --hide-all             also hide the faces --min-size and --min-confidence
                         leave out of the output
  --crop DIR             write each face reported into DIR as its own picture,
                         NAME.face1.jpg, NAME.face2.jpg, ... in the order of the
                         lines
  --crop-margin F        add F times the box's width and height on every side
                         (default 0)
  --crop-square          make each crop square (the shorter side grown)
  --quality N            JPEG and WebP quality of the copies, 1 to 100 (default:
                         the original's, estimated; 90 when unknown)
  --keep-metadata        keep the EXIF and XMP of the photograph in the copies
                         (GPS and camera included), never their thumbnails and
                         previews

Running:
  -j, --jobs N           photographs searched side by side (default: one per
                         processor core; each search uses 4 threads)
  --journal FILE         record every photograph done in FILE as the run goes;
                         run the same command again with the same FILE to
                         resume: photographs recorded there and unchanged since
                         are not searched again, their results are written in
                         their places, so the output is that of a run never
                         stopped (FILE must come from a run with the same
                         search flags and detector files)
  --max-memory MB        memory the searches may hold together (default: three
                         quarters of the memory available at start); a
                         photograph whose search needs more is refused
  --max-pixels MP        the most megapixels a photograph may decode to (default:
                         200, which admits every camera's photographs); one
                         with more is refused before it is decoded
  -h, --help             this text

Results come out in the order of the photographs, whatever --jobs is: the
PATHs in the order given, a folder's entries in byte order of their names, a
sub-folder's in the place of its name. Folders are read as the search goes, so
the first results come at once. Errors name the photograph and the reason on
standard error; the run goes on. A progress bar is shown on standard error when
it is a terminal. Ctrl-C stops after the photographs being searched (a second
Ctrl-C stops at once); the XML file and the journal then hold the photographs
done.

Exit status:
  0   every photograph was searched
  1   some photographs could not be searched (each is named on standard error)
  2   bad usage, or the detector files are missing or unreadable
  130 stopped by Ctrl-C
With --query: 0 when a face was found (even if some photographs failed),
1 when none was found and every photograph was searched, 2 when none was
found and something failed.
)";
}
} // namespace facefinder
