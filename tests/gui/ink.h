#pragma once

#include <QImage>

namespace korvalith::test {

// The ink of a caption on a screenshot: the pixels darker than mid-grey. The
// classic edge shadow (0x80) and the silver face do not count; black text
// and its dark anti-aliased edges do.
int DarkPixels(const QImage& image);

}  // namespace korvalith::test
