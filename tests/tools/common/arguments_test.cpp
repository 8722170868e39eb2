// The command-line parser: the forms the GNU conventions accept, and the refusals in facefind's words.

#include "tools/common/arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace facefinder;

namespace
{
// Each entry holds a name, whether it takes a value, and for a short name the long one it stands
// for. Several long names share a beginning on purpose: --m, --min and --no in the cases below
// depend on this set, and a new entry may make a unique beginning ambiguous.
const std::vector<option_spec> specs = {
    {"--models", true, ""},   {"--jobs", true, ""},           {"-j", true, "--jobs"},
    {"--min-size", true, ""}, {"--recursive", false, ""},     {"-r", false, "--recursive"},
    {"--xml", true, ""},      {"--min-confidence", true, ""}, {"--max-memory", true, ""},
    {"--small", false, ""},   {"--no-small", false, ""},      {"--count", false, ""},
    {"-c", false, "--count"}};

// Puts the command's word in front, as the program gets it; the expected positionals show that the
// parser passes over it.
parsed_arguments parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "detect");
    // The pointers lead into the strings of words, so words may not change once they are taken. No
    // null pointer closes the list: its end is given by the count alone. The strings are gone when
    // this function returns, so the result has to hold copies.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    return parse_arguments(static_cast<int>(argv.size()), argv.data(), specs);
}

// One command line with what the parser should make of it. Options are listed under their long
// names, even where the words use a short one or a beginning.
struct accepted_case
{
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> options; // long name, last value ("" for a switch)
    std::vector<std::string> positionals;
};

TEST(arguments, accepted_forms)
{
    // In "-rj4" the switch -r is read first, then -j takes the rest of the word, 4, as its value;
    // in "-rj" nothing is left, so the next word is taken. The first "--" ends the options, and a
    // second one is an ordinary positional.
    const std::vector<accepted_case> cases = {
        {{"--jobs", "2", "a"}, {{"--jobs", "2"}}, {"a"}},
        {{"--jobs=2", "a"}, {{"--jobs", "2"}}, {"a"}},
        {{"-j", "4", "a"}, {{"--jobs", "4"}}, {"a"}},
        {{"-j4", "a"}, {{"--jobs", "4"}}, {"a"}},
        {{"-rj4", "a"}, {{"--recursive", ""}, {"--jobs", "4"}}, {"a"}},
        {{"-rj", "4", "a"}, {{"--recursive", ""}, {"--jobs", "4"}}, {"a"}},
        {{"-rc", "a"}, {{"--recursive", ""}, {"--count", ""}}, {"a"}},
        {{"--", "-x.jpg", "--jobs"}, {}, {"-x.jpg", "--jobs"}},
        {{"-r", "--", "--", "-r"}, {{"--recursive", ""}}, {"--", "-r"}},
        {{"a", "--jobs", "3", "b", "-r", "c"}, {{"--jobs", "3"}, {"--recursive", ""}}, {"a", "b", "c"}},
        {{"-", "a"}, {}, {"-", "a"}},
        // A value is the next word, whatever it starts with.
        {{"--xml", "-out.xml", "a"}, {{"--xml", "-out.xml"}}, {"a"}},
        {{"--xml", "--", "a"}, {{"--xml", "--"}}, {"a"}},
        {{"--xml=", "a"}, {{"--xml", ""}}, {"a"}},
        {{"--xml=a=b.xml", "a"}, {{"--xml", "a=b.xml"}}, {"a"}},
        // The last value given counts.
        {{"--jobs", "2", "-j3", "a"}, {{"--jobs", "3"}}, {"a"}},
        // Unique beginnings of long names; a whole name wins over a longer one it begins.
        {{"--jo=2", "--rec", "--no", "a"}, {{"--jobs", "2"}, {"--recursive", ""}, {"--no-small", ""}}, {"a"}},
        {{"--min-c", "1", "--ma", "5", "a"}, {{"--min-confidence", "1"}, {"--max-memory", "5"}}, {"a"}},
        {{"--small", "a"}, {{"--small", ""}}, {"a"}},
    };
    for (const accepted_case& c : cases)
    {
        const std::string shown = ::testing::PrintToString(c.words);
        const parsed_arguments args = parse(c.words);
        for (const auto& [name, value] : c.options)
        {
            EXPECT_TRUE(args.has(name)) << shown << ": " << name;
            EXPECT_EQ(args.text(name), value) << shown << ": " << name;
        }
        // The other direction: an option that was not asked for must be absent. The short names
        // are in the list too and are expected to be absent, since options are kept under their
        // long names.
        for (const option_spec& declared : specs)
        {
            const bool expected =
                std::any_of(c.options.begin(), c.options.end(),
                            [&](const auto& option) { return option.first == declared.name; });
            EXPECT_EQ(args.has(declared.name), expected) << shown << ": " << declared.name;
        }
        // Positionals keep the order of the command line, also where options stand between them.
        EXPECT_EQ(args.positionals, c.positionals) << shown;
    }
}

