/*
 * Table-driven check that local_paths turns the URI list of a drop into the paths of files on this
 * machine, leaving out the lines that give none.
 */
#include "gui/uri_list.h"

#include <gtest/gtest.h>

using namespace facefinder;

TEST(uri_list, local_paths_of_dropped_files)
{
    struct case_t
    {
        const char* what;
        std::string list;
        // Compared whole, so order and count matter: a line left out must not leave an empty entry
        // behind.
        std::vector<std::string> paths;
    };
    // Escapes decode once, left to right: in "summer%20100%25.jpg", %20 gives a space, "100"
    // stays, and %25 gives the final percent sign.
    const case_t cases[] = {
        {"one file, CR LF", "file:///home/u/a.jpg\r\n", {"/home/u/a.jpg"}},
        {"several, the last line unended",
         "file:///a.jpg\r\nfile:///photos/\r\nfile:///b.png",
         {"/a.jpg", "/photos/", "/b.png"}},
        {"bare LF", "file:///a.jpg\nfile:///b.jpg\n", {"/a.jpg", "/b.jpg"}},
        {"percent-decoded, UTF-8 bytes as they are",
         "file:///p/summer%20100%25.jpg\r\nfile:///p/%C3%A9t%C3%A9.jpg",
         {"/p/summer 100%.jpg", "/p/\xc3\xa9t\xc3\xa9.jpg"}},
        {"upper- and lower-case escapes and scheme", "FILE:///p/a%2fb%2Fc.jpg", {"/p/a/b/c.jpg"}},
        {"comments and empty lines", "# from a file manager\r\n\r\nfile:///a.jpg\r\n", {"/a.jpg"}},
        {"this machine named, or localhost",
         "file://localhost/a.jpg\r\nfile://box/b.jpg\r\n",
         {"/a.jpg", "/b.jpg"}},
        {"another machine's files are not here", "file://elsewhere/a.jpg\r\n", {}},
        {"other schemes", "http://example.org/a.jpg\r\nsmb://box/a.jpg\r\n", {}},
        {"malformed escapes left out",
         "file:///a%2.jpg\r\nfile:///b%zz.jpg\r\nfile:///c%4\r\nfile:///d.jpg",
         {"/d.jpg"}},
        {"no path", "file://\r\nfile://host", {}},
        {"nothing", "", {}},
    };
    // Passing "box" as the host name keeps the results independent of the machine running the
    // test.
    for (const case_t& c : cases)
        EXPECT_EQ(local_paths(c.list, "box"), c.paths) << c.what;
}
