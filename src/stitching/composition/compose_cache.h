#pragma once
// What composing a camera's frame needs that depends only on the calibration, built once per camera and
// reused for every frame set: the projection maps of the full-resolution frame, the warped all-valid mask,
// and the blend mask (that warped mask cut by the camera's seam mask, dilated and brought to composition
// scale).
//
// Remapping with stored maps gives exactly what the warper's own warp gives (warp is buildMaps followed by
// remap), but the projection is no longer evaluated per pixel for every frame: for the panini projection that
// evaluation is most of the cost of a composition.
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/warpers.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <vector>

#include "stitching/composition/feather_plan.h"

// A copy shares the matrices of the original, which neither side writes again: an entry that has to be built
// anew gets new matrices, so a cache filled once can serve compositing stages on several threads.
class ComposeCache {
  public:
    // Makes the entry of `camera` fit frames of `frameSize` projected with `K` and `R` (3x3 CV_32F, as the
    // warper takes them) and cut by `seamMask` (the seam-scale seam mask). The entry is rebuilt only when one
    // of these differs from what it was built from, so calling this for every frame costs a few comparisons;
    // a new seam mask alone keeps the projection.
    void prepare(size_t camera, cv::detail::RotationWarper& warper, const cv::Mat& K, const cv::Mat& R,
                 cv::Size frameSize, const cv::Mat& seamMask);

    // Lets prepareAll build the entries of several cameras at once, each with a warper of its own made by
    // this factory at this scale (a warper keeps the camera of its last call, so one cannot serve two
    // threads).
    void useWarperFactory(const cv::Ptr<cv::WarperCreator>& creator, float scale);

    // prepare for cameras 0 .. Ks.size() - 1; entries to be built are built in parallel once a factory is
    // set.
    void prepareAll(cv::detail::RotationWarper& warper, const std::vector<cv::Mat>& Ks,
                    const std::vector<cv::Mat>& Rs, const std::vector<cv::Size>& frameSizes,
                    const std::vector<cv::Mat>& seamMasks);

    // The projection of prepareAll alone, for cameras whose seams are not known yet: each camera on a thread
    // of its own (a factory must be set), as this is meant to run beside a calibration whose library calls
    // hold the library's threads. A later prepare with the same K, R and frame size builds only what the seam
    // mask gives.
    void projectAll(const std::vector<cv::Mat>& Ks, const std::vector<cv::Mat>& Rs,
                    const std::vector<cv::Size>& frameSizes);

    // `frame` projected as warper.warp(frame, K, R, INTER_LINEAR, BORDER_REFLECT, warped) would project it;
    // `warped` keeps its storage from one call to the next when the size does not change.
    void warp(size_t camera, const cv::Mat& frame, cv::Mat& warped) const;

    // warp restricted to `regions` (rectangles within the warped frame): inside them `warped` holds what warp
    // gives, outside them whatever it held (its storage is kept when size and type do not change). Composing
    // needs only the pixels a blender reads, and projecting is the costliest step of a frame set.
    void warp(size_t camera, const cv::Mat& frame, cv::Mat& warped,
              const std::vector<cv::Rect>& regions) const;

    // Rectangles of whole bands of rows that hold every set pixel of blendMask(camera), and few others.
    const std::vector<cv::Rect>& blendRegions(size_t camera) const;

    // The all-valid mask of the frame projected with linear interpolation and a zero border.
    const cv::Mat& warpedMask(size_t camera) const;

    // warpedMask(camera) restricted to the camera's share of the panorama.
    const cv::Mat& blendMask(size_t camera) const;

    // Changes `warped` exactly as compensator->apply(camera, corner, warped, warpedMask(camera)) would. A
    // block compensator scales its small gain map up to the frame on every apply; here that happens once per
    // camera. The shortcut is taken only after it has given the library's own result on a probe image.
    void compensate(size_t camera, const cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                    cv::Point corner, cv::Mat& warped);
    // Builds what compensate needs of cameras 0 .. count - 1 (placed at `corners`) ahead of their first
    // compensate calls, side by side: working out a camera's full-size gains and checking them against the
    // compensator is the costliest step of a calibration's first composition after the projection.
    void prepareGains(const cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                      const std::vector<cv::Point>& corners, size_t count);

    // compensate restricted to `regions`: the pixels inside them change as compensate would change them. The
    // regions must not overlap (a pixel in two of them would get its gain twice); blendRegions do not.
    void compensate(size_t camera, const cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                    cv::Point corner, cv::Mat& warped, const std::vector<cv::Rect>& regions);

    // The feather plan of the blend masks of cameras 0 .. count - 1 placed at `corners` in `panorama`, for
    // `sharpness`; built once and then shared, read-only, by every copy of this cache.
    std::shared_ptr<const FeatherPlan> featherPlan(cv::Rect panorama, const std::vector<cv::Point>& corners,
                                                   size_t count, float sharpness);

  private:
    struct Entry {
        // what the entry was built from: the projection, then the seam mask (empty until one cuts it)
        cv::Mat K, R;
        cv::Size frameSize;
        cv::Mat seamMask;
        // what it holds: fixed-point maps (CV_16SC2 and CV_16UC1), smaller and faster than float maps
        cv::Mat mapPoints, mapFractions;
        cv::Mat warpedMask, blendMask;
        std::vector<cv::Rect> blendRegions;
        // the compensator's gains at full size, one per channel, once known to reproduce its apply;
        // empty: call apply
        cv::Ptr<cv::detail::ExposureCompensator> gainSource;
        cv::Mat fullGains;
        cv::Size gainSize;
    };
    // What the feather plan was built from; holding the masks keeps their storage from being reused, so a
    // rebuilt entry always has masks at other addresses.
    struct FeatherPlanSource {
        cv::Rect panorama;
        std::vector<cv::Point> corners;
        std::vector<cv::Mat> masks;
        float sharpness = 0;
    };

    static bool projectedFrom(const Entry& entry, const cv::Mat& K, const cv::Mat& R, cv::Size frameSize);
    static bool builtFrom(const Entry& entry, const cv::Mat& K, const cv::Mat& R, cv::Size frameSize,
                          const cv::Mat& seamMask);
    // The maps and the warped mask; what depends on the seam mask is left empty.
    static void project(Entry& entry, cv::detail::RotationWarper& warper, const cv::Mat& K, const cv::Mat& R,
                        cv::Size frameSize);
    // What the seam mask gives, on a projected entry.
    static void cutBySeam(Entry& entry, const cv::Mat& seamMask);
    static void build(Entry& entry, cv::detail::RotationWarper& warper, const cv::Mat& K, const cv::Mat& R,
                      cv::Size frameSize, const cv::Mat& seamMask);
    static void buildGains(Entry& entry, size_t camera,
                           const cv::Ptr<cv::detail::ExposureCompensator>& compensator, cv::Point corner,
                           cv::Size warpedSize);

    // Whether the entry's gains were worked out for another compensator or frame size.
    static bool gainsStale(const Entry& entry, const cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                           cv::Size warpedSize);
    bool gainsApply(Entry& entry, size_t camera, const cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                    cv::Point corner, const cv::Mat& warped);

    std::vector<Entry> entries;
    FeatherPlanSource featherPlanSource;
    std::shared_ptr<const FeatherPlan> builtFeatherPlan;
    cv::Ptr<cv::WarperCreator> warperFactory;
    float warperScale = 0;
};
