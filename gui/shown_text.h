#pragma once
// Text as the window shows it. The file system gives names as bytes, which are UTF-8 by the
// convention of today's systems but need not be; dlib's widgets draw UTF-32 (dlib::ustring) and
// would convert a std::string by the process's locale (the C locale keeps only ASCII). So the
// window converts UTF-8 itself, and a name that is not valid UTF-8 is shown with each stray byte
// written \xHH; the shown form reads back to the very bytes, so such a file still opens.
//
// THREAD SAFETY: plain functions over values.

#include <dlib/unicode.h>

#include <cstddef>
#include <string>

namespace facefinder
{
// `bytes` as valid UTF-8 for showing: its valid UTF-8 sequences as they are, every other byte as
// "\x" and two upper-case hex digits, and a backslash that would read as such an escape as "\x5C".
//   ensures: shown_bytes(shown_text(bytes)) == bytes; valid UTF-8 without "\xHH" is unchanged.
std::string shown_text(const std::string& bytes);

// The bytes `shown` stands for: every "\xHH" (upper-case hex) as the byte HH, the rest as it is.
// Typed text takes escapes too, so a name can be typed that the keyboard cannot give.
std::string shown_bytes(const std::string& shown);

// UTF-8 to dlib's UTF-32; a byte that is not part of valid UTF-8 becomes U+FFFD.
dlib::ustring to_utf32(const std::string& utf8);

// dlib's UTF-32 to UTF-8; a value that is no character (a surrogate, beyond U+10FFFF) becomes U+FFFD.
std::string to_utf8(const dlib::ustring& text);

// The position of the character after the one that starts at `pos` in the UTF-8 `text` (a stray
// byte counts as one character); text.size() at the end.
//   requires: pos < text.size().
std::size_t next_character(const std::string& text, std::size_t pos);
} // namespace facefinder
