#pragma once

#include "gui/text/EditorLanguage.h"

#include <span>

namespace velt::plugins::veltlimiter
{

/** The captions and tooltips of the limiter's controls, one table per language of the editor shell
    (German first); the shell's own texts lie under them. */
std::span<const gui::EditorLanguage> editorTexts() noexcept;

} // namespace velt::plugins::veltlimiter
