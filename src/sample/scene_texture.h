#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "pitch.h"
#include "scene_raster.h"
#include "scene_shapes.h"

namespace sample {

// The static background of a sample scene: a sky-to-ground gradient, multi-octave lattice noise, clouds,
// birds, a jagged hill ridge, a skyline of buildings with irregular windows, trees, poles with wires, fields,
// a road and scattered stones: corners and blobs at many scales for feature finders, nothing periodic.
// Everything is defined in panorama coordinates and extends well beyond the panorama, so rasters of any
// region and scale (the panorama itself, the denser canvas the camera views are taken from) show the same
// scene.
// With a pitch the ground is the pitch and the grass around it instead of the fields, the road and the
// stones, under the same sky, hills, distant town and trees.
class SceneTexture {
  public:
    SceneTexture(cv::Size panoramaSize, unsigned seed, const Pitch* pitch = nullptr);

    cv::Mat render(const SceneRaster& raster) const;  // CV_8UC3

  private:
    struct NoiseLayer {
        double spacing;  // lattice spacing in panorama pixels
        float amplitude;
        cv::Vec3f tint;
        cv::Point2d origin;
        std::uint32_t key;
    };

    void addNoiseLayers(cv::RNG& rng, unsigned seed);
    void addClouds(cv::RNG& rng);
    void addRidge(cv::RNG& rng);
    void addBirds(cv::RNG& rng);
    void addSkyline(cv::RNG& rng, double baseline, double heightScale, double haze);
    void addBuilding(cv::RNG& rng, const cv::Rect2d& body, double haze);
    void addTrees(cv::RNG& rng);
    void addPolesAndWires(cv::RNG& rng);
    void addGround(cv::RNG& rng);

    cv::Mat gradient(const SceneRaster& raster) const;  // CV_32FC3
    void addNoise(cv::Mat& image, const SceneRaster& raster, const std::vector<NoiseLayer>& layers) const;

    cv::Size panoramaSize_;
    double horizon_;  // panorama row of the horizon
    double extentLeft_, extentRight_, extentBottom_;
    cv::Vec3f skyTop_, skyHorizon_, groundHorizon_, groundBottom_;
    std::vector<NoiseLayer> coarseNoise_;  // under the structures
    std::vector<NoiseLayer> fineNoise_;    // over everything: grain and fine detail
    std::vector<SceneShape> shapes_;       // in drawing order
};

}  // namespace sample
