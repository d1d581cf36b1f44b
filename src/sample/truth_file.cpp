/*
 * Builds the JSON text by hand in one string stream and returns it; nothing here opens a file.
 * truthJson writes the opening members, then one object per camera and one per frame, and leaves
 * the inside of each object to a helper. The helpers share no state but the stream, so the order
 * of calls is the order of the text. Commas and line ends between array elements belong to the
 * loops in truthJson, while a helper that continues an open object brings its own leading comma.
 */
#include "truth_file.h"

#include <cstdio>
#include <sstream>

namespace sample {
namespace {

// The format must take exactly one double. The value has to be finite, because printf spells
// infinities and NaN as words that JSON does not have. Text beyond 63 characters is cut off by
// snprintf.
std::string number(double value, const char* format = "%.4f") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Twelve significant digits keep small values that four decimals would lose: 0.0000123456 comes
// out as 1.23456e-05 here but as 0.0000 from the default format. The perspective terms of a
// homography can be that small.
std::string precise(double value) { return number(value, "%.12g"); }

// Ends with a comma, so another member has to follow. The descriptions repeat key names written by
// the functions below and must change together with them.
void writeFields(std::ostream& out) {
    out << "  \"fields\": {\n"
        << "    \"coordinates\": \"pixels, x to the right and y down, pixel centres on integers (the "
           "top-left "
           "pixel's centre is 0,0)\",\n"
        << "    \"frame\": \"frame index counted from 0, the same in every video\",\n"
        << "    \"subject.x, subject.y\": \"centre of the subject's body in the panorama\",\n"
        << "    \"subject.left, top, width, height\": \"bounding box of the subject's body in the "
           "panorama\",\n"
        << "    \"subject.trackerX, trackerY\": \"box centre x and box top + height / 3: the point the "
           "default "
           "motion tracker reports for a box\",\n"
        << "    \"players, ball\": \"team scenes only: each player's box, in player order, and the ball's "
           "box "
           "(null without a ball), each [left, top, width, height] in the panorama; the subject is the first "
           "player\",\n"
        << "    \"cameras[i].visible, x, y\": \"whether the subject centre lies inside camera i+1's frame, "
           "and "
           "where (present only when visible)\",\n"
        << "    \"cameraToPanorama\": \"3x3 homography, row-major, mapping homogeneous camera pixels to "
           "panorama pixels\",\n"
        << "    \"yaw, pitch, roll\": \"camera rotation about the common centre, degrees; yaw > 0 turns "
           "right\",\n"
        << "    \"gain, offset\": \"camera exposure: pixel = gain * scene + offset, plus Gaussian noise of "
           "noiseSigma grey levels\"\n"
        << "  },\n";
}

// camera counts from 0 for every lookup, but the index written to the file counts from 1.
void writeCamera(std::ostream& out, const SampleScene& scene, int camera) {
    const SceneOptions& options = scene.options();
    const CameraPose& pose = scene.rig().pose(camera);
    const cv::Matx33d h = scene.cameraToPanorama(camera);
    out << "    {\"index\": " << camera + 1 << ", \"file\": \"" << cameraFileName(camera)
        << "\", \"width\": " << options.cameraWidth << ", \"height\": " << options.cameraHeight << ",\n"
        << "     \"focal\": " << precise(scene.rig().cameraFocal())
        << ", \"yaw\": " << precise(pose.yawDegrees) << ", \"pitch\": " << precise(pose.pitchDegrees)
        << ", \"roll\": " << precise(pose.rollDegrees)
        << ", \"gain\": " << precise(scene.exposure(camera).gain)
        << ", \"offset\": " << precise(scene.exposure(camera).offset) << ",\n"
        << "     \"cameraToPanorama\": [";
    // Writes the matrix as three nested rows, [[a, b, c], [d, e, f], [g, h, i]]; the test on r
    // puts a comma before each row except the first.
    for (int r = 0; r < 3; ++r) {
        out << (r ? ", [" : "[") << precise(h(r, 0)) << ", " << precise(h(r, 1)) << ", " << precise(h(r, 2))
            << "]";
    }
    out << "]}";
}

std::string boxArray(const cv::Rect2d& box) {
    return "[" + number(box.x) + ", " + number(box.y) + ", " + number(box.width) + ", " + number(box.height) +
           "]";
}

// Continues the frame object after its subject member, hence the leading comma. An empty optional
// from ballBox becomes a bare null, not an empty array.
void writePlayers(std::ostream& out, const SampleScene& scene, int frame) {
    out << ", \"players\": [";
    const std::vector<cv::Rect2d> boxes = scene.playerBoxes(frame);
    for (std::size_t i = 0; i < boxes.size(); ++i) out << (i ? ", " : "") << boxArray(boxes[i]);
    const std::optional<cv::Rect2d> ball = scene.ballBox(frame);
    out << "], \"ball\": " << (ball ? boxArray(*ball) : "null");
}

void writeFrame(std::ostream& out, const SampleScene& scene, int frame) {
    const cv::Point2d centre = scene.subjectInPanorama(frame);
    const cv::Rect2d box = scene.subjectBox(frame);
    const cv::Point2d tracker = scene.trackerPoint(frame);
    out << "    {\"frame\": " << frame << ", \"subject\": {\"x\": " << number(centre.x)
        << ", \"y\": " << number(centre.y) << ", \"left\": " << number(box.x)
        << ", \"top\": " << number(box.y) << ", \"width\": " << number(box.width)
        << ", \"height\": " << number(box.height) << ", \"trackerX\": " << number(tracker.x)
        << ", \"trackerY\": " << number(tracker.y) << "}";
    // Other kinds of scene leave both keys out altogether, so a reader has to accept their
    // absence.
    if (scene.options().subject == SubjectKind::Team) writePlayers(out, scene, frame);
    out << ", \"cameras\": [";
    for (int camera = 0; camera < scene.rig().count(); ++camera) {
        cv::Point2d p;
        out << (camera ? ", " : "");
        // p is read only when the call returns true; otherwise the entry has no coordinates at
        // all.
        if (scene.subjectInCamera(camera, frame, p)) {
            out << "{\"visible\": true, \"x\": " << number(p.x) << ", \"y\": " << number(p.y) << "}";
        } else {
            out << "{\"visible\": false}";
        }
    }
    out << "]}";
}

}  // namespace

std::string truthJson(const SampleScene& scene, bool withPanorama, int frames) {
    const SceneOptions& options = scene.options();
    // A negative count, the default, stands for the full length asked for in the options. Zero is
    // kept and gives an empty truth array.
    if (frames < 0) frames = options.frames;
    std::ostringstream out;
    out << "{\n";
    writeFields(out);
    // Without a panorama video the file name is empty, but the size is still written because the
    // subject's coordinates refer to it.
    out << "  \"fps\": " << precise(options.fps) << ",\n"
        << "  \"frames\": " << frames << ",\n"
        << "  \"seed\": " << options.seed << ",\n"
        << "  \"noiseSigma\": " << precise(scene.noiseSigma()) << ",\n"
        << "  \"panorama\": {\"file\": "
        << "\"" << (withPanorama ? panoramaFileName() : "") << "\""
        << ", \"width\": " << options.width << ", \"height\": " << options.height << "},\n"
        << "  \"overlap\": " << precise(options.overlap) << ",\n"
        << "  \"cameras\": [" << (scene.rig().count() ? "\n" : "");
    for (int camera = 0; camera < scene.rig().count(); ++camera) {
        writeCamera(out, scene, camera);
        // JSON allows no comma after the last element, so the last camera gets only a line end and
        // the indent of the closing bracket.
        out << (camera + 1 < scene.rig().count() ? ",\n" : "\n  ");
    }
    out << "],\n  \"truth\": [\n";
    for (int frame = 0; frame < frames; ++frame) {
        writeFrame(out, scene, frame);
        out << (frame + 1 < frames ? ",\n" : "\n");
    }
    out << "  ]\n}\n";
    return out.str();
}

}  // namespace sample
