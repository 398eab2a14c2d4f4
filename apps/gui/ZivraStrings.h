#pragma once
// The program's string table and its resource ids.

#include <map>
#include <string>

enum ZivraStringId
{
    IDS_DRIVER_KVA = 134,
    IDS_DRIVER_KVU = 135,
    IDS_NO_INPUT_SIGNAL = 197,
    IDS_NO_CAPTURE_TITLE = 199,
    IDS_NO_CAPTURE_TEXT = 200,
    IDS_SOURCE_PANE = 201,
    IDS_CPU_LOAD = 395,
    IDS_INPUT_SOURCE_SELECTION = 597,
    IDS_FPS = 37807,
    IDS_DROPPED_FRAMES = 37808,
    IDS_STREAM_OUT = 38030,
    IDS_APP_TITLE = 57344,
};

// Ids of the status bar and its elements.
enum ZivraStatusId
{
    ID_STATUSBAR = 59393,
    ID_STATUS_SOURCE = 201,
    ID_STATUS_CPU = 395,
    ID_STATUS_FPS = 37807,
    ID_STATUS_DROPPED = 37808,
    ID_RESET_COUNTER = 319,
};

enum ZivraCommandId
{
    ID_APP_ABOUT = 57664,
    ID_QUAD_LINK_4K = 615,
};

const std::map<int, std::string>& ZivraStrings();

// printf-style formatting of a table string with the given values.
std::string FormatText(const std::string& format, ...);
