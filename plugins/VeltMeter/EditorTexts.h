#pragma once

#include "gui/text/EditorLanguage.h"

#include <span>

namespace velt::plugins::veltmeter
{

/** The captions and tooltips of the loudness meter's window, one table per language of the editor
    shell (German first); the shell's own texts lie under them. */
std::span<const gui::EditorLanguage> editorTexts() noexcept;

} // namespace velt::plugins::veltmeter
