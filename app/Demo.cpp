#include "app/KivoAppBase.h"

#include "platform/FileSystem.h"
#include "resources/Common.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Kivo {

int KivoAppBase::FindDemoNumbers(const std::string& prefix, int keep, bool deleteOldest)
{
    std::string dir = DirectoryOf(prefix, true);
    std::string base = FileNameOf(prefix);
    std::vector<DirEntry> entries;
    ListDirectory(dir.empty() ? "." : dir, entries);
    std::vector<int> numbers;
    for (const auto& e : entries) {
        const std::string& name = e.name;
        if (e.isDirectory || name.size() <= base.size() + 4 || name.compare(0, base.size(), base) != 0 ||
            name.compare(name.size() - 4, 4, ".dmo") != 0)
            continue;
        std::string digits = name.substr(base.size(), name.size() - base.size() - 4);
        int n;
        // As "%d" reads it: an optional sign and digits.
        if (!digits.empty() && digits[0] != '-' && ParseInt(digits, &n) &&
            digits.find_first_not_of("0123456789") == std::string::npos)
            numbers.push_back(n);
    }
    if (numbers.empty())
        return 0;
    int smallest = numbers[0], largest = numbers[0];
    for (int n : numbers) {
        smallest = std::min(smallest, n);
        largest = std::max(largest, n);
    }
    if (deleteOldest && static_cast<int>(numbers.size()) >= keep)
        RemoveFile(prefix + std::to_string(smallest) + ".dmo");
    return largest;
}

bool KivoAppBase::OpenDemo(std::string& error)
{
    if (!FileExists(mDemoFileName)) {
        error = "Demo file not found: " + mDemoFileName;
        return false;
    }
    // Playback comes with the demo player.
    error = "Invalid demo file.";
    return false;
}

void KivoAppBase::WriteDemo() {}

void KivoAppBase::ReadDemoDisplayRecord() {}

void KivoAppBase::SyncDisplayRecord() {}

int KivoAppBase::PendingDemoRecordUpdate()
{
    return -1;
}

void KivoAppBase::ProcessDemo() {}

void KivoAppBase::RecordRegistryWrite(bool ok) {}

void KivoAppBase::RecordRegistryRead(bool ok, uint32_t type, const uint8_t* data, uint32_t length) {}

bool KivoAppBase::PlaybackRegistryWrite()
{
    return false;
}

bool KivoAppBase::PlaybackRegistryRead(uint32_t& type, uint8_t* buffer, uint32_t& length)
{
    return false;
}

void KivoAppBase::RecordLoadingComplete() {}

void KivoAppBase::RecordInputMessage(const WindowMessage& message) {}

void KivoAppBase::RecordMouseEnter(bool entered) {}

void KivoAppBase::DemoPlaybackKey(char ch) {}

} // namespace Kivo
