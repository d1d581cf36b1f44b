/*
 * Keeps, for each camera, an entry of projection maps, masks and gains, and rebuilds only the
 * parts whose inputs changed. An entry is filled in stages: project makes the maps and the warped
 * mask, cutBySeam derives the blend mask and its row bands, and buildGains adds full-size gains
 * when a compensator is first used or changes. So a camera has to be prepared before its frames
 * are warped, and warped before they are compensated. The feather plan spans several cameras, so
 * it is kept beside the entries and renewed when a blend mask, corner, panorama or sharpness
 * differs.
 */
#include "stitching/composition/compose_cache.h"

#include <algorithm>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include "stitching/composition/camera_threads.h"
#include "stitching/composition/gain_values.h"
#include "stitching/composition/row_bands.h"
#include "stitching/composition/same_matrices.h"
#include "stitching/warper_bands.h"

namespace {

// Every channel of every pixel times the pixel's gain (CV_32FC3: the gains replicated per channel
// beforehand, so that one plain loop runs along a row).
void applyGains(const cv::Mat& channelGains, cv::Mat& image) {
    // The gains must match the image pixel for pixel. Rows are addressed one by one, so a
    // rectangle cut out of a larger image works as well as a whole one.
    CV_Assert(image.type() == CV_8UC3 && channelGains.type() == CV_32FC3 &&
              channelGains.size() == image.size());
    for (int y = 0; y < image.rows; ++y)
        multiplyByGains(image.ptr<uchar>(y), channelGains.ptr<float>(y), 3 * image.cols);
}

}  // namespace

// An entry that was never projected has empty maps and is turned down before its matrices are
// compared.
bool ComposeCache::projectedFrom(const Entry& entry, const cv::Mat& K, const cv::Mat& R, cv::Size frameSize) {
    return !entry.mapPoints.empty() && entry.frameSize == frameSize && sameValues(entry.K, K) &&
           sameValues(entry.R, R);
}

bool ComposeCache::builtFrom(const Entry& entry, const cv::Mat& K, const cv::Mat& R, cv::Size frameSize,
                             const cv::Mat& seamMask) {
    // The projection alone is not enough here: project leaves the seam mask empty until cutBySeam
    // stores one.
    return projectedFrom(entry, K, R, frameSize) && sameValues(entry.seamMask, seamMask);
}

void ComposeCache::project(Entry& entry, cv::detail::RotationWarper& warper, const cv::Mat& K,
                           const cv::Mat& R, cv::Size frameSize) {
    // Built aside, never into matrices a copy of this cache may share, and only a whole one replaces the
    // entry.
    Entry projected;
    // Clones, because a cv::Mat copy shares its data: if the caller later overwrote K or R in
    // place, the stored key would change with it and the stale maps would still seem to fit.
    projected.K = K.clone();
    projected.R = R.clone();
    projected.frameSize = frameSize;

    cv::Mat mapX, mapY;
    buildMapsInBands(warper, frameSize, K, R, mapX, mapY);
    // The fixed-point form splits each coordinate into a whole pixel and a step of 1/32. For
    // example, x 10.5 and y 20.25 become the point (10, 20) and the table index 8 * 32 + 16 = 272.
    cv::convertMaps(mapX, mapY, projected.mapPoints, projected.mapFractions, CV_16SC2);

    // Warping an all-255 image marks where the frame has pixels. With the zero border, positions
    // outside the frame give 0 and those straddling its edge give values in between.
    cv::Mat allValid(frameSize, CV_8U, cv::Scalar::all(255));
    cv::remap(allValid, projected.warpedMask, projected.mapPoints, projected.mapFractions, cv::INTER_LINEAR,
              cv::BORDER_CONSTANT, cv::Scalar::all(0));
    // Replaces everything, including the seam results and gains of the old projection. If a step
    // above throws, the old entry is still whole.
    entry = std::move(projected);
}

