#include "gui/shown_text.h"

#include <gtest/gtest.h>

using namespace facefinder;

TEST(shown_text, names_that_are_not_utf8_show_their_stray_bytes_and_read_back_whole)
{
    struct case_t
    {
        std::string bytes;
        std::string shown;
    };
    const case_t cases[] = {
        {"2008_002470.jpg", "2008_002470.jpg"},
        {"Zo\xC3\xAB \xE2\x80\x93 \xC3\xA9t\xC3\xA9.jpg", "Zo\xC3\xAB \xE2\x80\x93 \xC3\xA9t\xC3\xA9.jpg"},
        {"\xF0\x9F\x98\x80.png", "\xF0\x9F\x98\x80.png"}, // beyond the 16-bit plane
        {"Caf\xE9.jpg", "Caf\\xE9.jpg"},                  // Latin-1, as older systems wrote
        {"\xC3", "\\xC3"},                                // cut short
        {"\xC3\xA9\xA9", "\xC3\xA9\\xA9"},                // a continuation byte alone
        {"\xC0\xAF", "\\xC0\\xAF"},                       // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},              // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},     // beyond U+10FFFF
        {"a\\xE9.jpg", "a\\x5CxE9.jpg"},                  // a name that reads as an escape
        {"a\\b\\xe9\\x4", "a\\b\\xe9\\x4"},               // backslashes that do not
        {std::string("nul\0.jpg", 8), std::string("nul\0.jpg", 8)},
    };
    for (const case_t& c : cases)
    {
        EXPECT_EQ(shown_text(c.bytes), c.shown) << c.bytes;
        EXPECT_EQ(shown_bytes(shown_text(c.bytes)), c.bytes) << c.bytes;
        EXPECT_EQ(to_utf8(to_utf32(c.shown)), c.shown) << c.bytes; // what is shown is valid UTF-8
    }
    // Typed escapes give the bytes the keyboard cannot.
    EXPECT_EQ(shown_bytes("Caf\\xE9.jpg"), "Caf\xE9.jpg");
    EXPECT_EQ(shown_bytes("Caf\\xe9.jpg"), "Caf\\xe9.jpg");
}

TEST(shown_text, utf8_and_utf32_convert_character_for_character)
{
    const dlib::ustring zoe = {'Z', 'o', 0xEB, ' ', 0x2013, ' ', 0x1F600};
    EXPECT_EQ(to_utf32("Zo\xC3\xAB \xE2\x80\x93 \xF0\x9F\x98\x80"), zoe);
    EXPECT_EQ(to_utf8(zoe), "Zo\xC3\xAB \xE2\x80\x93 \xF0\x9F\x98\x80");
    EXPECT_EQ(to_utf32("a\xE9z"), (dlib::ustring{'a', 0xFFFD, 'z'}));
    EXPECT_EQ(to_utf8(dlib::ustring{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");

    const std::string text = "a\xC3\xA9\xE2\x80\x93\xE9";
    EXPECT_EQ(next_character(text, 0), 1u);
    EXPECT_EQ(next_character(text, 1), 3u);
    EXPECT_EQ(next_character(text, 3), 6u);
    EXPECT_EQ(next_character(text, 6), 7u);
}
