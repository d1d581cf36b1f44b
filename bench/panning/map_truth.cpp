// scenecast-bench-map-truth TRUTH SCENE_VIDEO STITCHED_VIDEO OUTPUT: carries a sample scene's truth (its
// truth.json, in the sample's own panorama SCENE_VIDEO) into the panorama the stitcher made of its cameras
// (STITCHED_VIDEO), for the framing benchmark. OUTPUT is JSON:
//   {"matches": N, "frames": [{"subject": [left, top, width, height, visible] or null,
//                              "movers": [[left, top, width, height], ...]}, ...]}
// per frame of the truth: the subject's box (the part inside the scene, with the share of it inside) and,
// in a team scene, every player's and the ball's box, each the part inside the scene; a box that cannot be
// carried over (too few features near it) is left out, the subject then null.
#include <fstream>
#include <iostream>
#include <opencv2/core/persistence.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>

#include "truth_mapper.h"

namespace {

cv::Mat firstFrame(const std::string& video) {
    cv::VideoCapture capture(video);
    cv::Mat frame;
    capture.read(frame);
    return frame;
}

cv::Rect2d boxOf(const cv::FileNode& node) {
    return cv::Rect2d(static_cast<double>(node[0]), static_cast<double>(node[1]),
                      static_cast<double>(node[2]), static_cast<double>(node[3]));
}

// The part of a box inside the scene, carried into the stitched panorama.
bool carry(const TruthMapper& mapper, const cv::Rect2d& box, const cv::Rect2d& scene, cv::Rect2d& carried) {
    const cv::Rect2d seen = box & scene;
    return seen.area() > 0 && mapper.mapBox(seen, carried);
}

std::string array(const cv::Rect2d& box) {
    std::ostringstream text;
    text.precision(6);
    text << "[" << box.x << ", " << box.y << ", " << box.width << ", " << box.height;
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: scenecast-bench-map-truth TRUTH SCENE_VIDEO STITCHED_VIDEO OUTPUT" << std::endl;
        return 2;
    }
    cv::FileStorage truth(argv[1], cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
    const cv::Mat scene = firstFrame(argv[2]), stitched = firstFrame(argv[3]);
    if (!truth.isOpened() || scene.empty() || stitched.empty()) {
        std::cerr << "scenecast-bench-map-truth: cannot read " << argv[1] << ", " << argv[2] << " or "
                  << argv[3] << std::endl;
        return 1;
    }
    const TruthMapper mapper(scene, stitched);
    const cv::Rect2d bounds(-0.5, -0.5, scene.cols, scene.rows);
    std::ofstream out(argv[4]);
    out << "{\"matches\": " << mapper.matches() << ", \"frames\": [\n";
    const cv::FileNode frames = truth["truth"];
    for (int frame = 0; frame < static_cast<int>(frames.size()); ++frame) {
        const cv::FileNode entry = frames[frame];
        const cv::FileNode subject = entry["subject"];
        const cv::Rect2d whole(static_cast<double>(subject["left"]), static_cast<double>(subject["top"]),
                               static_cast<double>(subject["width"]), static_cast<double>(subject["height"]));
        cv::Rect2d carried;
        out << (frame ? ",\n" : "") << "{\"subject\": ";
        if (carry(mapper, whole, bounds, carried)) {
            out << array(carried) << ", " << (whole & bounds).area() / whole.area() << "]";
        } else {
            out << "null";
        }
        out << ", \"movers\": [";
        bool first = true;
        std::vector<cv::FileNode> movers;
        for (const cv::FileNode& player : entry["players"]) movers.push_back(player);
        if (entry["ball"].isSeq()) movers.push_back(entry["ball"]);
        for (const cv::FileNode& mover : movers) {
            if (!carry(mapper, boxOf(mover), bounds, carried)) continue;
            out << (first ? "" : ", ") << array(carried) << "]";
            first = false;
        }
        out << "]}";
    }
    out << "\n]}\n";
    out.close();
    if (!out) {
        std::cerr << "scenecast-bench-map-truth: cannot write " << argv[4] << std::endl;
        return 1;
    }
    return 0;
}
