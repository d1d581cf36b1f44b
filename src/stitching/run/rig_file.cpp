/*
 * Saves a calibrated camera rig as a JSON file with one seam mask picture per camera beside it,
 * and loads it back. Saving writes the masks first and the JSON after them. Loading checks the
 * values as it reads them; the helpers throw Damaged at the first one that does not fit, and
 * loadRig turns that into a single message, so the caller gets a complete rig or none. rigMismatch
 * then tells whether a loaded rig suits the videos at hand.
 */
#include "stitching/run/rig_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "stitching/composition/blender.h"
#include "stitching/seam_compensator.h"
#include "stitching/warp_images.h"

namespace fs = std::filesystem;

namespace {

// A fault in the rig file's content; loadRig turns it into the error line.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// For the rig file "out/rig.json", camera 0 gives "rig.json.seam-1.png". The directory is left
// out, so the rig file and its masks can be moved together.
std::string maskName(const std::string& headerPath, size_t camera) {
    return fs::path(headerPath).filename().string() + ".seam-" + std::to_string(camera + 1) + ".png";
}

// A rig path without a directory gives the bare name, which is then looked up in the working
// directory.
fs::path besideHeader(const std::string& headerPath, const std::string& name) {
    return fs::path(headerPath).parent_path() / name;
}

// Treats a null value like an absent key, so the readers built on this one need not handle either.
cv::FileNode required(const cv::FileNode& node, const char* key) {
    const cv::FileNode found = node[key];
    if (found.empty() || found.isNone()) throw Damaged(std::string("\"") + key + "\" is missing");
    return found;
}

double number(const cv::FileNode& node, const char* key) {
    const cv::FileNode value = required(node, key);
    // Whole numbers are accepted as well, since a scale of exactly 1 may stand in the file without
    // a fraction.
    if (!value.isReal() && !value.isInt()) throw Damaged(std::string("\"") + key + "\" is not a number");
    const double read = static_cast<double>(value);
    // Also needed by positive(): a NaN would pass its comparison with 0.
    if (!std::isfinite(read)) throw Damaged(std::string("\"") + key + "\" is not finite");
    return read;
}

double positive(const cv::FileNode& node, const char* key) {
    const double value = number(node, key);
    if (value <= 0) throw Damaged(std::string("\"") + key + "\" is not above 0");
    return value;
}

std::string text(const cv::FileNode& node, const char* key) {
    const cv::FileNode value = required(node, key);
    if (!value.isString()) throw Damaged(std::string("\"") + key + "\" is not a text");
    return static_cast<std::string>(value);
}

// Accepts single or double precision, whichever the matrix was saved in, and returns it
// unconverted. checkRange turns down NaN and infinite elements.
cv::Mat matrix(const cv::FileNode& node, const char* key, int rows, int cols) {
    cv::Mat value;
    required(node, key) >> value;
    const bool floating = value.depth() == CV_32F || value.depth() == CV_64F;
    if (value.rows != rows || value.cols != cols || value.channels() != 1 || !floating ||
        !cv::checkRange(value))
        throw Damaged(std::string("\"") + key + "\" is not a " + std::to_string(rows) + "x" +
                      std::to_string(cols) + " matrix of numbers");
    return value;
}

// An empty list is a valid result here; the caller decides whether it may be empty. A real number
// such as 2.0 is refused, not rounded.
std::vector<int> integers(const cv::FileNode& node, const char* key) {
    const cv::FileNode value = required(node, key);
    if (!value.isSeq()) throw Damaged(std::string("\"") + key + "\" is not a list");
    std::vector<int> read;
    for (const cv::FileNode& item : value) {
        if (!item.isInt())
            throw Damaged(std::string("\"") + key + "\" holds something other than whole numbers");
        read.push_back(static_cast<int>(item));
    }
    return read;
}

// The keys have to stay the same as those in readCamera, which finds the values by name, so their
// order is free.
void writeCamera(cv::FileStorage& out, const cv::detail::CameraParams& camera, cv::Size frame,
                 const std::string& mask) {
    out << "{";
    out << "focal" << camera.focal << "aspect" << camera.aspect << "ppx" << camera.ppx << "ppy" << camera.ppy;
    out << "R" << camera.R << "t" << camera.t;
    out << "frameWidth" << frame.width << "frameHeight" << frame.height;
    out << "seamMask" << mask;
    out << "}";
}

// Returns the frame size and the mask's name through the parameters, because CameraParams has no
// place for them.
cv::detail::CameraParams readCamera(const cv::FileNode& node, cv::Size& frame, std::string& mask) {
    cv::detail::CameraParams camera;
    camera.focal = positive(node, "focal");
    camera.aspect = positive(node, "aspect");
    camera.ppx = number(node, "ppx");
    camera.ppy = number(node, "ppy");
    camera.R = matrix(node, "R", 3, 3);
    camera.t = matrix(node, "t", 3, 1);
    frame = cv::Size(static_cast<int>(positive(node, "frameWidth")),
                     static_cast<int>(positive(node, "frameHeight")));
    mask = text(node, "seamMask");
    return camera;
}

cv::Mat readMask(const std::string& headerPath, const std::string& name) {
    // Masks are looked for in the rig file's own directory; a name with a directory part is
    // refused.
    if (name.empty() || fs::path(name).has_parent_path())
        throw Damaged("the seam mask \"" + name + "\" is not a file name beside the rig file");
    const fs::path path = besideHeader(headerPath, name);
    // Read unconverted, so that a colour or 16-bit picture fails the type check below instead of
    // being turned into a grey one unnoticed.
    cv::Mat mask = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
    if (mask.empty()) throw Damaged("its seam mask " + path.string() + " cannot be read");
    if (mask.type() != CV_8UC1)
        throw Damaged("its seam mask " + path.string() + " is not a grey 8-bit picture");
    return mask;
}

// Rebuilds the compensator from its saved gains, without the overlapping images it would otherwise
// have to be fed.
cv::Ptr<cv::detail::ExposureCompensator> restoredCompensator(const std::string& type,
                                                             std::vector<cv::Mat> gains, size_t cameras) {
    // Stays -1 when no entry of the table has this word.
    int kind = -1;
    for (const CompensatorName& name : kExposureCompensators)
        if (type == name.word) kind = name.type;
    if (kind < 0) throw Damaged("the exposure compensator \"" + type + "\" is not one this program knows");
    // The kind that corrects nothing needs no gains; the others need one entry per camera.
    if (kind != cv::detail::ExposureCompensator::NO && gains.size() != cameras)
        throw Damaged("it holds " + std::to_string(gains.size()) + " exposure gains for " +
                      std::to_string(cameras) + " cameras");
    // checkRange is called in its quiet form, which returns false for a bad value instead of
    // throwing, so the message can be chosen here.
    for (const cv::Mat& gain : gains)
        if (gain.empty() || !cv::checkRange(gain, true, nullptr, 0, 16384))
            throw Damaged("an exposure gain is not a number from 0 to 16384");
    cv::Ptr<cv::detail::ExposureCompensator> compensator =
        cv::detail::ExposureCompensator::createDefault(kind);
    // An exception from OpenCV is translated on the spot; left alone, it would reach loadRig's
    // handler, which would report the file as incomplete JSON.
    try {
        compensator->setMatGains(gains);
    } catch (const cv::Exception&) {
        throw Damaged("its exposure gains do not fit the compensator \"" + type + "\"");
    }
    return compensator;
}

// An empty order means that the videos are given in the rig's own order. Otherwise the sorted list
// must be 0 to cameras - 1: {2, 0, 1} passes for three cameras, {0, 0, 2} and {0, 1} do not.
// rigMismatch relies on this when it uses the entries as indices.
void checkOrder(const std::vector<int>& order, size_t cameras) {
    if (order.empty()) return;
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(cameras);
    std::iota(expected.begin(), expected.end(), 0);
    if (sorted != expected)
        throw Damaged("\"order\" is not an order of its " + std::to_string(cameras) + " cameras");
}

// Reads in an order that matters: format and version come first, so that another kind of file is
// named as such instead of being blamed for a missing key, and the cameras come before the lists
// that are checked against their number.
Rig readRig(const cv::FileStorage& in, const std::string& path) {
    const cv::FileNode root = in.root();
    const cv::FileNode format = root["format"];
    if (!format.isString() || static_cast<std::string>(format) != kRigFormat)
        throw Damaged("it is not a rig file (no \"format\": \"" + std::string(kRigFormat) + "\")");
    const int version = static_cast<int>(number(root, "version"));
    if (version != kRigVersion)
        throw Damaged("it is a rig file of version " + std::to_string(version) +
                      "; this program reads version " + std::to_string(kRigVersion));
    Rig rig;
    Calibration& calibration = rig.calibration;
    calibration.work_scale = positive(root, "workScale");
    calibration.warped_image_scale = static_cast<float>(positive(root, "warpedImageScale"));
    calibration.compose_scale = positive(root, "composeScale");
    if (calibration.compose_scale > 1) throw Damaged("\"composeScale\" is above 1");
    rig.projection = text(root, "projection");
    // An unknown projection shows as an empty creator, which is tested before the rig can be used
    // with it.
    calibration.warper_creator = createWarperCreator(rig.projection);
    if (!calibration.warper_creator)
        throw Damaged("the projection \"" + rig.projection + "\" is not one this program knows");

    const cv::FileNode cameras = required(root, "cameras");
    if (!cameras.isSeq() || cameras.size() < 2)
        throw Damaged("\"cameras\" does not list two or more cameras");
    // The three lists grow together, so one index means the same camera in all of them.
    for (const cv::FileNode& node : cameras) {
        cv::Size frame;
        std::string mask;
        calibration.cameras.push_back(readCamera(node, frame, mask));
        calibration.full_image_sizes.push_back(frame);
        calibration.seam_masks.push_back(readMask(path, mask));
    }
    const size_t count = calibration.cameras.size();

    rig.compensatorType = text(root, "exposureCompensator");
    std::vector<cv::Mat> gains;
    required(root, "gains") >> gains;
    calibration.compensator = restoredCompensator(rig.compensatorType, gains, count);

    rig.composition.blend_type = static_cast<int>(number(root, "blendType"));
    // The number from the file is accepted only if kBlendTypes lists it.
    const bool knownBlend =
        std::any_of(std::begin(kBlendTypes), std::end(kBlendTypes),
                    [&](const BlendTypeName& name) { return name.type == rig.composition.blend_type; });
    if (!knownBlend) throw Damaged("\"blendType\" is not a blend type this program knows");
    rig.composition.blend_strength = static_cast<float>(positive(root, "blendStrength"));

    required(root, "panoramaSize") >> rig.panoramaSize;
    required(root, "written") >> rig.written;
    // A rectangle lies inside the panorama if intersecting the two leaves it unchanged. For a
    // panorama 4000 wide, a part from x = 100 with width 3950 is cut to 3900 and therefore
    // refused.
    if (rig.panoramaSize.width <= 0 || rig.panoramaSize.height <= 0 || rig.written.empty() ||
        (rig.written & cv::Rect(cv::Point(), rig.panoramaSize)) != rig.written)
        throw Damaged("\"written\" is not a part of \"panoramaSize\"");
    rig.order = integers(root, "order");
    checkOrder(rig.order, count);
    rig.offsets = integers(root, "offsetFrames");
    // One offset per camera, 0 included; unlike the order, this list may not be left empty.
    if (rig.offsets.size() != count ||
        std::any_of(rig.offsets.begin(), rig.offsets.end(), [](int frames) { return frames < 0; }))
        throw Damaged("\"offsetFrames\" does not give one whole number from 0 up per camera");
    return rig;
}

}  // namespace

