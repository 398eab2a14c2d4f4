// INF text as the installer may find it, staged or in the system's INF folder: the DriverVer reader
// and the OEM scan read it to its end, whatever it holds.
#include <DeviceOps.h>
#include <DriverPackage.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* f = ::fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (f == nullptr)
        return 0;
    DriverVer v;
    ScanInfDriverVer(f, &v);
    std::rewind(f);
    OemInfNamesPackage(f, "Kva64");
    std::fclose(f);
    return 0;
}
