#pragma once
// The program's exception: carries the text shown to the user.

#include <stdexcept>
#include <string>

class KvExc : public std::runtime_error
{
public:
    explicit KvExc(const std::string& text) : std::runtime_error(text) {}
    const char* Text() const { return what(); }
};
