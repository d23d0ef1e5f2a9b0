#pragma once

namespace Kivo {

class KivoAppBase;

// Loads the game's images, fonts and sounds by group from the manifest.
// (First form: the resource system replaces it.)
class ResourceManager {
public:
    explicit ResourceManager(KivoAppBase* app) : mApp(app) {}
    virtual ~ResourceManager() = default;

    KivoAppBase* mApp;
};

} // namespace Kivo
