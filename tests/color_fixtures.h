// What the colour tests expect: colours written as 8-bit channels, and the
// colour each kind of node has when nothing was set up.
#pragma once

#include "color/color.h"
#include "core/node.h"

inline RGBcolor rgb(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f};
}

struct KindColor {
    NodeKind kind;
    RGBcolor color;
};

inline const KindColor default_kind_colors[] = {
    {NodeKind::directory, rgb(0xA0, 0xA0, 0xA0)},
    {NodeKind::regularfile, rgb(0xFF, 0xFF, 0xA0)},
    {NodeKind::symlink, rgb(0xFF, 0xFF, 0xFF)},
    {NodeKind::pipe, rgb(0x00, 0xFF, 0x00)},
    {NodeKind::socket, rgb(0xFF, 0x80, 0x00)},
    {NodeKind::chardevice, rgb(0x00, 0xFF, 0xFF)},
    {NodeKind::blockdevice, rgb(0x4C, 0xA0, 0xFF)},
    {NodeKind::unknown, rgb(0xFF, 0x00, 0x00)},
};
