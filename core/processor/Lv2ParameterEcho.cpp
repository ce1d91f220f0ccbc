#include "core/processor/Lv2ParameterEcho.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace velt::core
{

namespace
{
thread_local Lv2ParameterEcho* lastCreatedOnThisThread = nullptr;

// How often a host's request is looked for. A patch:Get is answered within this time plus a block.
constexpr int requestPollMs = 20;
} // namespace

/** The live echoes and the one timer that answers their requests. The timer runs while at least one
    echo is live. Answers are given under the lock, so an echo that leaves waits for the answer being
    given and is never reached after it left. The registry lives as long as the library: a callback
    that the timer thread had already posted when the last echo left still finds it. */
class Lv2ParameterEcho::Registry final : private juce::Timer
{
public:
    static Registry& get()
    {
        static Registry registry;
        return registry;
    }

    void add (Lv2ParameterEcho& echo)
    {
        const std::lock_guard lock (mutex);
        echoes.push_back (&echo);

        if (echoes.size() == 1)
            startTimer (requestPollMs);
    }

    void remove (Lv2ParameterEcho& echo)
    {
        const std::lock_guard lock (mutex);
        const auto found = std::find (echoes.begin(), echoes.end(), &echo);

        if (found == echoes.end())
            return;

        echoes.erase (found);

        // From another thread this does not wait for a callback, which the lock has done already.
        if (echoes.empty())
            stopTimer();
    }

    void answerRequests()
    {
        const std::lock_guard lock (mutex);

        for (auto* echo : echoes)
            echo->answerRequest();
    }

private:
    Registry() = default;
    ~Registry() override { stopTimer(); }

    void timerCallback() override { answerRequests(); }

    std::mutex mutex;
    std::vector<Lv2ParameterEcho*> echoes;
};

Lv2ParameterEcho::Lv2ParameterEcho (juce::AudioProcessor& p, const juce::AudioProcessorParameter* hiddenParameter)
    : processor (p),
      hidden (hiddenParameter),
      active (p.wrapperType == juce::AudioProcessor::wrapperType_LV2)
{
    if (! active)
        return;

    lastCreatedOnThisThread = this;
    Registry::get().add (*this);
}

Lv2ParameterEcho::~Lv2ParameterEcho()
{
    retire();

    if (lastCreatedOnThisThread == this)
        lastCreatedOnThisThread = nullptr;
}

void Lv2ParameterEcho::retire()
{
    if (active)
        Registry::get().remove (*this);
}

Lv2ParameterEcho* Lv2ParameterEcho::takeLastCreatedOnThisThread() noexcept
{
    return std::exchange (lastCreatedOnThisThread, nullptr);
}

void Lv2ParameterEcho::answerRequests()
{
    Registry::get().answerRequests();
}

void Lv2ParameterEcho::publish()
{
    if (! active)
        return;

    for (auto* parameter : processor.getParameters())
        if (parameter != hidden)
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void Lv2ParameterEcho::answerRequest()
{
    if (requested.exchange (false, std::memory_order_acq_rel))
        publish();
}

} // namespace velt::core
