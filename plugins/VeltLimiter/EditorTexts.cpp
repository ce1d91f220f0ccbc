#include "EditorTexts.h"

namespace velt::plugins::veltlimiter
{

namespace
{
using Entry = gui::EditorLanguage::Entry;

// UTF-8, like the shell's tables.
constexpr Entry german[] = {
    { "caption.gain", "gain" },
    { "caption.ceiling", "ceiling" },
    { "caption.release", "release" },
    { "caption.truePeak", "true peak" },
    { "caption.oversampled", "oversampled" },
    { "caption.section", "limiter" },
    { "caption.in", "in" },
    { "caption.out", "out" },
    { "caption.gainReduction", "gr" },
    { "caption.maximum", "max" },
    { "tooltip.gain", "Gain: Eingangspegel 0 bis +24 dB" },
    { "tooltip.ceiling", "Ceiling: maximaler Ausgangspegel -24 bis -0.1 dB" },
    { "tooltip.release", "Release: Erholzeit 10 bis 1000 ms" },
    { "tooltip.truePeak", "True Peak: Spitzen zwischen den Samples unter dem Ceiling halten (dBTP)" },
    { "tooltip.oversampled", "Oversampled: 4-fach überabgetastete Erkennung der Spitzen zwischen den Samples, unabhängig von der Blockgröße (aus: geschätzter Abstand wie in 1.0)" },
    { "tooltip.gainReduction", "Pegelreduktion (Gain Reduction) in dB, Skala 0 bis -24 dB (Klick: Max-Anzeige zurücksetzen)" },
    { "tooltip.inputMeter", "Eingangspegel (Klick: Clip-Anzeige zurücksetzen)" },
    { "tooltip.outputMeter", "Ausgangspegel (Klick: Clip-Anzeige zurücksetzen)" },
};

constexpr Entry english[] = {
    { "caption.gain", "gain" },
    { "caption.ceiling", "ceiling" },
    { "caption.release", "release" },
    { "caption.truePeak", "true peak" },
    { "caption.oversampled", "oversampled" },
    { "caption.section", "limiter" },
    { "caption.in", "in" },
    { "caption.out", "out" },
    { "caption.gainReduction", "gr" },
    { "caption.maximum", "max" },
    { "tooltip.gain", "Gain: input level, 0 to +24 dB" },
    { "tooltip.ceiling", "Ceiling: highest output level, -24 to -0.1 dB" },
    { "tooltip.release", "Release: recovery time, 10 to 1000 ms" },
    { "tooltip.truePeak", "True Peak: keep the peaks between the samples under the ceiling (dBTP)" },
    { "tooltip.oversampled", "Oversampled: 4x oversampled detection of the peaks between the samples, whatever the block size (off: the estimated margin of 1.0)" },
    { "tooltip.gainReduction", "Gain reduction in dB, scale 0 to -24 dB (click: reset the max readout)" },
    { "tooltip.inputMeter", "Input level (click: reset the clip lamp)" },
    { "tooltip.outputMeter", "Output level (click: reset the clip lamp)" },
};

constexpr gui::EditorLanguage tables[] = {
    { "de", german },
    { "en", english },
};
} // namespace

std::span<const gui::EditorLanguage> editorTexts() noexcept
{
    return tables;
}

} // namespace velt::plugins::veltlimiter
