/*
 * Places a lake and a row of swaying bushes in panorama coordinates and paints them into whichever
 * view is asked for. The constructor rolls the bushes' random properties once; after that draw()
 * and light() depend on the frame number alone, so frames can be drawn in any order. Water is
 * looked up from pixel to panorama, while leaves go the other way, their outlines being projected
 * into the image. A SceneView therefore carries both directions, and its point map must exist and
 * match the image's size whenever water is on.
 */
#include "distractors.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace sample {
namespace {

// The lake lies behind the walkers' path on the left, the bushes on the right (shares of the panorama).
const cv::Rect2d kWaterShare(0.02, 0.56, 0.56, 0.18);
constexpr double kBushesFrom = 0.62, kBushesTo = 0.98, kBushRow = 0.64;
constexpr int kBushes = 9, kLeavesPerBush = 46;
// Ripples: grey-level amplitude, wavelengths across and along the lake (640-wide units), speeds in Hz.
constexpr double kRippleAmplitude = 15, kSparkle = 70;
const cv::Vec3d kWaterColour(118, 96, 70);
constexpr double kWaterCover = 0.85;  // the rest is the ground showing through shallow water
// Light: a slow swing of this depth and period.
constexpr double kDriftDepth = 0.14, kDriftPeriodSeconds = 9;

// Rises from 0 to 1 with zero slope at both ends; t is clamped first, so inputs outside the range
// give exactly 0 or 1. For example 0.25 gives 0.0625 * 2.5 = 0.156.
double smoothStep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

}  // namespace

SceneView SceneView::of(cv::Size imageSize, const cv::Matx33d& imageToPanorama, bool withPoints) {
    SceneView view;
    view.panoramaToImage = imageToPanorama.inv();
    if (!withPoints) return view;
    cv::Mat pixels(imageSize, CV_32FC2);
    for (int v = 0; v < imageSize.height; ++v) {
        cv::Vec2f* row = pixels.ptr<cv::Vec2f>(v);
        for (int u = 0; u < imageSize.width; ++u)
            row[u] = cv::Vec2f(static_cast<float>(u), static_cast<float>(v));
    }
    cv::perspectiveTransform(pixels, view.panoramaPoints, cv::Matx33f(imageToPanorama));
    return view;
}

Distractors::Distractors(const SceneOptions& options) : options_(options), unit_(options.width / 640.0) {
    const double w = options.width, h = options.height;
    water_ = cv::Rect2d(kWaterShare.x * w, kWaterShare.y * h, kWaterShare.width * w, kWaterShare.height * h);
    if (!options.foliage) return;
    // Seeded from options.seed alone. Each draw advances the generator, so adding, removing or
    // reordering one changes every bush and leaf that follows.
    cv::RNG rng(0xf011a9eULL + 0x9e3779b97f4a7c15ULL * options.seed);
    for (int b = 0; b < kBushes; ++b) {
        Bush bush;
        // Each bush gets its own slot of (0.98 - 0.62) / 9 = 0.04 panorama widths and a random
        // place within it, which spreads the row without regular spacing.
        bush.root =
            cv::Point2d(w * (kBushesFrom + (kBushesTo - kBushesFrom) * (b + rng.uniform(0.0, 1.0)) / kBushes),
                        h * (kBushRow + rng.uniform(-0.03, 0.03)));
        bush.sway = rng.uniform(2.0, 4.0) * unit_;
        bush.frequency = rng.uniform(0.3, 0.8);
        bush.phase = rng.uniform(0.0, 2 * CV_PI);
        const double radius = rng.uniform(0.028, 0.045) * w;
        const cv::Scalar green(rng.uniform(30, 60), rng.uniform(90, 130), rng.uniform(40, 75));
        for (int l = 0; l < kLeavesPerBush; ++l) {
            Leaf leaf;
            // The square root spreads the leaves evenly over the disc's area; a plain uniform
            // radius would crowd them at the middle.
            const double t = rng.uniform(0.0, 2 * CV_PI), r = radius * std::sqrt(rng.uniform(0.0, 1.0));
            // y grows downwards, so the crown hangs above the root: from 0.1 to 1.7 radii up.
            leaf.offset = cv::Point2d(r * std::cos(t), -radius * 0.9 + 0.8 * r * std::sin(t));
            leaf.semiAxes = cv::Size2d(rng.uniform(3.0, 6.0) * unit_, rng.uniform(1.8, 3.5) * unit_);
            leaf.angle = rng.uniform(0.0, CV_PI);
            // Higher leaves move further; each one also flutters on its own.
            leaf.sway = rng.uniform(0.8, 2.0) * unit_;
            leaf.frequency = rng.uniform(1.0, 3.0);
            leaf.phase = rng.uniform(0.0, 2 * CV_PI);
            const double shade = rng.uniform(0.6, 1.35);
            leaf.colour = cv::Scalar(green[0] * shade, green[1] * shade, green[2] * shade);
            bush.leaves.push_back(leaf);
        }
        bushes_.push_back(bush);
    }
}

