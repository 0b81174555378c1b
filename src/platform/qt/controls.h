#pragma once
// The small controls of the main window that Qt has no exact counterpart for.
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

// A label that sizes itself to its text. A right-justified one keeps its right edge and grows
// to the left; the others keep their left edge.
class AutoSizeLabel : public QLabel {
public:
    enum class Anchor { Left, Right };
    AutoSizeLabel(QWidget* parent, Anchor anchor, int left, int top, int width, int height);
    void SetText(const QString& text);

private:
    Anchor anchor_;
    int left_;
    int right_;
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
