// velt-vst3-scan: what a JUCE host finds when it scans the VST3 folders it searches by default on
// this system (on Linux ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3). Prints one line per
// plug-in, the bundle's path and the plug-in's name separated by a tab, and a bundle that declares
// no plug-in as its path and "(unreadable)". The exit status is 1 when any bundle was unreadable.
//
//   velt-vst3-scan
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;

    const auto bundles = format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false);
    int status = 0;

    for (const auto& bundle : bundles)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle);

        if (found.isEmpty())
        {
            std::printf ("%s\t(unreadable)\n", bundle.toRawUTF8());
            status = 1;
        }

        for (const auto* description : found)
            std::printf ("%s\t%s\n", bundle.toRawUTF8(), description->name.toRawUTF8());
    }

    return status;
}
