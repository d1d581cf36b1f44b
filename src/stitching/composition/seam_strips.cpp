/*
 * Plans a multi-band blend once from the cameras' masks, then applies that plan to each frame set.
 * The constructor finds the strips where two cameras' shares come close, works out per strip what
 * each camera adds to every band, and lists the pixel runs outside the strips to be copied
 * unchanged. For a frame set, prepare clears the sums, feed copies one camera's runs and adds its
 * weighted Laplacian bands, and blend collapses the sums over the copied pixels. That order is
 * required, with one feed per camera, because feeding adds to the sums and blending consumes them.
 */
#include "stitching/composition/seam_strips.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/util.hpp>

#include "stitching/composition/row_bands.h"
#include "stitching/composition/same_matrices.h"

namespace {

// What the library's blender adds to a sum of weights before it divides by it.
constexpr float kWeightEps = 1e-5f;
// When the strips would cover this share of the panorama, the whole panorama is one strip: the plain copies
// would save little.
constexpr double kWholePanoramaShare = 0.75;

// The band count the library's blender uses on an area of this size when asked for `bands`.
int bandsOn(cv::Size area, int bands) {
    const double longest = std::max(area.width, area.height);
    // A longest side of 1000 gives ceil(9.97) = 10, so asking for 5 bands keeps 5, while a longest
    // side of 16 allows only 4.
    return std::min(bands, static_cast<int>(std::ceil(std::log(longest) / std::log(2.0))));
}

// Division truncates toward zero, so -5 on a grid of 16 gives 0, not -16. That does no harm to
// strip edges, which are clipped to the panorama afterwards; the other callers pass offsets that
// are not negative.
int roundDown(int value, int grid) { return value / grid * grid; }
int roundUp(int value, int grid) { return (value + grid - 1) / grid * grid; }

cv::Rect placed(const cv::Mat& mask, cv::Point corner) { return cv::Rect(corner, mask.size()); }

// Merges overlapping rectangles into their bounding rectangles until none overlap.
std::vector<cv::Rect> merged(std::vector<cv::Rect> rects) {
    // The scan restarts after every merge because the grown rectangle may now overlap one already
    // passed. Each merge removes a rectangle, so the loop ends. Rectangles that only touch have an
    // empty intersection and stay apart.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < rects.size() && !changed; ++i)
            for (size_t j = i + 1; j < rects.size() && !changed; ++j)
                if ((rects[i] & rects[j]).area() > 0) {
                    rects[i] |= rects[j];
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    changed = true;
                }
    }
    return rects;
}

}  // namespace

// The steps depend on each other: the strips need bands_, the cameras' parts need the strips, and
// the plain copies need both.
SeamStrips::SeamStrips(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners,
                       int bands)
    : builtMasks(blendMasks), builtCorners(corners), builtBands(bands) {
    std::vector<cv::Size> sizes;
    for (const cv::Mat& mask : blendMasks) sizes.push_back(mask.size());
    panorama_ = cv::detail::resultRoi(corners, sizes);
    // A negative request becomes 0 bands, which keeps the shifts by bands_ valid.
    bands_ = std::max(0, bandsOn(panorama_.size(), bands));
    findStrips(blendMasks, corners);
    planCameras(blendMasks, corners);
    planPlainCopies(blendMasks, corners);
}

