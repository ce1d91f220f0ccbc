#include "Report.h"

#include <cmath>

namespace velt::render
{

namespace
{
// Numbers are formatted by JUCE, which ignores the process locale: reports read the same everywhere.
juce::String number (double value, int decimals)
{
    // JUCE reads 0 decimals as "as many as needed".
    return decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
}

juce::String level (double value, const char* unit)
{
    return std::isfinite (value) ? number (value, 2) + " " + unit : juce::String ("-inf ") + unit;
}

/** A loudness range, or what there is instead: a range needs two 3 s windows above the gates. */
juce::String range (double value)
{
    return std::isfinite (value) ? number (value, 2) + " LU" : juce::String ("too short");
}

juce::var jsonNumber (double value)
{
    return std::isfinite (value) ? juce::var (std::round (value * 1000.0) / 1000.0) : juce::var();
}

juce::String depth (int bits, bool isFloat)
{
    return juce::String (bits) + "-bit" + (isFloat ? " float" : "");
}

juce::String padded (const juce::String& text, int width, bool right = false)
{
    const auto gap = juce::String::repeatedString (" ", std::max (0, width - text.length()));
    return right ? gap + text : text + gap;
}

double speedOf (const FileReport& report)
{
    return report.renderSeconds > 0.0 ? report.seconds() / report.renderSeconds : 0.0;
}
} // namespace

juce::String Report::text (const FileReport& r)
{
    juce::String t;
    const auto line = [&] (const char* label, const juce::String& a, const juce::String& b)
    { t << "  " << padded (label, 16) << " " << padded (a, 14, true) << " " << padded (b, 14, true) << "\n"; };

    t << version() << ": " << r.input.getFileName() << "\n";
    t << "  " << number (r.sampleRate, 0) << " Hz, " << (r.channels == 1 ? "mono" : "stereo") << ", "
      << depth (r.inputBits, r.inputIsFloat) << ", " << number (r.seconds(), 2) << " s; latency " << r.latency
      << " samples, compensated\n";
    t << "  settings: " << r.settings << "\n";
    t << "  output: " << depth (r.outputBits, r.outputIsFloat) << ", "
      << (r.dithered ? "TPDF dither after the limiter" : "no dither") << "\n";

    if (r.targetLufs)
        t << "  target loudness: " << number (*r.targetLufs, 1) << " LUFS, reached " << number (r.outputLevels.integratedLufs, 2)
          << " LUFS with gain " << number (r.gainDb, 2) << " dB\n";
    if (r.maxTruePeakDb)
        t << "  target true peak: at most " << number (*r.maxTruePeakDb, 1) << " dBTP, reached "
          << number (r.outputLevels.truePeakDb, 2) << " dBTP with ceiling " << number (r.ceilingDb, 2) << " dB\n";
    if (r.targetLufs || r.maxTruePeakDb)
        t << "  passes over the file: " << r.passes << "\n";

    t << "\n";
    line ("", "input", "output");
    line ("sample peak", level (r.inputLevels.samplePeakDb, "dBFS"), level (r.outputLevels.samplePeakDb, "dBFS"));
    line ("true peak", level (r.inputLevels.truePeakDb, "dBTP"), level (r.outputLevels.truePeakDb, "dBTP"));
    line ("loudness", level (r.inputLevels.integratedLufs, "LUFS"), level (r.outputLevels.integratedLufs, "LUFS"));
    line ("loudness range", range (r.inputLevels.loudnessRangeLu), range (r.outputLevels.loudnessRangeLu));
    t << "\n  gain reduction: largest " << number (r.envelopes.largestReductionDb, 2) << " dB ("
      << number (Envelopes::measuringWindowSeconds * 1000.0, 0) << " ms windows)\n";
    t << "  speed: " << number (speedOf (r), 0) << "x real time, reading and writing included\n";
    t << "  wrote " << r.output.getFullPathName();
    if (r.plot != juce::File())
        t << " and " << r.plot.getFullPathName();
    t << "\n";
    return t;
}

juce::var Report::json (const FileReport& r)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("input", r.input.getFullPathName());
    root->setProperty ("output", r.output.getFullPathName());

