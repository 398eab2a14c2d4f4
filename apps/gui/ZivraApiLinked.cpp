/*
 * Binds the program's interface to the linked library: each method hands its arguments to one
 * library function and returns the result as it is. The class keeps no state of its own.
 */
#include "ZivraApiLink.h"

#include <ZivraApi.h>

namespace
{
class LinkedApi final : public IZivraApi
{
public:
    int SetParSet(ParSet* set) override { return ZivraApi_SetParSet(set); }
    int GetStreamInfo(ParSet* set) override { return ZivraApi_GetStreamInfo(set); }
    int SetParentHandle(int window) override { return ZivraApi_SetParentHandle(window); }
    int StartEngine(int mode) override { return Start_Zivra(mode); }
    int XmlLoad(const wchar_t* path, ParSet* set) override { return ZivraApi_XML_Load(path, set); }
    int XmlSave(const wchar_t* path, int defaults, ParSet* set) override { return ZivraApi_XML_Save(path, defaults, set); }
    tinyxml2::XMLDocument* GetXmlDoc(int which, ParSet* set) override { return ZivraApi_GetXML_Doc(which, set); }
    const char* AttachError() override { return ZivraApi_GetAttachError(); }
    std::string SettingsFilePath() override { return ZivraApi::SettingsFilePath(); }
};
} // namespace

IZivraApi& LinkedZivraApi()
{
    // Built on the first call and shared by later ones, so the returned reference stays good until
    // the program ends.
    static LinkedApi api;
    return api;
}
