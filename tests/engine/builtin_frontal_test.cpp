// The frontal detector the engine embeds must be dlib's own: every weight, every filter the scans
// run (rebuilt from the weights when read), and the scanner's and overlap tester's settings.

#include "engine/detector_bank.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace facefinder;

namespace
{
template <typename Matrix> bool same_bits(const Matrix& a, const Matrix& b)
{
    return a.nr() == b.nr() && a.nc() == b.nc() &&
           (a.size() == 0 || std::memcmp(&a(0, 0), &b(0, 0), sizeof(a(0, 0)) * a.size()) == 0);
}

std::string serialized(const detector& d)
{
    std::ostringstream out;
    dlib::serialize(d, out);
    return out.str();
}
} // namespace

TEST(builtin_frontal_detector, is_dlibs_frontal_detector_bit_for_bit)
{
    const detector expected = dlib::get_frontal_face_detector();
    const detector& actual = builtin_frontal_detector();
    // Scanner settings, overlap tester and weight vectors.
    EXPECT_EQ(serialized(expected), serialized(actual));
    ASSERT_EQ(expected.num_detectors(), actual.num_detectors());
    for (unsigned long sub = 0; sub < expected.num_detectors(); ++sub)
    {
        SCOPED_TRACE("sub-detector " + std::to_string(sub));
        const auto& e = expected.get_processed_w(sub).fb;
        const auto& a = actual.get_processed_w(sub).fb;
        ASSERT_EQ(e.filters.size(), a.filters.size());
        for (unsigned long i = 0; i < e.filters.size(); ++i)
        {
            EXPECT_TRUE(same_bits(e.filters[i], a.filters[i])) << "plane " << i;
            ASSERT_EQ(e.row_filters[i].size(), a.row_filters[i].size()) << "plane " << i;
            for (unsigned long j = 0; j < e.row_filters[i].size(); ++j)
            {
                EXPECT_TRUE(same_bits(e.row_filters[i][j], a.row_filters[i][j])) << "plane " << i;
                EXPECT_TRUE(same_bits(e.col_filters[i][j], a.col_filters[i][j])) << "plane " << i;
            }
        }
    }
    EXPECT_EQ(&actual, &builtin_frontal_detector());
}
