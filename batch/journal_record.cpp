/*
 * Writes a run's settings and each photograph's outcome as single lines of JSON, and reads them
 * back. The header line is compared through run_settings' operator== and each entry carries a
 * file_stamp, so a later run can tell whether the settings and files are the same. Writers leave
 * out several members that have nothing to say, and the readers then keep the default, so each
 * writer and its reader must change together. Readers check types, ranges and names, and throw
 * json_error instead of returning a partly filled record.
 */
#include "batch/journal_record.h"

#include "batch/json_value.h"
#include "batch/result_lines.h"

#include <dlib/serialize.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>
#include <sys/stat.h>

namespace facefinder
{
namespace
{
const char* const journal_kind = "facefinder run";
// read_journal_header accepts exactly this number, neither older nor newer.
constexpr std::int64_t journal_version = 1;
constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

std::string boolean(bool value)
{
    return value ? "true" : "false";
}

// Each enum's names in the journal, one table for both directions.
const std::pair<const char*, photo_failure> failure_names[] = {
    {"unreadable", photo_failure::unreadable},
    {"too_large", photo_failure::too_large},
    {"out_of_memory", photo_failure::out_of_memory},
    {"picture_failed", photo_failure::picture_failed}};
const std::pair<const char*, search_step> step_names[] = {{"reading", search_step::reading},
                                                          {"searching", search_step::searching},
                                                          {"drawing", search_step::drawing}};

// A value outside the table gets the first name. photo_failure::none is not in failure_names and
// would come out as "unreadable", which is why journal_line tests for it before calling.
template <typename Enum, std::size_t N>
const char* name_of(Enum value, const std::pair<const char*, Enum> (&names)[N])
{
    for (const auto& [text, named] : names)
        if (named == value)
            return text;
    return names[0].first;
}

// The reverse of name_of, but without a fallback: an unknown name throws, with `what` saying in
// the message which member was wrong.
template <typename Enum, std::size_t N>
Enum named(const std::string& name, const std::pair<const char*, Enum> (&names)[N], const char* what)
{
    for (const auto& [text, value] : names)
        if (name == text)
            return value;
    throw json_error(std::string("unknown ") + what + " \"" + name + "\"");
}

std::string face_object(const found_face& face)
{
    return "{" + face_json_members(face) + "}";
}

// The integer member `name`, from `low` to `high`.
std::int64_t bounded_member(const json_value& object, std::string_view name, std::int64_t low,
                            std::int64_t high)
{
    const std::int64_t value = required_member(object, name).as_integer();
    if (value < low || value > high)
        throw json_error("\"" + std::string(name) + "\" is out of range");
    return value;
}

// The face whose detector_name is `name` ("faces_left.dat x1"): its scale and group position.
void name_detector(found_face& face, const std::string& name)
{
    // Bounds the trial below: weight_index runs from 0 to 7, and a name that matches none of them
    // is refused.
    constexpr unsigned long most_detectors_in_a_group = 8;
    // The last " x" is taken, since a file name may contain one itself. "faces_left.dat x1" gives
    // the scale "1".
    const std::size_t space = name.rfind(" x");
    const std::string scale = space == std::string::npos ? "" : name.substr(space + 2);
    if (scale != "1" && scale != "2" && scale != "4")
        throw json_error("unknown detector \"" + name + "\"");
    // The scale's number is the enum's value. It is set before the loop because the names compared
    // there carry it; the loop then stops with weight_index at the match.
    face.scale = static_cast<search_scale>(std::stoi(scale));
    for (face.weight_index = 0; face.weight_index < most_detectors_in_a_group; ++face.weight_index)
        if (detector_name(face) == name)
            return;
    throw json_error("unknown detector \"" + name + "\"");
}

found_face read_face(const json_value& object)
{
    // A face lies on a photograph: int32 coordinates hold every box the searches give, and every
    // reader of the lines and the dataset (dlib's among them) holds them.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    const std::int64_t left = bounded_member(object, "left", lowest, highest);
    const std::int64_t top = bounded_member(object, "top", lowest, highest);
    // The limit shrinks with a positive left edge so that the right edge stays within int32: left
    // 100 allows a width up to 2147483547, which puts the right edge at 2147483646. A negative
    // left edge takes nothing off. At left 2147483647 the limit is 0, below the least width of 1,
    // so every width is refused.
    const std::int64_t width = bounded_member(object, "width", 1, highest - std::max<std::int64_t>(left, 0));
    const std::int64_t height = bounded_member(object, "height", 1, highest - std::max<std::int64_t>(top, 0));
    found_face face;
    // dlib's rectangles include their last column and row: left 10 and width 5 end at 14.
    face.rect = dlib::rectangle(left, top, left + width - 1, top + height - 1);
    face.confidence = required_member(object, "confidence").as_double();
    name_detector(face, required_member(object, "detector").as_string());
    return face;
}

// The two pixel counts are written only for a refusal over pixels; read_refusal takes the presence
// of "allowed_pixels" as the sign of that kind.
std::string refusal_object(const too_large& refusal)
{
    return "{\"width\":" + std::to_string(refusal.width) + ",\"height\":" + std::to_string(refusal.height) +
           ",\"small\":" + boolean(refusal.scales.find_small) +
           ",\"very_small\":" + boolean(refusal.scales.find_very_small) +
           ",\"needed_bytes\":" + std::to_string(refusal.needed_bytes) +
           ",\"allowed_bytes\":" + std::to_string(refusal.allowed_bytes) +
           (refusal.allowed_pixels == 0
                ? std::string()
                : ",\"pixels\":" + std::to_string(refusal.pixels) +
                      ",\"allowed_pixels\":" + std::to_string(refusal.allowed_pixels)) +
           "}";
}

template <typename Whole> Whole whole_member(const json_value& object, std::string_view name)
{
    // The smaller of what Whole and std::int64_t can hold: 4294967295 for std::uint32_t,
    // 9223372036854775807 for std::uint64_t. Without the second bound, the cast to std::int64_t
    // below would make the upper limit negative and refuse every value.
    constexpr std::uint64_t largest =
        std::min<std::uint64_t>(std::numeric_limits<Whole>::max(), std::numeric_limits<std::int64_t>::max());
    return static_cast<Whole>(bounded_member(object, name, 0, static_cast<std::int64_t>(largest)));
}

too_large read_refusal(const json_value& object)
{
    too_large refusal;
    refusal.width = whole_member<std::uint32_t>(object, "width");
    refusal.height = whole_member<std::uint32_t>(object, "height");
    refusal.scales.find_small = required_member(object, "small").as_bool();
    refusal.scales.find_very_small = required_member(object, "very_small").as_bool();
    refusal.needed_bytes = whole_member<std::uint64_t>(object, "needed_bytes");
    refusal.allowed_bytes = whole_member<std::uint64_t>(object, "allowed_bytes");
    // Once "allowed_pixels" is present, "pixels" is required as well.
    if (object.member("allowed_pixels"))
    {
        refusal.pixels = whole_member<std::uint64_t>(object, "pixels");
        refusal.allowed_pixels = whole_member<std::uint64_t>(object, "allowed_pixels");
    }
    return refusal;
}

// Both line readers start here, so a line holding valid JSON of another type, such as a list, is
// refused before any member is looked up.
json_value object_of(std::string_view line)
{
    json_value value = parse_json(line);
    if (value.type != json_value::kind::object)
        throw json_error("not a JSON object");
    return value;
}

// FNV-1a, 64 bits: a fingerprint to tell files apart, not a guard against forgery.
std::uint64_t fnv1a(const std::string& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char byte : bytes)
    {
        // Through unsigned char, as a negative char would be sign-extended and flip the upper 56
        // bits of the hash too. The exclusive-or comes before the multiplication, which wraps
        // modulo 2^64; swapping the two gives different fingerprints.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ull;
    }
    return hash;
}
} // namespace

