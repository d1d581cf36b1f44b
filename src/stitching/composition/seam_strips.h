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
// Each strip is blended as the library's multi-band blender blends a panorama (the same padding, pyramids and
// weights), but by a plan built once per calibration: every camera's share of every band, its Gaussian
// weight divided by the sum of all, depends only on the masks, so a frame set costs only the pictures'
// pyramids and their weighted sums; the library blender derives the weights and divides by them for every
// frame set. Nothing is truncated either: the library truncates each band toward zero when it divides it,
// which leaves its panorama about a grey level darker than the cameras' pictures and several levels off
// where they are busy (38 dB against them). Here the pictures are scaled up (CV_16S) and the panorama scaled
// back with rounding, so a strip meets the plain copy beside it without a step.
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

    // One camera's part in a strip: the part of its picture the strip reads, the border the picture is
    // given around it (reflected, as the library pads what it is fed), and its share of each band.
    struct StripCamera {
        size_t camera;
        cv::Rect crop;                 // of the camera's warped picture
        cv::Rect padded;               // crop and border, on the strip's base band (strip coordinates)
        int top, bottom, left, right;  // the border
        std::vector<cv::Mat> shares;   // per band, CV_16SC3: weight / sum of weights, times kShareOne
    };
    struct Strip {
        cv::Rect area;                     // in panorama coordinates, as the corners are
        cv::Size bandSize;                 // the base band: area grown to whole cells of the pyramid's grid
        std::vector<StripCamera> cameras;  // those whose share reaches into the strip
    };
    const std::vector<Strip>& strips() const { return strips_; }
    const cv::Rect& panorama() const { return panorama_; }

    // Pixels of one row of a camera's warped picture: columns begin .. end - 1 of row `row`.
    struct Span {
        int row, begin, end;
    };
    // The camera's share outside every strip, copied as it is: inside a strip the blend overwrites every
    // pixel some share covers.
    const std::vector<Span>& plainSpans(size_t camera) const { return cameras_.at(camera).plainSpans; }
    // Whole bands of rows of the camera's warped picture holding every pixel the blend reads of it (its plain
    // spans and its crops in the strips), and few others: the picture needs to be warped there only.
    const std::vector<cv::Rect>& readRegions(size_t camera) const { return cameras_.at(camera).readRegions; }
    // Where camera's warped picture lies (panorama coordinates, as the corners are) and its size.
    cv::Point corner(size_t camera) const { return builtCorners.at(camera); }
    cv::Size pictureSize(size_t camera) const { return builtMasks.at(camera).size(); }
    // 255 where some camera's share lies, over the panorama.
    const cv::Mat& coverage() const { return coverage_; }
    // The band count the blend has on this panorama.
    int bands() const { return bands_; }

    // The factor pictures are scaled up by in the bands, and the fixed-point one of a share.
    static constexpr int kScale = 32;
    static constexpr double kShareOne = 16384;

    // How far from a camera's share a multi-band blend of `bands` bands still moves a pixel.
    static int reach(int bands) { return 2 << bands; }
    // How far a strip reaches beyond those pixels.
    static int margin(int bands) { return reach(bands) / 4; }

  private:
    void findStrips(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners);
    void planCameras(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners);
    void planShares(Strip& strip, const std::vector<cv::Mat>& blendMasks) const;
    void planPlainCopies(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners);

    struct CameraPlan {
        std::vector<Span> plainSpans;
        std::vector<cv::Rect> readRegions;
    };

    std::vector<cv::Mat> builtMasks;
    std::vector<cv::Point> builtCorners;
    int builtBands = 0;
    cv::Rect panorama_;
    int bands_ = 0;
    std::vector<Strip> strips_;
    std::vector<CameraPlan> cameras_;
    cv::Mat coverage_;
};

// One frame set's multi-band blend with the plan of a SeamStrips in its strips, plain copies for the rest.
// For one thread; reusable from one frame set to the next.
class SeamStripBlender {
  public:
    // Starts a frame set.
    void prepare(std::shared_ptr<const SeamStrips> strips);
    // Camera `camera`'s warped picture (CV_8UC3, the size of the blend mask the strips were built from). Only
    // the pixels within the camera's readRegions are read.
    void feed(size_t camera, const cv::Mat& image);
    // The 8-bit panorama and its validity mask (255 where some camera's share lies), in new matrices.
    void blend(cv::Mat& result, cv::Mat& result_mask);

  private:
    void feedStrip(size_t strip, const SeamStrips::StripCamera& part, const cv::Mat& image);

    std::shared_ptr<const SeamStrips> strips;
    // per strip, per band: the weighted sums of the cameras' bands (CV_16SC3)
    std::vector<std::vector<cv::Mat>> sums;
    cv::Mat panorama;
    cv::Mat bordered, padded, upsampled, weighted;
    std::vector<cv::Mat> pyramid;
};
