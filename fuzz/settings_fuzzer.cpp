// The settings file: values of every type read back from an arbitrary file,
// then one written into it (which keeps the lines it does not understand).
#include "FuzzSupport.h"

#include "platform/SettingsStore.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = KivoFuzz::WriteInput("registry.reg", data, size);
    Kivo::SettingsStore store(path);
    uint32_t type = 0;
    std::vector<uint8_t> value;
    for (const char* key : {"SOFTWARE\\Quolt\\Game", "SOFTWARE\\Quolt\\Game\\Test3D", "SOFTWARE"})
        for (const char* name : {"MusicVolume", "Name", "Data", "", "A"})
            store.Read(key, name, type, value);
    const uint8_t word[4] = {1, 2, 3, 4};
    store.Write("SOFTWARE\\Quolt\\Game", "Fuzz", Kivo::REG_DWORD, word, 4);
    store.Read("SOFTWARE\\Quolt\\Game", "Fuzz", type, value);
    store.Erase("SOFTWARE\\Quolt\\Game", "MusicVolume");
    return 0;
}
