/*
 * Builds Turtle text for an LV2 bundle and writes it into the bundle's files. writeTurtleAdditions
 * drives it all: it appends the control ports to dsp.ttl, collects the factory presets in two
 * strings, writes one as presets.ttl and appends the other to manifest.ttl. Ports and presets both
 * walk offeredParameters and use paramID as the symbol, which is what ties a preset's values to
 * the ports. The small helpers at the top turn numbers, strings and units into Turtle syntax.
 * Errors travel back as text, and an empty string means success.
 */
#include "core/lv2/Lv2Turtle.h"

#include "core/lv2/Lv2Ports.h"

#include <charconv>
#include <set>

namespace velt::core::lv2
{

namespace
{
/** A Turtle decimal: the shortest text that reads back as the same float, with a point. */
juce::String number (float value)
{
    char text[32];
    // to_chars ignores the locale, so the decimal separator is a point everywhere. It writes no
    // terminating zero, hence the string is built from the end pointer; the shortest form of a
    // float fits easily in 32 characters.
    const auto end = std::to_chars (std::begin (text), std::end (text), value).ptr;
    std::string result (text, end);

    // Without a point Turtle would read a whole number as an integer: 20 comes out as "20" and
    // becomes "20.0". Text with an exponent, such as "1e+20", is already a Turtle double and stays
    // as it is.
    if (result.find_first_of (".e") == std::string::npos)
        result += ".0";

    return result;
}

/** A Turtle string literal. */
juce::String quoted (const juce::String& text)
{
    // Backslashes go first; replaced later, they would also double the ones just added before
    // quotes and newlines.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

/** The LV2 unit of the symbol a parameter's value text ends with ("-1.0 dB": units:db), or empty. A
    symbol the LV2 units have no name for ("LUFS", "dBTP") becomes a unit of its own, so that hosts
    still show it after the value. */
juce::String unitNamed (const juce::String& symbol)
{
    for (const auto& [known, unit] : { std::pair { "dB", "units:db" }, std::pair { "ms", "units:ms" },
                                       std::pair { "Hz", "units:hz" }, std::pair { "%", "units:pc" } })
        if (symbol == known)
            return unit;

    return "[\n\t\t\ta units:Unit ;\n\t\t\trdfs:label " + quoted (symbol) + " ;\n\t\t\tunits:symbol " + quoted (symbol)
           + " ;\n\t\t\tunits:render " + quoted ("%.1f " + symbol) + "\n\t\t]";
}

// Finds the unit by formatting the default value and taking what follows the last space: "-1.0 dB"
// gives "dB", while "12 dB/oct" gives no unit because of the slash.
juce::String unitOf (const juce::RangedAudioParameter& parameter)
{
    const auto text = parameter.getText (parameter.getDefaultValue(), 64);
    const auto symbol = text.fromLastOccurrenceOf (" ", false, false).trim();

    // The test for a space is needed because fromLastOccurrenceOf returns the whole text when it
    // finds none, so "Off" would otherwise pass as a unit.
    if (! text.containsChar (' ') || symbol.isEmpty() || ! symbol.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ%"))
        return {};

    return unitNamed (symbol);
}

// Makes a further statement about the plug-in's URI, which Turtle merges with what the file
// already says about it. The text declares no prefixes and relies on those of the file it is
// appended to.
juce::String controlPorts (core::ProcessorBase& processor, const juce::String& pluginUri)
{
    juce::String turtle;
    turtle << "\n<" << pluginUri << ">\n\tlv2:port";
    // One index runs through both loops, so the readouts' numbers continue where the parameters'
    // stop. Changing the order of either list renumbers the ports.
    auto index = firstControlPort (processor);
    // The first port opens the object list and later ones need a comma before them; both loops
    // share this, so the list stays valid when there are no parameters but some readouts.
    const char* separator = " [\n";

    for (auto* parameter : offeredParameters (processor))
    {
        const auto& range = parameter->getNormalisableRange();
        turtle << separator
               << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
               << "\t\tlv2:index " << (int) index++ << " ;\n"
               << "\t\tlv2:symbol " << quoted (parameter->paramID) << " ;\n"
               << "\t\tlv2:name " << quoted (parameter->getName (64)) << " ;\n"
               << "\t\tlv2:default " << number (portValueOf (*parameter)) << " ;\n"
               << "\t\tlv2:minimum " << number (range.start) << " ;\n"
               << "\t\tlv2:maximum " << number (range.end);

        if (parameter->isBoolean())
            turtle << " ;\n\t\tlv2:portProperty lv2:toggled";
        else if (range.skew != 1.0f)
            turtle << " ;\n\t\tlv2:portProperty pprop:logarithmic";

        // A choice is an integer enumeration whose points carry the choices' names.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            // A point's value is the choice's index: three choices get 0.0, 1.0 and 2.0.
            turtle << " ;\n\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint";

            for (int i = 0; i < choice->choices.size(); ++i)
                turtle << (i == 0 ? " [\n" : " , [\n") << "\t\t\trdfs:label " << quoted (choice->choices[i])
                       << " ;\n\t\t\trdf:value " << number ((float) i) << "\n\t\t]";
        }

        if (const auto unit = unitOf (*parameter); unit.isNotEmpty())
            turtle << " ;\n\t\tunits:unit " << unit;

        turtle << "\n\t]";
        separator = " , [\n";
    }

    // The figures a host can read follow, as output control ports; each starts at its minimum,
    // which it also holds while nothing is measured.
    for (const auto& readout : processor.getHostReadouts())
    {
        turtle << separator
               << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
               << "\t\tlv2:index " << (int) index++ << " ;\n"
               << "\t\tlv2:symbol " << quoted (readout.symbol) << " ;\n"
               << "\t\tlv2:name " << quoted (readout.name) << " ;\n"
               << "\t\tlv2:default " << number (readout.minimum) << " ;\n"
               << "\t\tlv2:minimum " << number (readout.minimum) << " ;\n"
               << "\t\tlv2:maximum " << number (readout.maximum) << " ;\n"
               << "\t\tunits:unit " << unitNamed (readout.unit) << "\n\t]";
        separator = " , [\n";
    }

    return turtle + " .\n\n";
}

/** Every offered parameter's port value under a factory preset. */
juce::String presetPorts (core::ProcessorBase& processor, const core::FactoryPreset& preset)
{
    juce::String turtle;
    const char* separator = " [\n";

    for (auto* parameter : offeredParameters (processor))
    {
        const auto named = presetValueOf (processor, preset, *parameter);

        // The separator changes only after an entry is written, so skipping a parameter the preset
        // gives no value for leaves no stray comma.
        if (! named)
            continue;

        float value = *named;

        // Switches are declared lv2:toggled, so their values are snapped to the two ends: 0.5
        // becomes 1.0 and 0.49 becomes 0.0.
        if (parameter->isBoolean())
            value = value >= 0.5f ? 1.0f : 0.0f;

        turtle << separator << "\t\tlv2:symbol " << quoted (parameter->paramID) << " ;\n\t\tpset:value " << number (value) << "\n\t]";
        separator = " , [\n";
    }

    return turtle;
}

bool append (const juce::File& file, const juce::String& text)
{
    // A FileOutputStream on an existing file starts at its end, so the present content is kept. It
    // buffers, so the status is read after the flush, when a failed write to disk can show.
    juce::FileOutputStream out (file);
    return out.openedOk() && out.writeText (text, false, false, "\n") && (out.flush(), out.getStatus().wasOk());
}
} // namespace

juce::String presetUri (const juce::String& pluginUri, const juce::String& presetName)
{
    juce::String slug;

    for (auto character : presetName.toLowerCase())
    {
        // Letters beyond ASCII count as separators too. "Warm & Wide!" becomes "warm-wide": the
        // run " & " gives one dash, and the dash for "!" is trimmed at the end.
        if (juce::CharacterFunctions::isLetterOrDigit (character) && character < 128)
            slug << juce::String::charToString (character);
        else if (slug.isNotEmpty() && ! slug.endsWithChar ('-'))
            slug << "-";
    }

    return pluginUri + "#preset-" + slug.trimCharactersAtEnd ("-");
}

// Meant to run once on a freshly generated bundle: dsp.ttl and manifest.ttl are appended to, so a
// second run would add everything twice, whereas presets.ttl is replaced.
juce::String writeTurtleAdditions (core::ProcessorBase& processor, const juce::String& pluginUri, const juce::File& bundle)
{
    const auto dsp = bundle.getChildFile ("dsp.ttl"), manifest = bundle.getChildFile ("manifest.ttl");

    // Checked before anything is written, since opening a missing file for output would create one
    // holding nothing but the additions.
    if (! dsp.existsAsFile() || ! manifest.existsAsFile())
        return "no Turtle files in " + bundle.getFullPathName();

    if (! append (dsp, controlPorts (processor, pluginUri)))
        return "cannot write " + dsp.getFullPathName();

    juce::String presets, entries;
    presets << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
            << "<" << factoryPresetKey (pluginUri) << ">\n"
            << "\ta rdf:Property ;\n"
            << "\trdfs:label \"factory preset\" ;\n"
            << "\trdfs:comment \"The name of the plug-in's factory preset that a preset of the bundle is.\" .\n\n";
    std::set<juce::String> uris;

    for (const auto& preset : processor.getPresetManager().getFactoryPresets())
    {
        const auto uri = presetUri (pluginUri, preset.name);

        // Different names can shorten to one URI, as "A+B" and "A B" both give "a-b", and Turtle
        // would merge the two presets into one subject.
        if (! uris.insert (uri).second)
            return "two factory presets share the URI " + uri;

        // The state holds the exact name, because it can't be recovered from the URI.
        presets << "<" << uri << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label " << quoted (preset.name) << " ;\n"
                << "\tlv2:port" << presetPorts (processor, preset) << " ;\n"
                << "\tstate:state [\n\t\t<" << factoryPresetKey (pluginUri) << "> " << quoted (preset.name) << "\n\t] .\n\n";

        // The manifest entry is just enough to list the preset; seeAlso points to the file with
        // its values.
        entries << "<" << uri << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label " << quoted (preset.name) << " ;\n"
                << "\trdfs:seeAlso <presets.ttl> .\n\n";
    }

    const auto presetFile = bundle.getChildFile ("presets.ttl");

    // Written before the manifest is extended, so a failure here leaves no entries pointing to a
    // file that isn't there.
    if (! presetFile.replaceWithText (presets, false, false, "\n"))
        return "cannot write " + presetFile.getFullPathName();

    if (! append (manifest, entries))
        return "cannot write " + manifest.getFullPathName();

    return {};
}

} // namespace velt::core::lv2
