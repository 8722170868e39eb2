#include "gui/text_fitting.h"

#include <gtest/gtest.h>

using namespace facefinder;

namespace
{
// The characters of a UTF-8 text (its bytes that do not continue one).
unsigned long characters(const std::string& text)
{
    unsigned long count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Every character 7 pixels wide, as a fixed-width font would draw it.
unsigned long seven_per_character(const std::string& text)
{
    return 7 * characters(text);
}

TEST(wrap_text, breaks_at_spaces_and_within_a_word_only_where_it_must)
{
    struct wrap_case
    {
        std::string text;
        unsigned long characters; // the width, in characters
        std::vector<std::string> lines;
    };
    const std::vector<wrap_case> cases = {
        {"", 10, {""}},
        {"fits in one", 11, {"fits in one"}},
        {"faces.xml does not exist. Create the file?",
         20,
         {"faces.xml does not", "exist. Create the", "file?"}},
        {"/a/very/long/folder/name.xml does not exist.",
         12,
         {"/a/very/long", "/folder/name", ".xml does", "not exist."}},
        // Broken within a word between characters, never inside one.
        {"/\xC3\xA9t\xC3\xA9/Zo\xC3\xAB\xE2\x80\x93\xC3\xA9t\xC3\xA9.jpg",
         5,
         {"/\xC3\xA9t\xC3\xA9/", "Zo\xC3\xAB\xE2\x80\x93\xC3\xA9", "t\xC3\xA9.jp", "g"}},
    };
    for (const wrap_case& c : cases)
    {
        const std::vector<std::string> lines = wrap_text(c.text, 7 * c.characters, seven_per_character);
        EXPECT_EQ(lines, c.lines) << c.text;
        for (const std::string& line : lines)
            EXPECT_LE(characters(line), c.characters) << c.text;
    }
}

TEST(shorten_middle, keeps_the_start_and_the_cause)
{
    struct shorten_case
    {
        std::string text;
        unsigned long characters;
        std::string shown;
    };
    const std::string refusal = "Not loaded: /home/me/photos/holiday/IMG_0001.jpg: truncated JPEG";
    const std::vector<shorten_case> cases = {
        {"Faces found: 3", 20, "Faces found: 3"},
        {refusal, 40, "Not loaded: /home/me/...: truncated JPEG"},
        // A cause too long for two thirds of the room: its end is kept.
        {refusal, 15, "No...cated JPEG"},
        // Cut between characters, never inside one.
        {"/home/zo\xC3\xAB/\xC3\xA9t\xC3\xA9/no\xC3\xABlles.jpg", 12, "/...lles.jpg"},
        {"Not loaded: /home/zo\xC3\xAB/\xC3\xA9t\xC3\xA9.jpg: not a photograph", 42,
         "Not loaded: /home/zo\xC3\xAB...: not a photograph"},
    };
    for (const shorten_case& c : cases)
    {
        const std::string shown = shorten_middle(c.text, 7 * c.characters, seven_per_character);
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_LE(characters(shown), c.characters) << c.text;
    }
}
} // namespace
