/*
 * Builds a random landscape once and then renders it for whatever raster is asked for. The
 * constructor sets the horizon and colours, then the add methods fill two lists of noise layers
 * and one list of shapes, drawing their random numbers from one shared generator. Shapes are
 * painted in list order, so things further back have to be added first. render() stacks gradient,
 * coarse noise, shapes and fine noise without changing any member. A random draw added, removed or
 * moved shifts the values of everything generated after it.
 */
#include "scene_texture.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "seed_mixing.h"

namespace sample {
namespace {

// The scene is generated this many panorama widths (heights) beyond each side, enough for camera views that
// reach past the panorama.
constexpr double kExtentBeyond = 1.5;
// Noise octaves at least this coarse (in panorama pixels, at a 640-pixel-wide panorama; they scale with the
// width) lie under the structures, finer ones texture everything.
constexpr double kCoarsestSpacingShare = 1.0 / 3.0;
constexpr double kFineNoiseBelow = 24.0;
// Octaves go down to half a panorama pixel for the denser camera canvas; a raster leaves out those finer
// than it can show, as a lower-resolution view of the same scene would not resolve them.
constexpr double kFinestSpacing = 0.5;
constexpr double kFinestRasterSpacing = 1.25;  // raster pixels

cv::Vec3f mix(const cv::Vec3f& a, const cv::Vec3f& b, double t) {
    return a * static_cast<float>(1.0 - t) + b * static_cast<float>(t);
}

cv::Scalar toScalar(const cv::Vec3f& v) { return cv::Scalar(v[0], v[1], v[2]); }

// Shifts the three channels independently, taking three draws from rng. Results may leave 0 to
// 255; they are clipped only when drawn or converted to 8 bits.
cv::Vec3f jitter(cv::RNG& rng, const cv::Vec3f& colour, double amount) {
    cv::Vec3f out;
    for (int c = 0; c < 3; ++c) out[c] = colour[c] + static_cast<float>(rng.uniform(-amount, amount));
    return out;
}

// Lattice values for the nodes covering one raster; a node's value depends only on its index and the key.
cv::Mat latticeValues(std::uint32_t key, int firstColumn, int firstRow, cv::Size nodes) {
    cv::Mat lattice(nodes, CV_32F);
    for (int r = 0; r < nodes.height; ++r) {
        float* row = lattice.ptr<float>(r);
        for (int c = 0; c < nodes.width; ++c) {
            // Nodes left of or above the lattice origin have negative indices; the casts wrap them
            // modulo 2^32, so each still maps to one fixed key.
            row[c] = signedUnit(mixKey(key, static_cast<std::uint32_t>(firstColumn + c),
                                       static_cast<std::uint32_t>(firstRow + r)));
        }
    }
    return lattice;
}

}  // namespace

SceneTexture::SceneTexture(cv::Size panoramaSize, unsigned seed, const Pitch* pitch)
    : panoramaSize_(panoramaSize) {
    const double width = panoramaSize.width, height = panoramaSize.height;
    // A 640 x 480 panorama gets a scene from x = -960 to 1600 and down to y = 1200; clouds and
    // birds reach up to y = -720.
    extentLeft_ = -kExtentBeyond * width;
    extentRight_ = (1 + kExtentBeyond) * width;
    extentBottom_ = (1 + kExtentBeyond) * height;
    cv::RNG rng(0x5ce9e000ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL));
    horizon_ = height * rng.uniform(0.42, 0.48);
    skyTop_ = jitter(rng, {205, 160, 105}, 15);
    skyHorizon_ = jitter(rng, {228, 214, 196}, 10);
    groundHorizon_ = jitter(rng, {105, 140, 128}, 15);
    groundBottom_ = jitter(rng, {62, 88, 104}, 12);
    // The pitch overrides the horizon and ground colours after the usual draws, so for one seed
    // the sky colours are the same with or without it. The extra jitters shift the draws for noise
    // origins and all shapes.
    if (pitch) {
        // Grass all the way to the trees, bluer and lighter in the distance.
        horizon_ = pitch->horizonRow();
        groundHorizon_ = jitter(rng, {92, 142, 110}, 8);
        groundBottom_ = jitter(rng, {50, 118, 62}, 6);
    }

