#include "stitching/run/encoder_picture.h"

#include <stdexcept>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// One conversion context per thread: a context must not be used by two threads at once, and building one
// for every frame would cost more than the conversion. It is rebuilt only when the size changes.
class ThreadConverter {
  public:
    ~ThreadConverter() { sws_freeContext(context); }

    SwsContext* forSize(cv::Size size) {
        // libswscale hands back the same context while the sizes match, and otherwise frees it and
        // makes another, so the old pointer must be overwritten.
        context =
            sws_getCachedContext(context, size.width, size.height, AV_PIX_FMT_BGR24, size.width, size.height,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (context == nullptr) throw std::runtime_error("no colour conversion to the encoder's format");
        return context;
    }

  private:
    SwsContext* context = nullptr;
};

}  // namespace

// Clearing the lowest bit turns 3221x952 into 3220x952.
cv::Size encodedSize(cv::Size size) { return {size.width & ~1, size.height & ~1}; }

EncoderPicture EncoderPicture::fromBgr(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
    const cv::Size size = encodedSize(bgr.size());
    CV_Assert(size.width > 0 && size.height > 0);
    thread_local ThreadConverter converter;

    EncoderPicture picture;
    picture.planes.create(size.height * 3 / 2, size.width, CV_8UC1);
    uint8_t* luma = picture.planes.data;
    // At 3220x952 luma takes 3065440 bytes and each chroma plane 766360, which together fill the
    // 1428 rows exactly.
    uint8_t* blue = luma + size.area();
    uint8_t* red = blue + size.area() / 4;
    uint8_t* const destination[] = {luma, blue, red};
    const int destinationStrides[] = {size.width, size.width / 2, size.width / 2};
    const uint8_t* const source[] = {bgr.data};
    // The source keeps its own stride, so a dropped last column and any row padding are stepped
    // over.
    const int sourceStrides[] = {static_cast<int>(bgr.step[0])};
    sws_scale(converter.forSize(size), source, sourceStrides, 0, size.height, destination,
              destinationStrides);
    return picture;
}
