#pragma once
#include <QWidget>

namespace tessarin::qt {

// Asks the window manager to keep the window above the others and out of the taskbar
// (_NET_WM_STATE_ABOVE and _NET_WM_STATE_SKIP_TASKBAR). Call after winId() and before the
// window is shown. Does nothing off X11.
void SetAboveAndSkipTaskbar(QWidget& window);

// Tells the window manager that the window offers moving and closing only (_MOTIF_WM_HINTS:
// no minimise, maximise or resize, no buttons for them). Call after winId() and before the
// window is shown. Does nothing off X11.
void OfferMoveAndCloseOnly(QWidget& window);

// Asks the window manager to bring the shown window to the user: onto the current desktop,
// un-minimised, raised and focused, as a pager or taskbar asks for it (a request from the
// application itself may be refused as focus stealing). False off X11, where nothing was sent.
bool PresentToTheUser(QWidget& window);

}  // namespace tessarin::qt