    addNoiseLayers(rng, seed);
    addClouds(rng);
    addBirds(rng);
    addRidge(rng);
    // The far row is lower and hazed towards the sky; the near row has its base slightly further
    // down the picture and is painted over it. With a pitch only the far row is built.
    addSkyline(rng, horizon_, 0.6, 0.45);
    if (!pitch) addSkyline(rng, horizon_ + 0.015 * height, 1.0, 0.0);
    addTrees(rng);
    if (pitch) {
        for (SceneShape& shape : pitch->shapes(rng)) shapes_.push_back(std::move(shape));
        return;
    }
    addGround(rng);
    addPolesAndWires(rng);
}

// Halves the spacing from a third of the panorama width down to 0.5 pixels: a width of 640 gives
// nine octaves, from 213 to 0.83. The first four, down to 26.7, are coarse, with amplitudes 30,
// 22.5, 16.9 and 12.7; the other five are fine, at a flat 14. The threshold scales with the width,
// so the split falls after the same octave at other sizes.
void SceneTexture::addNoiseLayers(cv::RNG& rng, unsigned seed) {
    const double unit = panoramaSize_.width / 640.0;
    int octave = 0;
    for (double spacing = panoramaSize_.width * kCoarsestSpacingShare; spacing >= kFinestSpacing;
         spacing /= 2, ++octave) {
        NoiseLayer layer;
        layer.spacing = spacing;
        layer.origin = cv::Point2d(rng.uniform(0.0, spacing), rng.uniform(0.0, spacing));
        // Hashes seed and octave instead of taking a draw, so node values do not depend on how far
        // rng has advanced.
        layer.key = mixKey(seed, 0x1a77u, static_cast<std::uint32_t>(octave));
        for (int c = 0; c < 3; ++c) layer.tint[c] = static_cast<float>(1.0 + rng.uniform(-0.3, 0.3));
        const bool fine = spacing < kFineNoiseBelow * unit;
        layer.amplitude = fine ? 14.0f : static_cast<float>(30.0 * std::pow(0.75, octave));
        (fine ? fineNoise_ : coarseNoise_).push_back(layer);
    }
    // The last octaves are a few pixels wide whatever the panorama size: the grain that feature finders see.
    if (fineNoise_.empty()) fineNoise_.push_back(coarseNoise_.back());
}

void SceneTexture::addClouds(cv::RNG& rng) {
    const double width = panoramaSize_.width, height = panoramaSize_.height;
    const int clouds = 40;
    for (int i = 0; i < clouds; ++i) {
        const cv::Point2d centre(rng.uniform(extentLeft_, extentRight_),
                                 rng.uniform(-kExtentBeyond * height, horizon_ - 0.12 * height));
        const cv::Vec3f colour = jitter(rng, {245, 240, 236}, 8);
        const int puffs = rng.uniform(3, 7);
        for (int p = 0; p < puffs; ++p) {
            const cv::Point2d offset(rng.uniform(-0.05, 0.05) * width, rng.uniform(-0.015, 0.015) * height);
            const cv::Size2d axes(rng.uniform(0.015, 0.05) * width, rng.uniform(0.012, 0.035) * height);
            shapes_.push_back(ellipseShape(centre + offset, axes, 0, toScalar(jitter(rng, colour, 6))));
        }
    }
}

void SceneTexture::addBirds(cv::RNG& rng) {
    const double width = panoramaSize_.width, height = panoramaSize_.height;
    for (int i = 0; i < 240; ++i) {
        const cv::Point2d centre(rng.uniform(extentLeft_, extentRight_),
                                 rng.uniform(-kExtentBeyond * height, horizon_ - 0.2 * height));
        const double span = rng.uniform(0.004, 0.012) * width, dip = span * rng.uniform(0.3, 0.8);
        const double tilt = rng.uniform(-0.3, 0.3) * span;
        // The wing tips sit above the middle by dip, and tilt raises one as much as it lowers the
        // other. Since dip is at least 0.3 and tilt at most 0.3 of the span, neither tip falls
        // below the middle.
        shapes_.push_back(strokeShape({{centre.x - span, centre.y - dip + tilt},
                                       {centre.x, centre.y},
                                       {centre.x + span, centre.y - dip - tilt}},
                                      0.0025 * width, toScalar(jitter(rng, {40, 38, 36}, 12))));
    }
}