// Needs a projected entry, as the warped mask sets the size the seam mask is scaled to.
void ComposeCache::cutBySeam(Entry& entry, const cv::Mat& seamMask) {
    // The seam masks live at seam scale; one dilation before upscaling keeps neighbouring shares overlapping
    // by a seam-scale pixel, so no panorama pixel falls between two cameras. Every result goes into new
    // matrices, which no copy of this cache shares.
    cv::Mat dilated, upscaled, blendMask;
    // An empty kernel means a 3x3 square, so the share grows by one pixel in every direction,
    // diagonals included.
    cv::dilate(seamMask, dilated, cv::Mat());
    cv::resize(dilated, upscaled, entry.warpedMask.size(), 0, 0, cv::INTER_LINEAR);
    // The masks are combined bit by bit: where one is 255 the other's value comes through
    // unchanged, and where either is 0 the result is 0.
    cv::bitwise_and(upscaled, entry.warpedMask, blendMask);
    entry.seamMask = seamMask.clone();
    entry.blendMask = blendMask;
    entry.blendRegions = rowBandsHolding(blendMask);

    // With no source recorded, the entry counts as stale for any real compensator, so the next
    // compensate or prepareGains works the gains out again.
    entry.gainSource.reset();
    entry.gainSize = cv::Size();
    entry.fullGains = cv::Mat();
}

void ComposeCache::build(Entry& entry, cv::detail::RotationWarper& warper, const cv::Mat& K, const cv::Mat& R,
                         cv::Size frameSize, const cv::Mat& seamMask) {
    // Projection comes first because it replaces the whole entry and would wipe out a seam cut
    // made before it.
    if (!projectedFrom(entry, K, R, frameSize)) project(entry, warper, K, R, frameSize);
    cutBySeam(entry, seamMask);
}

void ComposeCache::buildGains(Entry& entry, size_t camera,
                              const cv::Ptr<cv::detail::ExposureCompensator>& compensator, cv::Point corner,
                              cv::Size warpedSize) {
    // Source and size are recorded before any early return, so a compensator that gets no shortcut
    // is remembered too and is not examined again for every frame. Empty fullGains then send
    // compensate to apply.
    entry.gainSource = compensator;
    entry.gainSize = warpedSize;
    entry.fullGains.release();
    if (!dynamic_cast<cv::detail::BlocksCompensator*>(compensator.get()))
        return;  // the others are cheap already
    std::vector<cv::Mat> gains;
    compensator->getMatGains(gains);
    // Only a single-channel float map can be replicated below; a compensator with other maps, such
    // as one with separate gains per channel, stays with apply.
    if (camera >= gains.size() || gains[camera].type() != CV_32FC1) return;
    cv::Mat fullGains, channelGains;
    cv::resize(gains[camera], fullGains, warpedSize, 0, 0, cv::INTER_LINEAR);
    // Three equal channels let applyGains run over 3 * cols values: a gain of 1.1 is stored as
    // 1.1, 1.1, 1.1 for its pixel.
    cv::merge(std::vector<cv::Mat>(3, fullGains), channelGains);

    cv::Mat probe(warpedSize, CV_8UC3), expected;
    // The seed depends on the camera alone, so every run tests the same probe. The upper bound is
    // exclusive, which gives bytes from 0 to 255.
    cv::RNG(static_cast<uint64>(camera) + 1).fill(probe, cv::RNG::UNIFORM, 0, 256);
    probe.copyTo(expected);
    compensator->apply(static_cast<int>(camera), corner, expected, entry.warpedMask);
    applyGains(channelGains, probe);
    // The infinity norm is the largest difference of any byte, so a single byte off by one is
    // enough to refuse the shortcut.
    if (cv::norm(probe, expected, cv::NORM_INF) == 0) entry.fullGains = channelGains;
}

void ComposeCache::prepare(size_t camera, cv::detail::RotationWarper& warper, const cv::Mat& K,
                           const cv::Mat& R, cv::Size frameSize, const cv::Mat& seamMask) {
    // Growing the vector may move the entries, which invalidates references handed out earlier by
    // warpedMask, blendMask or blendRegions.
    if (camera >= entries.size()) entries.resize(camera + 1);
    Entry& entry = entries[camera];
    if (!builtFrom(entry, K, R, frameSize, seamMask)) build(entry, warper, K, R, frameSize, seamMask);
}

