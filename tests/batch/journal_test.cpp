// Journals: records read back as written, a torn last record dropped, damage and other settings
// refused, and a recorded photograph only standing while its file is unchanged.

#include "batch/journal_record.h"
#include "batch/json_value.h"
#include "batch/run_journal.h"
#include "tests/fixtures/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

using namespace facefinder;
namespace fs = std::filesystem;

namespace
{
// The right and bottom edges belong to a dlib rectangle, hence the - 1: a face at 10, 20 of size
// 100 runs from 10 to 109 across and from 20 to 119 down.
found_face face(long left, long top, long size, double confidence, unsigned long index, search_scale scale)
{
    return {dlib::rectangle(left, top, left + size - 1, top + size - 1), confidence, index, scale};
}

photo_outcome searched(found_faces faces, unsigned frames = 1)
{
    photo_outcome outcome;
    outcome.searched = true;
    outcome.faces = std::move(faces);
    outcome.frames = frames;
    return outcome;
}

photo_outcome failed(photo_failure failure, std::string detail)
{
    photo_outcome outcome;
    outcome.failure = failure;
    outcome.detail = std::move(detail);
    return outcome;
}

// ASSERT_EQ leaves only this helper, not the calling test: after a wrong count of faces the rest
// of this outcome is skipped, which keeps the loop inside both lists, and the caller goes on to
// its next case.
void expect_same(const photo_outcome& read, const photo_outcome& written, const std::string& what)
{
    EXPECT_EQ(read.searched, written.searched) << what;
    ASSERT_EQ(read.faces.size(), written.faces.size()) << what;
    for (std::size_t i = 0; i < read.faces.size(); ++i)
    {
        EXPECT_EQ(read.faces[i].rect, written.faces[i].rect) << what;
        EXPECT_EQ(read.faces[i].confidence, written.faces[i].confidence) << what << ": bit for bit";
        EXPECT_EQ(read.faces[i].weight_index, written.faces[i].weight_index) << what;
        EXPECT_EQ(read.faces[i].scale, written.faces[i].scale) << what;
    }
    EXPECT_EQ(read.failure, written.failure) << what;
    EXPECT_EQ(read.detail, written.detail) << what;
    EXPECT_EQ(read.frames, written.frames) << what;
    EXPECT_EQ(read.refusal.has_value(), written.refusal.has_value()) << what;
    if (read.refusal && written.refusal)
    {
        EXPECT_EQ(read.refusal->needed_bytes, written.refusal->needed_bytes) << what;
        EXPECT_EQ(read.refusal->scales.find_very_small, written.refusal->scales.find_very_small) << what;
        EXPECT_EQ(read.refusal->pixels, written.refusal->pixels) << what;
        EXPECT_EQ(read.refusal->allowed_pixels, written.refusal->allowed_pixels) << what;
    }
    if (written.failure == photo_failure::out_of_memory)
    {
        EXPECT_EQ(read.step, written.step) << what;
    }
}

// Each outcome goes to a line, back to an entry and to a line again. The second line must equal
// the first, which also catches the loss of a written field that expect_same does not compare.
TEST(journal_record, every_outcome_reads_back_as_written)
{
    photo_outcome too_big = failed(photo_failure::too_large, "");
    too_big.refusal = too_large{40000, 30000, {true, true}, 1ull << 40, 3ull << 30};
    photo_outcome too_many_pixels = failed(photo_failure::too_large, "");
    // Refused for its pixels: 2^28 = 268435456 against 200000000 allowed, though the memory
    // needed, 2^30 bytes, is within the 3 x 2^30 given.
    too_many_pixels.refusal =
        too_large{16, 16, {true, false}, 1ull << 30, 3ull << 30, 1ull << 28, 200'000'000};
    photo_outcome out_of_memory = failed(photo_failure::out_of_memory, "");
    out_of_memory.step = search_step::searching;
    // A failure does not exclude a search: the faces were found and only the picture could not be
    // written, so the record has to keep both.
    photo_outcome picture_failed = searched({face(1, 2, 30, 0.25, 1, search_scale::x1)});
    picture_failed.failure = photo_failure::picture_failed;
    picture_failed.detail = "cannot write out/a.jpg: No space left on device";
    const struct
    {
        std::string what;
        std::string path;
        std::optional<file_stamp> stamp;
        photo_outcome outcome;
    } cases[] = {
        {"faces of every scale and detector", "photos/a.jpg", file_stamp{123456, 1734500000123456789},
         searched({face(10, 20, 100, 2.8729372178383294, 0, search_scale::x2),
                   face(-3, -5, 44, 1.0 / 3, 3, search_scale::x1),
                   face(0, 0, 12, 1e-300, 0, search_scale::x4), face(7, 8, 50, 0.1, 2, search_scale::x2)})},
        {"no face", "b.png", file_stamp{0, 0}, searched({})},
        {"an animation", "c.gif", file_stamp{5, -1},
         searched({face(1, 1, 20, 0.5, 1, search_scale::x1)}, 12)},
        {"unreadable, with a quote and a tab in the path",
         std::string("say \"hi\"\t\\ \x01 caf\xc3\xa9 \xff.jpg"), std::nullopt,
         failed(photo_failure::unreadable, "not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file")},
        {"too large", "big.jpg", file_stamp{1, 2}, too_big},
        {"too many pixels", "crop.heic", file_stamp{1, 2}, too_many_pixels},
        {"out of memory", "d.jpg", file_stamp{1, 2}, out_of_memory},
        {"picture failed", "e.jpg", file_stamp{1, 2}, picture_failed},
    };
    for (const auto& c : cases)
    {
        const std::string line = journal_line({c.path, c.stamp, c.outcome});
        ASSERT_EQ(line.back(), '\n') << c.what;
        // The first newline must also be the last character. A raw one inside a path or detail
        // would split the record in two for a reader that goes line by line.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what << ": one line";
        const journal_entry read = read_journal_line(line.substr(0, line.size() - 1));
        EXPECT_EQ(read.path, c.path) << c.what;
        EXPECT_EQ(read.stamp.has_value(), c.stamp.has_value()) << c.what;
        if (read.stamp && c.stamp)
        {
            EXPECT_TRUE(*read.stamp == *c.stamp) << c.what;
        }
        expect_same(read.outcome, c.outcome, c.what);
        EXPECT_EQ(journal_line(read), line) << c.what << ": written again, the same line";
    }
}

TEST(journal_record, lines_that_are_not_records_are_refused)
{
    // Some numbers are wrong only by their range: 99999999999999999999 passes the largest 64-bit
    // value, 18446744073709551615, and left 2147483000 with width 1000 ends at 2147483999, past
    // the largest signed 32-bit value, 2147483647. The line with a zero byte is joined from
    // pieces, since a literal turned into a std::string would stop at that byte.
    const std::string cases[] = {
        "",
        "[1,2]",
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":true})",
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":true,"faces":[{"left":1}]})",
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":true,"faces":[{"left":1,"top":2,"width":3,)"
        R"("height":4,"confidence":0.5,"detector":"faces_huge.dat x1"}]})",
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":false,"faces":[],"failure":"too_large"})",
        R"({"path":"a.jpg","size":1.5,"modified_ns":2,"searched":true,"faces":[]})",
        R"({"path":"a.jpg","size":99999999999999999999,"modified_ns":2,"searched":true,"faces":[]})",
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":true,"faces":[]} trailing)",
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":true,"faces":[)",
        std::string(R"({"path":"a)") + '\0' + R"(","size":1,"modified_ns":2,"searched":true,"faces":[]})",
        std::string(200, '['),
        // Figures no search gives, which readers of the lines and the dataset would take wrongly.
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":true,"faces":[{"left":1,"top":2,"width":4294967295,)"
        R"("height":4,"confidence":0.5,"detector":"frontal x1"}]})",
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":true,"faces":[{"left":1,"top":2,"width":3,)"
        R"("height":0,"confidence":0.5,"detector":"frontal x1"}]})",
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":true,"faces":[{"left":-4294967296,"top":2,)"
        R"("width":3,"height":4,"confidence":0.5,"detector":"frontal x1"}]})",
        R"({"path":"a.jpg","size":1,"modified_ns":2,"searched":true,"faces":[{"left":2147483000,"top":2,)"
        R"("width":1000,"height":4,"confidence":0.5,"detector":"frontal x1"}]})",
    };
    for (const std::string& line : cases)
        EXPECT_THROW(read_journal_line(line), json_error) << line;
    EXPECT_EQ(parse_json(R"(["\u00e9\ud83d\ude00\/"])").items[0].text, "\xc3\xa9\xf0\x9f\x98\x80/");
}

// Each test starts with a new folder, named by the process id so that test programs running side
// by side do not share it, and removed with its files afterwards. A journal written with
// `settings` is accepted again only with equal ones.
class journal_file : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("journal_test_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        file = (folder / "run.journal").string();
        photo = (folder / "a.jpg").string();
        write_bytes(photo, "not really a photograph");
        settings.detectors = "0123456789abcdef";
    }
    void TearDown() override { fs::remove_all(folder); }

    // A journal with a record for each of `photos`, their files as they are now.
    void write_journal(const std::vector<std::pair<std::string, photo_outcome>>& records)
    {
        // Destroyed on return, which closes the file; while it lived, no other run_journal could
        // open it.
        run_journal journal(file, settings);
        for (const auto& [path, outcome] : records)
            journal.append({path, stamp_of(path), outcome});
    }

    fs::path folder;
    std::string file;
    std::string photo;
    run_settings settings;
};

TEST_F(journal_file, a_photograph_stands_while_its_file_is_unchanged_and_the_last_record_holds)
{
    const std::string other = (folder / "b.jpg").string();
    write_bytes(other, "b");
    const std::string memory_refusal = (folder / "c.jpg").string();
    write_bytes(memory_refusal, "c");
    write_journal({{photo, searched({})},
                   {other, failed(photo_failure::unreadable, "truncated JPEG")},
                   {photo, searched({face(1, 2, 30, 0.5, 0, search_scale::x1)})},
                   {memory_refusal, failed(photo_failure::out_of_memory, "")}});
    {
        const run_journal journal(file, settings);
        // Counts records, not files: three photographs with one recorded twice give 4.
        EXPECT_EQ(journal.recorded_photographs(), 4u);
        const std::optional<photo_outcome> recorded = journal.recorded(photo, stamp_of(photo));
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->faces.size(), 1u) << "the later record of a photograph holds";
        EXPECT_TRUE(journal.recorded(other, stamp_of(other)));
        EXPECT_FALSE(journal.recorded(memory_refusal, stamp_of(memory_refusal)))
            << "a refusal for memory depends on the machine; searched again";
        EXPECT_FALSE(journal.recorded((folder / "never.jpg").string(), std::nullopt));
    }
    // From 1 byte to 9: the size alone changes the stamp, even where the file system's clock is
    // too coarse to show a new time.
    write_bytes(other, "b, edited");
    const run_journal journal(file, settings);
    EXPECT_FALSE(journal.recorded(other, stamp_of(other))) << "changed since: searched again";
    EXPECT_TRUE(journal.recorded(photo, stamp_of(photo)));
}

