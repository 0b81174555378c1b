#include "platform/qt/controls.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <limits>

#include "platform/main_window_layout.h"

namespace tessarin::qt {

Bevel::Bevel(QWidget* parent, Style style) : QWidget(parent), style_(style) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void Bevel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor topLeft = style_ == Style::Raised ? light : dark;
    const QColor bottomRight = style_ == Style::Raised ? dark : light;
    const int r = width() - 1;
    const int b = height() - 1;
    painter.setPen(topLeft);
    painter.drawLine(0, 0, r, 0);
    painter.drawLine(0, 0, 0, b);
    painter.setPen(bottomRight);
    painter.drawLine(0, b, r, b);
    painter.drawLine(r, 0, r, b);
}

QFont FittingFont(const QFont& base, const QString& text, int room) {
    if (QFontMetrics(base).horizontalAdvance(text) <= room) return base;
    QFont narrower = base;
    for (const NarrowerFont& form : kNarrowerFonts) {
        narrower.setPixelSize(form.pixels);
        narrower.setStretch(form.stretchPercent);
        if (QFontMetrics(narrower).horizontalAdvance(text) <= room) break;
    }
    return narrower;
}

AutoSizeLabel::AutoSizeLabel(QWidget* parent, Anchor anchor, int left, int top, int width, int height,
                             const QRect& box)
    : QLabel(parent), anchor_(anchor), left_(left), right_(left + width), box_(box), windowFont_(parent->font()) {
    setGeometry(left, top, width, height);
    setAlignment(anchor == Anchor::Right ? Qt::AlignRight | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
}

void AutoSizeLabel::SetText(const QString& text) {
    setFont(FittingFont(windowFont_, text, box_.width()));
    setText(text);
    const int width = std::clamp(sizeHint().width(), 1, box_.width());
    const int x = anchor_ == Anchor::Right ? right_ - width : left_;
    setGeometry(x, y(), width, height());
}

RateBar::RateBar(QWidget* parent, const QColor& bar) : QProgressBar(parent) {
    setTextVisible(false);
    setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                 "QProgressBar::chunk { background-color: %1; }")
                      .arg(bar.name()));
    SetMaximum(100);
    setValue(0);
}

void RateBar::SetMaximum(std::uint32_t maximum) {
    maximum_ = maximum;
    const int top = static_cast<int>(std::min<std::uint32_t>(maximum, std::numeric_limits<int>::max()));
    // A range of 0 .. 0 would make Qt show a busy animation instead of an empty bar.
    setRange(0, std::max(top, 1));
    setValue(std::min(value(), top));
}

void RateBar::SetProgress(std::int64_t progress) {
    const std::int64_t top = std::min<std::int64_t>(maximum_, std::numeric_limits<int>::max());
    setValue(static_cast<int>(std::clamp<std::int64_t>(progress, 0, top)));
}

}  // namespace tessarin::qt