void SceneTexture::addRidge(cv::RNG& rng) {
    // A jagged line of distant hills behind the buildings, in haze.
    const double width = panoramaSize_.width, height = panoramaSize_.height;
    // The outline starts and ends slightly below the horizon, so the hills overlap the ground and
    // leave no strip of sky beneath them.
    std::vector<cv::Point2d> ridge{{extentLeft_, horizon_ + 0.01 * height}};
    double level = rng.uniform(0.08, 0.2);
    for (double x = extentLeft_; x < extentRight_; x += rng.uniform(0.004, 0.02) * width) {
        // A bounded random walk: neighbouring points differ by at most 0.025 heights, and the
        // clamp keeps the hills 0.04 to 0.28 heights tall.
        level = std::clamp(level + rng.uniform(-0.025, 0.025), 0.04, 0.28);
        ridge.emplace_back(x, horizon_ - level * height);
    }
    ridge.emplace_back(extentRight_, horizon_ + 0.01 * height);
    shapes_.push_back(
        polygonShape(ridge, toScalar(mix(jitter(rng, {110, 125, 105}, 15), skyHorizon_, 0.35))));
}

// Walks from left to right, leaving a gap before each building. About one gap in seven is wide, 19
// to 45 pixels on a 640-wide panorama; the others stay below 13. The last building may reach past
// extentRight_.
void SceneTexture::addSkyline(cv::RNG& rng, double baseline, double heightScale, double haze) {
    const double width = panoramaSize_.width, height = panoramaSize_.height;
    double x = extentLeft_;
    while (x < extentRight_) {
        x += rng.uniform(0.0, 1.0) < 0.15 ? rng.uniform(0.03, 0.07) * width : rng.uniform(0.0, 0.02) * width;
        const double buildingWidth = rng.uniform(0.025, 0.08) * width;
        const double buildingHeight = rng.uniform(0.08, 0.32) * height * heightScale;
        addBuilding(rng, cv::Rect2d(x, baseline - buildingHeight, buildingWidth, buildingHeight), haze);
        x += buildingWidth;
    }
}

// Paints the roof or mast first, then the wall, then the windows, so the wall hides the foot of
// the mast. About 30% of buildings get a gable, 20% a mast and the rest a flat top.
void SceneTexture::addBuilding(cv::RNG& rng, const cv::Rect2d& body, double haze) {
    const double width = panoramaSize_.width, height = panoramaSize_.height;
    const float grey = static_cast<float>(rng.uniform(60.0, 200.0));
    const cv::Vec3f wall = mix(jitter(rng, {grey, grey, grey}, 22), skyHorizon_, haze);
    const double roll = rng.uniform(0.0, 1.0);
    if (roll < 0.3) {
        const double peak = rng.uniform(0.02, 0.06) * height;
        shapes_.push_back(
            polygonShape({body.tl(), {body.x + body.width / 2, body.y - peak}, {body.x + body.width, body.y}},
                         toScalar(mix(wall * 0.6f, skyHorizon_, haze))));
    } else if (roll < 0.5) {
        const double mastX = body.x + rng.uniform(0.2, 0.8) * body.width;
        shapes_.push_back(strokeShape({{mastX, body.y}, {mastX, body.y - rng.uniform(0.02, 0.07) * height}},
                                      0.002 * width, toScalar(mix({40, 40, 45}, skyHorizon_, haze))));
    }
    shapes_.push_back(rectangleShape(body, toScalar(wall)));

    // A regular grid of windows whose lit and dark states are random, so no two facades repeat.
    const double cellWidth = rng.uniform(0.008, 0.014) * width,
                 cellHeight = rng.uniform(0.015, 0.03) * height;
    const double fill = rng.uniform(0.45, 0.7);
    // A body 40 wide with cells 8 wide gives (40 - 4) / 8 = 4.5, so 4 columns and margins of 4.
    // Low buildings can come out with zero rows and then have no windows.
    const int columns = static_cast<int>((body.width - cellWidth * 0.5) / cellWidth);
    const int rows = static_cast<int>((body.height - cellHeight) / cellHeight);
    const double marginX = (body.width - columns * cellWidth) / 2;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (rng.uniform(0.0, 1.0) < 0.15) continue;
            const bool lit = rng.uniform(0.0, 1.0) < 0.35;
            const cv::Vec3f glass = lit ? jitter(rng, {150, 215, 240}, 15) : jitter(rng, {55, 45, 40}, 15);
            // Centres the pane across its cell. Rows start 0.6 cells down, and with fill below 0.7
            // the last pane still ends at least 0.7 cells above the foot of the wall.
            const cv::Rect2d window(body.x + marginX + (c + (1 - fill) / 2) * cellWidth,
                                    body.y + cellHeight * (0.6 + r), cellWidth * fill, cellHeight * fill);
            shapes_.push_back(rectangleShape(window, toScalar(mix(glass, skyHorizon_, haze))));
        }
    }
}

