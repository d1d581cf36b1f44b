/*
 * Works out how many leading frames to skip in each recording. settleStartOffsets uses given
 * offsets or runs a StartOffsetFinder, which first links cameras by sound, then compares movement
 * only between neighbours the sound left apart. offsetsFromLinks keeps the surest links that join
 * the cameras without loops and walks them to turn pairwise lags into one offset per camera.
 * Reasons for failed comparisons gather per camera on the way and are shown only for those that
 * end up Unsure.
 */
#include "stitching/run/start_offsets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <numeric>
#include <sstream>

#include "console/progress_line.h"
#include "stitching/run/overlap_motion.h"
#include "stitching/run/signal_lag.h"
#include "stitching/run/sound_track.h"
#include "stitching/run/stitching_settings.h"

namespace {

// Sound: the first half minute at 8 kHz, searched up to 10 s either way. Speech, shouts, whistles, ball
// kicks and footsteps all sound between 100 Hz and 3.5 kHz; below lie wind and handling rumble, which each
// microphone hears on its own.
constexpr int kSoundRate = 8000;
// At most 240000 samples per camera.
constexpr double kSoundSeconds = 30;
constexpr double kMaxSoundLagSeconds = 10;
constexpr double kLowestHz = 100, kHighestHz = 3500;
// Loudness is told over 4 Hz bands: narrow enough for a hum's harmonics, wide enough to average.
constexpr double kSmoothingHz = 4;
// A track quieter than this (about -80 dB of full scale) holds nothing to correlate, and less than a second
// in common too little to tell a peak from chance.
constexpr double kSilentRms = 1e-4;
constexpr double kMinSoundSeconds = 1;

// Movement: the first 12 s at most 480 pixels wide, searched up to 4 s either way but never more than a
// third of the frames read, so that every lag compares at least two thirds of them.
constexpr double kMovementSeconds = 12;
constexpr double kMaxMovementLagSeconds = 4;
constexpr int kMovementWidth = 480;
// Fewer frames than about a second give too few steps to tell a peak from chance; a cell whose change never
// rises this many grey levels above its usual level saw no movement (OverlapChange::movementSeen); steps of
// change (changeSteps) that correlate less than this between two views are not one movement seen twice
// (sensor noise alone correlates about 0.01).
constexpr int kMinMovementSteps = 24;
constexpr double kLeastMovement = 3;
constexpr double kLeastSharedMovement = 0.2;

// Cameras are counted from 0 in the code and from 1 in messages.
std::string videoName(int camera) { return "video #" + std::to_string(camera + 1); }

// Rounding can hide which side of a limit a value lies on: 0.497 prints as 0.50 but is below
// kSureLink.
std::string twoDecimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Summed in double, since adding hundreds of thousands of small squares in float would lose
// precision. No samples give 0 instead of a division by zero.
double rootMeanSquare(const std::vector<float>& samples) {
    double sum = 0;
    for (float sample : samples) sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Each element of `items` through `work`, one thread each: decoding dominates, and each input is a file of
// its own.
template <typename Result, typename Work>
std::vector<Result> eachInParallel(const std::vector<std::string>& items, Work work) {
    std::vector<std::future<Result>> pending;
    // std::launch::async makes each call start at once rather than when its result is asked for.
    for (const std::string& item : items) pending.push_back(std::async(std::launch::async, work, item));
    std::vector<Result> results;
    // Collected in the order of the items, whichever finishes first, so an index into the results
    // is a camera number. An exception thrown by the work comes out here.
    for (std::future<Result>& result : pending) results.push_back(result.get());
    return results;
}

// Groups of cameras joined so far.
class CameraGroups {
  public:
    // A union-find forest: a camera that is its own parent stands for its group, and at first each
    // does.
    explicit CameraGroups(int cameras) : parent(cameras) { std::iota(parent.begin(), parent.end(), 0); }
    // Every step also points the camera at its grandparent, which shortens later walks: with 3
    // under 2 under 1, asking for 3 puts it directly under 1.
    int groupOf(int camera) {
        while (parent[camera] != camera) camera = parent[camera] = parent[parent[camera]];
        return camera;
    }
    // False when both are in one group already, so a link between them would only close a loop.
    bool join(int a, int b) {
        a = groupOf(a);
        b = groupOf(b);
        if (a == b) return false;
        parent[b] = a;
        return true;
    }

  private:
    std::vector<int> parent;
};

// Stable, so that links of equal confidence keep the order they came in and the outcome is
// repeatable.
std::vector<OffsetLink> surestFirst(std::vector<OffsetLink> links) {
    std::stable_sort(links.begin(), links.end(),
                     [](const OffsetLink& a, const OffsetLink& b) { return a.confidence > b.confidence; });
    return links;
}

// The sure links that join groups, surest first.
std::vector<OffsetLink> joiningLinks(int cameras, const std::vector<OffsetLink>& links) {
    // Links 0-1 at 0.9, 1-2 at 0.8 and 0-2 at 0.6 give the first two; the third is dropped, so a
    // lag that disagrees with theirs cannot matter. At most one link fewer than there are cameras
    // remains, and exactly one path joins any two in a group.
    CameraGroups groups(cameras);
    std::vector<OffsetLink> joining;
    for (const OffsetLink& link : surestFirst(links))
        if (link.confidence >= kSureLink && groups.join(link.earlier, link.later)) joining.push_back(link);
    return joining;
}

}  // namespace

const char* offsetSourceName(OffsetSource source) {
    switch (source) {
        case OffsetSource::Sound:
            return "sound";
        case OffsetSource::Movement:
            return "movement";
        case OffsetSource::Setting:
            return "setting";
        case OffsetSource::Off:
            return "off";
        case OffsetSource::Unsure:
            break;
    }
    return "unsure";
}

// Needs camera numbers from 0 to cameras - 1 in the links, as they index the vectors directly.
std::vector<StartOffset> offsetsFromLinks(int cameras, const std::vector<OffsetLink>& links) {
    std::vector<StartOffset> offsets(static_cast<size_t>(cameras));
    // A new StartOffset says Off with confidence 1, so both are reset before the search's findings
    // go in.
    for (StartOffset& offset : offsets) {
        offset.source = OffsetSource::Unsure;
        offset.confidence = 0;
    }
    // Links too weak to place a camera count here too; a camera left alone thus reports the best
    // that was tried.
    for (const OffsetLink& link : links)
        for (int camera : {link.earlier, link.later})
            offsets[camera].confidence = std::max(offsets[camera].confidence, link.confidence);

    const std::vector<OffsetLink> joining = joiningLinks(cameras, links);
    // Each camera's frame number of one shared moment, walked along the joining links from each group's
    // first camera.
    std::vector<long long> moment(offsets.size(), 0);
    std::vector<bool> placed(offsets.size(), false);
    std::vector<double> placedBy(offsets.size(), 0);
    for (int root = 0; root < cameras; ++root) {
        // Reached from an earlier root, so its group is done.
        if (placed[root]) continue;
        placed[root] = true;
        // Both the group's members and the queue of the walk. It grows inside the loop, hence the
        // index instead of iterators.
        std::vector<int> group{root};
        for (size_t next = 0; next < group.size(); ++next) {
            const int camera = group[next];
            for (const OffsetLink& link : joining) {
                // The camera at the link's other end, or -1 when this link does not touch the
                // camera.
                const int other = link.earlier == camera ? link.later
                                  : link.later == camera ? link.earlier
                                                         : -1;
                if (other < 0 || placed[other]) continue;
                placed[other] = true;
                // The lag is added when walking from earlier to later and subtracted the other
                // way.
                moment[other] = moment[camera] + (other == link.later ? link.lagFrames : -link.lagFrames);
                for (int end : {camera, other}) {
                    // Both ends are updated, or the root would stay Unsure though a link placed
                    // its group. The surest of a camera's joining links names the source.
                    if (link.confidence > placedBy[end]) {
                        placedBy[end] = link.confidence;
                        offsets[end].source = link.source;
                        offsets[end].confidence = link.confidence;
                    }
                }
                group.push_back(other);
            }
        }
        // The last camera to start sees the moment soonest; every other skips up to it.
        long long soonest = moment[root];
        // Lags of -7 from camera 0 to 1 and -6 from 1 to 2 give moments 0, -7 and -13, hence
        // offsets 13, 6 and 0. No offset is negative and one in each group is 0; groups are not
        // aligned with one another.
        for (int camera : group) soonest = std::min(soonest, moment[camera]);
        for (int camera : group) offsets[camera].frames = static_cast<int>(moment[camera] - soonest);
    }
    return offsets;
}

StartOffsetFinder::StartOffsetFinder(std::vector<std::string> paths, double fps)
    : paths(std::move(paths)), fps(fps), doubts(this->paths.size()) {}

void StartOffsetFinder::doubt(int camera, const std::string& why) { doubts[camera].push_back(why); }

void StartOffsetFinder::doubtPair(int a, int b, const std::string& lead, const std::string& tail) {
    doubt(a, lead + " " + videoName(b) + tail);
    doubt(b, lead + " " + videoName(a) + tail);
}

std::vector<OffsetLink> StartOffsetFinder::soundLinks() {
    const std::vector<SoundTrack> tracks = eachInParallel<SoundTrack>(
        paths, [](const std::string& path) { return readSoundTrack(path, kSoundSeconds, kSoundRate); });
    std::vector<int> usable;
    for (size_t j = 0; j < tracks.size(); ++j) {
        // An unread track is sorted out before its loudness is measured, so the camera gets the
        // reason that came from the reading.
        if (!tracks[j].read())
            doubt(static_cast<int>(j), tracks[j].problem.empty() ? "has no sound" : tracks[j].problem);
        else if (rootMeanSquare(tracks[j].samples) < kSilentRms)
            doubt(static_cast<int>(j), "its sound is silent");
        else
            usable.push_back(static_cast<int>(j));
    }
    std::vector<OffsetLink> links;
    // Every pair, not just neighbours: four usable tracks give six links. Unsure ones are returned
    // as well, for their confidence.
    for (size_t k = 0; k < usable.size(); ++k)
        for (size_t l = k + 1; l < usable.size(); ++l)
            links.push_back(soundLink(usable[k], usable[l], tracks));
    return links;
}

OffsetLink StartOffsetFinder::soundLink(int a, int b, const std::vector<SoundTrack>& tracks) {
    // Confidence 0 until a lag is found, so a link returned early cannot place a camera.
    OffsetLink link{a, b, 0, 0, OffsetSource::Sound};
    const size_t shorter = std::min(tracks[a].samples.size(), tracks[b].samples.size());
    if (shorter < kMinSoundSeconds * kSoundRate) {
        doubtPair(a, b, "too little sound to compare with");
        return link;
    }
    // In samples: tracks of 30 s are searched up to 80000 (10 s), but 3 s only up to 12000 (1.5
    // s), so at least half of the shorter track is compared at each lag.
    const int maxLag = static_cast<int>(std::min(kMaxSoundLagSeconds * kSoundRate, shorter / 2.0));
    // At 30 frames per second a frame is 266.7 samples, rounded up to 267.
    const int apart = static_cast<int>(std::ceil(kSoundRate / fps));  // lags within a frame agree
    const SignalLag found = strongestLag(
        coherenceCorrelation(tracks[a].samples, tracks[b].samples, maxLag, kLowestHz / kSoundRate,
                             kHighestHz / kSoundRate, kSmoothingHz / kSoundRate),
        apart);
    // The lag is between the tracks' first samples, while frames count from the videos' first
    // frames, so the difference of the two sound starts is added. With a lag of 4000 samples and
    // b's sound starting 0.1 s later than a's, that is 0.6 s, or 18 frames at 30 per second.
    const double seconds =
        tracks[b].startSeconds - tracks[a].startSeconds + static_cast<double>(found.lag) / kSoundRate;
    link.lagFrames = static_cast<int>(std::lround(seconds * fps));
    link.confidence = found.confidence;
    if (link.confidence < kSureLink)
        doubtPair(a, b, "its sound does not clearly match that of",
                  " (confidence " + twoDecimals(link.confidence) + ")");
    return link;
}

// Only sure links count as joined, since joiningLinks leaves the others out.
std::vector<OffsetLink> StartOffsetFinder::movementLinks(const std::vector<OffsetLink>& joined) {
    const int cameras = static_cast<int>(paths.size());
    CameraGroups groups(cameras);
    for (const OffsetLink& link : joiningLinks(cameras, joined)) groups.join(link.earlier, link.later);
    std::vector<int> pairs;  // the first camera of each neighbour pair still apart
    // The groups are not updated here. With 0 and 2 joined and 1 apart, both 0-1 and 1-2 are
    // compared, and the surer one is used later.
    for (int a = 0; a + 1 < cameras; ++a)
        if (groups.groupOf(a) != groups.groupOf(a + 1)) pairs.push_back(a);
    // When sound has joined all neighbours, no video is decoded.
    if (pairs.empty()) return {};

    // 360 frames at 30 per second, and never below 2, as a change needs two frames.
    const int frames = std::max(2, static_cast<int>(std::lround(kMovementSeconds * fps)));
    std::vector<std::string> needed(paths.size());
    // Cameras not needed keep an empty path and get an empty clip, so that clip numbers stay
    // camera numbers. A camera in two pairs is read once.
    for (int a : pairs) needed[a] = paths[a], needed[a + 1] = paths[a + 1];
    const std::vector<MotionClip> clips =
        eachInParallel<MotionClip>(needed, [frames](const std::string& path) {
            return path.empty() ? MotionClip{} : readMotionClip(path, frames, kMovementWidth);
        });
    std::vector<OffsetLink> links;
    for (int a : pairs) links.push_back(movementLink(a, a + 1, clips));
    return links;
}

OffsetLink StartOffsetFinder::movementLink(int a, int b, const std::vector<MotionClip>& clips) {
    OffsetLink link{a, b, 0, 0, OffsetSource::Movement};
    // Must come before the first frames are used below. Both cameras are checked, so each one that
    // failed gets its own reason.
    if (!clips[a].problem.empty() || !clips[b].problem.empty()) {
        for (int camera : {a, b})
            if (!clips[camera].problem.empty()) doubt(camera, "its video " + clips[camera].problem);
        return link;
    }
    // The overlap is estimated from the first frame of each clip and then used for the whole
    // comparison.
    const OverlapChange change =
        overlapChange(clips[a], clips[b], roughOverlap(clips[a].frames.front(), clips[b].frames.front()));
    if (change.cells() == 0) {
        doubtPair(a, b, "shares too little of the view with", " to compare their movement");
        return link;
    }
    // The shorter clip decides. Each step lies between two frames, so the message counts one more.
    const int steps = std::min(change.inA.rows, change.inB.rows);
    if (steps < kMinMovementSteps) {
        doubtPair(a, b, "too few frames (" + std::to_string(steps + 1) + ") to compare the movement with");
        return link;
    }
    if (change.movementSeen() < kLeastMovement) {
        doubtPair(a, b, "no movement in the overlap with");
        return link;
    }
    // With 359 steps at 30 frames per second the limits are 120 and 119, so 119 is used.
    const int maxLag = std::min(static_cast<int>(std::lround(kMaxMovementLagSeconds * fps)), steps / 3);
    const SignalLag found = strongestLag(
        seriesCorrelation(changeSteps(change.inA), changeSteps(change.inB), maxLag, steps - 1 - maxLag), 1);
    link.lagFrames = found.lag;
    // A peak can stand out clearly among correlations that are all weak. Below the least shared
    // movement the confidence is therefore set to 0, whatever the peak's lead over the others.
    link.confidence = found.correlation < kLeastSharedMovement ? 0 : found.confidence;
    if (found.correlation < kLeastSharedMovement)
        doubtPair(a, b, "the movement in the overlap is not the same as in", "");
    else if (link.confidence < kSureLink)
        doubtPair(a, b, "the movement in the overlap does not clearly match that of",
                  " (confidence " + twoDecimals(link.confidence) + ")");
    return link;
}

// For one call per finder, as the doubts gathered are not cleared.
std::vector<StartOffset> StartOffsetFinder::find() {
    const int cameras = static_cast<int>(paths.size());
    // Written as a negation so that NaN is caught along with zero and negative rates; the lags are
    // divided and multiplied by this value.
    if (!(fps > 0) || !std::isfinite(fps)) {
        std::vector<StartOffset> unsure = offsetsFromLinks(cameras, {});
        for (StartOffset& offset : unsure) offset.doubt = "the frame rate is unknown";
        return unsure;
    }
    // Reading every camera's first seconds, sound and pictures, comes before anything else is said.
    console::ProgressLine progress("Finding start offsets", 2);
    progress.setUnit("steps");
    progress.showNow();
    // Sound comes first because movementLinks needs its links to know which neighbours are still
    // apart.
    std::vector<OffsetLink> links = soundLinks();
    progress.update(1);
    const std::vector<OffsetLink> moved = movementLinks(links);
    progress.update(2);
    progress.finish();
    // Sound links stay in front, so the stable sort prefers them to movement links of equal
    // confidence.
    links.insert(links.end(), moved.begin(), moved.end());
    std::vector<StartOffset> offsets = offsetsFromLinks(cameras, links);
    for (int camera = 0; camera < cameras; ++camera) {
        // A camera may have failed in one pair and been placed by another; its doubts are then
        // left unsaid.
        if (offsets[camera].source != OffsetSource::Unsure) continue;
        std::string why;
        for (const std::string& reason : doubts[camera]) why += (why.empty() ? "" : "; ") + reason;
        // A single input with usable sound, for one, has no pair that could fail and so no reason
        // noted.
        offsets[camera].doubt = why.empty() ? "nothing links it to the other cameras" : why;
    }
    return offsets;
}

// The search runs when asked for, even if offsets are given, and also when their number does not
// match the inputs.
std::vector<StartOffset> settleStartOffsets(const SyncOffsetsSetting& setting,
                                            const std::vector<std::string>& paths, double fps,
                                            std::ostream& report) {
    const size_t cameras = paths.size();
    if (!setting.find && setting.given.empty()) {
        report << "Start offsets are not looked for (SyncOffsets = 0): no frames are skipped." << std::endl;
        // The defaults already mean this: 0 frames, Off, confidence 1.
        return std::vector<StartOffset>(cameras);
    }
    std::vector<StartOffset> offsets;
    if (!setting.find && setting.given.size() == cameras) {
        // Taken as they stand, not shifted to make the lowest 0.
        for (int frames : setting.given) offsets.push_back({frames, OffsetSource::Setting, 1, ""});
        report << describeStartOffsets(offsets) << std::endl;
        return offsets;
    }
    if (!setting.find)
        report << kSettingsFile << ": SyncOffsets gives " << setting.given.size() << " offsets for "
               << cameras << " inputs; they are looked for instead." << std::endl;
    offsets = StartOffsetFinder(paths, fps).find();
    report << describeStartOffsets(offsets) << std::endl;
    for (size_t j = 0; j < cameras; ++j)
        if (offsets[j].source == OffsetSource::Unsure)
            report << paths[j] << ": its start offset cannot be found with confidence (" << offsets[j].doubt
                   << "); 0 frames are skipped." << std::endl;
    return offsets;
}

std::string describeStartOffsets(const std::vector<StartOffset>& offsets) {
    std::ostringstream line;
    line << "Start offsets (frames skipped at each camera's start):";
    for (size_t j = 0; j < offsets.size(); ++j) {
        line << (j == 0 ? " video #" : ", #") << j + 1 << " " << offsets[j].frames << " ("
             << offsetSourceName(offsets[j].source);
        // Given or switched-off offsets carry a fixed confidence of 1, which would tell the reader
        // nothing.
        if (offsets[j].source != OffsetSource::Setting && offsets[j].source != OffsetSource::Off)
            line << ", " << twoDecimals(offsets[j].confidence);
        line << ")";
    }
    line << ".";
    return line.str();
}

// Built by hand without escaping, which holds as long as only numbers and the fixed source names
// go in; the free-text doubt is left out.
std::string startOffsetsJson(const std::vector<StartOffset>& offsets) {
    std::ostringstream json;
    json << "[";
    for (size_t j = 0; j < offsets.size(); ++j)
        json << (j == 0 ? "" : ", ") << "{\"video\": " << j + 1 << ", \"offsetFrames\": " << offsets[j].frames
             << ", \"from\": \"" << offsetSourceName(offsets[j].source)
             << "\", \"confidence\": " << twoDecimals(offsets[j].confidence) << "}";
    json << "]";
    return json.str();
}
