/*
 * Turns one pan entry into a window move, settling the width first because the bounds for the
 * centre are taken for that width.
 */
#include "panning/pan_entry.h"

void startPan(ClippedFrame& window, const PanEntry& pan, cv::Size canvas, int defaultY) {
    int width = pan.width.value_or(window.getWidth());
    window.snapWidthToBounds(width, canvas.width, canvas.height);
    int x = pan.location;
    int y = pan.locationY.value_or(defaultY);
    window.snapToWithinBounds(x, y, width, canvas.width, canvas.height);
    window.moveTo(x, y, width, static_cast<double>(pan.seconds));
}
