#pragma once

namespace velt::plugins::veltlimiter
{

/** Remembers the last argument and result of a costly pure function of a parameter, so that the
    blocks in which the parameter did not change skip the computation (an exp or a pow per block
    is a noticeable share of a 64-sample block). */
template <typename Argument, typename Result>
class LastResult final
{
public:
    template <typename Function>
    Result get (const Argument& argument, Function&& compute) noexcept
    {
        if (! valid || ! (argument == last))
        {
            last = argument;
            result = compute (argument);
            valid = true;
        }

        return result;
    }

    void forget() noexcept { valid = false; }

private:
    Argument last {};
    Result result {};
    bool valid = false;
};

} // namespace velt::plugins::veltlimiter
