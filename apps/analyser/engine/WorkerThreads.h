#pragma once
// The seven worker-thread bodies of an analyser instance. Each takes the instance, runs until its
// stop byte is set (testing it between bounded waits) and returns 0.

class MxAvRecorderDemo;

int RawConvertThread(MxAvRecorderDemo* instance);
int RawReadThread(MxAvRecorderDemo* instance);
int FileInputThread(MxAvRecorderDemo* instance);
int DecodeDispatchThread(MxAvRecorderDemo* instance);
int DecodeCollectThread(MxAvRecorderDemo* instance);
int AnalysisDispatchThread(MxAvRecorderDemo* instance);
int AnalysisCollectThread(MxAvRecorderDemo* instance);

class SubAnalyserSet;
// (Re)creates the set's sub-analysers and their threads.
void StartSubAnalysers(SubAnalyserSet& set);
// Stops and quits the set's sub-analysers and waits for their threads.
void StopSubAnalysers(SubAnalyserSet& set);
