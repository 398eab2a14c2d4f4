#pragma once
// The interface library's exports as the program uses them. The program binds the library it links
// (LinkedZivraApi); headless tests give a stand-in that records what crosses.

#include <ParSet.h>

#include <string>

namespace tinyxml2
{
class XMLDocument;
}

class IZivraApi
{
public:
    virtual ~IZivraApi() = default;
    virtual int SetParSet(ParSet* set) = 0;
    virtual int GetStreamInfo(ParSet* set) = 0;
    virtual int SetParentHandle(int window) = 0;
    virtual int StartEngine(int mode) = 0;
    virtual int XmlLoad(const wchar_t* path, ParSet* set) = 0;
    virtual int XmlSave(const wchar_t* path, int defaults, ParSet* set) = 0;
    virtual tinyxml2::XMLDocument* GetXmlDoc(int which, ParSet* set) = 0;
    // Null while the shared objects are attached, else why they are not.
    virtual const char* AttachError() = 0;
    virtual std::string SettingsFilePath() = 0;
};

// The exports of the linked libZivra_API.so.
IZivraApi& LinkedZivraApi();