TEST_F(journal_file, a_torn_last_record_is_dropped_and_cut_off_the_file)
{
    write_journal({{photo, searched({})}});
    const std::string whole = read_bytes(file);
    const std::string record = journal_line({"b.jpg", file_stamp{1, 2}, searched({})});
    // A whole line with its newline and of the right form, but with a width that is out of range.
    // The 10 characters replaced are the empty list of faces with its key.
    std::string forged = record;
    forged.replace(forged.find("\"faces\":[]"), 10,
                   R"("faces":[{"left":1,"top":2,"width":4294967295,"height":4,"confidence":0.5,)"
                   R"("detector":"frontal x1"}])");
    // A tail without a newline counts as cut short and gives no reason. A last line that is
    // complete but cannot be read is dropped too, with the reason kept: {"path": has 8 bytes, so
    // the missing value is reported at byte 9.
    const struct
    {
        std::string what;
        std::string tail;
        std::string damage; // "" for a record cut short
    } cases[] = {
        {"a record cut short", record.substr(0, record.size() / 2), ""},
        {"zero bytes a power cut left", std::string(300, '\0'), ""},
        {"a last line that is not a record", "{\"path\":\n", "a value is missing at byte 9"},
        {"a forged record", forged, "\"width\" is out of range"},
    };
    for (const auto& c : cases)
    {
        write_bytes(file, whole + c.tail);
        {
            run_journal journal(file, settings);
            EXPECT_TRUE(journal.dropped_torn_record()) << c.what;
            EXPECT_EQ(journal.dropped_record_damage(), c.damage) << c.what;
            EXPECT_EQ(journal.recorded_photographs(), 1u) << c.what;
            EXPECT_EQ(read_bytes(file), whole) << c.what << ": cut off the file";
            // Written in the run that cut the tail off, so the write position has to follow the
            // cut; otherwise a gap or a rest of the tail would lie before the record.
            journal.append({"b.jpg", file_stamp{1, 2}, searched({})});
        }
        EXPECT_EQ(read_bytes(file), whole + record) << c.what << ": the next record starts on its own line";
        const run_journal again(file, settings);
        EXPECT_FALSE(again.dropped_torn_record()) << c.what;
        EXPECT_EQ(again.recorded_photographs(), 2u) << c.what;
    }
    // Ten bytes of a header hold no record that starting over could lose. The header is complete
    // as soon as the constructor returns, without an append.
    write_bytes(file, journal_header_line(settings).substr(0, 10));
    const run_journal started(file, settings);
    EXPECT_EQ(read_bytes(file), journal_header_line(settings)) << "a first line cut short: started again";
}

