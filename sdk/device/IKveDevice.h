#pragma once
// The operations of a network-attached device that the device facade reaches beyond IDevice. The
// facade finds the interface by dynamic_cast from the device it holds; every other family lacks it.

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

class IKveDevice : public IInterface {
public:
    // Flashes the front display: count flashes of onTime, offTime apart.
    virtual KVAPI_RESULT FlashDisplay(int count, int onTime, int offTime) = 0;
    // Writes at most capacity bytes: a longer name is cut at capacity - 1 and NUL-terminated.
    virtual KVAPI_RESULT GetDisplayName(char* name, int capacity) = 0;
    virtual KVAPI_RESULT SetDisplayName(const char* name) = 0;
};
