#include "dataset/dataset_xml.h"

#include <cstdio>

namespace facefinder
{
namespace
{
// dlib's own writer puts the path in the attribute as it is, and dlib's reader (imglab,
// load_image_dataset) takes attribute values literally, entities included: a path written with
// &amp; would name another file for it. So the path goes in as it is, except where dlib's reader
// would stop: the quote closing the attribute, and < and >, which end its tag (a raw one makes it
// give up on the whole file). Those are written as entities: a strict XML parser reads them
// right, and dlib still reads every other photograph of the file.
std::string attribute_text(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (char ch : path)
    {
        switch (ch)
        {
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

std::string box_line(const dlib::rectangle& r, bool ignore)
{
    const bool empty = r.left() > r.right() || r.top() > r.bottom();
    const long width = empty ? 0 : r.right() - r.left() + 1;
    const long height = empty ? 0 : r.bottom() - r.top() + 1;
    char line[160];
    std::snprintf(line, sizeof line, "<box top='%ld' left='%ld' width='%ld' height='%ld'%s/>\n", r.top(),
                  r.left(), width, height, ignore ? " ignore='1'" : "");
    return line;
}
} // namespace

std::string dataset_xml_head()
{
    return "<?xml version = '1.0' encoding = 'ISO-8859-1'?>\n"
           "<?xml-stylesheet type = 'text/xsl' href = 'image_metadata_stylesheet.xsl'?>\n"
           "<dataset>\n"
           "<name>Tarvil face finder dataset</name>\n"
           "<comment>Created by Tarvil face finder</comment>\n"
           "<images>\n";
}

std::string dataset_image_xml(const dataset_image& image)
{
    std::string text = "<image file='" + attribute_text(image.file) + "'>\n";
    for (std::size_t i = 0; i < image.boxes.size(); ++i)
        text += box_line(image.boxes[i], i < image.ignore.size() && image.ignore[i]);
    return text + "</image>\n";
}

std::string dataset_xml_tail()
{
    return "</images>\n</dataset>\n";
}

std::string dataset_xml(const std::vector<dataset_image>& images)
{
    std::string text = dataset_xml_head();
    for (const dataset_image& image : images)
        text += dataset_image_xml(image);
    return text + dataset_xml_tail();
}
} // namespace facefinder