// Gives an empty word for a null pointer or a compensator of another kind. To be loadable, a rig's
// compensatorType must be a word restoredCompensator finds in kExposureCompensators.
std::string compensatorTypeOf(const cv::Ptr<cv::detail::ExposureCompensator>& compensator) {
    if (compensator.dynamicCast<cv::detail::BlocksGainCompensator>()) return "gainblocks";
    if (compensator.dynamicCast<cv::detail::GainCompensator>()) return "gain";
    if (compensator.dynamicCast<cv::detail::NoExposureCompensator>()) return "no";
    return "";
}

// Expects a frame size and a seam mask for each camera, in the same order, since the JSON names
// them by the camera's index.
bool saveRig(const std::string& path, const Rig& rig, std::string& error) {
    const Calibration& calibration = rig.calibration;
    try {
        for (size_t k = 0; k < calibration.seam_masks.size(); ++k) {
            const fs::path mask = besideHeader(path, maskName(path, k));
            // A mask that cannot be written ends the save before the JSON file is opened. imwrite
            // can return false or throw; the handler below takes the second case.
            if (!cv::imwrite(mask.string(), calibration.seam_masks[k])) {
                error = mask.string() + " cannot be written";
                return false;
            }
        }
        // The format is stated so that it does not depend on the path's extension.
        cv::FileStorage out(path, cv::FileStorage::WRITE | cv::FileStorage::FORMAT_JSON);
        if (!out.isOpened()) {
            error = path + " cannot be written";
            return false;
        }
        out << "format" << kRigFormat << "version" << kRigVersion;
        // The float is widened to double, which is exact, so that casting it back in readRig gives
        // the same value.
        out << "workScale" << calibration.work_scale << "warpedImageScale"
            << static_cast<double>(calibration.warped_image_scale) << "composeScale"
            << calibration.compose_scale << "projection" << rig.projection;
        out << "cameras"
            << "[";
        for (size_t k = 0; k < calibration.cameras.size(); ++k)
            writeCamera(out, calibration.cameras[k], calibration.full_image_sizes[k], maskName(path, k));
        out << "]";
        std::vector<cv::Mat> gains;
        // Without a compensator the list stays empty, but its key is still written because readRig
        // requires it.
        if (calibration.compensator) calibration.compensator->getMatGains(gains);
        out << "exposureCompensator" << rig.compensatorType << "gains" << gains;
        out << "blendType" << rig.composition.blend_type << "blendStrength"
            << static_cast<double>(rig.composition.blend_strength);
        out << "panoramaSize" << rig.panoramaSize << "written" << rig.written;
        out << "order" << rig.order << "offsetFrames" << rig.offsets;
        // Closes the file now, so that the size checked below is that of the finished file.
        out.release();
    } catch (const cv::Exception& failure) {
        error = path + " cannot be written (" + failure.err + ")";
        return false;
    }
    std::error_code ignored;
    // file_size returns a huge number, not 0, when it fails, so the error code has to be tested
    // too; it is set before the right side of the condition is read.
    if (fs::file_size(path, ignored) == 0 || ignored) {
        error = path + " cannot be written";
        return false;
    }
    return true;
}

