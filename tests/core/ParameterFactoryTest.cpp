#include "core/processor/ParameterFactory.h"

#include <gtest/gtest.h>

#include <cmath>

using velt::core::ParameterFactory;

TEST (ParameterFactory, DecibelTextsHaveOneDecimal)
{
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0.0 dB" }, { -0.1f, "-0.1 dB" }, { 24.0f, "24.0 dB" }, { -23.96f, "-24.0 dB" }, { 3.14f, "3.1 dB" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (ParameterFactory::dbText (value), text) << value;
}

TEST (ParameterFactory, LevelsOnOtherDecibelScalesNameTheirUnitAndReadTypedTextBack)
{
    auto target = ParameterFactory::makeDb ("targetLoudness", 1, "Target Loudness", -36.0f, -5.0f, -14.0f, "LUFS");
    juce::AudioProcessorParameter& asHostSeesIt = *target;

    EXPECT_EQ (target->getCurrentValueAsText(), "-14.0 LUFS");
    EXPECT_EQ (asHostSeesIt.getText (asHostSeesIt.getValueForText ("-23 LUFS"), 16), "-23.0 LUFS");
    EXPECT_EQ (asHostSeesIt.getText (asHostSeesIt.getValueForText ("-16"), 16), "-16.0 LUFS");
}

TEST (ParameterFactory, MillisecondTextsChangePrecisionWithTheValue)
{
    const std::pair<float, const char*> cases[] = {
        { 0.5f, "0.50 ms" },  { 0.999f, "1.00 ms" }, { 1.0f, "1.0 ms" },   { 5.5f, "5.5 ms" },
        { 9.96f, "10.0 ms" }, { 10.0f, "10 ms" },    { 99.5f, "100 ms" },  { 100.0f, "100 ms" },
        { 250.4f, "250 ms" }, { 1000.0f, "1000 ms" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (ParameterFactory::msText (value), text) << value;
}

TEST (ParameterFactory, ParametersCarryIdNameRangeDefaultAndTheirTexts)
{
    auto db = ParameterFactory::makeDb ("ceiling", 1, "Ceiling", -24.0f, -0.1f, -1.0f);
    EXPECT_EQ (db->paramID, "ceiling");
    EXPECT_EQ (db->getVersionHint(), 1);
    EXPECT_EQ (db->getName (64), "Ceiling");
    EXPECT_EQ (db->range.start, -24.0f);
    EXPECT_EQ (db->range.end, -0.1f);
    EXPECT_EQ (db->range.interval, 0.01f);
    EXPECT_EQ (db->range.skew, 1.0f);
    EXPECT_EQ (db->get(), -1.0f);
    EXPECT_EQ (db->getCurrentValueAsText(), "-1.0 dB");
    EXPECT_EQ (db->getLabel(), "");

    auto ms = ParameterFactory::makeMs ("release", 1, "Release", 10.0f, 1000.0f, 100.0f, 120.0f);
    EXPECT_EQ (ms->get(), 100.0f);
    EXPECT_EQ (ms->getCurrentValueAsText(), "100 ms");
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (*ms).getText (1.0f, 3), "1000 ms"); // the length limit is ignored
}

TEST (ParameterFactory, TheTimeSkewPutsTheCentreAtTheMiddleOfTheTravel)
{
    auto ms = ParameterFactory::makeMs ("release", 1, "Release", 10.0f, 1000.0f, 100.0f, 120.0f);
    const float expectedSkew = std::log (0.5f) / std::log ((120.0f - 10.0f) / (1000.0f - 10.0f));

    EXPECT_NEAR (ms->range.skew, expectedSkew, 1e-6f);
    EXPECT_NEAR (ms->range.skew, 0.32f, 0.01f);
    EXPECT_NEAR (ms->range.convertFrom0to1 (0.5f), 120.0f, 0.01f);
}

TEST (ParameterFactory, HostValuesSnapToTheHundredthStep)
{
    auto db = ParameterFactory::makeDb ("inGain", 1, "Gain", 0.0f, 24.0f, 0.0f);

    for (float normalised : { 0.0f, 0.123457f, 0.3737f, 0.5f, 0.77777f, 0.999999f, 1.0f })
    {
        db->setValueNotifyingHost (normalised);
        const double steps = (db->get() - db->range.start) / 0.01;
        EXPECT_NEAR (steps, std::round (steps), 1e-3) << normalised;
    }
}

TEST (ParameterFactory, SwitchesReadBackAsExactlyOffOrOn)
{
    const auto made = ParameterFactory::makeSwitch ("truePeak", 1, "True Peak", true);
    juce::AudioProcessorParameter& sw = *made;

    EXPECT_TRUE (sw.isBoolean());
    EXPECT_EQ (made->paramID, "truePeak");
    EXPECT_EQ (made->getName (64), "True Peak");
    EXPECT_EQ (sw.getDefaultValue(), 1.0f);
    EXPECT_EQ (sw.getValue(), 1.0f);

    // Any normalised value a host may send reads back as the state the switch is in.
    const std::pair<float, float> cases[] = { { 0.71f, 1.0f }, { 0.59f, 1.0f }, { 0.5f, 1.0f },
                                              { 0.49f, 0.0f }, { 0.01f, 0.0f }, { 0.0f, 0.0f }, { 1.0f, 1.0f } };

    for (const auto& [sent, read] : cases)
    {
        sw.setValue (sent);
        EXPECT_EQ (sw.getValue(), read) << sent;
        EXPECT_EQ (made->get(), read == 1.0f) << sent;
        EXPECT_EQ (sw.getText (sw.getValue(), 16), read == 1.0f ? "On" : "Off") << sent;
    }
}
