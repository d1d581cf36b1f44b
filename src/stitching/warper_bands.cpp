/*
 * Computes the panorama rectangle and the backward maps of a warped frame with the rows split
 * across threads. Callers enter through warpRoiInBands or buildMapsInBands, which try a fixed list
 * of library warper types; a match copies the warper, sets the camera on the copy's projector,
 * takes the bounds from bounds and, for maps, fills them in a second banded pass. A warper of
 * another type has its border checked and is then asked itself. Both routes end in
 * refuseProjection when a coordinate they must turn into an integer is not finite or lies too far
 * out.
 */
#include "stitching/warper_bands.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <sstream>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

// Bands per frame: enough to keep a machine's cores busy with a few cameras at once. The results do not
// depend on it.
constexpr int kBands = 8;

// A copy of a warper whose projector, protected in the library's class, can be read.
template <class Warper>
struct Exposed : Warper {
    // Copying the warper means that setting the camera on projector_ does not touch the caller's
    // object.
    explicit Exposed(const Warper& warper) : Warper(warper) {}
    using Warper::projector_;
};

// Calls work(band, top, bottom) for the bands of rows top .. bottom - 1 that cover first .. end - 1, each on
// a thread of its own; returns the number of bands.
template <typename Work>
int inBands(int first, int end, const Work& work) {
    // An empty range still gives one band, whose loops then run over no rows.
    const int rows = end - first;
    const int bands = std::max(1, std::min(kBands, rows));
    // One slot per band, sized before any thread starts, lets the threads record failures without
    // a lock.
    std::vector<std::exception_ptr> failures(bands);
    std::vector<std::thread> threads;
    for (int band = 0; band < bands; ++band) {
        // Each band ends where the next begins, so no row is skipped or done twice: 10 rows in 8
        // bands break at 0, 1, 2, 3, 5, 6, 7, 8 and 10. The product is taken in long long so that
        // it cannot overflow int.
        const int top = first + static_cast<int>(static_cast<long long>(rows) * band / bands);
        const int bottom = first + static_cast<int>(static_cast<long long>(rows) * (band + 1) / bands);
        // band, top and bottom are captured by value because the loop moves on while the thread
        // runs. An exception leaving a thread's function would end the process, so it is stored
        // for the calling thread.
        threads.emplace_back([&, band, top, bottom] {
            try {
                work(band, top, bottom);
            } catch (...) {
                failures[band] = std::current_exception();
            }
        });
    }
    // Every thread is joined before anything is rethrown, since they hold references to failures
    // and work. If several bands failed, the lowest-numbered one is reported.
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return bands;
}

// False for NaN and infinity as well as for a magnitude above the limit; the limit itself passes.
bool bounded(float coordinate) {
    return std::isfinite(coordinate) && std::fabs(coordinate) <= kMostProjectedCoordinate;
}

// Prints the coordinates as floats, because they may have no integer value at this point.
[[noreturn]] void refuseProjection(cv::Size frame, float left, float top, float right, float bottom) {
    std::ostringstream text;
    text << "a " << frame.width << "x" << frame.height << " frame projects to columns " << left << " to "
         << right << " and rows " << top << " to " << bottom << ", beyond " << kMostProjectedCoordinate
         << " panorama pixels";
    throw DegenerateProjection(text.str());
}

