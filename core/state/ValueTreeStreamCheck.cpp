#include "core/state/ValueTreeStreamCheck.h"

#include "core/state/Utf8Check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace velt::core
{

namespace
{
// The type markers of juce::var's stream format.
enum VarMarker : std::uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8
};

class Reader
{
public:
    Reader (const std::uint8_t* bytes, std::size_t size) noexcept : pos (bytes), end (bytes + size) {}

    std::size_t remaining() const noexcept { return static_cast<std::size_t> (end - pos); }

    bool skip (std::size_t n) noexcept
    {
        if (n > remaining())
            return false;

        pos += n;
        return true;
    }

    bool byte (std::uint8_t& out) noexcept
    {
        if (remaining() < 1)
            return false;

        out = *pos++;
        return true;
    }

    /** A NUL-terminated string of UTF-8, without its NUL. */
    bool string (std::string_view& out) noexcept
    {
        const auto* nul = static_cast<const std::uint8_t*> (std::memchr (pos, 0, remaining()));

        if (nul == nullptr || ! isUtf8 (pos, static_cast<std::size_t> (nul - pos)))
            return false;

        out = std::string_view (reinterpret_cast<const char*> (pos), static_cast<std::size_t> (nul - pos));
        pos = nul + 1;
        return true;
    }

    /** A string value's bytes: UTF-8 up to the NUL that ends it, or up to their end. */
    bool stringValue (std::size_t size) noexcept
    {
        if (size > remaining())
            return false;

        const auto* nul = static_cast<const std::uint8_t*> (std::memchr (pos, 0, size));

        if (! isUtf8 (pos, nul != nullptr ? static_cast<std::size_t> (nul - pos) : size))
            return false;

        pos += size;
        return true;
    }

    /** JUCE's compressed int, accepted only when it is a count or size that is not negative. */
    bool count (std::size_t& out) noexcept
    {
        std::uint8_t sizeByte = 0;

        if (! byte (sizeByte))
            return false;

        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || numBytes > static_cast<int> (remaining()))
            return false;

        std::uint32_t value = 0;

        for (int i = 0; i < numBytes; ++i)
            value |= static_cast<std::uint32_t> (pos[i]) << (8 * i);

        pos += numBytes;

        if (value > 0x7fffffffu || ((sizeByte & 0x80) != 0 && value != 0))
            return false;

        out = value;
        return true;
    }

    /** Counts one more tree, property or array item; false once there are too many. */
    bool node() noexcept { return ++nodes <= ValueTreeStreamCheck::maxNodes; }

private:
    // JUCE's string functions step over the bytes of a broken sequence without looking at them,
    // past the NUL that ends the string: names and text that are not UTF-8 read as something else
    // from one reading to the next, or beyond the buffer.
    static bool isUtf8 (const std::uint8_t* bytes, std::size_t size) noexcept
    {
        return isWellFormedUtf8 (reinterpret_cast<const char*> (bytes), size);
    }

    const std::uint8_t* pos;
    const std::uint8_t* end;
    std::size_t nodes = 0;
};

bool readVar (Reader& in, int depth) noexcept;

bool readArray (Reader& in, int depth) noexcept
{
    std::size_t items = 0;

    if (depth >= ValueTreeStreamCheck::maxDepth || ! in.count (items) || items > in.remaining())
        return false;

    for (std::size_t i = 0; i < items; ++i)
        if (! in.node() || ! readVar (in, depth + 1))
            return false;

    return true;
}

bool readVar (Reader& in, int depth) noexcept
{
    std::size_t numBytes = 0;

    if (! in.count (numBytes))
        return false;

    if (numBytes == 0)
        return true;

    std::uint8_t marker = 0;

    if (! in.byte (marker))
        return false;

    switch (marker)
    {
        case markerInt: return in.skip (4);
        case markerInt64:
        case markerDouble: return in.skip (8);
        case markerBoolTrue:
        case markerBoolFalse: return true;
        case markerArray: return readArray (in, depth);
        case markerString: return in.stringValue (numBytes - 1);
        case markerBinary:
        default: return in.skip (numBytes - 1);
    }
}

/** JUCE keeps one value per name and, reading a name again, compares the two values, which for
    empty binary values hands null pointers to memcmp. A tree writes each name once. */
bool namesAreUnique (std::vector<std::string_view>& names)
{
    std::sort (names.begin(), names.end());
    return std::adjacent_find (names.begin(), names.end()) == names.end();
}

bool readTree (Reader& in, int depth)
{
    std::string_view type;

    if (depth >= ValueTreeStreamCheck::maxDepth || ! in.node() || ! in.string (type) || type.empty())
        return false;

    std::size_t properties = 0;

    if (! in.count (properties) || properties > in.remaining() || properties > ValueTreeStreamCheck::maxNodes)
        return false;

    std::vector<std::string_view> names;
    names.reserve (properties);

    for (std::size_t i = 0; i < properties; ++i)
    {
        std::string_view name;

        if (! in.node() || ! in.string (name) || name.empty() || ! readVar (in, depth + 1))
            return false;

        names.push_back (name);
    }

    if (! namesAreUnique (names))
        return false;

    std::size_t children = 0;

    if (! in.count (children) || children > in.remaining())
        return false;

    for (std::size_t i = 0; i < children; ++i)
        if (! readTree (in, depth + 1))
            return false;

    return true;
}
} // namespace

bool ValueTreeStreamCheck::isReadable (const void* data, std::size_t sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes == 0)
        return false;

    try
    {
        Reader in (static_cast<const std::uint8_t*> (data), sizeInBytes);
        return readTree (in, 0);
    }
    catch (...)
    {
        return false; // out of memory for the list of names
    }
}

} // namespace velt::core
