#include "unit/firmware_image.h"

namespace korvalith {

FirmwareImage& TheFirmwareImage() {
    static FirmwareImage image{};
    return image;
}

}  // namespace korvalith