// The generic bounds: every frame pixel carried forward, the smallest and largest coordinates truncated.
template <class Projector>
void bounds(const Projector& projector, cv::Size frame, cv::Point& tl, cv::Point& br) {
    // The extent starts inside out, so the first coordinate below or above these extremes replaces
    // them. A frame without pixels leaves it that way and is refused.
    struct Extent {
        float left = std::numeric_limits<float>::max(), top = std::numeric_limits<float>::max();
        float right = -std::numeric_limits<float>::max(), bottom = -std::numeric_limits<float>::max();
    };
    std::vector<Extent> extents(kBands);
    inBands(0, frame.height, [&](int band, int top, int bottom) {
        // Each band projects through its own copy, so the threads share no projector state.
        Projector own = projector;
        Extent& extent = extents[band];
        float u, v;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < frame.width; ++x) {
                own.mapForward(static_cast<float>(x), static_cast<float>(y), u, v);
                // The running extreme comes first on purpose: std::min and std::max return their
                // first argument when the comparison is false, so a NaN coordinate is passed over
                // instead of sticking.
                extent.left = std::min(extent.left, u);
                extent.top = std::min(extent.top, v);
                extent.right = std::max(extent.right, u);
                extent.bottom = std::max(extent.bottom, v);
            }
    });
    // Bands that were not used, as with a frame of fewer than 8 rows, still hold the starting
    // extremes and change nothing here.
    Extent all;
    for (const Extent& extent : extents) {
        all.left = std::min(all.left, extent.left);
        all.top = std::min(all.top, extent.top);
        all.right = std::max(all.right, extent.right);
        all.bottom = std::max(all.bottom, extent.bottom);
    }
    // NaN never compares, so a projection that gives one for every pixel leaves the extent empty.
    if (!bounded(all.left) || !bounded(all.top) || !bounded(all.right) || !bounded(all.bottom) ||
        all.left > all.right || all.top > all.bottom)
        refuseProjection(frame, all.left, all.top, all.right, all.bottom);
    // The casts drop the fraction towards zero, so -3.7 becomes -3 and 4.9 becomes 4. They must
    // stay after the check above, which keeps the values within int.
    tl = cv::Point(static_cast<int>(all.left), static_cast<int>(all.top));
    br = cv::Point(static_cast<int>(all.right), static_cast<int>(all.bottom));
}

// The library's own bounds convert the projection of every pixel (or of the border) to integers; its
// border, carried forward here first, shows a frame those conversions cannot hold.
void checkBorder(cv::detail::RotationWarper& warper, cv::Size frame, const cv::Mat& K, const cv::Mat& R) {
    float left = std::numeric_limits<float>::max(), top = left, right = -left, bottom = -left;
    bool finite = true;
    const auto carry = [&](int x, int y) {
        const cv::Point2f point =
            warper.warpPoint(cv::Point2f(static_cast<float>(x), static_cast<float>(y)), K, R);
        // A separate flag is needed because a NaN leaves the four extremes untouched.
        finite = finite && bounded(point.x) && bounded(point.y);
        left = std::min(left, point.x);
        right = std::max(right, point.x);
        top = std::min(top, point.y);
        bottom = std::max(bottom, point.y);
    };
    // Only the border is walked: for 1920x1080 that is 6000 points instead of about two million.
    // The corners are carried twice, which does not alter the result.
    for (int x = 0; x < frame.width; ++x) {
        carry(x, 0);
        carry(x, frame.height - 1);
    }
    for (int y = 0; y < frame.height; ++y) {
        carry(0, y);
        carry(frame.width - 1, y);
    }
    if (!finite) refuseProjection(frame, left, top, right, bottom);
}

// Returns false with roi untouched unless the warper's dynamic type is exactly Warper; a derived
// class does not match, as it might project differently.
template <class Warper>
bool roiOf(cv::detail::RotationWarper& warper, cv::Size frame, const cv::Mat& K, const cv::Mat& R,
           cv::Rect& roi) {
    if (typeid(warper) != typeid(Warper)) return false;
    Exposed<Warper> exposed(static_cast<const Warper&>(warper));
    exposed.projector_.setCameraParams(K, R);
    cv::Point tl, br;
    bounds(exposed.projector_, frame, tl, br);
    // br is the last column and row covered, while a cv::Rect excludes its far corner, hence the
    // one added: tl (-3, 2) and br (4, 6) give 8x5.
    roi = cv::Rect(tl, cv::Point(br.x + 1, br.y + 1));
    return true;
}

