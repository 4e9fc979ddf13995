#pragma once

#include <chrono>
#include <functional>
#include <thread>

/** Polls the condition every 50 ms until it holds or the timeout passes; gives the condition. */
inline bool eventually (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return condition();
}
