#pragma once
// The real platform of this build, started before anything else (the toolkit creates its
// application object first of all) and stopped after everything else. Each platform folder
// provides its own Host.
#include <memory>

#include "platform/platform.h"

namespace tessarin {

class Host {
public:
    Host(int& argc, char** argv);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Platform& platform();

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

}  // namespace tessarin
