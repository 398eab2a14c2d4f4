#pragma once
// The settings file "Zivra.xml" (root element Zivra_Config): which values of a ParSet it keeps and
// how they are transformed on the way. Reading looks values up by element path and attribute name;
// writing builds a fresh tree every time.

#include <ParSet.h>

#include <optional>
#include <string>

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
}

class SettingsFile
{
public:
    // Reads path into set. Returns tinyxml2's error code (0 success, 3 file not found, 2 for a file
    // that is not a regular file, which is refused without waiting on it); a file without the root
    // element gives 0 and changes nothing.
    // set.settings_path takes the path only when the file was read, or when it is missing (so the
    // defaults are written there); a file that could not be read leaves settings_path empty, so a
    // later save without a path cannot overwrite it.
    static int Load(const std::string& path, ParSet& set);

    // Takes the values of a parsed settings tree (its root element) into set.
    static void Apply(const tinyxml2::XMLElement& root, ParSet& set);

    // Writes set to path, or to set.settings_path when path is empty (nothing is written when that
    // is empty too). With defaults the fixed default pane layout is written and taken into the set.
    // KVAPI_OK once the file holds the settings; a save that cannot be done is logged and answers
    // KVAPI_E_NO_PERMISSION or KVAPI_E_INTERNAL. A file that is not a regular file is never written.
    static int Save(const std::optional<std::string>& path, bool defaults, ParSet& set);

    // The set's load or save document, made on first use.
    static tinyxml2::XMLDocument& Document(ParSet& set, bool load);
};
