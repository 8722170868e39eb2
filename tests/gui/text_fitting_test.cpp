#include "gui/text_fitting.h"

#include <gtest/gtest.h>

using namespace facefinder;

namespace
{
// Every character 7 pixels wide, as a fixed-width font would draw it.
unsigned long seven_per_character(const std::string& text)
{
    return 7 * text.size();
}

TEST(wrap_text, breaks_at_spaces_and_within_a_word_only_where_it_must)
{
    struct wrap_case
    {
        std::string text;
        unsigned long characters; // the width, in characters
        std::vector<std::string> lines;
    };
    // A line may fill the width exactly, as the 11 characters of the second case do. The space at
    // a break is dropped, but a split inside a word loses nothing. Empty text still gives one
    // line.
    const std::vector<wrap_case> cases = {
        {"", 10, {""}},
        {"fits in one", 11, {"fits in one"}},
        {"faces.xml does not exist. Create the file?",
         20,
         {"faces.xml does not", "exist. Create the", "file?"}},
        {"/a/very/long/folder/name.xml does not exist.",
         12,
         {"/a/very/long", "/folder/name", ".xml does", "not exist."}},
    };
    for (const wrap_case& c : cases)
    {
        const std::vector<std::string> lines = wrap_text(c.text, 7 * c.characters, seven_per_character);
        EXPECT_EQ(lines, c.lines) << c.text;
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), c.characters) << c.text;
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
    // At 40 characters, 21 from the start, 3 dots and the 16 of the cause fill the room. At 15,
    // two thirds is 10, so the cause keeps its last 10, leaving 2 for the start.
    const std::vector<shorten_case> cases = {
        {"Faces found: 3", 20, "Faces found: 3"},
        {refusal, 40, "Not loaded: /home/me/...: truncated JPEG"},
        // A cause too long for two thirds of the room: its end is kept.
        {refusal, 15, "No...cated JPEG"},
    };
    for (const shorten_case& c : cases)
    {
        const std::string shown = shorten_middle(c.text, 7 * c.characters, seven_per_character);
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_LE(shown.size(), c.characters) << c.text;
    }
}
} // namespace
