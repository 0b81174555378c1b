#pragma once
// Handlers that do nothing: the window exactly as built, with its texts at load.
#include "platform/main_view.h"

namespace tessarin {

struct NoHandlers : MainWindowHandlers {
    void FormCreate(MainView&) override {}
    void FormShow() override {}
    void FormClose() override {}
    void OnTimer() override {}
    void OnPingButton() override {}
    void OnHistoryMenu() override {}
    void SessionEnding(SessionEndCause) override {}
};

}  // namespace tessarin
