/*
 * Builds the text of a dlib image dataset in memory: a fixed head, one image element per entry
 * with its boxes inside, and a fixed tail. File names are escaped because they are free text,
 * while the boxes hold only numbers.
 */
#include "export/dataset_xml.h"

#include <cstdio>

std::string escape_xml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // A single pass, so the ampersands written here are not escaped again.
    for (char ch : text)
    {
        switch (ch)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

namespace
{
std::string box_line(const dlib::rectangle& r)
{
    // Edges are inclusive: left 10 and right 19 give width 10. An empty box gets size 0, as the
    // formula could go negative.
    const bool empty = r.left() > r.right() || r.top() > r.bottom();
    const long width = empty ? 0 : r.right() - r.left() + 1;
    const long height = empty ? 0 : r.bottom() - r.top() + 1;
    char line[160];
    // The fixed text is 41 characters and each number at most 20, so 160 is enough.
    std::snprintf(line, sizeof line, "<box top='%ld' left='%ld' width='%ld' height='%ld'/>\n", r.top(),
                  r.left(), width, height);
    return line;
}
}  // namespace

std::string dataset_xml(const std::vector<dataset_image>& images)
{
    std::string text =
        "<?xml version = '1.0' encoding = 'ISO-8859-1'?>\n"
        "<?xml-stylesheet type = 'text/xsl' href = 'image_metadata_stylesheet.xsl'?>\n"
        "<dataset>\n"
        "<name>Tarvil face finder dataset</name>\n"
        "<comment>Created by Tarvil face finder</comment>\n"
        "<images>\n";
    for (const dataset_image& image : images)
    {
        text += "<image file='" + escape_xml(image.file) + "'>\n";
        for (const dlib::rectangle& box : image.boxes)
            text += box_line(box);
        text += "</image>\n";
    }
    text += "</images>\n</dataset>\n";
    return text;
}
