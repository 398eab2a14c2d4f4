#pragma once
// The names of the input's video standard in the title, by video-standard code.

#include <string_view>

// Codes 48 to 87; any other code gives "No valid Input detected". The texts keep their double
// blanks, trailing blanks and line feeds: they are shown as they stand.
std::string_view VideoStandardTitleName(int code);
