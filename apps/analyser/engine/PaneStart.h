#pragma once
// Bringing an analyser instance up for one pane: the source's device attached and configured, the
// frame buffers made, the frame callback registered, the other panes of the same source linked to
// further contexts, and the instance started.

class KvMxData;
class MxAvRecorderDemo;

// Attaches the device-list entry's card; false on success, true on failure.
bool Attach2Device(MxAvRecorderDemo& instance, int entry);
// Attaches and configures the source (or, with output, the output device) of a context; 0 on
// success. Throws MxDemoExc from the Matrix set-up.
int AttachPaneSource(MxAvRecorderDemo& instance, int context, bool output);

// Pane 1 to 8 of the current set. 1 when the instance runs for it; 0 when anything failed, and then
// nothing of the attempt is left behind.
int main_zivra_sub_output_pane(MxAvRecorderDemo& instance, int pane);
// Pairs contexts 1 to 8 with the panes the change handling assigned; the number of active contexts.
int ScanContexts(MxAvRecorderDemo& instance);
// The input matrix's video callback; context is the instance's callback context.
void OnNewFrame(KvMxData* data, void* context);
