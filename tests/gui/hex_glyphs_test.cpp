/*
 * Checks looking up characters in a hex font file. Each test writes or names a file, opens it with
 * a limit of 11 rows above the baseline and asks for glyphs by character. Found glyphs are
 * compared as sets of points, so the order of the points does not matter. A malformed line, a
 * missing file and a file replaced after opening must each give a null pointer.
 */
#include "gui/hex_glyphs.h"
#include "tests/fixtures/detector_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace facefinder;

namespace
{
using points = std::set<std::pair<int, int>>; // (x, y from the baseline)

points points_of(const dlib::letter& glyph)
{
    points all;
    for (unsigned short i = 0; i < glyph.num_of_points(); ++i)
        all.emplace(glyph[i].x, glyph[i].y);
    return all;
}

constexpr long rows_above = 11;
} // namespace

TEST(hex_glyphs, a_glyph_is_its_set_bits_on_the_baseline)
{
    const temp_folder folder;
    const std::string path = folder.file("glyphs.hex");
    // A blank glyph; a narrow one (row 4 0x81, row 13 0x18, row 15 0x01, CR LF ended); a wide one
    // inked from its top row, lowered 2 rows to fit 11 above the baseline; lines that name no glyph.
    const std::string wide = "4e00:8000" + std::string(56, '0') + "0001\n";
    std::ofstream(path, std::ios::binary) << "0021:00000000000000000000000000000000\n"
                                             "0391:00000000810000000000000000180001\r\n"
                                          << wide
                                          << "4E01:0011\n"
                                             "4E02:000000000000000000000000000000zz\n"
                                             "zz:00000000000000000000000000000000\n";
    const hex_glyphs glyphs(path, rows_above);
    struct case_t
    {
        dlib::unichar character;
        unsigned short width;
        points expected;
    };
    // Row 13 is the baseline unless that puts ink too high: row 4 of the narrow glyph lands at 4 -
    // 13 = -9. Row 0 of the wide glyph would land at -13, so the glyph moves down 2 rows to -11,
    // and its row 15 ends at 4 instead of 2.
    const case_t cases[] = {
        {0x21, 8, {}},
        {0x391, 8, {{0, -9}, {7, -9}, {3, 0}, {4, 0}, {7, 2}}},
        {0x4E00, 16, {{0, -11}, {15, 4}}},
    };
    for (const case_t& c : cases)
    {
        const dlib::letter* glyph = glyphs.find(c.character);
        ASSERT_NE(glyph, nullptr) << c.character;
        EXPECT_EQ(glyph->width(), c.width) << c.character;
        EXPECT_EQ(points_of(*glyph), c.expected) << c.character;
        EXPECT_EQ(glyphs.find(c.character), glyph) << "built once";
    }
    for (const dlib::unichar absent : {0x4E01u, 0x4E02u, 0x22u, 0x10000u})
        EXPECT_EQ(glyphs.find(absent), nullptr) << absent;
}

TEST(hex_glyphs, no_file_gives_no_glyph)
{
    const hex_glyphs glyphs("/nonexistent/unifont.hex", rows_above);
    EXPECT_EQ(glyphs.find(0x391), nullptr);
}

TEST(hex_glyphs, a_file_replaced_after_it_was_indexed_gives_no_other_glyph)
{
    const temp_folder folder;
    const std::string path = folder.file("glyphs.hex");
    const std::string blank(32, '0');
    std::ofstream(path, std::ios::binary) << "0391:" << blank << "\n0392:" << blank << "\n";
    const hex_glyphs glyphs(path, rows_above);
    ASSERT_NE(glyphs.find(0x391), nullptr);
    // Each line takes 38 bytes, so the place that held 0392 now holds a well-formed line for 0391,
    // and the lookup must notice the different code.
    std::ofstream(path, std::ios::binary)
        << "0390:" << blank << "\n0391:" << blank << "\n"; // as an upgrade may
    EXPECT_EQ(glyphs.find(0x392), nullptr);
}