    if (! r.ok())
    {
        root->setProperty ("error", r.error);
        return juce::var (root);
    }

    auto levels = [] (const Levels& l)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("samplePeakDbfs", jsonNumber (l.samplePeakDb));
        object->setProperty ("truePeakDbtp", jsonNumber (l.truePeakDb));
        object->setProperty ("integratedLufs", jsonNumber (l.integratedLufs));
        object->setProperty ("loudnessRangeLu", jsonNumber (l.loudnessRangeLu));
        return juce::var (object);
    };

    juce::Array<juce::var> reduction;
    for (auto value : r.envelopes.gainReductionDb)
        reduction.add (jsonNumber (value));

    if (r.warning.isNotEmpty())
        root->setProperty ("warning", r.warning);
    root->setProperty ("sampleRate", r.sampleRate);
    root->setProperty ("channels", r.channels);
    root->setProperty ("bitsPerSample", r.inputBits);
    root->setProperty ("floatingPoint", r.inputIsFloat);
    root->setProperty ("outputBitsPerSample", r.outputBits);
    root->setProperty ("outputFloatingPoint", r.outputIsFloat);
    root->setProperty ("dither", r.dithered ? "tpdf" : "none");
    root->setProperty ("seconds", jsonNumber (r.seconds()));
    root->setProperty ("settings", r.settings);
    root->setProperty ("gainDb", jsonNumber (r.gainDb));
    root->setProperty ("ceilingDb", jsonNumber (r.ceilingDb));
    root->setProperty ("latencySamples", r.latency);

    auto* targets = new juce::DynamicObject();
    targets->setProperty ("integratedLufs", r.targetLufs ? juce::var (*r.targetLufs) : juce::var());
    targets->setProperty ("maxTruePeakDbtp", r.maxTruePeakDb ? juce::var (*r.maxTruePeakDb) : juce::var());
    root->setProperty ("targets", juce::var (targets));
    root->setProperty ("passes", r.passes);

    root->setProperty ("inputLevels", levels (r.inputLevels));
    root->setProperty ("outputLevels", levels (r.outputLevels));
    root->setProperty ("largestGainReductionDb", jsonNumber (r.envelopes.largestReductionDb));
    root->setProperty ("gainReductionWindowSeconds", r.envelopes.windowSeconds);
    root->setProperty ("gainReductionDb", reduction);
    root->setProperty ("realtimeFactor", jsonNumber (speedOf (r)));
    return juce::var (root);
}

juce::String Report::summary (const std::vector<FileReport>& reports, double seconds)
{
    int width = 4;
    for (const auto& r : reports)
        width = std::max (width, r.input.getFileName().length());

    juce::String t;
    t << padded ("file", width) << "  " << padded ("LUFS", 8, true) << "  " << padded ("dBTP", 7, true) << "  "
      << padded ("gain", 6, true) << "  " << padded ("ceiling", 7, true) << "  " << padded ("speed", 7, true) << "  result\n";

    int failed = 0;
    for (const auto& r : reports)
    {
        t << padded (r.input.getFileName(), width) << "  ";
        if (r.ok())
            t << padded (number (r.outputLevels.integratedLufs, 2), 8, true) << "  "
              << padded (number (r.outputLevels.truePeakDb, 2), 7, true) << "  " << padded (number (r.gainDb, 2), 6, true)
              << "  " << padded (number (r.ceilingDb, 2), 7, true) << "  "
              << padded (number (speedOf (r), 0) + "x", 7, true) << "  wrote " << r.output.getFileName() << "\n";
        else
        {
            ++failed;
            t << padded ("", 8 + 2 + 7 + 2 + 6 + 2 + 7 + 2 + 7) << "  failed: " << r.error << "\n";
        }
    }

    t << juce::String ((int) reports.size() - failed) << " of " << juce::String ((int) reports.size())
      << " files rendered in " << number (seconds, 1) << " s";
    if (failed > 0)
        t << "; " << failed << " failed";
    t << "\n";
    return t;
}

} // namespace velt::render
