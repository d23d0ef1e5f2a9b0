/*
 * Keeps the app's settings as named, typed values in a file-backed settings store, addressed like
 * registry keys under "SOFTWARE\" plus the product key. A value name may carry sub-key parts
 * before its last backslash, which SplitKeyPath moves into the key path. Every read and write goes
 * through RegistryRead or RegistryWrite; these fail without a product key, take their results from
 * the demo during playback, and log outcomes while recording. The integer and boolean helpers pack
 * values as four little-endian bytes tagged REG_DWORD. LoadSettings must run first, since it
 * fetches the product key; SaveSettings writes all values inside one store batch.
 */
#include "app/KivoAppBase.h"

#include "platform/SettingsStore.h"

#include <cstring>
#include <vector>

namespace Kivo {

namespace {

// "SOFTWARE\" + product key, plus the part of the value name before its last
// backslash; the rest of the name is the value name.
void SplitKeyPath(const std::string& registryKey, const std::string& valueName, std::string& keyPath,
                  std::string& name)
{
    keyPath = "SOFTWARE\\" + registryKey;
    // Example: key "Game" and name "Test3D\RuntimeError" give keyPath "SOFTWARE\Game\Test3D" and
    // name "RuntimeError"; "MusicVolume" goes whole under "SOFTWARE\Game".
    size_t slash = valueName.rfind('\\');
    if (slash == std::string::npos) {
        name = valueName;
    } else {
        keyPath += "\\" + valueName.substr(0, slash);
        name = valueName.substr(slash + 1);
    }
}

} // namespace

SettingsStore* KivoAppBase::GetSettingsStore()
{
    // The file is derived from the product key on each call, so a changed mRegistryKey rebuilds
    // the store on the next call; the returned pointer is owned by mSettingsStore and dies when a
    // later call replaces it.
    std::string path = SettingsStore::FileForKey(mRegistryKey);
    // A store with an open batch stays until the batch ends.
    if (!mSettingsStore || (mSettingsStore->FilePath() != path && !mSettingsStore->InBatch()))
        mSettingsStore = std::make_unique<SettingsStore>(path);
    return mSettingsStore.get();
}

bool KivoAppBase::RegistryWrite(const std::string& name, uint32_t type, const uint8_t* data, uint32_t length)
{
    // With no product key, every Registry* call fails or does nothing until LoadSettings sets one.
    if (mRegistryKey.empty())
        return false;
    // During demo playback the store is never touched: the result comes from the recording, and
    // once the user has closed the window every write just reports success.
    if (mPlaying) {
        if (mClosedByUser)
            return true;
        return PlaybackRegistryWrite();
    }
    std::string keyPath, valueName;
    SplitKeyPath(mRegistryKey, name, keyPath, valueName);
    SettingsStore* store = GetSettingsStore();
    if (store->FilePath().empty()) {
        // No place to keep settings: the key cannot be created.
        if (mRecording)
            RecordRegistryWrite(false);
        return false;
    }
    // The outcome of setting the value itself is not reported.
    store->Write(keyPath, valueName, type, data, length);
    // The recorded outcome lets playback give this write the same result without a store.
    if (mRecording)
        RecordRegistryWrite(true);
    return true;
}

bool KivoAppBase::RegistryRead(const std::string& name, uint32_t& type, uint8_t* buffer, uint32_t& length)
{
    if (mRegistryKey.empty())
        return false;
    if (mPlaying) {
        // After the user closes the window during playback, reads fail, so callers keep their
        // defaults.
        if (mClosedByUser)
            return false;
        return PlaybackRegistryRead(type, buffer, length);
    }
    std::string keyPath, valueName;
    SplitKeyPath(mRegistryKey, name, keyPath, valueName);
    std::vector<uint8_t> data;
    uint32_t foundType = 0;
    // length is in/out: the buffer's capacity on entry, the value's size on success. A stored
    // value larger than the buffer counts as not found and leaves buffer and type untouched; for
    // example, a 6-byte value read with length 4 fails.
    if (GetSettingsStore()->Read(keyPath, valueName, foundType, data) && data.size() <= length) {
        type = foundType;
        length = static_cast<uint32_t>(data.size());
        // An empty value succeeds with length 0 and copies nothing.
        if (!data.empty())
            std::memcpy(buffer, data.data(), data.size());
        if (mRecording)
            RecordRegistryRead(true, type, buffer, length);
        return true;
    }
    // Failures are recorded too, so playback fails at the same reads.
    if (mRecording)
        RecordRegistryRead(false, 0, nullptr, 0);
    return false;
}

void KivoAppBase::RegistryEraseValue(const std::string& name)
{
    if (mRegistryKey.empty())
        return;
    std::string keyPath, valueName;
    SplitKeyPath(mRegistryKey, name, keyPath, valueName);
    // Unlike reads and writes, erasing neither consults playback nor records anything.
    GetSettingsStore()->Erase(keyPath, valueName);
}

bool KivoAppBase::RegistryWriteString(const std::string& name, const std::string& text)
{
    // The string's bytes are stored without a terminating zero; the length is text.size().
    return RegistryWrite(name, REG_SZ, reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<uint32_t>(text.size()));
}

bool KivoAppBase::RegistryWriteInteger(const std::string& name, int value)
{
    // Converting to uint32_t first keeps the shifts well defined for negatives. Bytes go least
    // significant first: 258 becomes {0x02,0x01,0,0}, and -1 becomes four 0xFF bytes.
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t data[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 24)};
    return RegistryWrite(name, REG_DWORD, data, 4);
}

