#pragma once
// The small controls of the main window that Qt has no exact counterpart for.
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <cstdint>

namespace tessarin::qt {

// A framed rectangle drawn over its siblings' background only: the inside stays transparent,
// and it takes no mouse input, so labels beneath it stay visible.
class Bevel : public QWidget {
public:
    enum class Style { Raised, Lowered };
    Bevel(QWidget* parent, Style style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
};

// `base` itself when `text` fits `room` pixels in it; else the first of the narrower forms the
// layout lists in which it does (the last one when none does).
QFont FittingFont(const QFont& base, const QString& text, int room);

// A label that sizes itself to its text. A right-justified one keeps its right edge and grows
// to the left; the others keep their left edge. It never leaves its box: a text wider than the
// box in the window's font is drawn in a narrower form of it.
class AutoSizeLabel : public QLabel {
public:
    enum class Anchor { Left, Right };
    AutoSizeLabel(QWidget* parent, Anchor anchor, int left, int top, int width, int height, const QRect& box);
    void SetText(const QString& text);
    const QRect& Box() const { return box_; }

private:
    Anchor anchor_;
    int left_;
    int right_;
    QRect box_;
    QFont windowFont_;
};

// A bar gauge: no border, no text, minimum 0; its progress stays within 0 .. maximum, and a
// maximum of 0 shows an empty bar.
class RateBar : public QProgressBar {
public:
    RateBar(QWidget* parent, const QColor& bar);
    void SetMaximum(std::uint32_t maximum);
    void SetProgress(std::int64_t progress);
    std::uint32_t Maximum() const { return maximum_; }

private:
    std::uint32_t maximum_ = 100;
};

}  // namespace tessarin::qt