// Counts, cell by cell, how many cameras have a share within reach, and makes a strip of each
// connected group of cells counting two or more. A pixel set in two masks therefore always lies in
// a strip. With a single camera there are no strips and its whole share is copied.
void SeamStrips::findStrips(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners) {
    if (blendMasks.size() < 2) return;
    // Where each share lies, in cells an eighth of the pyramid's grid (but at least a pixel): fine enough to
    // follow a seam, coarse enough to find the strips in a moment.
    const int grid = 1 << bands_;
    // With 5 bands the grid is 32 and a cell 4 pixels; the reach of 64 pixels is then 16 cells and
    // the kernel 33 cells wide. Below 3 bands the division gives 0, hence the minimum of 1.
    const int cell = std::max(1, grid / 8);
    const cv::Size cells((panorama_.width + cell - 1) / cell, (panorama_.height + cell - 1) / cell);
    const int reachInCells = (reach(bands_) + cell - 1) / cell;
    const cv::Mat reachKernel =
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reachInCells + 1, 2 * reachInCells + 1));
    cv::Mat reached(cells, CV_8U, cv::Scalar::all(0));
    for (size_t i = 0; i < blendMasks.size(); ++i) {
        // Padded with zeros to whole cells, so that the reduction averages exactly cell by cell.
        // Floats keep a lone set pixel visible: in a cell of 32 x 32 its mean is 255 / 1024, which
        // 8 bits would round to 0.
        cv::Mat share(cells.height * cell, cells.width * cell, CV_32F, cv::Scalar::all(0));
        blendMasks[i].convertTo(share(placed(blendMasks[i], corners[i] - panorama_.tl())), CV_32F);
        cv::Mat occupied, near;
        cv::resize(share, occupied, cells, 0, 0, cv::INTER_AREA);  // the mean of each cell
        cv::dilate(occupied > 0, near, reachKernel);
        // Adds one only where this camera is near, so `reached` ends up as the number of cameras
        // per cell.
        cv::add(reached, 1, reached, near);
    }

    cv::Mat labels, stats, centroids;
    const int components = cv::connectedComponentsWithStats(reached >= 2, labels, stats, centroids, 8);
    std::vector<cv::Rect> areas;
    // Label 0 is the background.
    for (int k = 1; k < components; ++k) {
        const int x0 = stats.at<int>(k, cv::CC_STAT_LEFT) * cell - margin(bands_);
        const int y0 = stats.at<int>(k, cv::CC_STAT_TOP) * cell - margin(bands_);
        // x0 has already moved left by one margin, so two are added to pass the right edge by one.
        // With 5 bands, a group at cell 10, 20 cells wide, starts at 40 - 16 = 24 and ends at 24 +
        // 80 + 32 = 136, which the grid widens to 0 .. 160.
        const int x1 = x0 + stats.at<int>(k, cv::CC_STAT_WIDTH) * cell + 2 * margin(bands_);
        const int y1 = y0 + stats.at<int>(k, cv::CC_STAT_HEIGHT) * cell + 2 * margin(bands_);
        const cv::Rect area(cv::Point(roundDown(x0, grid), roundDown(y0, grid)),
                            cv::Point(roundUp(x1, grid), roundUp(y1, grid)));
        // Clipping can take the right and bottom edges off the grid; the left and top edges stay
        // on it.
        areas.push_back(area & cv::Rect(cv::Point(), panorama_.size()));
    }
    // Separate groups can still have overlapping bounding boxes. Strips must not overlap, or the
    // later one would overwrite the earlier one's blend. Merging keeps the top left corners on the
    // grid.
    areas = merged(areas);

    double covered = 0;
    bool tooSmall = false;
    for (const cv::Rect& area : areas) {
        covered += area.area();
        tooSmall = tooSmall || bandsOn(area.size(), bands_) < bands_;
    }
    // A strip too small for bands_ bands could not line up with the others' pyramids, whereas the
    // whole panorama is what bands_ was limited by.
    if (tooSmall || covered >= kWholePanoramaShare * panorama_.area())
        areas.assign(1, cv::Rect(cv::Point(), panorama_.size()));
    // Areas were relative to the panorama's corner until here; strips are kept in the corners'
    // coordinates. The base band is rounded up so that every halving is exact: a width of 150 with
    // 5 bands becomes 160, then 80, 40, 20, 10 and 5.
    for (const cv::Rect& area : areas)
        strips_.push_back(
            {area + panorama_.tl(), {roundUp(area.width, grid), roundUp(area.height, grid)}, {}});
}

void SeamStrips::planCameras(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners) {
    // The library pads what it is fed by three cells of the grid, reflected, within the panorama, and widens
    // that to whole cells, so that every band of the picture lines up with the panorama's bands.
    const int grid = 1 << bands_;
    const int gap = 3 * grid;
    for (Strip& strip : strips_) {
        const cv::Rect bands(strip.area.tl(), strip.bandSize);
        for (size_t i = 0; i < blendMasks.size(); ++i) {
            const cv::Rect inside = placed(blendMasks[i], corners[i]) & strip.area;
            // A picture can overlap the strip without any of its share lying there; it would carry
            // no weight, so it gets no part.
            if (inside.empty() || cv::countNonZero(blendMasks[i](inside - corners[i])) == 0) continue;
            const cv::Point from(std::max(bands.x, inside.x - gap), std::max(bands.y, inside.y - gap));
            const cv::Point to(std::min(bands.br().x, inside.br().x + gap),
                               std::min(bands.br().y, inside.br().y + gap));
            // Rounding is relative to the strip's corner, so the padded part can be divided by
            // 2^band without remainder. With 5 bands, a strip at x = 64 and a crop at 200, the gap
            // leads to 104, which is 40 into the strip and rounds down to 32: tl.x is 96 and the
            // left border 104.
            const cv::Point tl(bands.x + roundDown(from.x - bands.x, grid),
                               bands.y + roundDown(from.y - bands.y, grid));
            const cv::Point br(bands.x + roundUp(to.x - bands.x, grid),
                               bands.y + roundUp(to.y - bands.y, grid));
            StripCamera part{i,
                             inside - corners[i],
                             cv::Rect(tl - bands.tl(), br - bands.tl()),
                             inside.y - tl.y,
                             br.y - inside.br().y,
                             inside.x - tl.x,
                             br.x - inside.br().x,
                             {}};
            strip.cameras.push_back(part);
        }
        // Called once all the strip's cameras are known, since each share is divided by the sum
        // over all of them.
        planShares(strip, blendMasks);
    }
}

