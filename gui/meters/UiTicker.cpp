#include "gui/meters/UiTicker.h"

namespace velt::gui
{

namespace
{
// A frame longer than this is a stall or the first frame, not the refresh period.
constexpr double longestFrameMs = 50.0;
} // namespace

UiTicker::UiTicker (juce::Component& owner, UiClock c)
    : clock (std::move (c)), lastFrameMs (clock()), refresh (&owner, [this] { frame(); })
{
}

void UiTicker::add (juce::Component& component, juce::Timer& timer, int intervalMs)
{
    widgets.push_back ({ &component, &timer, static_cast<double> (intervalMs), clock() });
}

void UiTicker::frame()
{
    const double now = clock();
    const double frameMs = juce::jlimit (0.0, longestFrameMs, now - lastFrameMs);
    lastFrameMs = now;

    for (auto& widget : widgets)
    {
        if (widget.component == nullptr)
            continue;

        const double slackMs = std::min (frameMs, widget.intervalMs) / 2.0;

        if (now - widget.lastTickMs >= widget.intervalMs - slackMs)
        {
            widget.lastTickMs = now;
            widget.timer->timerCallback();
        }
    }
}

} // namespace velt::gui
