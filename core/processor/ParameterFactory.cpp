#include "core/processor/ParameterFactory.h"

#include <cmath>
#include <functional>

namespace velt::core
{

namespace
{
constexpr float valueStep = 0.01f;

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, int versionHint,
                                                      const juce::String& name,
                                                      juce::NormalisableRange<float> range, float defaultValue,
                                                      std::function<juce::String (float)> toText)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, versionHint }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [toText = std::move (toText)] (float value, int /*maximumLength*/) { return toText (value); }));
}
/** A bool parameter that reports its value snapped, as a switch. JUCE's bool parameter keeps
    whatever normalised value it was given and reads it back unchanged. */
class SwitchParameter final : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

private:
    float getValue() const override { return get() ? 1.0f : 0.0f; }
};
} // namespace

std::unique_ptr<juce::AudioParameterBool> ParameterFactory::makeSwitch (const juce::String& id, int versionHint,
                                                                        const juce::String& name, bool defaultValue)
{
    return std::make_unique<SwitchParameter> (juce::ParameterID { id, versionHint }, name, defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice> ParameterFactory::makeChoice (const juce::String& id, int versionHint,
                                                                          const juce::String& name,
                                                                          const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint }, name, choices, defaultIndex);
}

juce::String ParameterFactory::dbText (float value, const juce::String& unit)
{
    return juce::String (value, 1) + " " + unit;
}

juce::String ParameterFactory::msText (float value)
{
    if (value < 1.0f)
        return juce::String (value, 2) + " ms";

    if (value < 10.0f)
        return juce::String (value, 1) + " ms";

    return juce::String (static_cast<long long> (std::round (value))) + " ms";
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeDb (const juce::String& id, int versionHint,
                                                                     const juce::String& name, float min,
                                                                     float max, float defaultValue,
                                                                     const juce::String& unit)
{
    return makeFloat (id, versionHint, name, { min, max, valueStep, 1.0f, false }, defaultValue,
                      [unit] (float value) { return dbText (value, unit); });
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeMs (const juce::String& id, int versionHint,
                                                                     const juce::String& name, float min,
                                                                     float max, float defaultValue,
                                                                     float centre)
{
    juce::NormalisableRange<float> range { min, max, valueStep, 1.0f, false };
    range.setSkewForCentre (centre);
    return makeFloat (id, versionHint, name, range, defaultValue, [] (float value) { return msText (value); });
}

} // namespace velt::core