// Swings between 0.86 and 1.14. draw() does not apply this factor, so the caller has to.
double Distractors::light(int frame) const {
    if (!options_.drift) return 1.0;
    return 1.0 + kDriftDepth * std::sin(2 * CV_PI * frame / options_.fps / kDriftPeriodSeconds);
}

void Distractors::draw(cv::Mat& image, const SceneView& view, int frame) const {
    const double seconds = frame / options_.fps;
    // Water comes first so that leaves overlapping the lake stay in front of it.
    if (options_.water) drawWater(image, view, seconds);
    if (options_.foliage) drawFoliage(image, view, seconds);
}

void Distractors::drawWater(cv::Mat& image, const SceneView& view, double seconds) const {
    const double edge = 0.01 * options_.width;
    const double u = unit_;
    // Each row writes to its own pixels and reads shared data without changing it, so rows can run
    // in parallel.
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        for (int v = rows.start; v < rows.end; ++v) {
            const cv::Vec2f* point = view.panoramaPoints.ptr<cv::Vec2f>(v);
            cv::Vec3b* pixel = image.ptr<cv::Vec3b>(v);
            for (int x = 0; x < image.cols; ++x) {
                const double px = point[x][0], py = point[x][1];
                if (!water_.contains(cv::Point2d(px, py))) continue;
                // Distance to the nearest shore. The cover fades in over `edge`: on a 640-wide
                // panorama that is 6.4 pixels, and 3.2 pixels inside the cover is half of 0.85.
                const double inside =
                    std::min({px - water_.x, water_.br().x - px, py - water_.y, water_.br().y - py});
                const double cover = kWaterCover * smoothStep(inside / edge);
                // Long swells across the lake, bent by a slower wave, and a shorter chop running the other
                // way.
                const double swell =
                    std::sin(2 * CV_PI *
                             (py / (3.5 * u) + 0.35 * std::sin(2 * CV_PI * px / (45 * u)) - 0.9 * seconds));
                const double chop = std::sin(2 * CV_PI * (px / (23 * u) + py / (9 * u) + 1.3 * seconds));
                // The weights add up to 1, so ripple stays within -1 to 1. It passes 0.92, where
                // the sparkle starts, just where crests of both waves nearly coincide.
                const double ripple = 0.6 * swell + 0.4 * chop;
                // Ripples grow from 1 at the far shore to 1.5 times at the near one.
                const double nearness = 1 + 0.5 * (py - water_.y) / water_.height;
                const double brightness =
                    kRippleAmplitude * ripple * nearness + (ripple > 0.92 ? kSparkle : 0);
                for (int c = 0; c < 3; ++c) {
                    const double water = kWaterColour[c] + brightness;
                    pixel[x][c] = cv::saturate_cast<uchar>(pixel[x][c] * (1 - cover) + water * cover);
                }
            }
        }
    });
}

void Distractors::drawFoliage(cv::Mat& image, const SceneView& view, double seconds) const {
    const SceneRaster pixels = SceneRaster::panorama(image.size());
    // One gust strength for all bushes, between 0.2 and 1, so they calm down and pick up together.
    const double gust = 0.6 + 0.4 * std::sin(2 * CV_PI * 0.11 * seconds);
    for (const Bush& bush : bushes_) {
        const double bushShift =
            gust * bush.sway * std::sin(2 * CV_PI * bush.frequency * seconds + bush.phase);
        for (const Leaf& leaf : bush.leaves) {
            // Height above the root in units of the largest crown radius. It scales the bush's
            // sway from about 0.46 near the root to 2.1 at the top of the largest crown.
            const double height = std::max(0.0, -leaf.offset.y) / (0.045 * options_.width);
            const double shift = bushShift * (0.4 + height) +
                                 leaf.sway * std::sin(2 * CV_PI * leaf.frequency * seconds + leaf.phase);
            SceneShape shape = ellipseShape(bush.root + leaf.offset + cv::Point2d(shift, 0), leaf.semiAxes,
                                            leaf.angle + 0.02 * shift / unit_, leaf.colour);
            std::vector<cv::Point2d> projected;
            // The outline is projected point by point, so each view shows the leaf in its own
            // perspective.
            cv::perspectiveTransform(shape.points, projected, view.panoramaToImage);
            shape.points = projected;
            drawShape(image, pixels, shape.finish());
        }
    }
}

}  // namespace sample
