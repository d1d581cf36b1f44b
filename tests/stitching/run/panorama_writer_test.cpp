// The panorama writer: what readers find in its files (frame rate, duration, a timestamp on every frame,
// the pictures), that the muxer has nothing to complain about, and that failures reach the caller.
#include "stitching/run/panorama_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

#include "media_tools.h"
#include "temp_directory.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using testsupport::TempDirectory;

// FFmpeg's warnings and errors while a scope runs, whatever the process's log level.
class LibraryComplaints {
  public:
    // Earlier lines are cleared before the callback is installed. Use one instance at a time: the
    // lines are shared, and the destructor goes back to FFmpeg's default callback, not to one set
    // before.
    LibraryComplaints() {
        lines().clear();
        previousLevel = av_log_get_level();
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(&LibraryComplaints::collect);
    }
    ~LibraryComplaints() {
        av_log_set_callback(av_log_default_callback);
        av_log_set_level(previousLevel);
    }
    // Returns a copy taken under the lock, as FFmpeg may log from its own threads meanwhile.
    std::vector<std::string> seen() const {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }

  private:
    // Static because FFmpeg takes a plain function pointer, which is why the lines and their mutex
    // are static too.
    static void collect(void*, int level, const char* format, va_list arguments) {
        // Lower levels are more severe. FFmpeg applies the log level in its default callback, so
        // this one has to filter for itself.
        if (level > AV_LOG_WARNING) return;
        char line[512];
        std::vsnprintf(line, sizeof line, format, arguments);
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(line);
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> collected;
        return collected;
    }
    static std::mutex& mutex() {
        static std::mutex lock;
        return lock;
    }
    int previousLevel;
};

// ffprobe's answer for the video stream of path, one line per value.
std::vector<std::string> probed(const std::string& path, const std::string& entries) {
    // csv=p=0 leaves out the section name, so each line is a bare value that atoll or atof can
    // read.
    return testsupport::outputLines(testsupport::runTool(
        "ffprobe",
        {"-v", "error", "-select_streams", "v", "-show_entries", entries, "-of", "csv=p=0", path}));
}

// A textured scene. A still one with a small moving spot compresses to frames far smaller than the
// muxer's 2 KB packets, the case in which frames lost their timestamps; a panning one to larger frames;
// noise to frames far above the average bit rate, which the muxer could not deliver in time.
enum class Content { Still, Panning, Noise };

