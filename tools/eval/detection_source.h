#pragma once
// What facefind eval scores: one detector file, dlib's built-in frontal detector, or the whole
// search of the program (the detector bank of a folder with the chosen scales).

#include "engine/detector_bank.h"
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
    // One detector run on the image doubled `upsample` times; boxes are brought back to the
    // image's own coordinates with dlib's pyramid geometry.
    static detection_source single(const detector& det, unsigned upsample, double min_confidence);

    // The program's search with the detector files of `model_directory` at `scales`, each face
    // scored by the confidence of the detection it came from.
    //   throws: what detector_bank's constructor throws.
    static detection_source bank(const std::string& model_directory, search_scales scales);

    // The boxes found in the image file `path`, in its own pixel coordinates.
    //   throws: std::runtime_error naming the image when it cannot be read.
    std::vector<scored_box> find(const std::string& path) const;

private:
    detection_source() = default;

    mutable detector det; // dlib's scan keeps its working buffers inside the detector
    unsigned upsample = 0;
    double min_confidence = 0;
    std::optional<detector_bank> search_bank;
};
} // namespace facefinder
