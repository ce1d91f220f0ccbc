#pragma once

#include "core/state/Utf8Check.h"
#include "gui/text/EditorLanguage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <span>
#include <string>

namespace velt::test
{

/** The keys of a table; each key once, each text non-empty, well-formed UTF-8. */
inline std::set<std::string> keysOf (const gui::EditorLanguage& language)
{
    std::set<std::string> keys;
    for (const auto& entry : language.entries)
    {
        EXPECT_TRUE (keys.insert (std::string (entry.key)).second) << language.code << ": " << entry.key << " twice";
        EXPECT_GT (std::strlen (entry.text), 0u) << language.code << ": " << entry.key;
        EXPECT_TRUE (core::isWellFormedUtf8 (entry.text, std::strlen (entry.text))) << language.code << ": " << entry.key;
    }
    return keys;
}

/** A plug-in's own texts: exactly one table for every language the shell speaks, all with the same
    keys, and none of them a key of the shell's (which the plug-in's table would hide). */
inline void expectCompleteOwnTexts (std::span<const gui::EditorLanguage> tables)
{
    ASSERT_EQ (tables.size(), gui::editorLanguages().size());
    const auto reference = keysOf (tables.front());
    EXPECT_FALSE (reference.empty());

    for (const auto& shell : gui::editorLanguages())
    {
        int found = 0;
        for (const auto& table : tables)
        {
            if (std::strcmp (table.code, shell.code) != 0)
                continue;

            ++found;
            EXPECT_EQ (keysOf (table), reference) << table.code;
            for (const auto& key : keysOf (shell))
                EXPECT_EQ (reference.count (key), 0u) << key << " is the shell's";
        }
        EXPECT_EQ (found, 1) << shell.code;
    }
}

} // namespace velt::test
