// The resource manifest that names every generated file for the game.
#pragma once

#include <string>

namespace assetgen {

bool WriteManifest(const std::string& path, std::string& error);

} // namespace assetgen
