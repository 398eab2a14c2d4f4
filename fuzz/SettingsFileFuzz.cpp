// The settings file as it may be found on disk: parsed, taken into a parameter set and written back
// into a tree, whatever it holds.
#include <SettingsFile.h>

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto set = std::make_unique<ParSet>();
    tinyxml2::XMLDocument doc;
    if (doc.Parse(reinterpret_cast<const char*>(data), size) != tinyxml2::XML_SUCCESS)
        return 0;
    if (const tinyxml2::XMLElement* root = doc.FirstChildElement("Zivra_Config"))
        SettingsFile::Apply(*root, *set);
    set->settings_path[0] = '\0'; // build the tree, write nothing
    SettingsFile::Save(std::nullopt, false, *set);
    return 0;
}
