#pragma once
// Start-up of the SDK's process-wide objects in one fixed order:
//   the OS-layer object, the Matrix logger and engines, the event-watcher registry, the ancillary-data identifier
//   tables, the IO-configuration catalog, then the capability table, the network-card property
//   defaults, the fraction constants, the encoder structure tags, the pixel-transform object, the
//   converter descriptors, the converter registry, the choice of each converter's
//   implementation for the running processor, and last the device families' scans.
// Each object is also made on its first use, so nothing breaks when a program forgets this call; the
// call fixes the order (and with it the reverse order of destruction at exit) and moves the work out
// of the first time-critical use. Programs call it once at the start of main; further calls, also from
// other threads, return at once after the first has finished.
void KvapiInitProcessTables();
