/*
 * Keeps the high-score table sorted by score, highest first, with at most kMaxEntries entries, and
 * stores it under the application's registry key as one value per place, named "1", "2" and so on.
 * Each value is a "score level date" text that Format writes and Parse checks. Load reads the
 * places back, skipping any that are missing or fail to parse; Insert places a new entry and
 * reports its index; Save writes the table in one batch.
 */
#include "game/HighScores.h"

#include "app/AppInternals.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <charconv>

namespace Quolt {

namespace {

std::string KeyPath(Kivo::KivoAppBase& app)
{
    return "SOFTWARE\\" + app.mRegistryKey + "\\HighScores";
}

} // namespace

// An entry goes before the first one with a lower score, so it ranks below equal scores already
// there: with 500, 300, 300 a new 300 lands at index 3.
int HighScores::Insert(const HighScoreEntry& entry)
{
    if (entry.score <= 0)
        return -1;
    auto at = std::find_if(mEntries.begin(), mEntries.end(),
                           [&](const HighScoreEntry& e) { return e.score < entry.score; });
    int index = static_cast<int>(at - mEntries.begin());
    // A place past the end of a full table means the entry does not get in.
    if (index >= kMaxEntries)
        return -1;
    mEntries.insert(at, entry);
    // The lowest entry falls off when the table overflows.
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
    // "score level date": two positive numbers that fit an int and a date of
    // digits and dashes, single blanks between; anything else is refused.
    const char* p = text.data();
    const char* end = p + text.size();
    int score = 0, level = 0;
    auto [afterScore, e1] = std::from_chars(p, end, score);
    if (e1 != std::errc() || afterScore == end || *afterScore != ' ')
        return false;
    auto [afterLevel, e2] = std::from_chars(afterScore + 1, end, level);
    if (e2 != std::errc() || afterLevel == end || *afterLevel != ' ')
        return false;
    std::string date(afterLevel + 1, end);
    // The date is at most 10 characters of digits and dashes.
    if (score <= 0 || level <= 0 || date.empty() || date.size() > 10 ||
        date.find_first_not_of("0123456789-") != std::string::npos)
        return false;
    entry.score = score;
    entry.level = level;
    entry.date = date;
    return true;
}

void HighScores::Load(Kivo::KivoAppBase& app)
{
    mEntries.clear();
    if (app.mRegistryKey.empty())
        return;
    Kivo::SettingsStore* store = Kivo::AppInternals::Settings(app);
    for (int i = 0; i < kMaxEntries; ++i) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        // Missing places or non-text values are skipped, so a gap in the numbering does not stop
        // later places from loading.
        if (!store->Read(KeyPath(app), std::to_string(i + 1), type, data) || type != Kivo::REG_SZ)
            continue;
        HighScoreEntry entry;
        if (Parse(std::string(data.begin(), data.end()), entry))
            mEntries.push_back(entry);
    }
    // A table edited by hand may be out of order.
    std::stable_sort(mEntries.begin(), mEntries.end(),
                     [](const HighScoreEntry& a, const HighScoreEntry& b) { return a.score > b.score; });
}

bool HighScores::Save(Kivo::KivoAppBase& app) const
{
    // A replayed game is not a new game.
    if (app.mRegistryKey.empty() || app.mPlaying)
        return true;
    Kivo::SettingsStore* store = Kivo::AppInternals::Settings(app);
    store->BeginBatch();
    for (size_t i = 0; i < mEntries.size(); ++i) {
        std::string text = Format(mEntries[i]);
        store->Write(KeyPath(app), std::to_string(i + 1), Kivo::REG_SZ, reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<uint32_t>(text.size()));
    }
    return store->EndBatch();
}

} // namespace Quolt
