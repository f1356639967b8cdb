// Writes a stream into one log file per local hour, each line opened by a time stamp.
#pragma once

#include "core/OwnedStreamBuf.h"

#include <ctime>
#include <fstream>
#include <memory>
#include <string>

class LogFileStreamBuf : public OwnedStreamBuf {
public:
    explicit LogFileStreamBuf(std::string const& directory);

    // Closes the current file and opens (emptied) the one named for the local hour.
    void NewFile();

protected:
    int sync() override;

private:
    void Open(std::tm const& local);
    void Write(char const* text, std::streamsize length);

    std::unique_ptr<std::filebuf> file_;
    std::string directory_;
    int hour_ = -1;
    bool lineOpen_ = false;
};
