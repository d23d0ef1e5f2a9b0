#pragma once
#include <string>
#include <vector>

namespace Kivo {
class KivoAppBase;
}

namespace Quolt {

// One finished game in the table.
struct HighScoreEntry {
    int score = 0;
    int level = 0;     // the level the game had reached
    std::string date;  // "YYYY-MM-DD"
};

// The ten best games, best first, kept in the settings store as the text
// values "1" to "10" ("score level date") of the product key's sub-key
// "HighScores". The table only shows; it never changes how a run goes, so it
// is read and written straight through the store, not through the registry
// operations a demo mirrors: demos recorded before the table existed replay
// unchanged, and a replayed game never writes into the player's table.
class HighScores {
public:
    static const int kMaxEntries = 10;

    std::vector<HighScoreEntry> mEntries; // best first

    // Places the entry among the others: below every entry with the same
    // score (the earlier game keeps its rank). Returns its index, or -1 when it
    // does not make the table (no points, or ten better ones).
    int Insert(const HighScoreEntry& entry);

    // Reads the table; values that are missing or malformed are skipped.
    void Load(Kivo::KivoAppBase& app);
    // Writes every entry of the table in one replace of the settings file:
    // a kill or a full disk leaves the old table or the new one, never a mix.
    // False when it could not be saved (the store has said why on stderr).
    bool Save(Kivo::KivoAppBase& app) const;

    // "score level date" and back; false for text that is not an entry.
    static std::string Format(const HighScoreEntry& entry);
    static bool Parse(const std::string& text, HighScoreEntry& entry);
};

} // namespace Quolt