void SceneTexture::addTrees(cv::RNG& rng) {
    const double width = panoramaSize_.width, height = panoramaSize_.height;
    for (double x = extentLeft_; x < extentRight_; x += rng.uniform(0.015, 0.06) * width) {
        const double base = horizon_ + rng.uniform(0.01, 0.04) * height;
        const double trunk = rng.uniform(0.02, 0.045) * height;
        shapes_.push_back(strokeShape({{x, base}, {x, base - trunk}}, 0.003 * width,
                                      toScalar(jitter(rng, {40, 60, 85}, 10))));
        const cv::Vec3f leaves = jitter(rng, {50, 105, 60}, 22);
        const int crowns = rng.uniform(3, 6);
        for (int i = 0; i < crowns; ++i) {
            const cv::Point2d centre(x + rng.uniform(-0.012, 0.012) * width,
                                     base - trunk - rng.uniform(0.0, 0.04) * height);
            const cv::Size2d axes(rng.uniform(0.008, 0.02) * width, rng.uniform(0.015, 0.035) * height);
            shapes_.push_back(
                ellipseShape(centre, axes, rng.uniform(0.0, CV_PI), toScalar(jitter(rng, leaves, 18))));
        }
    }
}

// Layers fields, road, kerbs, lane dashes and stones in that order, so the road covers the fields
// while stones can lie on the road. Needs the final horizon_, from which the rows are measured.
void SceneTexture::addGround(cv::RNG& rng) {
    const double width = panoramaSize_.width, height = panoramaSize_.height;
    // Fields: irregular quadrilaterals of grass and earth.
    for (int i = 0; i < 90; ++i) {
        const cv::Point2d centre(rng.uniform(extentLeft_, extentRight_),
                                 rng.uniform(horizon_ + 0.05 * height, extentBottom_));
        const double w = rng.uniform(0.03, 0.12) * width, h = rng.uniform(0.02, 0.08) * height;
        std::vector<cv::Point2d> corners;
        for (int k = 0; k < 4; ++k) {
            // Corners sit 90 degrees apart with at most 0.3 radians (17 degrees) of jitter, too
            // little for neighbours to swap, so the outline does not cross itself.
            const double t = CV_PI / 4 + k * CV_PI / 2 + rng.uniform(-0.3, 0.3);
            corners.emplace_back(centre.x + w * std::cos(t), centre.y + h * std::sin(t));
        }
        shapes_.push_back(polygonShape(corners, toScalar(jitter(rng, groundHorizon_ * 0.9f, 30))));
    }
    // The road, with kerbs and irregular lane dashes.
    const double roadTop = horizon_ + 0.31 * height, roadBottom = horizon_ + 0.41 * height;
    shapes_.push_back(
        rectangleShape(cv::Rect2d(extentLeft_, roadTop, extentRight_ - extentLeft_, roadBottom - roadTop),
                       toScalar(jitter(rng, {85, 85, 88}, 8))));
    for (double kerb : {roadTop, roadBottom}) {
        shapes_.push_back(strokeShape({{extentLeft_, kerb}, {extentRight_, kerb}}, 0.004 * height,
                                      cv::Scalar(190, 195, 200)));
    }
    const double laneY = (roadTop + roadBottom) / 2;
    for (double x = extentLeft_; x < extentRight_;) {
        const double dash = rng.uniform(0.02, 0.04) * width;
        shapes_.push_back(rectangleShape(cv::Rect2d(x, laneY - 0.004 * height, dash, 0.008 * height),
                                         toScalar(jitter(rng, {220, 225, 228}, 8))));
        x += dash + rng.uniform(0.02, 0.05) * width;
    }
    // Stones and bushes, larger nearer the viewer.
    for (int i = 0; i < 1500; ++i) {
        const double y = rng.uniform(horizon_ + 0.04 * height, extentBottom_);
        // Reaches 1 one panorama height below the horizon. On a 640-wide panorama the horizontal
        // semi-axis grows from about 2.2 to 9.6 pixels before the random factor.
        const double nearness = std::min(1.0, (y - horizon_) / height);
        const cv::Size2d axes((0.003 + 0.012 * nearness) * width * rng.uniform(0.6, 1.4),
                              (0.004 + 0.015 * nearness) * height * rng.uniform(0.6, 1.4));
        const float shade = static_cast<float>(rng.uniform(0.3, 1.8));
        shapes_.push_back(ellipseShape({rng.uniform(extentLeft_, extentRight_), y}, axes,
                                       rng.uniform(0.0, CV_PI),
                                       toScalar(jitter(rng, groundHorizon_ * shade, 25))));
    }
}

