#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

namespace velt::test
{

/** Switches the C and C++ locales of the process for a scope, the way a host that takes its locale
    from the environment does (Qt applications call setlocale (LC_ALL, "") on Linux). */
class ScopedLocale final
{
public:
    explicit ScopedLocale (const char* name)
        : previousC (std::setlocale (LC_ALL, nullptr)), previousCpp (std::locale())
    {
        active = std::setlocale (LC_ALL, name) != nullptr;

        if (active)
            std::locale::global (std::locale (name));
    }

    ~ScopedLocale()
    {
        std::setlocale (LC_ALL, previousC.c_str());
        std::locale::global (previousCpp);
    }

    /** False when the system lacks the locale (scripts/install-deps.sh generates it). */
    bool isActive() const noexcept { return active; }

    ScopedLocale (const ScopedLocale&) = delete;
    ScopedLocale& operator= (const ScopedLocale&) = delete;

private:
    std::string previousC;
    std::locale previousCpp;
    bool active = false;
};

/** The comma-decimal locale the tests use. */
inline constexpr const char* commaLocale = "de_DE.UTF-8";

/** The comma-decimal locale for a scope. A test that asks for it fails when the system lacks it:
    run in the "C" locale instead, it would pass without showing anything. */
class CommaLocale final
{
public:
    CommaLocale() : scoped (commaLocale)
    {
        if (! scoped.isActive())
            ADD_FAILURE() << commaLocale << " is not installed (scripts/install-deps.sh generates it)";
    }

private:
    ScopedLocale scoped;
};

} // namespace velt::test