TEST_F(journal_file, damage_other_settings_and_files_that_are_not_journals_are_refused_untouched)
{
    write_journal({{photo, searched({})}});
    const std::string whole = read_bytes(file);
    const std::string record = journal_line({"b.jpg", file_stamp{1, 2}, searched({})});

    write_bytes(file, whole + "garbage\n" + record);
    try
    {
        run_journal journal(file, settings);
        ADD_FAILURE() << "damage before the last record was accepted";
    }
    catch (const journal_error& e)
    {
        EXPECT_NE(std::string(e.what()).find(file + ": line 3: "), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_bytes(file), whole + "garbage\n" + record) << "left as it was";

    write_bytes(file, whole);
    const std::vector<run_settings> others = [&]
    {
        // Each copy differs from `settings` in one field, so a field that the comparison forgot
        // would show as a journal accepted.
        std::vector<run_settings> changed(6, settings);
        changed[0].scales.find_small = false;
        changed[1].scales.find_very_small = true;
        changed[2].min_size = 40;
        changed[3].min_confidence = 0.5;
        changed[4].draw_dir = "pictures";
        changed[5].detectors = "fedcba9876543210";
        return changed;
    }();
    for (const run_settings& other : others)
    {
        try
        {
            run_journal journal(file, other);
            ADD_FAILURE() << "a journal of other settings was accepted";
        }
        catch (const journal_settings_differ& e)
        {
            EXPECT_TRUE(e.recorded == settings);
        }
        EXPECT_EQ(read_bytes(file), whole);
    }

    // Unlike a header cut after 10 bytes, none of these is the beginning of a header, so starting
    // over would destroy a file of another kind. The second looks like part of a record, but
    // stands where the header belongs.
    const std::string not_journals[] = {
        "\xff\xd8\xff\xe0 a JPEG", "{\"path\":\"a.jpg\"}\n", "shopping list\n",
        std::string(1 << 20, '\0')}; // space set aside: more than a cut could leave
    for (const std::string& bytes : not_journals)
    {
        write_bytes(file, bytes);
        EXPECT_THROW(run_journal(file, settings), journal_error) << bytes.substr(0, 20);
        // EXPECT_EQ would print both sides on a failure, here up to 2^20 = 1048576 bytes each.
        EXPECT_TRUE(read_bytes(file) == bytes)
            << bytes.substr(0, 20) << ": a file that is not a journal is left as it was";
    }
    EXPECT_THROW(run_journal((folder / "no/such/folder/run.journal").string(), settings), journal_error);
}
// The process as a user who may not write a file that is not theirs, as root may; back at the end.
class as_unprivileged_user
{
public:
    as_unprivileged_user()
    {
        constexpr uid_t nobody = 65534;
        // Root is not held back by permission bits, so a read-only file would be written all the
        // same; an ordinary user needs no change.
        if (::geteuid() == 0)
            EXPECT_EQ(::seteuid(nobody), 0);
    }
    ~as_unprivileged_user()
    {
        // seteuid leaves the real id alone, so getuid() still tells that the process was started
        // by root, while geteuid() would give 65534 here. The real id of 0 is also what permits
        // the way back.
        if (::getuid() == 0)
            EXPECT_EQ(::seteuid(0), 0);
    }
    // A copy's destructor would turn the process back into root while the original is still in
    // use.
    as_unprivileged_user(const as_unprivileged_user&) = delete;
    as_unprivileged_user& operator=(const as_unprivileged_user&) = delete;
};

TEST_F(journal_file, a_journal_that_may_not_be_written_is_read_and_refuses_only_writing)
{
    write_journal({{photo, searched({face(1, 2, 30, 0.5, 0, search_scale::x1)})}});
    const std::string whole = read_bytes(file);
    const std::string torn = journal_line({"b.jpg", file_stamp{1, 2}, searched({})}).substr(0, 20);
    // In a read-only file a torn tail can be left out of the count but not cut off: both contents
    // give 1 record and stay as they are.
    for (const std::string& bytes : {whole, whole + torn})
    {
        write_bytes(file, bytes);
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        {
            // Ends with the block, because removing the file below takes rights to the folder,
            // which belongs to root when root runs the tests. The journal, declared later, is
            // closed first.
            const as_unprivileged_user unprivileged;
            run_journal journal(file, settings);
            EXPECT_EQ(journal.recorded_photographs(), 1u);
            const std::optional<photo_outcome> recorded = journal.recorded(photo, stamp_of(photo));
            ASSERT_TRUE(recorded);
            EXPECT_EQ(recorded->faces.size(), 1u);
            EXPECT_NO_THROW(journal.sync()) << "nothing to write";
            try
            {
                journal.append({"b.jpg", file_stamp{1, 2}, searched({})});
                ADD_FAILURE() << "wrote a journal that may not be written";
            }
            catch (const journal_error& e)
            {
                EXPECT_EQ(std::string(e.what()), file + ": Permission denied");
            }
        }
        EXPECT_EQ(read_bytes(file), bytes) << "left as it was";
        // An ordinary user could not write to the read-only file in the next round, but removing
        // it takes rights to the folder only.
        fs::remove(file);
    }
}

TEST_F(journal_file, one_run_at_a_time_holds_a_journal)
{
    write_journal({{photo, searched({})}});
    {
        const run_journal first(file, settings);
        try
        {
            // Both are opened by the same process, so the exclusion has to hold between two
            // journals of one process too, not just between processes.
            const run_journal second(file, settings);
            ADD_FAILURE() << "two runs share a journal";
        }
        catch (const journal_error& e)
        {
            EXPECT_EQ(std::string(e.what()),
                      file + ": in use by another run (one journal serves one run at a time)");
        }
    }
    EXPECT_NO_THROW(run_journal(file, settings)) << "free again once the first has closed it";
}
} // namespace
