#pragma once
// A thread running one start function. The owner tells the function to stop (stop flag or event)
// before it waits for the end or deletes the object: deleting joins the thread.

#include <cstdint>
#include <vector>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

using XpThreadFunc = void (*)(void* context);

// Priority levels of SetPriorityLevel.
enum XpThreadPriorityLevel : int {
    XP_THREAD_PRIO_LOWEST = 0,
    XP_THREAD_PRIO_BELOW_NORMAL = 1,
    XP_THREAD_PRIO_NORMAL = 2,
    XP_THREAD_PRIO_ABOVE_NORMAL = 3,
    XP_THREAD_PRIO_HIGHEST = 4,
    XP_THREAD_PRIO_TIME_CRITICAL = 5,
};

// Thread priorities of SetPriority, in the numbering the SDK's callers use.
inline constexpr int XP_THREAD_PRIORITY_IDLE = -15;
inline constexpr int XP_THREAD_PRIORITY_LOWEST = -2;
inline constexpr int XP_THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int XP_THREAD_PRIORITY_NORMAL = 0;
inline constexpr int XP_THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int XP_THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int XP_THREAD_PRIORITY_TIME_CRITICAL = 15;

class IXpThread : public IInterface {
public:
    // Runs function(context) once on a new thread. KVAPI_E_INVALID_ARG for a null function,
    // KVAPI_E_IN_USE when this object made a thread already (also after it ended), KVAPI_E_INTERNAL
    // when the thread cannot be made.
    virtual KVAPI_RESULT Start(XpThreadFunc function, void* context) = 0;
    // Processor numbers 0 to 31, else KVAPI_E_INVALID_ARG and nothing changes. The mask is kept and
    // applied where the system allows (also to a thread started later); KVAPI_OK either way.
    virtual KVAPI_RESULT SetAffinity(const std::vector<int>& cpus) = 0;
    // KVAPI_E_NOT_INITIALIZED without a thread. The system may shorten the name it shows; the object
    // keeps the full name.
    virtual KVAPI_RESULT SetName(const char* name) = 0;
    // The policy is ignored; priority is one of the XP_THREAD_PRIORITY_ values (any other value is
    // refused with KVAPI_E_INTERNAL). A priority the system does not let us raise is kept and not an error.
    virtual KVAPI_RESULT SetPriority(int policy, int priority) = 0;
    // Level 0 (lowest) to 5 (time-critical), else KVAPI_E_INVALID_ARG; the system's answer is ignored.
    virtual KVAPI_RESULT SetPriorityLevel(int level) = 0;
    // Waits without limit for the function to return (at once when it has been waited for already).
    // KVAPI_E_NOT_INITIALIZED without a thread; KVAPI_E_INTERNAL when called on the thread itself.
    virtual KVAPI_RESULT WaitForEnd() = 0;
    // WaitForEnd, then releases the thread. The destructor does the same.
    virtual void Close() = 0;
    // As WaitForEnd, but gives KVAPI_E_TIMEOUT (the thread still running) after the given time.
    virtual KVAPI_RESULT WaitForEndTimeout(uint32_t milliseconds) = 0;
};
