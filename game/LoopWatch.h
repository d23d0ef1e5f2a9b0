#pragma once
#include <list>
#include <unordered_map>

namespace Quolt {

struct Ball;

// Notices balls that go round in circles. A ball's way depends only on the
// cell it enters, the direction it enters from and the arrows; so once a ball
// enters a cell from the same direction a second time while no arrow has
// turned, it will keep doing so for ever. The watch only looks at the balls
// after each update and never changes them.
class LoopWatch {
public:
    static const int kHintAfter = 1000; // updates (ten seconds) in the loop before the hint

    // Called once per board update.
    void Observe(const std::list<Ball>& balls, int level, int now);
    // An arrow turned: a ball whose way since its watch began passed this
    // cell may now go elsewhere, so its watch starts again. Every other ball's
    // way is untouched by the turn, and so are its loop and its hint.
    void ArrowTurned(int cell);
    // Updates since the ball entered its loop, or -1 when it is not in one.
    int TimeInLoop(const Ball* ball, int now) const;
    bool ShowsHint(const Ball* ball, int now) const { return TimeInLoop(ball, now) >= kHintAfter; }
    void Clear() { mTracks.clear(); }

private:
    struct Track {
        int col = 0;
        int row = 0;
        unsigned lastSeen = 0;
        int loopSince = -1;
        std::unordered_map<int, int> entered; // cell * 4 + direction -> update of the first entry
    };
    std::unordered_map<const Ball*, Track> mTracks;
    int mLevel = -1;
    unsigned mGeneration = 0;
};

} // namespace Quolt
