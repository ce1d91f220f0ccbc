#include "Editor.h"

#include "Processor.h"

namespace velt::plugins::veltmeter
{

Editor::Editor (Processor& p) : gui::EditorShell (p, juce::Colour (accentArgb), baseWidth, baseHeight)
{
}

Editor::~Editor() = default;

} // namespace velt::plugins::veltmeter
