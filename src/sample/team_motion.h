#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "pitch.h"
#include "scene_options.h"

namespace sample {

// How the players of a match and its ball move over the pitch, frame by frame, in ground metres. The play
// has a centre that drifts up and down the pitch and across it; the players keep loose groups around it
// (behind, level with and ahead of it, each spread over the pitch's width), follow it with their own
// delays and run about their places on their own, never faster than a sprint. The ball goes from one player
// near the play to another, a pass every second or two. Everything is drawn from the seed alone.
class TeamMotion {
  public:
    struct Place {
        cv::Point2d ground;  // x along the pitch, depth from the near touchline, metres
        double run;          // metres run since the first frame: drives the stride
        int facing;          // +1 running right, -1 left
    };

    TeamMotion(const SceneOptions& options, const Pitch& pitch);

    int players() const { return static_cast<int>(places_.size()); }
    const Place& player(int player, int frame) const { return places_.at(player).at(frame); }
    // 0 or 1.
    int team(int player) const { return player % 2; }
    cv::Point2d ball(int frame) const { return ball_.at(frame); }

  private:
    struct Runner;

    void runPlayers(const std::vector<Runner>& runners, const Pitch& pitch);
    void passBall(cv::RNG& rng);
    cv::Point2d play(double seconds) const;

    double fps_;
    int frames_;
    // The centre of play: x is a sum of two slow swings, depth one.
    double swingX_[2], periodX_[2], phaseX_[2];
    double swingDepth_, periodDepth_, phaseDepth_;
    std::vector<std::vector<Place>> places_;  // [player][frame]
    std::vector<cv::Point2d> ball_;
};

}  // namespace sample
