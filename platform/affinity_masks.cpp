#include "platform/affinity.h"

namespace
{
// Processor numbers wrap at 32 because each bit is formed as a 32-bit value.
constexpr unsigned bits_per_formed_bit = 32;

processor_mask bit_of_processor(unsigned processor)
{
    const std::uint32_t bit = std::uint32_t{1} << (processor % bits_per_formed_bit);
    return bit;
}
} // namespace

processor_mask process_affinity_mask(int max_threads)
{
    const int pairs = max_threads >> 1;
    processor_mask mask = 0;
    for (int i = 0; i < pairs; ++i)
        mask |= bit_of_processor(2u * static_cast<unsigned>(i));
    return mask;
}

processor_mask thread_affinity_mask(int member)
{
    return bit_of_processor(2u * static_cast<unsigned>(member));
}
