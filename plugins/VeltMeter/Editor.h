#pragma once

#include "gui/shell/EditorShell.h"

namespace velt::plugins::veltmeter
{

class Processor;

/** The loudness meter's window, inside the family's editor shell. */
class Editor final : public gui::EditorShell
{
public:
    explicit Editor (Processor& processor);
    ~Editor() override;

    static constexpr juce::uint32 accentArgb = 0xff1f9e7a;
    static constexpr int baseWidth = 560, baseHeight = 480;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace velt::plugins::veltmeter
