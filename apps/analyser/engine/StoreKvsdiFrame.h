#pragma once
// Stores the frame of an analysis buffer as a KVSDI recording or a headerless raw file. The file is
// written beside the target and renamed into place, so a failed store leaves an existing file as it
// was; the answer carries the reason for the engine's message.

#include <string>

struct AnalysisBuffer;

struct StoreResult
{
    int code = 0;         // 0 stored; -1 not stored
    std::string path;     // the file written (or meant to be)
    std::string message;  // "Successfully stored", or why it failed
};

StoreResult StoreKvsdiFrame(const AnalysisBuffer& buffer);

// The target path for a store: the KVSDI extension appended unless the path has one; for the raw
// format ".raw" appended unless the path already ends in it.
std::string StorePathFor(const std::string& path, int store_format);
