#pragma once
// The searches behind the Python module: one detector bank, built once, searched by any number of
// threads; every photograph admitted as `facefind detect` admits it (its header read and its
// search's memory held from the process's budget before anything is decoded), so the module
// finds the same faces and refuses the same photographs with the same words.

#include "engine/detector_bank.h"
#include "python/picture_input.h"
#include "tools/detect/photo_search.h"

#include <string>

class finder
{
public:
    // Reads the detector files `scales` needs from `models_dir`.
    //   throws: setup_error (tools/detect/run_report.h) with facefind detect's message.
    finder(const std::string& models_dir, search_scales scales);

    // The scales this finder can search: x1 always, the others as built.
    search_scales scales() const { return bank.scales(); }

    // Searches the photograph file `path` at `scales`.
    //   requires: `scales` within scales().
    //   ensures:  as search_photograph (without a picture); a photograph refused before decoding
    //             has the refusal as its error (out_of_memory set when it could not fit). Never throws.
    photo_outcome search_file(const std::string& path, search_scales scales) const;

    // Searches pixels in memory at `scales`, admitted by their size as a photograph is.
    //   requires: `scales` within scales(); pixels.rows, pixels.columns > 0.
    //   ensures:  as search_file.
    photo_outcome search_pixels(const pixel_view& pixels, search_scales scales) const;

private:
    search_request request_for(search_scales scales) const;

    detector_bank bank;
};
