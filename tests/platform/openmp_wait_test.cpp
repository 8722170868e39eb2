/*
 * Runs default_openmp_wait() over pairs of wait policy and spin count, with a null pointer for an
 * unset variable, and checks that a setting comes back only when both are unset.
 */
#include "platform/openmp_wait.h"

#include <gtest/gtest.h>

#include <string>

using namespace facefinder;

namespace
{
struct wait_case
{
    const char* wait_policy;
    const char* spin_count;
    // True only in the row where both are null; an empty string counts as set.
    bool engine_wait_set;
};

// A user's variable stands whatever it says, even empty: the runtime reads it as the user wrote it.
const wait_case wait_cases[] = {
    {nullptr, nullptr, true},   {"passive", nullptr, false}, {"ACTIVE", nullptr, false},
    {nullptr, "300000", false}, {"", nullptr, false},        {nullptr, "", false},
    {"active", "1000", false},
};

TEST(openmp_wait, is_set_only_when_the_user_chose_no_wait)
{
    for (const wait_case& c : wait_cases)
    {
        const auto setting = default_openmp_wait(c.wait_policy, c.spin_count);
        SCOPED_TRACE(std::string(c.wait_policy ? c.wait_policy : "(unset)") + " / " +
                     (c.spin_count ? c.spin_count : "(unset)"));
        // Asserted before the setting is opened below; a wrong row ends the test.
        ASSERT_EQ(setting.has_value(), c.engine_wait_set);
        if (setting)
        {
            EXPECT_EQ(setting->name, "GOMP_SPINCOUNT");
            EXPECT_EQ(setting->value, std::to_string(openmp_barrier_spins));
        }
    }
}
} // namespace
