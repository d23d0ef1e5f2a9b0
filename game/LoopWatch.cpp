#include "game/LoopWatch.h"

#include "game/Board.h"

namespace Quolt {

void LoopWatch::ArrowTurned(int cell)
{
    for (auto& [ball, track] : mTracks) {
        bool passed = false;
        for (const auto& [key, when] : track.entered)
            passed |= key / 4 == cell;
        // The cell the ball stands on counts too: it may not have been
        // entered since the watch began.
        passed |= track.col + Board::kColumns * track.row == cell;
        if (passed) {
            track.entered.clear();
            track.loopSince = -1;
        }
    }
}

void LoopWatch::Observe(const std::list<Ball>& balls, int level, int now)
{
    if (level != mLevel) {
        // A new level brings new balls (whose list nodes may sit where old
        // ones were).
        mTracks.clear();
        mLevel = level;
    }
    ++mGeneration;
    for (const Ball& ball : balls) {
        auto [it, added] = mTracks.try_emplace(&ball);
        Track& track = it->second;
        track.lastSeen = mGeneration;
        if (added || (track.col == ball.col && track.row == ball.row)) {
            track.col = ball.col;
            track.row = ball.row;
            continue;
        }
        track.col = ball.col;
        track.row = ball.row;
        int direction = ball.velX > 0 ? 1 : ball.velX < 0 ? 3 : ball.velY > 0 ? 2 : 0;
        int key = (ball.col + Board::kColumns * ball.row) * 4 + direction;
        auto [seen, first] = track.entered.try_emplace(key, now);
        if (!first && track.loopSince < 0)
            track.loopSince = seen->second;
    }
    // Balls that have left the board.
    for (auto it = mTracks.begin(); it != mTracks.end();) {
        if (it->second.lastSeen != mGeneration)
            it = mTracks.erase(it);
        else
            ++it;
    }
}

int LoopWatch::TimeInLoop(const Ball* ball, int now) const
{
    auto it = mTracks.find(ball);
    if (it == mTracks.end() || it->second.loopSince < 0)
        return -1;
    return now - it->second.loopSince;
}

} // namespace Quolt
