/*
 * Builds the bytes of detector files in memory, reads them back and looks at the outcome. Sound
 * input is judged by serializing the detector that was read and comparing bytes; damaged input by
 * the text of the detector_file_error it raises. One helper keeps a real scanner and replaces what
 * follows it, another writes the scanner itself from plain numbers. A file that cannot be opened
 * has to raise dlib's own serialization_error instead.
 */
#include "engine/detector_bank.h"
#include "engine/detector_file.h"
#include "tests/fixtures/detector_files.h"

#include <dlib/image_processing/shape_predictor.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

using namespace facefinder;

namespace
{
// Serialized bytes serve as equality: two detectors count as the same when dlib writes the same
// string for both, which takes in scanner settings and overlap tester as well as weights.
std::string bytes_of(const detector& d)
{
    std::ostringstream out;
    dlib::serialize(d, out);
    return out.str();
}

// A detector file as dlib writes one, with the parts after the scanner chosen by the caller.
std::string detector_with(const detector& model, const std::function<void(std::ostream&)>& after_scanner,
                          int version = 2)
{
    std::ostringstream out;
    dlib::serialize(version, out);
    dlib::serialize(model.get_scanner(), out);
    after_scanner(out);
    return out.str();
}

// The scanner's configuration written field by field, so that any field can be made hostile.
struct scanner_fields
{
    std::size_t cached_capacity = 0, cached_levels = 0;
    // The fields are independent of each other: changing cell_size or width leaves dimensions at
    // 10 * 10 * 31 = 3100, so a case differs from the defaults in just the fields it sets.
    unsigned long cell_size = 8, padding = 1, width = 80, height = 80, levels = 1000, min_width = 40,
                  min_height = 40;
    double nuclear_norm = 0;
    long dimensions = 10 * 10 * 31;
};

std::string detector_with_scanner(const scanner_fields& f)
{
    std::ostringstream out;
    // Two versions in a row: 2 opens the detector, as in detector_with, and 1 opens the scanner
    // inside it. Nothing is written after the scanner, so a case gets its expected reason only if
    // the scanner's fields are checked before more is read.
    dlib::serialize(2, out);
    dlib::serialize(1, out);
    dlib::serialize(f.cached_capacity, out);
    dlib::serialize(f.cached_levels, out);
    // The order of this list is the order in the file; a swap would put a value into another
    // field.
    for (unsigned long v : {f.cell_size, f.padding, f.width, f.height, f.levels, f.min_width, f.min_height})
        dlib::serialize(v, out);
    dlib::serialize(f.nuclear_norm, out);
    dlib::serialize(f.dimensions, out);
    return out.str();
}
} // namespace

TEST(detector_file, a_sound_file_reads_as_dlib_reads_it)
{
    for (const detector& d : std::vector<detector>{builtin_frontal_detector(), frontal_part(2)})
    {
        // Write, read and write again: equal strings mean that reading lost and changed nothing.
        const std::string bytes = bytes_of(d);
        EXPECT_EQ(bytes_of(detector_from_bytes(bytes, "f.dat")), bytes);
    }
    temp_folder folder;
    write_detector_file(folder.path(), "faces_large.dat", frontal_part(1));
    EXPECT_EQ(bytes_of(read_detector_file(folder.file("faces_large.dat"))), bytes_of(frontal_part(1)));
}

TEST(detector_file, hostile_files_are_named_and_refused_before_anything_large_is_made)
{
    const detector model = frontal_part(0);
    const std::string sound = bytes_of(model);
    const long dimensions = static_cast<long>(model.get_scanner().get_num_dimensions());
    std::string random(4000, '\0');
    // The fixed seed gives the same 4000 bytes on each run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (char& c : random)
        c = static_cast<char>(generator());
    std::ostringstream shape_predictor;
    dlib::serialize(dlib::shape_predictor(), shape_predictor);
    const auto overlap = [](std::ostream& out) { dlib::serialize(dlib::test_box_overlap(), out); };
    // Writes one filter of the claimed length but only a single value. A filter needs one weight
    // per dimension plus the threshold, so claiming `dimensions` is one short and fails the size
    // check, while `dimensions + 1` passes it and then runs out of data. Claiming 2^40 rows of
    // 8-byte doubles gives the 8 TB.
    const auto weights_claiming = [&](long rows)
    {
        return [=](std::ostream& out)
        {
            dlib::serialize(dlib::test_box_overlap(), out);
            dlib::serialize(1ul, out);
            dlib::serialize(-rows, out); // dlib's matrix format: negated sizes
            dlib::serialize(-1l, out);
            dlib::serialize(1.0, out);
        };
    };
    scanner_fields zero_cell, cached_levels, wide_window;
    zero_cell.cell_size = 0; // dlib would divide by it
    cached_levels.cached_capacity = cached_levels.cached_levels = 1ul << 40;
    wide_window.width = 1ul << 30;

    struct case_t
    {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const case_t cases[] = {
        {"empty", "", "it is empty"},
        {"cut short", sound.substr(0, sound.size() / 2), "it is cut short or damaged"},
        {"random bytes", random, ""},
        {"another dlib type", shape_predictor.str(), ""},
        {"an unknown version", detector_with(model, overlap, 3), "of an unknown version"},
        {"a billion filters",
         detector_with(model,
                       [&](std::ostream& out)
                       {
                           overlap(out);
                           dlib::serialize(1ul << 30, out);
                       }),
         "its number of filters is out of range"},
        {"a filter claiming 8 TB", detector_with(model, weights_claiming(1l << 40)),
         "a filter does not fit its detection window"},
        {"a filter one weight short", detector_with(model, weights_claiming(dimensions)),
         "a filter does not fit its detection window"},
        {"a filter with all its weights claimed but absent",
         detector_with(model, weights_claiming(dimensions + 1)), "it is cut short or damaged"},
        {"a zero cell size", detector_with_scanner(zero_cell), "its cell size is out of range"},
        {"a cache claiming 2^40 levels", detector_with_scanner(cached_levels),
         "its scanner carries image data"},
        {"a window a billion pixels wide", detector_with_scanner(wide_window),
         "its detection window is out of range"},
    };
    for (const case_t& c : cases)
    {
        // Only detector_file_error is caught. Any other exception, such as one from dlib or a
        // failed allocation, leaves the loop and fails the test.
        try
        {
            detector_from_bytes(c.bytes, "faces_small.dat");
            ADD_FAILURE() << c.what << ": read as a detector";
        }
        catch (const detector_file_error& e)
        {
            const std::string message = e.what();
            // rfind from position 0 can match only at the start, so the message has to begin with
            // the name passed in.
            EXPECT_EQ(message.rfind("faces_small.dat is not a face detector file: ", 0), 0u)
                << c.what << ": " << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
        }
    }
}

TEST(detector_file, a_missing_file_in_dlibs_words)
{
    temp_folder folder;
    // The folder is fresh, so the file is absent rather than damaged, and the two must stay
    // distinct error types.
    try
    {
        read_detector_file(folder.file("faces_large.dat"));
        ADD_FAILURE() << "a missing file was read";
    }
    catch (const detector_file_error&)
    {
        ADD_FAILURE() << "a missing file is not a damaged one";
    }
    catch (const dlib::serialization_error& e)
    {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to open " + folder.file("faces_large.dat") + " for reading.");
    }
}
