/*
 * Walks an image row by row and thresholds each pixel's weighted grey; a null image gives 0.
 */
#include "tests/gui/ink.h"

namespace korvalith::test {

int DarkPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 0x80) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace korvalith::test
