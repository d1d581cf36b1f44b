#pragma once

#include <opencv2/features2d.hpp>

// SURF detector and descriptor (fast Hessian detector, Haar-wavelet descriptor), usable wherever OpenCV
// expects a cv::Feature2D, in particular cv::detail::computeImageFeatures and the best-of-two matcher.
//
// Input: 8-bit images with 1, 3 (BGR) or 4 (BGRA) channels, as Mat or UMat; an optional CV_8UC1 mask of the
// image size. Other types throw cv::Exception. Output: keypoints sorted by response, and one CV_32F row of
// unit L2 length per keypoint (compare with NORM_L2). The result does not depend on the thread count.
// Keypoint fields: size = box filter side (s = 1.2 * size / 9), angle in degrees in [0, 360) with y
// pointing down, response = Hessian determinant, octave = octave index, class_id = sign of the Laplacian.
class Surf : public cv::Feature2D {
  public:
    // hessianThreshold is in the units of the classic implementation (raw 0..255 intensities, each box
    // rectangle normalised by its own area), so 300 keeps the meaning the stitching settings expect.
    // extended: 128-value descriptor (default, as the stitching finder uses) instead of 64.
    // upright: skip orientation assignment (all angles 0); faster, tolerates only small rotations.
    // descriptorOctaves and descriptorLayers are accepted and stored for parity with the stitching finder's
    // parameters; they do not change the result, since describing keypoints builds no scale space.
    // Throws cv::Exception when nOctaves or nOctaveLayers is below 1.
    static cv::Ptr<Surf> create(double hessianThreshold = 300, int nOctaves = 3, int nOctaveLayers = 4,
                                bool extended = true, bool upright = false, int descriptorOctaves = 3,
                                int descriptorLayers = 4);

    virtual double getHessianThreshold() const = 0;
    virtual int getOctaves() const = 0;
    virtual int getOctaveLayers() const = 0;
    virtual bool getExtended() const = 0;
    virtual bool getUpright() const = 0;
    virtual int getDescriptorOctaves() const = 0;
    virtual int getDescriptorLayers() const = 0;
};