bool KivoAppBase::RegistryWriteBoolean(const std::string& name, bool value)
{
    return RegistryWriteInteger(name, value ? 1 : 0);
}

bool KivoAppBase::RegistryReadInteger(const std::string& name, int* value)
{
    uint8_t data[4] = {};
    uint32_t type = 0;
    // With a capacity of 4, a longer stored value fails the read, while a shorter REG_DWORD value
    // leaves its missing high bytes at zero.
    uint32_t length = 4;
    // Any other type, such as a string written under the same name, is treated as absent, and
    // *value stays unchanged.
    if (!RegistryRead(name, type, data, length) || type != REG_DWORD)
        return false;
    *value = static_cast<int>(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24));
    return true;
}

bool KivoAppBase::RegistryReadBoolean(const std::string& name, bool* value)
{
    int v = 0;
    if (!RegistryReadInteger(name, &v))
        return false;
    *value = v != 0;
    return true;
}

void KivoAppBase::LoadSettings()
{
    // This is set before the key check, so it holds even when no key exists and nothing loads.
    mSettingsRead = true;
    mRegistryKey = GetString("RegistryKey", mRegistryKey);
    if (mRegistryKey.empty())
        return;

    int v;
    // Volumes are stored as percent, so 75 becomes 0.75; each setting applies only if present, so
    // absent ones keep their current values.
    if (RegistryReadInteger("MusicVolume", &v))
        mMusicVolume = v * 0.01;
    if (RegistryReadInteger("SfxVolume", &v))
        mSfxVolume = v * 0.01;
    if (RegistryReadInteger("Muted", &v))
        mMuteCount = v;
    // 0 means windowed, as SaveSettings writes it.
    if (RegistryReadInteger("ScreenMode", &v))
        mWantWindowed = v == 0;
    if (RegistryReadInteger("PreferredX", &v))
        mPreferredX = v;
    if (RegistryReadInteger("PreferredY", &v))
        mPreferredY = v;
    if (RegistryReadInteger("CustomCursors", &v)) {
        mCustomCursors = v != 0;
        ApplyCursor();
    }
    if (RegistryReadInteger("WaitForVSync", &v))
        mWaitForVSync = v != 0;
    // A session writes 1 below and SaveSettings writes 0, so a 1 found here means the previous run
    // never reached SaveSettings.
    if (RegistryReadInteger("InProgress", &v))
        mLastRunClean = v == 0;

    // Screen-saver runs leave the flag as it is.
    if (!mScreenSaverMode)
        RegistryWriteInteger("InProgress", 1);
}

void KivoAppBase::SaveSettings()
{
    // One replace of the settings file for all the values.
    SettingsStore::Batch batch(mPlaying || mRegistryKey.empty() ? nullptr : GetSettingsStore());
    // The cast truncates: 0.759 gives 75.9, which is stored as 75.
    RegistryWriteInteger("MusicVolume", static_cast<int>(mMusicVolume * 100));
    RegistryWriteInteger("SfxVolume", static_cast<int>(mSfxVolume * 100));
    // Automatic mutes are subtracted so only the user's mute is saved: a count of 2 with 1
    // automatic saves 1, and a count of 1 with 1 automatic saves 0.
    RegistryWriteInteger("Muted", mMuteCount - mAutoMuteCount > 0 ? 1 : 0);
    RegistryWriteInteger("ScreenMode", mWantWindowed ? 0 : 1);
    RegistryWriteInteger("PreferredX", mPreferredX);
    RegistryWriteInteger("PreferredY", mPreferredY);
    RegistryWriteBoolean("CustomCursors", mCustomCursors);
    // Reset so the next LoadSettings sees a session that saved.
    RegistryWriteInteger("InProgress", 0);
    RegistryWriteBoolean("WaitForVSync", mWaitForVSync);
}

} // namespace Kivo
