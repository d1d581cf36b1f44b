#pragma once

#include "scene_options.h"

namespace sample {

// Where a walker is along its row at a given time. It walks at a constant speed, turning round at the ends
// of its range (unless it only crosses), and on a stop-and-go path pauses regularly. How far it has walked
// drives its stride.
class WalkPath {
  public:
    struct Place {
        double x;       // centre column, panorama pixels
        double walked;  // distance covered since the start, panorama pixels
        bool moving;
    };

    // Starts at startX walking towards `direction` (+1 right, -1 left) within [low, high]; a crossing
    // ignores the range and walks on.
    WalkPath(SubjectPath kind, double startX, int direction, double low, double high, double speed);

    Place at(double seconds) const;

    // The followed walker's path for the options, for a walker whose box is `walkerWidth` wide.
    static WalkPath forSubject(const SceneOptions& options, double walkerWidth);
    // A passer-by walking back and forth across the whole panorama, out of view for a while at each end.
    static WalkPath forPasserBy(const SceneOptions& options, double walkerWidth, double speed);

  private:
    double walkedBy(double seconds) const;

    SubjectPath kind_;
    double startX_;
    int direction_;
    double low_, high_, speed_;
};

}  // namespace sample
