/*
 * Holds the meter editor's words as one table of key and text pairs per language, and hands the
 * set of tables to the editor shell through editorTexts(). The editor's constructor looks up the
 * caption keys once, and its applyLanguage() looks up the tooltip keys, so a key renamed here must
 * be renamed there too.
 */
#include "EditorTexts.h"

namespace velt::plugins::veltmeter
{

namespace
{
using Entry = gui::EditorLanguage::Entry;

// UTF-8, like the shell's tables. The captions are the family's lower-case words in every language.
constexpr Entry german[] = {
    { "caption.integrated", "integrated" },
    { "caption.momentary", "momentary" },
    { "caption.shortTerm", "short term" },
    { "caption.range", "range" },
    { "caption.truePeakMax", "true peak max" },
    { "caption.target", "target" },
    { "caption.truePeakLimit", "tp limit" },
    { "caption.in", "in" },
    { "caption.reset", "reset" },
    { "tooltip.integrated", "Integrierte Lautheit (LUFS) seit dem letzten Zurücksetzen; grün: bis ±1 LU am Ziel, warm: darüber, kühl: weit darunter" },
    { "tooltip.momentary", "Momentane Lautheit (Fenster 400 ms, LUFS)" },
    { "tooltip.shortTerm", "Kurzzeit-Lautheit (Fenster 3 s, LUFS)" },
    { "tooltip.range", "Lautheitsbereich (Loudness Range, LU) seit dem letzten Zurücksetzen" },
    { "tooltip.truePeakMax", "Höchster True Peak (dBTP) seit dem letzten Zurücksetzen; rot: über dem Limit" },
    { "tooltip.history", "Kurzzeit-Lautheit der letzten 60 Sekunden mit der Ziellinie (LUFS)" },
    { "tooltip.inputMeter", "Eingangspegel (Klick: Clip-Anzeige zurücksetzen)" },
    { "tooltip.target", "Ziel: die angestrebte integrierte Lautheit (LUFS)" },
    { "tooltip.truePeakLimit", "True-Peak-Limit: der höchste erlaubte True Peak (dBTP)" },
    { "tooltip.reset", "Reset: integrierte Lautheit, Bereich und True-Peak-Maximum neu messen" },
};

// Carries the same 19 keys as the German table, in the same order; a new text needs an entry in
// both. Some tooltips repeat numbers from Editor.h: the ±1 LU is onTargetLu, and the 60 seconds
// are historyLength times historyStepMs (300 x 200 ms), so changing those constants means changing
// the wording in each language.
constexpr Entry english[] = {
    { "caption.integrated", "integrated" },
    { "caption.momentary", "momentary" },
    { "caption.shortTerm", "short term" },
    { "caption.range", "range" },
    { "caption.truePeakMax", "true peak max" },
    { "caption.target", "target" },
    { "caption.truePeakLimit", "tp limit" },
    { "caption.in", "in" },
    { "caption.reset", "reset" },
    { "tooltip.integrated", "Integrated loudness (LUFS) since the last reset; green: within ±1 LU of the target, warm: above it, cool: well below it" },
    { "tooltip.momentary", "Momentary loudness (400 ms window, LUFS)" },
    { "tooltip.shortTerm", "Short-term loudness (3 s window, LUFS)" },
    { "tooltip.range", "Loudness range (LU) since the last reset" },
    { "tooltip.truePeakMax", "Highest true peak (dBTP) since the last reset; red: above the limit" },
    { "tooltip.history", "Short-term loudness over the last 60 seconds, with the target line (LUFS)" },
    { "tooltip.inputMeter", "Input level (click: reset the clip lamp)" },
    { "tooltip.target", "Target: the integrated loudness aimed at (LUFS)" },
    { "tooltip.truePeakLimit", "True-peak limit: the highest true peak allowed (dBTP)" },
    { "tooltip.reset", "Reset: measure integrated loudness, range and true-peak maximum anew" },
};

// A further language needs its own table above and a row here; the span below takes its length
// from this array.
constexpr gui::EditorLanguage tables[] = {
    { "de", german },
    { "en", english },
};
} // namespace

// The span points into an array with static storage, so it stays valid for as long as the plug-in
// is loaded and callers have nothing to free.
std::span<const gui::EditorLanguage> editorTexts() noexcept
{
    return tables;
}

} // namespace velt::plugins::veltmeter
