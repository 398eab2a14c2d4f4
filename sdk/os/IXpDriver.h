#pragma once
// A handle on one driver instance: found by device-interface class and index, or opened by its
// device path (including the drivers' fixed names such as "\\.\Kva1xx-0" and "\\.\KvaNwAp"), or a
// serial port. The hardware layers issue I/O-control requests on it, synchronously or as
// asynchronous requests (IXpAsyncIoCtl) that a thread waits for.
//
// Failed requests: a driver status word (bit 0x20000000) goes through the one status table
// (os/XpDriverStatus.h) and is handed back raw in driverStatus; the system running out of resources
// gives KVAPI_E_OUT_OF_RESOURCES, an aborted request on a handle opened for asynchronous requests
// KVAPI_E_CANCELLED, every other failure KVAPI_E_COMMUNICATION.

#include <cstdint>
#include <string>
#include <vector>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

#include "os/IXpAsyncIoCtl.h"

// Device paths, names and friendly names are kept in at most 255 characters.
inline constexpr int XP_DRIVER_PATH_SIZE = 256;

class IXpDriver : public IInterface {
public:
    // Closes what is open and opens a serial port ("COM3", "\\.\COM3" or a device file such as
    // "/dev/ttyS0") for reading and writing, exclusively: 115200 baud, 8 data bits, no parity, one
    // stop bit, no flow control, and reads that return at once with what has arrived.
    // KVAPI_E_BUF_TOO_SMALL for a name of 256 characters or more, KVAPI_E_NO_PERMISSION when it
    // cannot be opened, KVAPI_E_INTERNAL when it is not a port that can be set up.
    virtual KVAPI_RESULT OpenSerialPort(const char* name) = 0;
    // Closes what is open, takes the index-th present device interface of the object's class and
    // opens it for reading and writing (shared for both when shared, else exclusively; for
    // asynchronous requests when overlapped). With friendlyPrefix, that device's friendly name must
    // begin with it. devicePath, when given, receives the path. KVAPI_E_NOT_FOUND for no such
    // interface or a friendly name that does not match, KVAPI_E_INTERNAL without a class,
    // KVAPI_E_BUF_TOO_SMALL for a path of 256 characters or more, KVAPI_E_NO_PERMISSION when the
    // device refuses the open (another handle holds it exclusively, for one).
    virtual KVAPI_RESULT Open(int index, bool overlapped, bool shared, const char* friendlyPrefix,
                              std::string* devicePath) = 0;
    // Releases the handle (its pending requests end as aborted) and empties the path.
    virtual void Close() = 0;
    virtual KVAPI_RESULT GetDevicePath(std::string& path) = 0;
    // One request, waited for. outSize holds the capacity on entry and the count returned on success
    // (unchanged on failure); out and outSize may be null when nothing comes back. driverStatus,
    // when given, is set to 0 and receives the raw status word of a failed request.
    virtual KVAPI_RESULT IoCtl(uint32_t code, const void* in, int inSize, void* out, int* outSize,
                               uint32_t* driverStatus) = 0;
    // Submits a request: KVAPI_OK when it completed at once, KVAPI_OK_PENDING while it runs; either
    // way it is pending until a wait takes its completion. KVAPI_E_INTERNAL on a handle not opened
    // for asynchronous requests, KVAPI_E_STARTED for a request that is pending already, the mapped
    // failure when the driver refused it at once.
    virtual KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* request) = 0;
    // Signals the request's abort, which ends the wait for it; KVAPI_E_STARTED when it is not
    // pending. May be called from any thread.
    virtual KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* request) = 0;
    // Waits without limit until one of the pending requests completes or is aborted and gives its
    // position. An abort cancels the requests the calling thread issued on this handle. The request
    // found is idle again; a failed or cancelled one keeps only the bytes the driver returned in its
    // output (normally none). KVAPI_E_STARTED when a request is not pending, KVAPI_E_COMMUNICATION
    // for an empty list.
    virtual KVAPI_RESULT WaitAsyncAny(std::vector<IXpAsyncIoCtl*>& requests, int* index) = 0;
    virtual KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* request) = 0;
    // Not supported: KVAPI_E_NOT_SUPPORTED.
    virtual KVAPI_RESULT Reserved1(int, int) = 0;
    virtual KVAPI_RESULT Reserved2(int, int) = 0;
    // A new object of the same class and path, opened on that path (shared for reading and writing;
    // asynchronous when overlapped). It is returned even when its open failed (then its requests
    // fail); null only when memory is exhausted.
    virtual IXpDriver* Duplicate(bool overlapped) = 0;
    // One synchronous read of what is there; KVAPI_E_INTERNAL on failure.
    virtual KVAPI_RESULT Read(void* buffer, int size, int* bytesRead) = 0;
    // Writes every byte; a size of 0 or less writes nothing. KVAPI_E_INTERNAL on failure.
    virtual KVAPI_RESULT Write(const void* buffer, int size) = 0;
    // Closes what is open and opens a device path, shared for reading and writing.
    // KVAPI_E_BUF_TOO_SMALL for 256 characters or more, KVAPI_E_NO_PERMISSION when it cannot be opened.
    virtual KVAPI_RESULT OpenPath(const char* path, bool overlapped) = 0;
    // Copies the path into a buffer of XP_DRIVER_PATH_SIZE bytes, padded with zeros.
    virtual void CopyDevicePath(char* buffer) = 0;
};
