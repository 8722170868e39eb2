/*
 * Checks the file dialog's name handling as tables of inputs and expected results: matching names
 * against filter patterns, turning typed text into a path, finding a parent folder and ordering a
 * listing. The tables use made-up names, and the tests create no files.
 */
#include "gui/file_names.h"

#include <gtest/gtest.h>

using namespace facefinder;

TEST(file_names, filters_match_like_the_dialog_shows_them)
{
    const std::string image = "*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.webp;";
    struct case_t
    {
        const char* name;
        const char* patterns;
        bool expected;
    };
    // A pattern has to cover the whole name: photo.jpegs fails although *.jpeg matches its
    // beginning. `?` takes exactly one character, so ab.c fails against ?.c. An empty pattern list
    // matches nothing.
    const case_t cases[] = {
        {"2008_002470.jpg", image.c_str(), true},
        {"HOLIDAY.PNG", image.c_str(), true},
        {"photo.Jpg", image.c_str(), true}, // as cameras and other systems write them
        {"PHOTO.JPEG", image.c_str(), true},
        {"scan.Bmp", image.c_str(), true},
        {"anim.GIF", image.c_str(), true},
        {"phone.webp", image.c_str(), true},
        {"photo.jpe", image.c_str(), false},
        {"photo.jpegs", image.c_str(), false},
        {"notes.txt", image.c_str(), false},
        {"jpg", image.c_str(), false},
        {"a.jpg.txt", image.c_str(), false},
        {"faces.xml", "*.xml;", true},
        {"FACES.XML", "*.xml;", true},
        {"notes.txt", "*.*", true},
        {"README", "*.*", true}, // "All" shows names without a dot too
        {"a.c", "?.c", true},
        {"A.C", "?.c", true},
        {"ab.c", "?.c", false},
        {"x", "", false},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(matches_patterns(c.name, c.patterns), c.expected) << c.name << " against " << c.patterns;
}

TEST(file_names, typed_names_resolve_against_the_folder_shown)
{
    struct case_t
    {
        const char* folder;
        const char* typed;
        const char* expected;
    };
    // An absolute name replaces the folder, while a relative one is joined to it and its dots are
    // resolved: /home/u with ../v/d.jpg gives /home/v/d.jpg. Going up from the root stays there,
    // and a trailing slash is dropped.
    const case_t cases[] = {
        {"/home/u", "a.jpg", "/home/u/a.jpg"},
        {"/home/u", "/tmp/b.png", "/tmp/b.png"},
        {"/home/u", "pics/c.jpg", "/home/u/pics/c.jpg"},
        {"/home/u", "../v/d.jpg", "/home/v/d.jpg"},
        {"/home/u", "./e.jpg", "/home/u/e.jpg"},
        {"/home/u", "..", "/home"},
        {"/", "..", "/"},
        {"/home/u", "pics/", "/home/u/pics"},
        {"/home/u", "100% & more.jpg", "/home/u/100% & more.jpg"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(resolve_typed_name(c.folder, c.typed), c.expected) << c.folder << " + " << c.typed;

    EXPECT_EQ(parent_folder("/home/u/a.jpg"), "/home/u");
    EXPECT_EQ(parent_folder("/a.jpg"), "/");
    EXPECT_EQ(parent_folder("/"), "/");
}

TEST(file_names, listing_order_ignores_case)
{
    // Plain byte order would put B (66) before a (97) and fail here.
    EXPECT_TRUE(name_before("apple.jpg", "Banana.jpg"));
    EXPECT_TRUE(name_before("Apple.jpg", "banana.jpg"));
    EXPECT_FALSE(name_before("b.jpg", "A.jpg"));
    EXPECT_TRUE(name_before("a", "a.jpg"));
}
