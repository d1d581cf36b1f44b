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
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

class FeatherPlan {
  public:
    // Pixels begin .. end - 1 of panorama row `row` (panorama coordinates, 0 at the panorama's top left).
    // In the seam zone, `zone` is the index of the span's first value (three per pixel) among the zone's
    // values; in a camera's opening and adding spans, `weight` is that index among the camera's zone weights.
    struct Span {
        int row, begin, end;
        size_t zone = 0, weight = 0;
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
    // The seam zone's pixels that `camera` is the first to contribute to, in camera order: its products start
    // the sums there.
    const std::vector<Span>& opening(size_t camera) const { return cameras_.at(camera).opening; }
    // The seam zone's pixels that `camera` contributes to after an earlier camera: its products add to them.
    const std::vector<Span>& adding(size_t camera) const { return cameras_.at(camera).adding; }
    // The camera's weights of the values of its opening and adding spans.
    const float* zoneWeights(size_t camera) const { return cameras_.at(camera).weights.get(); }
    // The seam zone.
    const std::vector<Span>& zone() const { return zone_; }
    // The library's divisor (summed weight + 1e-5) of every zone value.
    const float* zoneDivisors() const { return divisors_.get(); }
    size_t zoneValues() const { return zoneValues_; }
    // 255 where some camera contributes, as the library blender's mask.
    const cv::Mat& coverage() const { return coverage_; }

  private:
    struct Camera {
        cv::Rect placement;
        std::vector<Span> solo, opening, adding;
        std::unique_ptr<float[]> weights;  // left uninitialised until the rows fill it, side by side
    };
    // One panorama row's spans, first with offsets from the row's first value, then from the panorama's.
    struct RowPlan {
        std::vector<Span> uncovered, zone;
        std::vector<std::vector<Span>> solo, opening, adding;
        size_t zoneValues = 0;
        std::vector<size_t> weightValues;
    };

    // The cameras' weights along one panorama row.
    class RowWeights {
      public:
        RowWeights(int row, const std::vector<Camera>& cameras, const std::vector<cv::Mat>& weights);
        // Camera's weight at column x, 0 outside its placement.
        float at(size_t camera, int x) const {
            const int local = x - first[camera];
            return values[camera] && local >= 0 && local < width[camera] ? values[camera][local] : 0.f;
        }
        // Every camera's weight at column x into `pixel`, and their sum as the library forms it: camera by
        // camera, in single precision.
        float sum(int x, std::vector<float>& pixel) const;

      private:
        std::vector<const float*> values;
        std::vector<int> first, width;
    };

    // Sorts a row's pixels and marks its coverage.
    RowPlan planRow(int row, const std::vector<cv::Mat>& weights);
    // Writes the row's divisors and weights where its spans' offsets say.
    void fillRow(const RowPlan& row, const std::vector<cv::Mat>& weights);

    cv::Rect panorama_;
    std::vector<Camera> cameras_;
    std::vector<Span> uncovered_, zone_;
    size_t zoneValues_ = 0;
    std::unique_ptr<float[]> divisors_;
    cv::Mat coverage_;
};
