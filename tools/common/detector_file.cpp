/*
 * Restores one detector through dlib's serialization and rewords a failure so that the user sees
 * which file caused it.
 */
#include "tools/common/detector_file.h"

#include <dlib/serialize.h>

#include <stdexcept>

detector read_detector_file(const std::string& file)
{
    detector det;
    try
    {
        dlib::deserialize(file) >> det;
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("cannot read detector " + file + ": " + e.what());
    }
    return det;
}
