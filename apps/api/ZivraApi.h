#pragma once
// The interface library Zivra_API, loaded by the GUI and by the engine. It carries the parameter set
// from the GUI to the engine and the status record back through a shared block, starts and restarts
// the engine, and reads and writes the settings file.
//
// When a process loads the library it attaches to the shared objects of the current user; setting
// ZIVRA_API_SCOPE before the load selects a separate set of objects (tests run side by side that way).
// When the objects cannot be attached (another user made one of them first, say) the library says
// why on the standard error, ZivraApi_GetAttachError gives the reason, and the exports that need them
// answer KVAPI_E_NOT_ATTACHED (ZivraApi_GetParSet 0) instead of success.

#include <ParSet.h>

#include <cstdint>
#include <string>

namespace tinyxml2
{
class XMLDocument;
}

#define ZIVRA_API_EXPORT __attribute__((visibility("default")))

// The engine's mouse-pointer record; the library stores and returns it verbatim.
struct SDL_Mouse_t
{
    uint8_t bytes[32];
};
static_assert(sizeof(SDL_Mouse_t) == 32);

extern "C" {
// Exchange of the images. Each copy is made whole while "Lock_Mutex" is held.
ZIVRA_API_EXPORT int ZivraApi_SetParSet(ParSet* set);     // restart test, then set -> shared image; 0
ZIVRA_API_EXPORT int ZivraApi_GetParSet(ParSet* set);     // shared image -> set; 1, or 0 when nothing was copied
ZIVRA_API_EXPORT int ZivraApi_SetStreamInfo(ParSet* set); // the set's status record -> shared image; 0
ZIVRA_API_EXPORT int ZivraApi_GetStreamInfo(ParSet* set); // shared image -> the set's status record; 0

// Words of the shared section.
ZIVRA_API_EXPORT int ZivraApi_SetParentHandle(int window);
ZIVRA_API_EXPORT int ZivraApi_GetParentHandle(int* window);
ZIVRA_API_EXPORT int ZivraApi_SetGuiHandle(void* first, void* second);
ZIVRA_API_EXPORT int ZivraApi_GetGuiHandle(void** first, void** second);
ZIVRA_API_EXPORT int ZivraApi_SetMousePointer(SDL_Mouse_t* record);
ZIVRA_API_EXPORT int ZivraApi_GetMousePointer(SDL_Mouse_t* record);
ZIVRA_API_EXPORT int ZivraApi_IsAnalyserRunning();
ZIVRA_API_EXPORT int ZivraApi_IsGuiWindowRunning();

// Null while the shared objects are attached; else which object could not be attached and why.
ZIVRA_API_EXPORT const char* ZivraApi_GetAttachError();

// Starts Zivra_Console: mode 0 or less hidden, 1 on the caller's terminal, 2 with standard output
// and error appended to "ZivraLog_<n>.txt" in the current directory. 0, or the error number.
ZIVRA_API_EXPORT int Start_Zivra(int mode);

// The settings file. A null set means the ParSet image of the shared block.
ZIVRA_API_EXPORT int ZivraApi_XML_Load(const wchar_t* path, void* set);
// Save answers 0 once the file holds the settings, else a KVAPI_E_ code (the reason is logged).
ZIVRA_API_EXPORT int ZivraApi_XML_Save(const wchar_t* path, int defaults, void* set);
ZIVRA_API_EXPORT tinyxml2::XMLDocument* ZivraApi_GetXML_Doc(int which, void* set);
}

namespace ZivraApi
{
// The user's settings folder (made when missing) and the settings file in it; empty on failure.
ZIVRA_API_EXPORT std::string CommonDocumentsFolder();
ZIVRA_API_EXPORT std::string SettingsFilePath();
} // namespace ZivraApi
