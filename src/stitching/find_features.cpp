/*
 * Shrinks each frame twice, once to detect features on and once to keep as a small copy, with both
 * scales computed from the first frame's area. The detector is picked when FindFeatures is
 * constructed; an unknown type leaves it null, and find_features then refuses before writing any
 * output. The flags that mark the scales as set live in the object, so the scales are computed
 * once in its lifetime, not once per call. GridOrb stands in as an ordinary cv::Feature2D, running
 * one ORB detector over the cells in turn and joining the results in frame coordinates.
 */
#include "stitching/find_features.h"

#include <cmath>
#include <iostream>
#include <opencv2/imgproc.hpp>

#include "stitching/surf/Surf.h"

namespace {

constexpr double kSurfHessianThreshold = 300.0;
constexpr int kSurfOctaves = 3;
constexpr int kSurfOctaveLayers = 4;
constexpr int kSurfDescriptorOctaves = 3;
constexpr int kSurfDescriptorLayers = 4;

constexpr int kOrbGridColumns = 3;
constexpr int kOrbGridRows = 1;
// Total for the whole frame, shared out by GridOrb: 1500 over 3 x 1 cells gives each cell up to
// 500.
constexpr int kOrbFeatures = 1500;
constexpr float kOrbScaleFactor = 1.3f;
constexpr int kOrbLevels = 5;

// ORB run separately over a grid of cells, each with its share of the features, so that key points spread
// over the whole frame instead of crowding into its most textured part. The library's finder no longer
// offers a grid, so this adapter gives computeImageFeatures one. ORB ignores a band of its edge threshold
// (scaled up on every pyramid level) along the border of whatever it is given; each cell is therefore
// searched inside a margin of its neighbours' pixels, restricted by a mask to the cell itself, so the
// inner cell borders lose no features.
class GridOrb : public cv::Feature2D {
  public:
    GridOrb(cv::Size grid, int features, float scaleFactor, int levels)
        : grid(grid),
          orb(cv::ORB::create(std::max(1, features / grid.area()), scaleFactor, levels)),
          margin(static_cast<int>(std::ceil(orb->getEdgeThreshold() * std::pow(scaleFactor, levels - 1)))) {}

    // Key points and descriptor rows are appended cell by cell in the same order, so row k of the
    // descriptors belongs to key point k.
    void detectAndCompute(cv::InputArray image, cv::InputArray mask, std::vector<cv::KeyPoint>& keypoints,
                          cv::OutputArray descriptors, bool useProvidedKeypoints) override {
        CV_Assert(!useProvidedKeypoints);
        const cv::Mat grey = toGrey(image.getMat());
        const cv::Mat userMask = mask.getMat();
        const cv::Rect whole(cv::Point(), grey.size());
        keypoints.clear();
        cv::Mat allDescriptors;
        for (int row = 0; row < grid.height; ++row) {
            for (int column = 0; column < grid.width; ++column) {
                const cv::Rect cell = cellOf(grey.size(), column, row);
                const cv::Rect searched = cv::Rect(cell.x - margin, cell.y - margin, cell.width + 2 * margin,
                                                   cell.height + 2 * margin) &
                                          whole;
                // The mask has the size of the searched area, so the cell must be shifted by that
                // area's corner. With a margin of 89, a cell starting at x = 333 is searched from
                // 244 and begins at column 89 of the mask. Cells do not overlap, so no point is
                // reported by two of them.
                cv::Mat cellMask = cv::Mat::zeros(searched.size(), CV_8U);
                if (userMask.empty())
                    cellMask(cell - searched.tl()).setTo(255);
                else
                    userMask(cell).copyTo(cellMask(cell - searched.tl()));
                std::vector<cv::KeyPoint> cellPoints;
                cv::Mat cellDescriptors;
                orb->detectAndCompute(grey(searched), cellMask, cellPoints, cellDescriptors);
                for (cv::KeyPoint& point : cellPoints) {
                    // ORB reports positions relative to the searched area; adding its corner turns
                    // them into frame positions.
                    point.pt += cv::Point2f(static_cast<float>(searched.x), static_cast<float>(searched.y));
                    keypoints.push_back(point);
                }
                if (!cellDescriptors.empty()) allDescriptors.push_back(cellDescriptors);
            }
        }
        if (allDescriptors.empty()) allDescriptors.create(0, orb->descriptorSize(), orb->descriptorType());
        allDescriptors.copyTo(descriptors);
    }

