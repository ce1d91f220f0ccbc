#include "core/processor/Lv2ParameterEcho.h"

#include <utility>

namespace velt::core
{

namespace
{
thread_local Lv2ParameterEcho* lastCreatedOnThisThread = nullptr;

// How often a host's request is looked for. A patch:Get is answered within this time plus a block.
constexpr int requestPollMs = 20;
} // namespace

Lv2ParameterEcho::Lv2ParameterEcho (juce::AudioProcessor& p, const juce::AudioProcessorParameter* hiddenParameter)
    : processor (p),
      hidden (hiddenParameter),
      active (p.wrapperType == juce::AudioProcessor::wrapperType_LV2)
{
    if (! active)
        return;

    lastCreatedOnThisThread = this;
    startTimer (requestPollMs);
}

Lv2ParameterEcho::~Lv2ParameterEcho()
{
    if (active)
    {
        // The host destroys the plug-in on its own thread; wait until no callback runs.
        const juce::MessageManagerLock lock;
        stopTimer();
    }

    if (lastCreatedOnThisThread == this)
        lastCreatedOnThisThread = nullptr;
}

Lv2ParameterEcho* Lv2ParameterEcho::takeLastCreatedOnThisThread() noexcept
{
    return std::exchange (lastCreatedOnThisThread, nullptr);
}

void Lv2ParameterEcho::publish()
{
    if (! active)
        return;

    for (auto* parameter : processor.getParameters())
        if (parameter != hidden)
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void Lv2ParameterEcho::timerCallback()
{
    if (requested.exchange (false, std::memory_order_acq_rel))
        publish();
}

} // namespace velt::core
