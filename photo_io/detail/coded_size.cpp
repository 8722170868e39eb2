#include "photo_io/detail/coded_size.h"

#include <algorithm>
#include <vector>

namespace facefinder
{
namespace
{
// Reading past the bytes given, or a field no valid stream holds.
struct unreadable
{
};

// The bits of a header, most significant first.
class bit_reader
{
public:
    explicit bit_reader(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}

    std::uint32_t bits(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
        {
            if (pos == 8 * bytes.size())
                throw unreadable{};
            value = (value << 1) | ((bytes[pos / 8] >> (7 - pos % 8)) & 1u);
            ++pos;
        }
        return value;
    }

    void skip(unsigned long count)
    {
        for (; count >= 32; count -= 32)
            bits(32);
        bits(static_cast<int>(count));
    }

    // An exp-Golomb code: HEVC's ue(v), AV1's uvlc().
    std::uint32_t exp_golomb()
    {
        int zeros = 0;
        while (bits(1) == 0)
            if (++zeros == 32)
                throw unreadable{};
        return static_cast<std::uint32_t>((1ull << zeros) - 1 + bits(zeros));
    }

private:
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

// The parameter sets' fields read here lie in their first bytes.
constexpr std::size_t header_bytes_read = 512;

void keep_largest(std::optional<coded_size>& largest, coded_size size)
{
    if (!largest)
        largest = size;
    largest->width = std::max(largest->width, size.width);
    largest->height = std::max(largest->height, size.height);
}

constexpr unsigned hevc_sps_nal_type = 33;

// The first bytes of a NAL unit's payload, its emulation prevention bytes (0x03 after two zero
// bytes) taken out, after its 2-byte header.
std::vector<std::uint8_t> hevc_payload(const std::uint8_t* nal, std::size_t size)
{
    std::vector<std::uint8_t> payload;
    int zeros = 0;
    for (std::size_t i = 2; i < size && payload.size() < header_bytes_read; ++i)
    {
        if (zeros >= 2 && nal[i] == 3)
        {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        payload.push_back(nal[i]);
    }
    return payload;
}

// ITU-T H.265 7.3.2.2: seq_parameter_set_rbsp up to pic_height_in_luma_samples.
coded_size hevc_sps_size(bit_reader in)
{
    in.bits(4);                             // sps_video_parameter_set_id
    const unsigned sub_layers = in.bits(3); // sps_max_sub_layers_minus1
    in.bits(1);                             // sps_temporal_id_nesting_flag
    // profile_tier_level: the general profile (88 bits) and level (8 bits), then the sub-layers'.
    in.skip(96);
    bool profile_present[8] = {}, level_present[8] = {};
    for (unsigned i = 0; i < sub_layers; ++i)
    {
        profile_present[i] = in.bits(1);
        level_present[i] = in.bits(1);
    }
    if (sub_layers > 0)
        in.skip(2 * (8 - sub_layers)); // reserved_zero_2bits
    for (unsigned i = 0; i < sub_layers; ++i)
        in.skip((profile_present[i] ? 88 : 0) + (level_present[i] ? 8 : 0));
    in.exp_golomb();          // sps_seq_parameter_set_id
    if (in.exp_golomb() == 3) // chroma_format_idc
        in.bits(1);           // separate_colour_plane_flag
    coded_size size;
    size.width = in.exp_golomb();
    size.height = in.exp_golomb();
    if (size.width == 0 || size.height == 0)
        throw unreadable{};
    return size;
}

constexpr unsigned av1_sequence_header_obu = 1;

// AV1 5.5.1: sequence_header_obu up to max_frame_height_minus_1.
coded_size av1_sequence_size(bit_reader in)
{
    in.bits(3);     // seq_profile
    in.bits(1);     // still_picture
    if (in.bits(1)) // reduced_still_picture_header
        in.bits(5); // seq_level_idx[0]
    else
    {
        bool decoder_model_info = false;
        if (in.bits(1)) // timing_info_present_flag
        {
            in.skip(64);         // num_units_in_display_tick, time_scale
            if (in.bits(1))      // equal_picture_interval
                in.exp_golomb(); // num_ticks_per_picture_minus_1
            decoder_model_info = in.bits(1);
        }
        unsigned buffer_delay_bits = 0;
        if (decoder_model_info)
        {
            buffer_delay_bits = in.bits(5) + 1; // buffer_delay_length_minus_1
            in.skip(32 + 5 + 5);                // num_units_in_decoding_tick and two lengths
        }
        const bool initial_display_delay = in.bits(1);
        const unsigned operating_points = in.bits(5) + 1;
        for (unsigned i = 0; i < operating_points; ++i)
        {
            in.bits(12);                          // operating_point_idc
            if (in.bits(5) > 7)                   // seq_level_idx
                in.bits(1);                       // seq_tier
            if (decoder_model_info && in.bits(1)) // decoder_model_present_for_this_op
                in.skip(2 * buffer_delay_bits + 1);
            if (initial_display_delay && in.bits(1)) // initial_display_delay_present_for_this_op
                in.bits(4);
        }
    }
    const int width_bits = static_cast<int>(in.bits(4)) + 1;
    const int height_bits = static_cast<int>(in.bits(4)) + 1;
    coded_size size;
    size.width = in.bits(width_bits) + 1;
    size.height = in.bits(height_bits) + 1;
    return size;
}

// leb128(): at most 8 bytes, a value below 2^32.
bool read_leb128(const std::uint8_t* data, std::size_t size, std::size_t& pos, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 8; ++i)
    {
        if (pos == size)
            return false;
        const std::uint8_t byte = data[pos++];
        value |= std::uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            return value <= 0xFFFFFFFFull;
    }
    return false;
}
} // namespace

std::optional<coded_size> hevc_coded_size(const std::uint8_t* data, std::size_t size)
{
    std::optional<coded_size> largest;
    for (std::size_t pos = 0; size - pos >= 4;)
    {
        const std::size_t length = std::size_t(data[pos]) << 24 | std::size_t(data[pos + 1]) << 16 |
                                   std::size_t(data[pos + 2]) << 8 | data[pos + 3];
        pos += 4;
        if (length > size - pos)
            break;
        const std::uint8_t* nal = data + pos;
        pos += length;
        if (length < 2 || ((nal[0] >> 1) & 0x3F) != hevc_sps_nal_type)
            continue;
        try
        {
            keep_largest(largest, hevc_sps_size(bit_reader(hevc_payload(nal, length))));
        }
        catch (const unreadable&)
        {
            // A parameter set that cannot be read gives no size; its decoder refuses it.
        }
    }
    return largest;
}

std::optional<coded_size> av1_coded_size(const std::uint8_t* data, std::size_t size)
{
    std::optional<coded_size> largest;
    for (std::size_t pos = 0; pos < size;)
    {
        const std::uint8_t header = data[pos++];
        const unsigned type = (header >> 3) & 0xF;
        if (header & 0x04) // obu_extension_flag
            ++pos;
        std::uint64_t length = size > pos ? size - pos : 0;           // without a size field: the rest
        if ((header & 0x02) && !read_leb128(data, size, pos, length)) // obu_has_size_field
            break;
        if (pos > size || length > size - pos)
            break;
        if (type == av1_sequence_header_obu)
        {
            const std::size_t taken = std::min<std::size_t>(length, header_bytes_read);
            try
            {
                keep_largest(largest, av1_sequence_size(bit_reader(
                                          std::vector<std::uint8_t>(data + pos, data + pos + taken))));
            }
            catch (const unreadable&)
            {
                // As for HEVC: no size, and its decoder refuses it.
            }
        }
        pos += length;
    }
    return largest;
}
} // namespace facefinder
