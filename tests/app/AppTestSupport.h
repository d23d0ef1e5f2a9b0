#pragma once
#include "app/KivoAppBase.h"
#include "platform/Clock.h"
#include "support/AppAccess.h"

#include <atomic>

namespace KivoTest {

// A clock that only moves when told to (or when the loop sleeps on it).
class FakeClock : public Kivo::Clock {
public:
    uint32_t Ticks() override { return mNow; }
    void Sleep(uint32_t ms) override
    {
        mNow += ms;
        mSlept += ms;
    }
    void Advance(uint32_t ms) { mNow += ms; }

    std::atomic<uint32_t> mNow{100000};
    uint32_t mSlept = 0;
};

// An application that can be initialised inside a test process: no single
// instance lock, no change of directory, no settings unless a key is given.
class TestApp : public Exposed<Kivo::KivoAppBase> {
public:
    explicit TestApp(FakeClock* clock = nullptr)
    {
        mSingleInstance = false;
        mCommandLineParsed = true;
        mNoSound = true;
        if (clock)
            SetClock(clock);
    }
    bool ChooseWorkingDirectory(const std::string&) override { return true; }
};

} // namespace KivoTest
