#pragma once
// The operations of a USB device that the device facade reaches beyond IDevice. The facade finds the
// interface by dynamic_cast from the device it holds; every other family lacks it.

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

class IKvuDevice : public IInterface {
public:
    // The device-information word the USB driver reports beside the identity.
    virtual KVAPI_RESULT GetUsbInfoWord(int& value) = 0;
    // port 1-based, or -1 for the device.
    virtual KVAPI_RESULT GetUsbPortStatus(int port, int& status) = 0;
};
