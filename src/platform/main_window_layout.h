#pragma once
// The main window's layout: where each control sits and in which colour it writes, in client
// pixels at 96 dots per inch. The one table the Qt and the Win32 window both build from; each
// toolkit chooses only the order it creates the controls in and how it draws them.
#include "platform/main_view.h"

namespace tessarin {

struct ControlPlace {
    int x;
    int y;
    int width;
    int height;
};

inline constexpr int kMainClientWidth = 170;
inline constexpr int kMainClientHeight = 184;
// A label is one line high; its width follows its text.
inline constexpr int kLabelHeight = 13;

enum class Ink { Plain, Blue, Red };
struct Rgb {
    int red;
    int green;
    int blue;
};
inline constexpr Rgb kBlueInk{0, 0, 255};
inline constexpr Rgb kRedInk{255, 0, 0};

enum class BevelStyle { Raised, Lowered };
struct BevelPlace {
    BevelStyle style;
    WindowBlock block;
    ControlPlace place;
};
// The frames of the window's blocks, in the order they are drawn.
inline constexpr BevelPlace kBevelPlaces[] = {
    {BevelStyle::Raised, WindowBlock::InternetAddress, {0, 0, 169, 57}},
    {BevelStyle::Lowered, WindowBlock::InternetAddress, {3, 3, 163, 51}},
    {BevelStyle::Raised, WindowBlock::InternetAddress, {8, 8, 153, 41}},
    {BevelStyle::Raised, WindowBlock::Traffic, {0, 60, 169, 57}},
    {BevelStyle::Lowered, WindowBlock::Traffic, {3, 64, 163, 49}},
    {BevelStyle::Raised, WindowBlock::Traffic, {6, 78, 157, 32}},
    {BevelStyle::Lowered, WindowBlock::Rates, {0, 116, 169, 33}},
    {BevelStyle::Raised, WindowBlock::Rates, {2, 119, 165, 27}},
};

// A label at load: a right-justified one keeps its right edge (x + width) as its text grows,
// the others their left edge.
struct LabelPlace {
    Caption caption;
    bool rightJustified;
    Ink ink;
    int x;
    int y;
    int width;
};
inline constexpr LabelPlace kLabelPlaces[] = {
    {Caption::InternetAddress, false, Ink::Plain, 14, 14, 52},
    {Caption::InternetSince, false, Ink::Plain, 14, 29, 142},
    {Caption::TrafficSince, false, Ink::Plain, 7, 65, 139},
    {Caption::RateIn, true, Ink::Blue, 131, 119, 34},
    {Caption::RateOut, true, Ink::Red, 131, 132, 34},
    {Caption::BytesOut, true, Ink::Red, 126, 92, 35},
    {Caption::BytesIn, true, Ink::Blue, 126, 79, 35},
};
constexpr const LabelPlace& LabelPlaceOf(Caption caption) {
    for (const LabelPlace& place : kLabelPlaces) {
        if (place.caption == caption) return place;
    }
    return kLabelPlaces[0];  // every caption has its row
}

// The room a label's text may take: inside the frame that holds it, from the label's fixed
// edge to two pixels short of the frame's far side, clear of the row caption or the bar beside
// it. A text wider than its box in the window font is drawn in a narrower form (below), never
// across a frame.
constexpr ControlPlace CaptionBoxOf(Caption caption) {
    switch (caption) {
        case Caption::InternetAddress: return {14, 14, 144, kLabelHeight};  // inside Bevel3
        case Caption::InternetSince: return {14, 29, 144, kLabelHeight};
        case Caption::TrafficSince: return {7, 65, 156, kLabelHeight};  // inside Bevel5
        case Caption::BytesIn: return {23, 79, 138, kLabelHeight};      // after "in:"
        case Caption::BytesOut: return {30, 92, 131, kLabelHeight};     // after "out:"
        case Caption::RateIn: return {112, 119, 53, kLabelHeight};      // after the bar
        case Caption::RateOut: return {112, 132, 53, kLabelHeight};
    }
    return {0, 0, kMainClientWidth, kLabelHeight};
}

// The window font's size, and the narrower forms a caption (or the status line) takes in turn
// when its text is wider than its box: the same face drawn narrower first, then smaller. Pixel
// sizes are at 96 dots per inch; the toolkits scale them with the rest of the layout.
inline constexpr int kWindowFontPixels = 11;
struct NarrowerFont {
    int pixels;
    int stretchPercent;  // the width of each glyph against the face's own
};
inline constexpr NarrowerFont kNarrowerFonts[] = {{11, 90}, {11, 80}, {10, 80}, {9, 80}, {8, 80}};

// The static captions of the incoming and the outgoing byte row.
inline constexpr ControlPlace kInRowCaptionPlace{8, 79, 15, 17};
inline constexpr ControlPlace kOutRowCaptionPlace{8, 92, 22, 17};

// The rate bars: the incoming one blue, the outgoing one red.
inline constexpr ControlPlace kGaugeInPlace{5, 121, 107, 9};
inline constexpr ControlPlace kGaugeOutPlace{5, 135, 107, 9};
constexpr const ControlPlace& GaugePlaceOf(Gauge gauge) {
    return gauge == Gauge::In ? kGaugeInPlace : kGaugeOutPlace;
}
constexpr Ink GaugeInkOf(Gauge gauge) {
    return gauge == Gauge::In ? Ink::Blue : Ink::Red;
}

inline constexpr ControlPlace kPingButtonPlace{3, 151, 163, 15};
// Placed as the table says, not docked by the control itself.
inline constexpr ControlPlace kStatusBarPlace{0, 165, 170, 19};

}  // namespace tessarin
