#pragma once
// Whole-file reading and writing. Paths and contents are bytes. Every call answers whether it
// worked and, when it did not, a short reason in `reason` ("No such file or directory").
#include <string>

namespace tessarin {

class Files {
public:
    virtual ~Files() = default;

    virtual bool FileExists(const std::string& path) = 0;

    // Whether this process may create files in the folder.
    virtual bool IsWritableFolder(const std::string& folder) = 0;
    // The user's own folder for this program's settings, created when missing, with its
    // trailing separator; empty when there is none to be had.
    virtual std::string UserConfigFolder() = 0;

    virtual bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason) = 0;

    // Creates the file, or empties an existing one, and writes `bytes`.
    virtual bool WriteWholeFile(const std::string& path, const std::string& bytes,
                                std::string& reason) = 0;

    // Puts `bytes` in place of the file as one step: a failure at any point leaves the file as
    // it was. The new file is readable and writable by its owner only. A link is followed: the
    // file it leads to is replaced. When the file's folder cannot take a new file, an existing
    // file is written in place instead (no longer one step).
    virtual bool ReplacePrivateFile(const std::string& path, const std::string& bytes,
                                    std::string& reason) = 0;

    // Removes the temporary files an interrupted ReplacePrivateFile of `path` left behind.
    virtual void RemoveLeftoverTemporaries(const std::string& path) = 0;
};

}  // namespace tessarin
