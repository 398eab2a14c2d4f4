#pragma once
// libxml2 as an independent reader of the compact XML forms: a written document is described as
// libxml2 sees it, so that tests compare names, attribute order and values with the forms' tables.

#include <string>

std::string NarrowAscii(const std::u16string& s);  // characters above 0x7F become '?'
std::u16string WidenAscii(const std::string& s);

// "name(a=1,b=2){child(...),child(...)}": elements, attributes in document order with their values,
// and nesting, as libxml2 parsed the text. Empty when libxml2 refuses it. The run form takes a run of
// top-level elements and describes them comma-separated.
std::string ParsedByLibxml(const std::u16string& text);
std::string RunParsedByLibxml(const std::u16string& text);