// Each pole after the first is joined by a wire to the one on its left, so previousTop may be
// updated only after the wire is made.
void SceneTexture::addPolesAndWires(cv::RNG& rng) {
    const double width = panoramaSize_.width, height = panoramaSize_.height;
    cv::Point2d previousTop;
    bool first = true;
    for (double x = extentLeft_; x < extentRight_; x += rng.uniform(0.08, 0.2) * width) {
        const double foot = horizon_ + rng.uniform(0.05, 0.1) * height;
        const cv::Point2d top(x, horizon_ - rng.uniform(0.15, 0.22) * height);
        shapes_.push_back(strokeShape({{x, foot}, top}, 0.0025 * width, cv::Scalar(45, 50, 55)));
        if (!first) {
            std::vector<cv::Point2d> wire;
            const int segments = 16;
            for (int s = 0; s <= segments; ++s) {
                const double t = static_cast<double>(s) / segments;
                const cv::Point2d straight = previousTop * (1 - t) + top * t;
                // 4t(1 - t) is 0 at both poles and 1 halfway, so the wire sags by 0.025 heights in
                // mid-span: 12 pixels at a height of 480.
                wire.emplace_back(straight.x, straight.y + 0.025 * height * 4 * t * (1 - t));
            }
            shapes_.push_back(strokeShape(wire, 0.0012 * width, cv::Scalar(35, 35, 40)));
        }
        previousTop = top;
        first = false;
    }
}

cv::Mat SceneTexture::gradient(const SceneRaster& raster) const {
    const cv::Size size = raster.size();
    const double height = panoramaSize_.height, width = panoramaSize_.width;
    cv::Mat image(size, CV_32FC3);
    std::vector<float> columnLight(size.width);
    for (int u = 0; u < size.width; ++u) {
        // Takes the pixel's centre: with region.x = -0.5, u = 0 gives x = 0 at scale 1 and -0.25
        // at scale 2. This keeps rasters of different density aligned on the same scene.
        const double x = raster.region.x + (u + 0.5) / raster.scale.width;
        // Gives 0.96 at the panorama's left edge and 1.04 at its right, and keeps changing beyond
        // them.
        columnLight[u] = static_cast<float>(1.0 + 0.08 * (x / width - 0.5));
    }
    for (int v = 0; v < size.height; ++v) {
        const double y = raster.region.y + (v + 0.5) / raster.scale.height;
        cv::Vec3f colour;
        if (y < horizon_) {
            // skyTop_ is reached half a height above the panorama. The exponent below makes the
            // change fastest near the horizon: t = 0.1 already blends in 20%.
            const double t = std::clamp((horizon_ - y) / (horizon_ + 0.5 * height), 0.0, 1.0);
            colour = mix(skyHorizon_, skyTop_, std::pow(t, 0.7));
        } else {
            const double t = std::clamp((y - horizon_) / (1.5 * height - horizon_), 0.0, 1.0);
            colour = mix(groundHorizon_, groundBottom_, t);
        }
        cv::Vec3f* row = image.ptr<cv::Vec3f>(v);
        for (int u = 0; u < size.width; ++u) row[u] = colour * columnLight[u];
    }
    return image;
}