// A command line the parser has to refuse, with the full text of the refusal.
struct refused_case
{
    std::vector<std::string> words;
    std::string message;
};

TEST(arguments, refused_forms_say_why_in_the_programs_words)
{
    // The opening of the advice after an unknown option; each case closes it with the word as
    // typed. For "-rx" the option named is '-x', but the advice ends in "./-rx)".
    const std::string hint = " (a file whose name starts with '-' goes after '--', or as ./";
    // An ambiguous beginning lists its candidates in the order of specs: "--m" fits four names,
    // "--min" two. A missing value is reported under the name as typed (--jo), an unwanted one
    // under the full name (--recursive for "--rec=").
    const std::vector<refused_case> cases = {
        {{"--fast", "a"}, "unknown option '--fast'" + hint + "--fast)"},
        {{"--fast=1", "a"}, "unknown option '--fast' in '--fast=1'" + hint + "--fast=1)"},
        {{"-x.jpg"}, "unknown option '-x' in '-x.jpg'" + hint + "-x.jpg)"},
        {{"-rx", "a"}, "unknown option '-x' in '-rx'" + hint + "-rx)"},
        {{"-x"}, "unknown option '-x'" + hint + "-x)"},
        {{"--m", "a"}, "'--m' could be --models, --min-size, --min-confidence or --max-memory"},
        {{"--min", "1", "a"}, "'--min' could be --min-size or --min-confidence"},
        {{"a", "--jobs"}, "--jobs needs a value"},
        {{"a", "--jo"}, "--jo needs a value"},
        {{"a", "-rj"}, "-j needs a value"},
        {{"--recursive=yes", "a"}, "--recursive takes no value ('--recursive=yes')"},
        {{"--rec=", "a"}, "--recursive takes no value ('--rec=')"},
    };
    for (const refused_case& c : cases)
    {
        try
        {
            parse(c.words);
            // Reached only if parse() did not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << ::testing::PrintToString(c.words) << " was accepted";
        }
        catch (const usage_error& e)
        {
            // The whole message is compared, so a change of wording in the parser has to be made
            // here as well.
            EXPECT_EQ(std::string(e.what()), c.message) << ::testing::PrintToString(c.words);
        }
    }
}

// One text read as the value of an option, with the range allowed and either the number or the
// refusal expected.
struct number_case
{
    std::string value;
    bool whole;          // whole_number(), else number()
    // Doubles serve both readers; for whole numbers they are cast to long below, so those rows
    // need whole limits.
    double min, max;     // the range asked for
    double expected;     // when accepted
    std::string message; // "" when accepted
};

