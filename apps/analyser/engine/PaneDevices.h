#pragma once
// Which device-list entry a pane's source (or its SDI output) uses. The change handling asks when it
// attaches a pane; the answer indexes the instance's device list, or is a file's pseudo index.

#include "SourceRecord.h"

struct DeviceListEntry;
class MxAvRecorderDemo;

inline constexpr int kPaneSourceRecords = 16;
inline constexpr int kOutputSearchEntries = 12;

// The device-list index of source record `pane`: the port of a file source (1001 and above), or the
// first entry among `count` with the record's type, port and serial, which is then marked used.
// -1 for a pane outside 0 to 15, a record that is not configured, or no matching entry.
int FindDeviceForPane(const SourceRecord* records, int pane, DeviceListEntry* list, int count);
// The same for the record's output device; only the first twelve entries are searched and nothing
// is marked.
int FindOutputDeviceForPane(const SourceRecord* records, int pane, const DeviceListEntry* list, int count);

// The instance's forms: its current parameter set and its device list.
int FindDeviceForPane(MxAvRecorderDemo& instance, int pane);
int FindOutputDeviceForPane(MxAvRecorderDemo& instance, int pane);
