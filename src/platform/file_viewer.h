#pragma once
// Showing a file to the user with the desktop's own viewer for its kind (a browser for an SVG
// page, say), and the user's folder for such files. The viewer runs on its own: the call
// returns once it has been started, and the file stays for it to read.
#include <string>

namespace tessarin {

class FileViewer {
public:
    virtual ~FileViewer() = default;

    // The user's folder for files of the moment, with its trailing separator; one no other user
    // can write in. Empty when there is none to be had.
    virtual std::string TemporaryFolder() = 0;
    // Starts the desktop's viewer on the file; false, with a short reason, when it cannot.
    virtual bool Open(const std::string& path, std::string& reason) = 0;
};

// A front end without a desktop (the headless program): nothing is shown.
class NoFileViewer : public FileViewer {
public:
    std::string TemporaryFolder() override { return {}; }
    bool Open(const std::string&, std::string& reason) override {
        reason = "no desktop to show it on";
        return false;
    }
    static FileViewer& Instance() {
        static NoFileViewer viewer;
        return viewer;
    }
};

}  // namespace tessarin
