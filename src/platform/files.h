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

    // Creates the file, or empties an existing one, and writes `bytes`. A symbolic link is
    // followed only when it is the user's own (or the system's): another user's link is
    // refused, with the reason, so a link planted in a folder others can write never leads
    // the write to a file of its choosing.
    virtual bool WriteWholeFile(const std::string& path, const std::string& bytes,
                                std::string& reason) = 0;

    // Puts `bytes` in place of the file as one step: a failure at any point leaves the file as
    // it was. The new file is readable and writable by its owner only. A link is followed
    // under the rule of WriteWholeFile: the file it leads to is replaced. When the file's
    // folder cannot take a new file, an existing file is written in place instead (no longer
    // one step against a crash), and only where that leaves the old text or the new, never a
    // mixture of both: when the room for the new text cannot be had, the call fails and the
    // old text stays.
    virtual bool ReplacePrivateFile(const std::string& path, const std::string& bytes,
                                    std::string& reason) = 0;

    // Removes the temporary files an interrupted ReplacePrivateFile of `path` left behind.
    virtual void RemoveLeftoverTemporaries(const std::string& path) = 0;
};

}  // namespace tessarin