void SeamStrips::planShares(Strip& strip, const std::vector<cv::Mat>& blendMasks) const {
    // Each camera's weight pyramid as the library builds it, then the sum of all on each band.
    std::vector<std::vector<cv::Mat>> weights(strip.cameras.size());
    std::vector<cv::Mat> totals(bands_ + 1);
    for (int band = 0; band <= bands_; ++band)
        totals[band] = cv::Mat(strip.bandSize / (1 << band), CV_32F, cv::Scalar::all(kWeightEps));
    for (size_t k = 0; k < strip.cameras.size(); ++k) {
        const StripCamera& part = strip.cameras[k];
        std::vector<cv::Mat>& pyramid = weights[k];
        pyramid.resize(bands_ + 1);
        cv::Mat weight;
        blendMasks[part.camera](part.crop).convertTo(weight, CV_32F, 1. / 255.);
        // The border gets weight 0, so padding around the crop adds no weight of its own on the
        // base band.
        cv::copyMakeBorder(weight, pyramid[0], part.top, part.bottom, part.left, part.right,
                           cv::BORDER_CONSTANT);
        for (int band = 0; band < bands_; ++band) cv::pyrDown(pyramid[band], pyramid[band + 1]);
        for (int band = 0; band <= bands_; ++band) {
            // A view into the totals, so the addition below changes them in place.
            cv::Mat total = totals[band](cv::Rect(part.padded.tl() / (1 << band), pyramid[band].size()));
            total += pyramid[band];
        }
    }
    // A second pass, because the totals are complete only after every camera has been added.
    for (size_t k = 0; k < strip.cameras.size(); ++k) {
        StripCamera& part = strip.cameras[k];
        for (int band = 0; band <= bands_; ++band) {
            const cv::Mat& weight = weights[k][band];
            cv::Mat share, shares;
            // Rounding absorbs the epsilon: a camera alone at weight 1 gets 16384 / 1.00001,
            // rounded to 16384, so its picture keeps its full value. Where no camera has weight
            // the epsilon avoids a division by zero and the share is 0.
            cv::divide(weight, totals[band](cv::Rect(part.padded.tl() / (1 << band), weight.size())), share,
                       kShareOne, CV_16S);
            // Repeated for three channels, as the product with a colour band needs equal channel
            // counts.
            cv::merge(std::vector<cv::Mat>(3, share), shares);
            part.shares.push_back(shares);
        }
    }
}

void SeamStrips::planPlainCopies(const std::vector<cv::Mat>& blendMasks,
                                 const std::vector<cv::Point>& corners) {
    coverage_ = cv::Mat(panorama_.size(), CV_8U, cv::Scalar::all(0));
    cameras_.resize(blendMasks.size());
    for (size_t i = 0; i < blendMasks.size(); ++i) {
        const cv::Mat& mask = blendMasks[i];
        const cv::Rect share = placed(mask, corners[i]);
        coverage_(share - panorama_.tl()).setTo(cv::Scalar::all(255), mask);
        // `plain` shrinks to the share outside the strips, while `read` grows by the whole crops:
        // a pyramid also uses picture pixels outside the mask.
        cv::Mat plain = mask.clone(), read = mask.clone();
        for (const Strip& strip : strips_) {
            const cv::Rect inside = share & strip.area;
            if (!inside.empty()) plain(inside - corners[i]).setTo(cv::Scalar::all(0));
            for (const StripCamera& part : strip.cameras)
                if (part.camera == i) read(part.crop).setTo(cv::Scalar::all(255));
        }
        CameraPlan& plan = cameras_[i];
        plan.readRegions = rowBandsHolding(read);
        for (int y = 0; y < plain.rows; ++y) {
            const uchar* row = plain.ptr<uchar>(y);
            for (int x = 0; x < plain.cols;) {
                if (row[x] == 0) {
                    ++x;
                    continue;
                }
                // Each run ends before its first zero pixel: 0 0 255 255 0 gives columns 2 to 4,
                // end excluded.
                const int begin = x;
                while (x < plain.cols && row[x] != 0) ++x;
                plan.plainSpans.push_back({y, begin, x});
            }
        }
    }
}

bool SeamStrips::builtFrom(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners,
                           int bands) const {
    // The masks are held here, so a matrix with the same data is the same matrix, which its owner never
    // writes again once built.
    return bands == builtBands && corners == builtCorners && sameStorage(blendMasks, builtMasks);
}