void ComposeCache::useWarperFactory(const cv::Ptr<cv::WarperCreator>& creator, float scale) {
    warperFactory = creator;
    warperScale = scale;
}

void ComposeCache::prepareAll(cv::detail::RotationWarper& warper, const std::vector<cv::Mat>& Ks,
                              const std::vector<cv::Mat>& Rs, const std::vector<cv::Size>& frameSizes,
                              const std::vector<cv::Mat>& seamMasks) {
    // Grown before the parallel part, so that the threads write to separate elements of a vector
    // that no longer moves. The other lists must be at least as long as Ks.
    if (Ks.size() > entries.size()) entries.resize(Ks.size());
    std::vector<size_t> stale;
    for (size_t camera = 0; camera < Ks.size(); ++camera)
        if (!builtFrom(entries[camera], Ks[camera], Rs[camera], frameSizes[camera], seamMasks[camera]))
            stale.push_back(camera);
    // The caller's warper serves here, one camera after another; with a single stale camera there
    // is nothing to run side by side.
    if (stale.size() < 2 || !warperFactory) {
        for (size_t camera : stale)
            build(entries[camera], warper, Ks[camera], Rs[camera], frameSizes[camera], seamMasks[camera]);
        return;
    }
    // Projecting every pixel of a full frame is the costliest step of a composition's start; the cameras are
    // independent, so they are projected side by side.
    cv::parallel_for_(cv::Range(0, static_cast<int>(stale.size())), [&](const cv::Range& range) {
        // One warper per range is enough, since the cameras of a range are built in turn on one
        // thread.
        cv::Ptr<cv::detail::RotationWarper> ownWarper = warperFactory->create(warperScale);
        for (int k = range.start; k < range.end; ++k) {
            size_t camera = stale[k];
            build(entries[camera], *ownWarper, Ks[camera], Rs[camera], frameSizes[camera], seamMasks[camera]);
        }
    });
}

void ComposeCache::projectAll(const std::vector<cv::Mat>& Ks, const std::vector<cv::Mat>& Rs,
                              const std::vector<cv::Size>& frameSizes) {
    // Without a factory nothing is projected ahead, and a later prepare or prepareAll does the
    // projection itself.
    if (!warperFactory) return;
    if (Ks.size() > entries.size()) entries.resize(Ks.size());
    std::vector<size_t> stale;
    for (size_t camera = 0; camera < Ks.size(); ++camera)
        if (!projectedFrom(entries[camera], Ks[camera], Rs[camera], frameSizes[camera]))
            stale.push_back(camera);
    onThreadPerCamera(stale.size(), [&](size_t k) {
        // k counts the stale cameras, not all of them: with cameras 1 and 3 stale, k = 0 is camera
        // 1 and k = 1 is camera 3.
        const size_t camera = stale[k];
        cv::Ptr<cv::detail::RotationWarper> ownWarper = warperFactory->create(warperScale);
        project(entries[camera], *ownWarper, Ks[camera], Rs[camera], frameSizes[camera]);
    });
}

void ComposeCache::warp(size_t camera, const cv::Mat& frame, cv::Mat& warped) const {
    const Entry& entry = entries.at(camera);
    // Reflection fills positions beyond the frame with mirrored picture instead of black, so
    // interpolation at the edge does not darken it; the masks tell which pixels count.
    cv::remap(frame, warped, entry.mapPoints, entry.mapFractions, cv::INTER_LINEAR, cv::BORDER_REFLECT);
}

void ComposeCache::warp(size_t camera, const cv::Mat& frame, cv::Mat& warped,
                        const std::vector<cv::Rect>& regions) const {
    const Entry& entry = entries.at(camera);
    warped.create(entry.mapPoints.size(), frame.type());
    for (const cv::Rect& region : regions) {
        // The target is a window into warped and already has the size and type remap wants, so the
        // result is written in place. The maps hold absolute frame coordinates, so cutting them
        // needs no shift.
        cv::Mat target = warped(region);
        cv::remap(frame, target, entry.mapPoints(region), entry.mapFractions(region), cv::INTER_LINEAR,
                  cv::BORDER_REFLECT);
    }
}