std::optional<file_stamp> stamp_of(const std::string& path)
{
    struct stat status;
    // stat follows symbolic links, so the stamp is that of the file linked to. A file that cannot
    // be examined has no stamp, and journal_line writes nulls for it.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    // In unsigned arithmetic: a time set past the year 2262 wraps instead of overflowing. A stamp
    // is only ever compared for equality.
    const std::uint64_t modified_ns =
        static_cast<std::uint64_t>(status.st_mtim.tv_sec) * nanoseconds_per_second +
        static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
    // A time of 5 seconds and 7 nanoseconds is kept as 5000000007.
    return file_stamp{static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(modified_ns)};
}

std::string detector_fingerprint(const detector_bank& bank)
{
    std::ostringstream bytes;
    // The order of the groups is part of the fingerprint. Each group's size goes in ahead of its
    // detectors, so moving a detector from the end of one group to the start of the next changes
    // the bytes hashed.
    for (const detector_group* group : {&bank.base_group(), &bank.small_group(), &bank.very_small_group()})
    {
        dlib::serialize(group->size(), bytes);
        for (const detector& each : *group)
            dlib::serialize(each, bytes);
    }
    // Sixteen digits, padded with zeros, and the closing null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(bytes.str())));
    return hex;
}

bool operator==(const run_settings& a, const run_settings& b)
{
    // min_confidence is compared exactly, with no tolerance, so the smallest difference makes the
    // settings unequal.
    return a.scales.find_small == b.scales.find_small &&
           a.scales.find_very_small == b.scales.find_very_small && a.min_size == b.min_size &&
           a.min_confidence == b.min_confidence && a.draw_dir == b.draw_dir && a.copies == b.copies &&
           a.detectors == b.detectors;
}

// The memory and pixels allowed are not among the settings operator== compares, so a resumed run
// may have other limits, and these two failures may then end differently. Every other outcome
// stands, an unreadable photograph included.
bool stands_on_resume(const photo_outcome& outcome)
{
    return outcome.failure != photo_failure::too_large && outcome.failure != photo_failure::out_of_memory;
}

