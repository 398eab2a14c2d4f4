#pragma once
// Requests to the maker's network-adapter driver ("\\.\KvaNwAp"), whose adapters are the IP ports of
// the PCIe cards. The network-adapter object of the OS layer carries them once it exists.

#include <kvapi/KvapiResult.h>

inline constexpr const char* kNwApDevicePath = "\\\\.\\KvaNwAp";
inline constexpr unsigned kNwApCodeVersion = 0xB02C7074u;  // function 3101, buffered

// The driver's version: KVAPI_E_NO_DEVICE when the driver cannot be opened, KVAPI_E_NOT_SUPPORTED
// when it does not answer the request, KVAPI_E_INVALID_ARG for a null output. The outputs are written
// only on success.
KVAPI_RESULT GetNwApDriverVersion(int* major, int* minor, int* bugfix, int* build);
