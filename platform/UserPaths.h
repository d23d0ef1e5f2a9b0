#pragma once
#include "app/KivoApi.h"
#include <string>

namespace Kivo {

// Where the program writes. Nothing is ever written beside the program: files
// the player keeps (demos, screenshots, image dumps, crash reports, logs) go
// under `$XDG_DATA_HOME/<key path>/` (default ~/.local/share), files that can be
// rebuilt (converted sounds) under `$XDG_CACHE_HOME/<key path>/` (default
// ~/.cache). The key path is the product's registry key with '\' turned into
// folders, e.g. "Quolt\Game" -> "Quolt/Game".

// The user's home folder: $HOME, or else the home the user database gives
// (a session without HOME still has one). Empty when neither names an
// absolute folder; then the first call says once on stderr what is not kept.
std::string HomeFolder();

// Sets the key path; called once at start, before the paths are asked for.
// Components "." and ".." are dropped, so a key cannot leave the base folder.
KIVO_API void SetUserPathKey(const std::string& productKey);

// The folders themselves (no trailing '/'), empty when no home is known. They
// are not created here.
KIVO_API std::string UserDataDir();
KIVO_API std::string UserCacheDir(); // as UserDataDir, for files that may be thrown away

// A file below the data or cache folder ('\' accepted as a separator). The
// folders leading to it are created; empty when that fails, so callers can
// tell "cannot write" from a path.
KIVO_API std::string UserDataPath(const std::string& relative);
KIVO_API std::string UserCachePath(const std::string& relative); // as UserDataPath, below the cache folder

// The directory the user started the program in. Remembered by the first call
// (made at start, before the program changes to its own folder).
KIVO_API void RememberLaunchDirectory();
KIVO_API std::string LaunchDirectory(); // the folder RememberLaunchDirectory saw (absolute)

// A path given by the user on the command line: an absolute path stays, a
// relative one is taken against the launch directory.
KIVO_API std::string ResolveUserArgumentPath(const std::string& path);

} // namespace Kivo
