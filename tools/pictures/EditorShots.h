#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** Paints the limiter's whole editor at a scale into `folder`: limiting, bypassed, with the preset
    panel open (also refusing a factory preset's name), with a tooltip showing (in German and in English), and inside the LV2
    wrapper while the host has it switched off. Returns false when a picture could not be written. */
bool paintEditorShots (const juce::File& folder, float scale,
                       const std::function<bool (const juce::Image&, const juce::File&)>& writePng);
