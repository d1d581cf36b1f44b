#include "WindowTrack.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {
// Normalised correlation below this is no evidence of the place.
const double kTrustedScore = 0.5;
// Grey levels of standard deviation below which a crop has no detail to place it by.
const double kLeastDetail = 2.0;

cv::Mat reducedGrey(const cv::Mat& frame) {
    cv::Mat grey;
    if (frame.channels() == 3) {
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    } else {
        grey = frame;
    }
    cv::Mat reduced;
    cv::resize(grey, reduced, cv::Size(), 1.0 / kMatchReduction, 1.0 / kMatchReduction, cv::INTER_AREA);
    return reduced;
}
}  // namespace

WindowPlace locateWindow(const cv::Mat& panorama, const cv::Mat& panned) {
    WindowPlace place;
    if (panned.cols > panorama.cols || panned.rows > panorama.rows || panned.empty()) return place;
    const cv::Mat image = reducedGrey(panorama);
    const cv::Mat crop = reducedGrey(panned);
    if (crop.cols > image.cols || crop.rows > image.rows) return place;
    // A crop without detail matches everywhere equally well, and correlation says nothing about where.
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(crop, mean, deviation);
    if (deviation[0] < kLeastDetail) return place;
    cv::Mat scores;
    cv::matchTemplate(image, crop, scores, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    place.found = best >= kTrustedScore;
    place.window = cv::Rect(at * kMatchReduction, panned.size());
    return place;
}

std::vector<WindowPlace> locateWindows(const std::string& panoramaVideo, const std::string& pannedVideo) {
    std::vector<WindowPlace> places;
    cv::VideoCapture panoramas(panoramaVideo);
    cv::VideoCapture panned(pannedVideo);
    if (!panoramas.isOpened() || !panned.isOpened()) return places;
    cv::Mat panorama;
    cv::Mat view;
    while (panoramas.read(panorama) && panned.read(view)) places.push_back(locateWindow(panorama, view));
    return places;
}
