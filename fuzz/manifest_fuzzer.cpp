// The resource manifest: read, then every group counted and walked. Files it
// names are looked up beside the manifest, where nothing else exists.
#include "FuzzSupport.h"

#include "app/KivoAppBase.h"
#include "resources/ResourceManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Kivo::KivoAppBase* app = new Kivo::KivoAppBase();
    std::string path = KivoFuzz::WriteInput("resources.xml", data, size);
    Kivo::ResourceManager manager(app);
    if (manager.ReadManifest(path)) {
        for (const char* group : {"Init", "Game", "", "init"})
            manager.CountGroup(group);
    }
    return 0;
}