// error is set only when nothing is returned. Exceptions derived from std::exception that arise
// while the file is opened and read end here as a message.
std::optional<Rig> loadRig(const std::string& path, std::string& error) {
    std::error_code failed;
    if (!fs::is_regular_file(path, failed)) {
        // Tells a directory or other special file from a path that leads nowhere.
        error = "The rig file " + path + (fs::exists(path, failed) ? " is not a file." : " does not exist.");
        return std::nullopt;
    }
    try {
        cv::FileStorage in(path, cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
        if (!in.isOpened()) throw Damaged("it cannot be read as JSON");
        return readRig(in, path);
    } catch (const Damaged& fault) {
        // Damaged and cv::Exception both derive from std::exception, so their handlers have to
        // stand before the general one.
        error = "The rig file " + path + " cannot be used: " + fault.what() + ".";
    } catch (const cv::Exception&) {
        error = "The rig file " + path + " cannot be used: it is not complete JSON (damaged or cut short).";
    } catch (const std::exception& fault) {
        // Takes what is left, for example a failed allocation.
        error = "The rig file " + path + " cannot be used: " + fault.what() + ".";
    }
    return std::nullopt;
}

// Returns an empty text when the rig fits, otherwise the first difference found. The numbers of
// cameras and videos are compared first, which keeps the indices below within inputSizes.
std::string rigMismatch(const Rig& rig, const std::vector<cv::Size>& inputSizes) {
    const std::vector<cv::Size>& frames = rig.calibration.full_image_sizes;
    if (frames.size() != inputSizes.size())
        return "the rig holds " + std::to_string(frames.size()) + " cameras, but " +
               std::to_string(inputSizes.size()) + " videos are given";
    for (size_t k = 0; k < frames.size(); ++k) {
        // order[k] is the video that belongs to the rig's camera k. With {2, 0, 1}, camera 0 is
        // compared with the third video, and the message calls it video #3.
        const size_t input = rig.order.empty() ? k : static_cast<size_t>(rig.order[k]);
        if (frames[k] == inputSizes[input]) continue;
        return "video #" + std::to_string(input + 1) + " has " + std::to_string(inputSizes[input].width) +
               "x" + std::to_string(inputSizes[input].height) + " frames, but the rig's camera for it had " +
               std::to_string(frames[k].width) + "x" + std::to_string(frames[k].height);
    }
    return "";
}