template <class Warper>
bool mapsOf(cv::detail::RotationWarper& warper, cv::Size frame, const cv::Mat& K, const cv::Mat& R,
            cv::Mat& xmap, cv::Mat& ymap, cv::Rect& roi) {
    if (typeid(warper) != typeid(Warper)) return false;
    Exposed<Warper> exposed(static_cast<const Warper&>(warper));
    exposed.projector_.setCameraParams(K, R);
    cv::Point tl, br;
    bounds(exposed.projector_, frame, tl, br);
    // The maps are allocated before the bands start, so the threads only write elements, each in
    // its own rows. Row 0, column 0 stands for panorama point tl, which may be negative.
    xmap.create(br.y - tl.y + 1, br.x - tl.x + 1, CV_32F);
    ymap.create(br.y - tl.y + 1, br.x - tl.x + 1, CV_32F);
    const auto& projector = exposed.projector_;
    inBands(tl.y, br.y + 1, [&](int, int top, int bottom) {
        auto own = projector;
        float x, y;
        for (int v = top; v < bottom; ++v)
            for (int u = tl.x; u <= br.x; ++u) {
                own.mapBackward(static_cast<float>(u), static_cast<float>(v), x, y);
                xmap.at<float>(v - tl.y, u - tl.x) = x;
                ymap.at<float>(v - tl.y, u - tl.x) = y;
            }
    });
    // Unlike roiOf, this returns the rectangle without the added one, as the library's buildMaps
    // does: it is one column and one row smaller than the maps.
    roi = cv::Rect(tl, br);
    return true;
}

template <class... Warpers>
bool isOneOf(const cv::detail::RotationWarper& warper) {
    return ((typeid(warper) == typeid(Warpers)) || ...);
}

}  // namespace

// This list must name the same types as the two chains below; otherwise the answer would not match
// the route they take.
bool projectsInBands(const cv::detail::RotationWarper& warper) {
    using namespace cv::detail;
    return isOneOf<PaniniWarper, PaniniPortraitWarper, MercatorWarper, TransverseMercatorWarper,
                   FisheyeWarper, StereographicWarper, CompressedRectilinearWarper,
                   CompressedRectilinearPortraitWarper>(warper);
}

cv::Rect warpRoiInBands(cv::detail::RotationWarper& warper, cv::Size frame, const cv::Mat& K,
                        const cv::Mat& R) {
    using namespace cv::detail;
    cv::Rect roi;
    // At most one type can match, and the chain stops there with roi filled.
    if (roiOf<PaniniWarper>(warper, frame, K, R, roi) ||
        roiOf<PaniniPortraitWarper>(warper, frame, K, R, roi) ||
        roiOf<MercatorWarper>(warper, frame, K, R, roi) ||
        roiOf<TransverseMercatorWarper>(warper, frame, K, R, roi) ||
        roiOf<FisheyeWarper>(warper, frame, K, R, roi) ||
        roiOf<StereographicWarper>(warper, frame, K, R, roi) ||
        roiOf<CompressedRectilinearWarper>(warper, frame, K, R, roi) ||
        roiOf<CompressedRectilinearPortraitWarper>(warper, frame, K, R, roi))
        return roi;
    // Must come before warpRoi, which converts to integers without a limit of its own.
    checkBorder(warper, frame, K, R);
    return warper.warpRoi(frame, K, R);
}

cv::Rect buildMapsInBands(cv::detail::RotationWarper& warper, cv::Size frame, const cv::Mat& K,
                          const cv::Mat& R, cv::Mat& xmap, cv::Mat& ymap) {
    using namespace cv::detail;
    cv::Rect roi;
    if (mapsOf<PaniniWarper>(warper, frame, K, R, xmap, ymap, roi) ||
        mapsOf<PaniniPortraitWarper>(warper, frame, K, R, xmap, ymap, roi) ||
        mapsOf<MercatorWarper>(warper, frame, K, R, xmap, ymap, roi) ||
        mapsOf<TransverseMercatorWarper>(warper, frame, K, R, xmap, ymap, roi) ||
        mapsOf<FisheyeWarper>(warper, frame, K, R, xmap, ymap, roi) ||
        mapsOf<StereographicWarper>(warper, frame, K, R, xmap, ymap, roi) ||
        mapsOf<CompressedRectilinearWarper>(warper, frame, K, R, xmap, ymap, roi) ||
        mapsOf<CompressedRectilinearPortraitWarper>(warper, frame, K, R, xmap, ymap, roi))
        return roi;
    checkBorder(warper, frame, K, R);
    return warper.buildMaps(frame, K, R, xmap, ymap);
}
