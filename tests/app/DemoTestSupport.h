#pragma once
#include "app/AppTestSupport.h"
#include "app/DemoFile.h"
#include "app/DemoRecordReader.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace KivoTest {

inline Kivo::WindowMessage Message(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
{
    Kivo::WindowMessage m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    return m;
}

inline Kivo::WindowMessage MouseMessage(uint32_t message, int x, int y)
{
    return Message(message, 0, Kivo::MakePointParam(x, y));
}

inline Kivo::WindowMessage WheelMessage(int notches)
{
    return Message(Kivo::WM_MOUSEWHEEL,
                   static_cast<uintptr_t>(static_cast<uint16_t>(notches * static_cast<int>(Kivo::WHEEL_DELTA))) << 16);
}

// Sends a message through the window procedure to the app's main window.
template <class App>
inline void Send(App& app, Kivo::WindowMessage m)
{
    m.window = app.mWindow;
    app.HandleWindowMessage(m);
}

// All records of a stream, decoded.
inline std::vector<Kivo::DemoRecordReader::Record> DecodeRecords(const Kivo::Buffer& stream)
{
    std::vector<uint8_t> bytes(stream.bytes.begin(), stream.bytes.begin() + stream.ByteLength());
    Kivo::DemoRecordReader reader(bytes);
    std::vector<Kivo::DemoRecordReader::Record> records;
    Kivo::DemoRecordReader::Record r;
    while (reader.Next(r) == Kivo::DemoRecordReader::DEMORECORD_OK)
        records.push_back(r);
    return records;
}

// A file name of the running test's own, so tests that run side by side in
// the same folder never share a file.
inline std::string TestFileName(const std::string& suffix)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name() + suffix;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// One step of the message loop as Run performs it, without the platform's
// own messages: the demo player, the input queue, then the timing step. The
// fake clock moves a millisecond when the step neither updated nor slept.
template <class App>
inline void LoopStep(App& app, FakeClock& clock)
{
    app.ProcessDemo();
    app.ProcessDeferredInput();
    if (app.mShutdown)
        return;
    uint32_t before = clock.mNow;
    app.StepMainLoop(true);
    if (clock.mNow == before)
        clock.Advance(1);
}

// A session driven through the input queue: each message is sent when the
// update count reaches its number. `onStep` runs before every loop step.
struct ScriptedMessage {
    int atUpdate;
    Kivo::WindowMessage message;
};

template <class App>
inline void RunScript(App& app, FakeClock& clock, const std::vector<ScriptedMessage>& script,
                      const std::function<void()>& onStep = {})
{
    size_t next = 0;
    while (!app.mShutdown && next < script.size()) {
        if (onStep)
            onStep();
        while (next < script.size() && app.mUpdateCount >= script[next].atUpdate)
            Send(app, script[next++].message);
        LoopStep(app, clock);
    }
    // Let the last messages reach the queue's handling.
    if (!app.mShutdown)
        LoopStep(app, clock);
}

} // namespace KivoTest
