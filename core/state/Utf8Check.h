#pragma once

#include <cstddef>

namespace velt::core
{

/** Whether bytes are well-formed UTF-8 (RFC 3629: shortest forms only, no surrogates, nothing
    above U+10FFFF). Text from outside is checked with this before JUCE handles it: JUCE's own
    check lets through sequences that its string functions then measure wrongly, overrunning buffers
    or looping for ever. */
inline bool isWellFormedUtf8 (const char* text, std::size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* const end = p + size;

    while (p < end)
    {
        const unsigned char lead = *p++;

        if (lead < 0x80)
            continue;

        int more = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            more = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            more = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            more = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        for (int i = 0; i < more; ++i, ++p)
        {
            const unsigned char limitLow = i == 0 ? low : 0x80;
            const unsigned char limitHigh = i == 0 ? high : 0xbf;

            if (p >= end || *p < limitLow || *p > limitHigh)
                return false;
        }
    }

    return true;
}

} // namespace velt::core
