#pragma once
// Multi-band blending confined to the strips of the panorama around the seams between cameras, with each
// camera's share copied as it is everywhere else.
//
// Away from the seams, a multi-band blend of a camera's share is that camera's own picture: every band of
// the pyramid then holds that one camera's values, and the bands add up to its picture again. A pixel's
// blend reads the weight pyramid over at most 4 (2^bands - 1) pixels (2 (2^bands - 1) down to the coarsest
// band and as much back up), but the binomial kernels concentrate their mass: down and back up they blur
// about as a Gaussian of 0.82 x 2^bands pixels, so at 2^(bands+1) pixels from another camera's share (2.45
// of those) its weight is below 1 %, too little to move a pixel by a grey level between pictures of one
// scene. The strips therefore cover the pixels within 2^(bands+1) of two cameras' shares; on the sample
// scene and on photographs a plain copy outside them gives the whole-panorama blend but for at most two
// grey levels at the panorama's outer edge. A strip reaches 2^(bands-1) beyond those pixels: at its own edge
// its pyramid sees mirrored pictures where the whole panorama's sees the real ones, which would move the
// blend where two shares still mix (a share that barely enters the strip, or a gap between two shares). Each
// strip starts on the pyramid's grid (2^bands pixels from the panorama's corner), so its bands line up with
// the whole panorama's.
//
// The library's multi-band blender truncates every band toward zero when it divides the band by its
// weights, which leaves its panorama about a grey level darker than the cameras' pictures and several
// levels off where they are busy (38 dB against them). Each strip is therefore fed its pictures scaled up
// (CV_16S) and scaled back with rounding, so a strip's edge meets the plain copy beside it without a step.
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <vector>

// Where the strips lie for one calibration; built once and then only read, so compositing stages on several
// threads share one.
class SeamStrips {
  public:
    // The strips of the panorama made of the cameras' blend masks (CV_8U, 255 for the camera's share) placed
    // at corners, for a multi-band blend of `bands` bands (the library's count before it limits the count to
    // the panorama's size).
    SeamStrips(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners, int bands);

    // True when built from these very masks (the same matrices), corners and band count.
    bool builtFrom(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners,
                   int bands) const;

    struct Strip {
        cv::Rect area;                // in panorama coordinates, as the corners are
        std::vector<size_t> cameras;  // those whose share reaches into the strip
    };
    const std::vector<Strip>& strips() const { return strips_; }
    const cv::Rect& panorama() const { return panorama_; }
    // The band count the blend has on this panorama, and the factor the pictures are scaled up by.
    int bands() const { return bands_; }
    int scale() const { return scale_; }

    // How far from a camera's share a multi-band blend of `bands` bands still moves a pixel.
    static int reach(int bands) { return 2 << bands; }
    // How far a strip reaches beyond those pixels.
    static int margin(int bands) { return reach(bands) / 4; }

  private:
    void findStrips(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners);
    void findCameras(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners);

    std::vector<cv::Mat> builtMasks;
    std::vector<cv::Point> builtCorners;
    int builtBands = 0;
    cv::Rect panorama_;
    int bands_ = 0;
    int scale_ = 1;
    std::vector<Strip> strips_;
};

// One frame set's multi-band blend with the strips of a SeamStrips: a library multi-band blender per strip,
// plain copies for the rest. For one thread; reusable from one frame set to the next.
class SeamStripBlender {
  public:
    // Starts a frame set.
    void prepare(std::shared_ptr<const SeamStrips> strips);
    // Camera `camera`'s warped picture (CV_8UC3) and blend mask, placed at corner.
    void feed(size_t camera, const cv::Mat& image, const cv::Mat& mask, cv::Point corner);
    // The 8-bit panorama and its validity mask (255 where some camera's share lies), in new matrices.
    void blend(cv::Mat& result, cv::Mat& result_mask);

  private:
    std::shared_ptr<const SeamStrips> strips;
    std::vector<cv::Ptr<cv::detail::MultiBandBlender>> stripBlenders;
    cv::Mat panorama, coverage;
    cv::Mat scaled;
};
