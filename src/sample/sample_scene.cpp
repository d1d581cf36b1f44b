/*
 * Renders a made-up scene, as a panorama and as seen by a rig of cameras, and reports where its
 * subjects truly are. The constructor does the costly work once: backgrounds, noise fields, camera
 * exposures and patches of rigid subjects. A frame then starts from a copy of its background,
 * receives the distractors, then the subjects from far to near, and last light and noise. Subjects
 * live in panorama coordinates: the panorama draws them directly, while a camera warps a rendered
 * patch through the rig's matrices. The truth methods query the same subjects, and subjects_[0] is
 * the one followed.
 */
#include "sample_scene.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "ball.h"
#include "player.h"
#include "scene_texture.h"
#include "seed_mixing.h"
#include "team_motion.h"
#include "walker.h"

namespace sample {
namespace {

// Camera backgrounds are sampled at this many times their resolution and averaged down, which keeps the
// strongly foreshortened outer views free of aliasing.
constexpr int kCameraSupersampling = 2;
// The canvas the cameras see is rendered at up to this density relative to the panorama, and at most this
// many pixels.
constexpr double kMaxCanvasScale = 4.0;
// At three bytes a pixel this limits the canvas image to about 180 MB.
constexpr double kMaxCanvasPixels = 60e6;
// Camera gains lie between 0.96 and 1.04 and offsets within 5 grey levels either way, so
// neighbouring cameras differ slightly in brightness.
constexpr double kMaxGainDeviation = 0.04, kMaxOffset = 5.0;
constexpr int kNoiseFields = 4;
constexpr double kNoiseFixedPoint = 16;  // noise fields hold sixteenths of a grey level

// Acts on column vectors, so in a product of such matrices the rightmost one is applied first.
cv::Matx33d translation(double dx, double dy) { return cv::Matx33d(1, 0, dx, 0, 1, dy, 0, 0, 1); }

// Composites a premultiplied colour layer over an image region.
void blendOver(cv::Mat& image, const cv::Mat& colour, const cv::Mat& alpha) {
    // All three images must have the same size, with 8-bit channels: three for image and colour,
    // one for alpha.
    for (int v = 0; v < image.rows; ++v) {
        cv::Vec3b* pixel = image.ptr<cv::Vec3b>(v);
        const cv::Vec3b* front = colour.ptr<cv::Vec3b>(v);
        const uchar* cover = alpha.ptr<uchar>(v);
        for (int u = 0; u < image.cols; ++u) {
            if (cover[u] == 0) continue;
            const int keep = 255 - cover[u];
            for (int c = 0; c < 3; ++c) {
                // The front is already multiplied by its cover, so it is simply added; 127 rounds
                // the division. A pixel of 200 under cover 128 keeps (200 * 127 + 127) / 255 =
                // 100, and a front value of 50 makes it 150.
                pixel[u][c] = cv::saturate_cast<uchar>((pixel[u][c] * keep + 127) / 255 + front[u][c]);
            }
        }
    }
}

// The whole pixels of an image that a rectangle in its pixel coordinates touches, clipped to the image.
cv::Rect pixelBlock(const cv::Rect2d& area, cv::Size limit) {
    // The second corner is exclusive and has a pixel to spare: x 10.2 with width 3 gives columns
    // 10 to 14, enough for shapes that end between two pixel centres.
    const cv::Rect block(
        cv::Point(static_cast<int>(std::floor(area.x)), static_cast<int>(std::floor(area.y))),
        cv::Point(static_cast<int>(std::ceil(area.x + area.width)) + 1,
                  static_cast<int>(std::ceil(area.y + area.height)) + 1));
    // Empty when the area lies wholly outside the image, which callers use to skip a subject.
    return block & cv::Rect(cv::Point(0, 0), limit);
}

// Lets the check run inside the initialiser of options_. Members are initialised in the order of
// their declaration, so it protects the others only while options_ is declared ahead of them.
const SceneOptions& checked(const SceneOptions& options) {
    const std::string problem = checkSceneOptions(options);
    if (!problem.empty()) throw std::invalid_argument(problem);
    return options;
}

// A passer-by is smaller than the walker and walks on this row, farther away than a low walker.
constexpr double kPasserByFeetRowShare = 0.72;
constexpr double kPasserByHeight = 0.55, kPasserBySpeed = 0.6, kMinPasserBySpeed = 40;

// The order of the result matters to the rest of the class: the followed subject is at index 0, a
// team's players stand at their own indices, and the ball, if there is one, comes last. pitch must
// not be null for a team.
std::vector<std::unique_ptr<MovingSubject>> makeSubjects(const SceneOptions& options, const Pitch* pitch) {
    std::vector<std::unique_ptr<MovingSubject>> subjects;
    if (options.subject == SubjectKind::Team) {
        // Shared by the players and the ball, so that they all follow the same course of play; it
        // lives as long as the last of them.
        const auto motion = std::make_shared<const TeamMotion>(options, *pitch);
        for (int player = 0; player < motion->players(); ++player)
            subjects.push_back(std::make_unique<Player>(motion, *pitch, player, options.seed));
        if (options.ball) subjects.push_back(std::make_unique<Ball>(motion, *pitch));
        // A team scene ends here, so passerBy has no effect on it.
        return subjects;
    }
    if (options.subject == SubjectKind::Spotted) {
        subjects.push_back(
            std::make_unique<Subject>(cv::Size(options.width, options.height), options.frames, options.seed));
    } else {
        // The path is given the walker's width as well, so the height has to be known first.
        const double height = walkerHeight(options);
        subjects.push_back(std::make_unique<Walker>(height, walkerFeetRow(options),
                                                    WalkPath::forSubject(options, kWalkerWidthShare * height),
                                                    options.fps, options.seed));
    }
    if (options.passerBy) {
        // Taken from the main subject, which must therefore be made already: a walker 100 pixels
        // high gives a passer-by of 55.
        const double height =
            kPasserByHeight *
            (options.subject == SubjectKind::Walker ? walkerHeight(options) : subjects[0]->box(0).height);
        // A subject speed of 250 gives 150; a speed of 50 would give 30 and is raised to 40.
        const double speed = std::max(kMinPasserBySpeed, kPasserBySpeed * options.subjectSpeed);
        // Another seed than the main walker's, so the two do not share their random choices.
        subjects.push_back(
            std::make_unique<Walker>(height, kPasserByFeetRowShare * options.height,
                                     WalkPath::forPasserBy(options, kWalkerWidthShare * height, speed),
                                     options.fps, options.seed + 7919));
    }
    return subjects;
}

}  // namespace

SampleScene::SampleScene(const SceneOptions& options)
    : options_(checked(options)),
      pitch_(options.subject == SubjectKind::Team ? std::make_unique<Pitch>(options) : nullptr),
      subjects_(makeSubjects(options, pitch_.get())),
      distractors_(options),
      rig_(options) {
    const cv::Size panoramaSize(options.width, options.height);
    const SceneTexture texture(panoramaSize, options.seed, pitch_.get());
    panoramaBackground_ = texture.render(SceneRaster::panorama(panoramaSize));
    panoramaView_ = SceneView::of(panoramaSize, cv::Matx33d::eye(), distractors_.needsPanoramaPoints());
    // A negative noise option means that none was given. The panorama then has no noise fields,
    // and panoramaFrame() leaves the image as it is.
    if (options.noise >= 0) panoramaNoiseFields_ = makeNoiseFields(panoramaSize, options.noise, 0x9a7e5u);
    // Without cameras the backgrounds, exposures and patches below stay empty. Only the camera
    // methods use them, and checkCamera() refuses every index in that case.
    if (rig_.count() == 0) return;
    renderCameraBackgrounds(texture);
    noiseFields_ =
        makeNoiseFields(cv::Size(options.cameraWidth, options.cameraHeight), noiseSigma(), 0x9015eu);
    // One generator serves the cameras in turn, gain before offset, so a further camera leaves the
    // exposures of the earlier ones as they were.
    cv::RNG rng(0xe4905ULL + 0x9e3779b97f4a7c15ULL * options.seed);
    for (int i = 0; i < rig_.count(); ++i) {
        CameraExposure exposure;
        exposure.gain = 1 + rng.uniform(-kMaxGainDeviation, kMaxGainDeviation);
        exposure.offset = rng.uniform(-kMaxOffset, kMaxOffset);
        exposures_.push_back(exposure);
    }
}

// Fills cameraBackgrounds_, cameraViews_, canvasRaster_ and rigidPatches_. The scene is first
// drawn flat on one large canvas, and each camera then takes its view from that, so the texture is
// rendered once for all of them.
void SampleScene::renderCameraBackgrounds(const SceneTexture& texture) {
    // The canvas covers the panorama and every camera view, at the density of the densest camera pixel.
    const cv::Rect2d panorama = SceneRaster::panorama(cv::Size(options_.width, options_.height)).region;
    const cv::Rect2d views = rig_.viewsBounds();
    // Four panorama pixels to spare on each side keep interpolation at the rim of a view on drawn
    // canvas.
    const double left = std::min(panorama.x, views.x) - 4, top = std::min(panorama.y, views.y) - 4;
    const double right = std::max(panorama.br().x, views.br().x) + 4;
    const double bottom = std::max(panorama.br().y, views.br().y) + 4;
    // Starts with scale 1, since the density depends on the area of this region.
    SceneRaster canvas{cv::Rect2d(left, top, right - left, bottom - top), cv::Size2d(1, 1)};
    const cv::Vec2d focals = rig_.panoramaFocals();
    // A camera focal of 800 against a panorama focal of 400 needs two canvas pixels per panorama
    // pixel. Less than 1 is not used, and 4 is the ceiling.
    double scaleX = std::clamp(rig_.cameraFocal() / focals[0], 1.0, kMaxCanvasScale);
    double scaleY = std::clamp(rig_.cameraFocal() / focals[1], 1.0, kMaxCanvasScale);
    const double pixels = canvas.region.area() * scaleX * scaleY;
    if (pixels > kMaxCanvasPixels) {
        // The square root spreads the cut over both axes: 160 million pixels at scale 4 shrink by
        // 0.61 to scale 2.45, which gives 60 million. This can bring the scale below 1.
        const double shrink = std::sqrt(kMaxCanvasPixels / pixels);
        scaleX *= shrink;
        scaleY *= shrink;
    }
    canvas.scale = cv::Size2d(scaleX, scaleY);
    const cv::Mat canvasImage = texture.render(canvas);

    const cv::Size cameraSize(options_.cameraWidth, options_.cameraHeight);
    const double fine = 1.0 / kCameraSupersampling;
    // Lines up pixel centres, which lie at whole numbers: fine columns 0 and 1 fall at -0.25 and
    // 0.25, whose mean is camera column 0. Without the shift the backgrounds would be a quarter
    // pixel off.
    const cv::Matx33d fineToCamera(fine, 0, fine / 2 - 0.5, 0, fine, fine / 2 - 0.5, 0, 0, 1);
    cv::Mat fineView;
    for (int i = 0; i < rig_.count(); ++i) {
        // Read from the right: fine pixel to camera pixel, to panorama, to canvas pixel. It leads
        // from target to source, which is why the warp is told that the map is already inverted.
        const cv::Matx33d fineToCanvas = canvas.panoramaToPixel() * rig_.cameraToPanorama(i) * fineToCamera;
        cv::warpPerspective(canvasImage, fineView, fineToCanvas, cameraSize * kCameraSupersampling,
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
        // Declared inside the loop on purpose: a cv::Mat copy shares its pixels, so reusing one
        // view would let each camera overwrite the background stored before it. fineView is never
        // stored and can be reused.
        cv::Mat view;
        // At a factor of exactly two, area interpolation averages each block of 2 by 2 fine
        // pixels.
        cv::resize(fineView, view, cameraSize, 0, 0, cv::INTER_AREA);
        cameraBackgrounds_.push_back(view);
        cameraViews_.push_back(
            SceneView::of(cameraSize, rig_.cameraToPanorama(i), distractors_.needsPanoramaPoints()));
    }

    // Must be set before the loop below, because patchOf() takes the patch density from it.
    canvasRaster_ = canvas;
    for (const auto& subject : subjects_) {
        // A rigid subject looks the same in each frame, so its patch from frame 0 serves for all.
        // The others get an empty entry, which keeps the indices in step with subjects_.
        rigidPatches_.push_back(subject->rigid() ? patchOf(*subject, 0) : SubjectPatch{});
    }
}

// Renders a subject around the origin instead of its place in the scene, so that
// addCameraSubject() can put the patch anywhere by a shift alone.
SampleScene::SubjectPatch SampleScene::patchOf(const MovingSubject& subject, int frame) const {
    SubjectPatch patch;
    patch.raster = SceneRaster{subject.footprint(frame, cv::Point2d(0, 0)), canvasRaster_.scale};
    // Starts out black and fully transparent, so what the subject leaves unpainted has no effect
    // when blended.
    patch.colour = cv::Mat::zeros(patch.raster.size(), CV_8UC3);
    patch.alpha = cv::Mat::zeros(patch.raster.size(), CV_8UC1);
    subject.render(patch.raster, frame, cv::Point2d(0, 0), patch.colour, patch.alpha);
    return patch;
}

// Zero is a valid choice and gives noise-free cameras; only a negative value falls back to the
// default.
double SampleScene::noiseSigma() const { return options_.noise >= 0 ? options_.noise : kCameraNoiseSigma; }

void SampleScene::checkFrame(int frame) const {
    // With 30 frames, 0 to 29 are valid. Callers check before they use the number as an index or
    // pass it on to a subject.
    if (frame < 0 || frame >= options_.frames) {
        throw std::out_of_range("sample frame " + std::to_string(frame) + " outside 0.." +
                                std::to_string(options_.frames - 1));
    }
}

void SampleScene::checkCamera(int camera) const {
    if (camera < 0 || camera >= rig_.count()) {
        throw std::out_of_range("sample camera " + std::to_string(camera) + " outside 0.." +
                                std::to_string(rig_.count() - 1));
    }
}

cv::Mat SampleScene::panoramaFrame(int frame) const {
    checkFrame(frame);
    // A plain cv::Mat copy would share its pixels, and drawing would then spoil the background for
    // later frames.
    cv::Mat image = panoramaBackground_.clone();
    // Drawn before the subjects, so these stay in front.
    distractors_.draw(image, panoramaView_, frame);
    for (const std::size_t subject : drawingOrder(frame))
        addPanoramaSubject(image, *subjects_[subject], frame);
    // Applied once everything is drawn, so background and subjects brighten alike.
    const double light = distractors_.light(frame);
    if (light != 1.0) image.convertTo(image, CV_8UC3, light);
    if (!panoramaNoiseFields_.empty()) {
        // Gain 1 and offset 0, since the light has been applied above; this call adds only noise.
        // The key holds the frame, so the grain changes from one frame to the next.
        applyExposure(image, panoramaNoiseFields_,
                      mixKey(options_.seed, 0x7a90u, 0u, static_cast<std::uint32_t>(frame)), 1.0, 0.0);
    }
    return image;
}

void SampleScene::addPanoramaSubject(cv::Mat& image, const MovingSubject& subject, int frame) const {
    const cv::Point2d centre = subject.centre(frame);
    const cv::Rect block = pixelBlock(subject.footprint(frame, centre), image.size());
    if (block.empty()) return;
    // Pixel centres lie at whole numbers, so a block starting at column 10 covers the plane from
    // 9.5 on. Leaving out the half would shift the subject against the background.
    const SceneRaster raster{cv::Rect2d(block.x - 0.5, block.y - 0.5, block.width, block.height),
                             cv::Size2d(1, 1)};
    cv::Mat colour = cv::Mat::zeros(block.size(), CV_8UC3), alpha = cv::Mat::zeros(block.size(), CV_8UC1);
    subject.render(raster, frame, centre, colour, alpha);
    // A view into image, not a copy, so blending writes straight to the frame.
    cv::Mat region = image(block);
    blendOver(region, colour, alpha);
}

void SampleScene::addCameraSubject(cv::Mat& image, int camera, const MovingSubject& subject,
                                   const SubjectPatch& patch, int frame) const {
    const cv::Point2d centre = subject.centre(frame);
    const cv::Rect2d footprint = subject.footprint(frame, centre);
    const cv::Matx33d toCamera = rig_.panoramaToCamera(camera);
    // Starts inside out, so the first projected corner sets all four bounds.
    double left = image.cols, top = image.rows, right = -1, bottom = -1;
    for (const cv::Point2d corner : {footprint.tl(), cv::Point2d(footprint.br().x, footprint.y),
                                     footprint.br(), cv::Point2d(footprint.x, footprint.br().y)}) {
        cv::Point2d p;
        // Projection can fail for a single corner, and the remaining ones then say nothing about
        // the extent. The whole image is taken instead, which costs time but cuts nothing off.
        if (!CameraRig::project(toCamera, corner, p)) {
            left = top = 0;  // a corner behind the camera: the projected outline is unbounded
            right = image.cols;
            bottom = image.rows;
            break;
        }
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // One more pixel on each side leaves room for the soft rim that interpolation adds.
    const cv::Rect block =
        pixelBlock(cv::Rect2d(left - 1, top - 1, right - left + 2, bottom - top + 2), image.size());
    if (block.empty()) return;
    // Read from the right: block pixel to camera pixel, to panorama, to a position relative to the
    // subject's centre, to patch pixel. The shift by the centre matches the patch having been
    // rendered around the origin.
    const cv::Matx33d blockToPatch = patch.raster.panoramaToPixel() * translation(-centre.x, -centre.y) *
                                     rig_.cameraToPanorama(camera) * translation(block.x, block.y);
    cv::Mat colour, alpha;
    // Colour and alpha go through the same map with a zero border. As the colour is premultiplied,
    // both fade together at the edges and no dark or bright rim appears.
    cv::warpPerspective(patch.colour, colour, blockToPatch, block.size(),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::warpPerspective(patch.alpha, alpha, blockToPatch, block.size(),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::Mat region = image(block);
    blendOver(region, colour, alpha);
}

// stream keeps the panorama's fields apart from the cameras', and field keeps the fields of one
// set apart, all from the one scene seed.
std::vector<cv::Mat> SampleScene::makeNoiseFields(cv::Size size, double sigma, std::uint32_t stream) const {
    std::vector<cv::Mat> fields;
    for (int field = 0; field < kNoiseFields; ++field) {
        cv::Mat noise(size, CV_16SC3);
        cv::RNG rng(mixKey(options_.seed, stream, static_cast<std::uint32_t>(field)));
        // The fields hold whole numbers, so the noise is scaled up to keep its fractions: a sigma
        // of 1.5 is stored as 24.
        rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma * kNoiseFixedPoint);
        fields.push_back(noise);
    }
    return fields;
}

void SampleScene::applyExposure(cv::Mat& image, const std::vector<cv::Mat>& noiseFields, std::uint32_t key,
                                double exposureGain, double exposureOffset) const {
    // Each frame takes one of the precomputed noise fields, circularly shifted by a seeded offset: drawing
    // fresh Gaussian noise would cost more than everything else in a camera frame.
    const cv::Mat& noise = noiseFields[key % kNoiseFields];
    // The field must be as large as the image, since the shifts wrap at the image's width and
    // height.
    const int shiftX = static_cast<int>(mixBits(key ^ 0x1u) % static_cast<std::uint32_t>(image.cols));
    const int shiftY = static_cast<int>(mixBits(key ^ 0x2u) % static_cast<std::uint32_t>(image.rows));
    const float gain = static_cast<float>(exposureGain);
    const float offset = static_cast<float>(exposureOffset);
    const float noiseScale = static_cast<float>(1.0 / kNoiseFixedPoint);
    // Each row writes only its own pixels and just reads the noise, so the outcome does not depend
    // on how the rows are split among threads.
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        for (int v = rows.start; v < rows.end; ++v) {
            cv::Vec3b* pixel = image.ptr<cv::Vec3b>(v);
            const cv::Vec3s* grain = noise.ptr<cv::Vec3s>((v + shiftY) % image.rows);
            // n runs through the noise row from the shift on and wraps: with 320 columns and a
            // shift of 300, column 19 reads entry 319 and column 20 reads entry 0.
            for (int u = 0, n = shiftX; u < image.cols; ++u, n = n + 1 == image.cols ? 0 : n + 1) {
                for (int c = 0; c < 3; ++c) {
                    // Gain and offset act on the scene alone, and the noise is added unscaled. The
                    // sum stays a float until saturate_cast rounds and clips it once.
                    pixel[u][c] =
                        cv::saturate_cast<uchar>(pixel[u][c] * gain + offset + grain[n][c] * noiseScale);
                }
            }
        }
    });
}

cv::Mat SampleScene::cameraFrame(int camera, int frame) const {
    // Both checks come before the first indexing by camera.
    checkCamera(camera);
    checkFrame(frame);
    cv::Mat image = cameraBackgrounds_[camera].clone();
    distractors_.draw(image, cameraViews_[camera], frame);
    for (const std::size_t i : drawingOrder(frame)) {
        const MovingSubject& subject = *subjects_[i];
        // A rigid subject reuses its stored patch; the others are rendered anew for this frame, as
        // their shape changes.
        addCameraSubject(image, camera, subject, subject.rigid() ? rigidPatches_[i] : patchOf(subject, frame),
                         frame);
    }
    // Holds the camera as well as the frame, so that two cameras do not show the same grain at the
    // same moment.
    const std::uint32_t key = mixKey(options_.seed, 0x5b1f7u, static_cast<std::uint32_t>(camera),
                                     static_cast<std::uint32_t>(frame));
    // The light scales the gain but not the offset, and folding it in here avoids a separate pass
    // with its own rounding.
    applyExposure(image, noiseFields_, key, exposures_[camera].gain * distractors_.light(frame),
                  exposures_[camera].offset);
    return image;
}

cv::Point2d SampleScene::subjectInPanorama(int frame) const {
    // The subjects are asked only after this test, so a frame outside the video throws here.
    checkFrame(frame);
    return subjects_[0]->centre(frame);
}

cv::Rect2d SampleScene::subjectBox(int frame) const {
    checkFrame(frame);
    return subjects_[0]->box(frame);
}

std::vector<std::size_t> SampleScene::drawingOrder(int frame) const {
    // Farthest first: the higher a subject's soles stand in the panorama, the farther away it is. Among
    // subjects on one row the followed one is drawn last.
    std::vector<std::size_t> order(subjects_.size());
    // Filled backwards, for example 2, 1, 0, so that subject 0 is last among equals once sorted.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
    // Worked out once per subject, so the comparisons need not ask for the boxes again.
    std::vector<double> soles(subjects_.size());
    for (std::size_t i = 0; i < soles.size(); ++i) soles[i] = subjects_[i]->box(frame).br().y;
    // The sort has to be stable; otherwise subjects on one row could lose the reversed order set
    // up above.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return soles[a] < soles[b]; });
    return order;
}

std::vector<cv::Rect2d> SampleScene::playerBoxes(int frame) const {
    checkFrame(frame);
    std::vector<cv::Rect2d> boxes;
    // Scenes without a team give an empty list, not an error.
    if (options_.subject != SubjectKind::Team) return boxes;
    // Relies on makeSubjects() placing the players first, in the order of their indices.
    for (int player = 0; player < options_.players; ++player) boxes.push_back(subjects_[player]->box(frame));
    return boxes;
}

std::optional<cv::Rect2d> SampleScene::ballBox(int frame) const {
    checkFrame(frame);
    if (options_.subject != SubjectKind::Team || !options_.ball) return std::nullopt;
    // Relies on makeSubjects() adding the ball last.
    return subjects_.back()->box(frame);
}

cv::Point2d SampleScene::trackerPoint(int frame) const {
    const cv::Rect2d box = subjectBox(frame);
    // A third of the way down the box, not its middle: a box from y 100 with height 90 gives y
    // 130.
    return cv::Point2d(box.x + box.width / 2, box.y + box.height / 3);
}

// True when the centre of the followed subject falls within the camera's image. position is
// written only then and keeps its former value otherwise; other subjects in front are not
// considered.
bool SampleScene::subjectInCamera(int camera, int frame, cv::Point2d& position) const {
    checkCamera(camera);
    cv::Point2d p;
    if (!CameraRig::project(rig_.panoramaToCamera(camera), subjectInPanorama(frame), p)) return false;
    // With pixel centres at whole numbers, an image 320 wide spans -0.5 to 319.5: x 319.4 is
    // inside, 319.5 is not.
    if (p.x < -0.5 || p.y < -0.5 || p.x >= options_.cameraWidth - 0.5 || p.y >= options_.cameraHeight - 0.5) {
        return false;
    }
    position = p;
    return true;
}

cv::Matx33d SampleScene::cameraToPanorama(int camera) const {
    checkCamera(camera);
    return rig_.cameraToPanorama(camera);
}

}  // namespace sample