// Resamples each layer's lattice onto the raster and adds it in place. image must be CV_32FC3 of
// raster.size(); float lets negative and positive layers sum without clipping in between.
void SceneTexture::addNoise(cv::Mat& image, const SceneRaster& raster,
                            const std::vector<NoiseLayer>& layers) const {
    const cv::Size size = raster.size();
    cv::Mat sample;
    for (const NoiseLayer& layer : layers) {
        // On a 640-wide panorama the 0.83-pixel octave is skipped at scale 1 but used at scale 2,
        // where it spans 1.67 raster pixels.
        if (layer.spacing * std::max(raster.scale.width, raster.scale.height) < kFinestRasterSpacing)
            continue;
        // Lattice coordinate of raster pixel u: (x(u) - origin) / spacing, x(u) the panorama coordinate.
        const double stepX = 1.0 / (raster.scale.width * layer.spacing);
        const double stepY = 1.0 / (raster.scale.height * layer.spacing);
        const double startX = (raster.region.x + 0.5 / raster.scale.width - layer.origin.x) / layer.spacing;
        const double startY = (raster.region.y + 0.5 / raster.scale.height - layer.origin.y) / layer.spacing;
        // Cubic interpolation reads one node before and two after the sample point. Starting two
        // nodes early and taking six extra keeps those reads inside the lattice, so the border
        // mode does not affect the result. With spacing 10, origin 4 and the panorama raster,
        // startX is -0.4, firstColumn is -3, and 640 columns need 70 nodes.
        const int firstColumn = static_cast<int>(std::floor(startX)) - 2;
        const int firstRow = static_cast<int>(std::floor(startY)) - 2;
        const cv::Size nodes(static_cast<int>(std::ceil(stepX * size.width)) + 6,
                             static_cast<int>(std::ceil(stepY * size.height)) + 6);
        const cv::Mat lattice = latticeValues(layer.key, firstColumn, firstRow, nodes);
        // Maps raster pixels to lattice nodes, the direction WARP_INVERSE_MAP expects; without
        // that flag OpenCV would invert the matrix first.
        const cv::Matx23d pixelToLattice(stepX, 0, startX - firstColumn, 0, stepY, startY - firstRow);
        cv::warpAffine(lattice, sample, pixelToLattice, size, cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        const cv::Vec3f weight = layer.tint * layer.amplitude;
        // Each worker writes its own rows and only reads sample and weight, so no locking is
        // needed.
        cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
            for (int v = rows.start; v < rows.end; ++v) {
                const float* value = sample.ptr<float>(v);
                cv::Vec3f* pixel = image.ptr<cv::Vec3f>(v);
                for (int u = 0; u < size.width; ++u) pixel[u] += weight * value[u];
            }
        });
    }
}

// Shapes are drawn at 8 bits because OpenCV anti-aliases only on 8-bit images. Going back to float
// lets the fine layers add up before the final rounding and clipping, and puts grain over the
// shapes too.
cv::Mat SceneTexture::render(const SceneRaster& raster) const {
    cv::Mat base = gradient(raster);
    addNoise(base, raster, coarseNoise_);
    cv::Mat image;
    base.convertTo(image, CV_8UC3);
    for (const SceneShape& shape : shapes_) drawShape(image, raster, shape);
    image.convertTo(base, CV_32FC3);
    addNoise(base, raster, fineNoise_);
    base.convertTo(image, CV_8UC3);
    return image;
}

}  // namespace sample