const std::vector<cv::Rect>& ComposeCache::blendRegions(size_t camera) const {
    return entries.at(camera).blendRegions;
}

const cv::Mat& ComposeCache::warpedMask(size_t camera) const { return entries.at(camera).warpedMask; }

const cv::Mat& ComposeCache::blendMask(size_t camera) const { return entries.at(camera).blendMask; }

bool ComposeCache::gainsStale(const Entry& entry, const cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                              cv::Size warpedSize) {
    // Compensators are compared by identity, not by their gains. The entry holds a reference to
    // its source, so a new compensator cannot turn up at the old one's address.
    return entry.gainSource != compensator || entry.gainSize != warpedSize;
}

bool ComposeCache::gainsApply(Entry& entry, size_t camera,
                              const cv::Ptr<cv::detail::ExposureCompensator>& compensator, cv::Point corner,
                              const cv::Mat& warped) {
    // Builds on first use if prepareGains has not done so, which is why the entry is not const
    // here.
    if (gainsStale(entry, compensator, warped.size()))
        buildGains(entry, camera, compensator, corner, warped.size());
    return !entry.fullGains.empty() && warped.type() == CV_8UC3;
}

void ComposeCache::prepareGains(const cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                                const std::vector<cv::Point>& corners, size_t count) {
    std::vector<size_t> stale;
    // Bounded by the shortest of the three, so neither a corner nor an entry is read past its end.
    for (size_t camera = 0; camera < std::min({count, corners.size(), entries.size()}); ++camera) {
        if (gainsStale(entries[camera], compensator, entries[camera].warpedMask.size()))
            stale.push_back(camera);
    }
    cv::parallel_for_(cv::Range(0, static_cast<int>(stale.size())), [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            // Each stale camera appears once in the list, so no two threads write the same entry.
            Entry& entry = entries[stale[k]];
            buildGains(entry, stale[k], compensator, corners[stale[k]], entry.warpedMask.size());
        }
    });
}

void ComposeCache::compensate(size_t camera, const cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                              cv::Point corner, cv::Mat& warped) {
    Entry& entry = entries.at(camera);
    if (gainsApply(entry, camera, compensator, corner, warped))
        applyGains(entry.fullGains, warped);
    else
        compensator->apply(static_cast<int>(camera), corner, warped, entry.warpedMask);
}

void ComposeCache::compensate(size_t camera, const cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                              cv::Point corner, cv::Mat& warped, const std::vector<cv::Rect>& regions) {
    Entry& entry = entries.at(camera);
    if (!gainsApply(entry, camera, compensator, corner, warped)) {
        // The library's compensators change every pixel on its own, so the pixels outside the regions,
        // whatever they hold, change nothing inside them.
        compensator->apply(static_cast<int>(camera), corner, warped, entry.warpedMask);
        return;
    }
    for (const cv::Rect& region : regions) {
        // A window into warped, so the gains change the caller's image directly.
        cv::Mat target = warped(region);
        applyGains(entry.fullGains(region), target);
    }
}

std::shared_ptr<const FeatherPlan> ComposeCache::featherPlan(cv::Rect panorama,
                                                             const std::vector<cv::Point>& corners,
                                                             size_t count, float sharpness) {
    CV_Assert(count <= entries.size() && count <= corners.size());
    FeatherPlanSource source{panorama, {corners.begin(), corners.begin() + count}, {}, sharpness};
    // These are headers sharing the entries' storage, not copies of the pixels, so comparing them
    // below costs little.
    for (size_t camera = 0; camera < count; ++camera) source.masks.push_back(entries[camera].blendMask);
    const FeatherPlanSource& built = featherPlanSource;
    if (!builtFeatherPlan || built.panorama != source.panorama || built.corners != source.corners ||
        built.sharpness != source.sharpness || !sameStorage(built.masks, source.masks)) {
        // A new plan is made rather than the old one changed, so stages still holding the old
        // pointer keep a valid plan. The source is recorded afterwards: if building throws, the
        // old plan and its source still match.
        builtFeatherPlan =
            std::make_shared<const FeatherPlan>(panorama, source.masks, source.corners, sharpness);
        featherPlanSource = std::move(source);
    }
    return builtFeatherPlan;
}
