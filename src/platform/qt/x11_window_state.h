#pragma once
#include <QWidget>

namespace tessarin::qt {

// Asks the window manager to keep the window above the others and out of the taskbar
// (_NET_WM_STATE_ABOVE and _NET_WM_STATE_SKIP_TASKBAR). Call after winId() and before the
// window is shown. Does nothing off X11.
void SetAboveAndSkipTaskbar(QWidget& window);

}  // namespace tessarin::qt
