#include "game/HighScores.h"

#include "app/KivoAppBase.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cstdio>

namespace Quolt {

namespace {

std::string ValueName(int index)
{
    return "HighScores\\" + std::to_string(index + 1);
}

} // namespace

int HighScores::Insert(const HighScoreEntry& entry)
{
    if (entry.score <= 0)
        return -1;
    auto at = std::find_if(mEntries.begin(), mEntries.end(),
                           [&](const HighScoreEntry& e) { return e.score < entry.score; });
    int index = static_cast<int>(at - mEntries.begin());
    if (index >= kMaxEntries)
        return -1;
    mEntries.insert(at, entry);
    if (mEntries.size() > static_cast<size_t>(kMaxEntries))
        mEntries.resize(kMaxEntries);
    return index;
}

std::string HighScores::Format(const HighScoreEntry& entry)
{
    return std::to_string(entry.score) + " " + std::to_string(entry.level) + " " + entry.date;
}

bool HighScores::Parse(const std::string& text, HighScoreEntry& entry)
{
    int score = 0, level = 0, consumed = 0;
    char date[11] = {};
    if (std::sscanf(text.c_str(), "%d %d %10[0-9-]%n", &score, &level, date, &consumed) != 3 ||
        consumed != static_cast<int>(text.size()) || score <= 0 || level <= 0)
        return false;
    entry.score = score;
    entry.level = level;
    entry.date = date;
    return true;
}

void HighScores::Load(Kivo::KivoAppBase& app)
{
    mEntries.clear();
    for (int i = 0; i < kMaxEntries; ++i) {
        uint8_t buffer[64];
        uint32_t type = 0, length = sizeof buffer;
        if (!app.RegistryRead(ValueName(i), type, buffer, length) || type != Kivo::REG_SZ)
            continue;
        HighScoreEntry entry;
        if (Parse(std::string(reinterpret_cast<char*>(buffer), length), entry))
            mEntries.push_back(entry);
    }
    // A table edited by hand may be out of order.
    std::stable_sort(mEntries.begin(), mEntries.end(),
                     [](const HighScoreEntry& a, const HighScoreEntry& b) { return a.score > b.score; });
}

void HighScores::Save(Kivo::KivoAppBase& app) const
{
    for (size_t i = 0; i < mEntries.size(); ++i)
        app.RegistryWriteString(ValueName(static_cast<int>(i)), Format(mEntries[i]));
}

} // namespace Quolt
