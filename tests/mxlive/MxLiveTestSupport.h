#pragma once
// An application of the Matrix process on the simulated card: a KvDevice attached by serial, a
// KvMxPort on one input, one row and one callback. The test steps the card's clock and keeps it at
// most the engine's end-to-end delay ahead of the last callback, so a slow run (sanitizers, a busy
// machine) paces the card instead of the engine falling behind.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <kvapi/KvDevice.h>
#include <kvapi/KvMxData.h>
#include <kvapi/KvMxPort.h>
#include <kvapi/KvMxProcess.h>
#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvVidStd.h>

#include "MxLiveRows.h"
#include "TestScale.h"
#include "hw/SimKvaFixture.h"
#include "hw/SimKvaFrames.h"

inline constexpr bool kLiveSanitized = kTestSanitized;

class KvMxFrame;
namespace Hlm1_0 {
class MxPreProcess;
}
class SimKvaFrames;

// What one callback saw of row 0.
struct LiveFrame
{
    int64_t m_Frame = -1;
    int m_Phase = 0;
    int m_Skipped = 0;
    int m_Status = -1;
    bool m_Video = false, m_Audio = false, m_Anc = false, m_Raw = false;
    int64_t m_CardFrame = -1;   // the burn-in, -1 when the row carries no picture to read it from
    int64_t m_IntTime = 0;      // the interrupt time the frame carries
    int m_ContentErrors = 0;    // counted by the row's content check
};

class LiveEngine
{
public:
    // A stepped card of the default setup whose inputs carry `vidStd`, and a device attached to it.
    explicit LiveEngine(int vidStd = KVAPI_VIDSTD_1080I50, bool stepped = true);
    ~LiveEngine();

    // The content check of a frame (on the callback thread); counts errors in m_ContentErrors and
    // may read the card frame number.
    using Check = std::function<void(KvMxFrame& frame, LiveFrame& seen)>;

    // Attaches row 0 to input `port` (1-based) and configures it.
    KVAPI_RESULT Setup(const KvMxRowConfig& row, int port = 1, Check check = {});
    KVAPI_RESULT Start();
    KVAPI_RESULT Stop();
    // Steps the card until n more callbacks came (false when they did not within the bound).
    bool Run(int n, int timeoutMs = 20000);
    // Steps the card by n frames keeping pace with the callbacks, whatever they carry.
    bool StepFrames(int n, int timeoutMs = 20000);
    // Waits (real time) until n more callbacks came, without stepping.
    bool WaitCallbacks(int n, int timeoutMs);

    std::vector<LiveFrame> Frames();
    // Room for n frames, so that the callback allocates nothing until then.
    void Reserve(size_t n);
    void ClearFrames();
    int64_t Callbacks();
    SimKvaFrames& Card();
    KvDevice& Device() { return m_Device; }
    KvMxProcess& Process() { return *m_pProcess; }
    void ResetProcess() { m_pProcess.reset(); }
    void NewProcess();
    int GetDelay() const { return m_Delay; }
    const SimKvaFixture& Fixture() const { return m_Fixture; }
    int64_t CardFramesAdvanced() const { return m_Advanced; }
    // Whether a step waits for the engine to have moved the previous frame (off for faults that
    // keep transfers from ending).
    void SetWaitForDma(bool wait) { m_WaitForDma = wait; }
    Hlm1_0::MxPreProcess* PreProcess() const;
    // Steps the card by n frames, `ms` of real time apart, without waiting for the engine: a fault
    // may keep it from taking frames, and its frame waits must be able to time out. With
    // `untilTransfer`, each step waits (up to `ms`) until the engine has finished one more transfer
    // instead, failed or not, so that its outcome is known before the frame is due.
    bool StepLoose(int n, int ms = 10, bool untilTransfer = false);
    // How far the card runs ahead of the callbacks now; after a fault that upset the engine's counts
    // (frames it never heard of, transfers that failed), Resync takes the engine's state as it is
    // and keeps the card that far ahead again.
    int64_t Lead();
    void Resync(int64_t lead);

    // Checks every frame seen so far: consecutive numbers, no skips, status 0 and the row's flags,
    // consecutive card frame numbers and interrupt times exactly one period apart.
    void ExpectConsecutive(bool video, bool audio, bool anc, bool raw);

    static void Callback(KvMxData* data, void* context);

private:
    bool StepOne();

    SimKvaFixture m_Fixture;
    int m_VidStd;
    KvDevice m_Device;
    std::unique_ptr<KvMxProcess> m_pProcess;
    Check m_Check;
    int m_Delay = 0;
    int64_t m_Advanced = 0;
    int64_t m_WaitsAtStep = -1;
    bool m_WaitForDma = true;
    SimKvaPortCounters m_Base;
    int64_t m_BaseDma = 0;
    int64_t m_BaseDecode = 0;
    int64_t m_BaseDecodeStarted = 0;
    int64_t m_CallbacksAtStart = 0;
    std::mutex m_Lock;
    std::condition_variable m_Cond;
    std::vector<LiveFrame> m_Frames;
    int64_t m_Callbacks = 0;
};

// Content checks of the analyser's sections against the generator.
// The burn-in from a 10-bit packed UYVY field-1 plane.
int64_t LiveBurnIn10(const KvMxFrame& frame, const KvVidStdInfo& info);
// Audio of the 16 channels against the generator's tones for card frame n, with channel status; the
// number of wrong samples or records.
int LiveAudioErrors(const KvMxFrame& frame, int vidStd, int64_t n);
// The ancillary timecode as a frame count, -1 when absent.
int64_t LiveTimecodeFrames(KvMxFrame& frame, int vidStd);
// The engine threads alive now, by their system names.
std::vector<std::string> LiveThreadNames();