    int descriptorSize() const override { return orb->descriptorSize(); }
    int descriptorType() const override { return orb->descriptorType(); }
    int defaultNorm() const override { return orb->defaultNorm(); }

  private:
    static cv::Mat toGrey(const cv::Mat& image) {
        if (image.channels() == 1) return image;
        cv::Mat grey;
        cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        return grey;
    }

    // Multiplying before dividing makes each cell end exactly where the next begins, with the
    // remainder spread out: a width of 1000 in 3 columns gives edges 0, 333, 666 and 1000.
    cv::Rect cellOf(cv::Size image, int column, int row) const {
        const int left = column * image.width / grid.width, right = (column + 1) * image.width / grid.width;
        const int top = row * image.height / grid.height, bottom = (row + 1) * image.height / grid.height;
        return cv::Rect(left, top, right - left, bottom - top);
    }

    // The declaration order matters: the margin is initialised from the detector, so it must come
    // after it.
    cv::Size grid;
    cv::Ptr<cv::ORB> orb;
    int margin;
};

cv::Ptr<cv::Feature2D> createFinder(const std::string& features_type) {
    if (features_type == "surf")
        return Surf::create(kSurfHessianThreshold, kSurfOctaves, kSurfOctaveLayers, true, false,
                            kSurfDescriptorOctaves, kSurfDescriptorLayers);
    if (features_type == "orb")
        return cv::makePtr<GridOrb>(cv::Size(kOrbGridColumns, kOrbGridRows), kOrbFeatures, kOrbScaleFactor,
                                    kOrbLevels);
    return {};
}

// Scale that brings a frame of the given area down to about megapix megapixels, never up.
double scaleFor(double megapix, double area) {
    // For 0.6 megapixels and a 1920 x 1080 frame this is sqrt(600000 / 2073600), about 0.54. A
    // negative megapix gives NaN, which the next line turns into full size.
    const double scale = std::sqrt(megapix * 1e6 / area);
    return std::isnan(scale) ? 1.0 : std::min(1.0, scale);
}

}  // namespace

FindFeatures::FindFeatures(std::string type, double w, double s)
    : features_type(type),
      finder(createFinder(type)),
      is_work_scale_set(false),
      work_megapix(w),
      is_seam_scale_set(false),
      seam_scale(1.0),
      seam_megapix(s) {}

int FindFeatures::find_features(std::vector<cv::Mat>& video_frames,
                                std::vector<cv::detail::ImageFeatures>& features,
                                std::vector<cv::Mat>& images, std::vector<cv::Size>& full_image_sizes,
                                double& work_scale, double& seam_work_aspect) {
    if (!finder) {
        std::cout << "Unknown or unavailable feature type \"" << features_type
                  << "\": expected \"surf\" or \"orb\"." << std::endl;
        return kStageRefused;
    }
    const size_t frames = video_frames.size();
    if (features.size() < frames || images.size() < frames || full_image_sizes.size() < frames) {
        std::cout << "Feature finding needs room for " << frames << " frames in each output list."
                  << std::endl;
        return kStageRefused;
    }
    for (size_t i = 0; i < frames; ++i) {
        full_image = video_frames[i];
        full_image_sizes[i] = full_image.size();
        const double area = static_cast<double>(full_image.size().area());
        // Later calls skip this and use work_scale as passed in, so the caller must hand back the
        // value the first call stored.
        if (!is_work_scale_set) {
            work_scale = scaleFor(work_megapix, area);
            is_work_scale_set = true;
        }
        cv::resize(full_image, image, cv::Size(), work_scale, work_scale, cv::INTER_LINEAR);
        if (!is_seam_scale_set) {
            seam_scale = scaleFor(seam_megapix, area);
            // Needs work_scale, so it follows the block above. Later calls leave the caller's
            // value untouched.
            seam_work_aspect = seam_scale / work_scale;
            is_seam_scale_set = true;
        }
        cv::detail::computeImageFeatures(finder, image, features[i]);
        features[i].img_idx = static_cast<int>(i);
        cv::resize(full_image, image, cv::Size(), seam_scale, seam_scale, cv::INTER_LINEAR);
        // The image member is reused for the next frame, and cv::resize writes into an existing
        // buffer of the right size, so without the clone stored images could be overwritten.
        images[i] = image.clone();
    }
    return kStageOk;
}