// Once the texture is drawn, frame k depends on k alone and frame() only reads the texture. Tests
// can therefore ask for a frame again to compare it, or call from several threads at once.
class Scene {
  public:
    Scene(cv::Size size, Content content) : content(content) {
        texture.create(size, CV_8UC3);
        cv::randu(texture, cv::Scalar::all(0), cv::Scalar::all(256));
        cv::GaussianBlur(texture, texture, cv::Size(0, 0), 3);
    }
    cv::Mat frame(int k) const {
        cv::Mat picture;
        if (content == Content::Noise) {
            picture.create(texture.size(), CV_8UC3);
            // Seeded with k rather than drawn from the shared generator, so repeated calls give
            // the same noise.
            cv::RNG(k).fill(picture, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
            return picture;
        }
        // The still picture is a clone because the spot is drawn into it next and must not reach
        // the texture. Panning shifts the texture 0.7 pixels per frame, 42 by frame 60.
        if (content == Content::Still)
            picture = texture.clone();
        else
            cv::warpAffine(texture, picture, cv::Matx23d(1, 0, 0.7 * k, 0, 1, 0), texture.size());
        cv::circle(picture, cv::Point(40 + 3 * k, picture.rows / 2), 12, cv::Scalar(0, 0, 255), cv::FILLED);
        return picture;
    }

  private:
    cv::Mat texture;
    Content content;
};

double psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

struct RateCase {
    std::string name;
    double fps;  // as a reader reports the input's rate
    cv::Size size;
    int frames;
    Content content;
    long long ticksPerFrame;  // on the 90 kHz clock
    int level;                // of the Simple profile, as the stream states it
};

TEST(PanoramaWriter, ReadsBackAtItsRateAndLengthWithEveryFrameTimedAndNoMuxerComplaint) {
    const std::vector<RateCase> cases = {
        // Larger than any level of the profile: its highest is stated.
        {"29.97 fps, large, still", 30000.0 / 1001, {2400, 660}, 120, Content::Still, 3003, 6},
        {"29.97 fps, panning", 30000.0 / 1001, {960, 540}, 150, Content::Panning, 3003, 6},
        {"29.97 fps, noise", 30000.0 / 1001, {640, 360}, 24, Content::Noise, 3003, 4},
        {"25 fps, large, panning", 25, {2400, 660}, 50, Content::Panning, 3600, 6},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory directory;
        const std::string path = directory.file("stitchedVideo.mpeg");
        const Scene scene(c.size, c.content);
        {
            LibraryComplaints complaints;
            std::string error;
            auto writer = PanoramaWriter::open(path, c.size, exactFrameRate(c.fps), error);
            ASSERT_TRUE(writer) << error;
            for (int k = 0; k < c.frames; ++k) ASSERT_TRUE(writer->write(scene.frame(k))) << writer->error();
            ASSERT_TRUE(writer->close()) << writer->error();
            EXPECT_EQ(complaints.seen(), std::vector<std::string>{});
        }

        cv::VideoCapture video(path);
        ASSERT_TRUE(video.isOpened());
        EXPECT_NEAR(video.get(cv::CAP_PROP_FPS), c.fps, 1e-3);
        int decoded = 0;
        cv::Mat frame;
        while (video.read(frame)) {
            if (decoded == c.frames / 2 && c.content != Content::Noise) {
                EXPECT_GT(psnr(frame, scene.frame(decoded)), 30);
            }
            ++decoded;
        }
        EXPECT_EQ(decoded, c.frames);

        std::vector<std::string> pts = probed(path, "packet=pts");
        ASSERT_EQ(pts.size(), static_cast<size_t>(c.frames));
        for (int k = 1; k < c.frames; ++k)
            ASSERT_EQ(std::atoll(pts[k].c_str()) - std::atoll(pts[k - 1].c_str()), c.ticksPerFrame)
                << "frame " << k << " has timestamp " << pts[k];
        std::vector<std::string> duration = probed(path, "stream=duration");
        ASSERT_EQ(duration.size(), 1u);
        EXPECT_NEAR(std::atof(duration[0].c_str()), c.frames / c.fps, 1e-3);
        EXPECT_EQ(probed(path, "stream=level"), std::vector<std::string>{std::to_string(c.level)});
    }
}

TEST(PanoramaWriter, FramesOfOddSizeLoseTheirLastColumnAndRowAndConvertOnAnyThread) {
    TempDirectory directory;
    const std::string path = directory.file("odd.mpeg");
    const Scene scene(cv::Size(321, 241), Content::Panning);
    std::string error;
    auto writer = PanoramaWriter::open(path, cv::Size(321, 241), exactFrameRate(25), error);
    ASSERT_TRUE(writer) << error;
    EXPECT_EQ(writer->frameSize(), cv::Size(320, 240));

    // Converted four at a time on threads of their own, then written in order.
    const int frames = 12;
    // Sized up front so that nothing moves while the threads run: each fills its own elements, k =
    // t, t + 4, t + 8, and needs no lock.
    std::vector<EncoderPicture> pictures(frames);
    std::vector<std::thread> converters;
    for (int t = 0; t < 4; ++t)
        converters.emplace_back([&, t] {
            for (int k = t; k < frames; k += 4) pictures[k] = EncoderPicture::fromBgr(scene.frame(k));
        });
    for (std::thread& converter : converters) converter.join();
    for (int k = 0; k < frames; ++k) {
        const cv::Mat sequential = EncoderPicture::fromBgr(scene.frame(k)).planarData();
        ASSERT_EQ(cv::norm(pictures[k].planarData(), sequential, cv::NORM_INF), 0) << "frame " << k;
        ASSERT_TRUE(writer->write(pictures[k])) << writer->error();
    }
    ASSERT_TRUE(writer->close()) << writer->error();

    cv::VideoCapture video(path);
    cv::Mat frame;
    ASSERT_TRUE(video.read(frame));
    EXPECT_EQ(frame.size(), cv::Size(320, 240));
    // The reference is the source's top left 320x240: the extra column and row are cut off, not
    // scaled in.
    EXPECT_GT(psnr(frame, scene.frame(0)(cv::Rect(0, 0, 320, 240))), 30);
}

TEST(PanoramaWriter, FailuresToCreateWriteOrCloseReachTheCaller) {
    std::string error;
    EXPECT_FALSE(PanoramaWriter::open("/nonexistent/stitchedVideo.mpeg", {320, 240}, {25, 1}, error));
    EXPECT_NE(error.find("/nonexistent/stitchedVideo.mpeg"), std::string::npos) << error;
    // /dev/null can be opened, so these refusals must come from the size and the rate. A width of
    // 1 leaves nothing once the odd column is dropped.
    EXPECT_FALSE(PanoramaWriter::open("/dev/null", {1, 240}, {25, 1}, error));
    EXPECT_FALSE(PanoramaWriter::open("/dev/null", {320, 240}, {0, 1}, error));

    // A full disk: the failure comes from a write or at the latest from the close, and names the cause.
    auto full = PanoramaWriter::open("/dev/full", {320, 240}, {25, 1}, error);
    ASSERT_TRUE(full) << error;
    cv::Mat noise(240, 320, CV_8UC3);
    bool written = true;
    // Noise compresses poorly and so fills the output buffers sooner. The loop stops at the first
    // failed write.
    for (int k = 0; k < 20 && written; ++k) {
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
        written = full->write(noise);
    }
    // close() is called only if all the writes succeeded, as they may have been buffered; then it
    // must be the one to fail.
    EXPECT_FALSE(written && full->close());
    EXPECT_NE(full->error().find("No space left on device"), std::string::npos) << full->error();

    auto writer = PanoramaWriter::open("/dev/null", {320, 240}, {25, 1}, error);
    ASSERT_TRUE(writer) << error;
    // 200 rows where the writer was opened for 240: refused, with a message that gives width by
    // height.
    EXPECT_FALSE(writer->write(cv::Mat(200, 320, CV_8UC3, cv::Scalar::all(0))));
    EXPECT_NE(writer->error().find("320x200"), std::string::npos) << writer->error();
}

TEST(PanoramaWriter, FrameRatesAsReadersReportThemBecomeExactFractions) {
    struct Case {
        double fps;
        int numerator, denominator;
    };
    // 29.97 differs from 30000/1001 by only 0.00003 yet must stay 2997/100, so the match with the
    // 1001 fractions has to be tight.
    const std::vector<Case> cases = {
        {30000.0 / 1001, 30000, 1001},
        {24000.0 / 1001, 24000, 1001},
        {60000.0 / 1001, 60000, 1001},
        {25, 25, 1},
        {29.97, 2997, 100},
        {5, 5, 1},
    };
    for (const Case& c : cases) {
        FrameRate rate = exactFrameRate(c.fps);
        EXPECT_EQ(rate.numerator, c.numerator) << c.fps;
        EXPECT_EQ(rate.denominator, c.denominator) << c.fps;
    }
    // An unusable rate gives numerator 0, which open() is expected to refuse, as the failure test
    // checks with {0, 1}.
    EXPECT_EQ(exactFrameRate(0).numerator, 0);
    EXPECT_EQ(exactFrameRate(std::nan("")).numerator, 0);
}

}  // namespace
