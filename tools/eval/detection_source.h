#pragma once
// What facefind eval scores: one detector file, dlib's built-in frontal detector, or the whole
// search of the program (the detector bank of a folder with the chosen scales). Every photograph is
// read as facefind detect reads it, and the boxes found are given where detect gives them: in the
// pixels as stored, as a dataset's boxes are (dataset_photo.h).

#include "batch/searcher.h"
#include "engine/detector_types.h"
#include "tools/eval/scoring.h"

#include <optional>
#include <string>
#include <vector>

namespace facefinder
{
class detection_source
{
public:
    // One detector run on the upright photograph doubled `upsample` times; boxes are brought back
    // to the photograph's upright view with dlib's pyramid geometry, then to its stored pixels.
    static detection_source single(const detector& det, unsigned upsample, double min_confidence);

    // facefind detect's search (batch/searcher.h: the same admission and search of a photograph
    // file) with the detector files of `model_directory` at `scales`, each face scored by the
    // confidence of the detection it came from.
    //   throws: what detector_bank's constructor throws.
    static detection_source bank(const std::string& model_directory, search_scales scales);

    // The boxes found in the photograph file `path`, in its stored pixels.
    //   throws: std::runtime_error naming the photograph when it cannot be read or searched.
    std::vector<scored_box> find(const std::string& path) const;

private:
    detection_source() = default;
    std::vector<scored_box> find_with_detector(const std::string& path) const;

    mutable detector det; // dlib's scan keeps its working buffers inside the detector
    unsigned upsample = 0;
    double min_confidence = 0;
    std::optional<searcher> search;
};
} // namespace facefinder
