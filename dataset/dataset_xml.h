#pragma once
// The XML dataset text in dlib's image-dataset layout (what imglab and load_image_dataset read).
// Pure text: no file is touched here.
//
// THREAD SAFETY: a plain function over values.

#include <dlib/geometry/rectangle.h>

#include <string>
#include <vector>

namespace facefinder
{
struct dataset_image
{
    std::string file;                   // path as the user gave it
    std::vector<dlib::rectangle> boxes; // in the image's own pixel coordinates
    std::vector<bool> ignore = {};      // boxes[i] is to be ignored when ignore[i]; none past its end
};

// The whole file, lines ending in '\n':
//   <?xml version = '1.0' encoding = 'ISO-8859-1'?>
//   <?xml-stylesheet type = 'text/xsl' href = 'image_metadata_stylesheet.xsl'?>
//   <dataset> <name>Tarvil face finder dataset</name> <comment>Created by Tarvil face finder</comment>
//   <images>, then per image: <image file='PATH'>, one
//   <box top='T' left='L' width='W' height='H'/> per box (W, H = 0 for an empty rectangle; a box
//   to ignore ends in ignore='1'/>, as dlib's writer puts it),
//   </image>; then </images> and </dataset>, each on a line of its own.
//   ensures: PATH is the file name as given, byte for byte, as dlib's own writer puts it, except
//            ' < > as &apos; &lt; &gt; (dlib's reader cannot take them raw). dlib's reader gets
//            every other path back as written; a path holding & makes the file not well-formed
//            for a strict XML parser.
std::string dataset_xml(const std::vector<dataset_image>& images);

// The pieces of that text, for a writer that writes it as it goes:
//   dataset_xml(images) == dataset_xml_head() + dataset_image_xml(images[0]) + ... + dataset_xml_tail()
std::string dataset_xml_head();
std::string dataset_image_xml(const dataset_image& image); // <image ...> to </image>
std::string dataset_xml_tail();                            // </images> and </dataset>
} // namespace facefinder
