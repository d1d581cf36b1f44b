#pragma once
// When each camera started, in whole frames, so that a frame set holds frames filmed at one moment.
// Cameras started by hand are never frame-exact, and a subject crossing a seam between two views a few
// frames apart is cut or doubled. Each camera's leading frames are skipped by its offset: the camera that
// started first skips the most, the last to start none.
//
// The offsets are found before the first calibration: from the sound when the cameras recorded it (one
// scene heard by every microphone), else from what moves in the overlaps of input-order neighbours. Each
// finding links two cameras with a lag and a confidence; the surest links that join the cameras place
// them, and a camera no sure link reaches keeps its start (0) and is said to.
#include <ostream>
#include <string>
#include <vector>

#include "stitching/stitching_settings.h"

struct MotionClip;
struct SoundTrack;

enum class OffsetSource {
    Sound,     // the correlation of the sound tracks
    Movement,  // the correlation of the change in the overlaps
    Setting,   // given (SyncOffsets, or the command line)
    Off,       // not looked for (SyncOffsets = 0)
    Unsure,    // looked for, not found with confidence: 0 used
};

// "sound", "movement", "setting", "off", "unsure".
const char* offsetSourceName(OffsetSource source);

struct StartOffset {
    int frames = 0;  // skipped at the camera's start
    OffsetSource source = OffsetSource::Off;
    // 0 to 1, of the surest finding that placed the camera (or the best one tried, when Unsure); 1 when
    // given or off.
    double confidence = 1;
    std::string doubt;  // with Unsure: why, for a person
};

// A link found between two cameras: a moment comes lagFrames later in `later`'s video than in
// `earlier`'s (negative: sooner).
struct OffsetLink {
    int earlier = 0, later = 0;  // from 0, in input order
    int lagFrames = 0;
    double confidence = 0;
    OffsetSource source = OffsetSource::Sound;
};

// Links at least this sure place cameras. Below it a peak stands less than twice as high as the next one.
constexpr double kSureLink = 0.5;

// Each camera's offset from the links: the surest first, each joining two groups of cameras not joined
// yet; within a group the offsets are counted from the last camera to start (0). A camera that no sure
// link joins to another is Unsure with 0 and the confidence of the best link tried.
std::vector<StartOffset> offsetsFromLinks(int cameras, const std::vector<OffsetLink>& links);

// Finds the offsets of the cameras at `paths` (in input order), at `fps` frames per second.
class StartOffsetFinder {
  public:
    StartOffsetFinder(std::vector<std::string> paths, double fps);
    std::vector<StartOffset> find();

  private:
    // Every pair of cameras whose sound was read, surest first; cameras without usable sound are noted.
    std::vector<OffsetLink> soundLinks();
    // Input-order neighbours not yet joined by a sure link.
    std::vector<OffsetLink> movementLinks(const std::vector<OffsetLink>& joined);
    // One link per pair, with its doubts when it is not sure.
    OffsetLink soundLink(int a, int b, const std::vector<SoundTrack>& tracks);
    OffsetLink movementLink(int a, int b, const std::vector<MotionClip>& clips);
    void doubt(int camera, const std::string& why);
    // "<lead> video #b<tail>" for a, "<lead> video #a<tail>" for b.
    void doubtPair(int a, int b, const std::string& lead, const std::string& tail = "");

    std::vector<std::string> paths;
    double fps;
    std::vector<std::vector<std::string>> doubts;  // per camera
};

// The offsets the run applies: those given (one per input), none, or found; said on `report` in one line,
// with one more line for each camera whose offset could not be found.
std::vector<StartOffset> settleStartOffsets(const SyncOffsetsSetting& setting,
                                            const std::vector<std::string>& paths, double fps,
                                            std::ostream& report);

// "Start offsets (frames skipped at each camera's start): video #1 13 (sound, 0.98), #2 6 (sound, 0.97),
// #3 0 (sound, 0.98)."
std::string describeStartOffsets(const std::vector<StartOffset>& offsets);

// The offsets as the layout file's "startOffsets": one entry per camera with its "video" (from 1),
// "offsetFrames", "from" (offsetSourceName) and "confidence".
std::string startOffsetsJson(const std::vector<StartOffset>& offsets);