std::string journal_header_line(const run_settings& settings)
{
    // "copies" is left out when empty, and read_journal_header then leaves the setting empty, so
    // such a header still compares equal.
    return "{\"journal\":" + json_string(journal_kind) + ",\"version\":" + std::to_string(journal_version) +
           ",\"small\":" + boolean(settings.scales.find_small) +
           ",\"very_small\":" + boolean(settings.scales.find_very_small) +
           ",\"min_size\":" + std::to_string(settings.min_size) +
           ",\"min_confidence\":" + json_number(settings.min_confidence) +
           ",\"draw\":" + json_string(settings.draw_dir) +
           (settings.copies.empty() ? "" : ",\"copies\":" + json_string(settings.copies)) +
           ",\"detectors\":" + json_string(settings.detectors) + "}\n";
}

run_settings read_journal_header(std::string_view line)
{
    const json_value header = object_of(line);
    const json_value* kind = header.member("journal");
    // Tested by hand before any required_member, so that some other JSON object is reported as not
    // being a journal and not as lacking a member.
    if (!kind || kind->type != json_value::kind::string || kind->text != journal_kind)
        throw json_error("not a journal of face searches");
    // Checked before the settings are read, as another version may hold other members.
    if (required_member(header, "version").as_integer() != journal_version)
        throw json_error("a journal of another version");
    run_settings settings;
    settings.scales.find_small = required_member(header, "small").as_bool();
    settings.scales.find_very_small = required_member(header, "very_small").as_bool();
    settings.min_size = static_cast<long>(required_member(header, "min_size").as_integer());
    settings.min_confidence = required_member(header, "min_confidence").as_double();
    settings.draw_dir = required_member(header, "draw").as_string();
    if (const json_value* copies = header.member("copies"))
        settings.copies = copies->as_string();
    settings.detectors = required_member(header, "detectors").as_string();
    return settings;
}

std::string journal_line(const journal_entry& entry)
{
    const photo_outcome& outcome = entry.outcome;
    std::string line = "{\"path\":" + json_string(entry.path);
    // Size and time are written together or both as null.
    line += entry.stamp ? ",\"size\":" + std::to_string(entry.stamp->size) +
                              ",\"modified_ns\":" + std::to_string(entry.stamp->modified_ns)
                        : ",\"size\":null,\"modified_ns\":null";
    line += ",\"searched\":" + boolean(outcome.searched) + ",\"faces\":[";
    for (std::size_t i = 0; i < outcome.faces.size(); ++i)
        line += (i ? "," : "") + face_object(outcome.faces[i]);
    line += "]";
    // A count of 0 or 1 is not written.
    if (outcome.frames > 1)
        line += ",\"frames\":" + std::to_string(outcome.frames);
    if (outcome.failure != photo_failure::none)
        line += ",\"failure\":\"" + std::string(name_of(outcome.failure, failure_names)) + "\"";
    if (!outcome.detail.empty())
        line += ",\"detail\":" + json_string(outcome.detail);
    // The step is recorded for this failure alone; for others the reader leaves outcome.step at
    // its default.
    if (outcome.failure == photo_failure::out_of_memory)
        line += ",\"step\":\"" + std::string(name_of(outcome.step, step_names)) + "\"";
    if (outcome.refusal)
        line += ",\"refusal\":" + refusal_object(*outcome.refusal);
    return line + "}\n";
}

journal_entry read_journal_line(std::string_view line)
{
    const json_value record = object_of(line);
    journal_entry entry;
    entry.path = required_member(record, "path").as_string();
    const json_value& size = required_member(record, "size");
    // "size" alone decides: when it is null, "modified_ns" is not looked at, and when it is a
    // number, "modified_ns" must be an integer.
    if (size.type != json_value::kind::null)
        entry.stamp = file_stamp{size.as_integer(), required_member(record, "modified_ns").as_integer()};
    photo_outcome& outcome = entry.outcome;
    outcome.searched = required_member(record, "searched").as_bool();
    const json_value& faces = required_member(record, "faces");
    if (faces.type != json_value::kind::array)
        throw json_error("\"faces\" is not a list");
    // Faces keep the order of the line, and one bad face makes the whole line fail.
    for (const json_value& face : faces.items)
        outcome.faces.push_back(read_face(face));
    if (record.member("frames"))
        outcome.frames = whole_member<unsigned>(record, "frames");
    if (const json_value* failure = record.member("failure"))
        outcome.failure = named(failure->as_string(), failure_names, "failure");
    if (const json_value* detail = record.member("detail"))
        outcome.detail = detail->as_string();
    if (const json_value* step = record.member("step"))
        outcome.step = named(step->as_string(), step_names, "step");
    if (const json_value* refusal = record.member("refusal"))
        outcome.refusal = read_refusal(*refusal);
    // A too_large outcome is described from its refusal's figures, so an entry that lacks them is
    // rejected here instead of reaching code that expects them.
    if (outcome.failure == photo_failure::too_large && !outcome.refusal)
        throw json_error("a too_large failure without its \"refusal\"");
    return entry;
}
} // namespace facefinder
