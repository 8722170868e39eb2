// The terminal's width: as a terminal says it, else COLUMNS, else 80.

#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using namespace facefinder;

namespace
{
// COLUMNS set for the scope of a test (unset for nullptr), put back afterwards.
class columns_variable
{
public:
    explicit columns_variable(const char* value)
    {
        // The old text is copied, since the pointer from getenv() may not outlive the setenv()
        // below.
        if (const char* old = std::getenv("COLUMNS"))
            saved = old, had = true;
        value ? ::setenv("COLUMNS", value, 1) : ::unsetenv("COLUMNS");
    }
    ~columns_variable() { had ? ::setenv("COLUMNS", saved.c_str(), 1) : ::unsetenv("COLUMNS"); }

private:
    std::string saved;
    // Tells a COLUMNS that was empty from one that was unset; saved is empty for both.
    bool had = false;
};

struct columns_case
{
    const char* columns; // COLUMNS, nullptr for unset
    std::size_t expected;
};

TEST(terminal_columns, a_file_takes_columns_from_the_environment_or_80)
{
    // Plain digits above 0 count; a minus sign, a leading blank or trailing letters give 80, as an
    // unset variable does.
    const std::vector<columns_case> cases = {
        {nullptr, 80}, {"132", 132}, {"", 80}, {"0", 80}, {"-5", 80}, {"12x", 80}, {" 100", 80},
    };
    // A temporary file is no terminal, so the width has to come from COLUMNS or the default.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    for (const columns_case& c : cases)
    {
        // Lives for one round, so its destructor puts COLUMNS back before the next case sets it.
        const columns_variable variable(c.columns);
        EXPECT_EQ(terminal_columns(file), c.expected) << (c.columns ? c.columns : "unset");
    }
    std::fclose(file);
}

TEST(terminal_columns, a_terminal_says_its_own_width_whatever_columns_holds)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::FILE* terminal = std::fopen(::ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    // 132 differs from both widths below, so a result taken from COLUMNS would show.
    const columns_variable variable("132");
    for (const unsigned short width : {57, 200})
    {
        struct winsize size
        {
        };
        size.ws_col = width;
        size.ws_row = 24;
        // Set on the master side, the size is what the other end, opened as terminal, reports.
        ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
        EXPECT_TRUE(is_terminal(terminal));
        EXPECT_EQ(terminal_columns(terminal), width);
    }
    std::fclose(terminal);
    ::close(master);
}
} // namespace
