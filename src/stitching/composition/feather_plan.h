#pragma once
// What feather blending a calibration's cameras needs besides their frames, worked out once per calibration.
//
// cv::detail::FeatherBlender weighs every value of every image by a weight map (the distance transform of the
// image's blend mask times the sharpness, at most 1), sums the truncated products in 16 bits and divides the
// sums by the summed weights plus 1e-5. Most of a panorama is seen by one camera at full weight; there the
// library's result is the value divided by 1 + 1e-5 and truncated, which is the value less one (0 stays 0).
// Only the rest, the seam zone (where weights ramp or cameras overlap), needs the products and the division.
// The plan sorts every panorama pixel into uncovered, one camera's solo pixels and the seam zone, as row
// spans, and keeps the zone's weights and divisors as the library computes them, value by value, so that a
// frame set costs a subtraction for the solo pixels and a few short vector loops for the zone, with the
// library's result bit for bit.
//
// Immutable once built: compositing stages on several threads share one plan.
#include <cstddef>
#include <opencv2/core.hpp>
#include <vector>

class FeatherPlan {
  public:
    // Pixels begin .. end - 1 of panorama row `row` (panorama coordinates, 0 at the panorama's top left).
    // In the seam zone, `offset` is the index of the span's first value (three per pixel) among the zone's
    // values.
    struct Span {
        int row, begin, end;
        size_t offset;
        int pixels() const { return end - begin; }
    };

    // The panorama the library blender would be prepared with (`panorama`), and per camera its blend mask
    // (CV_8U, the size of its warped frame) placed with its top left at corners[camera]; sharpness as the
    // library blender's. Every mask must lie within the panorama.
    FeatherPlan(cv::Rect panorama, const std::vector<cv::Mat>& blendMasks,
                const std::vector<cv::Point>& corners, float sharpness);

    cv::Rect panorama() const { return panorama_; }
    size_t cameras() const { return cameras_.size(); }
    // Where camera's warped frame lies in panorama coordinates.
    cv::Rect placement(size_t camera) const { return cameras_.at(camera).placement; }

    // Pixels no camera reaches: 0 in the panorama and its mask.
    const std::vector<Span>& uncovered() const { return uncovered_; }
    // Pixels only `camera` reaches, at full weight.
    const std::vector<Span>& solo(size_t camera) const { return cameras_.at(camera).solo; }
    // The seam zone's pixels that `camera` contributes to.
    const std::vector<Span>& shared(size_t camera) const { return cameras_.at(camera).shared; }
    // The camera's weight of every zone value (0 where it does not contribute).
    const std::vector<float>& zoneWeights(size_t camera) const { return cameras_.at(camera).weights; }
    // The seam zone.
    const std::vector<Span>& zone() const { return zone_; }
    // The library's divisor (summed weight + 1e-5) of every zone value.
    const std::vector<float>& zoneDivisors() const { return divisors_; }
    size_t zoneValues() const { return divisors_.size(); }
    // 255 where some camera contributes, as the library blender's mask.
    const cv::Mat& coverage() const { return coverage_; }

  private:
    struct Camera {
        cv::Rect placement;
        std::vector<Span> solo, shared;
        std::vector<float> weights;
    };
    // One panorama row's spans and zone values, offsets counted from the row's first zone value.
    struct RowPlan {
        std::vector<Span> uncovered, zone;
        std::vector<std::vector<Span>> solo, shared;
        std::vector<float> divisors;
        std::vector<std::vector<float>> weights;
    };

    RowPlan planRow(int row, const cv::Mat& weightSum, const std::vector<cv::Mat>& weights) const;
    void append(const RowPlan& row);

    cv::Rect panorama_;
    std::vector<Camera> cameras_;
    std::vector<Span> uncovered_, zone_;
    std::vector<float> divisors_;
    cv::Mat coverage_;
};
