#pragma once
// What the batch search needs to know about a file before decoding it: whether it is a JPEG or
// a PNG (by its content, whatever its name), how large the decoded picture will be, and whether
// a JPEG is complete (libjpeg only warns about a cut-off file and decodes grey into the gap).

#include <cstdint>
#include <stdexcept>
#include <string>

enum class photo_format
{
    none, // neither JPEG nor PNG
    jpeg,
    png
};

struct photo_header
{
    photo_format format = photo_format::none;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bytes_per_pixel = 0; // of the decoder's full-colour buffer (samples x bytes per sample)
};

// A JPEG or PNG whose structure shows it cannot be searched; the message says why.
class photo_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The format named by the file's first bytes.
//   ensures: photo_format::none for a short, unreadable or other file; never throws.
photo_format sniff_photo_format(const std::string& path);

// Reads the header of a JPEG or PNG and, for a JPEG, walks its markers to the end-of-image marker.
//   ensures: format, width, height (> 0) and bytes_per_pixel as the file declares them.
//   throws:  photo_error "not a JPEG or PNG file", "truncated JPEG (the data ends before the
//            end-of-image marker)", "damaged JPEG: ..." or "damaged PNG: ..." for a file that
//            cannot be what it claims; std::runtime_error when the file cannot be opened.
photo_header read_photo_header(const std::string& path);