TEST(arguments, numbers_are_read_as_a_person_writes_them)
{
    // Both ends of a range belong to it: 256 is accepted for 1 to 256, and 1e6 for 0 to 1e6.
    // Hexadecimal, blanks on either side, a decimal comma, nan and inf are refused even where a C
    // conversion function would read them. Limits are printed without an exponent: 1e-6 appears as
    // 0.000001.
    const std::vector<number_case> cases = {
        {"2", true, 1, 256, 2, ""},
        {"+2", true, 1, 256, 2, ""},
        {"256", true, 1, 256, 256, ""},
        {"-3", true, -5, 5, -3, ""},
        {"0x1", true, 1, 256, 0, "--n wants a whole number from 1 to 256, not '0x1'"},
        {" 1", true, 1, 256, 0, "--n wants a whole number from 1 to 256, not ' 1'"},
        {"1 ", true, 1, 256, 0, "--n wants a whole number from 1 to 256, not '1 '"},
        {"", true, 1, 256, 0, "--n wants a whole number from 1 to 256, not ''"},
        {"1.0", true, 1, 256, 0, "--n wants a whole number from 1 to 256, not '1.0'"},
        {"0", true, 1, 256, 0, "--n wants a whole number from 1 to 256, not '0'"},
        {"+-1", true, -5, 5, 0, "--n wants a whole number from -5 to 5, not '+-1'"},
        {"99999999999999999999", true, 1, 256, 0,
         "--n wants a whole number from 1 to 256, not '99999999999999999999'"},
        {"0.5", false, 0, 1e6, 0.5, ""},
        {".5", false, 0, 1e6, 0.5, ""},
        {"+0.5", false, 0, 1e6, 0.5, ""},
        {"1e6", false, 0, 1e6, 1e6, ""},
        {"-0.5", false, -100, 100, -0.5, ""},
        {"2e6", false, 0, 1e6, 0, "--n wants a number from 0 to 1000000, not '2e6'"},
        {"0x1", false, 0, 1e6, 0, "--n wants a number from 0 to 1000000, not '0x1'"},
        {" 1", false, 0, 1e6, 0, "--n wants a number from 0 to 1000000, not ' 1'"},
        {"1,5", false, 0, 1e6, 0, "--n wants a number from 0 to 1000000, not '1,5'"},
        {"nan", false, 0, 1e6, 0, "--n wants a number from 0 to 1000000, not 'nan'"},
        {"inf", false, 0, 1e6, 0, "--n wants a number from 0 to 1000000, not 'inf'"},
        {"-1", false, 0, 1e6, 0, "--n wants a number from 0 to 1000000, not '-1'"},
        {"0", false, 1e-6, 1e6, 0, "--n wants a number from 0.000001 to 1000000, not '0'"},
        {"101", false, -100, 100, 0, "--n wants a number from -100 to 100, not '101'"},
        {"20", false, 0.01, 10, 0, "--n wants a number from 0.01 to 10, not '20'"},
    };
    for (const number_case& c : cases)
    {
        parsed_arguments args;
        // Set directly, without parse(), so that only the reading of the number is tested.
        args.set("--n", c.value);
        // Wrapped in a lambda so that the same call can be made plainly for an accepted text and
        // inside the try for a refused one. Its fallback is 0, which no accepted row expects, so a
        // fallback cannot pass for a value read.
        const auto read = [&]
        {
            return c.whole ? static_cast<double>(args.whole_number("--n", 0, static_cast<long>(c.min),
                                                                   static_cast<long>(c.max)))
                           : args.number("--n", 0, c.min, c.max);
        };
        if (c.message.empty())
        {
            // Exact comparison is right here: the accepted values, such as 0.5 and 1e6, have exact
            // doubles.
            EXPECT_EQ(read(), c.expected) << "'" << c.value << "'";
            continue;
        }
        try
        {
            read();
            ADD_FAILURE() << "'" << c.value << "' was accepted";
        }
        catch (const usage_error& e)
        {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(arguments, an_absent_option_gives_the_fallback)
{
    // No option is given, so each reader has to return the fallback passed to it; each one differs
    // from 0 or an empty text, which a mere default might give.
    const parsed_arguments args = parse({"a"});
    EXPECT_EQ(args.whole_number("--jobs", 7, 1, 256), 7);
    EXPECT_EQ(args.number("--min-confidence", 0.25, 0, 1), 0.25);
    EXPECT_EQ(args.text("--xml", "none"), "none");
}
} // namespace
