#include "platform/qt/x11_window_state.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tessarin::qt {

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return x11->connection();
}

xcb_window_t RootOf(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen != nullptr ? screen->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// A request to the window manager about `window`, as the EWMH has clients send it: to the
// root window, for the manager's substructure redirect.
void SendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         std::uint32_t first, std::uint32_t second) {
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// The root's _NET_CURRENT_DESKTOP; false when the window manager keeps no desktops.
bool CurrentDesktop(xcb_connection_t* connection, xcb_window_t root, std::uint32_t& desktop) {
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, root, Atom(connection, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (reply == nullptr) return false;
    const bool found = reply->format == 32 && xcb_get_property_value_length(reply) == 4;
    if (found) desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return found;
}

// The Motif hints' fields and bits, as window managers read them.
constexpr std::uint32_t kMotifFunctions = 1u << 0;
constexpr std::uint32_t kMotifDecorations = 1u << 1;
constexpr std::uint32_t kMotifFunctionMove = 1u << 2;
constexpr std::uint32_t kMotifFunctionClose = 1u << 5;
constexpr std::uint32_t kMotifDecorBorder = 1u << 1;
constexpr std::uint32_t kMotifDecorTitle = 1u << 3;
constexpr std::uint32_t kMotifDecorMenu = 1u << 4;
// EWMH: the request comes from a pager, on the user's behalf.
constexpr std::uint32_t kSourcePager = 2;

}  // namespace

void SetAboveAndSkipTaskbar(QWidget& window) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) return;
    const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
    const xcb_atom_t states[2] = {Atom(connection, "_NET_WM_STATE_ABOVE"),
                                  Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        state, XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(connection);
}

void OfferMoveAndCloseOnly(QWidget& window) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) return;
    // Qt's own hints for these flags also offer resizing and draw a resize handle.
    const std::uint32_t hints[5] = {kMotifFunctions | kMotifDecorations, kMotifFunctionMove | kMotifFunctionClose,
                                    kMotifDecorBorder | kMotifDecorTitle | kMotifDecorMenu, 0, 0};
    const xcb_atom_t motif = Atom(connection, "_MOTIF_WM_HINTS");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), motif,
                        motif, 32, 5, hints);
    xcb_flush(connection);
}

bool PresentToTheUser(QWidget& window) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) return false;
    const xcb_window_t root = RootOf(connection);
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Moved here first: activated where it is, the window manager would take the user to the
    // desktop the window was left on.
    std::uint32_t desktop = 0;
    if (CurrentDesktop(connection, root, desktop)) {
        SendToWindowManager(connection, root, id, Atom(connection, "_NET_WM_DESKTOP"), desktop, kSourcePager);
    }
    SendToWindowManager(connection, root, id, Atom(connection, "_NET_ACTIVE_WINDOW"), kSourcePager,
                        XCB_CURRENT_TIME);
    xcb_flush(connection);
    return true;
}

}  // namespace tessarin::qt
