#pragma once
// Turning the GUI's parameter set into action, once per pass of the event loop: ApplyParSet copies
// the settings into the engine's current set and stages the pane and source records; the change
// handling installs them, compares with the previous set and stops, starts and re-lays-out what
// changed. Everything it does to instances, audio, output and windows goes through IChangeActions,
// so that tests can record it.

#include <cstdint>
#include <memory>

#include "ParSet.h"

class MxAvRecorderDemo;

inline constexpr int kChangePanes = 8;            // panes 1 to 8 are handled
inline constexpr int kStagedUserPanes = 6;        // panes 1 to 6 are staged from the GUI's set
inline constexpr int kMultiviewerPane = 7;
inline constexpr int kFileCardId = 1002;          // card_id of a recorded-file source
inline constexpr int kAudioReopenPasses = 40;     // passes of audio re-opening after a restart
inline constexpr int kInputSelectCategory = 0;
inline constexpr int kAnalyserCategory = 1;
inline constexpr int kSdiDataCategory = 2;
inline constexpr int kAncDataCategory = 3;

// The records ApplyParSet prepares and the change handling installs; lives as long as its handler.
struct ChangeStaging
{
    SourceRecord sources[ParSetImage::kSources];
    int32_t reserved = 0;
    int32_t shown_count = 0;
    PaneRecord panes[ParSetImage::kPanes];
    uint8_t shown[kChangePanes + 1] = {}; // by pane number 1 to 8
    int32_t layout_modify = 0;
    int32_t has_host = 0;
};

// What the change handling does beyond writing the sets. The engine's implementation calls the
// instance functions; tests record.
class IChangeActions
{
public:
    virtual ~IChangeActions() = default;
    // MxStop(-1) on a further instance.
    virtual void StopInstance(MxAvRecorderDemo& instance) = 0;
    // Brings instance up for pane; 1 started, 0 failed.
    virtual int StartInstance(MxAvRecorderDemo& instance, int pane) = 0;
    // Re-opens audio on source (null: the chosen source has no instance, audio stays closed);
    // keep 1 keeps the open device when it still fits.
    virtual void ReopenAudio(MxAvRecorderDemo& first, MxAvRecorderDemo* source, int keep) = 0;
    // Stops the output matrix and detaches the output card; a KVAPI result.
    virtual int DetachOutput(MxAvRecorderDemo& first) = 0;
    virtual int StartOutputMatrix(MxAvRecorderDemo& first, int device, int standard) = 0;
    // Lays the mosaic out for category (the source layout with received in Input Select).
    virtual void Relayout(MxAvRecorderDemo& first, const ParSet& received, int category) = 0;
    virtual void UpdatePaneWindowFrame(MxAvRecorderDemo& first, int context) = 0;
    virtual void ShowPaneWindow(MxAvRecorderDemo& first, int pane, bool show) = 0;
};

class EngineChangeActions : public IChangeActions
{
public:
    void StopInstance(MxAvRecorderDemo& instance) override;
    int StartInstance(MxAvRecorderDemo& instance, int pane) override;
    // Audio output is not there yet: nothing is opened, so no instance feeds the audio ring.
    void ReopenAudio(MxAvRecorderDemo& first, MxAvRecorderDemo* source, int keep) override;
    int DetachOutput(MxAvRecorderDemo& first) override;
    // SDI output is not there yet: one log line, no card attached.
    int StartOutputMatrix(MxAvRecorderDemo& first, int device, int standard) override;
    void Relayout(MxAvRecorderDemo& first, const ParSet& received, int category) override;
    void UpdatePaneWindowFrame(MxAvRecorderDemo& first, int context) override;
    void ShowPaneWindow(MxAvRecorderDemo& first, int pane, bool show) override;
};

class ChangeHandler
{
public:
    explicit ChangeHandler(IChangeActions& actions);
    ~ChangeHandler();
    ChangeHandler(const ChangeHandler&) = delete;
    ChangeHandler& operator=(const ChangeHandler&) = delete;

    // first = the first instance; received = the GUI's set (its graph_mask is cleared in Input
    // Select). Publishes the status record. Answers 0.
    int Apply(MxAvRecorderDemo& first, ParSet& received);
    void Handle(MxAvRecorderDemo& first, const ParSet& received);

    ChangeStaging& Staging() { return *m_Staging; }

private:
    IChangeActions& m_Actions;
    std::unique_ptr<ChangeStaging> m_Staging;
};

// The engine's one handler, with the engine's actions.
EngineChangeActions& EngineActions();
ChangeHandler& EngineChangeHandler();

int ApplyParSet(MxAvRecorderDemo& instance, ParSet& received);
// Without a GUI, received holds the defaults of a new set.
void HandleParSetChanges(MxAvRecorderDemo& instance, const ParSet& received);

// 1 when the source of pane differs between the two sets.
int SourceChanged(const ParSetImage& previous, const ParSetImage& current, int pane);
// The instance number (1 to 6) running the source according to set's pane records, or -1.
int FindInstanceByCard(const ParSetImage& set, int cardId, const char16_t* path);
// Further instance k of the first instance; null for anything but an existing instance 1 to 6.
MxAvRecorderDemo* InstanceByNumber(MxAvRecorderDemo& first, int k);
