#pragma once
// One photograph through the window's own search (the same detector files, scales and engine
// call, so the same boxes in the same order), then the batch tool's extras.

#include "engine/detector_bank.h"
#include "engine/detector_types.h"

#include <dlib/array2d.h>

#include <string>

struct search_request
{
    const detector_bank* bank = nullptr; // shared by every search of the run
    search_scales scales;
    long min_size = 0; // faces narrower or lower than this many pixels are left out
};

struct photo_outcome
{
    bool searched = false; // the search ran to the end; `faces` holds its result
    face_list faces;
    std::string error;          // why the photograph failed, or why its picture could not be drawn
    bool out_of_memory = false; // the error is memory running out, or a search that could not fit
};

// Searches `photo`; when `picture` is not empty, also draws the faces into that file.
//   requires: request.bank built for request.scales, and outliving the call.
//   ensures:  searched and the faces (those at least min_size wide and high, in the engine's
//             order) unless the search failed; error set when the search or the drawing failed,
//             with a message a person can act on (out of memory included). Never throws.
photo_outcome search_photograph(const std::string& photo, const search_request& request,
                                const std::string& picture);

// Searches pixels already in memory as search_photograph searches a file's, without a picture.
//   requires: as search_photograph.
//   ensures:  as search_photograph; `gray` holds the image at the largest scale searched.
photo_outcome search_picture(dlib::array2d<unsigned char>& gray, const search_request& request);
