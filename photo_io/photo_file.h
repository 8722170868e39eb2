#pragma once
// A photograph file taken from the disk with its cost known before it is paid. Only a regular
// file is a photograph: a FIFO, a device or a socket could keep a reader waiting or never end, so
// none is read, and none is opened in a way that can block. A file is read only as far as the
// pixels its header declares can need (most_photo_file_bytes); one far larger is refused with
// its figures before the rest of it is read.
//
// THREAD SAFETY: plain functions; safe from any number of threads.

#include "photo_io/photo_header.h"

#include <cstdint>
#include <string>
#include <vector>

namespace facefinder
{
// The kind of a file that is not a regular file, as a person names it ("a FIFO", "a character
// device", "a block device", "a socket", "a folder", "an unknown kind of file"), from the st_mode
// of stat().
//   requires: !S_ISREG(mode)
const char* file_kind_name(unsigned mode);

// The most bytes a photograph file of `header.format` declaring `header.width` x `header.height`
// pixels (and `header.animated`) can need: its pixels coded as badly as its format allows, and
// room for metadata.
//   requires: header.format != photo_format::none
std::uint64_t most_photo_file_bytes(const photo_header& header);

// The bytes of the photograph file `path` (links followed).
//   ensures: the whole file when it is a regular file no larger than most_photo_file_bytes of
//            the header its first bytes declare.
//   throws:  std::runtime_error "cannot open: REASON" or "cannot read: REASON";
//            photo_error "not a regular file: a FIFO" (and the other kinds of file_kind_name),
//            "too large for its pixels: ..." with the file's size, its pixels and the bound, and
//            "too large to read without its size: ..." for a large file whose first bytes declare
//            no size; not_a_photograph for a large file of none of the formats. The messages do not name the
//            file; the caller knows it.
std::vector<unsigned char> read_photo_file(const std::string& path);

// The format named by the first bytes of the file `path`.
//   ensures: photo_format::none for a short, unreadable or other file and for a file that is
//            not a regular file (which is not opened in a way that could block); never throws.
photo_format sniff_photo_file(const std::string& path);
} // namespace facefinder