void SeamStripBlender::prepare(std::shared_ptr<const SeamStrips> next) {
    strips = std::move(next);
    // New storage, as blend hands the last panorama to its caller. Zeros remain wherever no share
    // lies.
    panorama = cv::Mat(strips->panorama().size(), CV_8UC3, cv::Scalar::all(0));
    sums.resize(strips->strips().size());
    for (size_t k = 0; k < sums.size(); ++k) {
        sums[k].resize(strips->bands() + 1);
        for (int band = 0; band <= strips->bands(); ++band) {
            sums[k][band].create(strips->strips()[k].bandSize / (1 << band), CV_16SC3);
            // create keeps the storage when the size is unchanged, so the previous frame set's
            // sums have to be cleared here.
            sums[k][band].setTo(cv::Scalar::all(0));
        }
    }
}

void SeamStripBlender::feed(size_t camera, const cv::Mat& image) {
    CV_Assert(image.type() == CV_8UC3 && image.size() == strips->pictureSize(camera));
    const cv::Point corner = strips->corner(camera) - strips->panorama().tl();
    // Shares overlap only inside strips, so the copies of different cameras never touch the same
    // pixel.
    for (const SeamStrips::Span& span : strips->plainSpans(camera))
        std::memcpy(panorama.ptr<uchar>(corner.y + span.row) + 3 * (corner.x + span.begin),
                    image.ptr<uchar>(span.row) + 3 * span.begin,
                    3 * static_cast<size_t>(span.end - span.begin));
    for (size_t k = 0; k < strips->strips().size(); ++k)
        for (const SeamStrips::StripCamera& part : strips->strips()[k].cameras)
            if (part.camera == camera) feedStrip(k, part, image);
}

void SeamStripBlender::feedStrip(size_t strip, const SeamStrips::StripCamera& part, const cv::Mat& image) {
    // The picture's Laplacian pyramid, as the library builds it from what it is fed, weighted by the
    // camera's shares into the strip's sums.
    cv::copyMakeBorder(image(part.crop), bordered, part.top, part.bottom, part.left, part.right,
                       cv::BORDER_REFLECT);
    // At scale 32 the largest value is 255 * 32 = 8160, so both the picture and its band
    // differences fit in 16 bits.
    bordered.convertTo(padded, CV_16S, SeamStrips::kScale);
    const int bands = strips->bands();
    pyramid.resize(bands + 1);
    pyramid[0] = padded;
    for (int band = 0; band < bands; ++band) cv::pyrDown(pyramid[band], pyramid[band + 1]);
    // Runs from fine to coarse because each step needs the next band still as a blurred picture,
    // before its own subtraction. The coarsest band stays as it is.
    for (int band = 0; band < bands; ++band) {
        cv::pyrUp(pyramid[band + 1], upsampled, pyramid[band].size());
        cv::subtract(pyramid[band], upsampled, pyramid[band]);
    }
    for (int band = 0; band <= bands; ++band) {
        // A band value of 3200 with a share of 8192, one half, adds 1600.
        cv::multiply(pyramid[band], part.shares[band], weighted, 1.0 / SeamStrips::kShareOne, CV_16S);
        cv::Mat sum = sums[strip][band](cv::Rect(part.padded.tl() / (1 << band), weighted.size()));
        cv::add(sum, weighted, sum);
    }
    pyramid[0] = cv::Mat();  // `padded` keeps its storage for the next feed
}

void SeamStripBlender::blend(cv::Mat& result, cv::Mat& result_mask) {
    for (size_t k = 0; k < sums.size(); ++k) {
        std::vector<cv::Mat>& bands = sums[k];
        // Works in place from the coarsest band to the base, so the sums are used up and prepare
        // must run before the next frame set.
        for (size_t band = bands.size() - 1; band > 0; --band) {
            cv::pyrUp(bands[band], upsampled, bands[band - 1].size());
            cv::add(bands[band - 1], upsampled, bands[band - 1]);
        }
        const cv::Rect area = strips->strips()[k].area;
        cv::Mat blended;
        // Cuts off what the base band has beyond the strip's area, then rounds and clamps: 3220 /
        // 32 = 100.6 becomes 101.
        bands[0](cv::Rect(cv::Point(), area.size())).convertTo(blended, CV_8U, 1.0 / SeamStrips::kScale);
        const cv::Rect inPanorama = area - strips->panorama().tl();
        blended.copyTo(panorama(inPanorama), strips->coverage()(inPanorama));
    }
    result = panorama;
    // Cloned because the plan is shared, so a caller may write to its mask without changing the
    // plan.
    result_mask = strips->coverage().clone();
    panorama.release();
}
