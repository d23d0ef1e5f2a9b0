// A demo played by the application: opened, then its records fed into the
// updates they belong to, with the registry, file and synchronisation reads
// that take records of their own mixed in.
#include "FuzzSupport.h"

#include "resources/Buffer.h"
#include "tests/app/AppTestSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return true;
    }();
    (void)once;
    std::string path = KivoFuzz::WriteInput("playback.dmo", data, size);
    KivoTest::FakeClock clock;
    KivoTest::TestApp app(&clock);
    app.mDemoFileName = path;
    app.mProductVersion = "1.0";
    app.mRegistryKey = "KivoFuzz\\Playback";
    std::string error;
    if (!app.OpenDemo(error))
        return 0;
    app.mPlaying = true;
    app.Initialize();
    for (int i = 0; i < 200 && !app.mShutdown; ++i) {
        app.ProcessDemo();
        app.TryUpdate();
        uint32_t type;
        uint8_t value[8];
        uint32_t length = sizeof(value);
        app.RegistryRead("Value", type, value, length);
        Kivo::Buffer b;
        app.ReadBufferFromFile("none", b, false);
        app.SyncBuffer(b);
    }
    return 0;
}
